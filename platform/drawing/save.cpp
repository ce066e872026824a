#include "platform/drawing/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "platform/drawing/layout.h"
#include "platform/files/replace.h"

namespace qorva::drawing {

namespace {

constexpr double kUnitsPerInch = 100.0;  // SVG user units and diagram pixels per inch

// Markup escaping that also keeps line breaks and tabs inside attributes, and leaves out the
// control characters that XML 1.0 cannot carry at all.
void appendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += attribute ? "&quot;" : "\""; break;
            case '\n': out += attribute ? "&#10;" : "\n"; break;
            case '\r': out += "&#13;"; break;
            case '\t': out += attribute ? "&#9;" : "\t"; break;
            default:
                if (c >= 0x20 && c != 0x7f) out += ch;
        }
    }
}

std::string esc(std::string_view text) {
    std::string out;
    appendEscaped(out, text, true);
    return out;
}

// A coordinate or length in plain decimal notation with at most two decimals ("1015", "37.5").
std::string num(double v) {
    if (!std::isfinite(v) || std::abs(v) < 0.005) return "0";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    if (ec != std::errc()) return "0";
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    while (text.back() == '0') text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
    return std::string(text);
}

std::string withDate(const std::string& text, std::string_view date) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == 'D') {
            out += date;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// An attribute name for a custom-property row: letters, digits, '_', '-' and '.' kept, anything
// else left out ("GlobalAnnualGrowth(%)" gives "GlobalAnnualGrowth"); a name that would not start
// an XML name or that XML reserves gets a leading '_'; names the diagram format uses itself and names already taken
// get a numbered suffix.
std::string attributeNameOf(const std::string& row, std::vector<std::string>& taken) {
    std::string name;
    for (char ch : row) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || ch == '_' || ch == '-' || ch == '.') name += ch;
    }
    // Names beginning with "xml" in any letter case are reserved: "xmlns" would declare a
    // namespace and move the shape out of the diagram's own.
    auto reserved = [](const std::string& n) {
        return n.size() >= 3 && std::tolower(static_cast<unsigned char>(n[0])) == 'x' &&
               std::tolower(static_cast<unsigned char>(n[1])) == 'm' &&
               std::tolower(static_cast<unsigned char>(n[2])) == 'l';
    };
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') || reserved(name))
        name = "_" + name;
    std::string unique = name;
    auto isTaken = [&](const std::string& n) { return std::find(taken.begin(), taken.end(), n) != taken.end(); };
    for (int n = 2; isTaken(unique); ++n) unique = name + "_" + std::to_string(n);
    taken.push_back(unique);
    return unique;
}

// Geometry of a shape in the diagram's and the picture's coordinates (y down, units).
struct Box {
    double x, y, w, h;
};
Box boxOf(const Shape& s, double pageHeight) {
    return {(s.pinX() - s.width() / 2) * kUnitsPerInch, (pageHeight - s.pinY() - s.height() / 2) * kUnitsPerInch,
            s.width() * kUnitsPerInch, s.height() * kUnitsPerInch};
}
Point toUnits(Point p, double pageHeight) { return {p.x * kUnitsPerInch, (pageHeight - p.y) * kUnitsPerInch}; }

std::string lineStyle(const Master& m) {
    std::string s = "strokeColor=" + m.stroke + ";strokeWidth=" + num(m.strokeWidth) + ";";
    if (!m.dash.empty()) {
        std::string pattern = m.dash;
        for (char& c : pattern)
            if (c == ',') c = ' ';
        s += "dashed=1;dashPattern=" + pattern + ";";
    }
    return s;
}

void appendRowsAsAttributes(std::string& out, const Shape& s) {
    // A shape has a handful of rows: a list is the cheapest set of the names taken.
    std::vector<std::string> taken{"id", "label", "placeholders", "tooltip", "link"};
    for (const PropertyRow& r : s.rows()) {
        out += ' ';
        out += attributeNameOf(r.name, taken);
        out += "=\"";
        appendEscaped(out, r.value, true);
        out += '"';
    }
}

// The header and footer parts: (text, x, y, anchor) in units.
struct PageText {
    std::string text;
    double x, y;
    int part;  // 0 left, 1 centre, 2 right
};
std::vector<PageText> pageTexts(const Document& doc, std::string_view date) {
    const Page& page = doc.page();
    const PageSetup& m = doc.setup();
    const double w = page.width() * kUnitsPerInch, h = page.height() * kUnitsPerInch;
    const double xs[3] = {m.leftMargin * kUnitsPerInch, w / 2, w - m.rightMargin * kUnitsPerInch};
    std::vector<PageText> out;
    for (int part = 0; part < 3; ++part) {
        if (!m.header[part].empty())
            out.push_back({withDate(m.header[part], date), xs[part], m.headerMargin * kUnitsPerInch + 10, part});
        if (!m.footer[part].empty())
            out.push_back({withDate(m.footer[part], date), xs[part], h - m.footerMargin * kUnitsPerInch, part});
    }
    return out;
}

}  // namespace

SaveFormat formatOfPath(std::string_view path) {
    if (path.size() < 4) return SaveFormat::Svg;
    std::string ext(path.substr(path.size() - 4));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".xml" ? SaveFormat::DiagramXml : SaveFormat::Svg;
}

std::string todayText() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%d/%d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
    return buf;
}

namespace {

// Where the writers put their text: a string, a file (through a buffer), or another sink with
// markup escaping on the way (the diagram inside the SVG root's attribute). Writing through a
// sink builds no large text in memory, however large the drawing.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void put(std::string_view text) = 0;
    Sink& operator<<(std::string_view text) {
        put(text);
        return *this;
    }
    Sink& operator<<(const std::string& text) {
        put(text);
        return *this;
    }
    Sink& operator<<(const char* text) {
        put(text);
        return *this;
    }
    // Text that holds no character markup must escape (base64 images): passed on as it is,
    // also by a sink that escapes.
    virtual void putPlain(std::string_view text) { put(text); }
    // Text escaped for markup: runs of plain characters go out in one piece.
    void escaped(std::string_view text, bool attribute) {
        static const auto kSpecial = [] {
            std::array<bool, 256> t{};
            for (int c = 0; c < 0x20; ++c) t[c] = true;
            for (unsigned char c : {'&', '<', '>', '"', '\x7f'}) t[c] = true;
            return t;
        }();
        std::size_t run = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (!kSpecial[c] || (c == '"' && !attribute)) continue;
            if (i > run) put(text.substr(run, i - run));
            put(replacementOf(c, attribute));
            run = i + 1;
        }
        if (run < text.size()) put(text.substr(run));
    }

private:
    // What a character that markup must escape becomes (nothing for the control characters
    // XML cannot carry).
    static std::string_view replacementOf(unsigned char c, bool attribute) {
        switch (c) {
            case '&': return "&amp;";
            case '<': return "&lt;";
            case '>': return "&gt;";
            case '"': return "&quot;";
            case '\n': return attribute ? "&#10;" : "\n";
            case '\r': return "&#13;";
            case '\t': return attribute ? "&#9;" : "\t";
            default: return {};
        }
    }
};

class StringSink final : public Sink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    void put(std::string_view text) override { out_.append(text); }

private:
    std::string& out_;
};

class FileSink final : public Sink {
public:
    explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(kSize); }
    void put(std::string_view text) override {
        if (buffer_.size() + text.size() > kSize) flush();
        if (text.size() >= kSize) {
            ok_ = ok_ && files::writeAll(fd_, text);
            return;
        }
        buffer_.append(text);
    }
    bool finish() {
        flush();
        return ok_;
    }

private:
    static constexpr std::size_t kSize = 1 << 16;
    void flush() {
        if (!buffer_.empty()) ok_ = ok_ && files::writeAll(fd_, buffer_);
        buffer_.clear();
    }
    int fd_;
    bool ok_ = true;
    std::string buffer_;
};

class EscapingSink final : public Sink {
public:
    explicit EscapingSink(Sink& inner) : inner_(inner) {}
    void put(std::string_view text) override { inner_.escaped(text, true); }
    void putPlain(std::string_view text) override { inner_.put(text); }

private:
    Sink& inner_;
};

void writeDiagram(const Document& doc, const PageLayout& layout, std::string_view date, Sink& out) {
    const Page& page = doc.page();
    const double ph = page.height();
    out << "<mxfile host=\"Qorva\" type=\"device\"><diagram id=\"qorva-page-1\" name=\"Page-1\">"
        << "<mxGraphModel grid=\"1\" gridSize=\"10\" guides=\"1\" tooltips=\"1\" connect=\"1\" arrows=\"1\" "
           "fold=\"1\" page=\"1\" pageScale=\"1\" pageWidth=\""
        << num(page.width() * kUnitsPerInch) << "\" pageHeight=\"" << num(ph * kUnitsPerInch)
        << "\" math=\"0\" shadow=\"0\"><root><mxCell id=\"0\"/><mxCell id=\"1\" parent=\"0\"/>";
    std::string attributes;
    for (const auto& sp : page.shapes()) {
        const Shape& s = *sp;
        attributes.clear();
        appendRowsAsAttributes(attributes, s);
        out << "<object id=\"" << std::to_string(s.id()) << "\" label=\"" << esc(s.text()) << "\"" << attributes
            << "><mxCell";
        if (s.isConnector()) {
            out << " style=\"edgeStyle=orthogonalEdgeStyle;rounded=0;html=0;endArrow=none;" << lineStyle(s.master());
            if (s.beginShape()) out << "exitX=1;exitY=0.5;exitDx=0;exitDy=0;";
            if (s.endShape()) out << "entryX=0;entryY=0.5;entryDx=0;entryDy=0;";
            out << "\" edge=\"1\" parent=\"1\"";
            if (s.beginShape()) out << " source=\"" << std::to_string(s.beginShape()->id()) << "\"";
            if (s.endShape()) out << " target=\"" << std::to_string(s.endShape()->id()) << "\"";
            const Point a = toUnits(s.beginPoint(), ph), b = toUnits(s.endPoint(), ph);
            out << "><mxGeometry relative=\"1\" as=\"geometry\"><mxPoint x=\"" << num(a.x) << "\" y=\"" << num(a.y)
                << "\" as=\"sourcePoint\"/><mxPoint x=\"" << num(b.x) << "\" y=\"" << num(b.y)
                << "\" as=\"targetPoint\"/>";
            // The bends of the laid-out path, so that the editor draws the line the picture shows.
            const std::vector<Point>& path = layout.paths.at(&s);
            if (path.size() > 2) {
                out << "<Array as=\"points\">";
                for (std::size_t i = 1; i + 1 < path.size(); ++i) {
                    const Point p = toUnits(path[i], ph);
                    out << "<mxPoint x=\"" << num(p.x) << "\" y=\"" << num(p.y) << "\"/>";
                }
                out << "</Array>";
            }
            out << "</mxGeometry></mxCell></object>";
        } else {
            const Box box = boxOf(s, ph);
            // The text block keeps the shape's text width: the lines the picture shows were cut to
            // fit inside it, and an editor that wraps the whole text wraps it within the same block.
            out << " style=\"shape=image;html=0;imageAspect=0;verticalLabelPosition=bottom;verticalAlign=top;"
                   "whiteSpace=wrap;fontSize=9;labelWidth="
                << num(s.textWidth() * kUnitsPerInch) << ";image=";
            out.putPlain(s.master().imageDataUri());
            out << ";\" vertex=\"1\" parent=\"1\"><mxGeometry x=\"" << num(box.x) << "\" y=\"" << num(box.y)
                << "\" width=\"" << num(box.w) << "\" height=\"" << num(box.h) << "\" as=\"geometry\"/></mxCell></object>";
        }
    }
    int n = 0;
    static const char* kAlign[3] = {"left", "center", "right"};
    for (const PageText& t : pageTexts(doc, date)) {
        const double w = 400;
        const double x = t.part == 0 ? t.x : t.part == 1 ? t.x - w / 2 : t.x - w;
        out << "<mxCell id=\"page-text-" << std::to_string(++n) << "\" value=\"" << esc(t.text)
            << "\" style=\"text;html=0;whiteSpace=wrap;fontSize=9;align=" << kAlign[t.part]
            << ";verticalAlign=bottom;\" vertex=\"1\" parent=\"1\"><mxGeometry x=\"" << num(x) << "\" y=\""
            << num(t.y - 20) << "\" width=\"" << num(w) << "\" height=\"20\" as=\"geometry\"/></mxCell>";
    }
    out << "</root></mxGraphModel></diagram></mxfile>";
}

void writeSvg(const Document& doc, const PageLayout& layout, std::string_view date, Sink& out) {
    const Page& page = doc.page();
    const double ph = page.height();
    const double w = page.width() * kUnitsPerInch, h = ph * kUnitsPerInch;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" "
           "width=\""
        << num(page.width()) << "in\" height=\"" << num(ph) << "in\" viewBox=\"0 0 " << num(w) << " " << num(h)
        << "\" content=\"";
    EscapingSink content(out);
    writeDiagram(doc, layout, date, content);
    out << "\">\n";
    // Each master's artwork once, as a symbol that the shapes use, numbered in the order the
    // page's shapes first use them (not by where the masters happen to lie in memory, so the same
    // drawing is always written with the same bytes).
    std::map<const Master*, std::string> symbols;
    std::vector<const Master*> firstUse;
    for (const auto& sp : page.shapes())
        if (!sp->isConnector() && symbols.emplace(&sp->master(), "").second) firstUse.push_back(&sp->master());
    out << "<defs>";
    int next = 0;
    for (const Master* master : firstUse) {
        std::string& id = symbols[master];
        id = "master-" + std::to_string(++next);
        out << "<symbol id=\"" << id << "\" viewBox=\"" << esc(master->viewBox) << "\" preserveAspectRatio=\"none\">"
            << master->artwork << "</symbol>";
    }
    out << "</defs>\n<rect x=\"0\" y=\"0\" width=\"" << num(w) << "\" height=\"" << num(h) << "\" fill=\"#ffffff\"/>\n"
        << "<g font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"9\" fill=\"#333333\">\n";
    static const char* kAnchor[3] = {"start", "middle", "end"};
    for (const PageText& t : pageTexts(doc, date)) {
        out << "<text x=\"" << num(t.x) << "\" y=\"" << num(t.y) << "\" text-anchor=\"" << kAnchor[t.part] << "\">";
        out.escaped(t.text, false);
        out << "</text>\n";
    }
    out << "</g>\n";
    // Connectors first, so that shapes stand on top of the lines that reach them.
    for (const auto& sp : page.shapes()) {
        const Shape& s = *sp;
        if (!s.isConnector()) continue;
        const std::vector<Point>& path = layout.paths.at(&s);
        out << "<path d=\"";
        for (std::size_t i = 0; i < path.size(); ++i) {
            const Point p = toUnits(path[i], ph);
            out << (i ? " L" : "M") << num(p.x) << " " << num(p.y);
        }
        out << "\" fill=\"none\" stroke=\"" << esc(s.master().stroke) << "\" stroke-width=\""
            << num(s.master().strokeWidth) << "\"";
        if (!s.master().dash.empty()) out << " stroke-dasharray=\"" << esc(s.master().dash) << "\"";
        out << "><title>";
        for (const PropertyRow& r : s.rows()) out.escaped(r.value, false);
        out << "</title></path>\n";
    }
    out << "<g font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"9\" fill=\"#222222\" text-anchor=\"middle\">\n";
    for (const auto& sp : page.shapes()) {
        const Shape& s = *sp;
        if (s.isConnector()) continue;
        const Box box = boxOf(s, ph);
        out << "<g transform=\"translate(" << num(box.x) << "," << num(box.y) << ")\"><title>";
        bool first = true;
        for (const PropertyRow& r : s.rows()) {
            if (!first) out << "\n";
            first = false;
            out.escaped(r.label, false);
            out << ": ";
            out.escaped(r.value, false);
        }
        out << "</title><use xlink:href=\"#" << symbols[&s.master()] << "\" x=\"0\" y=\"0\" width=\"" << num(box.w)
            << "\" height=\"" << num(box.h) << "\"/>";
        // The text below the shape, each line held to the width the layout measured, so that it
        // covers the same box in every renderer whatever font it finds.
        if (const auto label = layout.labels.find(&s); label != layout.labels.end()) {
            const LabelLayout& l = label->second;
            double y = box.h + l.firstBaselineBelow * kUnitsPerInch;
            for (std::size_t i = 0; i < l.lines.size(); ++i) {
                out << "<text x=\"" << num(box.w / 2) << "\" y=\"" << num(y) << "\" textLength=\""
                    << num(l.widths[i] * kUnitsPerInch) << "\" lengthAdjust=\"spacingAndGlyphs\">";
                out.escaped(l.lines[i], false);
                out << "</text>";
                y += kLabelLineHeight * kUnitsPerInch;
            }
        }
        out << "</g>\n";
    }
    out << "</g>\n</svg>\n";
}

}  // namespace

std::string diagramXml(const Document& doc, std::string_view date) {
    std::string text;
    StringSink sink(text);
    writeDiagram(doc, layoutPage(doc.page()), date, sink);
    return text;
}

std::string svgText(const Document& doc, std::string_view date) {
    std::string text;
    StringSink sink(text);
    writeSvg(doc, layoutPage(doc.page()), date, sink);
    return text;
}

bool saveAs(const Document& doc, std::string_view path, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (path.empty()) return fail("no file name");
    const std::string target(path);
    // Only a regular file or a new name is replaced: a device, a FIFO or a socket at the target
    // (also behind a symbolic link) is left alone, so that no save can take the place of a node
    // such as /dev/null.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return fail("cannot write " + target + ": not a regular file");
    const std::string date = todayText();

    // A short temporary name beside the target (any target name a folder takes is written); a
    // replaced file keeps its mode, a new one is 0644, and a link at the target is refused.
    const files::Replacement temp = files::openReplacement(target, 0644);
    if (temp.fd < 0) {
        const std::string why = files::describe(temp.error);
        return fail((temp.error == ELOOP || temp.error == EINVAL ? "cannot write " : "cannot write beside ") + target +
                    ": " + why);
    }
    FileSink sink(temp.fd);
    const PageLayout layout = layoutPage(doc.page());
    if (formatOfPath(target) == SaveFormat::DiagramXml)
        writeDiagram(doc, layout, date, sink);
    else
        writeSvg(doc, layout, date, sink);
    int failure = 0;
    if (!sink.finish() || ::fsync(temp.fd) != 0) failure = errno;
    if (::close(temp.fd) != 0 && !failure) failure = errno;
    if (const int renamed = files::finishReplacement(temp, target, failure == 0); !failure) failure = renamed;
    if (failure) return fail("cannot write " + target + ": " + std::strerror(failure));
    return true;
}

}  // namespace qorva::drawing
