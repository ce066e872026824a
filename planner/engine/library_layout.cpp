// Solution totals of a device: drives and cartridges from the bookings, library frames (of the
// device's own model and, in a mixed-stacking rack, of other models), the drive list fitted to
// the frames, and the device's library units.
#include <algorithm>
#include <cmath>
#include <limits>

#include "planner/engine/tape_config_node.h"

namespace qorva::planner {

namespace {

// Turns a device's drive and cartridge totals into library frames. CountDeviceUsage settles
// DriveQty and CartridgeQty first, because the frame counts are computed from them.
// ComputeLibraryCounts then derives Libraries (frames of the device's own model) and OtherLibCnt
// (frames of other models), FitDrivesToLibraries cuts the drive list to match, and
// BuildLibraryUnits lists the frames one by one. Drive and cartridge totals come from Modules
// where there are any, otherwise from the node's own fields. Frame products are taken in 64 bits
// and narrowed by saturate, which holds a value above the int maximum at that maximum.
int saturate(std::int64_t v) { return v > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(v); }

// ceil(a / b) in reals; a frame size of 0 or less counts one frame for anything left.
int ceilFrames(double a, double b) {
    if (a <= 0.0) return 0;
    if (b <= 0.0) return 1;
    return saturate(static_cast<std::int64_t>(std::ceil(a / b)));
}

// Values outside 16 bits are held at the nearest end, so 40000 becomes 32767 instead of turning
// negative.
std::int16_t toShort(int v) {
    return static_cast<std::int16_t>(std::clamp(v, static_cast<int>(std::numeric_limits<std::int16_t>::min()),
                                                static_cast<int>(std::numeric_limits<std::int16_t>::max())));
}

}  // namespace

void TapeConfigNode::CountDeviceUsage() {
    int inUse = 0;
    std::int64_t cartridges = 0;
    if (!Modules.empty()) {
        for (const auto& m : Modules) {
            inUse += m->CountDrivesInUse();
            cartridges += m->CartridgeQty;
        }
    } else {
        inUse = CountDrivesInUse();
    }
    // A device counts at least Drives_Min drives even when none is in use: 0 in use with a minimum
    // of 1 gives 1.
    DriveQty = std::max(inUse, Drives_Min);
    // Only module sums reach this, so a device without modules, or whose modules hold no
    // cartridges, keeps the CartridgeQty it had.
    if (cartridges > 0) CartridgeQty = saturate(cartridges);
    // Comes last because a changed drive list overrides both the count in use and the minimum.
    if (DriveModified) DriveQty = static_cast<int>(Drives.size());
}

// Copies the frame sizes of the first stacking entry that bears this device's name; without such
// an entry the earlier values stay.
void TapeConfigNode::RefreshOwnStackCounts() {
    for (const MixedStackingOrderEntry& e : MixedStackingOrder)
        if (e.TapeDeviceName == TapeDeviceName) {
            OwnStackDrives = e.Drives_Max;
            OwnStackTapes = e.Cartridge_Max;
            return;
        }
}

// Adds frames until the drives and then the cartridges are placed. It adds to the counts passed
// in, so callers set both to zero first. With unmixed frames of 4 drives and 20 cartridges, 10
// drives take 3 frames; of 100 cartridges 40 are then left, which take 2 more, 5 in all.
void TapeConfigNode::StackLibraryCounts(int d, int& libraries, int& otherLibCnt) {
    RefreshOwnStackCounts();
    int perDrives = Drives_Max;
    int perTapes = Cartridge_Max;
    if (RackMount == 0) {
        libraries = 1;
        otherLibCnt = 0;
        return;
    }
    const bool mixed = MixedStacking != 0 && !MixedStackingOrder.empty();
    std::size_t m = 0;
    auto countFrame = [&]() {
        if (mixed) {
            const MixedStackingOrderEntry& e = MixedStackingOrder[m];
            if (e.TapeDeviceName == TapeDeviceName)
                ++libraries;
            else
                ++otherLibCnt;
            // The position carries over into the cartridge loop, whose first frame is therefore
            // the model after the last drive frame.
            m = (m + 1) % MixedStackingOrder.size();
        } else {
            ++libraries;
        }
    };
    // A frame size of 0 would never use anything up: such a frame is counted once.
    while (d > 0) {
        if (mixed) perDrives = MixedStackingOrder[m].Drives_Max;
        countFrame();
        d = perDrives > 0 ? std::max(0, d - perDrives) : 0;
    }
    std::int64_t r = static_cast<std::int64_t>(CartridgeQty) - static_cast<std::int64_t>(otherLibCnt) * OwnStackTapes -
                     static_cast<std::int64_t>(libraries) * Cartridge_Max;
    while (r > 0) {
        if (mixed) perTapes = MixedStackingOrder[m].Cartridge_Max;
        countFrame();
        r = perTapes > 0 ? r - perTapes : 0;
    }
}

bool TapeConfigNode::ResetDeviceForSizing() {
    RefreshOwnStackCounts();
    const int d = MixedStacking != 0 ? Max_MixedStackDrives : RackMount != 0 ? Max_RackmountDrives : 0;
    Libraries = 0;
    OtherLibCnt = 0;
    StackLibraryCounts(d, Libraries, OtherLibCnt);
    // Left set, this flag would make CountDeviceUsage take the list's length as DriveQty and keep
    // FitDrivesToLibraries from trimming.
    DriveModified = 0;
    if (!Modules.empty()) return true;
    if (static_cast<int>(Drives.size()) > Drives_Max) RemoveDrives(static_cast<int>(Drives.size()) - Drives_Max);
    // The list is taken to cover one own frame already, hence Libraries - 1: with 3 own frames of
    // 2 drives and no other models, 4 more drives are requested.
    const std::int64_t extra = static_cast<std::int64_t>(OwnStackDrives) * OtherLibCnt +
                               static_cast<std::int64_t>(Libraries - 1) * Drives_Max;
    if (extra > 0) AddDrives(saturate(extra));
    return true;
}

void TapeConfigNode::ComputeLibraryCounts() {
    RefreshOwnStackCounts();
    Libraries = 0;
    OtherLibCnt = 0;
    int d = TotalDriveQty();
    if (MixedStacking != 0) {
        StackLibraryCounts(d, Libraries, OtherLibCnt);
        return;
    }
    // Raising the count to one full frame gives a device without drives still one library.
    d = std::max(d, Drives_Max);
    const int frames = ceilFrames(d, Drives_Max);
    // Cartridges beyond the drive frames need frames of their own: 5 drives at 2 a frame make 3
    // frames, which hold 60 cartridges at 20 each, so 100 cartridges leave 40 and add 2 frames.
    const std::int64_t extra = std::max<std::int64_t>(0, static_cast<std::int64_t>(CartridgeQty) -
                                                             static_cast<std::int64_t>(frames) * Cartridge_Max);
    Libraries = saturate(frames + static_cast<std::int64_t>(ceilFrames(static_cast<double>(extra), Cartridge_Max)));
    OtherLibCnt = 0;
}

void TapeConfigNode::FitDrivesToLibraries() {
    RefreshOwnStackCounts();
    ComputeLibraryCounts();
    // Devices with modules and changed drive lists keep their drives; only the library counts are
    // refreshed for them.
    if (!Modules.empty() || DriveModified != 0) return;
    TrimDrives(saturate(static_cast<std::int64_t>(OtherLibCnt) * OwnStackDrives +
                        static_cast<std::int64_t>(Libraries) * Drives_Max));
}

// Keeps the first n drives and drops the tail. It never adds, so a shorter list stays as it is.
void TapeConfigNode::TrimDrives(int n) {
    if (n < 0) n = 0;
    if (static_cast<std::size_t>(n) >= Drives.size()) return;
    Drives.erase(Drives.begin() + n, Drives.end());
}

int TapeConfigNode::TotalDrives() const {
    if (Modules.empty()) return static_cast<int>(Drives.size());
    int total = 0;
    for (const auto& m : Modules) total += m->TotalDrives();
    return total;
}

// Sums DriveQty, whereas TotalDrives counts the entries of the drive lists; the two can differ, as
// DriveQty may have been raised to Drives_Min.
int TapeConfigNode::TotalDriveQty() const {
    if (Modules.empty()) return DriveQty;
    std::int64_t total = 0;
    for (const auto& m : Modules) total += m->TotalDriveQty();
    return saturate(total);
}

int TapeConfigNode::GetTotalCartridges() const {
    if (Modules.empty()) return CartridgeQty;
    std::int64_t total = 0;
    for (const auto& m : Modules) total += m->CartridgeQty;
    return saturate(total);
}

// Lays out each part in two passes: frames that hold drives with a share of the cartridges, then
// frames for the cartridges left over. It reads DriveQty and CartridgeQty, so both must be settled
// before the call.
void TapeConfigNode::BuildLibraryUnits() {
    LibraryUnits.clear();
    int perDrives = Drives_Max;
    int perTapes = Cartridge_Max;
    std::vector<const TapeConfigNode*> parts;
    if (Modules.empty())
        parts.push_back(this);
    else
        for (const auto& m : Modules) parts.push_back(m.get());
    const bool mixed = MixedStacking != 0 && !MixedStackingOrder.empty();
    // Frames of no size (a catalogue capacity of 0) cannot be laid out: the device gets no units.
    auto unitTapeRatio = [&](const std::string& name, int n) -> double {
        if (name == TapeDeviceName) return 1.0;
        if (n <= 0 || Drives_Max <= 0) return 1.0;
        // Whole-number division of the larger drive count by the smaller: 5 against 2 gives 2, not
        // 2.5.
        return n > Drives_Max ? static_cast<double>(n / Drives_Max) : static_cast<double>(Drives_Max / n);
    };
    for (const TapeConfigNode* part : parts) {
        const int drives = part->DriveQty;
        const int tapes = part->CartridgeQty;
        int usedDrives = 0;
        int usedTapes = 0;
        std::size_t m = 0;
        if (perDrives <= 0 || perTapes <= 0) continue;
        const int units = ceilFrames(drives, perDrives);
        // When the drive frames have room to spare, the cartridges are spread evenly: 4 drives at
        // 2 a frame make 2 frames, and 30 cartridges with room for 40 give 15 each. With no
        // drives, units is 0 and the full frame size is kept.
        int tapesPerUnit = static_cast<std::int64_t>(units) * perTapes > tapes ? ceilFrames(tapes, units) : perTapes;
        while (usedDrives < drives) {
            LibraryUnit u;
            if (mixed) {
                const MixedStackingOrderEntry& e = MixedStackingOrder[m];
                u.UnitName = e.TapeDeviceName;
                u.UnitDesc = e.TapeDeviceDesc;
                u.UnitMedia = e.Media;
                perDrives = e.Drives_Max;
                perTapes = e.Cartridge_Max;
                m = (m + 1) % MixedStackingOrder.size();
                // A frame without drives would leave usedDrives unchanged and the loop would not
                // end.
                if (perDrives <= 0) break;
            } else {
                u.UnitName = TapeDeviceName;
                u.UnitDesc = TapeDeviceDesc;
                u.UnitMedia = part->DriveName;
            }
            const int frameDrives = std::min(drives - usedDrives, perDrives);
            const double ratio = unitTapeRatio(u.UnitName, perDrives);
            const int frameTapes = std::min(tapes - usedTapes,
                                            saturate(static_cast<std::int64_t>(ratio) * tapesPerUnit));
            if (static_cast<std::int64_t>(ratio) * tapesPerUnit > perTapes) tapesPerUnit = perTapes;
            u.Drives = toShort(frameDrives);
            u.Cartridges = toShort(std::max(frameTapes, 0));
            u.IncludeInBOM = part->IncludeInBOM;
            u.DrivesPerUnit = perDrives;
            usedDrives += frameDrives;
            usedTapes += std::max(frameTapes, 0);
            LibraryUnits.push_back(u);
        }
        // With 2 drive frames of 20 and 50 cartridges, 10 are left here and take one more frame.
        if (usedTapes < tapes && perTapes > 0) {
            const int r = tapes - usedTapes;
            const int units2 = ceilFrames(r, perTapes);
            const int per = static_cast<std::int64_t>(units2) * perTapes > tapes ? ceilFrames(tapes, units2) : perTapes;
            const int framesForDrives = ceilFrames(drives, perDrives);
            while (usedTapes < tapes && per > 0) {
                LibraryUnit u;
                if (mixed) {
                    const MixedStackingOrderEntry& e = MixedStackingOrder[m];
                    u.UnitName = e.TapeDeviceName;
                    u.UnitDesc = e.TapeDeviceDesc;
                    u.UnitMedia = e.Media;
                    u.UnitMediaDesc = e.MediaDesc;
                    u.Drives = 0;
                    m = (m + 1) % MixedStackingOrder.size();
                } else {
                    u.UnitName = TapeDeviceName;
                    u.UnitDesc = TapeDeviceDesc;
                    u.UnitMedia = part->DriveName;
                    u.Drives = toShort(Drives_Min);
                }
                const int frameTapes = std::min(per, tapes - usedTapes);
                u.Cartridges = toShort(frameTapes);
                u.IncludeInBOM = part->IncludeInBOM;
                u.DrivesPerUnit = perDrives;
                usedTapes += frameTapes;
                LibraryUnits.push_back(u);
                // A frame beyond those the drives need brings its minimum drives along, so the
                // device's total grows by them.
                if (framesForDrives < static_cast<int>(LibraryUnits.size())) DriveQty = saturate(static_cast<std::int64_t>(DriveQty) + Drives_Min);
            }
        }
    }
}

}  // namespace qorva::planner
