// The registry store the planning benchmarks run against.
#pragma once

namespace qorva::bench {

// Points the process at a registry store of its own (removed at exit) in which the catalogue
// server and the planning server are registered and XMLPath names the sample catalogue. Safe to
// call from every benchmark of the program; the first call does the work.
void UseSampleCatalogue();

}  // namespace qorva::bench
