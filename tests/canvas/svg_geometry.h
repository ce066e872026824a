// Geometry of a saved drawing read back from its SVG: the boxes of the shapes (each a translated
// group holding a `use` of its master), of their text lines (a `text` with its textLength, in
// the group's font) and the segments of the connectors (`path` elements). Used to check that a
// drawing is legible: no text on a shape or on another text, no line across a shape it does
// not join or across a text.
#pragma once

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xml/xml.h"

namespace qorva::canvas::testing {

struct Rect {
    double left, top, right, bottom;  // SVG units, y downwards
    std::string what;
    bool overlaps(const Rect& o, double tolerance = 0.5) const {
        return left < o.right - tolerance && o.left < right - tolerance && top < o.bottom - tolerance &&
               o.top < bottom - tolerance;
    }
    bool touches(double x, double y, double tolerance = 1.0) const {
        return x >= left - tolerance && x <= right + tolerance && y >= top - tolerance && y <= bottom + tolerance;
    }
};

struct Line {
    std::vector<std::pair<double, double>> points;
    // Whether a segment passes through the inside of the rectangle (shrunk by a tolerance).
    bool crosses(const Rect& r, double tolerance = 0.5) const {
        for (std::size_t i = 1; i < points.size(); ++i) {
            const auto [x0, y0] = points[i - 1];
            const auto [x1, y1] = points[i];
            const Rect seg{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), ""};
            if (seg.left < r.right - tolerance && r.left + tolerance < seg.right + 1e-9 &&
                seg.top < r.bottom - tolerance && r.top + tolerance < seg.bottom + 1e-9)
                return true;
            // A segment of zero width or height lies inside when it is strictly within the box.
            if ((x0 == x1 && x0 > r.left + tolerance && x0 < r.right - tolerance &&
                 std::max(y0, y1) > r.top + tolerance && std::min(y0, y1) < r.bottom - tolerance) ||
                (y0 == y1 && y0 > r.top + tolerance && y0 < r.bottom - tolerance &&
                 std::max(x0, x1) > r.left + tolerance && std::min(x0, x1) < r.right - tolerance))
                return true;
        }
        return false;
    }
};

struct DrawingGeometry {
    std::vector<Rect> shapes;
    std::vector<Rect> labels;
    std::vector<std::size_t> labelOwner;  // index into shapes
    std::vector<Line> lines;

    // Every overlap or crossing found, one text each.
    std::vector<std::string> faults() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < shapes.size(); ++i)
            for (std::size_t j = i + 1; j < shapes.size(); ++j)
                if (shapes[i].overlaps(shapes[j])) out.push_back("shape " + shapes[i].what + " on shape " + shapes[j].what);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            for (const Rect& s : shapes)
                if (labels[i].overlaps(s)) out.push_back("text '" + labels[i].what + "' on shape " + s.what);
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                if (labelOwner[i] != labelOwner[j] && labels[i].overlaps(labels[j]))
                    out.push_back("text '" + labels[i].what + "' on text '" + labels[j].what + "'");
        }
        for (const Line& l : lines) {
            if (l.points.size() < 2) continue;
            for (const Rect& s : shapes) {
                const bool joined = s.touches(l.points.front().first, l.points.front().second) ||
                                    s.touches(l.points.back().first, l.points.back().second);
                if (!joined && l.crosses(s)) out.push_back("line across shape " + s.what);
            }
            for (const Rect& t : labels)
                if (l.crosses(t)) out.push_back("line across text '" + t.what + "'");
        }
        return out;
    }
};

inline DrawingGeometry geometryOf(const xml::Document& svg) {
    DrawingGeometry g;
    for (const xml::Node& group : svg.selectAll("/*/*[local-name()='g']/*[local-name()='g'][starts-with(@transform,'translate(')]")) {
        const std::string t = group.attribute("transform");
        double tx = 0, ty = 0;
        std::sscanf(t.c_str(), "translate(%lf,%lf)", &tx, &ty);
        const xml::Node use = group.selectSingle("*[local-name()='use']");
        const double w = std::atof(use.attribute("width").c_str()), h = std::atof(use.attribute("height").c_str());
        const std::string title = group.selectSingle("*[local-name()='title']").text();
        g.shapes.push_back({tx, ty, tx + w, ty + h, title.substr(0, title.find('\n'))});
        const double fontSize = std::atof(group.parent().attribute("font-size").c_str());
        for (const xml::Node& text : group.selectAll("*[local-name()='text']")) {
            const double x = tx + std::atof(text.attribute("x").c_str());
            const double y = ty + std::atof(text.attribute("y").c_str());
            // Without a stated length, an average advance of 0.6 of the font size per character.
            const double length = text.hasAttribute("textLength") ? std::atof(text.attribute("textLength").c_str())
                                                                  : 0.6 * fontSize * static_cast<double>(text.text().size());
            // Ascent and descent of the sans-serif face: 0.76 and 0.24 of the font size.
            g.labels.push_back({x - length / 2, y - 0.76 * fontSize, x + length / 2, y + 0.24 * fontSize, text.text()});
            g.labelOwner.push_back(g.shapes.size() - 1);
        }
    }
    for (const xml::Node& path : svg.selectAll("/*/*[local-name()='path']")) {
        Line line;
        std::string d = path.attribute("d");
        for (char& c : d)
            if (c == 'M' || c == 'L') c = ' ';
        std::istringstream in(d);
        for (double x, y; in >> x >> y;) line.points.emplace_back(x, y);
        g.lines.push_back(std::move(line));
    }
    return g;
}

// The text blocks of the editable diagram saved with the drawing, checked against the picture:
// each shape's block is `ratio` times the shape's width (its `labelWidth`), centred on the shape,
// and every line of text the picture draws below that shape stays inside the block. One text per
// fault; `blocks` counts the blocks found.
inline std::vector<std::string> textBlockFaults(const xml::Document& diagram, const DrawingGeometry& g, double ratio,
                                                int* blocks = nullptr) {
    std::vector<std::string> out;
    int found = 0;
    for (const xml::Node& object : diagram.selectAll("//object[mxCell[@vertex='1']]")) {
        const xml::Node cell = object.selectSingle("mxCell");
        const xml::Node geometry = cell.selectSingle("mxGeometry");
        const double x = std::atof(geometry.attribute("x").c_str()), y = std::atof(geometry.attribute("y").c_str());
        const double w = std::atof(geometry.attribute("width").c_str());
        const std::string style = cell.attribute("style");
        const std::size_t at = style.find(";labelWidth=");
        const std::string name = "shape " + object.attribute("id") + " '" + object.attribute("label") + "'";
        if (at == std::string::npos) {
            out.push_back(name + ": no text block width");
            continue;
        }
        ++found;
        const double block = std::atof(style.c_str() + at + 12);
        // Written to two decimals, as every figure of the diagram.
        if (std::abs(block - ratio * w) > 0.011)
            out.push_back(name + ": text block " + std::to_string(block) + " for a width of " + std::to_string(w));
        const double left = x + w / 2 - block / 2, right = x + w / 2 + block / 2;
        std::size_t owner = g.shapes.size();
        for (std::size_t i = 0; i < g.shapes.size(); ++i)
            if (std::abs(g.shapes[i].left - x) < 0.01 && std::abs(g.shapes[i].top - y) < 0.01) owner = i;
        if (owner == g.shapes.size()) {
            out.push_back(name + ": not in the picture");
            continue;
        }
        for (std::size_t i = 0; i < g.labels.size(); ++i)
            if (g.labelOwner[i] == owner && (g.labels[i].left < left - 0.01 || g.labels[i].right > right + 0.01))
                out.push_back(name + ": text '" + g.labels[i].what + "' reaches out of its block");
    }
    if (blocks) *blocks = found;
    return out;
}

}  // namespace qorva::canvas::testing
