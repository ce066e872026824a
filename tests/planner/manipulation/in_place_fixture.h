// Shared set-up of the tests of the operations that edit a stored answer in place: the planning
// object made directly (its handlers are called one by one, with the planner that the call frame
// would hold), the real catalogue server on the sample catalogue, the two-role stored answer of
// tests/planner/fixtures/in_place/stored.xml and readers of what an answer holds.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "planner/solution_mgr.h"
#include "planner/manipulation/in_place_edits.h"
#include "platform/com/object.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {

constexpr const char* kMainSite = "Main site";
constexpr const char* kBranch = "Branch 'A'";

using Lines = std::vector<std::string>;

// What an answer holds before an operation runs: an operation that cannot finish leaves it so.
constexpr const char* kUntouched = "(answer before the operation)";

// A text edit of a case: the first `from` becomes `to`.
using Edit = std::pair<std::string, std::string>;

class InPlaceTest : public PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        useSampleCatalogue();
        ASSERT_EQ(com::ComObject<CoQorvaSolutionMgr>::create(nullptr, IID_IQorvaSolutionMgr, ref_.put()), com::S_OK);
        mgr_ = static_cast<CoQorvaSolutionMgr*>(ref_.get());
    }

    // The fixture's stored answer with `constraint` as the content of its Constraints element and
    // the edits applied in order.
    static std::string stored(const std::string& constraint, const std::vector<Edit>& edits = {}) {
        std::string text = fileText(std::string(QORVA_PLANNER_FIXTURE_DIR) + "/in_place/stored.xml");
        for (Edit e : edits) replace(text, e.first, e.second);
        replace(text, "CONSTRAINT", constraint);
        return text;
    }
    static void replace(std::string& text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }

    // Gives the planning object the planner of a call on `text` for `role`, as the frame does
    // after reading the stored answer (a text that does not read leaves the planner half-read).
    SolutionPlanner& open(const std::string& text, const std::string& role, int operation) {
        auto p = std::make_unique<SolutionPlanner>();
        p->RoleName = role;
        p->OperationID = operation;
        try {
            p->ReadWorkloadInput(text);
        } catch (...) {
        }
        SolutionPlanner& ref = *p;
        mgr_->AdoptPlanner(std::move(p));
        return ref;
    }

    // The part numbers of a region's lines of a role, in order, with " xN" for a Quantity other
    // than 1 and " [Type]" for a typed line.
    static std::vector<std::string> lines(const std::string& answer, const std::string& role, const std::string& region) {
        xml::Document d;
        if (!d.loadXml(answer)) return {"(does not parse)"};
        const xml::Node detail = FindRegionDetail(FindStoredRole(d, role).Section, region);
        std::vector<std::string> out;
        for (const xml::Node& line : detail.child("BOMS").elements("BOM")) {
            std::string s = line.child("PartNumber").text();
            if (line.child("Quantity") && line.child("Quantity").text() != "1") s += " x" + line.child("Quantity").text();
            if (line.hasAttribute("Type")) s += " [" + line.attribute("Type") + "]";
            out.push_back(s);
        }
        return out;
    }

    // The TotalPrice of the role's section and of the Solution.
    static std::pair<std::string, std::string> totals(const std::string& answer, const std::string& role) {
        xml::Document d;
        if (!d.loadXml(answer)) return {"(does not parse)", ""};
        const StoredRole r = FindStoredRole(d, role);
        return {r.Section.child("TotalPrice").text(), r.Solution.child("TotalPrice").text()};
    }

    // The sum of Price x Quantity of a role's lines in one region.
    static std::string regionTotal(const std::string& answer, const std::string& role, const std::string& region) {
        xml::Document d;
        if (!d.loadXml(answer)) return "(does not parse)";
        return formatInt(lineTotal(FindRegionDetail(FindStoredRole(d, role).Section, region)));
    }

    com::ComPtr<IQorvaSolutionMgr> ref_;
    CoQorvaSolutionMgr* mgr_ = nullptr;
};

}  // namespace qorva::planner::testing
