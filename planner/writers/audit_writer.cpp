/*
 * Turns a finished solution into usage entries, each giving a maximum, what is left of it and the
 * percentage used. Write creates the AuditInformations element and hands it down; the section
 * writers read the solution, open entries through AppendEntry and add the figures of their own
 * kind. Interconnects and bridges are reported only in SAN mode, while tape devices and growth
 * follow in either mode. All sections append to the same parent, so the order of the calls is the
 * order in the answer.
 */
#include "planner/writers/audit_writer.h"

#include "planner/common/append.h"

namespace qorva::planner {
namespace {

// One AuditInformation entry with its identity; the caller appends the figures.
xml::Node AppendEntry(xml::Node audits, std::size_t number, const std::string& name, const std::string& desc) {
    // The node is a handle into the document, so figures appended to the returned copy land in
    // this entry.
    xml::Node e = audits.appendElement("AuditInformation");
    AppendValueElement(e, "CompNo", static_cast<std::int64_t>(number));
    AppendValueElement(e, "DeviceName", name);
    AppendValueElement(e, "DeviceDesc", desc);
    return e;
}

void AppendDriveFigures(xml::Node e, std::int64_t maximum, std::int64_t used, std::int64_t tapes) {
    AppendValueElement(e, "MaxDrives", maximum);
    AppendValueElement(e, "AvailableDrives", maximum - used);
    AppendValueElement(e, "TapesAssiged", tapes);
    AppendValueElement(e, "PercentageUsage", PercentageUsage(used, maximum));
}

}  // namespace

std::string PercentageUsage(std::int64_t used, std::int64_t maximum) {
    if (maximum <= 0) return "0.000000";
    const double share = static_cast<double>(used) / static_cast<double>(maximum) * 100.0;
    // The step through single precision shows in the last digits: 1 of 3 gives 33.333332, where
    // the double alone would print 33.333333.
    return formatDouble(static_cast<double>(static_cast<float>(share)), "%f");
}

void AuditInfoWriter::Write(xml::Node qorva, const Solution& solution) {
    xml::Node audits = qorva.appendElement("AuditInformations");
    if (Planner.SanMode != 0) {
        WriteInterconnectAudit(audits, solution);
        WriteBridgeAudit(audits, solution);
    }
    WriteTapeDeviceAudit(audits, solution);
    WriteGrowthAudit(audits, solution);
}

void AuditInfoWriter::WriteInterconnectAudit(xml::Node audits, const Solution& solution) {
    static const std::string kName = "Existing SAN Interconnect(s)";
    for (std::size_t i = 0; i < solution.InterconnectBuckets.size(); ++i) {
        const CapacityBucket& b = *solution.InterconnectBuckets[i];
        // Every interconnect gets the same fixed name and description, so the number is its only
        // identity.
        xml::Node e = AppendEntry(audits, i + 1, kName, kName);
        AppendValueElement(e, "MaxPorts", b.Capacity);
        AppendValueElement(e, "AvailablePorts", static_cast<std::int64_t>(b.Capacity) - b.Used);
        AppendValueElement(e, "PercentageUsage", PercentageUsage(b.Used, b.Capacity));
    }
}

void AuditInfoWriter::WriteBridgeAudit(xml::Node audits, const Solution& solution) {
    for (std::size_t i = 0; i < solution.CableSets.size(); ++i) {
        const FcCableSet& set = *solution.CableSets[i];
        if (set.Embedded == 1) continue;  // embedded routers keep their numbers but get no entry
        // The number is the position in CableSets, not a count of entries: with the first of three
        // sets embedded, the entries are 2 and 3.
        xml::Node e = AppendEntry(audits, i + 1, set.Name, set.Description);
        AppendValueElement(e, "MaxDrives", set.Max_LUNs);
        AppendValueElement(e, "AvailableDrives", static_cast<std::int64_t>(set.Max_LUNs) - set.AttachedDrives);
        AppendValueElement(e, "PercentageUsage", PercentageUsage(set.AttachedDrives, set.Max_LUNs));
    }
}

void AuditInfoWriter::WriteTapeDeviceAudit(xml::Node audits, const Solution& solution) {
    for (std::size_t i = 0; i < solution.Devices.size(); ++i) {
        const TapeConfigNode& d = *solution.Devices[i];
        // Both conditions are needed to split a device into its units; otherwise it gets one
        // entry. Units count from 1 within their device, so three devices of which the second is
        // split into two units give the numbers 1, 1, 2, 3.
        if (!d.LibraryUnits.empty() && d.RackMount != 0) {
            WriteLibraryUnitAudit(audits, i, solution);
            continue;
        }
        xml::Node e = AppendEntry(audits, i + 1, d.TapeDeviceName, d.TapeDeviceDesc);
        AppendDriveFigures(e, d.Drives_Max, d.CountDrivesInUse(), d.CartridgeQty);
    }
}

void AuditInfoWriter::WriteLibraryUnitAudit(xml::Node audits, std::size_t deviceIndex, const Solution& solution) {
    if (deviceIndex >= solution.Devices.size()) return;
    const TapeConfigNode& d = *solution.Devices[deviceIndex];
    // The drives in use are handed to the units in order, each its whole count of drives.
    std::int64_t inUse = d.CountDrivesInUse();
    for (std::size_t j = 0; j < d.LibraryUnits.size(); ++j) {
        const LibraryUnit& u = d.LibraryUnits[j];
        std::int64_t share = 0;
        // With 3 drives in use and three units of 2 drives each, inUse goes 3, 1, -1 and the
        // shares are 2, 2 and 0.
        if (inUse > 0) {
            share = u.Drives;
            inUse -= u.Drives;
        }
        xml::Node e = AppendEntry(audits, j + 1, u.UnitName, u.UnitDesc);
        AppendDriveFigures(e, u.DrivesPerUnit, share, u.Cartridges);
    }
}

void AuditInfoWriter::WriteGrowthAudit(xml::Node audits, const Solution& solution) {
    int option = 0;
    Planner.GetAnnualGrowthOption(option);
    AppendValueElement(audits, "AnnualGrowthOption", option);
    // Appended before the option is tested, so the element is present but empty when the option is
    // 0 or less.
    xml::Node growth = audits.appendElement("AnnualGrowth");
    if (option > 0) {
        std::string text;
        Growth.Run(text, solution);
        growth.setText(text);
    }
}

}  // namespace qorva::planner
