// A server name with a tab, a carriage return and a line feed carried along the whole road as a
// user takes it through the automation host, one process per step: the request sized, the answer
// re-opened, the solution described and the description drawn as the editable diagram (.xml).
// Every step writes the name so that a parser reads it back unchanged, so it arrives in the
// drawing as the user typed it.
#include <regex>

#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "tests/canvas/canvas_fixture.h"
#include "tests/tools/host_run.h"

namespace qorva::canvas::testing {
namespace {

namespace fs = std::filesystem;

class NameRoadTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        std::string error;
        for (const char* lib : {QORVA_MATRIX_LIBRARY, QORVA_PLAN_LIBRARY, QORVA_DRAW_LIBRARY, QORVA_CANVAS_LIBRARY})
            ASSERT_EQ(com::registerLibrary(lib, false, &error), com::S_OK) << error;
        auto store = registry::Store::fromEnvironment();
        const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA";
        store.setValue(key, "XMLPath", registry::Value::string(QORVA_SAMPLE_CATALOGUE_DIR));
        store.setValue(key, "VisioPath", registry::Value::string(QORVA_DRAWING_DATA_DIR));
    }

    // One host call whose text outputs go to the test folder's `step`/ folder; the file of the
    // output named `output`, after checking the call succeeded.
    fs::path call(const std::string& step, const std::string& args, const std::string& output) {
        const qorva::testing::HostRun r =
            qorva::testing::runHost(QORVA_HOST, "call --out '" + path(step).string() + "' " + args);
        EXPECT_EQ(r.exitCode, 0) << step << ": " << r.out;
        return path(step) / (output + ".xml");
    }

    static xml::Document parsed(const fs::path& file) {
        xml::Document d;
        EXPECT_TRUE(d.loadXml(fileText(file))) << file << ": " << d.lastError();
        return d;
    }
};

TEST_F(NameRoadTest, ANameWithTabCarriageReturnAndLineFeedArrivesIntactInTheDrawing) {
    const std::string name = "ledger\t01\r\nx";
    const std::string request = std::regex_replace(
        fileText(fs::path(QORVA_SAMPLE_REQUESTS_DIR) / "sizing-das.xml"), std::regex("<ServerName>ledger-01</ServerName>"),
        "<ServerName>ledger&#9;01&#13;&#10;x</ServerName>");
    ASSERT_NE(request.find("&#13;"), std::string::npos) << "the sample has no server ledger-01";
    std::ofstream(path("request.xml"), std::ios::binary) << request;

    const fs::path answer = call("size", "QorvaPlan.CoQorvaSolutionMgr GetCategorizedSolution @" + path("request.xml").string(),
                                 "bstrXmlOutput");
    const xml::Document sized = parsed(answer);
    EXPECT_TRUE(sized.selectSingle("//ServerName[.=$n]", {{"n", name}})) << "lost in the answer";
    const xml::Node solution = sized.selectSingle("//Solution[@ID]");
    ASSERT_TRUE(solution);

    const fs::path reopened = call("reopen",
                                   "QorvaPlan.CoQorvaSolutionMgr InitSolutionManipulation @" + answer.string() + " " +
                                       solution.attribute("ID"),
                                   "pVarOutputXML");
    EXPECT_TRUE(parsed(reopened).selectSingle("//ServerName[.=$n]", {{"n", name}})) << "lost in the re-opened answer";

    const fs::path description = call("describe", "QorvaDraw.CoQorvaDraw GenVisioData @" + reopened.string(), "pszOutputFilename");
    EXPECT_TRUE(parsed(description).selectSingle("//Objects/*/Description[.=$n]", {{"n", name}}))
        << "lost in the description";

    const fs::path drawing = path("drawing.xml");
    call("draw", "QorvaCanvas.VisioObject GenVisioContent @" + description.string() + " '" + drawing.string() + "'",
         "unused");
    const std::string drawn = fileText(drawing);
    EXPECT_EQ(drawn.find('\r'), std::string::npos);
    const xml::Document diagram = parsed(drawing);
    const xml::Node server = diagram.selectSingle("//object[@ServerName=$n]", {{"n", name}});
    ASSERT_TRUE(server) << "lost in the drawing: " << drawn.substr(0, 600);
    EXPECT_EQ(server.attribute("label"), name);
}

}  // namespace
}  // namespace qorva::canvas::testing
