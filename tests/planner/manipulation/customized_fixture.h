// Shared set-up of the customization tests: the planning server on the sample catalogue, stored
// answers made by the system from the sample requests (categorized, then re-opened; optionally
// split into two roles), constraints added per test, and one GetCustomizedSolution call with its
// three outputs.
#pragma once

#include <map>
#include <string>

#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {

struct Customized {
    com::HRESULT status = com::S_OK;
    com::Variant output;
    com::Variant reserve;
    com::Variant result;
    xml::Document doc() const {
        xml::Document d;
        d.loadXml(output.text());
        return d;
    }
};

class CustomizedTest : public SamplePlanningServerTest {
protected:
    // The categorized answer of a sample request (computed once per process).
    std::string categorized(const std::string& file) {
        static std::map<std::string, std::string> answers;
        auto it = answers.find(file);
        if (it != answers.end()) return it->second;
        com::Variant out, reserve, result;
        EXPECT_EQ(mgr_->GetCategorizedSolution(com::BStr(sampleRequest(file)), &out, &reserve, &result), com::S_OK);
        return answers[file] = out.text();
    }

    // The categorized answer with its first solution re-opened by InitSolutionManipulation
    // (computed once per process). With `roles`, the re-opened solution holds two roles, as a page
    // writes them: "Primary" with its own section and "Vault" with the last solution's section.
    std::string stored(const std::string& file, bool roles = false) {
        static std::map<std::string, std::string> reopened;
        auto it = reopened.find(file);
        if (it == reopened.end()) {
            const std::string answer = categorized(file);
            xml::Document d;
            EXPECT_TRUE(d.loadXml(answer));
            const int id = std::stoi(d.root().child("Solutions").child("Solution").attribute("ID"));
            com::Variant reserved, out, result;
            EXPECT_EQ(mgr_->InitSolutionManipulation(com::BStr(answer), id, &reserved, &out, &result), com::S_OK);
            EXPECT_EQ(result.boolValue(), 1);
            it = reopened.emplace(file, out.text()).first;
        }
        if (!roles) return it->second;
        xml::Document d;
        EXPECT_TRUE(d.loadXml(it->second));
        xml::Node copy = d.root().child("SolutionManipulationInfo").child("Solution");
        xml::Node list = copy.appendElement("Roles");
        xml::Node primary = list.appendElement("Role");
        primary.setAttribute("Name", "Primary");
        primary.moveHere(copy.child("QORVA"));
        xml::Node vault = list.appendElement("Role");
        vault.setAttribute("Name", "Vault");
        vault.appendCopy(d.root().child("Solutions").elements("Solution").back().child("QORVA"));
        return d.xml();
    }

    // The stored answer with a Constraints/Role of that name holding the given markup.
    static std::string withConstraint(const std::string& storedText, const std::string& role, const std::string& inner) {
        xml::Document d;
        EXPECT_TRUE(d.loadXml(storedText));
        xml::Document c;
        EXPECT_TRUE(c.loadXml("<Role>" + inner + "</Role>"));
        xml::Node constraints = d.root().child("Constraints");
        if (!constraints) constraints = d.root().appendElement("Constraints");
        xml::Node r = constraints.appendCopy(c.root());
        r.setAttribute("Name", role);
        return d.xml();
    }

    Customized call(int operation, const std::string& role, const std::string& storedText,
                    const std::string& reserve = "") {
        Customized r;
        if (!reserve.empty()) r.reserve.setString(com::BStr(reserve));
        r.status = mgr_->GetCustomizedSolution(operation, com::BStr(role), com::BStr(storedText), &r.output, &r.reserve,
                                               &r.result);
        return r;
    }

    // The role's section of an answer (the solution's own for an empty role).
    static xml::Node section(const xml::Document& d, const std::string& role = "") {
        xml::Node s = d.root().child("SolutionManipulationInfo").child("Solution");
        if (!role.empty())
            for (const xml::Node& r : s.child("Roles").elements("Role"))
                if (r.attribute("Name") == role) return r.child("QORVA");
        return role.empty() ? s.child("QORVA") : xml::Node();
    }
};

}  // namespace qorva::planner::testing
