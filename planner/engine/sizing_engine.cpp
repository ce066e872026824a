// The sizing engine: placing every volume's backup jobs on the drive timelines, stacking their
// cartridges, adding devices, and the totals of a sized Solution.
#include "planner/engine/sizing_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planner/engine/component_types.h"

namespace qorva::planner {

namespace {

// Both checks use a strict "greater than": 32 drives pass, 33 do not.
constexpr int kIsvDriveLimit = 32;
constexpr int kDayMinutes = 1440;

// Totals are summed in 64 bits and clamped here, so a huge sum becomes the largest int instead of
// wrapping. Only the upper end is clamped.
int saturate(std::int64_t v) { return v > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(v); }

// Clears the bookings of a node prepared from the heterogeneous solution's first device and
// empties its cartridge counts.
void prepareFromHeterogeneous(TapeConfigNode& node, const Solution* hetero) {
    // Without a heterogeneous solution the node stays exactly as the candidate initialised it, and
    // the clearing below does not run.
    if (!hetero || hetero->Devices.empty()) return;
    const TapeConfigNode& first = *hetero->Devices.front();
    // The copy depends on the media partition, but the clearing below does not: bookings and
    // cartridge counts are emptied either way, on the modules when there are any and otherwise on
    // the node itself.
    if (first.MediaPartitionSelected == 0) node.CopyFrom(first);
    node.ClearBookings();
    if (node.Modules.empty())
        node.CartridgeQty = 0;
    else
        for (const auto& m : node.Modules) m->CartridgeQty = 0;
}

}  // namespace

// The caller owns the node. A null candidate gives nullptr, so callers test the result before
// using it.
std::unique_ptr<TapeConfigNode> SolutionEngine::NewNode(SolutionPlanner* planner, const CandidateRef& candidate) {
    if (!candidate) return nullptr;
    auto node = std::make_unique<TapeConfigNode>(planner);
    node->InitFromProperties(candidate);
    return node;
}

std::unique_ptr<TapeConfigNode> SolutionEngine::CreateTapeConfigNode(const CandidateRef& candidate) {
    return NewNode(&Planner, candidate);
}

std::unique_ptr<SharedStoragePortRecord> SolutionEngine::CreateSharedStoragePortRecord(const SharedStorageEntry& e) {
    auto r = std::make_unique<SharedStoragePortRecord>();
    r->MaxPort = e.MaxPort;
    r->MinPort = e.MinPort;
    r->Name = e.Name;
    r->Description = e.Description;
    // A configured port count of 0 means none was set, and the record then takes the minimum.
    r->ConfigPorts = e.ConfigPorts != 0 ? e.ConfigPorts : e.MinPort;
    return r;
}

// Sizes a new Solution for the candidate and keeps it only on success. SizeCandidate differs in
// leaving a failed Solution in the planner.
bool SolutionEngine::BuildDeviceSolution(const CandidateRef& candidate) {
    if (!candidate) return false;
    auto owned = std::make_unique<Solution>();
    // Ownership moves to the planner inside SizeDeviceSolution; this raw pointer is how the
    // Solution is reached afterwards.
    Solution* s = owned.get();
    const bool r = SizeDeviceSolution(candidate->TapeDeviceName, std::move(owned), candidate);
    // Copied before the removal below, after which `s` must not be touched.
    s->RequiredDrives = s->SizedDrives;
    s->RequiredTapes = s->SizedTapes;
    if (!r) Planner.RemoveSolution(s);
    return r;
}

bool SolutionEngine::SizeDeviceSolution(const std::string& profileName, std::unique_ptr<Solution> owned,
                                        const CandidateRef& candidate) {
    // Looked up before the new Solution joins the planner, so the search cannot return the one
    // being built.
    const Solution* hetero = Planner.FindSolutionByName("Heterogeneous");
    owned->Profile = profileName;
    if (candidate) {
        owned->MediaName = candidate->Media;
        owned->MediaDescription = candidate->MediaDesc;
    }
    Planner.Profile = profileName;
    Solution& s = *Planner.AddSolution(std::move(owned));
    Planner.ProfileSolution = &s;
    // Without a candidate no device is added, and SizeSolution then returns false on the empty
    // device list.
    if (std::unique_ptr<TapeConfigNode> node = CreateTapeConfigNode(candidate)) {
        prepareFromHeterogeneous(*node, hetero);
        s.Devices.push_back(std::move(node));
    }
    return SizeSolution(s, candidate);
}

// Stops at the first hit and writes its server and volume names to the summary, so only one volume
// is reported even if several qualify. Each volume is tried against each device of the Solution,
// whether or not it has a backup scheduled.
bool SolutionEngine::FindUnsizableVolume(Solution& s) const {
    for (const auto& server : Planner.Servers)
        for (const VolumeCfg& v : server->VolumeCfgs)
            for (const auto& device : s.Devices) {
                auto check = [&](const TapeConfigNode& n) { return n.CartridgeCapacity * v.GetCompressionFactor() <= 0.0; };
                // A device with modules is judged by its modules alone, and one module of zero
                // capacity is enough to reject the volume.
                bool zero = device->Modules.empty() ? check(*device) : false;
                for (const auto& m : device->Modules) zero = zero || check(*m);
                if (zero) {
                    s.Summary.UnsizableServer = server->ServerName;
                    s.Summary.UnsizableVolume = v.VolumeName;
                    return true;
                }
            }
    return false;
}

// Runs in a fixed order: clear the old findings, place the volumes, total the bookings, apply user
// counts and build libraries, then check limits and write the timetable. A Solution can be sized
// again, since the counts and the restore list are reset first.
bool SolutionEngine::SizeSolution(Solution& s, const CandidateRef& candidate) {
    Planner.ProfileSolution = &s;
    s.SizedDrives = 0;
    s.SizedTapes = 0;
    SolutionSummary& f = s.Summary;
    f.WindowTooShort = f.JobOverOneDay = f.NoDeviceForJob = f.NoPciSlot = f.HbaPortsShort = f.HbasShort =
        f.TooManyDevices = false;
    f.IsvLimitCount = 0;
    f.UnsizableServer.clear();
    f.UnsizableVolume.clear();
    s.VolumeRestores.clear();
    if (s.Devices.empty()) return false;
    // A volume whose cartridges hold nothing (capacity × compression factor of 0) cannot be
    // sized: say which, instead of dividing by zero.
    if (FindUnsizableVolume(s)) return false;

    // A failed placement does not return here: the totals and the timetable are still produced
    // from whatever was booked, and `result` carries the failure to the end.
    bool result = PlaceAllVolumes(s, candidate);
    ComputeRequiredCounts();
    s.SizedDeviceCount = static_cast<int>(s.Devices.size());
    // SizedDrives and SizedTapes were totalled just above and are not totalled again after these
    // calls.
    for (const auto& d : s.Devices) {
        d->ApplyUserDefinedCounts();
        d->BuildLibraryUnits();
    }
    // With a category set, PlaceAllVolumes adds no devices, so the totals are held against the
    // maxima of the first device alone. Failing here skips the library fitting and the timetable.
    if (Planner.Category != 0) {
        const TapeConfigNode& first = *s.Devices.front();
        if (s.SizedDrives > first.Drives_Max || s.SizedTapes > first.Cartridge_Max) return false;
    }
    for (const auto& d : s.Devices) d->FitDrivesToLibraries();
    BuildSolutionTimetable(s.Profile, s.ScheduleMarkup);
    // Drives the user asked for and drives the bookings occupy are tested separately; either count
    // above the limit fails the sizing.
    if (CountUserDefinedDrives() > kIsvDriveLimit || CountDrivesInUse(&s) > kIsvDriveLimit) {
        f.IsvLimitCount = 1;
        result = false;
    }
    // Zeroed only after the limit check and the timetable. Both callers of SizeDeviceSolution copy
    // SizedDrives into RequiredDrives, so the 0 shows up there too.
    if (f.WindowTooShort) s.SizedDrives = 0;
    if (s.Devices.front()->ExceedsStandaloneLimit()) {
        f.TooManyDevices = true;
        s.SizedDrives = 0;
    }
    return result;
}

// Places the volumes one by one in sorted order. A volume that fails is retried after one more
// device of the same candidate has been attached, so the loop index moves on only after a success.
// Needs at least one device in the Solution, which SizeSolution checks beforehand. With no volumes
// to place it returns false.
bool SolutionEngine::PlaceAllVolumes(Solution& s, const CandidateRef& candidate) {
    const Solution* hetero = Planner.FindSolutionByName("Heterogeneous");
    for (const auto& d : s.Devices) {
        d->ResetDeviceForSizing();
        d->ClearVolumeTapes();
    }
    // The Solution owns the devices; Planner.Devices is a working list of raw pointers to the
    // nodes that hold drives. It is rebuilt here so that nothing from an earlier sizing remains in
    // it.
    Planner.ClearWorkLists();
    Planner.BuildDeviceList();
    // CartridgeQty is the running count that StackTapesOnDevice adds to, so a fixed device set has
    // to start at 0.
    if (Planner.FixedDeviceSet)
        for (TapeConfigNode* d : Planner.Devices) d->CartridgeQty = 0;
    Planner.CollectAndSortVolumes();

    bool placed = false;
    int added = 0;
    for (std::size_t i = 0; i < Planner.SortedVolumes.size();) {
        VolumeCfg& v = *Planner.SortedVolumes[i];
        // Reset on each retry, because BookDay only ever raises it.
        v.MaxDrivesPerJob = 0;
        if (PlaceVolume(v)) {
            lastAdded_ = nullptr;
            lastAddedFor_ = nullptr;
            // After a success CurrentDevice is the start of the drive group that took the volume,
            // not necessarily the device holding the booking.
            if (static_cast<std::size_t>(CurrentDevice) < Planner.Devices.size())
                Planner.Devices[static_cast<std::size_t>(CurrentDevice)]->ComputeRestoreMinutes(v);
            placed = true;
            ++i;
            continue;
        }
        // Cases where another device is not tried: the device set is fixed, the job is longer than
        // its window or a day, a category is set, or the drive limit is already passed.
        const SolutionSummary& f = s.Summary;
        if (Planner.FixedDeviceSet || f.WindowTooShort || f.JobOverOneDay || Planner.Category != 0 ||
            CountDrivesInUse(&s) > kIsvDriveLimit)
            return false;
        // Adding another device cannot help when the last one added took no booking of this
        // volume, nor after kMaxAddedDevices devices: the volume does not fit.
        if ((lastAddedFor_ == &v && !bookedOnLastAdded_) || added >= kMaxAddedDevices) {
            // A device that took nothing is removed so that it does not count in SizedDeviceCount.
            // When the cap ends the adding instead, a device that did take a booking stays.
            if (lastAddedFor_ == &v && !bookedOnLastAdded_) dropDevice(s, lastAdded_);
            s.Summary.NoDeviceForJob = true;
            return false;
        }
        std::unique_ptr<TapeConfigNode> node = CreateTapeConfigNode(candidate);
        if (!node) return false;
        prepareFromHeterogeneous(*node, hetero);
        // Checked while the node is still owned locally, so a rejected node is simply destroyed
        // and no list ever refers to it.
        if (node->ExceedsStandaloneLimit()) {
            s.Summary.TooManyDevices = true;
            return false;
        }
        TapeConfigNode* n = node.get();
        // A device without modules enters the work list itself; otherwise its modules do, because
        // they hold the drives. The first device can decide for the new one, since both are made
        // from the same candidate.
        const bool ownDrives = s.Devices.front()->Modules.empty();
        s.Devices.push_back(std::move(node));
        if (ownDrives)
            Planner.Devices.push_back(n);
        else
            for (const auto& m : n->Modules) Planner.Devices.push_back(m.get());
        // Clears what the failed attempt left on the devices in DeviceList before the retry.
        // DeviceList is BookJob's own copy of the work list, so the new device is not in it.
        RemoveVolumeFromDevices(v);
        n->ResetDeviceForSizing();
        ++added;
        lastAddedFor_ = &v;
        lastAdded_ = n;
        bookedOnLastAdded_ = false;
    }
    return placed;
}

// The order matters: the raw pointers, including those to the node's modules, must leave both
// lists first, because the last erase destroys the node and the first two still read ParentNode.
void SolutionEngine::dropDevice(Solution& s, const TapeConfigNode* node) {
    std::erase_if(Planner.Devices, [&](const TapeConfigNode* d) { return d == node || d->ParentNode == node; });
    std::erase_if(DeviceList, [&](const TapeConfigNode* d) { return d == node || d->ParentNode == node; });
    std::erase_if(s.Devices, [&](const std::unique_ptr<TapeConfigNode>& d) { return d.get() == node; });
    lastAdded_ = nullptr;
}

// Returns the first day with a scheduled full backup, or day 1 when the week has none. PlaceVolume
// books this day before the others.
int SolutionEngine::FindFullDay(const VolumeCfg& v) const {
    for (int d = 1; d <= 7; ++d)
        if (v.Schedule(d).BackupScheduled != 0 && v.Schedule(d).FullElsePartial != 0) return d;
    return 1;
}

// Tries one drive group after another until a single group takes all the volume's scheduled days.
// BookJob sets `next` to the end of the group it tried and, on failure, moves CurrentDevice there.
// With groups at devices 0-2 and 3-4, a failure in the first sets both to 3, attempts 1 and 2 are
// skipped, and attempt 3 tries the second group.
bool SolutionEngine::PlaceVolume(VolumeCfg& v) {
    bool result = true;
    TapesRemain = true;
    CurrentDevice = 0;
    int next = 0;
    const std::size_t attempts = Planner.Devices.size();
    for (std::size_t i = 0; i < attempts; ++i) {
        if (Solution* s = Current()) {
            s->Summary.WindowTooShort = false;
            s->Summary.TooManyDevices = false;
        }
        // Reset per attempt, not per day: the count runs on over the volume's days so that
        // together they do not take more than TapesOfVolume.
        TapesAllocated = 0;
        TapeHoldingDevices.clear();
        DeviceList.clear();
        if (static_cast<int>(i) < next) continue;
        const int full = FindFullDay(v);
        if (static_cast<std::size_t>(CurrentDevice) >= Planner.Devices.size()) CurrentDevice = 0;
        // Asked again on each attempt, because CurrentDevice may now point to another kind of
        // device with its own cartridge need.
        TapesOfVolume = Planner.Devices[static_cast<std::size_t>(CurrentDevice)]->GetTapesForVolume(v);
        result = BookDay(v, full, next);
        if (!result) continue;
        bool allDays = true;
        for (int day = 1; day <= 7 && allDays; ++day) {
            if (day == full || v.Schedule(day).BackupScheduled == 0) continue;
            // The previous day's job may have left this false. It is true again even when the
            // allocation is exactly complete; StackTapesOnDevice then settles it.
            TapesRemain = TapesOfVolume >= TapesAllocated;
            next = CurrentDevice;
            result = BookDay(v, day, next);
            allDays = result;
        }
        if (allDays) return true;
    }
    return result;
}

// Asks the current device how many drives the job needs, how long it takes and in which window,
// then has BookJob find the place. Returns false without booking when no drive count comes back.
bool SolutionEngine::BookDay(VolumeCfg& v, int day, int& next) {
    if (static_cast<std::size_t>(CurrentDevice) >= Planner.Devices.size()) return false;
    double minutes = 0.0;
    DateTime ws, we;
    const int drives =
        static_cast<int>(Planner.Devices[static_cast<std::size_t>(CurrentDevice)]->GetDrivesForJob(v, day, minutes, ws, we));
    if (drives > v.MaxDrivesPerJob) v.MaxDrivesPerJob = drives;
    const int window = spanMinutes(ws, we);
    if (drives <= 0) return false;
    Solution* s = Current();
    if (s) {
        // A 600-minute job in a 480-minute window sets the first flag, a 1500-minute job only the
        // second. The flags do not stop the booking attempt; they keep PlaceAllVolumes from adding
        // devices if it fails.
        if (window < minutes && minutes < kDayMinutes) s->Summary.WindowTooShort = true;
        if (minutes > kDayMinutes) s->Summary.JobOverOneDay = true;
        s->Summary.NoDeviceForJob = false;
        s->Summary.TapesShort = false;
    }
    const bool r = BookJob(drives, static_cast<int>(minutes), v, day, next);
    // BookJob does not undo a partial booking itself. The whole volume is taken off the devices,
    // including its earlier days, because the next attempt starts again from the full-backup day.
    if (!r) {
        TapeHoldingDevices.clear();
        RemoveVolumeFromDevices(v);
    }
    return r;
}

void SolutionEngine::AddTapeHoldingDevice(int dev) {
    if (std::find(TapeHoldingDevices.begin(), TapeHoldingDevices.end(), dev) == TapeHoldingDevices.end())
        TapeHoldingDevices.push_back(dev);
}

// Puts up to `rem` cartridges of the volume into the device's free slots and leaves in `rem` what
// did not fit. Example: 20 slots with 18 used, `rem` 5 and 0 of 10 allocated: 2 go in, `rem`
// becomes 3 and TapesRemain stays true. False means the device is full while the volume still
// needs cartridges; nothing has changed then.
bool SolutionEngine::StackTapesOnDevice(int& rem, int dev) {
    TapeConfigNode& d = *DeviceList[static_cast<std::size_t>(dev)];
    int used = std::max(0, d.CartridgeQty);
    const int cap = d.GetDataSlotCount();
    if (used >= cap) {
        // A full device is no obstacle once the volume has all its cartridges: the job can use
        // those already placed.
        if (TapesAllocated >= TapesOfVolume) {
            TapesRemain = false;
            rem = 0;
            return true;
        }
        return false;
    }
    int want = 0;
    if (TapesAllocated >= TapesOfVolume) {
        want = 0;
        // Cuts the request to the volume's total, which rounding up per day and per drive can
        // exceed. With 8 of 10 allocated and `rem` 4, only 2 are wanted. The sum is made in 64
        // bits so that it cannot overflow.
        TapesRemain = false;
    } else if (static_cast<std::int64_t>(rem) + TapesAllocated > TapesOfVolume) {
        want = TapesOfVolume - TapesAllocated;
        TapesRemain = false;
    } else {
        want = rem;
        TapesRemain = true;
    }
    const int free = cap - used;
    if (want < free) {
        TapesAllocated += want;
        used += want;
        rem = 0;
    } else {
        used = cap;
        TapesAllocated += free;
        // The branch above may have cleared TapesRemain, expecting the request to fit. Since part
        // of it did not, cartridges are still owed and the flag goes back to true.
        if (free < want) {
            rem = want - free;
            TapesRemain = true;
        } else {
            rem = 0;
        }
    }
    if (!TapesRemain) rem = 0;
    rem = std::max(rem, 0);
    d.CartridgeQty = used;
    return true;
}

// Once all cartridges are placed, a further drive is useful only on a device that holds some of
// them, so the other candidates are dropped. The list is compacted in place in its old order, and
// `k` returns to 0 because the positions have shifted.
void SolutionEngine::KeepCandidatesOnTapeDevices(std::size_t& k) {
    std::size_t write = 0;
    for (std::size_t i = 0; i < CandidateDrives.size(); ++i) {
        const int dev = CandidateDrives[i].first;
        if (std::find(TapeHoldingDevices.begin(), TapeHoldingDevices.end(), dev) == TapeHoldingDevices.end()) continue;
        CandidateDrives[write] = CandidateDrives[i];
        // BookJob empties CandidateStarts before booking begins, so the two lists may differ in
        // length here.
        if (i < CandidateStarts.size() && write < CandidateStarts.size()) CandidateStarts[write] = CandidateStarts[i];
        ++write;
    }
    CandidateDrives.resize(write);
    if (CandidateStarts.size() > write) CandidateStarts.resize(write);
    k = 0;
}

// Spreads what did not fit on `dev` over devices of the same name with pass-through support, from
// CurrentDevice up to and including `dev`. Later devices are left to BookJob's walk over the
// candidates.
void SolutionEngine::StackTapesOnOtherDevices(const VolumeCfg& v, int& rem, int dev) {
    const TapeConfigNode& holder = *DeviceList[static_cast<std::size_t>(dev)];
    for (int i = CurrentDevice; i <= dev && rem > 0 && TapesRemain; ++i) {
        TapeConfigNode& d = *DeviceList[static_cast<std::size_t>(i)];
        if (!d.PassthruSupport || d.TapeDeviceName != holder.TapeDeviceName) continue;
        const int before = rem;
        if (!StackTapesOnDevice(rem, i)) continue;
        AddTapeHoldingDevice(i);
        // The -1 stands where a drive index would: these cartridges are stored on the device
        // without booking one of its drives.
        d.RecordVolumeTapes(v, before - rem, -1);
        if (!TapesRemain) {
            std::size_t ignored = 0;
            KeepCandidatesOnTapeDevices(ignored);
        }
    }
}

// Rounds up, so 5 cartridges on 2 drives give 3 each. The excess over the volume's total is cut in
// StackTapesOnDevice.
int SolutionEngine::TapesPerDrive(const VolumeCfg& v, int day, int drives) const {
    const int tapesOfDay = static_cast<int>(GetDayTapes(v, day));
    return drives > 0 ? static_cast<int>(std::ceil(static_cast<double>(tapesOfDay) / drives)) : 0;
}

void SolutionEngine::BookDrive(const std::pair<int, int>& c, int tapes, const VolumeCfg& v, int day, DateTime start,
                               DateTime end) {
    TapeConfigNode& d = *DeviceList[static_cast<std::size_t>(c.first)];
    d.Drives[static_cast<std::size_t>(c.second)].BookSlot(start, end, v.ServerIndex, v.VolumeName, day);
    d.RecordVolumeTapes(v, tapes, c.second);
    // The added device may be represented by its modules, so a booking on a module counts as one
    // on the device.
    if (lastAdded_ && (&d == lastAdded_ || d.ParentNode == lastAdded_)) bookedOnLastAdded_ = true;
}

// A job of one drive, the common case, without asking every drive of the group. The full search
// below lists every drive with a free stretch in the window, in device and drive order, and starts
// the job at the first listed drive's earliest start when that drive is free there; it then books
// that drive, and when the drive's device takes the day's whole share of cartridges (nothing left
// over for other devices), that booking is all it does. So the first drive in order with a free
// stretch decides the job: when it is free at its start and its device takes the whole share,
// this books exactly what the full search would and asks no later drive. Otherwise the cartridge
// counts are put back as they were and the full search runs.
bool SolutionEngine::BookOnFirstFreeDrive(int minutes, VolumeCfg& v, int day, DateTime ws, DateTime we, int groupEnd) {
    for (int dev = CurrentDevice; dev < groupEnd; ++dev) {
        TapeConfigNode& d = *DeviceList[static_cast<std::size_t>(dev)];
        for (std::size_t j = 0; j < d.Drives.size(); ++j) {
            DateTime start;
            if (!d.Drives[j].FindFreeSlot(ws, we, minutes, start)) continue;
            // Nothing has been changed yet at this point, so the full search can start straight
            // away.
            if (!d.Drives[j].IsFreeAt(start, we, minutes)) return false;
            const int allocated = TapesAllocated;
            const bool remain = TapesRemain;
            const int quantity = d.CartridgeQty;
            int rem = TapesPerDrive(v, day, 1);
            const bool stacked = StackTapesOnDevice(rem, dev);
            const int placed = TapesAllocated - allocated;
            // Same conditions as in BookJob: the device takes cartridges or supports pass-through,
            // and it is not a device that took none while some are owed. Zero placed is accepted
            // once TapesRemain is false, as the volume then needs no more.
            if ((stacked || d.PassthruSupport) && !(placed <= 0 && TapesRemain) && rem == 0) {
                AddTapeHoldingDevice(dev);
                BookDrive({dev, static_cast<int>(j)}, placed, v, day, start, addMinutes(start, minutes));
                return true;
            }
            TapesAllocated = allocated;
            TapesRemain = remain;
            d.CartridgeQty = quantity;
            return false;
        }
    }
    return false;
}

// Finds one start time that enough drives of the group share, then books the drives while dealing
// out the day's cartridges. True only when every requested drive is booked and no cartridge is
// left over. On failure, drives already booked stay booked until BookDay cleans up.
bool SolutionEngine::BookJob(int drives, int minutes, VolumeCfg& v, int day, int& next) {
    // Device indexes in CandidateDrives and TapeHoldingDevices refer to this copy. Holdings from
    // earlier days stay valid because the work list does not change while a volume is being
    // placed.
    DeviceList = Planner.Devices;
    const int n = static_cast<int>(DeviceList.size());
    CandidateDrives.clear();
    CandidateStarts.clear();
    // Stays 0 when no other drive group follows, so a failure then sends CurrentDevice back to the
    // start.
    int stop = 0;
    DateTime ws, we;
    int scheduled = 0, full = 0, percent = 0;
    v.GetSchedule(day, ws, we, scheduled, full, percent);

    // The drive group: the devices from CurrentDevice on that share its drive kind.
    const std::string& group = DeviceList[static_cast<std::size_t>(CurrentDevice)]->DriveName;
    int groupEnd = n;
    for (int dev = CurrentDevice; dev < n; ++dev)
        if (dev > 0 && DeviceList[static_cast<std::size_t>(dev)]->DriveName != group) {
            stop = groupEnd = dev;
            break;
        }
    if (CurrentDevice < n) next = groupEnd;
    if (drives == 1 && !AskEveryDrive && BookOnFirstFreeDrive(minutes, v, day, ws, we, groupEnd)) return true;

    for (int dev = CurrentDevice; dev < groupEnd; ++dev) {
        TapeConfigNode& d = *DeviceList[static_cast<std::size_t>(dev)];
        for (std::size_t j = 0; j < d.Drives.size(); ++j) {
            DateTime s;
            if (d.Drives[j].FindFreeSlot(ws, we, minutes, s)) {
                CandidateDrives.emplace_back(dev, static_cast<int>(j));
                CandidateStarts.push_back(s);
            }
        }
    }

    // Moves on to the next drive group. NoDeviceForJob is set only for a lack of drives; a lack of
    // cartridges is flagged by the caller as TapesShort.
    auto fail = [&](bool noDevice) {
        if (Solution* s = Current())
            if (noDevice) s->Summary.NoDeviceForJob = true;
        CurrentDevice = stop;
        TapesAllocated = 0;
        CandidateDrives.clear();
        CandidateStarts.clear();
        return false;
    };
    auto drive = [&](const std::pair<int, int>& c) -> DriveTimeline& {
        return DeviceList[static_cast<std::size_t>(c.first)]->Drives[static_cast<std::size_t>(c.second)];
    };

    if (static_cast<int>(CandidateDrives.size()) < drives) return fail(true);

    // The first start that at least `drives` candidates can all take.
    DateTime start;
    bool found = false;
    // Each candidate's earliest start is tried in list order, so the first workable start wins,
    // not the earliest in time. For two drives, one free from 20:00 and the other from 22:00,
    // 20:00 counts only one drive, while 22:00 works if the first is still free then.
    for (std::size_t k = 0; k < CandidateDrives.size() && !found; ++k) {
        const DateTime t = CandidateStarts[k];
        int count = 0;
        for (std::size_t c = 0; c < CandidateDrives.size() && count < drives; ++c)
            if (drive(CandidateDrives[c]).IsFreeAt(t, we, minutes)) ++count;
        if (count >= drives) {
            start = t;
            found = true;
        }
    }
    if (!found) return fail(true);
    const DateTime end = addMinutes(start, minutes);

    // Fixed before the loop, because `drives` is counted down as drives are booked.
    const int per = TapesPerDrive(v, day, drives);
    CandidateStarts.clear();  // parallel to the candidates only until the booking begins
    // The job is booked on the drives free for its whole slot at the common start, in list order:
    // a drive whose earliest start lies later is busy then, and a drive never holds two jobs.
    std::erase_if(CandidateDrives, [&](const std::pair<int, int>& c) { return !drive(c).IsFreeAt(start, we, minutes); });

    auto remove = [&](const std::pair<int, int>& c) {
        auto it = std::find(CandidateDrives.begin(), CandidateDrives.end(), c);
        if (it == CandidateDrives.end()) return false;
        CandidateDrives.erase(it);
        return true;
    };
    auto book = [&](const std::pair<int, int>& c, int tapes) { BookDrive(c, tapes, v, day, start, end); };

    int rem = 0;
    std::size_t k = 0;
    // Each pass offers one drive's share to the candidate's device, then passes any remainder to
    // pass-through devices and to later candidates. The walk ends when enough drives are booked or
    // the candidates run out.
    while (k < CandidateDrives.size() && drives > 0) {
        const std::pair<int, int> cand = CandidateDrives[k];
        const int dev = cand.first;
        TapeConfigNode& device = *DeviceList[static_cast<std::size_t>(dev)];
        rem = per;
        const int before = TapesAllocated;
        bool putOff = false;
        int mark = 0;
        bool restart = false;
        // A full device is passed over unless it supports pass-through, in which case its drive
        // may still serve cartridges stored elsewhere.
        if (!StackTapesOnDevice(rem, dev) && !device.PassthruSupport) {
            ++k;
            continue;
        }
        const int placed = TapesAllocated - before;
        // The device took nothing although cartridges are owed. Its drive is not booked yet; that
        // happens below only if another device takes some of this share.
        if (placed <= 0 && TapesRemain) {
            putOff = true;
            mark = TapesAllocated;
        } else {
            AddTapeHoldingDevice(dev);
            --drives;
            book(cand, placed);
            remove(cand);
            if (!TapesRemain) {
                KeepCandidatesOnTapeDevices(k);
                restart = true;
            }
        }
        StackTapesOnOtherDevices(v, rem, dev);
        if (!TapesRemain) restart = true;
        // The later candidates take what is left of this drive's share.
        auto pos = std::find(CandidateDrives.begin(), CandidateDrives.end(), cand);
        std::size_t m = pos == CandidateDrives.end() ? k : static_cast<std::size_t>(pos - CandidateDrives.begin()) + 1;
        if (restart) m = CandidateDrives.size();
        while (m < CandidateDrives.size() && rem > 0 && TapesRemain) {
            const std::pair<int, int> other = CandidateDrives[m];
            TapeConfigNode& od = *DeviceList[static_cast<std::size_t>(other.first)];
            const int remBefore = rem;
            // The candidate's own device has already been offered this share, so only other
            // devices are asked.
            if (other.first == dev || !StackTapesOnDevice(rem, other.first)) {
                ++m;
                continue;
            }
            AddTapeHoldingDevice(other.first);
            const int took = remBefore - rem;
            // Within pass-through devices of the same name the cartridges are only stored. On any
            // other device the drive there is booked along with them.
            if (od.PassthruSupport && od.TapeDeviceName == device.TapeDeviceName) {
                od.RecordVolumeTapes(v, took, -1);
                ++m;
            } else {
                book(other, took);
                remove(other);
            }
            if (!TapesRemain) {
                KeepCandidatesOnTapeDevices(k);
                restart = true;
                break;
            }
        }
        // The allocation grew past the mark, so the cartridges found room elsewhere. The drive is
        // booked with 0, since they are already recorded where they lie.
        if (putOff && TapesAllocated > mark) {
            AddTapeHoldingDevice(dev);
            --drives;
            book(cand, 0);
            remove(cand);
        }
        if (!TapesRemain) {
            KeepCandidatesOnTapeDevices(k);
            restart = true;
        }
        // The candidate list was filtered or the cartridges are all placed, so the walk starts
        // again from the first remaining candidate. It still ends: with nothing owed, each pass
        // books a drive and removes it.
        if (restart) {
            k = 0;
        } else {
            pos = std::find(CandidateDrives.begin(), CandidateDrives.end(), cand);
            if (pos != CandidateDrives.end()) k = static_cast<std::size_t>(pos - CandidateDrives.begin()) + 1;
            // A booked candidate left the list: the walk goes on with the one that followed it.
        }
    }

    if (drives > 0) return fail(true);
    // `rem` is what the last drive handled could not place anywhere. All drives are booked, yet
    // the job fails if cartridges are left over.
    if (rem == 0) return true;
    if (Solution* s = Current()) s->Summary.TapesShort = true;
    return fail(false);
}

// The day's part of the volume's cartridges by its share of the week's data, rounded up. With 10
// cartridges, a 600 GB full day and six days of 50 GB, the full day gets 7 and each other day 1.
// That makes 13, so the last three days add none once 10 are allocated.
double SolutionEngine::GetDayTapes(const VolumeCfg& v, int day) const {
    float sum = 0.0f;
    for (int d = 1; d <= 7; ++d)
        if (v.Schedule(d).BackupScheduled != 0) sum += static_cast<float>(v.GetDayGB(d));
    // No data in the week gives 0 cartridges instead of a division by zero.
    if (sum <= 0.0f) return 0.0;
    return std::ceil(static_cast<double>(TapesOfVolume) * v.GetDayGB(day) / static_cast<double>(sum));
}

int SolutionEngine::CountUserDefinedDrives() const {
    std::int64_t total = 0;
    for (const TapeConfigNode* d : Planner.Devices) total += d->UserDefinedDrives;
    return saturate(total);
}

// The count runs over the planner's work list; `s` is only tested for null. The figure therefore
// belongs to the solution that list was built for.
int SolutionEngine::CountDrivesInUse(const Solution* s) const {
    if (!s) return 0;
    int total = 0;
    for (const TapeConfigNode* d : Planner.Devices) total += d->CountDrivesInUse();
    return total;
}

void SolutionEngine::RemoveVolumeFromDevices(const VolumeCfg& v) {
    for (TapeConfigNode* d : DeviceList) d->RemoveVolumeTapes(v);
}

// Totals the work list into the current Solution. CountDeviceUsage runs on each device before its
// cartridge count is read.
void SolutionEngine::ComputeRequiredCounts() {
    Solution* s = Current();
    if (!s) return;
    std::int64_t tapes = 0;
    for (TapeConfigNode* d : Planner.Devices) {
        d->CountDeviceUsage();
        tapes += d->CartridgeQty;
    }
    s->SizedDrives = CountDrivesInUse(s);
    s->SizedTapes = saturate(tapes);
}

}  // namespace qorva::planner

#include "planner/engine/scope_guard.h"

namespace qorva::planner {

Solution* SizeCandidate(SolutionPlanner& planner, const std::string& deviceName, int componentType) {
    if (!planner.Lists()) planner.AddComponentLists(std::make_unique<DataZoneComponentLists>());
    DataZoneComponentLists& lists = *planner.Lists();
    // The loader's outcome is read from the list: if it has not grown, the device is unknown, and
    // otherwise the new last entry is the candidate.
    const std::size_t before = lists.TapeDevices.size();
    SolutionScopeGuard(planner).LoadTapeDeviceProperties(deviceName, lists, componentType);
    if (lists.TapeDevices.size() == before) return nullptr;
    const CandidateRef candidate = lists.TapeDevices.back();
    auto owned = std::make_unique<Solution>();
    Solution* s = owned.get();
    SolutionEngine engine(planner);
    // The result is not checked, because the Solution is returned either way and its summary tells
    // whether the sizing worked. The planner owns it; the pointer is only borrowed.
    engine.SizeDeviceSolution(candidate->TapeDeviceName, std::move(owned), candidate);
    s->RequiredDrives = s->SizedDrives;
    s->RequiredTapes = s->SizedTapes;
    return s;
}

}  // namespace qorva::planner
