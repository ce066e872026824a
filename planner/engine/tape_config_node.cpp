// The tape configuration node: initialisation from a candidate, deep copies, drive rates, the
// drives and minutes of a job, restore time, slot and drive counts, and the upkeep of drives and
// of the cartridges each volume took.
#include "planner/engine/tape_config_node.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planner/engine/component_types.h"
#include "planner/engine/planner.h"
#include "planner/engine/sizing_engine.h"

namespace qorva::planner {

namespace {

// A job that cannot be placed (a window of no length, a rate of 0): this many drives, so that
// no device offers them.
constexpr double kImpossibleDrives = 1.0e6;
// Minutes of a job whose rate is 0: more than a day, so that it is reported as such.
constexpr double kImpossibleMinutes = 1.0e9;

}  // namespace

// Keeps the candidate reference even when it is null; a null candidate leaves the remaining fields
// at their defaults. Counts such as DriveQty and CartridgeQty are not set here because sizing
// supplies them. AddDrives appends, so calling this twice on one node would give it two sets of
// drives.
void TapeConfigNode::InitFromProperties(const CandidateRef& p) {
    SourceProperties = p;
    if (!p) return;
    PropertyXml = p->PropertyXml;
    DriveName = p->DriveName;
    DriveDesc = p->DriveDesc;
    CartridgeCapacity = p->CartridgeCapacity;
    BackupRatePerDriveInGPH = p->BackupRatePerDriveInGPH;
    MaximumBackupRateInGPH = p->MaximumBackupRateInGPH;
    LowFeedSpeedRatio = p->LowFeedSpeedRatio;
    MediumFeedSpeedRatio = p->MediumFeedSpeedRatio;
    MaximumRestoreRateInGPH = p->MaximumRestoreRateInGPH;
    CompressionLoss = p->CompressionLoss;
    TapeDeviceName = p->TapeDeviceName;
    TapeDeviceDesc = p->TapeDeviceDesc;
    MediaFamily = p->MediaFamily;
    Media = p->Media;
    MediaDesc = p->MediaDesc;
    ModelSupport = p->ModelSupport;
    PassthruSupport = p->PassthruSupport;
    Type = p->Type;
    LVDLibrary = p->LVDLibrary;
    NelvarMake = p->NelvarMake;
    DASClusterSupport = p->DASClusterSupport;
    IncludeInBOM = p->IncludeInBOM;
    CleaningTapeSupport = p->CleaningTapeSupport;
    MailSlotSupport = p->MailSlotSupport;
    // A device without mail slots is forced to 2, whatever the candidate says. CleaningTapeEnabled
    // below gets the same treatment, and GetModuleSlotCount counts only the value 1, so 2 acts as
    // "not enabled" there.
    MailSlotEnabled = p->MailSlotSupport == 0 ? 2 : p->MailSlotEnabled;
    TapeModified = p->TapeModified;
    DriveModified = p->DriveModified;
    CleaningTapeEnabled = p->CleaningTapeSupport == 0 ? 2 : p->CleaningTapeEnabled;
    UserDefinedTapes = p->UserDefinedTapes;
    UserDefinedDrives = p->UserDefinedDrives;
    EmbeddedRouter = p->EmbeddedRouter;
    EmbeddedRouterName = p->EmbeddedRouterName;
    ComponentType = p->ComponentType;
    Drives_Min = p->Drives_Min;
    Drives_Max = p->Drives_Max;
    Cartridge_Min = p->Cartridge_Min;
    Cartridge_Max = p->Cartridge_Max;
    Max_RackmountDrives = p->Max_RackmountDrives;
    Max_RackmountTapes = p->Max_RackmountTapes;
    RackMountSupport = p->RackMountSupport;
    // The planner's default applies only to devices that can be rack-mounted; others keep
    // RackMount as it was, and so report their ordinary maximum counts.
    if (RackMountSupport != 0 && Planner) RackMount = Planner->DefaultRackMount;
    Max_MixedStackDrives = p->Max_MixedStackDrives;
    Max_MixedStackTapes = p->Max_MixedStackTapes;
    MixedStackingSupport = p->MixedStackingSupport;
    MixedStacking = p->MixedStacking;
    if (MixedStacking != 0) MixedStackingOrder = p->MixedStackingOrder;
    MediaPartitionSupport = p->MediaPartitionSupport;
    MediaPartitionSelected = p->MediaPartitionSelected;
    ActiveSlot = p->ActiveSlot;
    ModuleSupport = p->ModuleSupport;
    BaseModule = p->BaseModule;
    SecondModule = p->SecondModule;
    TapeDeviceConnectivity = p->TapeDeviceConnectivity;
    TapeDeviceConnectivityLen = p->TapeDeviceConnectivityLen;
    ColorName = p->ColorName;
    Single_HBA = p->Single_HBA;
    Dual_HBA = p->Dual_HBA;
    ColorOptions = p->ColorOptions;
    // One empty timeline per drive the device can hold, so that jobs can be booked on any of them
    // before the number really needed is known.
    AddDrives(Drives_Max);
    // Must come after AddDrives: building the modules takes this node's own drives away again, and
    // the drives then live in the child nodes.
    if (MediaPartitionSelected != 0 && Planner && Planner->FixedDeviceSet != 0) BuildPartitionModules(*p);
}

// Turns the node into a parent of one child per chosen partition drive. It drops its own drives
// and earlier modules first, because methods such as CountDrivesInUse and ClearBookings look only
// at the modules once there are any.
void TapeConfigNode::BuildPartitionModules(const TapeDeviceProperties& p) {
    RemoveDrives(static_cast<int>(Drives.size()));
    Modules.clear();
    for (const MediaPartitionDrive& choice : p.MediaPartitionDrives) {
        // Choices are joined to their properties by DriveName. Null entries are passed over, and a
        // choice with no matching properties gets no module.
        auto match = std::find_if(p.PartitionDriveProperties.begin(), p.PartitionDriveProperties.end(),
                                  [&](const CandidateRef& c) { return c && c->DriveName == choice.DriveName; });
        if (match == p.PartitionDriveProperties.end()) continue;
        std::unique_ptr<TapeConfigNode> module = SolutionEngine::NewNode(Planner, *match);
        if (!module) continue;
        // A plain back pointer is enough: the child is owned by this node's Modules, and nodes can
        // be neither copied nor moved, so the parent's address stays valid for the child's
        // lifetime.
        module->ParentNode = this;
        module->AddDrives(choice.UserDefinedDrives);
        // A positive count here takes precedence over the rack-mount and maximum limits in
        // GetCartridgeCount; the drive count on the next line does the same in GetDriveCount.
        module->UserDefinedMPTapes = choice.UserDefinedTapes;
        module->UserDefinedMPDrives = choice.UserDefinedDrives;
        module->IncludeInBOM = choice.IncludeInBOM;
        module->CleaningTapeEnabled = choice.CleaningTapes;
        module->MailSlotEnabled = choice.MailSlots;
        Modules.push_back(std::move(module));
    }
}

// Copies settings, drive timelines, counts and library frames, then rebuilds the modules as new
// child nodes. Planner, ParentNode and SourceProperties stay the target's own, so the target
// should be made from the same candidate first, as the loop at the end does for each child.
void TapeConfigNode::CopyFrom(const TapeConfigNode& o) {
    // Without this test a self-copy would clear Modules and then find nothing left to copy from.
    if (this == &o) return;
    DriveName = o.DriveName;
    DriveDesc = o.DriveDesc;
    CartridgeCapacity = o.CartridgeCapacity;
    BackupRatePerDriveInGPH = o.BackupRatePerDriveInGPH;
    MaximumBackupRateInGPH = o.MaximumBackupRateInGPH;
    LowFeedSpeedRatio = o.LowFeedSpeedRatio;
    MediumFeedSpeedRatio = o.MediumFeedSpeedRatio;
    MaximumRestoreRateInGPH = o.MaximumRestoreRateInGPH;
    CompressionLoss = o.CompressionLoss;
    PropertyXml = o.PropertyXml;
    TapeDeviceName = o.TapeDeviceName;
    TapeDeviceDesc = o.TapeDeviceDesc;
    MediaFamily = o.MediaFamily;
    Media = o.Media;
    MediaDesc = o.MediaDesc;
    ModelSupport = o.ModelSupport;
    PassthruSupport = o.PassthruSupport;
    Type = o.Type;
    LVDLibrary = o.LVDLibrary;
    NelvarMake = o.NelvarMake;
    DASClusterSupport = o.DASClusterSupport;
    IncludeInBOM = o.IncludeInBOM;
    CleaningTapeSupport = o.CleaningTapeSupport;
    MailSlotEnabled = o.MailSlotEnabled;
    TapeModified = o.TapeModified;
    DriveModified = o.DriveModified;
    CleaningTapeEnabled = o.CleaningTapeEnabled;
    UserDefinedTapes = o.UserDefinedTapes;
    UserDefinedDrives = o.UserDefinedDrives;
    EmbeddedRouter = o.EmbeddedRouter;
    EmbeddedRouterName = o.EmbeddedRouterName;
    ComponentType = o.ComponentType;
    Drives = o.Drives;
    DriveQty = o.DriveQty;
    CartridgeQty = o.CartridgeQty;
    Drives_Min = o.Drives_Min;
    Drives_Max = o.Drives_Max;
    Cartridge_Min = o.Cartridge_Min;
    Cartridge_Max = o.Cartridge_Max;
    Libraries = o.Libraries;
    OtherLibCnt = o.OtherLibCnt;
    Max_RackmountDrives = o.Max_RackmountDrives;
    Max_RackmountTapes = o.Max_RackmountTapes;
    RackMountSupport = o.RackMountSupport;
    RackMount = o.RackMount;
    Max_MixedStackDrives = o.Max_MixedStackDrives;
    Max_MixedStackTapes = o.Max_MixedStackTapes;
    MixedStackingSupport = o.MixedStackingSupport;
    MixedStacking = o.MixedStacking;
    UserDefinedMPDrives = o.UserDefinedMPDrives;
    UserDefinedMPTapes = o.UserDefinedMPTapes;
    MediaPartitionSupport = o.MediaPartitionSupport;
    MediaPartitionSelected = o.MediaPartitionSelected;
    ActiveSlot = o.ActiveSlot;
    ModuleSupport = o.ModuleSupport;
    BaseModule = o.BaseModule;
    SecondModule = o.SecondModule;
    TapeDeviceConnectivity = o.TapeDeviceConnectivity;
    TapeDeviceConnectivityLen = o.TapeDeviceConnectivityLen;
    ColorName = o.ColorName;
    ModelType = o.ModelType;
    LvdCableOptionKit = o.LvdCableOptionKit;
    ColorOptions = o.ColorOptions;
    OwnStackDrives = o.OwnStackDrives;
    OwnStackTapes = o.OwnStackTapes;
    LibraryUnits = o.LibraryUnits;
    // The copies replace the modules this node built for itself, so it never holds both.
    Modules.clear();
    for (const auto& m : o.Modules) {
        // Children are made with this node's Planner, not the source's, so a copy into another
        // planner's solution does not point back to the old one.
        std::unique_ptr<TapeConfigNode> copy = SolutionEngine::NewNode(Planner, m->SourceProperties);
        if (!copy) continue;
        copy->ParentNode = this;
        copy->RemoveDrives(static_cast<int>(copy->Drives.size()));
        copy->CopyFrom(*m);
        Modules.push_back(std::move(copy));
    }
}

// Works in a fixed order: compression, cap, then feed speed. With factor 2, 100 GB per hour per
// drive, compression loss on and a cap of 180, the rate is 2 * 100 - 4 = 196, capped to 180, and
// only then reduced for the feed.
double TapeConfigNode::GetBaseDriveRate(const VolumeCfg& v) const {
    const double f = v.GetCompressionFactor();
    double r = BackupRatePerDriveInGPH;
    // A factor of 0 means no compression figure, so the uncompressed rate stands. The loss term
    // grows with the square of the factor: 4 at factor 2, 9 at factor 3.
    if (f != 0.0) r = CompressionLoss != 0 ? f * BackupRatePerDriveInGPH - f * f : f * BackupRatePerDriveInGPH;
    if (r > MaximumBackupRateInGPH) r = MaximumBackupRateInGPH;
    switch (v.DataSettings.SpeedType) {
        case 0: {
            const double feed = v.GetFeedSpeed();
            // Compares the measured feed with the capped rate. For a rate of 180, a feed of 540 or
            // more keeps 180, a feed of 360 up to 540 gives 144, and anything lower gives 90.
            if (feed >= 3 * r) {
            } else if (feed >= 2 * r) {
                r *= 0.8;
            } else {
                r *= 0.5;
            }
            break;
        }
        case 1: r *= LowFeedSpeedRatio; break;
        case 2: r *= MediumFeedSpeedRatio; break;
        default: break;
    }
    return r;
}

// Applies the day's factor to the base rate: a full backup on one cartridge keeps it, one on
// several gets 0.97, and a partial run gets 0.86 or, on several cartridges, 0.83.
double TapeConfigNode::GetDriveRate(const VolumeCfg& v, int day) const {
    double r = GetBaseDriveRate(v);
    const int n = GetDayCartridges(v, day);
    if (v.Schedule(day).FullElsePartial != 0) {
        if (n > 1) r *= 0.97;
    } else {
        r *= n > 1 ? 0.83 : 0.86;
    }
    return r;
}

// Counts cartridges by compressed capacity, rounding up: 450 GB on 100 GB cartridges at factor 2
// is 2.25, so 3. A zero capacity or factor gives 0, which GetDriveRate treats like a single
// cartridge.
int TapeConfigNode::GetDayCartridges(const VolumeCfg& v, int day) const {
    const double capacity = CartridgeCapacity * v.GetCompressionFactor();
    if (capacity <= 0.0) return 0;
    const double n = std::ceil(v.GetDayGB(day) / capacity);
    // Converting a double beyond the int range is undefined behaviour, so huge counts stop at the
    // largest int.
    return n >= 2147483647.0 ? std::numeric_limits<int>::max() : static_cast<int>(n);
}

// Returns a whole number of drives, as a double, that fits the day's data into its window, and the
// minutes those drives take. For 900 GB at 50 GB per hour in 8 hours, one drive manages 400 GB, so
// 3 drives are needed and they take 360 minutes.
double TapeConfigNode::GetDrivesForJob(const VolumeCfg& v, int day, double& minutes, DateTime& ws, DateTime& we) const {
    DateTime start, end;
    int scheduled = 0, full = 0, percent = 0;
    v.GetSchedule(day, start, end, scheduled, full, percent);
    ws = start;
    we = end;
    // The window has been handed back by now, but minutes is left untouched on an unscheduled day,
    // so a caller must set it beforehand or not read it.
    if (scheduled == 0) return 0.0;
    const double r = GetDriveRate(v, day);
    const double g = v.GetDayGB(day);
    const double w = spanMinutes(start, end);
    double drives = 0.0;
    const double perDrive = (w / 60.0) * r;
    // The empty job is tested first, so that a day without data needs no drives even when its
    // window has no length or its rate is 0.
    if (g <= 0.0)
        drives = 0.0;
    else if (perDrive <= 0.0)
        drives = kImpossibleDrives;
    else
        drives = std::min(std::ceil(g / perDrive), kImpossibleDrives);
    // The time is based on the rounded-up drive count, so a job that can be placed ends within its
    // window, give or take the rounding to a whole minute.
    if (drives > 0.0) minutes = r > 0.0 ? std::min(std::ceil(g / (drives * r) * 60.0), kImpossibleMinutes) : kImpossibleMinutes;
    else minutes = 0.0;
    return drives;
}

// The cap applies to the whole job, after multiplying by its drives: factor 2, 100 GB per hour and
// 3 drives give 600, which a limit of 500 cuts to 500. Feed speed and compression loss play no
// part.
double TapeConfigNode::GetRestoreRate(const VolumeCfg& v) const {
    const double f = v.GetCompressionFactor();
    double rr = f == 0.0 ? BackupRatePerDriveInGPH : f * BackupRatePerDriveInGPH;
    rr *= v.MaxDrivesPerJob;
    if (rr > MaximumRestoreRateInGPH) rr = MaximumRestoreRateInGPH;
    return rr;
}

// Adds the time to restore the last full backup and, for backup type 2, every scheduled day after
// it. With 1000 GB at 200 GB per hour over several cartridges, the full takes 310 minutes at 194;
// a later day of 50 GB adds 15, giving 325. The result goes to the volume and to the profile
// solution.
void TapeConfigNode::ComputeRestoreMinutes(VolumeCfg& v) const {
    const int k = v.GetLastFullDay();
    const double rr = GetRestoreRate(v);
    const double g = v.GetDayGB(k);
    const double firstRate = CartridgeCapacity > 0 && std::ceil(g / CartridgeCapacity) > 1 ? rr * 0.97 : rr;
    double minutes = firstRate > 0.0 ? std::ceil(g / firstRate * 60.0) : 0.0;
    // Each day is rounded up to whole minutes separately, and the 0.97 factor is not applied to
    // these days. A full backup on day 7 leaves nothing to add.
    if (v.GetBackupType() == 2)
        for (int d = k + 1; d <= 7; ++d)
            if (v.Schedule(d).BackupScheduled != 0 && rr > 0.0) minutes += std::ceil(v.GetDayGB(d) / rr * 60.0);
    v.RestoreMinutes = minutes;
    if (!Planner) return;
    if (Solution* s = Planner->GetProfileSolution()) {
        // This field holds the figure of the volume computed last; the figures per volume are in
        // VolumeRestores.
        s->RestoreMinutes = minutes;
        // A volume placed again after a device was added is the one placed last.
        if (!s->VolumeRestores.empty() && s->VolumeRestores.back().ServerIndex == v.ServerIndex &&
            s->VolumeRestores.back().VolumeIndex == v.VolumeIndex)
            s->VolumeRestores.back().Minutes = minutes;
        else
            s->VolumeRestores.push_back({v.ServerIndex, v.VolumeIndex, minutes});
    }
}

int TapeConfigNode::GetVolumeTapes(const VolumeCfg& v) const { return v.GetTapes(CartridgeCapacity, v.GetCompressionFactor()); }

// Sums over every volume of every server in the plan, not just those booked on this device. The
// 64-bit total is capped at the int maximum, and without a planner the result is 0.
int TapeConfigNode::GetTotalTapes() const {
    std::int64_t total = 0;
    if (Planner)
        for (const auto& server : Planner->Servers)
            for (const VolumeCfg& v : server->VolumeCfgs) total += GetVolumeTapes(v);
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

double TapeConfigNode::GetFullSetTapes(const VolumeCfg& v) const {
    return v.GetFullSetTapes(CartridgeCapacity, v.GetCompressionFactor());
}

// The first rule that applies wins: the user's partition count, then the rack-mount limit (or the
// mixed-stack limit when stacking is mixed), then the device maximum. GetDriveCount follows the
// same order and must stay in step with it.
int TapeConfigNode::GetCartridgeCount() const {
    if (UserDefinedMPTapes > 0) return UserDefinedMPTapes;
    if (RackMount != 0 && RackMountSupport != 0) return MixedStacking != 0 ? Max_MixedStackTapes : Max_RackmountTapes;
    return Cartridge_Max;
}

int TapeConfigNode::GetDriveCount() const {
    if (UserDefinedMPDrives > 0) return UserDefinedMPDrives;
    if (RackMount != 0 && RackMountSupport != 0) return MixedStacking != 0 ? Max_MixedStackDrives : Max_RackmountDrives;
    return Drives_Max;
}

// A non-negative n asks what n modules would need, and is answered only when media partitions are
// selected. A negative n asks about the node as it stands, counting its modules or, without any,
// itself.
int TapeConfigNode::GetModuleSlotCount(int n) const {
    if (CleaningTapeSupport <= 0) return 0;
    const IsvRecord* isv = Planner ? Planner->Isv.get() : nullptr;
    // The ISV record turns a number of cleaning cartridges into slots; without a record, each
    // takes one slot.
    auto cleaning = [&](int count) { return isv ? isv->GetCleaningSlots(count) : count; };
    if (n >= 0) return MediaPartitionSelected == 1 ? cleaning(n) : 0;
    if (!Modules.empty()) {
        int count = 0;
        for (const auto& m : Modules)
            if (m->CleaningTapeEnabled == 1) ++count;
        return count > 0 ? cleaning(count) : 0;
    }
    return CleaningTapeEnabled == 1 ? 1 : 0;
}

int TapeConfigNode::GetMailSlotCount(int) const { return 0; }

int TapeConfigNode::GetDataSlotCount() const {
    // The loader already took the cleaning slot off Cartridge_Max; it is not taken off again.
    return GetCartridgeCount() - GetMailSlotCount(-1);
}

// Counts drives with at least one booking, so it depends on the timelines and not on DriveQty. A
// node with modules has to ask them, since its own drive list was emptied.
int TapeConfigNode::CountDrivesInUse() const {
    if (!Modules.empty()) {
        int total = 0;
        for (const auto& m : Modules) total += m->CountDrivesInUse();
        return total;
    }
    return static_cast<int>(std::count_if(Drives.begin(), Drives.end(), [](const DriveTimeline& d) { return d.HasBookedSlots(); }));
}

// The user's figures are lower bounds: sizing 2 drives against a wish for 4 gives 4, while sizing
// 6 keeps 6. With modules, the parent's quantities are replaced by the sums of the children, and
// its own user figures are not consulted.
void TapeConfigNode::ApplyUserDefinedCounts() {
    if (!Modules.empty()) {
        std::int64_t drives = 0, tapes = 0;
        for (const auto& m : Modules) {
            m->ApplyUserDefinedCounts();
            drives += m->DriveQty;
            tapes += m->CartridgeQty;
        }
        DriveQty = drives > INT32_MAX ? INT32_MAX : static_cast<int>(drives);
        CartridgeQty = tapes > INT32_MAX ? INT32_MAX : static_cast<int>(tapes);
        return;
    }
    DriveQty = std::max({DriveQty, UserDefinedDrives, UserDefinedMPDrives});
    CartridgeQty = std::max({CartridgeQty, UserDefinedTapes, UserDefinedMPTapes});
}

// New timelines go at the end, so existing positions stay valid, but the vector may reallocate:
// hold drive positions, not references, across this call.
void TapeConfigNode::AddDrives(int n) {
    if (n > 0) Drives.resize(Drives.size() + static_cast<std::size_t>(n));
}

// Takes drives off the front and clears the bookings of those that remain, so jobs have to be
// booked again afterwards. Positions shift: after removing 2 of 5 drives, the old position 2 is
// position 0.
void TapeConfigNode::RemoveDrives(int n) {
    // A negative n must become 0 before the conversion; as an unsigned number it would be huge and
    // remove every drive.
    const std::size_t k = std::min(static_cast<std::size_t>(std::max(n, 0)), Drives.size());
    Drives.erase(Drives.begin(), Drives.begin() + static_cast<std::ptrdiff_t>(k));
    for (DriveTimeline& d : Drives) d.ClearSlots();
}

// Empties the timelines only. The cartridge records and quantities remain; ClearVolumeTapes
// handles the records.
void TapeConfigNode::ClearBookings() {
    if (!Modules.empty()) {
        for (const auto& m : Modules) m->ClearBookings();
        return;
    }
    for (DriveTimeline& d : Drives) d.ClearSlots();
}

namespace {

// The separator keeps server 1 with volume "2x" apart from server 12 with volume "x". The number
// comes first, so a bar inside a volume name causes no confusion.
std::string volumeKey(const VolumeCfg& v) { return std::to_string(v.ServerIndex) + '|' + v.VolumeName; }

}  // namespace

// Repeated calls for one volume add up in a single record. CartridgeQty is not changed here
// although RemoveVolumeTapes subtracts the recorded tapes from it, so the caller has to count them
// in itself.
bool TapeConfigNode::RecordVolumeTapes(const VolumeCfg& v, int tapes, int drive) {
    // The bookings of one volume come one after another: its record is then the one made last
    // (each volume has one record), found without building the index key.
    VolumeTapeRecord* last = VolumeTapes.empty() ? nullptr : VolumeTapes.back().get();
    const bool isLast = last && last == lastRecorded_ && last->ServerIndex == v.ServerIndex &&
                        last->VolumeName == v.VolumeName;
    // The key is built once for the look-up and, for a new record, the index entry.
    std::string key = isLast ? std::string() : volumeKey(v);
    auto found = isLast ? volumeTapeIndex_.end() : volumeTapeIndex_.find(key);
    if (isLast || found != volumeTapeIndex_.end()) {
        VolumeTapeRecord* r = isLast ? last : found->second;
        r->Tapes += tapes;
        // Each drive is listed once, however many bookings it gets, so removal visits it once.
        if (drive >= 0 && std::find(r->Drives.begin(), r->Drives.end(), drive) == r->Drives.end())
            r->Drives.push_back(drive);
        return true;
    }
    auto r = std::make_unique<VolumeTapeRecord>();
    r->VolumeIndex = v.VolumeIndex;
    r->VolumeName = v.VolumeName;
    r->ServerIndex = v.ServerIndex;
    r->Tapes = tapes;
    if (drive >= 0) r->Drives.push_back(drive);
    // The index entry must be made before the record is moved into the list, as r is null
    // afterwards. The pointer stays valid while the list grows because the record itself lives on
    // the heap.
    volumeTapeIndex_.emplace(std::move(key), r.get());
    lastRecorded_ = r.get();
    VolumeTapes.push_back(std::move(r));
    return true;
}

// Undoes a volume's bookings on this node: its drive slots, its cartridges and its record. A
// volume without a record counts as success. Unlike ClearVolumeTapes, it does not go down into the
// modules.
bool TapeConfigNode::RemoveVolumeTapes(const VolumeCfg& v) {
    if (!volumeTapeIndex_.contains(volumeKey(v))) return true;
    for (auto it = VolumeTapes.begin(); it != VolumeTapes.end(); ++it) {
        VolumeTapeRecord& r = **it;
        if (r.VolumeName != v.VolumeName || r.ServerIndex != v.ServerIndex) continue;
        // Recorded positions are checked against the current list, since drives may have been
        // removed after the booking.
        for (int d : r.Drives)
            if (d >= 0 && static_cast<std::size_t>(d) < Drives.size()) Drives[static_cast<std::size_t>(d)].RemoveVolumeSlots(v);
        r.Drives.clear();
        CartridgeQty = std::max(0, CartridgeQty - r.Tapes);
        // The index and lastRecorded_ hold plain pointers to the record, so both must let go
        // before the list destroys it.
        volumeTapeIndex_.erase(volumeKey(v));
        if (it->get() == lastRecorded_) lastRecorded_ = nullptr;
        VolumeTapes.erase(it);
        return true;
    }
    return true;
}

// The list, its index and lastRecorded_ are reset together, as the latter two point into the list.
// CartridgeQty and the drive bookings are left alone.
void TapeConfigNode::ClearVolumeTapes() {
    if (!Modules.empty()) {
        for (const auto& m : Modules) m->ClearVolumeTapes();
        return;
    }
    VolumeTapes.clear();
    volumeTapeIndex_.clear();
    lastRecorded_ = nullptr;
}

bool TapeConfigNode::ExceedsStandaloneLimit() const {
    if (!Planner || Planner->SanMode != 0 || ComponentType == kTapeLibrary) return false;
    const Solution* s = Planner->GetProfileSolution();
    // The test is strict: with exactly 10 devices the answer is still false, and without a profile
    // solution it is false too.
    return s && s->Devices.size() > 10;
}

}  // namespace qorva::planner
