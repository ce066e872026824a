/*
 * Loads stencils of master shapes from XML, builds drawings from them and evaluates the formulas
 * in their cells. The application reads a template for paper size and stencil and returns a
 * document, whose page creates shapes from masters; connectors are then glued to shapes and
 * routed. Shapes keep plain pointers to their page, master and glued partners, so those must
 * outlive their use. One mutex guards the shared application instance, and another, inside it,
 * guards its lists of stencils and drawings. Shapes and pages take no lock here.
 */
#include "platform/drawing/drawing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <pugixml.hpp>

#include "platform/drawing/base64.h"
#include "platform/xml/xml.h"

namespace qorva::drawing {

namespace {

double attributeNumber(const xml::Node& n, std::string_view name, double fallback) {
    if (!n.hasAttribute(name)) return fallback;
    const std::string text = n.attribute(name);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be one finite number above zero. "2in" stops at the 'i' and gives the
    // fallback, as do "", "0", "-1" and "inf".
    return (end && *end == '\0' && std::isfinite(v) && v > 0) ? v : fallback;
}

std::vector<std::string> splitLabelRows(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    // Empty parts are dropped, so "A||B" gives A and B. For "A|" the last round starts at the end
    // of the text, finds an empty part and stops.
    while (start <= text.size() && !text.empty()) {
        const std::size_t bar = text.find('|', start);
        const std::string part = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!part.empty()) rows.push_back(part);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return rows;
}

// Stencil artwork is copied into pictures that browsers open, and a stencil may come from any
// folder a description names: whatever could run script is taken out when the stencil is loaded.
// Out go script and foreignObject elements (foreignObject can embed a whole HTML page), event
// handler attributes (on...), any attribute or style text that holds a javascript: reference, and
// comments and processing instructions.
bool holdsScriptReference(std::string_view text) {
    // Browsers ignore whitespace and control characters inside a URL's scheme, and its case.
    std::string squeezed;
    squeezed.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // "Java script:" is squeezed to "javascript:" before the search, which then matches
        // anywhere in the text.
        if (c > 0x20 && c != 0x7f) squeezed += static_cast<char>(std::tolower(c));
    }
    return squeezed.find("javascript:") != std::string::npos;
}

// The namespace prefix is cut off, so "svg:Script" is compared as "script" and a prefixed name is
// treated like a plain one.
std::string lowerLocalName(const char* name) {
    std::string_view n(name);
    if (const auto colon = n.rfind(':'); colon != std::string_view::npos) n.remove_prefix(colon + 1);
    std::string out;
    for (char c : n) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Edits the tree in place. The children of `node` are tested but not `node` itself, so the caller
// passes the element whose content is to be kept.
void removeScript(pugi::xml_node node) {
    for (pugi::xml_node child = node.first_child(); child;) {
        // Taken before the child may be removed, since a removed node can no longer lead to its
        // sibling. The attribute loop below does the same.
        const pugi::xml_node next = child.next_sibling();
        bool drop = false;
        switch (child.type()) {
            case pugi::node_element: {
                const std::string name = lowerLocalName(child.name());
                drop = name == "script" || name == "foreignobject" ||
                       (name == "style" && holdsScriptReference(child.child_value()));
                break;
            }
            case pugi::node_pcdata:
            case pugi::node_cdata: break;
            default: drop = true;  // comments, processing instructions
        }
        if (drop) {
            node.remove_child(child);
        } else if (child.type() == pugi::node_element) {
            for (pugi::xml_attribute a = child.first_attribute(); a;) {
                const pugi::xml_attribute nextAttribute = a.next_attribute();
                // rfind with position 0 can match only at the start, so this is a prefix test for
                // "on".
                if (lowerLocalName(a.name()).rfind("on", 0) == 0 || holdsScriptReference(a.value()))
                    child.remove_attribute(a);
                a = nextAttribute;
            }
            removeScript(child);
        }
        child = next;
    }
}

// A local static is created on first use, so it is ready even when called during the start-up of
// other statics.
std::mutex& applicationMutex() {
    static std::mutex m;
    return m;
}
// Returns a reference to the one shared pointer, to be read or changed only while
// applicationMutex() is held, as running, start and shutdown do.
std::shared_ptr<Application>& applicationInstance() {
    static std::shared_ptr<Application> app;
    return app;
}

}  // namespace

// ---- masters and stencils ----

const std::string& Master::imageDataUri() const {
    // The text is built on the first request, even when several threads ask at once. Later changes
    // to size or artwork would not show in it. The returned reference lives as long as the master.
    std::call_once(imageOnce_, [this] {
        char size[96];
        // One unit of master size is 100 in the picture: a width of 1.5 is written as width="150".
        std::snprintf(size, sizeof size, " width=\"%g\" height=\"%g\"", width * 100, height * 100);
        // The view box is escaped because it goes into an attribute. The artwork is markup already
        // and goes in as it is, after load has run removeScript on it.
        const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" +
                                xml::escapeAttribute(viewBox) + "\"" + size + ">" + artwork + "</svg>";
        // The style syntax of the diagram format separates entries with ';', so the URI names no
        // ";base64" parameter: the editor reads base64 after the comma of an SVG image.
        image_ = "data:image/svg+xml," + base64Encode(svg);
    });
    return image_;
}

// Gives null, with the reason in `error`, when the file cannot be read or no master is left. A
// single unusable master does not fail the load.
std::shared_ptr<const Stencil> Stencil::load(const std::filesystem::path& file, std::string* error) {
    xml::Document doc;
    if (!doc.load(file)) {
        if (error) *error = "cannot read stencil " + file.string() + ": " + doc.lastError();
        return nullptr;
    }
    auto stencil = std::make_shared<Stencil>();
    stencil->path_ = file;
    for (const xml::Node& m : doc.root().elements("Master")) {
        auto master = std::make_unique<Master>();
        master->name = m.attribute("Name");
        // A master without a name could not be found, and of two with the same name the first is
        // kept.
        if (master->name.empty() || stencil->byName_.count(master->name)) continue;
        master->kind = m.attribute("Kind") == "Connector" ? MasterKind::Connector : MasterKind::Shape;
        master->width = attributeNumber(m, "Width", 1.0);
        master->height = attributeNumber(m, "Height", 1.0);
        if (m.hasAttribute("Stroke")) master->stroke = m.attribute("Stroke");
        master->strokeWidth = attributeNumber(m, "StrokeWidth", 1.0);
        master->dash = m.attribute("Dash");
        master->labelRows = splitLabelRows(m.attribute("Label"));
        if (xml::Node art = m.child("Art")) {
            master->viewBox = art.attribute("viewBox");
            // Must run before innerXml(), which takes the text of whatever is in the tree at that
            // moment.
            removeScript(pugi::xml_node(art.handle()));
            master->artwork = art.innerXml();
        }
        // The index holds a plain pointer to the heap object, which stays put when `masters_`
        // grows. It must be filled before the move below empties `master`.
        stencil->byName_.emplace(master->name, master.get());
        stencil->masters_.push_back(std::move(master));
    }
    if (stencil->masters_.empty()) {
        if (error) *error = "stencil " + file.string() + " has no master";
        return nullptr;
    }
    return stencil;
}

const Master* Stencil::find(std::string_view name) const {
    auto it = byName_.find(std::string(name));
    return it == byName_.end() ? nullptr : it->second;
}

// ---- shapes ----

Shape::Shape(Page& page, const Master& master, double x, double y, int id)
    : page_(&page), master_(&master), id_(id), x_(x), y_(y), width_(master.width), height_(master.height) {}

// Moves the pin only. A path computed earlier by route() keeps its old points.
void Shape::moveBy(double dx, double dy) {
    x_ += dx;
    y_ += dy;
}

// Rows after the deleted one move up by one, so row numbers held by a caller shift. To delete
// several, go from the highest number down.
bool Shape::deleteRow(int row) {
    if (row < 0 || row >= rowCount()) return false;
    rows_.erase(rows_.begin() + row);
    return true;
}

// Gives the new row's index, or nullopt for an empty name, a control character or a name already
// in use. Unique names let text() find one definite row.
std::optional<int> Shape::addRow(std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    for (const PropertyRow& r : rows_)
        if (r.name == name) return std::nullopt;
    PropertyRow row;
    row.name = std::string(name);
    rows_.push_back(std::move(row));
    return rowCount() - 1;
}

namespace {
// The text a cell shows for a formula: a text constant's text, a number in its shortest form,
// or the formula itself when it does not evaluate.
std::string shownValue(std::string_view formula) {
    auto v = evaluateFormula(formula);
    if (!v) return std::string(formula);
    if (v->isText) return v->text;
    char buf[64];
    // Fifteen significant digits hide binary rounding: 0.1+0.2 shows as 0.3, and 1/4 as 0.25.
    std::snprintf(buf, sizeof buf, "%.15g", v->number);
    return buf;
}
}  // namespace

// The shown label is worked out now and stored beside the formula; it is not recomputed later. A
// formula that does not evaluate is still accepted and shown as typed.
bool Shape::setLabelFormula(int row, std::string_view formula) {
    if (row < 0 || row >= rowCount()) return false;
    rows_[row].labelFormula = std::string(formula);
    rows_[row].label = shownValue(formula);
    return true;
}

bool Shape::setValueFormula(int row, std::string_view formula) {
    if (row < 0 || row >= rowCount()) return false;
    rows_[row].valueFormula = std::string(formula);
    rows_[row].value = shownValue(formula);
    return true;
}

// Stored without a check. textWidth() evaluates it at each call, so the result follows the shape's
// size.
bool Shape::setTextWidthFormula(std::string_view formula) {
    textWidthFormula_ = std::string(formula);
    return true;
}

double Shape::textWidth() const {
    if (!textWidthFormula_.empty()) {
        auto v = evaluateFormula(textWidthFormula_, width_, height_);
        // Text, a failed formula and a result of zero or less all fall back to the shape's width.
        // "Width*2" on a shape 1.5 wide gives 3.
        if (v && !v->isText && v->number > 0) return v->number;
    }
    return width_;
}

std::string Shape::text() const {
    // The master's label rows are an order of preference, and the first one present wins even if
    // its value is empty. "*" stands for the shape's first row, so "Name|*" shows Name if there is
    // such a row and otherwise row 0.
    for (const std::string& wanted : master_->labelRows) {
        if (wanted == "*") {
            if (!rows_.empty()) return rows_.front().value;
            continue;
        }
        for (const PropertyRow& r : rows_)
            if (r.name == wanted) return r.value;
    }
    return {};
}

bool Shape::glueBegin(const Shape& target, Side side) {
    // Only a connector can be glued, only to a shape that is not one, and only within the same
    // document. A refusal leaves the earlier glue in place.
    if (!isConnector() || target.isConnector() || &target.page_->document() != &page_->document()) return false;
    begin_ = {&target, side};
    return true;
}

bool Shape::glueEnd(const Shape& target, Side side) {
    if (!isConnector() || target.isConnector() || &target.page_->document() != &page_->document()) return false;
    // Keeps a pointer, not a position, so the end follows the target when that moves. The target
    // must therefore stay alive as long as the connector uses it.
    end_ = {&target, side};
    return true;
}

Point Shape::endPointOf(const End& end) const {
    // An unglued end lies at the connector's own pin, so with neither end glued both points
    // coincide.
    if (!end.shape) return {x_, y_};
    // The pin is the centre of a shape, so its edge is half a width away: for a shape at x = 4
    // with width 2, the right side is at 5 and the left at 3.
    const double dx = end.shape->width_ / 2;
    return {end.side == Side::Right ? end.shape->x_ + dx : end.shape->x_ - dx, end.shape->y_};
}

Point Shape::beginPoint() const { return endPointOf(begin_); }
Point Shape::endPoint() const { return endPointOf(end_); }

// Computes the path from the current positions and stores it, so it has to be called again after a
// glued shape moves.
void Shape::route() {
    path_.clear();
    const Point a = beginPoint();
    const Point b = endPoint();
    path_.push_back(a);
    // Ends at the same height need one straight line. Otherwise the path turns twice at half way:
    // from (1,2) to (5,4) it runs through (3,2) and (3,4).
    if (a.y != b.y) {
        const double mid = (a.x + b.x) / 2;
        path_.push_back({mid, a.y});
        path_.push_back({mid, b.y});
    }
    path_.push_back(b);
}

// ---- pages and documents ----

Shape* Page::drop(const Master& master, double x, double y) {
    // A NaN or infinite position would spread into the page size through fitToDrawing. A refused
    // drop uses up no id.
    if (!std::isfinite(x) || !std::isfinite(y)) return nullptr;
    if (doc_->snap() == 1) {
        // Snaps to eighths: 1.3 * 8 = 10.4 rounds to 10 and gives 1.25.
        x = std::round(x * 8) / 8;
        y = std::round(y * 8) / 8;
    }
    // The page owns the shape. Each lies in its own heap block, so returned pointers remain good
    // when the vector grows.
    shapes_.push_back(std::make_unique<Shape>(*this, master, x, y, nextId_++));
    return shapes_.back().get();
}

void Page::fitToDrawing(double bottomRoom) {
    // Starting from the opposite extremes lets the first point taken set all four bounds.
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    auto take = [&](double x, double y) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };
    for (const auto& s : shapes_) {
        // Connectors count by their end points, as their own width and height do not describe
        // where they run.
        if (s->isConnector()) {
            take(s->beginPoint().x, s->beginPoint().y);
            take(s->endPoint().x, s->endPoint().y);
        } else {
            take(s->pinX() - s->width() / 2, s->pinY() - s->height() / 2);
            take(s->pinX() + s->width() / 2, s->pinY() + s->height() / 2);
        }
    }
    // Without shapes the bounds are still the extremes and must not reach the sums below.
    if (shapes_.empty()) return;
    const PageSetup& m = doc_->setup();
    // The shift is never negative: with a left margin of 1, a drawing starting at 0.25 moves right
    // by 0.75, and one starting at 3 stays. `bottomRoom` applies when it exceeds the bottom
    // margin.
    const double dx = std::max(0.0, m.leftMargin - minX), dy = std::max(0.0, std::max(m.bottomMargin, bottomRoom) - minY);
    // All shapes move by the same amount, which keeps their arrangement. Stored connector paths do
    // not move along, so route() belongs after this step.
    if (dx > 0 || dy > 0)
        for (const auto& s : shapes_) s->moveBy(dx, dy);
    // The bounds were measured before the shift, hence the added dx and dy. The page can grow here
    // but not shrink.
    width_ = std::max(width_, maxX + dx + m.rightMargin);
    height_ = std::max(height_, maxY + dy + m.topMargin);
}

Document::Document(std::string name, double paperWidth, double paperHeight, std::shared_ptr<const Stencil> stencil)
    : name_(std::move(name)),
      paperWidth_(paperWidth),
      paperHeight_(paperHeight),
      page_(*this, paperWidth, paperHeight),
      stencil_(std::move(stencil)) {}

// ---- the application ----

std::shared_ptr<Application> Application::running() {
    // Gives null when no application has been started or it has been shut down.
    std::lock_guard lock(applicationMutex());
    return applicationInstance();
}

std::shared_ptr<Application> Application::start() {
    std::lock_guard lock(applicationMutex());
    auto& app = applicationInstance();
    // Created once; further calls share the same instance until shutdown().
    if (!app) app = std::make_shared<Application>();
    return app;
}

void Application::shutdown() {
    std::lock_guard lock(applicationMutex());
    // Drops only the shared reference. Whoever still holds the pointer keeps that application
    // alive, while the next start() makes a new one.
    applicationInstance().reset();
}

std::shared_ptr<Document> Application::addDocument(std::string_view templatePath, std::string* error) {
    auto fail = [&](std::string why) -> std::shared_ptr<Document> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    auto path = resolveFilePath(templatePath);
    if (!path) return fail("no usable template path");
    xml::Document tmpl;
    if (!tmpl.load(*path) || tmpl.root().name() != "Template")
        return fail("cannot read template " + path->string() + ": " + tmpl.lastError());
    const xml::Node paper = tmpl.root().child("Paper");
    const double width = attributeNumber(paper, "Width", 8.5), height = attributeNumber(paper, "Height", 11);
    const std::string stencilName = tmpl.root().child("Stencil").text();
    // The stencil name is taken relative to the template's folder; an absolute name replaces that
    // folder in the join.
    auto stencilPath = stencilName.empty() ? std::nullopt
                                           : resolveFilePath((path->parent_path() / stencilName).string());
    if (!stencilPath) return fail("template " + path->string() + " names no usable stencil");

    // Held while the stencil loads, so two callers cannot load the same file at once. Reading the
    // template above touches no shared state.
    std::lock_guard lock(mutex_);
    // The operator inserts a null entry for a new path, and a successful load fills it through
    // this reference.
    std::shared_ptr<const Stencil>& stencil = stencils_[stencilPath->string()];
    if (!stencil) {
        stencil = Stencil::load(*stencilPath, error);
        if (!stencil) {
            // Without this a failed load would leave a null entry that documentCount() counts.
            // `stencil` refers to the erased entry and must not be used afterwards.
            stencils_.erase(stencilPath->string());
            return nullptr;
        }
    }
    auto doc = std::make_shared<Document>("Drawing" + std::to_string(drawings_.size() + 1), width, height, stencil);
    drawings_.push_back(doc);
    return doc;
}

// Looks up stencils already loaded by addDocument and loads none itself. Both resolve the path in
// the same way, so different spellings reach the same key.
std::shared_ptr<const Stencil> Application::findStencil(std::string_view path) const {
    auto resolved = resolveFilePath(path);
    if (!resolved) return nullptr;
    std::lock_guard lock(mutex_);
    auto it = stencils_.find(resolved->string());
    return it == stencils_.end() ? nullptr : it->second;
}

// Removes the drawing from the list; the document lives on while the caller holds it. Its stencil
// stays loaded for later drawings.
void Application::close(const std::shared_ptr<Document>& doc) {
    std::lock_guard lock(mutex_);
    std::erase(drawings_, doc);
}

std::size_t Application::documentCount() const {
    std::lock_guard lock(mutex_);
    // Loaded stencils count as documents too, so one drawing with its stencil gives 2.
    return stencils_.size() + drawings_.size();
}

// ---- paths and formulas ----

std::optional<std::filesystem::path> resolveFilePath(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string s(text);
    std::replace(s.begin(), s.end(), '\\', '/');
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(s, ec);
    if (ec) return std::nullopt;
    // Works on the text alone, without looking at the disk or following links: with /work as
    // working directory, "tpl\a\..\b.xml" becomes /work/tpl/b.xml.
    p = p.lexically_normal();
    // Refuses a path that ends in a slash, as it names no file, and a file lying directly in the
    // root folder.
    if (!p.has_filename() || p.parent_path() == p.root_path()) return std::nullopt;
    return p;
}

std::string quoteFormulaText(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Inner quotes are doubled, which evaluateFormula undoes: a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

namespace {

// Recursive-descent reader of the arithmetic formulas (numbers, Width, Height, + - * /, ()).
class FormulaParser {
public:
    FormulaParser(std::string_view s, double w, double h) : s_(s), w_(w), h_(h) {}
    std::optional<double> parse() {
        auto v = sum();
        skip();
        // The whole text must be used up: "2 3" reads 2 and then fails on the rest. The position
        // is not reset, so a parser object serves for one call.
        if (!v || pos_ != s_.size()) return std::nullopt;
        return v;
    }

private:
    void skip() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    bool eat(char c) {
        // Blanks are passed over even when the character then does not match.
        skip();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    std::optional<double> sum() {
        auto v = product();
        // Looping instead of recursing makes equal operators group from the left: 8-3-2 is 3.
        // Products are read first, so 2+3*4 is 14.
        while (v) {
            if (eat('+')) {
                auto r = product();
                if (!r) return std::nullopt;
                *v += *r;
            } else if (eat('-')) {
                auto r = product();
                if (!r) return std::nullopt;
                *v -= *r;
            } else {
                break;
            }
        }
        return v;
    }
    std::optional<double> product() {
        auto v = factor();
        while (v) {
            if (eat('*')) {
                auto r = factor();
                if (!r) return std::nullopt;
                *v *= *r;
            } else if (eat('/')) {
                auto r = factor();
                // Division by zero makes the whole formula fail instead of giving infinity.
                if (!r || *r == 0) return std::nullopt;
                *v /= *r;
            } else {
                break;
            }
        }
        return v;
    }
    std::optional<double> factor() {
        // Each parenthesis and each minus sign comes back through here, so this bounds the
        // recursion on long input. Exceeding it makes the whole formula fail.
        if (++depth_ > 64) return std::nullopt;
        // Lowers the depth on each way out below, so factors side by side do not add up, only
        // nested ones.
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{depth_};
        skip();
        // The sign binds to the next factor, so 2*-3 is -6 and --2 is 2.
        if (eat('-')) {
            auto v = factor();
            if (v) *v = -*v;
            return v;
        }
        if (eat('(')) {
            auto v = sum();
            if (!v || !eat(')')) return std::nullopt;
            return v;
        }
        // The names are case-sensitive and matched as prefixes. "Widths" reads Width, and the
        // left-over "s" then makes parse() fail.
        for (auto [name, value] : {std::pair<std::string_view, double>{"Width", w_}, {"Height", h_}}) {
            if (s_.substr(pos_, name.size()) == name) {
                pos_ += name.size();
                return value;
            }
        }
        const std::size_t start = pos_;
        while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) ++pos_;
        if (pos_ == start) return std::nullopt;
        // Digits and dots are gathered first, and strtod must then use them all, so "1.2.3" is
        // refused. Exponents are not read: "1e3" stops at the 'e' and fails in parse().
        const std::string number(s_.substr(start, pos_ - start));
        char* end = nullptr;
        const double v = std::strtod(number.c_str(), &end);
        if (!end || *end != '\0') return std::nullopt;
        return v;
    }

    std::string_view s_;
    double w_, h_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

// A leading quote makes the formula a text constant; all else is arithmetic. An empty or blank
// formula gives nullopt, since no factor can be read.
std::optional<FormulaValue> evaluateFormula(std::string_view formula, double width, double height) {
    std::size_t b = 0, e = formula.size();
    while (b < e && std::isspace(static_cast<unsigned char>(formula[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(formula[e - 1]))) --e;
    const std::string_view f = formula.substr(b, e - b);
    if (!f.empty() && f.front() == '"') {
        FormulaValue v;
        v.isText = true;
        std::size_t i = 1;
        for (;;) {
            if (i >= f.size()) return std::nullopt;  // unterminated
            if (f[i] == '"') {
                // A doubled quote stands for one quote inside the text, and a single one ends it:
                // "a""b" gives a"b.
                if (i + 1 < f.size() && f[i + 1] == '"') {
                    v.text += '"';
                    i += 2;
                    continue;
                }
                if (i + 1 != f.size()) return std::nullopt;  // text after the closing quote
                return v;
            }
            v.text += f[i++];
        }
    }
    auto n = FormulaParser(f, width, height).parse();
    if (!n) return std::nullopt;
    FormulaValue v;
    v.number = *n;
    return v;
}

}  // namespace qorva::drawing
