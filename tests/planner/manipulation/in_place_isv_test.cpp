// Another ISV for a role (operation 21) on the fixture's stored answer.
#include <functional>

#include "tests/planner/manipulation/in_place_fixture.h"

namespace qorva::planner::testing {
namespace {

// Puts both strings into the XML unescaped. A name with an apostrophe such as kBranch works
// because the attribute is double-quoted; a name holding `"`, `&` or `<` would break the text.
std::string isvRole(const std::string& role, const std::string& isv) {
    return "<Role Name=\"" + role + "\"><ISV>" + isv + "</ISV></Role>";
}

// The Active marks of the role's ISV list, in order ("010"), and the role's ISV element.
std::pair<std::string, std::string> isvOf(const std::string& answer, const std::string& role) {
    xml::Document d;
    if (!d.loadXml(answer)) return {"(does not parse)", ""};
    const xml::Node section = FindStoredRole(d, role).Section;
    std::string marks;
    for (const xml::Node& isv : section.child("ISVList").elements("ISV")) marks += isv.attribute("Active");
    return {marks, section.child("ISV").text()};
}

// What one run leaves behind: the answer it wrote, the caller's stored text after the call, and
// the ISV name then held by the planner.
struct IsvRun {
    com::HRESULT status;
    std::string answer, storedAfter, record;
};

class IsvChangeTest : public InPlaceTest {
protected:
    // `adjust` changes the planner after it has read the text and before the operation runs, for
    // states that no stored text produces.
    IsvRun run(const std::string& text, const std::string& role, const std::function<void(SolutionPlanner&)>& adjust = {}) {
        SolutionPlanner& p = open(text, role, 21);
        if (adjust) adjust(p);
        IsvRun r;
        // Seeded with a marker, so that an operation that returns without writing an answer can be
        // told from one that wrote something.
        com::Variant answer = com::Variant::string(com::BStr(kUntouched));
        // Passed by reference: the operation may shorten this copy, while `text` stays as the
        // basis for comparison.
        r.storedAfter = text;
        r.status = mgr_->ApplyIsvChange(r.storedAfter, &answer);
        r.answer = answer.text();
        // Read after the call, through the planner that mgr_ now owns. Isv is null when a case
        // reset it, and may be when the text could not be read.
        r.record = p.Isv ? p.Isv->IsvName : "(no record)";
        return r;
    }
};

TEST_F(IsvChangeTest, MovesTheMarkAndDropsTheSoftwareLines) {
    struct Case {
        const char* name;
        std::string role;
        std::string constraint;
        std::vector<Edit> edits;
        std::function<void(SolutionPlanner&)> adjust;
        std::string marks, isvElement, record;
    };
    // In the order of the main site's list, whose stored marks are "010": "100" means Ardent Vale
    // is active, "001" Pellucid Archive.
    const std::string ardent = "Ardent Vale Backline 7", minstel = "Minstel StoreKeeper 9", pellucid = "Pellucid Archive 3";
    // With two marked, the edit makes the stored marks "110"; clearing the first gives "010" and
    // marking Pellucid Archive "011". With the new name listed twice, a mark on each would give
    // "101"; "100" is expected.
    const Case cases[] = {
        {"another ISV", kMainSite, isvRole(kMainSite, ardent), {}, {}, "100", ardent, ardent},
        {"the active one again", kMainSite, isvRole(kMainSite, minstel), {}, {}, "010", minstel, minstel},
        {"section without an ISV element", kMainSite, isvRole(kMainSite, ardent),
         {{"<ISV>Minstel StoreKeeper 9</ISV>", ""}}, {}, "100", ardent, ardent},
        {"two marked: only the first is cleared", kMainSite, isvRole(kMainSite, pellucid),
         {{"<ISV Active=\"0\"><Name>Ardent", "<ISV Active=\"1\"><Name>Ardent"}}, {}, "011", pellucid, pellucid},
        {"two of the new name: only the first is marked", kMainSite, isvRole(kMainSite, ardent),
         {{"<Name>Pellucid Archive 3</Name>", "<Name>Ardent Vale Backline 7</Name>"}}, {}, "100", ardent, ardent},
        {"empty role name: first constraint, first section", "", isvRole("Other", pellucid), {}, {}, "001", pellucid,
         pellucid},
        {"role name with a quote", kBranch, isvRole(kMainSite, ardent) + isvRole(kBranch, pellucid), {}, {}, "01",
         pellucid, pellucid},
        {"no ISV record: the element keeps its name", kMainSite, isvRole(kMainSite, ardent), {},
         [](SolutionPlanner& p) { p.Isv.reset(); }, "100", minstel, "(no record)"},
        // A name the list does not offer, or none: the old mark goes, none is set, element and
        // record keep the old name; done all the same.
        {"ISV not offered", kMainSite, isvRole(kMainSite, "Quillon Backup 1"), {}, {}, "000", minstel, minstel},
        {"no ISV in the constraint", kMainSite, "<Role Name=\"Main site\"/>", {}, {}, "000", minstel, minstel},
        // No name matches the entry without one (its Name missing or empty).
        {"no ISV in the constraint, an entry without a name", kMainSite, "<Role Name=\"Main site\"/>",
         {{"<Name>Pellucid Archive 3</Name>", ""}}, {}, "001", "", ""},
        {"no ISV in the constraint, an entry with an empty name", kMainSite, "<Role Name=\"Main site\"/>",
         {{"<Name>Pellucid Archive 3</Name>", "<Name/>"}}, {}, "001", "", ""},
        {"an empty ISV in the constraint, an entry with an empty name", kMainSite, "<Role Name=\"Main site\"><ISV/></Role>",
         {{"<Name>Pellucid Archive 3</Name>", "<Name></Name>"}}, {}, "001", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edits go in before the constraint, so they change the fixture's own text and never a
        // name inside the constraint.
        const std::string text = stored(c.constraint, c.edits);
        const IsvRun r = run(text, c.role, c.adjust);
        EXPECT_EQ(r.status, com::S_OK);
        // An empty role name means the first section, which is the main site; the checks below
        // need the real name to pick the other role.
        const std::string role = c.role.empty() ? kMainSite : c.role;
        EXPECT_EQ(isvOf(r.answer, role), std::make_pair(c.marks, c.isvElement));
        EXPECT_EQ(r.record, c.record);
        // The software lines of every region of the role are gone; the rest stays.
        for (const char* region : {"US", "Japan"}) {
            // Worked out from the text sent, so the remaining lines must also keep their order and
            // quantities.
            Lines expected;
            for (const std::string& line : lines(text, role, region))
                if (line.find("[SoftwareOnServer]") == std::string::npos) expected.push_back(line);
            EXPECT_EQ(lines(r.answer, role, region), expected) << region;
        }
        // The stored text given back is the reduced text, marks unchanged.
        EXPECT_EQ(lines(r.storedAfter, role, "US"), lines(r.answer, role, "US"));
        // Removed lines show in both texts, but a moved mark in the answer alone: for "another
        // ISV" the answer reads "100" and the stored text still "010".
        EXPECT_EQ(isvOf(r.storedAfter, role), isvOf(text, role));
        // The other role and the constraints are untouched.
        const std::string other = role == kMainSite ? kBranch : kMainSite;
        EXPECT_EQ(isvOf(r.answer, other), isvOf(text, other));
        EXPECT_EQ(lines(r.answer, other, "US"), lines(text, other, "US"));
        xml::Document d;
        ASSERT_TRUE(d.loadXml(r.answer));
        // Compared as serialized text, so a new case must write its constraint the way the XML
        // layer does, for example `<ISV/>` for an empty element.
        EXPECT_EQ(d.root().child("Constraints").innerXml(), c.constraint);
    }
}

TEST_F(IsvChangeTest, FailuresWriteNoAnswerAndKeepTheStoredText) {
    struct Case {
        const char* name;
        std::string text;
        std::string role;
    };
    // A request that would succeed as it stands, so each case fails for its one change.
    const std::string good = stored(isvRole(kMainSite, "Ardent Vale Backline 7"));
    const Case cases[] = {
        {"text that does not parse", good.substr(0, good.size() - 20), kMainSite},
        {"unknown role", good, "Nowhere"},
        {"no ISV list", stored(isvRole(kMainSite, "Ardent Vale Backline 7"), {{"<ISVList>", "<ISVs>"}, {"</ISVList>", "</ISVs>"}}),
         kMainSite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IsvRun r = run(c.text, c.role);
        // S_FALSE would not pass here, since COM counts it as a success code.
        EXPECT_TRUE(com::failed(r.status));
        EXPECT_EQ(r.answer, kUntouched);
        // Compared whole: a failure must not leave the software lines already taken out of the
        // caller's text.
        EXPECT_EQ(r.storedAfter, c.text);
    }
}

}  // namespace
}  // namespace qorva::planner::testing
