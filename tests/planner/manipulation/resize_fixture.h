// Set-up of the data-zone re-sizing tests: the real catalogue server on the sample catalogue,
// a planning object holding the planner of one customization of a stored answer (DAS or SAN,
// from tests/planner/fixtures/resize), and helpers to give the stored answer a role constraint
// and to read what the call's component lists and answer hold.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "planner/solution_mgr.h"
#include "platform/com/object.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {

inline std::string resizeFixture(const std::string& name) {
    return fileText(std::filesystem::path(QORVA_PLANNER_FIXTURE_DIR) / "resize" / name);
}
inline std::string dasStored() { return resizeFixture("das-stored.xml"); }
inline std::string sanStored() { return resizeFixture("san-stored.xml"); }

// The stored answer with a Constraints element holding one Role (named `role`, or no Name
// attribute when it is empty) around `markup`.
inline std::string withConstraint(std::string stored, const std::string& markup, const std::string& role = "") {
    const std::string open = role.empty() ? "<Role>" : "<Role Name=\"" + role + "\">";
    const std::string constraints = "<Constraints>" + open + markup + "</Role></Constraints>";
    const auto at = stored.rfind("</SolutionAid>");
    if (at != std::string::npos) stored.insert(at, constraints);
    return stored;
}

// The text with the first `from` replaced by `to` (the test fails when it is not there).
inline std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class ResizeTest : public PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        useSampleCatalogue();
        ASSERT_EQ(com::ComObject<CoQorvaSolutionMgr>::create(nullptr, IID_IQorvaSolutionMgr, ref_.put()), com::S_OK);
        mgr_ = static_cast<CoQorvaSolutionMgr*>(ref_.get());
    }

    // Starts a customization of `stored` as the call frame does: a planner for the role with the
    // operation's values (set by `values`), the stored answer read, empty component lists, a
    // fixed device set and the heterogeneous profile.
    SolutionPlanner& begin(const std::string& stored, int operation,
                           const std::function<void(SolutionPlanner&)>& values = {}, const std::string& role = "") {
        auto p = std::make_unique<SolutionPlanner>();
        p->RoleName = role;
        p->OperationID = operation;
        EXPECT_EQ(p->ReadWorkloadInput(stored), 1);
        if (values) values(*p);
        p->AddComponentLists(std::make_unique<DataZoneComponentLists>());
        p->FixedDeviceSet = 1;
        p->Profile = "Heterogeneous";
        mgr_->AdoptPlanner(std::move(p));
        return *mgr_->planner();
    }
    DataZoneComponentLists& lists() { return *mgr_->DataZoneLists(); }

    std::vector<std::string> candidateNames() {
        std::vector<std::string> out;
        for (const auto& c : lists().TapeDevices) out.push_back(c->TapeDeviceName);
        return out;
    }
    std::vector<std::string> storageNames() {
        std::vector<std::string> out;
        for (const auto& s : lists().SharedStorages) out.push_back(s->Name + ":" + std::to_string(s->ConfigPorts));
        return out;
    }
    std::vector<std::string> bridgeNames() {
        std::vector<std::string> out;
        for (const auto& b : lists().Bridges) out.push_back(b->Name);
        return out;
    }

    com::ComPtr<IQorvaSolutionMgr> ref_;
    CoQorvaSolutionMgr* mgr_ = nullptr;
};

using Names = std::vector<std::string>;

}  // namespace qorva::planner::testing
