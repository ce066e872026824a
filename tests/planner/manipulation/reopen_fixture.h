// Shared set-up of the re-opening and media/tape-device tests: the planning server through the
// component runtime on the sample catalogue, stored answers made by a categorized call of the
// sample requests, and the calls that re-open and customize them.
#pragma once

#include <string>
#include <vector>

#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {

struct PlanCall {
    com::HRESULT status = com::S_OK;
    com::Variant output;
    com::Variant result;
    std::string text() const { return output.text(); }
};

class ReopenTest : public PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        useSampleCatalogue();
        mgr_ = createPlanningServer();
        ASSERT_TRUE(mgr_);
        mgr_->InitializeQorvaPlan();
    }

    // The categorized answer of a sample request (DAS: solutions 2 and 1; SAN: 3 and 1).
    std::string categorized(const std::string& file) {
        PlanCall r;
        com::Variant reserve;
        r.status = mgr_->GetCategorizedSolution(com::BStr(sampleRequest(file)), &r.output, &reserve, &r.result);
        EXPECT_EQ(r.status, com::S_OK) << file;
        return r.text();
    }
    PlanCall reopen(const std::string& stored, int id) {
        PlanCall r;
        com::Variant reserved;
        r.status = mgr_->InitSolutionManipulation(com::BStr(stored), id, &reserved, &r.output, &r.result);
        return r;
    }
    PlanCall customize(int operation, const std::string& role, const std::string& stored) {
        PlanCall r;
        com::Variant reserve;
        r.status = mgr_->GetCustomizedSolution(operation, com::BStr(role), com::BStr(stored), &r.output, &reserve,
                                               &r.result);
        return r;
    }

    // The stored solution of an answer and its (role-less) section.
    static xml::Node storedSolution(const xml::Document& d) {
        return d.root().child("SolutionManipulationInfo").child("Solution");
    }
    static xml::Node storedSection(const xml::Document& d) { return storedSolution(d).child("QORVA"); }
    // The names of one supported-device list of a section.
    static std::vector<std::string> supported(const xml::Node& section, const std::string& kind) {
        std::vector<std::string> names;
        for (const xml::Node& e : section.child("TapeCfgs").child("SuppTapeCfg").child(kind + "List").elements(kind))
            names.push_back(e.child("Name").text());
        return names;
    }
    // The stored answer with a constraint for the (role-less) stored solution appended.
    static std::string withConstraint(const std::string& stored, const std::string& role) {
        xml::Document d;
        EXPECT_TRUE(d.loadXml(stored));
        xml::Document c;
        EXPECT_TRUE(c.loadXml("<Constraints>" + role + "</Constraints>"));
        while (xml::Node old = d.root().child("Constraints")) old.remove();
        d.root().appendCopy(c.root());
        return d.xml();
    }

    com::ComPtr<IQorvaSolutionMgr> mgr_;
};

}  // namespace qorva::planner::testing
