// Nothing is drawn off the page: an object at any level of the grid, its first and last included,
// stands on the page with its connectors; an object one level past the grid is left out with a
// warning; and a drawing that already stood on the page is saved as it always was.
#include "canvas/diagram_drawer.h"
#include "canvas/diagram_reader.h"
#include "platform/drawing/save.h"
#include "tests/canvas/canvas_fixture.h"
#include "tests/canvas/svg_geometry.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace qorva::canvas::testing {
namespace {

class PageBoundsTest : public CanvasTest {
protected:
    // The sample SAN description on a grid of 4 bands and 3 column groups, with three more LAN
    // servers: band 1 holds the five LAN servers (a full column), the backup servers and, in
    // group 2, the bridges and the tape devices; band 2 the shared storage alone, in group 2;
    // the switch (Object5) stands at the levels given.
    static std::string description(int horizontal, int vertical) {
        std::string text = descriptionText("san-solution.xml");
        replaceOnce(text, "<HorizontalLevels>3</HorizontalLevels><VerticalLevels>6</VerticalLevels>",
                    "<HorizontalLevels>4</HorizontalLevels><VerticalLevels>3</VerticalLevels>");
        const std::size_t first = text.find("<Object1>"), firstEnd = text.find("</Object1>") + 10;
        std::string more;
        for (int n = 12; n <= 14; ++n) {
            std::string copy = text.substr(first, firstEnd - first);
            for (const std::string from : {"<Object1>", "</Object1>", "Mail-01"}) {
                const std::string to = from == "Mail-01" ? "Mail-" + std::to_string(n)
                                                          : from.substr(0, from.size() - 2) + std::to_string(n) + ">";
                for (std::size_t at = copy.find(from); at != std::string::npos; at = copy.find(from, at + to.size()))
                    copy.replace(at, from.size(), to);
            }
            more += copy;
        }
        text.insert(text.find("</Objects>"), more);
        const struct {
            const char* object;
            int h, v;
        } places[] = {{"<Object5>", horizontal, vertical}, {"<Object6>", 2, 2},  {"<Object7>", 1, 2},
                      {"<Object8>", 1, 2},                 {"<Object9>", 1, 2},  {"<Object10>", 1, 2},
                      {"<Object11>", 2, 1}};
        for (const auto& p : places) {
            const std::size_t at = text.find("<Position>", text.find(p.object));
            const std::size_t end = text.find("</Position>", at);
            text.replace(at, end - at,
                         "<Position><HorizontalLevel>" + std::to_string(p.h) + "</HorizontalLevel><VerticalLevel>" +
                             std::to_string(p.v) + "</VerticalLevel>");
        }
        return text;
    }
    static void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    // FNV-1a of a saved drawing with today's date put back to the header's field.
    static std::uint64_t hashOf(std::string svg) {
        const std::string today = drawing::todayText();
        for (std::size_t at = svg.find(today); at != std::string::npos; at = svg.find(today, at))
            svg.replace(at, today.size(), "&D");
        std::uint64_t h = 14695981039346656037ull;
        for (unsigned char c : svg) h = (h ^ c) * 1099511628211ull;
        return h;
    }
};

// Every level from 0 to one past the grid on both axes. Band 2 is laid out as tall as the LAN
// servers' column it does not use, so the drawing counts 11 rows on paper 11 inches high although
// its shapes fill fewer: centred by that count, its top row stood above the page. The hashes are
// drawings that stood on the page before it moved such a drawing down: they do not change.
TEST_F(PageBoundsTest, EveryLevelOfTheGridStandsOnThePage) {
    const struct {
        int h, v;
        std::uint64_t hash;  // 0: a drawing that used to reach off the page
    } cases[] = {
        {0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0},  //
        {1, 0, 0}, {1, 1, 0}, {1, 2, 0x320dea8c53af4479ull}, {1, 3, 0},  //
        {2, 0, 0xf5a51420e0ac9cf3ull}, {2, 1, 0}, {2, 2, 0}, {2, 3, 0},  //
        {3, 0, 0xadb8781dc25cdd36ull}, {3, 1, 0x6216f5355c2a6468ull}, {3, 2, 0x64b7be018faf67c4ull}, {3, 3, 0},  //
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("switch at horizontal level " + std::to_string(c.h) + ", vertical level " + std::to_string(c.v));
        const bool inside = c.h < 4 && c.v < 3;
        DiagramModel model;
        ASSERT_EQ(DiagramXmlReader().ParseDiagramXml(description(c.h, c.v), model), 0);
        model.outputPath = path("out.svg").string();
        ::unsetenv("QORVA_LOG");
        ::testing::internal::CaptureStderr();
        const int drawn = DiagramDrawer().DrawDiagram(model);
        const std::string said = ::testing::internal::GetCapturedStderr();
        ::setenv("QORVA_LOG", "quiet", 1);
        ASSERT_EQ(drawn, 0);
        if (inside) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find("the object Object5 (Interconnect) at horizontal level " + std::to_string(c.h) +
                                ", vertical level " + std::to_string(c.v) + " lies outside the grid of 4 by 3 levels"),
                      std::string::npos)
                << said;
        }

        SavedDrawing d;
        ASSERT_NO_FATAL_FAILURE(loadDrawing(path("out.svg"), d));
        EXPECT_EQ(static_cast<bool>(d.objectWith("FibreChannelSwitchName", "Interconnect")), inside);
        double width = 0, height = 0;
        ASSERT_EQ(std::sscanf(d.svg.root().attribute("viewBox").c_str(), "0 0 %lf %lf", &width, &height), 2);
        // A drawing that reached above the page fits the paper: it moves down onto the page, which
        // keeps the paper's size.
        if (!c.hash) {
            EXPECT_EQ(width, 850);
            EXPECT_EQ(height, 1100);
        }
        const DrawingGeometry g = geometryOf(d.svg);
        EXPECT_EQ(g.shapes.size(), inside ? 14u : 13u);
        EXPECT_EQ(g.lines.size(), inside ? 14u : 8u);
        for (const Rect& s : g.shapes)
            EXPECT_TRUE(s.left >= 0 && s.top >= 0 && s.right <= width && s.bottom <= height)
                << s.what << " at " << s.left << "," << s.top << " to " << s.right << "," << s.bottom << " on a page of "
                << width << " by " << height;
        for (const Line& l : g.lines)
            for (const auto& [x, y] : l.points)
                EXPECT_TRUE(x >= 0 && x <= width && y >= 0 && y <= height) << "connector point " << x << "," << y;
        const std::uint64_t hash = hashOf(fileText(path("out.svg")));
        if (c.hash) {
            EXPECT_EQ(hash, c.hash);
        }
    }
}

}  // namespace
}  // namespace qorva::canvas::testing
