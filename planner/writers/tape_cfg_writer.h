// The tape configurations of a solution's answer: one TapeCfg element per device, holding the
// device's catalogue properties, its names, flags and limits, quantities, media partitions,
// slots, colours, HBA figures and connection lengths, and last the drive assignments (which
// volume of which server the sizing placed on the device and on how many of its drives).
// Called by the solution body writer on the call's planner; one thread.
#pragma once

#include "planner/engine/solution.h"
#include "planner/writers/section_markup.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

// One TapeCfg per device of the Solution appended to `tapeCfgs`, each starting with the
// TapeCfgProperty of the device's property text (left out when the text holds none). Nothing
// without a Solution.
void WriteTapeCfg(xml::Node tapeCfgs, Solution* solution);
// The same with the drive assignments, which grow with the request, written as markup.
void WriteTapeCfg(xml::Node tapeCfgs, Solution* solution, SectionOutput& sections);

// Fills a TapeCfg element (which may already hold TapeCfgProperty) from a device. Changes the
// node where the answer does: a media-partition choice the drive count no longer allows is
// cleared, and an empty connection length of a library becomes "Upto 10m".
void WriteTapeCfgToXML(TapeConfigNode& node, xml::Node tapeCfg, const Solution* solution);

// The DriveAssignments element, grouped by media-partition drive for a partitioned library.
void WriteDriveAssignments(const TapeConfigNode& node, xml::Node tapeCfg);
void WriteDriveAssignments(const TapeConfigNode& node, xml::Node tapeCfg, SectionOutput& sections);

// The slot count that stands in the catalogue properties for a device's Cartridge_Max: the
// data slots with the cleaning slot the loader took off added back; never below 0.
int CatalogueCartridgeMax(const TapeConfigNode& node);

}  // namespace qorva::planner
