// Every drawing of the sample answers, of their customized forms and of generated answers with
// many servers is legible: sized by the planning server on the sample catalogue, each solution
// re-opened, described by the diagram description builder and drawn by the drawing server, and
// the saved SVG measured: no text on a shape or on another text, no line across a shape it does
// not join or across a text; and the editable diagram saved with it gives every shape a text
// block five quarters of the shape's width, inside which the drawn lines stay.
#include <random>
#include <regex>
#include <set>

#include "canvas/visio_object.h"
#include "interfaces/qorva_draw.h"
#include "interfaces/qorva_solution_mgr.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "tests/canvas/canvas_fixture.h"
#include "tests/canvas/svg_geometry.h"

namespace qorva::canvas::testing {
namespace {

namespace fs = std::filesystem;

std::string request(const std::string& name) { return fileText(fs::path(QORVA_SAMPLE_REQUESTS_DIR) / name); }

// A DAS request with `servers` servers: the sample's two servers copied under new names, so
// that the diagram holds long columns of servers beside the tape devices.
std::string manyServers(const std::string& sample, int servers) {
    std::string text = request(sample);
    const std::size_t begin = text.find("<ServerInfo>"), end = text.rfind("</ServerInfo>") + 13;
    const std::string pair = text.substr(begin, end - begin);
    std::string all;
    for (int n = 0; n * 2 < servers; ++n)
        all += std::regex_replace(pair, std::regex("<ServerName>([^<]*)</ServerName>"),
                                  "<ServerName>$1-rack" + std::to_string(n) + "-warehouse-east</ServerName>");
    return text.substr(0, begin) + all + text.substr(end);
}

// The shipped sample description with its stencil and template paths pointed at the shipped data.
std::string sampleDescription() {
    std::string text = request("diagram-description.xml");
    const std::string marker = "@VISIOPATH@";
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
        text.replace(at, marker.size(), QORVA_DRAWING_DATA_DIR);
    return text;
}

// The element `<tag>...</tag>` of a text (empty when there is none).
std::string element(const std::string& text, const std::string& tag) {
    const std::size_t begin = text.find("<" + tag + ">"), end = text.find("</" + tag + ">");
    return begin == std::string::npos || end == std::string::npos ? "" : text.substr(begin, end + tag.size() + 3 - begin);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Where the clients of a fan and their backup server stand: grid cells (horizontal level, vertical
// level) of the sample's grid of 3 bands and 6 column groups. The clients are dealt over their
// cells in turn; the server comes after them in the description, or before them with
// `serverFirst`; `perColumn` is the clients' MaxItemsInRow (0 keeps the sample's 5).
struct Cell {
    int h, v;
};
struct FanPlaces {
    std::string name;
    std::vector<Cell> clients;
    Cell server;
    bool serverFirst = false;
    int perColumn = 0;
    Cell levels{0, 0};  // the grid's bands and groups; 0 keeps the sample's 3 and 6
};

std::string position(Cell cell) {
    return "<Position><HorizontalLevel>" + std::to_string(cell.h) + "</HorizontalLevel><VerticalLevel>" +
           std::to_string(cell.v) + "</VerticalLevel></Position>";
}

// A fan of `clients` LAN servers into one backup server, from the sample description: its first
// LAN server (Object1) repeated under numbered names, each connected to its backup server
// (Object3), which connects to nothing further, all at the given places.
std::string fan(int clients, const FanPlaces& places) {
    std::string sample = sampleDescription();
    if (places.perColumn > 0) {
        const std::string type = element(sample, "LANServer");
        sample = replaced(sample, type,
                          replaced(type, element(type, "MaxItemsInRow"),
                                   "<MaxItemsInRow>" + std::to_string(places.perColumn) + "</MaxItemsInRow>"));
    }
    if (places.levels.h > 0) {
        sample = replaced(sample, element(sample, "HorizontalLevels"),
                          "<HorizontalLevels>" + std::to_string(places.levels.h) + "</HorizontalLevels>");
        sample = replaced(sample, element(sample, "VerticalLevels"),
                          "<VerticalLevels>" + std::to_string(places.levels.v) + "</VerticalLevels>");
    }
    const std::string client = element(sample, "Object1");
    std::string server = element(sample, "Object3");
    server = replaced(replaced(server, element(server, "Connections"), "<Connections/>"), element(server, "Position"),
                      position(places.server));
    std::string objects;
    for (int n = 1; n <= clients; ++n) {
        const Cell cell = places.clients[static_cast<std::size_t>(n - 1) % places.clients.size()];
        objects += replaced(replaced(replaced(client, element(client, "Position"), position(cell)), "Object1>",
                                     "Object" + std::to_string(n + 3) + ">"),
                            ">Mail-01<", ">Mail-" + std::to_string(n) + "<");
    }
    objects = places.serverFirst ? server + objects : objects + server;
    return sample.substr(0, sample.find("<Objects>")) + "<Objects>" + objects + "</Objects></QorvaCanvas>";
}

class LegibilityTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        std::string error;
        for (const char* lib : {QORVA_MATRIX_LIBRARY, QORVA_PLAN_LIBRARY, QORVA_DRAW_LIBRARY})
            ASSERT_EQ(com::registerLibrary(lib, false, &error), com::S_OK) << error;
        auto store = registry::Store::fromEnvironment();
        const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA";
        store.setValue(key, "XMLPath", registry::Value::string(QORVA_SAMPLE_CATALOGUE_DIR));
        store.setValue(key, "VisioPath", registry::Value::string(QORVA_DRAWING_DATA_DIR));
        ASSERT_EQ(com::createInstance("QorvaPlan.CoQorvaSolutionMgr", nullptr, com::CLSCTX_INPROC_SERVER,
                                      IID_IQorvaSolutionMgr, planner.put()),
                  com::S_OK);
        ASSERT_EQ(com::createInstance("QorvaDraw.CoQorvaDraw", nullptr, com::CLSCTX_INPROC_SERVER, IID_ICoQorvaDraw,
                                      describer.put()),
                  com::S_OK);
        ASSERT_EQ(com::ComObject<VisioObject>::create(nullptr, IID_IVisioObject, drawer.put()), com::S_OK);
    }

    std::string categorized(const std::string& text) {
        com::Variant out, reserve, result;
        EXPECT_EQ(planner->GetCategorizedSolution(com::BStr(text), &out, &reserve, &result), com::S_OK);
        return out.text();
    }
    std::string customized(int operation, const std::string& stored) {
        com::Variant out, reserve, result;
        planner->GetCustomizedSolution(operation, com::BStr(""), com::BStr(stored), &out, &reserve, &result);
        return out.text();
    }

    // Re-opens every solution of an answer, draws it and gives the faults of each drawing.
    void expectLegible(const std::string& name, const std::string& answer) {
        // A customized answer is already re-opened: it is described as it stands, too.
        if (answer.find("<SolutionManipulationInfo") != std::string::npos) expectLegibleDrawing(name + "-as-is", answer);
        std::set<std::string> ids{"0"};  // 0 re-opens the first solution on its own devices
        const std::regex id("<Solution ID=\"([0-9]+)\"");
        for (auto it = std::sregex_iterator(answer.begin(), answer.end(), id); it != std::sregex_iterator(); ++it)
            ids.insert((*it)[1]);
        ASSERT_GT(ids.size(), 1u) << name << ": no solution in " << answer.substr(0, 400);
        for (const std::string& solution : ids) {
            SCOPED_TRACE(name + ", solution " + solution);
            com::Variant reserved, reopened, result;
            ASSERT_EQ(planner->InitSolutionManipulation(com::BStr(answer), std::stoi(solution), &reserved, &reopened,
                                                        &result),
                      com::S_OK);
            expectLegibleDrawing(name + "-" + solution, reopened.text());
        }
    }

    // Describes and draws one re-opened answer and measures the drawing.
    void expectLegibleDrawing(const std::string& name, const std::string& reopened) {
        com::Variant description;
        ASSERT_EQ(describer->GenVisioData(com::Variant::string(com::BStr(reopened)), &description), com::S_OK);
        expectLegibleDescription(name, description.text());
    }

    // Draws one diagram description and measures the drawing; `objects` is how many shapes it
    // must show (0: any number from two).
    void expectLegibleDescription(const std::string& name, const std::string& description, std::size_t objects = 0) {
        const fs::path file = path(name + ".svg");
        const com::Variant text = com::Variant::string(com::BStr(description));
        const com::Variant target = com::Variant::string(com::BStr(file.string()));
        ASSERT_EQ(drawer->GenVisioContent(&text, &target), com::S_OK) << description.substr(0, 300);
        SavedDrawing saved;
        loadDrawing(file, saved);
        const DrawingGeometry g = geometryOf(saved.svg);
        if (objects > 0) {
            EXPECT_EQ(g.shapes.size(), objects);
        }
        EXPECT_GE(g.shapes.size(), 2u);
        EXPECT_FALSE(g.lines.empty());
        for (const std::string& fault : g.faults()) ADD_FAILURE() << fault;
        // The editable diagram keeps each shape's text block at the width the drawer gave it, and
        // the lines the picture shows stay inside it.
        int blocks = 0;
        for (const std::string& fault : textBlockFaults(saved.diagram, g, 5.0 / 4.0, &blocks)) ADD_FAILURE() << fault;
        EXPECT_EQ(blocks, static_cast<int>(g.shapes.size()));
        // QORVA_KEEP_DRAWINGS names a folder that keeps the drawings for a look.
        if (const char* keep = std::getenv("QORVA_KEEP_DRAWINGS"))
            fs::copy_file(file, fs::path(keep) / file.filename(), fs::copy_options::overwrite_existing);
        ++drawings;
    }

    com::ComPtr<IQorvaSolutionMgr> planner;
    com::ComPtr<ICoQorvaDraw> describer;
    com::ComPtr<IVisioObject> drawer;
    int drawings = 0;
};

TEST_F(LegibilityTest, EveryDrawingOfTheSampleAndCustomizedAnswersIsLegible) {
    // Sized requests: the samples, an estate when one is shipped, and generated many-server ones.
    std::vector<std::pair<std::string, std::string>> answers;
    for (const char* sample : {"sizing-das.xml", "sizing-san.xml", "sizing-estate.xml"})
        if (fs::exists(fs::path(QORVA_SAMPLE_REQUESTS_DIR) / sample)) answers.emplace_back(sample, categorized(request(sample)));
    answers.emplace_back("san-8-servers", categorized(manyServers("sizing-san.xml", 8)));
    // Customized forms of the stored samples: devices added, copied, removed and replaced.
    for (int operation : {29, 31, 32, 33, 34})
        answers.emplace_back("stored-das-op" + std::to_string(operation), customized(operation, request("stored-das.xml")));
    for (int operation : {24, 29, 31, 32})
        answers.emplace_back("stored-san-op" + std::to_string(operation), customized(operation, request("stored-san.xml")));
    for (const auto& [name, answer] : answers) expectLegible(name, answer);
    EXPECT_GE(drawings, 10);
}

// The clients in every cell of the grid but the server's, the server in the middle band.
FanPlaces everywhere() {
    FanPlaces places{"everywhere", {}, {1, 2}};
    for (int h = 0; h < 3; ++h)
        for (int v = 0; v < 6; ++v)
            if (h != 1 || v != 2) places.clients.push_back({h, v});
    return places;
}

// Many clients fanned into one backup server: every line reaches the server without crossing a
// client or a text, wherever the server stands against its clients, with a partial last column,
// with the clients spread over the grid, and along columns long enough that a search stops
// exploring the rows of a lane far from its start.
TEST_F(LegibilityTest, FansOfClientsIntoOneBackupServerAreLegible) {
    const std::vector<std::pair<FanPlaces, std::vector<int>>> fans = {
        {{"beside", {{1, 0}}, {1, 1}}, {7, 42}},
        {{"below", {{0, 0}}, {1, 1}}, {7, 42}},
        {{"under-first-column", {{1, 0}}, {2, 0}}, {7, 42}},
        {{"left", {{1, 1}}, {1, 0}}, {23}},
        {{"above-left", {{1, 1}}, {0, 0}}, {23}},
        {{"above", {{1, 1}}, {0, 1}}, {23}},
        {{"among-last", {{1, 1}}, {1, 1}}, {23}},
        {{"among-first", {{1, 1}}, {1, 1}, true}, {23}},
        {{"bands", {{0, 0}, {1, 0}, {2, 0}}, {1, 1}}, {23}},
        {{"groups", {{1, 0}, {1, 1}, {1, 3}, {1, 4}, {1, 5}}, {1, 2}}, {23}},
        {everywhere(), {40}},
        {{"one-column", {{1, 0}}, {1, 1}, false, 1000}, {80}},
        {{"one-column-under", {{1, 0}}, {2, 0}, false, 1000}, {80}},
        {{"one-column-above", {{1, 1}}, {0, 1}, false, 1000}, {80}},
    };
    int expected = 0;
    for (const auto& [places, sizes] : fans)
        for (const int clients : sizes) {
            const std::string name = "fan-" + std::to_string(clients) + "-" + places.name;
            SCOPED_TRACE(name);
            expectLegibleDescription(name, fan(clients, places));
            ++expected;
        }
    EXPECT_EQ(drawings, expected);
}

// Descriptions that leave groups empty in some bands and fill them in others: every object gets
// a place of its own (no shape on another, every shape drawn) and the drawing stays legible. The
// first is the grid of 2 x 4 levels on which a group once started inside the columns of a group
// its band had filled further left; the others are generated, on small grids and on 50 x 50.
TEST_F(LegibilityTest, SparseArrangementsPutEveryObjectInAPlaceOfItsOwn) {
    std::vector<std::pair<FanPlaces, int>> arrangements;
    FanPlaces reported{"reported", {{0, 2}}, {0, 0}, false, 0, {2, 4}};
    for (int n = 0; n < 15; ++n) reported.clients.push_back({1, 1});
    reported.clients.push_back({1, 3});
    arrangements.emplace_back(reported, 17);
    std::mt19937 random(54);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int k = 0; k < 24; ++k) {
        const bool wide = k % 6 == 5;
        FanPlaces places{"sparse-" + std::to_string(k), {}, {}, false, 0, {wide ? 50 : 1 + below(5), wide ? 50 : 2 + below(7)}};
        places.perColumn = std::vector<int>{0, 1, 2, 3, 7, 1000}[static_cast<std::size_t>(below(6))];
        // Each client in a cell of a few bands and groups, so that most groups are empty in most bands.
        const int clients = wide ? 60 : 4 + below(30);
        for (int n = 0; n < clients; ++n) places.clients.push_back({below(places.levels.h), below(places.levels.v)});
        places.server = {below(places.levels.h), below(places.levels.v)};
        arrangements.emplace_back(places, clients);
    }
    for (const auto& [places, clients] : arrangements) {
        SCOPED_TRACE(places.name);
        expectLegibleDescription(places.name, fan(clients, places), static_cast<std::size_t>(clients) + 1);
    }
    EXPECT_EQ(drawings, static_cast<int>(arrangements.size()));
}

}  // namespace
}  // namespace qorva::canvas::testing
