// Switch, shared storage, bridge and tape device objects with their properties.
#include "diagram/objects/objects_section.h"

namespace qorva::diagram::objects {

void WriteSwitchObject(DescriptionWriter& out, const SolutionModel& model) {
    // A SAN solution without a switch simply has no switch object; the devices after it are still
    // written.
    if (!model.isSan() || !model.fcSwitch) return;
    const SwitchRecord& s = *model.fcSwitch;
    // ObjectFrame keeps its description as a reference to a std::string, so the fixed name is held
    // in one; being static, it is built once and reused by every call.
    static const std::string kInterconnect = "Interconnect";
    // Vertical level 2 puts the switch one row below the backup servers, which are at 1. The Fibre
    // line type becomes Connection3 in WriteConnections.
    WriteObject(out, {s.connections, "Interconnect", kInterconnect, s.state, "1", "2", "Fibre", "Fibre"},
                [&](Properties& p) {
                    p.add(1, "Fibre Channel Switch Name", kInterconnect);
                    p.add(2, "Maximum Ports", s.MaxPorts);
                    p.add(3, "Ports Used", s.ConfigPorts);
                });
}

void WriteSharedStorageObjects(DescriptionWriter& out, const SolutionModel& model) {
    // In a SAN the storages share the switch's row and stand beside it at horizontal level 2.
    // Without a switch they move up to row 1, beside the backup servers.
    const char* vertical = model.isSan() ? "2" : "1";
    for (const SharedStorageRecord& s : model.sharedStorages) {
        WriteObject(out,
                    {s.connections, "SharedStorage", s.Description, s.state, "2", vertical, "EtherNet", "EtherNet"},
                    [&](Properties& p) {
                        p.add(1, "Shared Storage Name", s.Description);
                        // The port counts are texts and go out as they were read. A storage that
                        // lacked MinPort or ConfigPorts gets an empty Value, not a missing row.
                        p.add(2, "Maximum Fibre Ports", s.MaxPort);
                        p.add(3, "Minimum Fibre Ports", s.MinPort);
                        p.add(4, "Configured Fibre Ports", s.ConfigPorts);
                    });
    }
}

void WriteBridgeObjects(DescriptionWriter& out, const SolutionModel& model) {
    // No isSan check is needed here: the reader fills the bridges for SAN solutions only, so for
    // others the loop writes nothing.
    for (const BridgeRecord& b : model.bridges) {
        WriteObject(out, {b.connections, "Bridge", b.Description, b.state, "1", "3", "SCSI", "SCSI"},
                    [&](Properties& p) {
                        p.add(1, "Fibre Channel Bridge Name", b.Description);
                        p.add(2, "Maximum Fibre Ports", b.Max_LUNs);
                    });
    }
}

namespace {

const char* firstPropertyName(std::int32_t componentType) {
    switch (componentType) {
        case kTapeEnclosure: return "Tape Enclosure Name";
        case kTapeDrive: return "Tape Drive Name";
        case kTapeAutoloader: return "Tape Autoloader Name";
        // Takes kTapeLibrary, the unread -1 and any unknown kind. The writer below tests for
        // exactly 3, so a device of kind 7 is called a library here yet gets none of the library
        // rows.
        default: return "Library Name";
    }
}

}  // namespace

void WriteTapeDeviceObjects(DescriptionWriter& out, const SolutionModel& model) {
    // One level for every tape device: below the bridges, the switch or the backup servers.
    const char* vertical = !model.isSan() ? "2" : model.bridges.empty() ? "3" : "4";
    for (const TapeRecord& t : model.tapes) {
        // StraightLine matches neither name that WriteConnections tests for, so a connection from
        // a tape device would be typed Connection3, with an empty Description.
        WriteObject(out,
                    {t.connections, "TapeDevice", t.TapeDeviceDesc, t.state, "1", vertical, "StraightLine", ""},
                    [&](Properties& p) {
                        // Only a library (exactly 3) shows its drive, bin and option figures.
                        const bool library = t.ComponentType == kTapeLibrary;
                        p.add(1, firstPropertyName(t.ComponentType), t.TapeDeviceDesc);
                        p.add(2, "Drive Technology", t.MediaDesc);
                        if (library) {
                            p.add(3, "Maximum Tape Drives", t.Drives_Max);
                            p.add(4, "Maximum Storage Bins", t.Cartridge_Max);
                            p.add(5, "Tape Drives Installed", t.DriveQty);
                        }
                        // The number stays 6 even when rows 3 to 5 were skipped: a tape drive
                        // without an embedded router has Property1, Property2 and Property6 only.
                        p.add(6, "Tapes Assigned", t.CartridgeQty);
                        if (library) {
                            p.add(7, "Mail Slots", Properties::flag(t.MailSlotEnabled));
                            p.add(8, "Rack Mount", Properties::flag(t.RackMount));
                            p.add(9, "Mixed Stacking", Properties::flag(t.MixedStacking));
                            // The reader sets this when the installed drives exceed what one unit
                            // holds: 8 drives at 6 per unit give TRUE, 6 at 6 give FALSE.
                            p.add(10, "Pass Through", Properties::flag(t.NeedsSeveralUnits));
                        }
                        // Written for any kind of tape device, not just libraries. Without a
                        // router the row is left out instead of saying FALSE.
                        if (t.EmbeddedRouter != 0) p.add(11, "Embedded Fibre Channel Router", "TRUE");
                    });
    }
}

}  // namespace qorva::diagram::objects
