// The drawing program's model: the shipped stencil and template, shapes with property rows,
// connectors, formulas, page fitting and the path rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/drawing/drawing.h"
#include "platform/drawing/layout.h"

namespace qorva::drawing {
namespace {

// Checks the drawing model through its public calls, from loading a stencil to laying out a
// crowded page. The plain tests cover stencil loading, formulas and path rules on their own; the
// DrawingTest ones open a new document from the template, drop masters of its stencil as shapes,
// then glue, move, fit or lay them out and compare coordinates. Those coordinates have y growing
// upwards, and a shape's pin is its centre, so its edges are the pin plus or minus half its width
// or height. Connectors are glued and routed before layoutPage computes separate paths and label
// boxes for the page.
const std::string kData = QORVA_DRAWING_DATA_DIR;

TEST(Stencil, ShippedStencilHasEveryMasterTheDescriptionsName) {
    std::string error;
    auto stencil = Stencil::load(kData + "/qorva.vss", &error);
    ASSERT_TRUE(stencil) << error;
    const char* shapes[] = {"1-Existing Server", "2-Existing Server +", "3-Existing Server +", "4-Existing Server ++",
                            "5-Existing Server ++", "6-Existing Server +", "7-Existing Server +", "1-Server",
                            "2-Server +", "3-Server ++", "4-Server +", "Bridge", "Existing Bridge", "Automation",
                            "Existing Automation", "Autoloader", "Existing Autoloader", "Tape", "Existing Tape",
                            "Tape Enclosure", "Existing Tape Enclosure", "Shared Storage", "Existing Shared Storage",
                            "Switch", "Existing Switch"};
    // Holds the artwork text of each master seen so far. insert().second is false when the same
    // text is already there, which is how two masters that draw alike are caught.
    std::set<std::string> artworks;
    for (const char* name : shapes) {
        const Master* m = stencil->find(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->kind, MasterKind::Shape) << name;
        EXPECT_FALSE(m->viewBox.empty()) << name;
        EXPECT_TRUE(artworks.insert(m->artwork).second) << name << " draws the same as another master";
        EXPECT_FALSE(m->labelRows.empty()) << name;
    }
    // Stroke and dash are joined into one key, so two connectors may share a colour or a dash
    // pattern but not both. Three names must leave three keys.
    std::set<std::string> lineStyles;
    for (const char* name : {"Ethernet", "SCSI", "Fibre MM"}) {
        const Master* m = stencil->find(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->kind, MasterKind::Connector);
        lineStyles.insert(m->stroke + "/" + m->dash);
    }
    EXPECT_EQ(lineStyles.size(), 3u);
    // The 25 shapes and 3 connectors named above make 28, so a master added to the stencil without
    // being listed here fails the test too.
    EXPECT_EQ(stencil->masters().size(), 28u);
    EXPECT_EQ(stencil->find("ethernet"), nullptr);  // names are case-sensitive
}

TEST(Stencil, ArtworkIsLoadedWithoutAnythingThatRunsScript) {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char dir[] = "/tmp/qstencil-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/hostile.vss";
    {
        // The inner block closes the stream, so the whole text is on disk before load reads it.
        std::ofstream out(file);
        // The raw strings use the delimiter x because the markup itself contains a parenthesis
        // followed by a quote, as in onload="alert(4)", which would end a plain raw string. The
        // link's address hides its scheme behind a leading space, mixed case and a tab reference,
        // so a plain search for "javascript:" would not find it.
        out << R"x(<Stencil><Master Name="M" Kind="Shape"><Art viewBox="0 0 10 10">)x"
               R"x(<script>alert(1)</script><svg:script xmlns:svg="http://www.w3.org/2000/svg">alert(2)</svg:script>)x"
               R"x(<foreignObject><iframe xmlns="http://www.w3.org/1999/xhtml" src="javascript:alert(3)"/></foreignObject>)x"
               R"x(<!-- note --><?pi x?>)x"
               R"x(<g onload="alert(4)" ONCLICK="alert(5)"><rect id="keep" x="1" y="1" width="8" height="8" fill="#123456"/>)x"
               R"x(<a xlink:href=" Java&#9;Script:alert(6)" xmlns:xlink="http://www.w3.org/1999/xlink"><text>t</text></a>)x"
               R"x(<set attributeName="href" to="javascript:alert(7)"/>)x"
               R"x(<style>rect { fill: url(javascript:alert(8)) }</style><style>rect { stroke: #000 }</style></g>)x"
               R"x(</Art></Master></Stencil>)x";
    }
    std::string error;
    auto stencil = Stencil::load(file, &error);
    // The folder goes before the first assertion on the result, so a failed load leaves nothing in
    // /tmp. The artwork is read after this, so it has to come from memory.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(stencil) << error;
    const std::string art = stencil->find("M")->artwork;
    // The search is case-sensitive, hence both spellings of "script". "alert" stands in each
    // numbered payload, so one that survives under another element or attribute is still found.
    for (const char* banned : {"script", "Script", "foreignObject", "iframe", "onload", "ONCLICK", "alert", "note", "<?"})
        EXPECT_EQ(art.find(banned), std::string::npos) << banned << " in " << art;
    // What draws stays as it was.
    for (const char* kept : {"<rect id=\"keep\" x=\"1\" y=\"1\" width=\"8\" height=\"8\" fill=\"#123456\"/>", "<text>t</text>",
                             "<set attributeName=\"href\"/>", "stroke: #000"})
        EXPECT_NE(art.find(kept), std::string::npos) << kept << " missing from " << art;
}

TEST(Formula, TextConstantsNumbersAndArithmetic) {
    struct Case {
        const char* formula;
        bool ok, isText;
        std::string text;
        double number;
    };
    // With Width 0.8 and Height 0.5, (0.8 * 5) / 4 gives 1.0 and -0.5 + 1 gives 0.5. Inside a text
    // constant a doubled quote stands for one quote. The last four cases have no value: an
    // unclosed text, something left over after a text, a division by zero and a name that is not
    // known.
    const Case cases[] = {
        {"\"Server Name\"", true, true, "Server Name", 0},
        {"\"say \"\"hi\"\"\"", true, true, "say \"hi\"", 0},
        {"\"\"", true, true, "", 0},
        {"250", true, false, "", 250},
        {"(Width * 5)/4", true, false, "", 1.0},  // Width 0.8
        {"-Height + 1", true, false, "", 0.5},
        {"\"open", false, false, "", 0},
        {"\"a\" b", false, false, "", 0},
        {"1/0", false, false, "", 0},
        {"Depth", false, false, "", 0},
    };
    for (const Case& c : cases) {
        auto v = evaluateFormula(c.formula, 0.8, 0.5);
        // A mismatch here ends the test, because the lines below read the value and need it to be
        // there when the case says so.
        ASSERT_EQ(v.has_value(), c.ok) << c.formula;
        if (!v) continue;
        EXPECT_EQ(v->isText, c.isText) << c.formula;
        if (c.isText)
            EXPECT_EQ(v->text, c.text) << c.formula;
        else
            EXPECT_DOUBLE_EQ(v->number, c.number) << c.formula;
    }
    // Quoting wraps the text in quotes and doubles each quote within it. The next line goes the
    // whole way round: x""y is written with four quotes in the middle and evaluates back to two.
    EXPECT_EQ(quoteFormulaText("a \"b\""), "\"a \"\"b\"\"\"");
    EXPECT_EQ(evaluateFormula(quoteFormulaText("x\"\"y"))->text, "x\"\"y");
}

TEST(FilePath, EitherSeparatorAndNeverAFileAtTheRoot) {
    EXPECT_FALSE(resolveFilePath(""));
    EXPECT_FALSE(resolveFilePath("\\qorva.vss"));  // an empty folder setting
    EXPECT_FALSE(resolveFilePath("/qorva.vst"));
    // The rule applies to the path after ".." is resolved: /tmp/../qorva.vss comes down to
    // /qorva.vss, which lies at the root.
    EXPECT_FALSE(resolveFilePath("/tmp/../qorva.vss"));
    EXPECT_EQ(resolveFilePath("\\opt\\qorva\\diagrams\\qorva.vss")->string(), "/opt/qorva/diagrams/qorva.vss");
    EXPECT_EQ(resolveFilePath("/opt//qorva/./qorva.vss")->string(), "/opt/qorva/qorva.vss");
}

// Gives each test its own document made from the shipped template, closed again afterwards.
class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = Application::start();
        doc = app->addDocument(kData + "/qorva.vst", &error);
        ASSERT_TRUE(doc) << error;
    }
    void TearDown() override {
        // googletest runs TearDown even when an assertion in SetUp failed, and then doc may be
        // null.
        if (doc) app->close(doc);
    }
    // The name must be one the stencil has: find returns null for an unknown one, and the result
    // is dereferenced unchecked.
    const Master& master(const char* name) { return *doc->stencil()->find(name); }

    // Declared before doc, so the fixture lets go of the document first when its members are
    // destroyed in reverse order.
    std::shared_ptr<Application> app;
    std::shared_ptr<Document> doc;
    std::string error;
};

TEST_F(DrawingTest, TemplateOpensItsStencilOnceForTheProcess) {
    EXPECT_DOUBLE_EQ(doc->paperWidth(), 8.5);
    EXPECT_DOUBLE_EQ(doc->paperHeight(), 11);
    EXPECT_DOUBLE_EQ(doc->page().width(), 8.5);
    // The template was opened with a slash and the stencil is looked up with a backslash. Both
    // spellings must lead to the same loaded object, which the pointer comparison below confirms.
    auto stencil = app->findStencil(kData + "\\qorva.vss");
    ASSERT_TRUE(stencil);
    EXPECT_EQ(stencil, doc->stencil());
    // Counts are compared with this starting value instead of a fixed number, so the test does not
    // depend on what else is open.
    const std::size_t open = app->documentCount();
    auto second = app->addDocument(kData + "/qorva.vst");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stencil(), stencil);  // not loaded again
    EXPECT_EQ(app->documentCount(), open + 1);
    app->close(second);
    EXPECT_EQ(app->documentCount(), open);
    EXPECT_FALSE(app->addDocument(kData + "/missing.vst", &error));
    EXPECT_FALSE(app->addDocument("\\qorva.vst"));
    EXPECT_FALSE(app->findStencil(""));
}

TEST_F(DrawingTest, PropertyRowsRefuseEmptyAndRepeatedNames) {
    Shape* s = doc->page().drop(master("1-Server"), 2, 3);
    ASSERT_NE(s, nullptr);
    // addRow gives an optional index, so row 0 is a success and differs from a refusal, which
    // holds no value. Indexes count up from 0 in the order of adding.
    EXPECT_EQ(s->addRow("ServerName"), 0);
    EXPECT_EQ(s->addRow("Type"), 1);
    EXPECT_FALSE(s->addRow("Type"));
    EXPECT_FALSE(s->addRow(""));
    EXPECT_FALSE(s->addRow("bad\nname"));
    EXPECT_TRUE(s->setLabelFormula(0, "\"Server Name\""));
    // Without the C++ escapes the formula reads "Backup ""A""", which evaluates to Backup "A".
    EXPECT_TRUE(s->setValueFormula(0, "\"Backup \"\"A\"\"\""));
    // Only rows 0 and 1 exist at this point, so an index past the end is refused and no row is
    // created for it.
    EXPECT_FALSE(s->setValueFormula(5, "1"));
    EXPECT_EQ(s->rows()[0].label, "Server Name");
    EXPECT_EQ(s->rows()[0].value, "Backup \"A\"");
    EXPECT_EQ(s->text(), "Backup \"A\"");  // the server masters show the server name
    EXPECT_TRUE(s->deleteRow(0));
    EXPECT_FALSE(s->deleteRow(3));
    EXPECT_EQ(s->rowCount(), 1);
    // The row with the server name was the one deleted, so the shape has nothing left to show: its
    // text follows the rows and is not a copy kept from before.
    EXPECT_EQ(s->text(), "");
    s->setTextWidthFormula("(Width * 5)/4");
    EXPECT_DOUBLE_EQ(s->textWidth(), master("1-Server").width * 5 / 4);
}

TEST_F(DrawingTest, ConnectorsFollowTheShapesTheyAreGluedTo) {
    Page& page = doc->page();
    Shape* a = page.drop(master("1-Server"), 1, 8);
    Shape* b = page.drop(master("Automation"), 4, 6);
    Shape* line = page.drop(master("SCSI"), 0, 0);
    ASSERT_TRUE(a && b && line);
    EXPECT_FALSE(a->glueBegin(*b, Shape::Side::Right));  // only connectors glue
    EXPECT_FALSE(line->glueEnd(*line, Shape::Side::Left));
    ASSERT_TRUE(line->glueBegin(*a, Shape::Side::Right));
    ASSERT_TRUE(line->glueEnd(*b, Shape::Side::Left));
    line->route();
    // The shape is pinned at x = 1, so its right side lies half a width further on. The other end
    // meets b's left side, half a width before x = 4.
    EXPECT_DOUBLE_EQ(line->beginPoint().x, 1 + a->width() / 2);
    EXPECT_DOUBLE_EQ(line->endPoint().x, 4 - b->width() / 2);
    // Four points make three segments. The line leaves at a's height, 8, turns down between the
    // shapes and arrives at b's height, 6, so the two inner points carry those heights.
    ASSERT_EQ(line->path().size(), 4u);  // right, down, right
    EXPECT_DOUBLE_EQ(line->path()[1].y, 8);
    EXPECT_DOUBLE_EQ(line->path()[2].y, 6);
    // There is no second call to route here: moving b from x = 4 to 5 must carry the glued end
    // along by itself.
    b->moveBy(1, 0);
    EXPECT_DOUBLE_EQ(line->endPoint().x, 5 - b->width() / 2);

    Shape* loose = page.drop(master("Ethernet"), 0, 0);
    ASSERT_TRUE(loose->glueEnd(*a, Shape::Side::Left));
    EXPECT_DOUBLE_EQ(loose->beginPoint().x, 0);  // the unglued end stays where it was dropped
    EXPECT_DOUBLE_EQ(loose->beginPoint().y, 0);
}

TEST_F(DrawingTest, FittingThePageMovesOnlyADrawingThatPassesTheMargins) {
    Page& page = doc->page();
    Shape* a = page.drop(master("1-Server"), 2, 5);
    page.fitToDrawing();
    EXPECT_DOUBLE_EQ(a->pinY(), 5);  // inside the margins: nothing moves, nothing shrinks
    EXPECT_DOUBLE_EQ(page.width(), 8.5);
    EXPECT_DOUBLE_EQ(page.height(), 11);

    Shape* low = page.drop(master("1-Server"), 12, -2);
    page.fitToDrawing();
    // The lower shape's bottom edge was at -2 - h/2 and has to reach 0.25, so the whole drawing
    // rises by 2.25 + h/2. The first shape must rise by the same amount, which keeps their
    // distance.
    EXPECT_NEAR(low->pinY() - low->height() / 2, 0.25, 1e-9);  // moved up onto the bottom margin
    EXPECT_NEAR(a->pinY(), 5 + (0.25 - (-2 - low->height() / 2)), 1e-9);
    // The page grows to the right edge of the far shape plus a margin of 0.25. The shapes' x
    // positions stay, so 12 is still the pin.
    EXPECT_NEAR(page.width(), 12 + low->width() / 2 + 0.25, 1e-9);
}

// A column of devices with long names beside a column of servers, and a line from a server to a
// device two columns away: the texts stay between the shapes, and the line goes round them.
TEST_F(DrawingTest, LayoutKeepsTextsBetweenShapesAndLinesAroundThem) {
    Page& page = doc->page();
    // Drops a shape and gives it the property row that its kind shows as text. The comparison goes
    // through std::string because two char pointers would compare addresses, not letters.
    auto named = [&](const char* m, double x, double y, const std::string& name) {
        Shape* s = page.drop(master(m), x, y);
        const int row = *s->addRow(m == std::string("Automation") ? "LibraryName" : "ServerName");
        s->setValueFormula(row, quoteFormulaText(name));
        s->setTextWidthFormula("(Width * 5)/4");
        return s;
    };
    const std::string longName = "Korvath TL-6000 modular LTO-2 library, up to 6 drives and 60 slots, embedded router";
    std::vector<Shape*> devices;
    // The devices stand at x = 3 and heights 8, 7 and 6, so each label has less than one unit
    // before the next device begins.
    for (int row = 0; row < 3; ++row) devices.push_back(named("Automation", 3, 8 - row, longName));
    Shape* server = named("1-Server", 1, 7, "ServerWithAVeryLongUnbrokenNameThatNeedsCutting");
    Shape* between = named("1-Server", 2, 7, "between");
    Shape* line = page.drop(master("SCSI"), 0, 0);
    line->glueBegin(*server, Shape::Side::Right);
    line->glueEnd(*devices[0], Shape::Side::Left);
    line->route();

    const PageLayout layout = layoutPage(page);
    // The last device is left out because nothing stands below it to limit its label.
    for (std::size_t i = 0; i + 1 < devices.size(); ++i) {
        const LabelLayout& label = layout.labels.at(devices[i]);
        ASSERT_LE(label.lines.size(), 3u);
        // The ellipsis is one character but three bytes in UTF-8, hence the last three bytes of
        // the line.
        EXPECT_EQ(label.lines.back().substr(label.lines.back().size() - 3), "\xE2\x80\xA6") << "cut with an ellipsis";
        const double nextTop = devices[i + 1]->pinY() + devices[i + 1]->height() / 2;
        EXPECT_GT(label.bottom, nextTop + 0.05) << "room for a line above the next device";
        EXPECT_LE(label.right - label.left, 0.9 + 1e-9) << "half way to the next column at most";
    }
    const LabelLayout& cut = layout.labels.at(server);
    // This name has no spaces, so it can only be made to fit by breaking or cutting inside the
    // word.
    for (const std::string& l : cut.lines) EXPECT_LE(labelTextWidth(l), server->textWidth() + 1e-9) << l;

    // The straight route would cross the shape between; the laid-out path passes no shape but
    // its two ends' and no text.
    const std::vector<Point>& path = layout.paths.at(line);
    ASSERT_GE(path.size(), 4u);
    // Whether a segment of the path runs through the inside of a box (its edge does not count).
    auto crosses = [&](double left, double right, double bottom, double top) {
        for (std::size_t i = 1; i < path.size(); ++i) {
            const double x0 = std::min(path[i - 1].x, path[i].x), x1 = std::max(path[i - 1].x, path[i].x);
            const double y0 = std::min(path[i - 1].y, path[i].y), y1 = std::max(path[i - 1].y, path[i].y);
            // Segments are taken as either vertical or horizontal. A vertical one crosses when its
            // x lies strictly between the sides and its y range overlaps the box; a horizontal one
            // is tested the other way round. For example, (1,7) to (3,7) crosses a box from x 1.8
            // to 2.2 and y 6.8 to 7.2.
            const bool vertical = x0 == x1;
            if (vertical ? (left < x0 && x0 < right && y0 < top && y1 > bottom)
                         : (bottom < y0 && y0 < top && x0 < right && x1 > left))
                return true;
        }
        return false;
    };
    for (const Shape* s : {between, devices[1], devices[2]})
        EXPECT_FALSE(crosses(s->pinX() - s->width() / 2, s->pinX() + s->width() / 2, s->pinY() - s->height() / 2,
                             s->pinY() + s->height() / 2));
    // The labels of the line's own two shapes are included here, unlike their outlines above.
    for (const auto& [shape, label] : layout.labels) EXPECT_FALSE(crosses(label.left, label.right, label.bottom, label.top));
    EXPECT_DOUBLE_EQ(path.front().x, server->pinX() + server->width() / 2);
    EXPECT_DOUBLE_EQ(path.back().x, devices[0]->pinX() - devices[0]->width() / 2);
}

// A long band of server columns: lines to far columns, one to another row and one along its own
// row, run out to the free lane beside their shape, along a free row between the shapes and into
// the far shape's lane, with the fewest bends and crossing no shape.
TEST_F(DrawingTest, LayoutRoutesLinesAcrossALongBandOnOneFreeRow) {
    Page& page = doc->page();
    constexpr int kColumns = 40;
    std::vector<std::vector<Shape*>> grid(kColumns);
    // Column c stands at x = 1 + c and row r at y = 7 - r, so the band runs from x = 1 to 40 with
    // rows at 7, 6 and 5.
    for (int c = 0; c < kColumns; ++c)
        for (int r = 0; r < 3; ++r) grid[c].push_back(page.drop(master("1-Server"), 1 + c, 7 - r));
    auto connect = [&](Shape* from, Shape* to) {
        Shape* line = page.drop(master("SCSI"), 0, 0);
        line->glueBegin(*from, Shape::Side::Right);
        line->glueEnd(*to, Shape::Side::Left);
        line->route();
        return line;
    };
    struct Case {
        int fromColumn, fromRow, toColumn, toRow;
    };
    // The first line runs from (1,6) to (40,5) and the second along its own row from (3,7) to
    // (36,7). The third goes backwards from (38,5) to (2,7), yet still leaves on the right and
    // arrives on the left.
    const Case cases[] = {{0, 1, kColumns - 1, 2}, {2, 0, kColumns - 5, 0}, {kColumns - 3, 2, 1, 0}};
    std::vector<Shape*> lines;
    for (const Case& c : cases) lines.push_back(connect(grid[c.fromColumn][c.fromRow], grid[c.toColumn][c.toRow]));

    const PageLayout layout = layoutPage(page);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        const Shape& from = *grid[cases[k].fromColumn][cases[k].fromRow];
        const Shape& to = *grid[cases[k].toColumn][cases[k].toRow];
        const std::vector<Point>& path = layout.paths.at(lines[k]);
        // Out to the lane, to a free row, along it, to the far row, into the shape: four bends.
        ASSERT_EQ(path.size(), 6u);
        EXPECT_DOUBLE_EQ(path.front().x, from.pinX() + from.width() / 2);
        EXPECT_DOUBLE_EQ(path.back().x, to.pinX() - to.width() / 2);
        // Points 2 and 3 are the ends of the long run along the free row; points 1 and 4 are the
        // turns into and out of the two lanes.
        EXPECT_DOUBLE_EQ(path[2].y, path[3].y);
        for (std::size_t i = 1; i < path.size(); ++i) {
            const double x0 = std::min(path[i - 1].x, path[i].x), x1 = std::max(path[i - 1].x, path[i].x);
            const double y0 = std::min(path[i - 1].y, path[i].y), y1 = std::max(path[i - 1].y, path[i].y);
            EXPECT_TRUE(x0 == x1 || y0 == y1) << "orthogonal";
            for (const auto& column : grid)
                for (const Shape* s : column) {
                    // Compared by address: the path has to touch its own two shapes, so they are
                    // left out.
                    if (s == &from || s == &to) continue;
                    // The segment is treated as a box with no thickness, so one test serves both
                    // directions. The comparisons are strict, and a line running exactly along an
                    // edge does not count as crossing.
                    const bool inside = x0 < s->pinX() + s->width() / 2 && x1 > s->pinX() - s->width() / 2 &&
                                        y0 < s->pinY() + s->height() / 2 && y1 > s->pinY() - s->height() / 2;
                    EXPECT_FALSE(inside) << "segment " << i << " crosses the shape at " << s->pinX() << ", " << s->pinY();
                }
        }
    }
}

}  // namespace
}  // namespace qorva::drawing
