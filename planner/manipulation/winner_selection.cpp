// Ranking and winner selection of the categorized call: every sized Solution is priced and
// measured, the candidates are ordered by each category's keys, and at most one winner per
// category is taken (the cheapest acceptable GOOD, a BETTER with more capacity, a BEST with more
// performance); a lone GOOD or BETTER winner becomes the BEST. The planner's Solutions stay the
// one owner: the ranking works on a list of references in the same order and the winner lists
// refer to Solutions that stay owned by the planner.
#include <algorithm>

#include "planner/engine/component_types.h"
#include "planner/engine/pricing.h"
#include "planner/engine/read_helpers.h"
#include "planner/engine/scope_guard.h"
#include "planner/solution_mgr.h"
#include "planner/manipulation/selections.h"

namespace qorva::planner {

namespace {

struct Keys {
    double first, second, third;
};

// The pass-limited bubble sort of the ranking: swap when the earlier entry's keys are greater,
// or, all keys equal, when the later entry's first device is of the maker's own make.
template <typename KeysOf>
void BubbleSort(std::vector<Solution*>& list, KeysOf keysOf) {
    const std::size_t m = list.size();
    for (std::size_t pass = 0; pass + 1 < m; ++pass) {
        bool swapped = false;
        for (std::size_t i = 1; i < m - pass; ++i) {
            const Keys a = keysOf(*list[i - 1]);
            const Keys b = keysOf(*list[i]);
            const Solution& later = *list[i];
            bool swap = false;
            if (a.first != b.first)
                swap = a.first > b.first;
            else if (a.second != b.second)
                swap = a.second > b.second;
            else if (a.third != b.third)
                swap = a.third > b.third;
            else
                swap = !later.Devices.empty() && later.Devices.front()->NelvarMake == 1;
            if (swap) {
                std::swap(list[i - 1], list[i]);
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

double D(std::int64_t v) { return static_cast<double>(v); }

}  // namespace

bool CoQorvaSolutionMgr::IsMediaInCategory(const std::string& category, const std::string& media) const {
    const SolutionPlanner& p = *planner_;
    const std::vector<std::string>* list = category == "GOOD"     ? &p.GoodMedia
                                           : category == "BETTER" ? &p.BetterMedia
                                           : category == "BEST"   ? &p.BestMedia
                                                                  : nullptr;
    return list && std::find(list->begin(), list->end(), media) != list->end();
}

bool CoQorvaSolutionMgr::IsRecommendedDevice(const Solution* s) {
    if (!s) return false;
    SolutionPlanner& p = *planner_;
    int kind = 0;
    std::string media, device;
    if (!s->Devices.empty()) {
        kind = s->Devices.front()->ComponentType;
        media = s->MediaName;
        device = s->Profile;
    }
    com::Variant query;
    BuildComponentQueryXml(p, &query, kind, "", media, "", s);
    IQorvaXmlValidator* v = p.GetValidator();
    if (!v) return false;
    // One question per distinct query in a call.
    auto cached = recommendedAnswers_.find(query.text());
    if (cached == recommendedAnswers_.end()) {
        com::Variant answer = com::Variant::string(com::BStr(""));
        v->GetRecommendedTapeDevices(p.SanMode, query, nullptr, &answer);
        cached = recommendedAnswers_.emplace(query.text(), ParseAnswer(p.Catalogue.Parses, answer.text())).first;
    }
    const ParsedAnswer& parsed = *cached->second;
    if (!parsed.Loaded) return false;
    for (const DeviceKind& k : kDeviceKinds) {
        if (k.Code != kind) continue;
        for (const xml::Node& list : parsed.Doc.root().elements(k.List))
            for (const xml::Node& d : list.elements(k.Name))
                if (childText(d, "Name") == device) return true;
    }
    return false;
}

void CoQorvaSolutionMgr::SelectCategoryWinners() {
    SolutionPlanner& p = *planner_;
    // Prices, capacities and performances of every Solution.
    for (const auto& owned : p.Solutions) {
        Solution& s = *owned;
        for (const auto& node : s.Devices) PriceDeviceForCategory(p, *node, s);
        CollectSolutionMedia(p, &s);
        if (!s.Devices.empty())
            for (const MediaCount& m : p.SolutionMediaCounts) PriceMediaForCategory(p, *s.Devices.front(), s, m);
    }
    for (const auto& owned : p.Solutions) {
        owned->Capacity = 0;
        for (const auto& node : owned->Devices) owned->Capacity += GetCapacity(*node);
    }
    for (const auto& owned : p.Solutions) {
        owned->Performance = 0.0;
        for (const auto& node : owned->Devices) owned->Performance += GetPerformance(*node);
    }

    std::vector<Solution*> ranked;
    for (const auto& owned : p.Solutions) ranked.push_back(owned.get());
    // The first acceptable entry is swapped to the front; `remove` takes it out of the ranking.
    auto take = [&](auto accept, std::vector<Solution*>& winners, bool remove) {
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            Solution* s = ranked[i];
            if (!accept(*s) || !IsRecommendedDevice(s)) continue;
            std::swap(ranked[0], ranked[i]);
            winners.push_back(s);
            if (remove) ranked.erase(ranked.begin());
            return;
        }
    };
    const int category = p.Category;
    if (category == 2 || category == 1) {
        BubbleSort(ranked, [](const Solution& s) { return Keys{D(s.Price), D(s.Capacity), s.Performance}; });
        take([&](const Solution& s) { return IsMediaInCategory("GOOD", s.MediaName); }, p.GoodWinners, true);
    }
    const Solution* good = p.GoodWinners.empty() ? nullptr : p.GoodWinners.front();
    if (category == 3 || category == 1) {
        BubbleSort(ranked, [](const Solution& s) { return Keys{D(s.Capacity), D(s.Price), s.Performance}; });
        take([&](const Solution& s) {
            return IsMediaInCategory("BETTER", s.MediaName) && (!good || s.Capacity > good->Capacity);
        }, p.BetterWinners, true);
    }
    const Solution* better = p.BetterWinners.empty() ? nullptr : p.BetterWinners.front();
    if (category == 4 || category == 1) {
        BubbleSort(ranked, [](const Solution& s) { return Keys{s.Performance, D(s.Capacity), D(s.Price)}; });
        take([&](const Solution& s) {
            if (!IsMediaInCategory("BEST", s.MediaName)) return false;
            if (good && better)
                return s.Performance > better->Performance && s.Capacity > better->Capacity &&
                       s.Performance > good->Performance;
            if (good) return s.Performance > good->Performance && s.Capacity > good->Capacity;
            return true;
        }, p.BestWinners, false);
    }
    // PromoteGoodToBest, then PromoteBetterToBest.
    if (p.BetterWinners.empty() && p.BestWinners.empty() && !p.GoodWinners.empty()) {
        p.BestWinners.push_back(p.GoodWinners.front());
        p.GoodWinners.clear();
    }
    if (!p.BetterWinners.empty() && p.BestWinners.empty()) {
        p.BestWinners.push_back(p.BetterWinners.front());
        p.BetterWinners.clear();
    }
    // The owning list takes the ranking's order; the GOOD and BETTER winners that left the
    // ranking follow it, still owned.
    std::vector<Solution*> order = ranked;
    for (const auto& owned : p.Solutions)
        if (std::find(order.begin(), order.end(), owned.get()) == order.end()) order.push_back(owned.get());
    std::vector<std::unique_ptr<Solution>> reordered;
    for (Solution* s : order)
        for (auto& owned : p.Solutions)
            if (owned.get() == s) reordered.push_back(std::move(owned));
    p.Solutions = std::move(reordered);
}

}  // namespace qorva::planner
