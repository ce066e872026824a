// Tape-device candidates: the device's TapeCfg element (the catalogue's answer, or a stored
// solution's element with the user's saved choices) read into a TapeDeviceProperties record.

#include "common/numbers.h"
#include "planner/engine/component_types.h"
#include "planner/engine/read_helpers.h"
#include "planner/engine/scope_guard.h"

namespace qorva::planner {

namespace {

// A real read with "%f" into a single-precision number, widened.
double childReal(const xml::Node& e, std::string_view name) {
    // The value is rounded to single precision before it is widened, so a ratio written as 0.1
    // comes back as about 0.100000001. An equality test against the double 0.1 would fail.
    return static_cast<double>(childSingle(e, name));
}

// The elements at a two-step path, in document order: every `second` child of every `first`
// child of `e`. The visit only reads.
template <class Visit>
void forEachAt(const xml::Node& e, std::string_view first, std::string_view second, Visit&& visit) {
    // Both steps move on by element name, so other siblings in between are passed over. When
    // either step has no match the visit does not run at all, and the lists and fields it would
    // fill keep their earlier values.
    for (xml::Node a = e.child(first); a; a = a.nextElement(first))
        for (xml::Node b = a.child(second); b; b = b.nextElement(second)) visit(b);
}

// Slots to take off a cartridge count for the cleaning cartridge. 2 is the "takes none" mark and
// not a quantity, so it gives 0; other values count as they stand, so 1 takes off one slot.
int cleaningSlot(int cleaningTapeEnabled) { return cleaningTapeEnabled == 2 ? 0 : cleaningTapeEnabled; }

}  // namespace

// Runs once for each Property under a Media element and overwrites the same fields each time, so
// with several media the last one in document order is what the record keeps. With none, the
// new-record values stay.
void SolutionScopeGuard::ReadMediaProperties(const xml::Node& p, TapeDeviceProperties& r) {
    r.DriveName = childText(p, "Name");
    r.DriveDesc = childText(p, "Description");
    r.MediaDesc = r.DriveDesc;
    r.CartridgeCapacity = childValue(p, "CartridgeCapacity");
    r.BackupRatePerDriveInGPH = childValue(p, "BackupRatePerDriveInGPH");
    r.MaximumBackupRateInGPH = childValue(p, "MaximumBackupRateInGPH");
    r.LowFeedSpeedRatio = childReal(p, "LowFeedSpeedRatio");
    r.MediumFeedSpeedRatio = childReal(p, "MediumFeedSpeedRatio");
    r.MaximumRestoreRateInGPH = childValue(p, "MaximumRestoreRateInGPH");
    r.CompressionLoss = childValue(p, "CompressionLoss");
}

// Media, MediaDesc and CleaningTapeEnabled are taken from the device's record, not from the order
// element, so they must be set before the first order is read. The saved choices are read later,
// so the cleaning state used here is the catalogue's.
void SolutionScopeGuard::AddMixedStackingOrder(const xml::Node& order, TapeDeviceProperties& r) {
    MixedStackingOrderEntry e;
    e.TapeDeviceName = childText(order, "TapeDeviceName");
    e.TapeDeviceDesc = childText(order, "TapeDeviceDesc");
    e.Media = r.Media;
    e.MediaDesc = r.MediaDesc;
    e.Drives_Max = childValue(order, "Drives_Max");
    // The cleaning slot comes off here as it does for the device itself: a Cartridge_Max of 40
    // gives 39 when CleaningTapeEnabled is 1, and stays 40 when it is 2.
    e.Cartridge_Max = childValue(order, "Cartridge_Max") - cleaningSlot(r.CleaningTapeEnabled);
    r.MixedStackingOrder.push_back(std::move(e));
}

// Each partition drive becomes a small record of its own, with only names, rates, ratios, capacity
// and compression loss filled in. The other fields, PropertyXml among them, keep their new-record
// values, so do not read device limits from it. Only the first Property of the Media element is
// used.
void SolutionScopeGuard::AddPartitionDriveProperties(const xml::Node& media, TapeDeviceProperties& r) {
    auto child = std::make_shared<TapeDeviceProperties>();
    const xml::Node p = media.child("Property");
    child->DriveName = childText(p, "Name");
    child->DriveDesc = childText(p, "Description");
    child->BackupRatePerDriveInGPH = childValue(p, "BackupRatePerDriveInGPH");
    child->MaximumBackupRateInGPH = childValue(p, "MaximumBackupRateInGPH");
    child->LowFeedSpeedRatio = childReal(p, "LowFeedSpeedRatio");
    child->MediumFeedSpeedRatio = childReal(p, "MediumFeedSpeedRatio");
    child->MaximumRestoreRateInGPH = childValue(p, "MaximumRestoreRateInGPH");
    child->CartridgeCapacity = childValue(p, "CartridgeCapacity");
    child->CompressionLoss = childValue(p, "CompressionLoss");
    r.PartitionDriveProperties.push_back(std::move(child));
}

void SolutionScopeGuard::AddColorOption(const xml::Node& color, TapeDeviceProperties& r) {
    std::string text = color.text();
    // An empty colour element adds no option. Repeated colours are kept, in document order.
    if (!text.empty()) r.ColorOptions.push_back(std::move(text));
}

namespace {

// A count the user saved with a device: a negative one is ignored (0, as when none was saved).
int savedCount(const xml::Node& e, std::string_view name) {
    const int v = childValue(e, name);
    return v < 0 ? 0 : v;
}

// Appends to the list without clearing it, so it should run once per record. The element passed in
// is whichever holds the choices: the stored device element or the library assignment. Only the
// two user-defined counts are cut off at 0; the other numbers are taken as read.
void readPartitionDriveChoices(const xml::Node& e, TapeDeviceProperties& r) {
    forEachAt(e, "MediaPartitionDrives", "MediaPartitionDrive", [&](const xml::Node& d) {
        MediaPartitionDrive m;
        m.DriveName = childText(d, "DriveName");
        m.UserDefinedDrives = savedCount(d, "UserDefinedDrives");
        m.UserDefinedTapes = savedCount(d, "UserDefinedTapes");
        m.IncludeInBOM = childValue(d, "IncludeInBOM");
        m.MailSlots = childValue(d, "MailSlots");
        m.CleaningTapes = childValue(d, "CleaningTapes");
        r.MediaPartitionDrives.push_back(std::move(m));
    });
}

}  // namespace

// Puts the stored choices over the defaults derived from the catalogue properties. For a device
// with no stored element it returns at once and those defaults stand. Cartridge_Max and the
// stacking orders are already computed by then, so a saved CleaningTapeEnabled does not change
// them.
void SolutionScopeGuard::ReadSavedTapeChoices(const xml::Node& e, TapeDeviceProperties& r) {
    if (!e) return;
    r.IncludeInBOM = childValue(e, "IncludeInBOM");
    r.MailSlotEnabled = childValue(e, "MailSlotEnabled");
    r.CleaningTapeEnabled = childValue(e, "CleaningTapeEnabled");
    r.EmbeddedRouter = childValue(e, "EmbeddedRouter");
    r.ActiveSlot = childValue(e, "Slot");
    r.TapeDeviceConnectivityLen = childText(e, "TapeDeviceConnectivityLen");
    r.ColorName = childText(e, "ColorName");
    r.TapeModified = childValue(e, "TapeModified");
    r.DriveModified = childValue(e, "DriveModified");
    r.UserDefinedDrives = savedCount(e, "UserDefinedDrives");
    r.UserDefinedTapes = savedCount(e, "UserDefinedTapes");
    r.ComponentType = childValue(e, "ComponentType");
    // This writes to the planner, not to the record: the setting is shared by all devices, and the
    // last rack-mountable one loaded decides it. Operation 34 leaves it alone, and so does a
    // device without rack-mount support.
    if (Planner.OperationID != 34 && r.RackMountSupport != 0) Planner.DefaultRackMount = childValue(e, "RackMount");
    if (r.MixedStackingSupport != 0) r.MixedStacking = childValue(e, "MixedStacking");
    r.MediaPartitionSelected = childValue(e, "MediaPartitionSelected");
    if (r.MediaPartitionSelected != 0) readPartitionDriveChoices(e, r);
}

// Here the choices come from the assignment `a`, while the stored element `e` supplies the
// component type, the saved counts and the quantities to compare with. Some element names differ
// from those of the stored form: CleaningTape for CleaningTapeEnabled, and Connection for
// TapeDeviceConnectivityLen.
void SolutionScopeGuard::ReadLibraryAssignment(const xml::Node& a, const xml::Node& e, TapeDeviceProperties& r) {
    r.IncludeInBOM = childValue(a, "IncludeInBOM");
    r.MailSlotEnabled = childValue(a, "MailSlotEnabled");
    r.CleaningTapeEnabled = childValue(a, "CleaningTape");
    r.EmbeddedRouter = childValue(a, "EmbeddedRouter");
    const int drives = childValue(a, "DriveQty");
    const int tapes = childValue(a, "CartridgeQty");
    if (r.RackMountSupport != 0) Planner.DefaultRackMount = childValue(a, "RackMount");
    if (r.MixedStackingSupport != 0) r.MixedStacking = childValue(a, "MixedStacking");
    r.UserDefinedDrives = savedCount(e, "UserDefinedDrives");
    r.UserDefinedTapes = savedCount(e, "UserDefinedTapes");
    // A negative count in the assignment is no choice: the stored one stays.
    if (drives >= 0 && drives != childValue(e, "DriveQty")) {
        // Only a quantity that differs from the stored one counts as a change by the user. With a
        // stored DriveQty of 2, an assigned 4 sets DriveModified to 1 and UserDefinedDrives to 4;
        // an assigned 2 leaves the saved count and the flag as they were. An assigned 0 is a valid
        // change too.
        r.DriveModified = 1;
        r.UserDefinedDrives = drives;
    }
    if (tapes >= 0 && tapes != childValue(e, "CartridgeQty")) {
        // Cartridges follow the same rule as drives but are tested separately, so one count can be
        // marked as modified without the other.
        r.TapeModified = 1;
        r.UserDefinedTapes = tapes;
    }
    r.ComponentType = childValue(e, "ComponentType");
    r.MediaPartitionSelected = childValue(a, "MediaPartitionSelected");
    if (r.MediaPartitionSelected != 0) readPartitionDriveChoices(a, r);
    r.ActiveSlot = childValue(a, "Slot");
    r.ColorName = childText(a, "ColorName");
    r.TapeDeviceConnectivityLen = childText(a, "Connection");
}

void SolutionScopeGuard::LoadTapeDeviceProperties(const std::string& name, DataZoneComponentLists& lists,
                                                  int componentType, const xml::Node& storedTapeCfg,
                                                  const xml::Node& libraryAssignment) {
    // A stored element takes precedence, and the catalogue is then not asked for this device's
    // properties. From here on both sources are read through the same paths.
    const bool stored = static_cast<bool>(storedTapeCfg);
    const xml::Node root =
        stored ? storedTapeCfg : Planner.Catalogue.ComponentPropertyDocument(componentType, name).root();
    if (!root) return;
    const xml::Node cfg = root.child("TapeCfgProperty");
    const xml::Node p = cfg.child("Property");
    // Without a Property element there is nothing to describe, so the call ends before a candidate
    // is added and the list stays as it was.
    if (!p) return;

    auto owned = std::make_shared<TapeDeviceProperties>();
    TapeDeviceProperties& r = *owned;
    // The candidate joins the list before it is filled. If a read below throws, it is therefore
    // still listed, holding what was read up to that point.
    lists.TapeDevices.push_back(owned);
    try {
        r.PropertyXml = stored ? std::make_shared<const std::string>(root.xml())
                               : Planner.Catalogue.ComponentPropertyShared(componentType, name);
        if (stored) {
            r.ComponentType = childValue(storedTapeCfg, "ComponentType");
            r.MediaPartitionSelected = childValue(storedTapeCfg, "MediaPartitionSelected");
        } else {
            r.ComponentType = componentType;
        }
        r.TapeDeviceName = childText(p, "Name");
        r.TapeDeviceDesc = childText(p, "Description");
        r.Media = childText(p, "MediaType");
        r.MediaFamily = childText(p, "MediaFamily");
        r.LVDLibrary = childText(p, "Type") == "LVD" ? 1 : 0;
        r.CleaningTapeSupport = childValue(p, "CleaningTapeSupport");
        // A catalogue 0 is turned into 2, the mark for "none" that cleaningSlot tests for. This
        // has to come before the stacking orders and the cartridge limit, which both use it.
        r.CleaningTapeEnabled = r.CleaningTapeSupport == 0 ? 2 : r.CleaningTapeSupport;
        r.MailSlotSupport = childValue(p, "MailSlotSupport");
        r.MailSlotEnabled = r.MailSlotSupport != 0 ? 1 : 0;
        r.EmbeddedRouter = childValue(p, "EmbeddedRouter");
        // As with cleaning tapes, 0 in the catalogue becomes 2 for "none"; connectivity and module
        // support below are treated the same way.
        if (r.EmbeddedRouter == 0) r.EmbeddedRouter = 2;
        r.EmbeddedRouterName = childText(p, "EmbeddedRouterName");
        r.PassthruSupport = childValue(p, "PassthruSupport");
        r.Type = childText(p, "Type");
        r.Single_HBA = childValue(p, "Single_HBA");
        r.Dual_HBA = childValue(p, "Dual_HBA");
        r.ModelSupport = childValue(p, "ModelSupport");

        forEachAt(cfg, "Media", "Property", [&](const xml::Node& m) { ReadMediaProperties(m, r); });

        r.Drives_Min = childValue(p, "Drives_Min");
        r.TapeDeviceConnectivity = childValue(p, "TapeDeviceConnectivity");
        if (r.TapeDeviceConnectivity == 0) r.TapeDeviceConnectivity = 2;
        r.Drives_Max = childValue(p, "Drives_Max");

        // Computed in 64 bits so that drives times limit cannot overflow before the clamp below.
        // The raise depends on the componentType argument, not on the ComponentType read from a
        // stored element. With a limit of 10, a tape drive listed with 1 cartridge goes to 10,
        // then to 9 once a cleaning slot is taken off.
        std::int64_t c = childValue(p, "Cartridge_Max");
        const std::int64_t limit = Planner.MaxCartridgeForTapeDrive;
        if (componentType == kTapeDrive && limit > c) c = limit;
        // An enclosure without drives has no per-drive share to raise.
        if (componentType == kTapeEnclosure && r.Drives_Max > 0 && limit > c / r.Drives_Max) c = r.Drives_Max * limit;
        c -= cleaningSlot(r.CleaningTapeEnabled);
        r.Cartridge_Max = c > INT32_MAX ? INT32_MAX : c < INT32_MIN ? INT32_MIN : static_cast<int>(c);

        r.NelvarMake = childValue(p, "NelvarMake");
        r.DASClusterSupport = childValue(p, "DASClusterSupport");
        r.Max_RackmountDrives = childValue(p, "Max_RackmountDrives");
        r.Max_RackmountTapes = childValue(p, "Max_RackmountTapes");
        r.RackMountSupport = childValue(p, "RackMountSupport");
        r.Max_MixedStackTapes = childValue(p, "Max_MixedStackTapes");
        r.Max_MixedStackDrives = childValue(p, "Max_MixedStackDrives");

        // Mixed stacking counts only for a device that can also be rack-mounted, so
        // RackMountSupport must be read first. The flag set here later decides whether a saved
        // MixedStacking choice is read at all.
        if (childValue(p, "MixedStackingSupport") == 1 && r.RackMountSupport != 0) {
            r.MixedStackingSupport = 1;
            forEachAt(cfg, "Supported_MixedStacking", "Order", [&](const xml::Node& o) { AddMixedStackingOrder(o, r); });
        } else {
            r.MixedStackingSupport = 0;
        }

        if (childValue(p, "MediaPartitionSupport") == 1) {
            com::Variant query;
            // The device's own flag only opens this branch; the level of support comes from the
            // catalogue's answer to the query. If the query cannot be built, support stays 0, but
            // the partition drives are still listed.
            if (BuildComponentQueryXml(Planner, &query, -1, "", "", "", nullptr))
                r.MediaPartitionSupport = Planner.Catalogue.MediaPartitionSupport(query.text());
            forEachAt(cfg, "MediaPartition", "Media", [&](const xml::Node& m) { AddPartitionDriveProperties(m, r); });
        } else {
            r.MediaPartitionSupport = 0;
            r.MediaPartitionSelected = 0;
        }

        r.ModuleSupport = childValue(p, "ModuleSupport");
        if (r.ModuleSupport == 0) r.ModuleSupport = 2;
        r.BaseModule = childValue(p, "BaseModule");
        r.SecondModule = childValue(p, "SecondModule");
        // A modular device starts on its base module. The Slot value of a stored element or an
        // assignment, read last, replaces this.
        if (r.ModuleSupport != 2) r.ActiveSlot = r.BaseModule;

        forEachAt(cfg, "Supported_ColorOption", "Color", [&](const xml::Node& color) { AddColorOption(color, r); });

        // This must stay the last step: the saved values overwrite the defaults set above, and
        // both readers test RackMountSupport and MixedStackingSupport, which have to be final by
        // then. When there is an assignment, the stored element serves only as its baseline.
        if (libraryAssignment)
            ReadLibraryAssignment(libraryAssignment, storedTapeCfg, r);
        else
            ReadSavedTapeChoices(storedTapeCfg, r);
    } catch (...) {
        // The candidate stays with what was read; the rest keeps its new-record values.
    }
}

}  // namespace qorva::planner

namespace qorva::planner {

// The copy is written out field by field, so a field added to the record must be added here as
// well; otherwise the target silently keeps its old value. PropertyXml is a shared pointer, so
// both records then refer to the same text.
TapeDeviceProperties& TapeDeviceProperties::operator=(const TapeDeviceProperties& o) {
    if (this == &o) return *this;
    auto keepOrder = std::move(MixedStackingOrder);
    auto keepPartitions = std::move(PartitionDriveProperties);
    auto keepChoices = std::move(MediaPartitionDrives);
    auto keepColors = std::move(ColorOptions);
    // Every field but the four lists, which keep what this record held.
    PropertyXml = o.PropertyXml;
    DriveName = o.DriveName;
    DriveDesc = o.DriveDesc;
    CartridgeCapacity = o.CartridgeCapacity;
    BackupRatePerDriveInGPH = o.BackupRatePerDriveInGPH;
    MaximumBackupRateInGPH = o.MaximumBackupRateInGPH;
    LowFeedSpeedRatio = o.LowFeedSpeedRatio;
    MediumFeedSpeedRatio = o.MediumFeedSpeedRatio;
    MaximumRestoreRateInGPH = o.MaximumRestoreRateInGPH;
    CompressionLoss = o.CompressionLoss;
    MailSlotSupport = o.MailSlotSupport;
    TapeDeviceName = o.TapeDeviceName;
    TapeDeviceDesc = o.TapeDeviceDesc;
    Media = o.Media;
    MediaFamily = o.MediaFamily;
    MediaDesc = o.MediaDesc;
    LVDLibrary = o.LVDLibrary;
    IncludeInBOM = o.IncludeInBOM;
    Drives_Min = o.Drives_Min;
    Drives_Max = o.Drives_Max;
    Cartridge_Min = o.Cartridge_Min;
    Cartridge_Max = o.Cartridge_Max;
    CleaningTapeSupport = o.CleaningTapeSupport;
    MediaPartitionSupport = o.MediaPartitionSupport;
    Max_RackmountDrives = o.Max_RackmountDrives;
    Max_RackmountTapes = o.Max_RackmountTapes;
    Max_MixedStackDrives = o.Max_MixedStackDrives;
    Max_MixedStackTapes = o.Max_MixedStackTapes;
    RackMountSupport = o.RackMountSupport;
    MixedStackingSupport = o.MixedStackingSupport;
    NelvarMake = o.NelvarMake;
    DASClusterSupport = o.DASClusterSupport;
    MailSlotEnabled = o.MailSlotEnabled;
    TapeModified = o.TapeModified;
    DriveModified = o.DriveModified;
    CleaningTapeEnabled = o.CleaningTapeEnabled;
    UserDefinedTapes = o.UserDefinedTapes;
    UserDefinedDrives = o.UserDefinedDrives;
    EmbeddedRouter = o.EmbeddedRouter;
    EmbeddedRouterName = o.EmbeddedRouterName;
    ComponentType = o.ComponentType;
    MixedStacking = o.MixedStacking;
    // This flag comes from the source while MediaPartitionDrives stays the target's own, so after
    // an assignment the two may describe different devices. A caller that needs the source's lists
    // has to copy them itself.
    MediaPartitionSelected = o.MediaPartitionSelected;
    ActiveSlot = o.ActiveSlot;
    ModuleSupport = o.ModuleSupport;
    BaseModule = o.BaseModule;
    SecondModule = o.SecondModule;
    TapeDeviceConnectivity = o.TapeDeviceConnectivity;
    PassthruSupport = o.PassthruSupport;
    ModelSupport = o.ModelSupport;
    Type = o.Type;
    TapeDeviceConnectivityLen = o.TapeDeviceConnectivityLen;
    ColorName = o.ColorName;
    Single_HBA = o.Single_HBA;
    Dual_HBA = o.Dual_HBA;
    MixedStackingOrder = std::move(keepOrder);
    PartitionDriveProperties = std::move(keepPartitions);
    MediaPartitionDrives = std::move(keepChoices);
    ColorOptions = std::move(keepColors);
    return *this;
}

}  // namespace qorva::planner
