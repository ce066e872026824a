// The body QORVA of one solution: its frame, the backup-solution header, the drive and
// cartridge counts, the ISV list and the preferences.
#include "planner/engine/planner.h"
#include "planner/common/append.h"
#include "planner/writers/audit_writer.h"
#include "planner/writers/section_markup.h"
#include "planner/writers/tape_cfg_writer.h"

namespace qorva::planner {

// Runs WriteSolutionBody with a SectionOutput that lives only for this call.
void SolutionPlanner::WriteSolutionDetail(xml::Node parent, Solution* solution, const std::string& profile) {
    SectionOutput tree;
    WriteSolutionBody(*this, parent, solution, profile, tree);
}

void WriteSolutionBody(SolutionPlanner& p, xml::Node parent, Solution* solution, const std::string& profile,
                       SectionOutput& sections) {
    xml::Node qorva = parent.appendElement("QORVA");
    AppendValueElement(qorva, "Version", "4.1");
    WriteServersSection(p, qorva, solution, sections);
    // Appended here so that its place in QORVA is fixed and it exists even without a solution; the
    // tape writers below fill it later through this handle.
    xml::Node tapeCfgs = qorva.appendElement("TapeCfgs");
    // Without a solution the body ends here, with the version, the servers and an empty TapeCfgs
    // but no TotalPrice.
    if (!solution) return;
    p.WriteBackupSolutionInfo(qorva);
    p.WriteIsvList(qorva);
    p.WritePreferences(qorva);
    p.WriteTapeCounts(qorva, *solution);
    planner::WriteTapeCfg(tapeCfgs, solution, sections);
    p.WriteSupportedMedia(tapeCfgs, solution);
    p.WriteSupportedTapeConfigs(tapeCfgs, *solution);
    p.WriteBridges(qorva, *solution);
    p.WriteInterconnects(qorva, *solution);
    p.WriteSharedStorages(qorva, *solution);
    WriteSchedulesSection(qorva, *solution, sections);
    {
        // The block ends the writer's life once the section is written, and with it the growth
        // projection's working lists, before the bills of materials are built.
        AuditInfoWriter audit(p);
        audit.Write(qorva, *solution);
    }
    // Must precede TotalPrice below: each region restarts BomTotalPrice at 0 and sums its own
    // lines, so the price is one region's total, and reading it earlier would give a figure left
    // from before.
    WriteRegionBomsSection(p, qorva, *solution, sections);
    p.WriteProposal(qorva, solution);
    p.WriteSuggestions(qorva, *solution);
    p.WriteWeightageDetails(qorva, profile);
    // The total of the region written last (International after "ALL").
    AppendValueElement(qorva, "TotalPrice", p.BomTotalPrice);
}

// Nothing here depends on the solution: apart from the fixed ModeSelection, the values come from
// the planner's state.
void SolutionPlanner::WriteBackupSolutionInfo(xml::Node qorva) {
    AppendValueElement(qorva, "BackupSolution", SanMode ? "SAN" : "DAS");
    AppendValueElement(qorva, "ModeSelection", "1");
    AppendValueElement(qorva, "Client", Client);
    AppendValueElement(qorva, "TervalisModelInfo", TervalisModelInfo);
    AppendValueElement(qorva, "MaxCartridgeForTapeDrive", MaxCartridgeForTapeDrive);
}

void SolutionPlanner::WriteTapeCounts(xml::Node qorva, const Solution& solution) {
    AppendValueElement(qorva, "RequiredDrives", solution.RequiredDrives);
    AppendValueElement(qorva, "RequiredTapes", solution.RequiredTapes);
    AppendValueElement(qorva, "ArchivalCartridges", solution.ArchivalCartridges);
    // Cartridge sums are 64-bit: two large counts never wrap into a negative total.
    AppendValueElement(qorva, "TotalTapes",
                       static_cast<std::int64_t>(solution.RequiredTapes) + solution.ArchivalCartridges);
}

void SolutionPlanner::WriteIsvList(xml::Node qorva) {
    // The list goes first; the chosen ISV then gets its own element directly under QORVA, which is
    // written even when the list is left out.
    WriteSupportedIsvList(qorva);
    if (Isv) Isv->WriteIsvElement(qorva);
}

void SolutionPlanner::WriteSupportedIsvList(xml::Node qorva) {
    if (SelectedIsvsXml.empty()) return;
    try {
        // The stored text is parsed afresh on each call, so the Active mark is set on a scratch
        // tree and neither changes SelectedIsvsXml nor carries over to the next solution.
        xml::Document scratch;
        if (!scratch.loadXml(SelectedIsvsXml)) return;
        xml::Node list = scratch.selectSingle("QORVA/ISVList");
        if (!list) return;
        if (Isv)
            for (xml::Node isv = list.child("ISV"); isv; isv = isv.nextElement("ISV"))
                if (isv.child("Name").text() == Isv->IsvName) {
                    isv.setAttribute("Active", "1");
                    // Only the first entry with the chosen name is marked, even if the list
                    // repeats it.
                    break;
                }
        // The list belongs to the scratch document, which ends with this block, so the answer
        // needs a copy of its own.
        qorva.appendCopy(list);
    } catch (...) {
        // A list that cannot be written is left out; the body goes on.
    }
}

void SolutionPlanner::WritePreferences(xml::Node qorva) {
    try {
        // A Preference already under QORVA is filled in place rather than doubled.
        xml::Node preference = FindOrAppendElement(qorva, "Preference");
        xml::Node media = FindOrAppendElement(preference, "MediaList");
        for (const std::string& m : Preferences.MediaList) AppendValueElement(media, "Media", m);
        xml::Node driveType = FindOrAppendElement(preference, "DriveType");
        // At most one flag becomes 1: code 2 gives Internal 0, External 1, HotPlug 0 and All 0,
        // and a code outside 1 to 4 leaves all four at 0.
        const int code = Preferences.DriveType;
        driveType.setAttribute("Internal", code == 1 ? "1" : "0");
        driveType.setAttribute("External", code == 2 ? "1" : "0");
        driveType.setAttribute("HotPlug", code == 3 ? "1" : "0");
        driveType.setAttribute("All", code == 4 ? "1" : "0");
        FindOrAppendElement(preference, "AutomatedTapeDevice").setText(formatInt(Preferences.AutomatedTapeDevice));
        FindOrAppendElement(preference, "Region").setText(Preferences.Region);
        FindOrAppendElement(preference, "ZEPHSupport").setText(formatInt(Preferences.ZEPHSupport));
        FindOrAppendElement(preference, "ExternalRouter").setText(formatInt(Preferences.ExternalRouter));
    } catch (...) {
    }
}

}  // namespace qorva::planner
