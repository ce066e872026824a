// The drawing program of the system: an in-memory drawing model that the drawing server drives
// the way a script drives a desktop drawing program. An application holds open documents:
// stencils (named masters with their artwork) and drawings made from a template. A drawing has
// one page with a size, margins, a header and a footer; shapes are dropped from masters, carry
// rows of custom properties, and connectors are glued between shapes. A drawing is saved as SVG
// that carries the editable diagram XML, or as that diagram XML alone (see save.h).
//
// Lengths are inches; y counts upwards from the bottom of the page and a shape's position is its
// centre (pin). Calls report failure by their result and never throw for bad input.
//
// Threads: the application's list of documents is guarded by its own lock, so drawings can be
// made on several threads at once; one drawing (document, page, shapes) is used by one thread at
// a time. Stencils are never changed once loaded and may be read from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qorva::drawing {

enum class MasterKind { Shape, Connector };

// A master of a stencil. Shape masters have artwork: SVG elements in the coordinate system of
// `viewBox`, drawn into a box of width × height inches. Connector masters have a line style.
// `labelRows` names the custom-property rows whose value becomes the shape's text ("*" for the
// first row); the first row present wins.
struct Master {
    std::string name;
    MasterKind kind = MasterKind::Shape;
    double width = 1.0;
    double height = 1.0;
    std::string viewBox;
    std::string artwork;  // markup of SVG elements (no root)
    std::string stroke = "#000000";
    double strokeWidth = 1.0;
    std::string dash;  // SVG dash array, empty for a solid line
    std::vector<std::string> labelRows;

    // The artwork as a standalone SVG image in a data URI, built once.
    const std::string& imageDataUri() const;

private:
    mutable std::once_flag imageOnce_;
    mutable std::string image_;
};

// A stencil file loaded into memory: masters in file order with an index by name.
class Stencil {
public:
    // Loads a stencil file; nullptr (and `error`) when it cannot be read or has no master.
    static std::shared_ptr<const Stencil> load(const std::filesystem::path& file, std::string* error);

    const std::filesystem::path& path() const { return path_; }
    const std::vector<std::unique_ptr<Master>>& masters() const { return masters_; }
    // The master of that exact name (case-sensitive), or nullptr.
    const Master* find(std::string_view name) const;

private:
    std::filesystem::path path_;
    std::vector<std::unique_ptr<Master>> masters_;
    std::unordered_map<std::string, const Master*> byName_;
};

// One row of a shape's custom-property section: its name, the formulas of its label and value
// cells, and what they evaluate to.
struct PropertyRow {
    std::string name;
    std::string labelFormula;
    std::string valueFormula;
    std::string label;  // evaluated
    std::string value;  // evaluated
};

struct Point {
    double x = 0;
    double y = 0;
};

class Page;

// A shape dropped on a page: an object drawn from a shape master, or a connector.
class Shape {
public:
    Shape(Page& page, const Master& master, double x, double y, int id);

    int id() const { return id_; }
    const Master& master() const { return *master_; }
    bool isConnector() const { return master_->kind == MasterKind::Connector; }
    double pinX() const { return x_; }
    double pinY() const { return y_; }
    double width() const { return width_; }
    double height() const { return height_; }
    void moveBy(double dx, double dy);

    // Custom-property section. addRow fails (nullopt) for an empty name, a name with a control
    // character or a name already used in the section; it gives the new row's index.
    int rowCount() const { return static_cast<int>(rows_.size()); }
    bool deleteRow(int row);
    std::optional<int> addRow(std::string_view name);
    // Room for `count` rows in all, so that adding them allocates the section once.
    void reserveRows(std::size_t count) { rows_.reserve(count); }
    bool setLabelFormula(int row, std::string_view formula);
    bool setValueFormula(int row, std::string_view formula);
    const std::vector<PropertyRow>& rows() const { return rows_; }

    // Width of the text block: a formula over Width and Height (inches); the shape's width when
    // no formula was set or it does not evaluate.
    bool setTextWidthFormula(std::string_view formula);
    double textWidth() const;
    // The shape's text: the value of the first row that the master's label rows name.
    std::string text() const;

    // Connector ends. A glued end follows its shape's connection point (the middle of the
    // shape's right side for "AlignRight", of its left side for "AlignLeft").
    enum class Side { Left, Right };
    bool glueBegin(const Shape& target, Side side);
    bool glueEnd(const Shape& target, Side side);
    const Shape* beginShape() const { return begin_.shape; }
    const Shape* endShape() const { return end_.shape; }
    Side beginSide() const { return begin_.side; }
    Side endSide() const { return end_.side; }
    Point beginPoint() const;
    Point endPoint() const;
    // Lays the connector out as an orthogonal path between its two ends, through the middle
    // between them. A saved drawing routes a connector glued at both ends around the other
    // shapes and their texts instead (see layout.h); this path is kept where that finds none.
    void route();
    const std::vector<Point>& path() const { return path_; }

private:
    struct End {
        const Shape* shape = nullptr;
        Side side = Side::Left;
    };
    Point endPointOf(const End& end) const;

    Page* page_;
    const Master* master_;
    int id_;
    double x_, y_, width_, height_;
    std::vector<PropertyRow> rows_;
    std::string textWidthFormula_;
    End begin_, end_;
    std::vector<Point> path_;
};

// Page setup of a drawing: margins and the three parts (left, centre, right) of header and
// footer. "&D" in a header or footer text stands for the date of saving.
struct PageSetup {
    double leftMargin = 0.25, rightMargin = 0.25, topMargin = 0.25, bottomMargin = 0.25;
    double headerMargin = 0.25, footerMargin = 0.25;
    std::string header[3];
    std::string footer[3];
};

class Document;

class Page {
public:
    explicit Page(Document& doc, double width, double height) : doc_(&doc), width_(width), height_(height) {}

    Document& document() const { return *doc_; }
    double width() const { return width_; }
    double height() const { return height_; }
    void setWidth(double inches) { width_ = inches; }
    void setHeight(double inches) { height_ = inches; }

    // Drops a master with its centre at (x, y); the page owns the new shape.
    Shape* drop(const Master& master, double x, double y);
    const std::vector<std::unique_ptr<Shape>>& shapes() const { return shapes_; }

    // Makes the page hold the whole drawing within its margins: a drawing that passes the left or
    // bottom margin is moved in, and the page grows to the drawing's right and top edges plus
    // the margins. The page never shrinks and a drawing inside the margins does not move.
    // `bottomRoom` keeps the shapes' bottom edges at least that far above the page's bottom edge
    // when it is more than the bottom margin (room for their texts and a footer below them).
    void fitToDrawing(double bottomRoom = 0);

private:
    Document* doc_;
    double width_, height_;
    std::vector<std::unique_ptr<Shape>> shapes_;
    int nextId_ = 2;  // ids 0 and 1 are the diagram's root cells
};

// A drawing made from a template: paper size, one page, page setup, settings.
class Document {
public:
    Document(std::string name, double paperWidth, double paperHeight, std::shared_ptr<const Stencil> stencil);

    const std::string& name() const { return name_; }
    double paperWidth() const { return paperWidth_; }
    double paperHeight() const { return paperHeight_; }
    Page& page() { return page_; }
    const Page& page() const { return page_; }
    PageSetup& setup() { return setup_; }
    const PageSetup& setup() const { return setup_; }
    // The stencil that the template opened with the drawing.
    const std::shared_ptr<const Stencil>& stencil() const { return stencil_; }

    // Grid snapping of shapes dropped later: 0 off, 1 on (a drop snaps to 1/8 inch).
    void setSnap(int value) { snap_ = value; }
    int snap() const { return snap_; }

private:
    std::string name_;
    double paperWidth_, paperHeight_;
    Page page_;
    PageSetup setup_;
    std::shared_ptr<const Stencil> stencil_;
    int snap_ = 0;
};

// The running drawing program of this process: open drawings and stencils. A stencil, once
// opened, stays open for the life of the process; drawings are closed by their makers.
class Application {
public:
    // The running application, or nullptr when none was started.
    static std::shared_ptr<Application> running();
    // The running application, started when there is none.
    static std::shared_ptr<Application> start();
    // Forgets the running application (its open stencils are closed when the last user lets go).
    static void shutdown();

    // A new drawing from a template file. The template names its stencil, which is opened with
    // the drawing when it is not open yet. nullptr (and `error`) when the template or its stencil
    // cannot be read, or the path is empty or names a file at the filesystem root.
    std::shared_ptr<Document> addDocument(std::string_view templatePath, std::string* error = nullptr);
    // An open stencil by its path (either separator; compared as normalised paths), or nullptr.
    std::shared_ptr<const Stencil> findStencil(std::string_view path) const;
    // Closes a drawing: it leaves the list of open documents.
    void close(const std::shared_ptr<Document>& doc);
    // Number of open documents, stencils included.
    std::size_t documentCount() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Stencil>> stencils_;  // by normalised path
    std::vector<std::shared_ptr<Document>> drawings_;
};

// A path text of a description or template as a path of this system: either separator, made
// absolute and normal. nullopt for an empty text and for a file directly at the filesystem root
// (what a folder setting left empty would give).
std::optional<std::filesystem::path> resolveFilePath(std::string_view text);

// A formula's value: a quoted text constant ("" for a quote inside) gives its text; arithmetic
// over numbers, + - * /, parentheses and the names Width and Height gives a number. nullopt when
// the formula is neither.
struct FormulaValue {
    bool isText = false;
    std::string text;
    double number = 0;
};
std::optional<FormulaValue> evaluateFormula(std::string_view formula, double width = 0, double height = 0);
// A text as a quoted text constant of a formula.
std::string quoteFormulaText(std::string_view text);

}  // namespace qorva::drawing
