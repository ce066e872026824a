#include <gtest/gtest.h>

#include <limits>

#include "planner/solution_mgr.h"
#include "platform/com/object.h"

namespace qorva::planner {
namespace {

// A planning object holding a planner of one volume and a largest candidate of one drive.
struct WindowCase {
    com::ComPtr<IQorvaSolutionMgr> ref;
    CoQorvaSolutionMgr* mgr = nullptr;

    WindowCase(int gb, int endHour) {
        EXPECT_EQ(com::ComObject<CoQorvaSolutionMgr>::create(nullptr, IID_IQorvaSolutionMgr, ref.put()), com::S_OK);
        mgr = static_cast<CoQorvaSolutionMgr*>(ref.get());
        auto p = std::make_unique<SolutionPlanner>();
        p->Servers.push_back(std::make_unique<ServerInfo>(p.get()));
        VolumeCfg v;
        v.SetVolumeGB(gb);
        v.BackupType = 1;
        v.DataSettings.CompressionON = 0;
        v.DataSettings.SpeedType = 3;
        v.SetSchedule(1, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(endHour, 0), 1, 1, 20);
        p->Servers[0]->VolumeCfgs.push_back(v);
        mgr->AdoptPlanner(std::move(p));
        TapeDeviceProperties& c = mgr->LargestCandidate;
        c.TapeDeviceName = "Largest";
        c.Drives_Max = 1;
        c.CartridgeCapacity = 100;
        c.BackupRatePerDriveInGPH = 100;
        c.MaximumBackupRateInGPH = 1000;
    }
};

TEST(RequiredWindow, TextAndMessages) {
    struct Case {
        int gb, endHour;
        const char* message;
    };
    const Case cases[] = {
        // 201 GB at 97 GB/h: 125 minutes, above the 2-hour window.
        {201, 22, "For your configuration, a backup window of 02 HH : 05 MM  was required for a valid configuration."},
        // Not even a day suffices.
        {5000, 22, "Contact your nearest Nelvar salesperson or authorized reseller for assistance with this configuration."},
        // The windows would do: the message of code 116.
        {201, 6, "No solutions are available based on your current configuration environment.  Click OK to modify your solution criteria."},
    };
    for (const Case& c : cases) {
        WindowCase w(c.gb, c.endHour);
        std::string component = "kept", message;
        w.mgr->GetErrorMessage(115, component, message);
        EXPECT_EQ(message, c.message) << c.gb;
        EXPECT_EQ(component, "kept");
        // The trial solution is gone again.
        EXPECT_EQ(w.mgr->planner()->GetSolutionCount(), 0);
    }
    WindowCase w(201, 22);
    int h = 0, m = 0, summed = 0, needed = 0;
    EXPECT_EQ(w.mgr->RequiredBackupWindowText(h, m, summed, needed), "02 HH : 05 MM ");
    EXPECT_EQ(needed, 125);
    EXPECT_EQ(summed, 120);
}

// A drive rate that is no number, or a volume of negative size, still starts the search for the
// window within a day: the answer comes at once.
TEST(RequiredWindow, TheSearchStaysWithinADay) {
    struct Case {
        const char* what;
        int gb;
        float factor;
        int needed;
    };
    const Case cases[] = {
        {"compression factor NaN", 201, std::numeric_limits<float>::quiet_NaN(), 1441},
        {"negative volume", -2000000000, 1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowCase w(c.gb, 22);
        VolumeCfg& v = w.mgr->planner()->Servers[0]->VolumeCfgs[0];
        v.DataSettings.CompressionON = 1;
        v.DataSettings.CompressionFactor = c.factor;
        int h = 0, m = 0, summed = 0, needed = 0;
        w.mgr->RequiredBackupWindowText(h, m, summed, needed);
        EXPECT_EQ(needed, c.needed);
    }
}

}  // namespace
}  // namespace qorva::planner
