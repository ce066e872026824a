// Saving: the SVG picture with the editable diagram inside, the diagram XML alone, and failures
// that leave nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/drawing/drawing.h"
#include "platform/drawing/save.h"
#include "platform/xml/xml.h"

namespace qorva::drawing {
namespace {

namespace fs = std::filesystem;

// Saves small drawings into a temporary folder made for each test, then reads the files back and
// parses them. An SVG is parsed twice: first the picture, then the text of its content attribute,
// which is the editable diagram as XML of its own. The fixture builds one drawing of two shapes
// and a glued connector with properties, and tests add to it or make another document. Tests of
// refusal and replacement also count the folder's entries, so a temporary file left by a save
// shows up.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets up a server, a library and a line glued between them, with texts chosen to need escaping.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qd-XXXXXX").string();
        // mkdtemp writes the final name into the string's own buffer, so dir may be set only after
        // it has succeeded.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        app = Application::start();
        doc = app->addDocument(std::string(QORVA_DRAWING_DATA_DIR) + "/qorva.vst");
        ASSERT_TRUE(doc);
        Page& page = doc->page();
        server = page.drop(*doc->stencil()->find("3-Existing Server +"), 0.75, 8);
        library = page.drop(*doc->stencil()->find("Automation"), 3, 7);
        Shape* line = page.drop(*doc->stencil()->find("SCSI"), 0, 0);
        line->glueBegin(*server, Shape::Side::Right);
        line->glueEnd(*library, Shape::Side::Left);
        line->route();
        // A connector carries property rows just as a shape does, and the first test looks for
        // this one on the saved edge.
        const int row = *line->addRow("SCSI");
        line->setLabelFormula(row, "\"Name\"");
        line->setValueFormula(row, "\"SCSI\"");
        // The value holds quotes, which the formula has to double, and markup characters, which
        // the XML has to escape, so one text tests both.
        addProperty(*server, "Server Name", "Lab <A&B> \"north\"");
        addProperty(*server, "Global Annual Growth (%)", "12");
        addProperty(*library, "Library Name", "Tallis TL-2400");
        doc->setup().header[0] = "Qorva Planner version 4.1";
        // A field code, not text to print: saving replaces it with the day's date.
        doc->setup().header[2] = "&D";
    }
    void TearDown() override {
        app->close(doc);
        // The overload that takes an error code does not throw, so trouble with the cleanup cannot
        // fail a test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The row name is the label without its spaces, so "Server Name" becomes row ServerName. The
    // name must be new to the shape and not empty, because addRow's result is dereferenced without
    // a check. Label and value are quoted as formula texts, so they may contain quotes.
    static void addProperty(Shape& s, const std::string& name, const std::string& value) {
        std::string row;
        for (char c : name)
            if (c != ' ') row += c;
        const int r = *s.addRow(row);
        s.setLabelFormula(r, quoteFormulaText(name));
        s.setValueFormula(r, quoteFormulaText(value));
    }

    fs::path dir;
    std::shared_ptr<Application> app;
    std::shared_ptr<Document> doc;
    // Plain pointers to shapes dropped on the page of doc; nothing in the tests deletes them.
    Shape* server = nullptr;
    Shape* library = nullptr;
};

// The cells of the diagram by id.
std::map<std::string, xml::Node> cellsById(const xml::Document& diagram) {
    std::map<std::string, xml::Node> cells;
    // Two objects with the same id would share one entry, so the tests that expect three cells
    // also check that the ids differ.
    for (const xml::Node& n : diagram.selectAll("//object")) cells[n.attribute("id")] = n;
    return cells;
}

TEST_F(SaveTest, SvgCarriesTheEditableDiagramWithPropertiesAndGluedConnectors) {
    const fs::path file = dir / "drawing.svg";
    std::string error;
    ASSERT_TRUE(saveAs(*doc, file.string(), &error)) << error;
    xml::Document svg;
    ASSERT_TRUE(svg.loadXml(readText(file))) << svg.lastError();
    EXPECT_EQ(svg.root().name(), "svg");
    EXPECT_EQ(svg.root().attribute("width"), "8.5in");
    // The markup characters of a name survive as text in the picture and in the diagram.
    EXPECT_NE(svg.root().xml().find("Lab &lt;A&amp;B&gt; \"north\""), std::string::npos);

    xml::Document diagram;
    // Reading the attribute already undoes the SVG's own escaping, and what is left must parse as
    // a complete document.
    ASSERT_TRUE(diagram.loadXml(svg.root().attribute("content"))) << diagram.lastError();
    EXPECT_EQ(diagram.root().name(), "mxfile");
    auto cells = cellsById(diagram);
    // The server, the library and the line between them: a connector with properties is an object
    // too.
    ASSERT_EQ(cells.size(), 3u);
    const xml::Node s = cells[std::to_string(server->id())];
    EXPECT_EQ(s.attribute("ServerName"), "Lab <A&B> \"north\"");
    // The row is named GlobalAnnualGrowth(%), and the characters that an XML name cannot hold are
    // dropped on saving.
    EXPECT_EQ(s.attribute("GlobalAnnualGrowth"), "12");
    EXPECT_EQ(s.attribute("label"), "Lab <A&B> \"north\"");
    EXPECT_EQ(s.child("mxCell").attribute("vertex"), "1");
    EXPECT_NE(s.child("mxCell").attribute("style").find("image=data:image/svg+xml,"), std::string::npos);
    const xml::Node edge = diagram.selectSingle("//mxCell[@edge='1']");
    // The glue is saved as the ids of the two shapes and not just as end points, so the link
    // between them is still there in the diagram.
    EXPECT_EQ(edge.attribute("source"), std::to_string(server->id()));
    EXPECT_EQ(edge.attribute("target"), std::to_string(library->id()));
    // The properties stand on the object element that encloses the edge's cell, hence the step to
    // the parent.
    EXPECT_EQ(edge.parent().attribute("SCSI"), "SCSI");
    // Header texts, the date field filled in.
    EXPECT_NE(diagram.root().xml().find("Qorva Planner version 4.1"), std::string::npos);
    EXPECT_NE(diagram.root().xml().find(todayText()), std::string::npos);
}

// A master's symbol is numbered by the first shape that uses it, so one drawing is always written
// with the same bytes: here the stencil's masters are dropped last first.
TEST_F(SaveTest, SymbolsAreNumberedInTheOrderTheShapesFirstUseThem) {
    auto other = app->addDocument(std::string(QORVA_DRAWING_DATA_DIR) + "/qorva.vst");
    ASSERT_TRUE(other);
    std::vector<const Master*> dropped;
    const auto& masters = other->stencil()->masters();
    double x = 0.5;
    for (auto it = masters.rbegin(); it != masters.rend(); ++it) {
        // Connectors are passed over because the test is about symbols made for shapes. The loop
        // ends after four of them, placed 1.5 apart.
        if ((*it)->kind == MasterKind::Connector) continue;
        other->page().drop(**it, x, 5);
        dropped.push_back(it->get());
        x += 1.5;
        if (dropped.size() == 4) break;
    }
    // With fewer than two masters no order could be seen, and the test would prove nothing.
    ASSERT_GE(dropped.size(), 2u);
    other->page().drop(*dropped.front(), x, 5);  // a master used again takes its first number
    const fs::path file = dir / "order.svg";
    ASSERT_TRUE(saveAs(*other, file.string()));
    app->close(other);
    const std::string svg = readText(file);
    std::vector<std::string> uses;
    // The searched text is 13 characters long, so the id begins at at + 13 and runs to the next
    // quote. The ids come out in the order they stand in the file.
    for (std::size_t at = svg.find("xlink:href=\"#"); at != std::string::npos; at = svg.find("xlink:href=\"#", at + 1))
        uses.push_back(svg.substr(at + 13, svg.find('"', at + 13) - at - 13));
    ASSERT_EQ(uses.size(), dropped.size() + 1);
    for (std::size_t i = 0; i < dropped.size(); ++i) {
        EXPECT_EQ(uses[i], "master-" + std::to_string(i + 1));
        // Finding the id together with the viewBox ties the number to the right master: uses[0]
        // must be master-1 with the viewBox of the first master dropped.
        const std::string symbol = "<symbol id=\"" + uses[i] + "\" viewBox=\"" + dropped[i]->viewBox + "\"";
        EXPECT_NE(svg.find(symbol), std::string::npos) << symbol;
    }
    EXPECT_EQ(uses.back(), "master-1");
}

TEST_F(SaveTest, XmlExtensionWritesTheDiagramAlone) {
    // The extension is in capitals, so the choice of format must not depend on letter case.
    const fs::path file = dir / "drawing.XML";
    ASSERT_TRUE(saveAs(*doc, file.string()));
    xml::Document diagram;
    ASSERT_TRUE(diagram.loadXml(readText(file)));
    EXPECT_EQ(diagram.root().name(), "mxfile");
    EXPECT_EQ(cellsById(diagram).size(), 3u);
}

// Tab, carriage return and line feed in a shape's text and properties read back unchanged from
// both forms: in attribute values (the diagram, and the SVG's content attribute that carries it)
// and in element text (the SVG's titles and texts). A carriage return is never written raw, which
// a parser would read back as a line feed.
TEST_F(SaveTest, ControlCharactersOfTextsReadBackUnchanged) {
    const std::string name = "ledger\t01\r\nx";
    Shape* other = doc->page().drop(*doc->stencil()->find("3-Existing Server +"), 0.75, 5);
    addProperty(*other, "Server Name", name);
    for (const char* file : {"drawing.xml", "drawing.svg"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(saveAs(*doc, (dir / file).string()));
        const std::string text = readText(dir / file);
        // A file without a raw carriage return must hold it as a character reference, the one form
        // that a parser does not turn into a line feed.
        EXPECT_EQ(text.find('\r'), std::string::npos);
        xml::Document saved;
        ASSERT_TRUE(saved.loadXml(text)) << saved.lastError();
        xml::Document diagram;
        if (saved.root().name() == "svg") {
            ASSERT_TRUE(diagram.loadXml(saved.root().attribute("content"))) << diagram.lastError();
            // The expected title is passed as an XPath variable, so its control characters need no
            // quoting inside the expression.
            EXPECT_TRUE(saved.selectSingle("//*[local-name()='title'][.=$t]", {{"t", "Server Name: " + name}}));
        } else {
            // From here on diagram is the document to inspect in both cases, and saved is not used
            // again.
            diagram = std::move(saved);
        }
        const xml::Node s = cellsById(diagram)[std::to_string(other->id())];
        // Asking the map for an id it lacks adds an empty node, which this catches before the
        // attributes are compared.
        ASSERT_TRUE(s);
        // A parser turns a raw tab or line feed in an attribute value into a space, so this holds
        // only if they too were written as references.
        EXPECT_EQ(s.attribute("ServerName"), name);
        EXPECT_EQ(s.attribute("label"), name);
    }
}

TEST_F(SaveTest, RefusedSaveLeavesNothingBehind) {
    EXPECT_FALSE(saveAs(*doc, ""));
    std::string error;
    // The missing folder is not created on the way; the save fails and says why.
    EXPECT_FALSE(saveAs(*doc, (dir / "no-such-folder" / "d.svg").string(), &error));
    EXPECT_FALSE(error.empty());
    fs::create_directory(dir / "taken.svg");  // a folder where the file should go
    EXPECT_FALSE(saveAs(*doc, (dir / "taken.svg").string()));
    std::size_t entries = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++entries;
    EXPECT_EQ(entries, 1u);  // only the folder; no temporary file left
}

TEST_F(SaveTest, PropertyNamesNeverBecomeReservedAttributes) {
    addProperty(*server, "xmlns", "http://example.invalid/ns");
    // The colon is dropped and the underscore put in front, which gives _xmlnsx. Left as it was,
    // the name would declare a namespace prefix.
    addProperty(*server, "xmlns:x", "urn:x");
    // XML reserves names that begin with "xml" in any mix of case, so this one is renamed as well.
    addProperty(*server, "XmlSpace", "preserve");
    xml::Document diagram;
    ASSERT_TRUE(diagram.loadXml(diagramXml(*doc, "1/1/2026")));
    const xml::Node s = cellsById(diagram)[std::to_string(server->id())];
    ASSERT_TRUE(s);
    // The reserved names are kept with a leading '_'; the shape stays in the diagram's namespace.
    EXPECT_EQ(s.attribute("_xmlns"), "http://example.invalid/ns");
    EXPECT_EQ(s.attribute("_xmlnsx"), "urn:x");
    EXPECT_EQ(s.attribute("_XmlSpace"), "preserve");
    const std::string text = diagram.root().xml();
    // The leading space matches the start of an attribute name, so the renamed _xmlns is not found
    // by this search.
    EXPECT_EQ(text.find(" xmlns"), std::string::npos) << text;
    EXPECT_EQ(text.find(" XmlSpace="), std::string::npos);
}

TEST_F(SaveTest, OnlyARegularFileOrANewNameIsWritten) {
    const fs::path fifo = dir / "fifo.svg";
    // Opening a pipe for writing normally waits for a reader, so a save that opened it before
    // looking at its type would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path linkToDevice = dir / "null.svg";
    fs::create_symlink("/dev/null", linkToDevice);
    std::vector<fs::path> refused = {fifo, linkToDevice};
    if (::geteuid() == 0) {  // only root makes device nodes
        const fs::path device = dir / "device.svg";
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
        refused.push_back(device);
    }
    for (const fs::path& target : refused) {
        SCOPED_TRACE(target.string());
        // symlink_status looks at the name itself and does not follow a link, so a link replaced
        // by a regular file would show.
        const auto before = fs::symlink_status(target).type();
        std::string error;
        EXPECT_FALSE(saveAs(*doc, target.string(), &error));
        // A link to a device gets this message, while the test below expects a link to a regular
        // file to be refused as a symbolic link.
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        EXPECT_EQ(fs::symlink_status(target).type(), before);
    }
    // Root would be able to replace the device itself, so the far end of the link is checked as
    // well.
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);

    const fs::path regular = dir / "old.svg";
    // The unnamed stream is closed at the end of the statement, so the old text is on disk before
    // the save replaces it.
    std::ofstream(regular) << "old";
    EXPECT_TRUE(saveAs(*doc, regular.string()));
    EXPECT_NE(readText(regular).find("<svg"), std::string::npos);
    EXPECT_TRUE(saveAs(*doc, (dir / "new.svg").string()));
    std::size_t entries = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++entries;
    // The refused names are all still there, and old.svg and new.svg make the other two.
    EXPECT_EQ(entries, refused.size() + 2) << "no temporary file left";
}

// The drawing goes through a short temporary name beside the target, so names up to the 255
// bytes a folder entry allows are written; a replaced file keeps its mode, and a link is refused
// with its target left as it was.
TEST_F(SaveTest, LongNamesAreWrittenReplacedFilesKeepTheirModeAndLinksAreRefused) {
    for (std::size_t length : {240u, 250u, 255u}) {
        // The ending takes four of the bytes: 255 gives 251 letters and ".svg", the longest case
        // tried.
        const fs::path file = dir / (std::string(length - 4, 'd') + ".svg");
        std::string error;
        EXPECT_TRUE(saveAs(*doc, file.string(), &error)) << length << ": " << error;
        EXPECT_NE(readText(file).find("<svg"), std::string::npos) << length;
        // A name that did not exist before gets mode 0644, unlike the replaced file below, which
        // stays at 0600.
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644)) << length;
    }

    const fs::path kept = dir / "kept.svg";
    std::ofstream(kept) << "old";
    fs::permissions(kept, fs::perms(0600));
    ASSERT_TRUE(saveAs(*doc, kept.string()));
    EXPECT_NE(readText(kept).find("<svg"), std::string::npos);
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms(0600));

    const fs::path link = dir / "link.svg";
    fs::create_symlink(kept, link);
    // Read after the save above, so it holds the new drawing, and a write through the link would
    // be noticed.
    const std::string before = readText(kept);
    std::string error;
    EXPECT_FALSE(saveAs(*doc, link.string(), &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readText(kept), before);

    std::size_t entries = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++entries;
    // Three long names, kept.svg and link.svg make five.
    EXPECT_EQ(entries, 5u) << "no temporary file left";
}

TEST_F(SaveTest, SvgRendersWithAStandardRenderer) {
    // The shell returns a status other than zero when it cannot find the program, and the test is
    // then skipped, not failed.
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
    const fs::path file = dir / "drawing.svg";
    ASSERT_TRUE(saveAs(*doc, file.string()));
    const fs::path png = dir / "drawing.png";
    const std::string command = "rsvg-convert -o '" + png.string() + "' '" + file.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // This shows that a picture of some size came out, not what it looks like.
    EXPECT_GT(fs::file_size(png), 1000u);
}

}  // namespace
}  // namespace qorva::drawing
