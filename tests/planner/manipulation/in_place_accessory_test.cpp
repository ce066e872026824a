// Accessory lines added (operation 39, with its limit check) and removed (operation 40) on the
// fixture's stored answer. "Main site" starts with a total of 16590 (its Solution's 16710) and
// the US lines MN4000-R002 (no Type), ACC-LBL (accessory, 4 × 25) and OLD-LIC (software); US is
// its active region, the one its totals are of.
#include "tests/planner/manipulation/in_place_fixture.h"

namespace qorva::planner::testing {
namespace {

// A line of a page's list; an empty value leaves its element out.
std::string line(const std::string& part, const std::string& quantity, const std::string& price,
                 const std::string& type = "Accessory") {
    std::string s = type.empty() ? "<BOM>" : "<BOM Type=\"" + type + "\">";
    if (!part.empty()) s += "<PartNumber>" + part + "</PartNumber>";
    if (!quantity.empty()) s += "<Quantity>" + quantity + "</Quantity>";
    if (!price.empty()) s += "<Price>" + price + "</Price>";
    return s + "</BOM>";
}

std::string request(const std::string& lines, const std::string& region = "US", const std::string& role = kMainSite) {
    return "<Role Name=\"" + role + "\"><BOMS Region=\"" + region + "\">" + lines + "</BOMS></Role>";
}

// Lines put into the US bill of materials of "Main site" ahead of its own.
Edit storedLines(const std::string& lines) { return {"<BOMS>", "<BOMS>" + lines}; }

const std::string kHardware = "MN4000-R002", kLabels = "ACC-LBL x4 [Accessory]", kSoftware = "OLD-LIC [SoftwareOnServer]";

struct Outcome {
    com::HRESULT status;
    int check = -1;  // CheckAccessoryLimit, for an addition
    std::string answer;
};

class AccessoryTest : public InPlaceTest {
protected:
    Outcome add(const std::string& text, const std::string& role = kMainSite) {
        open(text, role, 39);
        com::Variant answer = com::Variant::string(com::BStr(kUntouched));
        Outcome o;
        o.status = mgr_->AddAccessoryLines(text, &answer);
        o.check = mgr_->CheckAccessoryLimit(&answer);
        o.answer = answer.text();
        return o;
    }
    Outcome remove(const std::string& text, const std::string& role = kMainSite) {
        open(text, role, 40);
        com::Variant answer = com::Variant::string(com::BStr(kUntouched));
        Outcome o;
        o.status = mgr_->RemoveAccessoryLines(text, &answer);
        o.answer = answer.text();
        return o;
    }
    // The content of the role's constraint in an answer.
    static std::string constraintOf(const std::string& answer, const std::string& role) {
        xml::Document d;
        d.loadXml(answer);
        for (const xml::Node& r : d.root().child("Constraints").elements("Role"))
            if (r.attribute("Name") == role) return r.innerXml();
        return "(none)";
    }
};

struct Case {
    const char* name;
    std::string constraint;
    std::vector<Edit> edits;
    std::string role, region;
    Lines lines;
    std::string total;     // both TotalPrice elements
    std::string solution = {};  // the Solution's TotalPrice when it is not `total`
};

TEST_F(AccessoryTest, AddedLinesRaiseBothTotals) {
    const Case cases[] = {
        {"two lines", request(line("NEW-1", "2", "100") + line("NEW-2", "3", "40")), {}, kMainSite, "US",
         {kHardware, kLabels, kSoftware, "NEW-1 x2 [Accessory]", "NEW-2 x3 [Accessory]"}, "16910"},
        {"section without TotalPrice", request(line("NEW-1", "2", "100") + line("NEW-2", "3", "40")),
         {{"<TotalPrice>16590</TotalPrice>", ""}}, kMainSite, "US",
         {kHardware, kLabels, kSoftware, "NEW-1 x2 [Accessory]", "NEW-2 x3 [Accessory]"}, "320"},
        // No Price adds nothing, no Quantity counts 1, a fraction counts its whole part.
        {"missing values and a fraction", request(line("NEW-1", "5", "") + line("NEW-2", "", "70") + line("NEW-3", "2", "12.75")),
         {}, kMainSite, "US", {kHardware, kLabels, kSoftware, "NEW-1 x5 [Accessory]", "NEW-2 [Accessory]", "NEW-3 x2 [Accessory]"},
         "16684"},
        {"empty list: totals rewritten whole", request(""), {{"<TotalPrice>16590</TotalPrice>", "<TotalPrice>16590.60</TotalPrice>"}},
         kMainSite, "US", {kHardware, kLabels, kSoftware}, "16590"},
        {"part number with & and <", request(line("K&amp;R&lt;1&gt;", "2", "10")), {}, kMainSite, "US",
         {kHardware, kLabels, kSoftware, "K&R<1> x2 [Accessory]"}, "16610"},
        // The totals are those of the active region (US): lines of another leave them as they are.
        {"region name with a quote", request(line("NEW-1", "1", "5"), "Japan 'East'"), {{"Type=\"Japan\"", "Type=\"Japan 'East'\""}},
         kMainSite, "Japan 'East'", {"MN4000-R002-JP", kLabels, "OLD-LIC-JP [SoftwareOnServer]", "NEW-1 [Accessory]"}, "16590",
         "16710"},
        {"the region of the totals", request(line("NEW-1", "1", "5"), "Japan"),
         {{"Active=\"1\" Type=\"US\"", "Active=\"0\" Type=\"US\""}, {"Active=\"0\" Type=\"Japan\"", "Active=\"1\" Type=\"Japan\""}},
         kMainSite, "Japan", {"MN4000-R002-JP", kLabels, "OLD-LIC-JP [SoftwareOnServer]", "NEW-1 [Accessory]"}, "16595"},
        // Totals are 64-bit: 9999 × 5,000,000,000 is written exactly.
        {"large values", request(line("NEW-1", "9999", "5000000000")), {}, kMainSite, "US",
         {kHardware, kLabels, kSoftware, "NEW-1 x9999 [Accessory]"}, "49995000016590"},
        // Beyond 64 bits the total stops at the largest value instead of wrapping to a negative one.
        {"huge price", request(line("NEW-1", "2", "99999999999999999999")), {}, kMainSite, "US",
         {kHardware, kLabels, kSoftware, "NEW-1 x2 [Accessory]"}, "9223372036854775807"},
        {"role with a quote in its name", request(line("NEW-1", "1", "5"), "US", kBranch), {}, kBranch, "US",
         {"ACC-CLN x2 [Accessory]", "NEW-1 [Accessory]"}, "125"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = stored(c.constraint, c.edits);
        const Outcome o = add(text, c.role);
        EXPECT_EQ(o.status, com::S_OK);
        EXPECT_EQ(o.check, 1);
        EXPECT_EQ(lines(o.answer, c.role, c.region), c.lines);
        EXPECT_EQ(totals(o.answer, c.role), std::make_pair(c.total, c.solution.empty() ? c.total : c.solution));
        // The lines left the constraint with their list.
        EXPECT_EQ(constraintOf(o.answer, c.role), "");
    }
}

TEST_F(AccessoryTest, NoAccessoryPartOrderedMoreThan9999Times) {
    const std::string error =
        "<QORVA><Error><ComponentName>BOM</ComponentName><Description>Maximum number of accessories that can be added "
        "to the BOM is 9999.</Description></Error></QORVA>";
    struct Limit {
        const char* name;
        std::string part, quantity;
        int result;
    };
    // ACC-LBL is stored 4 times in each region; MN4000-R002 once, as a line without Type.
    const Limit cases[] = {
        {"exactly 9999", "NEW-1", "9999", 1},
        {"10000", "NEW-1", "10000", 0},
        {"with the stored lines of every region: 9999", "ACC-LBL", "9991", 1},
        {"with the stored lines of every region: 10000", "ACC-LBL", "9992", 0},
        {"a line of another Type counts", "MN4000-R002", "9999", 0},
        {"a huge quantity", "NEW-1", "99999999999", 0},
    };
    for (const Limit& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = add(stored(request(line(c.part, c.quantity, "1"))));
        EXPECT_EQ(o.status, com::S_OK);
        EXPECT_EQ(o.check, c.result);
        if (c.result == 0) {
            EXPECT_EQ(o.answer, error);
        }
    }
}

// The check on an answer that no addition of this object wrote reads the answer itself.
TEST_F(AccessoryTest, CheckReadsAnAnswerItDidNotWrite) {
    struct Check {
        const char* name;
        std::string answer;
        int result;
        bool errorDocument;
    };
    const std::string over = stored("", {storedLines(line("NEW-1", "10000", "1"))});
    const Check cases[] = {
        {"within the limit", stored(""), 1, false},
        {"over the limit", over, 0, true},
        {"text that does not parse", over.substr(0, 200), 1, false},
    };
    for (const Check& c : cases) {
        SCOPED_TRACE(c.name);
        open(stored(""), kMainSite, 39);
        com::Variant answer = com::Variant::string(com::BStr(c.answer));
        EXPECT_EQ(mgr_->CheckAccessoryLimit(&answer), c.result);
        EXPECT_EQ(answer.text().rfind("<QORVA><Error><ComponentName>BOM", 0) == 0, c.errorDocument);
        if (!c.errorDocument) {
            EXPECT_EQ(answer.text(), c.answer);
        }
    }
}

TEST_F(AccessoryTest, RemovedLinesLowerBothTotals) {
    const Edit twoDuplicates = storedLines(line("ACC-DUP", "2", "50") + line("ACC-DUP", "1", "30"));
    const Case cases[] = {
        // Each removed line takes off its own quantity × price (2 × 50 + 1 × 30), not the page's.
        {"two lines of the part", request(line("ACC-DUP", "9", "999")), {twoDuplicates}, kMainSite, "US",
         {kHardware, kLabels, kSoftware}, "16460"},
        {"lines of another Type or none stay", request(line(kHardware, "1", "16490") + line("OLD-LIC", "1", "900")), {},
         kMainSite, "US", {kHardware, kLabels, kSoftware}, "16590"},
        {"only the named region", request(line("ACC-LBL", "4", "25")), {}, kMainSite, "US", {kHardware, kSoftware}, "16490"},
        {"nothing matches", request(line("NOPE", "1", "5")), {}, kMainSite, "US", {kHardware, kLabels, kSoftware}, "16590"},
        {"below zero", request(line("ACC-DUP", "1", "1") + line("ACC-LBL", "1", "1")),
         {twoDuplicates, {"<TotalPrice>16590</TotalPrice>", "<TotalPrice>100</TotalPrice>"}}, kMainSite, "US",
         {kHardware, kSoftware}, "-130"},
        {"empty list: totals rewritten whole", request(""), {{"<TotalPrice>16590</TotalPrice>", "<TotalPrice>16590.60</TotalPrice>"}},
         kMainSite, "US", {kHardware, kLabels, kSoftware}, "16590"},
        // A line without PartNumber names the empty one: only a line with an empty PartNumber goes.
        {"no part number", request(line("", "1", "1")),
         {storedLines("<BOM Type=\"Accessory\"><PartNumber/><Quantity>1</Quantity><Price>7</Price></BOM>" + line("", "1", "9"))},
         kMainSite, "US", {" [Accessory]", kHardware, kLabels, kSoftware}, "16583"},
        {"part number with & and <", request(line("K&amp;R&lt;1&gt;", "1", "1")), {storedLines(line("K&amp;R&lt;1&gt;", "1", "40"))},
         kMainSite, "US", {kHardware, kLabels, kSoftware}, "16550"},
        // The removed line's own missing Quantity counts 1, its missing Price 0.
        {"missing values of the removed lines", request(line("ACC-Q", "", "") + line("ACC-P", "", "")),
         {storedLines(line("ACC-Q", "", "15") + line("ACC-P", "3", ""))}, kMainSite, "US", {kHardware, kLabels, kSoftware},
         "16575"},
        {"role with a quote in its name", request(line("ACC-CLN", "2", "60"), "US", kBranch), {}, kBranch, "US", {}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = stored(c.constraint, c.edits);
        const Outcome o = remove(text, c.role);
        EXPECT_EQ(o.status, com::S_OK);
        EXPECT_EQ(lines(o.answer, c.role, c.region), c.lines);
        EXPECT_EQ(totals(o.answer, c.role), std::make_pair(c.total, c.total));
        EXPECT_EQ(constraintOf(o.answer, c.role), "");
        // Other regions keep their lines.
        if (c.role == kMainSite) {
            EXPECT_EQ(lines(o.answer, kMainSite, "Japan"), lines(text, kMainSite, "Japan"));
        }
    }
}

// A request that cannot be carried out writes no answer and fails; an addition's check then
// fails too.
TEST_F(AccessoryTest, RefusedRequestsWriteNoAnswer) {
    struct Refused {
        const char* name;
        std::string text;
        std::string role;
        bool removalToo;
    };
    const std::string one = line("ACC-LBL", "1", "5");
    const std::string full = stored(request(one));
    const Refused cases[] = {
        {"text that does not parse", full.substr(0, full.size() / 3), kMainSite, true},
        {"no Constraints", stored(request(one), {{"<Constraints>", "<Others>"}, {"</Constraints>", "</Others>"}}), kMainSite, true},
        {"no list for the role", stored(request(one, "US", kBranch)), kMainSite, true},
        {"unknown role", stored(request(one, "US", "Nowhere")), "Nowhere", true},
        {"no region of that name", stored(request(one, "Europe")), kMainSite, true},
        {"region without a bill of materials",
         stored(request(one, "Japan"), {{"Type=\"Japan\">", "Type=\"Japan\"><Offers/></RegionDetail><RegionDetail Type=\"Asia\">"}}),
         kMainSite, true},
        // A negative quantity or price anywhere refuses the whole addition.
        {"negative quantity", stored(request(one + line("NEW-2", "-1", "5"))), kMainSite, false},
        {"negative price", stored(request(one + line("NEW-2", "1", "-5"))), kMainSite, false},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome added = add(c.text, c.role);
        EXPECT_TRUE(com::failed(added.status));
        EXPECT_EQ(added.check, 0);
        EXPECT_EQ(added.answer, kUntouched);
        if (!c.removalToo) continue;
        const Outcome removed = remove(c.text, c.role);
        EXPECT_TRUE(com::failed(removed.status));
        EXPECT_EQ(removed.answer, kUntouched);
    }
}

}  // namespace
}  // namespace qorva::planner::testing
