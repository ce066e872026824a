// The message of code 115: how long a backup window the largest candidate would need to take
// every volume's full backup, or, when not even a day suffices, a referral to the seller.
#include <cmath>
#include <cstdio>

#include "planner/engine/errors.h"
#include "planner/engine/sizing_engine.h"
#include "planner/solution_mgr.h"

namespace qorva::planner {

namespace {

constexpr int kDayMinutes = 1440;

// ceil(a / b) in reals as minutes; a divisor of 0 or less gives more than a day.
double ceilOrBeyondDay(double a, double b) {
    if (b <= 0.0) return kDayMinutes + 1;
    return std::ceil(a / b);
}

}  // namespace

bool CoQorvaSolutionMgr::FitsInWindow(int n) {
    Solution* s = planner_ ? planner_->GetProfileSolution() : nullptr;
    if (!s || s->Devices.empty()) return true;
    const TapeConfigNode& device = *s->Devices.front();
    SolutionEngine engine(*planner_);
    double drives = 0.0;
    for (const auto& server : planner_->Servers)
        for (const VolumeCfg& v : server->VolumeCfgs) {
            const int d = engine.FindFullDay(v);
            const double perDrive = n / 60.0 * device.GetDriveRate(v, d);
            drives += perDrive > 0.0 ? std::ceil(v.GetVolumeGB() / perDrive) : 1.0e9;
        }
    return drives <= LargestCandidate.Drives_Max;
}

std::string CoQorvaSolutionMgr::RequiredBackupWindowText(int& hours, int& minutes, int& summedWindow, int& needed) {
    hours = minutes = summedWindow = needed = 0;
    if (!planner_) return {};
    SolutionPlanner& planner = *planner_;
    SolutionEngine engine(planner);
    auto candidate = std::make_shared<TapeDeviceProperties>();
    *candidate = LargestCandidate;
    auto trial = std::make_unique<Solution>();
    trial->Profile = candidate->TapeDeviceName;
    if (std::unique_ptr<TapeConfigNode> node = engine.CreateTapeConfigNode(candidate)) trial->Devices.push_back(std::move(node));
    Solution* added = planner.AddSolution(std::move(trial));
    const std::string previousProfile = planner.Profile;
    Solution* const previousSolution = planner.ProfileSolution;
    planner.Profile = added->Profile;
    planner.ProfileSolution = added;

    double total = 0.0;
    std::int64_t window = 0;
    if (!added->Devices.empty()) {
        const TapeConfigNode& device = *added->Devices.front();
        for (const auto& server : planner.Servers)
            for (const VolumeCfg& v : server->VolumeCfgs) {
                const int d = engine.FindFullDay(v);
                const double r = device.GetDriveRate(v, d);
                window += spanMinutes(v.Schedule(d).StartTime, v.Schedule(d).EndTime);
                total += ceilOrBeyondDay(v.GetVolumeGB() * 60.0, LargestCandidate.Drives_Max * r);
            }
    }
    summedWindow = window > INT32_MAX ? INT32_MAX : static_cast<int>(window);
    // The search below walks minute by minute from n up to a day: start it inside [0, a day + 1]
    // whatever the sum is (NaN from a rate that is not a number counts as beyond a day).
    int n = !(total <= kDayMinutes + 1) ? kDayMinutes + 1 : total < 0.0 ? 0 : static_cast<int>(total);
    while (!FitsInWindow(n) && n <= kDayMinutes) ++n;
    needed = n;
    hours = n / 60;
    minutes = n % 60;
    planner.RemoveSolution(added);
    planner.Profile = previousProfile;
    planner.ProfileSolution = previousSolution;
    char text[64];
    std::snprintf(text, sizeof text, "%.2d HH : %.2d MM ", hours, minutes);
    return text;
}

std::string CoQorvaSolutionMgr::RequiredWindowMessage() {
    int hours = 0, minutes = 0, window = 0, needed = 0;
    const std::string text = RequiredBackupWindowText(hours, minutes, window, needed);
    if (needed > window) {
        if (hours < 24) return "For your configuration, a backup window of " + text + " was required for a valid configuration.";
        return "Contact your nearest Nelvar salesperson or authorized reseller for assistance with this configuration.";
    }
    const SolutionPlanner empty;
    std::string component, message;
    planner::GetErrorMessage(116, planner_ ? *planner_ : empty, component, message);
    return message;
}

}  // namespace qorva::planner
