/*
 * Turns each device of a solution into a TapeCfg element. The catalogue property is copied in
 * first, because later steps use it inside the same element: the device fields correct its slot
 * count and the media partitions take their offered drives from it. Router and quantities,
 * partitions, library options and colours follow the device fields, and the drive assignments come
 * last as a text block handed to a SectionOutput. Writing also changes the node: partition flags
 * can be cleared and an empty connection length filled in, so a later reader of the solution sees
 * the new values.
 */
#include "planner/writers/tape_cfg_writer.h"

#include <string>
#include <string_view>

#include "planner/engine/component_types.h"
#include "planner/engine/planner.h"
#include "planner/common/append.h"

namespace qorva::planner {
namespace {

// These texts are written to the answer and also compared with the node's
// TapeDeviceConnectivityLen, so a change in spelling would leave stored lengths without an active
// choice.
constexpr std::string_view kShortConnection = "Upto 10m";
constexpr std::string_view kLongConnection = "10m to 20m";

void MarkActive(xml::Node e) { e.setAttribute("Active", "1"); }

// What the tape-device loader took off Cartridge_Max for the cleaning cartridge.
int LoaderCleaningSlot(const TapeConfigNode& node) {
    // A value of 2 takes no slot and counts as 0; other values count as they are, so 1 gives one
    // slot.
    return node.CleaningTapeEnabled == 2 ? 0 : node.CleaningTapeEnabled;
}

// Counts are computed in 64 bits and brought into int range here: -3 becomes 0 and 3000000000
// becomes 2147483647.
int NonNegative(std::int64_t v) { return v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : static_cast<int>(v); }

// The data slots of the device as built, without the cleaning cartridges' slots.
int UsableCartridges(const TapeConfigNode& node) {
    // The slot figure is the first positive one of ActiveSlot and BaseModule, then the node's own
    // count. With ActiveSlot 24 and one cleaning slot the result is 23, whatever BaseModule says.
    const std::int64_t cleaning = node.GetCleaningSlotCount(-1);
    if (node.ActiveSlot > 0) return NonNegative(node.ActiveSlot - cleaning);
    if (node.BaseModule > 0) return NonNegative(node.BaseModule - cleaning);
    // Without a module figure the node's count already leaves the cleaning slot out, unless it
    // comes from a rack-mount or mixed-stacking maximum.
    return NonNegative(node.GetCartridgeCount() - (node.RackMount != 0 ? cleaning : 0));
}

// A node without a planner counts as not SAN, so its router elements and connection choices are
// left out.
bool SanPlanner(const TapeConfigNode& node) { return node.Planner && node.Planner->SanMode != 0; }

void WriteDeviceFields(TapeConfigNode& node, xml::Node cfg) {
    AppendValueElement(cfg, "TapeDeviceName", node.TapeDeviceName);
    AppendValueElement(cfg, "TapeDeviceDesc", node.TapeDeviceDesc);
    AppendValueElement(cfg, "MediaFamily", node.MediaFamily);
    AppendValueElement(cfg, "Media", node.Media);
    AppendValueElement(cfg, "MediaDesc", node.MediaDesc);
    AppendValueElement(cfg, "LVDLibrary", node.LVDLibrary);
    AppendValueElement(cfg, "IncludeInBOM", node.IncludeInBOM);
    AppendValueElement(cfg, "MailSlotEnabled", node.MailSlotEnabled);
    AppendValueElement(cfg, "TapeModified", node.TapeModified);
    AppendValueElement(cfg, "DriveModified", node.DriveModified);
    AppendValueElement(cfg, "Drives_Max", node.GetDriveCount());
    AppendValueElement(cfg, "Drives_Min", node.Drives_Min);
    AppendValueElement(cfg, "Cartridge_Max", UsableCartridges(node));
    // The copied catalogue properties get the device's slot count back in the catalogue's form,
    // so that reading the answer again gives the same data slots.
    if (xml::Node property = cfg.selectSingle("TapeCfgProperty/Property"))
        FindOrAppendElement(property, "Cartridge_Max").setText(formatInt(CatalogueCartridgeMax(node)));
    AppendValueElement(cfg, "Cartridge_Min", "0");
    AppendValueElement(cfg, "CleaningTapeEnabled", node.CleaningTapeEnabled);
    AppendValueElement(cfg, "UserDefinedTapes", node.UserDefinedTapes);
    AppendValueElement(cfg, "UserDefinedDrives", node.UserDefinedDrives);
}

void WriteRouterAndQuantities(const TapeConfigNode& node, xml::Node cfg, const Solution* solution) {
    if (SanPlanner(node)) {
        // The router starts as present, the first cable set can rule it out, and the device must
        // agree. With Embedded 0 in that set and EmbeddedRouter 1 on the node the answer is 0, and
        // EmbeddedRouterName is written without a name.
        bool router = true;
        if (solution && !solution->CableSets.empty()) router = solution->CableSets.front()->Embedded == 1;
        // Only a device that has an embedded router of its own is reached through one.
        router = router && node.EmbeddedRouter == 1;
        AppendValueElement(cfg, "EmbeddedRouter", router ? 1 : 0);
        xml::Node name = cfg.appendElement("EmbeddedRouterName");
        if (router) name.setText(node.EmbeddedRouterName);
    }
    AppendValueElement(cfg, "ComponentType", node.ComponentType);
    AppendValueElement(cfg, "DriveQty", node.DriveQty);
    AppendValueElement(cfg, "CartridgeQty", node.CartridgeQty);
    AppendValueElement(cfg, "Libraries", node.Libraries);
    AppendValueElement(cfg, "OtherLibCnt", node.OtherLibCnt);
    AppendValueElement(cfg, "RackMount", node.RackMount);
    AppendValueElement(cfg, "MixedStacking", node.MixedStacking);
    AppendValueElement(cfg, "UserDefinedMPDrives", node.UserDefinedMPDrives);
    AppendValueElement(cfg, "UserDefinedMPTapes", node.UserDefinedMPTapes);
}

// "0" in a catalogue support flag means "not supported", written as 2.
std::string SupportText(const xml::Node& drive, std::string_view name) {
    std::string t = drive.child(name).text();
    return t == "0" ? "2" : t;
}

void WriteMediaPartitions(TapeConfigNode& node, xml::Node cfg) {
    // More drives than Drives_Max rule partitions out: with Drives_Max 4 and DriveQty 5 support
    // becomes 0, which then clears the selection too. The order matters, since the branches below
    // rely on both flags being settled.
    if (node.DriveQty > node.Drives_Max) node.MediaPartitionSupport = 0;
    AppendValueElement(cfg, "MediaPartitionSupport", node.MediaPartitionSupport);
    if (node.MediaPartitionSupport == 0) node.MediaPartitionSelected = 0;
    AppendValueElement(cfg, "MediaPartitionSelected", node.MediaPartitionSelected);

    if (node.MediaPartitionSelected != 0) {
        xml::Node list = cfg.appendElement("MediaPartitionDrives");
        for (const auto& m : node.Modules) {
            xml::Node d = list.appendElement("MediaPartitionDrive");
            AppendValueElement(d, "DriveName", m->DriveName);
            AppendValueElement(d, "DriveDesc", m->DriveDesc);
            AppendValueElement(d, "UserDefinedDrives", m->UserDefinedMPDrives);
            AppendValueElement(d, "UserDefinedTapes", m->UserDefinedMPTapes);
            AppendValueElement(d, "IncludeInBOM", m->IncludeInBOM);
            AppendValueElement(d, "MailSlots", m->MailSlotEnabled);
            AppendValueElement(d, "CleaningTapes", m->CleaningTapeEnabled);
        }
    } else if (node.MediaPartitionSupport != 0) {
        // Partitions that are possible but not chosen are offered with zero quantities, taken from
        // the property copied into cfg earlier. Without that copy the MediaPartitionDrives element
        // stays empty.
        const auto offered = cfg.selectAll("TapeCfgProperty/MediaPartition/Supported_MediaPartitionDrives/Drive");
        xml::Node list = cfg.appendElement("MediaPartitionDrives");
        for (const xml::Node& drive : offered) {
            xml::Node d = list.appendElement("MediaPartitionDrive");
            AppendValueElement(d, "DriveName", drive.child("Name").text());
            AppendValueElement(d, "DriveDesc", drive.child("Description").text());
            AppendValueElement(d, "UserDefinedDrives", "0");
            AppendValueElement(d, "UserDefinedTapes", "0");
            AppendValueElement(d, "IncludeInBOM", drive.child("IncludeInBOM").text());
            AppendValueElement(d, "MailSlots", SupportText(drive, "MailSlotSupport"));
            AppendValueElement(d, "CleaningTapes", SupportText(drive, "CleaningTapeSupport"));
        }
    }
}

void WriteLibraryOptions(TapeConfigNode& node, xml::Node cfg) {
    AppendValueElement(cfg, "Slot", node.ActiveSlot);
    if (node.ModuleSupport == 1) {
        xml::Node slots = cfg.appendElement("Slots");
        AppendValueElement(slots, "Slot", node.BaseModule);
        if (node.SecondModule > 0) AppendValueElement(slots, "Slot", node.SecondModule);
        // The last choice is the maximum with the cleaning slot added back, so Cartridge_Max 23
        // with CleaningTapeEnabled 1 offers 24.
        AppendValueElement(slots, "Slot", CatalogueCartridgeMax(node));
        const std::string chosen = formatInt(node.ActiveSlot);
        for (const xml::Node& s : slots.elements("Slot"))
            if (s.text() == chosen) {
                // Two choices can have the same slot count, and stopping at the first match keeps
                // a single active entry. If no choice equals ActiveSlot, nothing is marked.
                MarkActive(s);
                break;
            }
    }
    AppendValueElement(cfg, "ColorName", node.ColorName);
    AppendValueElement(cfg, "ModelType", node.ModelType);
    AppendValueElement(cfg, "LvdCableOptionKit", node.LvdCableOptionKit);
    AppendValueElement(cfg, "Single_HBA", node.Single_HBA);
    AppendValueElement(cfg, "Dual_HBA", node.Dual_HBA);
    // The default is stored in the node before it is written, so the comparison in the choice list
    // below finds it and marks the short connection.
    if (node.TapeDeviceConnectivityLen.empty()) node.TapeDeviceConnectivityLen = kShortConnection;
    AppendValueElement(cfg, "TapeDeviceConnectivityLen", node.TapeDeviceConnectivityLen);
    if (SanPlanner(node) && node.TapeDeviceConnectivity == 1) {
        xml::Node choices = cfg.appendElement("TapeDeviceConnectivity");
        for (std::string_view length : {kShortConnection, kLongConnection}) {
            xml::Node c = AppendValueElement(choices, "Connection", length);
            if (node.TapeDeviceConnectivityLen == length) MarkActive(c);
        }
    }
}

void WriteColorOptions(const TapeConfigNode& node, xml::Node cfg) {
    xml::Node options = cfg.appendElement("ColorOptions");
    for (std::size_t i = 0; i < node.ColorOptions.size(); ++i) {
        xml::Node o = AppendValueElement(options, "ColorOption", node.ColorOptions[i]);
        // An empty ColorName makes the first option active. A name that is not among the options
        // leaves none marked.
        if (node.ColorOptions[i] == node.ColorName || (node.ColorName.empty() && i == 0)) MarkActive(o);
    }
}

void AppendDriveAssignmentMarkup(std::string& out, const TapeConfigNode& node, const VolumeTapeRecord& r,
                                 const TapeConfigNode& holder) {
    // The record's server is looked up through node's planner, while the media type comes from
    // holder, which is the module for a device with modules and node itself otherwise.
    out += "<DriveAssignment>";
    // A record whose server is not in the planner's list gets an empty server name.
    const std::string* server = nullptr;
    if (node.Planner && r.ServerIndex >= 0 && static_cast<std::size_t>(r.ServerIndex) < node.Planner->Servers.size())
        server = &node.Planner->Servers[static_cast<std::size_t>(r.ServerIndex)]->ServerName;
    AppendValueMarkup(out, "ServerName", server ? std::string_view(*server) : std::string_view());
    AppendValueMarkup(out, "VolumeName", r.VolumeName);
    AppendValueMarkup(out, "MediaType", holder.DriveDesc);
    AppendValueMarkup(out, "Drives", static_cast<int>(r.Drives.size()));
    out += "</DriveAssignment>";
}

}  // namespace

int CatalogueCartridgeMax(const TapeConfigNode& node) {
    // The sum is made in 64 bits so that a Cartridge_Max at the int limit is capped instead of
    // overflowing.
    return NonNegative(static_cast<std::int64_t>(node.Cartridge_Max) + LoaderCleaningSlot(node));
}

void WriteDriveAssignments(const TapeConfigNode& node, xml::Node tapeCfg) {
    SectionOutput tree;
    WriteDriveAssignments(node, tapeCfg, tree);
}

void WriteDriveAssignments(const TapeConfigNode& node, xml::Node tapeCfg, SectionOutput& sections) {
    std::shared_ptr<std::string> markup = sections.NewMarkup();
    // This reference points to the string that markup owns, so it must not be used once markup has
    // been moved into sections.
    std::string& out = *markup;
    out += "<DriveAssignments>";
    // When a device has modules, the records come from them alone; the node's own VolumeTapes are
    // not written.
    if (!node.Modules.empty()) {
        for (const auto& m : node.Modules)
            for (const auto& r : m->VolumeTapes) AppendDriveAssignmentMarkup(out, node, *r, *m);
    } else {
        for (const auto& r : node.VolumeTapes) AppendDriveAssignmentMarkup(out, node, *r, node);
    }
    // An unchanged length means no record was added, and the opening tag is then replaced by the
    // self-closing form.
    if (out.size() == std::string_view("<DriveAssignments>").size()) out = "<DriveAssignments/>";
    else out += "</DriveAssignments>";
    sections.Append(tapeCfg, "DriveAssignments", std::move(markup));
}

namespace {
// The catalogue property, if there is one, must already be in cfg when this runs. Slots,
// connection lengths and the other library options are limited to ComponentType kTapeLibrary.
void WriteTapeCfgToXML(TapeConfigNode& node, xml::Node cfg, const Solution* solution, SectionOutput& sections) {
    WriteDeviceFields(node, cfg);
    WriteRouterAndQuantities(node, cfg, solution);
    WriteMediaPartitions(node, cfg);
    if (node.ComponentType == kTapeLibrary) WriteLibraryOptions(node, cfg);
    WriteColorOptions(node, cfg);
    WriteDriveAssignments(node, cfg, sections);
}
}  // namespace

void WriteTapeCfgToXML(TapeConfigNode& node, xml::Node cfg, const Solution* solution) {
    SectionOutput tree;
    WriteTapeCfgToXML(node, cfg, solution, tree);
}

void WriteTapeCfg(xml::Node tapeCfgs, Solution* solution) {
    SectionOutput tree;
    WriteTapeCfg(tapeCfgs, solution, tree);
}

void WriteTapeCfg(xml::Node tapeCfgs, Solution* solution, SectionOutput& sections) {
    if (!solution) return;
    // One document is reused for the whole loop, so what a device needs is copied into its cfg
    // before the next load.
    xml::Document scratch;
    for (const auto& node : solution->Devices) {
        // The element is appended before the property text is parsed, so each device gets its
        // TapeCfg even if the text is missing or its root has another name.
        xml::Node cfg = tapeCfgs.appendElement("TapeCfg");
        // An unreadable property text leaves the TapeCfg without TapeCfgProperty.
        if (node->PropertyXml && scratch.loadXml(*node->PropertyXml) && scratch.root().name() == "TapeCfg")
            if (xml::Node property = scratch.root().child("TapeCfgProperty")) cfg.appendCopy(property);
        WriteTapeCfgToXML(*node, cfg, solution, sections);
    }
}

}  // namespace qorva::planner
