// Round trips: a categorized answer re-opened, then customized call after call, each answer the
// stored answer of the next call. Whatever an operation changes, the rest of the stored answer
// (the listed solutions, the other role, the constraints) travels unchanged.
#include "tests/planner/manipulation/customized_fixture.h"

namespace qorva::planner::testing {
namespace {

TEST_F(CustomizedTest, OperationAfterOperationOnTwoRoles) {
    for (const char* file : {"sizing-das.xml", "sizing-san.xml"}) {
        SCOPED_TRACE(file);
        const std::string first = withConstraint(stored(file, true), "Primary", "<OperationID>30</OperationID>");
        xml::Document start;
        ASSERT_TRUE(start.loadXml(first));

        // The supported devices of the current media, edited in place for the first role.
        const Customized media = call(-1, "Primary", first);
        ASSERT_EQ(media.status, com::S_OK);
        EXPECT_EQ(media.result.boolValue(), 1);
        const xml::Document afterMedia = media.doc();
        const xml::Node supported = section(afterMedia, "Primary").child("TapeCfgs").child("SuppTapeCfg");
        ASSERT_TRUE(supported);
        const std::string device = section(start, "Primary").child("TapeCfgs").child("TapeCfg").child("TapeDeviceName").text();
        bool listed = false;
        for (const xml::Node& n : supported.selectAll("*/*/Name")) listed = listed || n.text() == device;
        EXPECT_TRUE(listed) << device;
        EXPECT_EQ(section(afterMedia, "Vault").xml(), section(start, "Vault").xml());

        // The answer written again for the second role: code 101 on that role only.
        const Customized rewritten = call(35, "Vault", media.output.text());
        EXPECT_EQ(rewritten.status, com::S_FALSE);
        const xml::Document afterRewrite = rewritten.doc();
        EXPECT_EQ(section(afterRewrite, "Primary").xml(), section(afterMedia, "Primary").xml());
        EXPECT_EQ(section(afterRewrite, "Vault").child("Error").child("ComponentName").text(), "TAPE DEVICES");

        // No operation: the answer comes back as it is, ready for the page.
        const Customized echoed = call(-1, "Vault", withConstraint(rewritten.output.text(), "Vault",
                                                                   "<OperationID>-1</OperationID>"));
        EXPECT_EQ(echoed.status, com::S_OK);
        const xml::Document last = echoed.doc();
        EXPECT_EQ(last.root().child("Solutions").xml(), start.root().child("Solutions").xml());
        EXPECT_EQ(last.root().child("Constraints").elements("Role").size(), 2u);
        EXPECT_EQ(section(last, "Primary").xml(), section(afterMedia, "Primary").xml());
    }
}

TEST_F(CustomizedTest, AccessoriesInAndOutThenAnotherDevice) {
    const std::string start = stored("sizing-das.xml");
    xml::Document before;
    ASSERT_TRUE(before.loadXml(start));
    const std::int64_t total = std::stoll(section(before).child("TotalPrice").text());
    const std::string line = "<BOMS Region=\"US\"><BOM Type=\"Accessory\"><Name>Barcode reader</Name>"
                             "<Quantity>2</Quantity><PartNumber>KV2400-BCR</PartNumber><Price>640</Price></BOM></BOMS>";
    auto accessories = [](const xml::Document& d) {
        return section(d).selectAll("RegionDetails/RegionDetail/BOMS/BOM[@Type = 'Accessory']").size();
    };

    const Customized added = call(39, "", withConstraint(start, "", line));
    ASSERT_EQ(added.status, com::S_OK) << added.output.text().substr(0, 300);
    const xml::Document withLine = added.doc();
    EXPECT_EQ(std::stoll(section(withLine).child("TotalPrice").text()), total + 1280);
    EXPECT_EQ(accessories(withLine), 1u);

    const Customized removed = call(40, "", withConstraint(added.output.text(), "", line));
    ASSERT_EQ(removed.status, com::S_OK);
    const xml::Document withoutLine = removed.doc();
    EXPECT_EQ(std::stoll(section(withoutLine).child("TotalPrice").text()), total);
    EXPECT_EQ(accessories(withoutLine), 0u);

    // Another tape device: the solution is sized on it, becomes a custom one, and its supported
    // devices are those of the new device's media.
    const Customized changed = call(
        29, "", withConstraint(removed.output.text(), "", "<TapeDevice><TapeLibrary>Korvath TL-6000</TapeLibrary></TapeDevice>"));
    ASSERT_EQ(changed.status, com::S_OK) << changed.output.text().substr(0, 300);
    const xml::Document sized = changed.doc();
    EXPECT_EQ(section(sized).child("TapeCfgs").child("TapeCfg").child("TapeDeviceName").text(), "Korvath TL-6000");
    EXPECT_EQ(sized.root().child("SolutionManipulationInfo").child("Solution").child("SolProfile").text(), "CUSTOM");
    const Customized refreshed = call(30, "", changed.output.text());
    ASSERT_EQ(refreshed.status, com::S_OK);
    const xml::Document lists = refreshed.doc();
    bool listed = false;
    for (const xml::Node& n : section(lists).selectAll("TapeCfgs/SuppTapeCfg/TapeLibraryList/TapeLibrary/Name"))
        listed = listed || n.text() == "Korvath TL-6000";
    EXPECT_TRUE(listed);
    // The categorized solutions the page chose from are still there, unchanged.
    EXPECT_EQ(refreshed.doc().root().child("Solutions").xml(), before.root().child("Solutions").xml());
}

TEST_F(CustomizedTest, ADeviceAddedThenRemovedThenTheGrowthChanged) {
    for (const char* file : {"sizing-das.xml", "sizing-san.xml"}) {
        SCOPED_TRACE(file);
        const std::string start = stored(file);
        xml::Document before;
        ASSERT_TRUE(before.loadXml(start));
        const std::string device = section(before).child("TapeCfgs").child("TapeCfg").child("TapeDeviceName").text();
        auto devices = [](const Customized& r) {
            const xml::Document d = r.doc();
            std::vector<std::string> names;
            for (const xml::Node& c : section(d).child("TapeCfgs").elements("TapeCfg"))
                names.push_back(c.child("TapeDeviceName").text());
            return names;
        };

        // A second device of the same model, sized with the first.
        const Customized added = call(
            31, "", withConstraint(start, "", "<TapeDevice><TapeLibrary>" + device + "</TapeLibrary></TapeDevice>"));
        ASSERT_NE(added.status, com::E_FAIL);
        EXPECT_EQ(devices(added), (std::vector<std::string>{device, device})) << added.output.text().substr(0, 200);
        EXPECT_EQ(added.doc().root().child("SolutionManipulationInfo").child("Solution").child("SolProfile").text(),
                  "CUSTOM");

        const Customized removed = call(
            33, "", withConstraint(added.output.text(), "", "<TapeDevice><Positions><Position>1</Position></Positions></TapeDevice>"));
        ASSERT_NE(removed.status, com::E_FAIL);
        EXPECT_EQ(devices(removed), std::vector<std::string>{device});

        const Customized grown =
            call(37, "", withConstraint(removed.output.text(), "", "<AnnualGrowthOption>25</AnnualGrowthOption>"));
        ASSERT_NE(grown.status, com::E_FAIL);
        EXPECT_EQ(devices(grown), std::vector<std::string>{device});
        EXPECT_EQ(section(grown.doc()).child("AuditInformations").child("AnnualGrowthOption").text(), "25");
        EXPECT_EQ(grown.doc().root().child("Solutions").xml(), before.root().child("Solutions").xml());
    }
}

// Names holding a carriage return, a line feed and a tab travel through sizing, re-opening and a
// customization unchanged: wherever an answer writes them (text or attribute), they read back as
// the request gave them, so the next call sees the same names.
TEST_F(CustomizedTest, NamesWithCarriageReturnsLineFeedsAndTabsSurviveEveryCall) {
    const std::string server = "ledger\r\n01\tzq";
    const std::string volume = "ledger\rdata\nzq\t";
    std::string request = sampleRequest("sizing-das.xml");
    auto replace = [&request](const std::string& from, const std::string& to) {
        const std::size_t at = request.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        request.replace(at, from.size(), to);
    };
    replace("<ServerName>ledger-01</ServerName>", "<ServerName>ledger&#13;&#10;01&#9;zq</ServerName>");
    replace("<VolumeName>ledger-data</VolumeName>", "<VolumeName>ledger&#13;data&#10;zq&#9;</VolumeName>");

    // The answer read back is the answer (no value changed by a parser's normalisation), and every
    // text of it that holds "zq" holds one of the two names whole.
    auto namesKept = [&](const std::string& answer, const char* step) {
        SCOPED_TRACE(step);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(answer)) << d.lastError();
        EXPECT_EQ(d.xml(), answer);
        int seen = 0;
        for (xml::Node n = d.root(); n; n = n.followingElement(d.root())) {
            std::string_view text;
            if (n.firstElement() || !n.textView(text) || text.find("zq") == std::string_view::npos) continue;
            ++seen;
            EXPECT_TRUE(text.find(server) != std::string::npos || text.find(volume) != std::string::npos) << text;
        }
        EXPECT_GT(seen, 1);
    };

    com::Variant out, reserve, result;
    ASSERT_EQ(mgr_->GetCategorizedSolution(com::BStr(request), &out, &reserve, &result), com::S_OK);
    const std::string answer = out.text();
    namesKept(answer, "sized");

    xml::Document sized;
    ASSERT_TRUE(sized.loadXml(answer));
    const int id = std::stoi(sized.root().child("Solutions").child("Solution").attribute("ID"));
    com::Variant reserved, reopened, flag;
    ASSERT_EQ(mgr_->InitSolutionManipulation(com::BStr(answer), id, &reserved, &reopened, &flag), com::S_OK);
    namesKept(reopened.text(), "re-opened");

    const Customized grown =
        call(37, "", withConstraint(reopened.text(), "", "<AnnualGrowthOption>25</AnnualGrowthOption>"));
    ASSERT_NE(grown.status, com::E_FAIL);
    namesKept(grown.output.text(), "customized");
    const Customized echoed = call(-1, "", grown.output.text());
    EXPECT_EQ(echoed.status, com::S_OK);
    namesKept(echoed.output.text(), "echoed");
}

}  // namespace
}  // namespace qorva::planner::testing
