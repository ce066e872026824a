// Synthetic catalogues for the catalogue server benchmarks.
//
// generatedCatalogueDir(n) writes, once per process and size, a catalogue folder with n entries
// of every component kind, in the same shape as the sample catalogue in data/catalogue: all
// fifteen cached files (Price.xml holds a row with the three regions for every part number of
// every file), offer lists, support lists in both directions, a few exception rules, drive
// limits, media partitions and BOM sections. Every product name and part number is made up.
//
// Names (i from 0 to n-1, four digits):
//   ISV "Gen ISV 0007", Server "Gen Server 0007", OS "Gen OS 0007", TapeLibrary
//   "Gen TapeLibrary 0007", ... the kind name after "Gen " for every kind (see generatedName).
//   Media: "GENMEDIA_0007", family "GENFAM_0001" (media i belongs to family i / 4).
// Structure that the benchmarks rely on:
//   - every component is on both offer lists (DASList and QSBList), but for every tenth one
//     (i % 10 == 9), which is on DASList only;
//   - device i of every tape kind takes media i and lists ISVs i and (i + 1) % n; ISV i lists
//     every device, server, OS, HBA, bridge, interconnect and shared storage within a window of
//     8 around i (the indexes i - 3 ... i + 4, modulo n), so support answers stay small;
//   - OS j and server j list the devices, storages and HBAs of that same window around j;
//   - media i lists the devices with the same index of the four tape kinds;
//   - device i's BOM has DriveOrderLimits, Tapes, Drives/DriveDetails (libraries: DriveNumber
//     0, 101, 100 and 2 with TableTop and RackMount parts), Clusters, Colors (drives) and
//     Drives/Drive (autoloaders and enclosures); part numbers "G-<kind>-0007-<part>" with
//     the region suffixes "" (US), "-JP" and "-INT" as in the sample catalogue.
#pragma once

#include <string>
#include <string_view>

#include "interfaces/qorva_xml_validator.h"
#include "platform/com/unknown.h"

namespace qorva::bench {

// Name of component i of a kind ("TapeLibrary", "Media", ...) in the generated catalogues.
std::string generatedName(std::string_view kind, int i);
// Media family of media i.
std::string generatedFamily(int i);
// US part number of the base unit of tape library i (priced in Price.xml for every region).
std::string generatedLibraryPartNumber(int i);

// Folder holding the generated catalogue of n components per kind; written on first use in this
// process (under the system temp folder) and kept until the process ends. Its files are older
// than the racy window when it returns, so catalogue objects share their parsed documents.
const std::string& generatedCatalogueDir(int n);

// Points QORVA_REGISTRY at a private registry file (one per process) and XMLPath at `folder`,
// with QORVA_LOG=quiet.
void useCatalogueFolder(const std::string& folder);

// A catalogue server object created as the component library creates it, reading the current
// XMLPath; one reference, held by the returned pointer.
com::ComPtr<IQorvaXmlValidator> makeCatalogueServer();

// Both steps for a generated catalogue of n components per kind.
inline com::ComPtr<IQorvaXmlValidator> makeGeneratedCatalogueServer(int n) {
    useCatalogueFolder(generatedCatalogueDir(n));
    return makeCatalogueServer();
}

}  // namespace qorva::bench
