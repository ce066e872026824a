// List operations of the planner: solutions, candidates, the device list and the volume order
// of a sizing pass, and the release of a call.
#include "planner/engine/planner.h"

#include <algorithm>

namespace qorva::planner {

// Keeps the lists of one planning call consistent. Servers, ComponentLists and Solutions own their
// objects, while Devices, SortedVolumes and the winner lists hold bare pointers into them, so
// removal and release must clear the pointers along with the owners. For a sizing pass,
// BuildDeviceList takes the devices of the profile's solution and puts preferred media first, and
// CollectAndSortVolumes lists the volumes of all servers by size.
void SolutionPlanner::AddComponentLists(std::unique_ptr<DataZoneComponentLists> lists) {
    ComponentLists.push_back(std::move(lists));
}

Solution* SolutionPlanner::AddSolution(std::unique_ptr<Solution> solution) {
    Solutions.push_back(std::move(solution));
    return Solutions.back().get();
}

Solution* SolutionPlanner::GetSolutionAt(int index) const {
    if (index < 0 || index >= GetSolutionCount()) return nullptr;
    return Solutions[static_cast<std::size_t>(index)].get();
}

Solution* SolutionPlanner::FindSolutionByName(const std::string& name) const {
    for (const auto& s : Solutions)
        if (s->Profile == name) return s.get();
    return nullptr;
}

Solution* SolutionPlanner::FindProfileSolution(const std::string& name) const {
    if (ProfileSolution && ProfileSolution->Profile == name) return ProfileSolution;
    return FindSolutionByName(name);
}

// Matches by address, not by name, since two solutions can share one; an unlisted pointer changes
// nothing.
void SolutionPlanner::RemoveSolution(const Solution* solution) {
    for (std::size_t i = 0; i < Solutions.size(); ++i)
        if (Solutions[i].get() == solution) {
            RemoveSolutionAt(static_cast<int>(i));
            return;
        }
}

// The solution must stay alive until the end, because the device filter reads its nodes. Later
// solutions move down by one index.
void SolutionPlanner::RemoveSolutionAt(int index) {
    if (index < 0 || index >= GetSolutionCount()) return;
    const Solution* s = Solutions[static_cast<std::size_t>(index)].get();
    if (ProfileSolution == s) ProfileSolution = nullptr;
    // References to the solution and its devices leave the work and winner lists with it.
    auto dropFrom = [s](std::vector<Solution*>& list) { std::erase(list, s); };
    dropFrom(GoodWinners);
    dropFrom(BetterWinners);
    dropFrom(BestWinners);
    dropFrom(CustomSolutions);
    std::erase_if(Devices, [s](const TapeConfigNode* n) {
        for (const auto& d : s->Devices) {
            if (d.get() == n) return true;
            // BuildDeviceList lists modules in place of their parent device, so both levels have
            // to be searched.
            for (const auto& m : d->Modules)
                if (m.get() == n) return true;
        }
        return false;
    });
    Solutions.erase(Solutions.begin() + index);
}

void SolutionPlanner::ReleaseAll() {
    try {
        Devices.clear();
        SortedVolumes.clear();
        GoodWinners.clear();
        BetterWinners.clear();
        BestWinners.clear();
        CustomSolutions.clear();
        // Solutions first: their nodes refer to the candidates and to the servers' volumes.
        ProfileSolution = nullptr;
        Solutions.clear();
        ComponentLists.clear();
        Servers.clear();
        Weights.ReleaseAll();
        ProposalTexts.clear();
        Isv.reset();
    } catch (...) {
    }
}

void SolutionPlanner::FreeTapeDeviceCandidates() {
    if (DataZoneComponentLists* l = Lists()) l->TapeDevices.clear();
}

void SolutionPlanner::FreeBridgeEntries() {
    if (DataZoneComponentLists* l = Lists()) l->Bridges.clear();
}

void SolutionPlanner::ClearWorkLists() {
    Devices.clear();
    SortedVolumes.clear();
}

void SolutionPlanner::BuildDeviceList() {
    Devices.clear();
    Solution* s = GetProfileSolution();
    if (!s) return;
    for (const auto& node : s->Devices) {
        if (node->Modules.empty()) {
            Devices.push_back(node.get());
        } else {
            // A device with modules is represented by them alone; listing the parent too would
            // count it twice.
            for (const auto& m : node->Modules) Devices.push_back(m.get());
        }
    }
    OrderDevicesByMedia();
}

// Swaps each match into the next front slot, one media after another. DLT40_80, X, LTO100_200
// becomes LTO100_200, X, DLT40_80 and then LTO100_200, DLT40_80, X. Devices of other media may
// change their order.
void SolutionPlanner::OrderDevicesByMedia() {
    static const char* const kPreference[] = {"LTO100_200", "SDLT160_320", "SDLT110_220", "DLT40_80"};
    std::size_t next = 0;
    for (const char* media : kPreference)
        for (std::size_t k = 0; k < Devices.size(); ++k)
            if (Devices[k]->DriveName == media) std::swap(Devices[k], Devices[next++]);
}

// Appends without clearing, so ClearWorkLists has to run before a second pass or each volume is
// listed twice. The smallest volume comes first.
void SolutionPlanner::CollectAndSortVolumes() {
    for (const auto& server : Servers)
        for (VolumeCfg& v : server->VolumeCfgs) SortedVolumes.push_back(&v);
    // A stable sort by size: equal sizes keep the order in which they were collected, exactly
    // as the pass-limited bubble sort leaves them.
    std::stable_sort(SortedVolumes.begin(), SortedVolumes.end(),
                     [](const VolumeCfg* a, const VolumeCfg* b) { return a->GetVolumeGB() < b->GetVolumeGB(); });
}

// A SanMode of 1 rules this out whatever the servers' cluster flags say.
bool SolutionPlanner::HasDasCluster() const {
    if (SanMode == 1) return false;
    for (const auto& s : Servers)
        if (s->ClusterChecked) return true;
    return false;
}

// Compares every candidate with the media of the one named by ConstraintName; if several bear that
// name, the last one's media counts. Without component lists there is nothing to differ, and the
// answer is true.
bool SolutionPlanner::CandidatesShareMedia() const {
    const DataZoneComponentLists* l = Lists();
    if (!l) return true;
    std::string media;
    for (const auto& c : l->TapeDevices)
        if (c->TapeDeviceName == ConstraintName) media = c->Media;
    for (const auto& c : l->TapeDevices)
        if (c->Media != media) return false;
    return true;
}

// Swaps the candidate named by ConstraintName to the front and drops the rest. If no candidate
// bears the name, the first one in the list stays.
void SolutionPlanner::KeepOnlyChosenCandidate() {
    DataZoneComponentLists* l = Lists();
    if (!l) return;
    auto& list = l->TapeDevices;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->TapeDeviceName == ConstraintName) std::swap(list[i], list[0]);
    if (list.size() > 1) list.erase(list.begin() + 1, list.end());
}

}  // namespace qorva::planner
