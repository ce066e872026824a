// The SAN requests and catalogues of the categorized-call benchmarks: the large generated
// catalogue (2,000 components per kind, with a category file of its own and libraries of 16 drives
// and 5,000 slots) and a wide copy of it (libraries of 32 drives, the most one backup application
// may use, and 60,000 slots), both servers registered against them.
#pragma once

#include <string>

namespace qorva::bench {

// Points XMLPath at the generated catalogue or at its wide copy (planning objects made afterwards
// read it). The first call writes the category file, edits the libraries, makes the wide copy
// (removed when the process ends) and registers both component libraries in the generated
// catalogue's registry store; it rewrites files of generatedCatalogueDir(2000), so catalogue
// objects that must see that folder as generated are loaded before it. XMLPath is written only
// when the choice changes, so nothing else may point the process elsewhere in between.
void UseCategorizedCatalogue(bool wide);

// A SAN request of `volumes` volumes (50 per server, 5 to 50 GB each, a weekly full backup and
// two incrementals) on the generated catalogue's names: ISV 2, server 1 with OS 1 and QSB HBA 1;
// windows from 8 PM to 6 AM, or from 6 AM to 5 AM for the wide catalogue (10,000 volumes need
// about 200,000 drive-minutes a week).
std::string CategorizedSanRequest(int volumes, bool wide);

}  // namespace qorva::bench
