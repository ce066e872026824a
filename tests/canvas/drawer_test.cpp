// Drawing a description: shapes, property rows, glued connectors, page growth and setup, and the
// calls that stop early without leaving a drawing behind.
#include <unistd.h>

#include "canvas/diagram_drawer.h"
#include "canvas/diagram_reader.h"
#include "canvas/trace_text.h"
#include "platform/drawing/save.h"
#include "tests/canvas/canvas_fixture.h"
#include "tests/canvas/svg_geometry.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace qorva::canvas::testing {
namespace {

class DrawerTest : public CanvasTest {
protected:
    // Reads a description and draws it to `file`; the drawer's report.
    int draw(const std::string& description, const std::string& file) {
        DiagramModel model;
        if (DiagramXmlReader().ParseDiagramXml(description, model) != 0) return -1;
        model.outputPath = path(file).string();
        DiagramDrawer drawer;
        return drawer.DrawDiagram(model);
    }
    std::string san() { return descriptionText("san-solution.xml"); }
    static void replace(std::string& text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
};

TEST_F(DrawerTest, SanSolutionIsDrawnWithEveryShapePropertyAndConnector) {
    const std::size_t openBefore = drawing::Application::start()->documentCount();
    ASSERT_EQ(draw(san(), "san.svg"), 0);
    EXPECT_EQ(traceText(), "Connect Objects was successful");
    SavedDrawing d;
    ASSERT_NO_FATAL_FAILURE(loadDrawing(path("san.svg"), d));

    const auto objects = d.diagram.selectAll("//object");
    const auto edges = d.diagram.selectAll("//object[mxCell/@edge='1']");
    EXPECT_EQ(objects.size() - edges.size(), 11u);
    EXPECT_EQ(edges.size(), 11u);  // every connection of the description

    const xml::Node lan = d.objectWith("ServerName", "Files & Print <north>");
    ASSERT_TRUE(lan);
    EXPECT_EQ(lan.attribute("ServerModel"), "Kestrel KS-110");
    EXPECT_EQ(lan.attribute("Type"), "LAN Client");
    EXPECT_EQ(lan.attribute("GlobalAnnualGrowth"), "5");
    EXPECT_EQ(lan.attribute("NumberofVolumes"), "1");
    const xml::Node library = d.objectWith("LibraryName", "Tallis TL-2400 Library");
    ASSERT_TRUE(library);
    EXPECT_EQ(library.attribute("MaximumStorageBins"), "120");
    EXPECT_EQ(library.attribute("MailSlots"), "TRUE");

    // Connectors are glued to the right shapes: the first bridge to the library and to the
    // enclosure, the switch to both bridges and to the autoloader with its embedded router.
    auto idOf = [&](const char* row, const char* value) { return d.objectWith(row, value).attribute("id"); };
    auto targetsOf = [&](const std::string& source) {
        std::multiset<std::string> out;
        for (const xml::Node& e : edges)
            if (e.child("mxCell").attribute("source") == source) out.insert(e.child("mxCell").attribute("target"));
        return out;
    };
    const std::string sw = idOf("FibreChannelSwitchName", "Interconnect");
    const auto bridges = d.diagram.selectAll("//object[@FibreChannelBridgeName]");
    ASSERT_EQ(bridges.size(), 2u);
    EXPECT_EQ(targetsOf(bridges[0].attribute("id")),
              (std::multiset<std::string>{library.attribute("id"), idOf("TapeEnclosureName", "Tallis TE-3 Enclosure")}));
    EXPECT_EQ(targetsOf(sw), (std::multiset<std::string>{bridges[0].attribute("id"), bridges[1].attribute("id"),
                                                         idOf("TapeAutoloaderName", "Tallis AL-16 Autoloader")}));
    EXPECT_EQ(targetsOf(lan.attribute("id")), (std::multiset<std::string>{idOf("ServerName", "Backup-A")}));
    const xml::Node firstEdge = edges.front();
    EXPECT_EQ(firstEdge.attribute("EtherNet"), "EtherNet");

    // The page grew past the paper (the tape devices stand at x 9), with the header and footer.
    EXPECT_EQ(d.diagram.root().selectSingle("//mxGraphModel").attribute("pageWidth"), "1015");
    const std::string text = d.diagram.root().xml();
    EXPECT_NE(text.find("Qorva Planner version 4.1"), std::string::npos);
    EXPECT_NE(text.find("NOTE: LAN and SAN configurations represent logical systems"), std::string::npos);
    EXPECT_EQ(drawing::Application::start()->documentCount(), openBefore == 0 ? 1u : openBefore);  // drawing closed
}

// The attribute name that a property row gets in the diagram.
std::string attributeName(const std::string& property) {
    std::string out;
    for (char c : property)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') out += c;
    return out;
}

TEST_F(DrawerTest, EmbeddedDiagramHoldsEveryPropertyAndTheSvgRenders) {
    ASSERT_EQ(draw(san(), "san.svg"), 0);
    SavedDrawing d;
    ASSERT_NO_FATAL_FAILURE(loadDrawing(path("san.svg"), d));
    DiagramModel model;
    DiagramXmlReader().ParseDiagramXml(san(), model);
    for (const DiagramObject& o : model.objects) {
        const DiagramProperty& first = o.properties.front();
        const xml::Node shape = d.objectWith(attributeName(first.name), first.value);
        ASSERT_TRUE(shape) << o.name;
        for (const DiagramProperty& p : o.properties)
            EXPECT_EQ(shape.attribute(attributeName(p.name)), p.value) << o.name << " " << p.name;
    }
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
    const std::string command = "rsvg-convert -o '" + path("san.png").string() + "' '" + path("san.svg").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_GT(std::filesystem::file_size(path("san.png")), 1000u);
}

TEST_F(DrawerTest, PropertyValuesAndRowNames) {
    struct Case {
        const char* name;
        const char* value;
        const char* row;
        const char* formula;
    };
    const Case cases[] = {
        {"Maximum Ports", "250", "MaximumPorts", "250"},
        {"Maximum Ports", "2.5", "MaximumPorts", "2"},
        {"Maximum Ports", ".", "MaximumPorts", "0"},
        {"Maximum Ports", "250 GB", "MaximumPorts", "\"250 GB\""},
        {"Maximum Ports", "", "MaximumPorts", "\"\""},
        {"Maximum Ports", "-4", "MaximumPorts", "\"-4\""},
        {"Server Name", "say \"hi\"", "ServerName", "\"say \"\"hi\"\"\""},
    };
    for (const Case& c : cases) {
        DiagramModel model;
        DiagramXmlReader().ParseDiagramXml(descriptionText("das-solution.xml"), model);
        model.objects[0].properties = {{c.name, c.value}, {c.name, "second of the name"}};
        DiagramDrawer drawer;
        ASSERT_EQ(drawer.OpenVisioDocument(model), 0);
        drawer.LayoutObjects(model);
        ASSERT_EQ(drawer.PlaceObjects(model), 0);
        drawer.SetShapeProperties(model);
        const drawing::Shape* shape = model.objects[0].shape;
        // The second row of the same name cannot be added and writes nothing.
        ASSERT_EQ(shape->rowCount(), 1) << c.value;
        EXPECT_EQ(shape->rows()[0].name, c.row);
        EXPECT_EQ(shape->rows()[0].label, c.name);
        EXPECT_EQ(shape->rows()[0].valueFormula, c.formula) << c.value;
    }
}

TEST_F(DrawerTest, FirstColumnIsDroppedAQuarterInchLeft) {
    DiagramModel model;
    DiagramXmlReader().ParseDiagramXml(descriptionText("das-solution.xml"), model);
    DiagramDrawer drawer;
    ASSERT_EQ(drawer.OpenVisioDocument(model), 0);
    drawer.LayoutObjects(model);
    ASSERT_EQ(model.objects[0].x, 1.0f);
    ASSERT_EQ(model.objects[1].x, 3.0f);
    ASSERT_EQ(drawer.PlaceObjects(model), 0);
    EXPECT_DOUBLE_EQ(model.objects[0].shape->pinX(), 0.75);
    EXPECT_DOUBLE_EQ(model.objects[0].shape->pinY(), model.objects[0].y);
    EXPECT_DOUBLE_EQ(model.objects[1].shape->pinX(), 3.0);
    // Used width 5 + 1 stays below the paper: the page keeps its size.
    EXPECT_DOUBLE_EQ(drawer.document()->page().width(), 8.5);
    EXPECT_EQ(drawer.document()->setup().header[2], "&D");
    EXPECT_DOUBLE_EQ(drawer.document()->setup().headerMargin, 0.5);
}

TEST_F(DrawerTest, PageGrowsHalfAnInchPastThePaperWhenTheDrawingReachesIt) {
    DiagramModel model;
    DiagramXmlReader().ParseDiagramXml(descriptionText("das-solution.xml"), model);
    model.objects.push_back(model.objects[2]);
    model.objects[3].name = "Object4";
    model.objects[3].verticalLevel = 3;
    model.ResolveReferences();
    DiagramDrawer drawer;
    ASSERT_EQ(drawer.OpenVisioDocument(model), 0);
    drawer.LayoutObjects(model);
    EXPECT_EQ(drawer.usedWidth, 7);  // groups at x 1, 3, 5 and 7
    ASSERT_EQ(drawer.PlaceObjects(model), 0);
    // 7 + 1 is not below the paper's 8 inches: the page, 8.5 wide after fitting, becomes 9.0;
    // its height, already the paper's, gains half an inch too.
    EXPECT_DOUBLE_EQ(drawer.document()->page().width(), 9.0);
    EXPECT_DOUBLE_EQ(drawer.document()->page().height(), 11.5);
}

TEST_F(DrawerTest, EarlyStopsDrawNothingAndLeaveNoFile) {
    std::string noStencil = san();
    replace(noStencil, std::string(QORVA_DRAWING_DATA_DIR) + "\\qorva.vss", "");
    std::string noTemplate = san();
    replace(noTemplate, std::string(QORVA_DRAWING_DATA_DIR) + "\\qorva.vst", "\\qorva.vst");
    std::string unknownMaster = san();
    replace(unknownMaster, "<Masters12>Bridge</Masters12>", "<Masters12>Bridge Mk II</Masters12>");
    std::string noObjects = san();
    noObjects = noObjects.substr(0, noObjects.find("<Objects>")) + "<Objects/></QorvaCanvas>";
    std::string hugeLevels = san();
    replace(hugeLevels, "<HorizontalLevels>3</HorizontalLevels>", "<HorizontalLevels>100000</HorizontalLevels>");

    struct Case {
        const char* what;
        const std::string& description;
        const char* trace;
    };
    const Case cases[] = {
        {"no stencil path", noStencil, "Stencil siglila..."},
        {"template at the root", noTemplate, "Stencil obtained successfully"},
        // The page grows after the missing master; the call still fails (no partial drawing).
        {"unknown master", unknownMaster, "Stencil obtained successfully"},
        {"no objects", noObjects, "Stencil obtained successfully"},
        {"huge level count", hugeLevels, "untouchedObject Types : 6\nConnection Types : 3\nObjtects : 11\nMasters : 28\n"},
    };
    const std::size_t open = drawing::Application::start()->documentCount();
    for (const Case& c : cases) {
        setTraceText("untouched");
        EXPECT_EQ(draw(c.description, "out.svg"), 1) << c.what;
        EXPECT_EQ(traceText(), c.trace) << c.what;
        EXPECT_FALSE(std::filesystem::exists(path("out.svg"))) << c.what;
        EXPECT_EQ(drawing::Application::start()->documentCount(), std::max<std::size_t>(open, 1)) << c.what;
    }
}

TEST_F(DrawerTest, RefusedSaveFailsAndLeavesNothing) {
    setTraceText("");
    EXPECT_EQ(draw(san(), "missing-folder/out.svg"), 1);
    EXPECT_EQ(traceText(), "Connect Objects was successful");
    EXPECT_EQ(entries(), 0u);
    if (::geteuid() == 0) {
        // Run as root, a save through another user's link (here to a folder of root's) writes
        // nothing: that user could turn the link to any folder.
        const std::filesystem::path theirs = path("theirs"), mine = path("mine");
        std::filesystem::create_directories(theirs);
        std::filesystem::create_directories(mine);
        std::filesystem::create_symlink(mine, theirs / "link");
        ASSERT_EQ(::lchown((theirs / "link").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        EXPECT_EQ(draw(san(), "theirs/link/out.svg"), 1);
        EXPECT_TRUE(std::filesystem::is_empty(mine));
    }
}

TEST_F(DrawerTest, ConnectionsToMissingObjectsOrWithoutMasterAreLeftOut) {
    std::string text = san();
    replace(text, "<DestObject>Object3</DestObject>", "<DestObject>Object99</DestObject>");
    replace(text, "<DestObject>Object5</DestObject><ConnectionType>Connection3</ConnectionType>",
            "<DestObject>Object5</DestObject><ConnectionType>Connection7</ConnectionType>");
    replace(text, "<DestObject>Object5</DestObject><ConnectionType>Connection1</ConnectionType>",
            "<DestObject></DestObject><ConnectionType>Connection1</ConnectionType>");
    // A connection to an object the description lacks is named, with both its ends.
    ::unsetenv("QORVA_LOG");
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(draw(text, "out.svg"), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ::setenv("QORVA_LOG", "quiet", 1);
    EXPECT_NE(said.find("the connection from Object1 to Object99 is left out: the description has no object Object99"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("a connection from Object6 names no object: it is left out"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    SavedDrawing d;
    ASSERT_NO_FATAL_FAILURE(loadDrawing(path("out.svg"), d));
    EXPECT_EQ(d.diagram.selectAll("//mxCell[@edge='1']").size(), 8u);
}

// An object whose levels lie outside the grid is left out of the drawing, named in a warning, and
// so are its connections: no shape and no connector end stands off the page.
TEST_F(DrawerTest, AnObjectOutsideTheGridIsLeftOutWithAWarning) {
    // The switch (Object5) is wired to both backup servers, two bridges and the storage.
    const struct {
        const char* position;
        const char* levels;
    } cases[] = {{"<HorizontalLevel>-1</HorizontalLevel><VerticalLevel>2</VerticalLevel>", "horizontal level -1, vertical level 2"},
                 {"<HorizontalLevel>3</HorizontalLevel><VerticalLevel>2</VerticalLevel>", "horizontal level 3, vertical level 2"},
                 {"<HorizontalLevel>0</HorizontalLevel><VerticalLevel>6</VerticalLevel>", "horizontal level 0, vertical level 6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        std::string text = san();
        const std::size_t at = text.find("<HorizontalLevel>", text.find("<Object5>"));
        text.replace(at, std::string("<HorizontalLevel>1</HorizontalLevel><VerticalLevel>2</VerticalLevel>").size(), c.position);
        ::unsetenv("QORVA_LOG");
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(draw(text, "out.svg"), 0);
        const std::string said = ::testing::internal::GetCapturedStderr();
        ::setenv("QORVA_LOG", "quiet", 1);
        EXPECT_NE(said.find(std::string("the object Object5 (Interconnect) at ") + c.levels +
                            " lies outside the grid of 3 by 6 levels: it is left out of the drawing, with its connections"),
                  std::string::npos)
            << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

        SavedDrawing d;
        ASSERT_NO_FATAL_FAILURE(loadDrawing(path("out.svg"), d));
        EXPECT_FALSE(d.objectWith("FibreChannelSwitchName", "Interconnect"));
        // The other ten objects, and the five connections that do not touch the switch.
        const auto edges = d.diagram.selectAll("//object[mxCell/@edge='1']");
        EXPECT_EQ(d.diagram.selectAll("//object").size() - edges.size(), 10u);
        EXPECT_EQ(edges.size(), 5u);
        EXPECT_TRUE(d.diagram.selectAll("//mxCell[@edge='1' and (not(@source) or not(@target))]").empty());
        const xml::Node model = d.diagram.selectSingle("//mxGraphModel");
        const double width = std::atof(model.attribute("pageWidth").c_str());
        const double height = std::atof(model.attribute("pageHeight").c_str());
        const DrawingGeometry g = geometryOf(d.svg);
        for (const Rect& s : g.shapes) {
            EXPECT_GE(s.left, 0) << s.what;
            EXPECT_GE(s.top, 0) << s.what;
            EXPECT_LE(s.right, width) << s.what;
            EXPECT_LE(s.bottom, height) << s.what;
        }
        for (const Line& l : g.lines)
            for (const auto& [x, y] : l.points) {
                EXPECT_TRUE(x >= 0 && x <= width && y >= 0 && y <= height) << x << "," << y;
            }
    }
}

// A connection from an object to itself is drawn as a loop outside the object, from its right
// side round to its left, never straight through it.
TEST_F(DrawerTest, AConnectionToItselfLoopsOutsideTheObject) {
    std::string text = san();
    replace(text, "<DestObject>Object3</DestObject>", "<DestObject>Object1</DestObject>");
    ASSERT_EQ(draw(text, "out.svg"), 0);
    SavedDrawing d;
    ASSERT_NO_FATAL_FAILURE(loadDrawing(path("out.svg"), d));
    const DrawingGeometry g = geometryOf(d.svg);
    for (const std::string& fault : g.faults()) ADD_FAILURE() << fault;
    const auto own = std::find_if(g.shapes.begin(), g.shapes.end(), [](const Rect& s) { return s.what == "Server Name: Mail-01"; });
    ASSERT_NE(own, g.shapes.end());
    int loops = 0;
    for (const Line& l : g.lines) {
        const auto [x0, y0] = l.points.front();
        const auto [x1, y1] = l.points.back();
        if (!own->touches(x0, y0) || !own->touches(x1, y1)) continue;
        ++loops;
        EXPECT_NEAR(x0, own->right, 1.0);
        EXPECT_NEAR(x1, own->left, 1.0);
        EXPECT_FALSE(l.crosses(*own));
        EXPECT_GE(l.points.size(), 4u);  // out, round and back in
    }
    EXPECT_EQ(loops, 1);
}

// A drawing taller than the paper keeps the footer note below every object and its text.
TEST_F(DrawerTest, TheFooterNoteStaysBelowATallDrawing) {
    std::string text = san();
    replace(text, "<HorizontalLevels>3</HorizontalLevels>", "<HorizontalLevels>16</HorizontalLevels>");
    // One object a band: the eleven objects of the solution and five more LAN servers stand one
    // under the other, sixteen rows on paper eleven inches high.
    const std::size_t first = text.find("<Object1>"), firstEnd = text.find("</Object1>") + 10;
    std::string more;
    for (int n = 12; n <= 16; ++n)
        more += std::regex_replace(text.substr(first, firstEnd - first), std::regex("Object1>"),
                                   "Object" + std::to_string(n) + ">");
    text.insert(text.find("</Objects>"), more);
    const std::regex level("<HorizontalLevel>[0-9]+</HorizontalLevel><VerticalLevel>[0-9]+</VerticalLevel>");
    std::string placed;
    int band = 0;
    std::sregex_iterator it(text.begin(), text.end(), level), end;
    std::size_t from = 0;
    for (; it != end; ++it) {
        placed += text.substr(from, static_cast<std::size_t>(it->position()) - from) + "<HorizontalLevel>" +
                  std::to_string(band++) + "</HorizontalLevel><VerticalLevel>0</VerticalLevel>";
        from = static_cast<std::size_t>(it->position() + it->length());
    }
    placed += text.substr(from);
    ASSERT_EQ(draw(placed, "out.svg"), 0);
    SavedDrawing d;
    ASSERT_NO_FATAL_FAILURE(loadDrawing(path("out.svg"), d));
    const xml::Node note = d.svg.selectSingle("//*[local-name()='text'][starts-with(., 'NOTE:')]");
    ASSERT_TRUE(note);
    const double noteTop = std::atof(note.attribute("y").c_str()) - 0.76 * 9;
    const DrawingGeometry g = geometryOf(d.svg);
    ASSERT_EQ(g.shapes.size(), 16u);
    for (const Rect& s : g.shapes) EXPECT_LT(s.bottom, noteTop) << s.what;
    for (const Rect& t : g.labels) EXPECT_LT(t.bottom, noteTop) << t.what;
}

TEST_F(DrawerTest, ConnectorToAnObjectWithoutShapeKeepsThatEndLoose) {
    std::string text = san();
    replace(text, "<State>PreSwitchState</State>", "<State>NoSuchState</State>");  // no master, no shape
    ASSERT_EQ(draw(text, "out.xml"), 0);
    xml::Document diagram;
    ASSERT_TRUE(diagram.loadXml(fileText(path("out.xml"))));
    // The two backup servers and the storage still get their connectors to the switch, glued at
    // their own end only.
    const auto loose = diagram.selectAll("//mxCell[@edge='1' and @source and not(@target)]");
    EXPECT_EQ(loose.size(), 3u);
    EXPECT_EQ(diagram.selectAll("//object[@FibreChannelSwitchName]").size(), 0u);
}

}  // namespace
}  // namespace qorva::canvas::testing
