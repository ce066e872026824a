#include "platform/drawing/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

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

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", std::abs(v) < 1e-9 ? 0.0 : v);
    return buf;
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
// an XML name gets a leading '_'; names the diagram format uses itself and names already taken
// get a numbered suffix.
std::string attributeNameOf(const std::string& row, std::set<std::string>& taken) {
    std::string name;
    for (char ch : row) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || ch == '_' || ch == '-' || ch == '.') name += ch;
    }
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) name = "_" + name;
    std::string unique = name;
    for (int n = 2; taken.count(unique); ++n) unique = name + "_" + std::to_string(n);
    taken.insert(unique);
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
    std::set<std::string> taken{"id", "label", "placeholders", "tooltip", "link"};
    for (const PropertyRow& r : s.rows()) out += " " + attributeNameOf(r.name, taken) + "=\"" + esc(r.value) + "\"";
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

// Words of a text in lines of at most `chars` characters (a longer word stands alone).
std::vector<std::string> wrap(const std::string& text, std::size_t chars) {
    std::vector<std::string> lines;
    std::string line, word;
    auto flushWord = [&] {
        if (word.empty()) return;
        if (!line.empty() && line.size() + 1 + word.size() > chars) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t')
            flushWord();
        else
            word += c;
    }
    flushWord();
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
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

std::string diagramXml(const Document& doc, std::string_view date) {
    const Page& page = doc.page();
    const double ph = page.height();
    std::string out;
    out.reserve(512 + page.shapes().size() * 1024);
    out += "<mxfile host=\"Qorva\" type=\"device\"><diagram id=\"qorva-page-1\" name=\"Page-1\">";
    out += "<mxGraphModel grid=\"1\" gridSize=\"10\" guides=\"1\" tooltips=\"1\" connect=\"1\" arrows=\"1\" fold=\"1\" "
           "page=\"1\" pageScale=\"1\" pageWidth=\"" +
           num(page.width() * kUnitsPerInch) + "\" pageHeight=\"" + num(ph * kUnitsPerInch) +
           "\" math=\"0\" shadow=\"0\"><root><mxCell id=\"0\"/><mxCell id=\"1\" parent=\"0\"/>";
    for (const auto& sp : page.shapes()) {
        const Shape& s = *sp;
        const std::string id = std::to_string(s.id());
        out += "<object id=\"" + id + "\" label=\"" + esc(s.text()) + "\"";
        appendRowsAsAttributes(out, s);
        out += "><mxCell";
        if (s.isConnector()) {
            out += " style=\"edgeStyle=orthogonalEdgeStyle;rounded=0;html=0;endArrow=none;" + lineStyle(s.master());
            if (s.beginShape()) out += "exitX=1;exitY=0.5;exitDx=0;exitDy=0;";
            if (s.endShape()) out += "entryX=0;entryY=0.5;entryDx=0;entryDy=0;";
            out += "\" edge=\"1\" parent=\"1\"";
            if (s.beginShape()) out += " source=\"" + std::to_string(s.beginShape()->id()) + "\"";
            if (s.endShape()) out += " target=\"" + std::to_string(s.endShape()->id()) + "\"";
            const Point a = toUnits(s.beginPoint(), ph), b = toUnits(s.endPoint(), ph);
            out += "><mxGeometry relative=\"1\" as=\"geometry\"><mxPoint x=\"" + num(a.x) + "\" y=\"" + num(a.y) +
                   "\" as=\"sourcePoint\"/><mxPoint x=\"" + num(b.x) + "\" y=\"" + num(b.y) +
                   "\" as=\"targetPoint\"/></mxGeometry></mxCell></object>";
        } else {
            const Box box = boxOf(s, ph);
            out += " style=\"shape=image;html=0;imageAspect=0;verticalLabelPosition=bottom;verticalAlign=top;"
                   "whiteSpace=wrap;fontSize=9;labelWidth=" +
                   num(s.textWidth() * kUnitsPerInch) + ";image=" + s.master().imageDataUri() +
                   ";\" vertex=\"1\" parent=\"1\"><mxGeometry x=\"" + num(box.x) + "\" y=\"" + num(box.y) +
                   "\" width=\"" + num(box.w) + "\" height=\"" + num(box.h) +
                   "\" as=\"geometry\"/></mxCell></object>";
        }
    }
    int n = 0;
    static const char* kAlign[3] = {"left", "center", "right"};
    for (const PageText& t : pageTexts(doc, date)) {
        const double w = 400;
        const double x = t.part == 0 ? t.x : t.part == 1 ? t.x - w / 2 : t.x - w;
        out += "<mxCell id=\"page-text-" + std::to_string(++n) + "\" value=\"" + esc(t.text) +
               "\" style=\"text;html=0;whiteSpace=wrap;fontSize=9;align=" + kAlign[t.part] +
               ";verticalAlign=bottom;\" vertex=\"1\" parent=\"1\"><mxGeometry x=\"" + num(x) + "\" y=\"" +
               num(t.y - 20) + "\" width=\"" + num(w) + "\" height=\"20\" as=\"geometry\"/></mxCell>";
    }
    out += "</root></mxGraphModel></diagram></mxfile>";
    return out;
}

std::string svgText(const Document& doc, std::string_view date) {
    const Page& page = doc.page();
    const double ph = page.height();
    const double w = page.width() * kUnitsPerInch, h = ph * kUnitsPerInch;
    std::string out;
    out.reserve(2048 + page.shapes().size() * 3072);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + num(page.width()) +
           "in\" height=\"" + num(ph) + "in\" viewBox=\"0 0 " + num(w) + " " + num(h) + "\" content=\"";
    appendEscaped(out, diagramXml(doc, date), true);
    out += "\">\n<rect x=\"0\" y=\"0\" width=\"" + num(w) + "\" height=\"" + num(h) + "\" fill=\"#ffffff\"/>\n";
    out += "<g font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"9\" fill=\"#333333\">\n";
    static const char* kAnchor[3] = {"start", "middle", "end"};
    for (const PageText& t : pageTexts(doc, date)) {
        out += "<text x=\"" + num(t.x) + "\" y=\"" + num(t.y) + "\" text-anchor=\"" + kAnchor[t.part] + "\">";
        appendEscaped(out, t.text, false);
        out += "</text>\n";
    }
    out += "</g>\n";
    // Connectors first, so that shapes stand on top of the lines that reach them.
    for (const auto& sp : page.shapes()) {
        const Shape& s = *sp;
        if (!s.isConnector()) continue;
        std::vector<Point> path = s.path();
        if (path.empty()) path = {s.beginPoint(), s.endPoint()};
        out += "<path d=\"";
        for (std::size_t i = 0; i < path.size(); ++i) {
            const Point p = toUnits(path[i], ph);
            out += (i ? " L" : "M") + num(p.x) + " " + num(p.y);
        }
        out += "\" fill=\"none\" stroke=\"" + esc(s.master().stroke) + "\" stroke-width=\"" +
               num(s.master().strokeWidth) + "\"";
        if (!s.master().dash.empty()) out += " stroke-dasharray=\"" + esc(s.master().dash) + "\"";
        out += "><title>";
        appendEscaped(out, s.text(), false);
        out += "</title></path>\n";
    }
    for (const auto& sp : page.shapes()) {
        const Shape& s = *sp;
        if (s.isConnector()) continue;
        const Box box = boxOf(s, ph);
        out += "<g transform=\"translate(" + num(box.x) + "," + num(box.y) + ")\"><title>";
        bool first = true;
        for (const PropertyRow& r : s.rows()) {
            if (!first) out += "\n";
            first = false;
            appendEscaped(out, r.label + ": " + r.value, false);
        }
        out += "</title><svg x=\"0\" y=\"0\" width=\"" + num(box.w) + "\" height=\"" + num(box.h) + "\" viewBox=\"" +
               esc(s.master().viewBox) + "\">" + s.master().artwork + "</svg>";
        const double textWidth = s.textWidth() * kUnitsPerInch;
        const auto lines = wrap(s.text(), static_cast<std::size_t>(std::max(4.0, textWidth / 5.2)));
        double y = box.h + 10;
        for (const std::string& line : lines) {
            out += "<text x=\"" + num(box.w / 2) + "\" y=\"" + num(y) +
                   "\" text-anchor=\"middle\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"9\" "
                   "fill=\"#222222\">";
            appendEscaped(out, line, false);
            out += "</text>";
            y += 10;
        }
        out += "</g>\n";
    }
    out += "</svg>\n";
    return out;
}

bool saveAs(const Document& doc, std::string_view path, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (path.empty()) return fail("no file name");
    const std::string target(path);
    const std::string date = todayText();
    const std::string text =
        formatOfPath(target) == SaveFormat::DiagramXml ? diagramXml(doc, date) : svgText(doc, date);

    std::string temp = target + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail("cannot write beside " + target + ": " + std::strerror(errno));
    ::fchmod(fd, 0644);
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const int closeResult = ::close(fd);
    if (!written || closeResult != 0 || std::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return fail("cannot write " + target + ": " + why);
    }
    return true;
}

}  // namespace qorva::drawing
