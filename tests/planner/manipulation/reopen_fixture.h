// Shared set-up of the re-opening and media/tape-device tests: the customization fixture's
// planning server and categorized sample answers, those answers re-opened through
// InitSolutionManipulation, and readers of the supported lists of a section.
#pragma once

#include <string>
#include <vector>

#include "tests/planner/manipulation/customized_fixture.h"

namespace qorva::planner::testing {

class ReopenTest : public CustomizedTest {
protected:
    Customized reopen(const std::string& stored, int id) {
        Customized r;
        r.status = mgr_->InitSolutionManipulation(com::BStr(stored), id, &r.reserve, &r.output, &r.result);
        return r;
    }
    // A sample request's categorized answer with solution `id` re-opened, ready for a constraint.
    std::string reopened(const std::string& file, int id) {
        const Customized r = reopen(categorized(file), id);
        EXPECT_EQ(r.status, com::S_OK) << file;
        return r.output.text();
    }
    // The stored answer with its constraints replaced by one role-less constraint (the role
    // "Backup" holding `inner`), as the page sends the next operation.
    static std::string constrained(const std::string& storedText, const std::string& inner) {
        xml::Document d;
        EXPECT_TRUE(d.loadXml(storedText));
        while (xml::Node old = d.root().child("Constraints")) old.remove();
        return withConstraint(d.xml(), "Backup", inner);
    }
    // The stored answer with one element of its stored section changed (the first of that path).
    static std::string withStoredValue(const std::string& storedText, const std::string& path, const std::string& value) {
        xml::Document d;
        EXPECT_TRUE(d.loadXml(storedText));
        xml::Node e = section(d).selectSingle(path);
        EXPECT_TRUE(e) << path;
        if (e) e.setText(value);
        return d.xml();
    }
    static xml::Node storedSolution(const xml::Document& d) {
        return d.root().child("SolutionManipulationInfo").child("Solution");
    }
    // The names of one supported-device list of a section, and the one marked active.
    static std::vector<std::string> supported(const xml::Node& section, const std::string& kind) {
        std::vector<std::string> names;
        for (const xml::Node& e : section.child("TapeCfgs").child("SuppTapeCfg").child(kind + "List").elements(kind))
            names.push_back(e.child("Name").text());
        return names;
    }
    static std::string activeSupported(const xml::Node& section, const std::string& kind) {
        std::string names;
        for (const xml::Node& e : section.child("TapeCfgs").child("SuppTapeCfg").child(kind + "List").elements(kind))
            if (e.attribute("Active") == "1") names += (names.empty() ? "" : ",") + e.child("Name").text();
        return names;
    }
    // The family names of the active SupportedMedia entries, comma-separated.
    static std::string activeMedia(const xml::Node& section) {
        std::string names;
        for (const xml::Node& m : section.child("TapeCfgs").child("SupportedMedia").elements("Media"))
            if (m.attribute("Active") == "1") names += (names.empty() ? "" : ",") + m.child("FamilyName").text();
        return names;
    }
    static std::vector<std::string> configured(const xml::Node& section) {
        std::vector<std::string> names;
        for (const xml::Node& c : section.child("TapeCfgs").elements("TapeCfg"))
            names.push_back(c.child("TapeDeviceName").text());
        return names;
    }
    static std::string errorText(const xml::Node& section) {
        const xml::Node e = section.child("Error");
        return e.child("ComponentName").text() + ": " + e.child("Description").text();
    }
};

}  // namespace qorva::planner::testing
