// Legible layout of a page as it is saved: where each shape's text stands and which way each
// connector runs. Shapes keep the positions their maker gave them; only texts and lines adapt.
//
// - A shape's text stands below it in lines of a small font. Its width is the shape's text width,
//   but never more than half the way to the nearest column of other shapes, so two texts side by
//   side never meet and a free lane for lines stays between the columns. Its depth stops short of
//   the next shape below, leaving a lane for lines above it; text that does not fit is cut with
//   an ellipsis (the whole text stays in the shape's properties and tooltip).
// - A connector glued at both ends runs from the right side of its first shape to the left side
//   of its second as an orthogonal path along those free lanes, so it crosses no other shape and
//   no text; the path with the fewest bends and the shortest length wins. A connector with a
//   loose end, or one for which no such path exists, keeps the path its route gave it.
//
// Computed from the page when a drawing is saved; the page is not changed. Any thread may lay out
// a page that no other thread is changing.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/drawing/drawing.h"

namespace qorva::drawing {

// The font of the shapes' texts, in inches: size and the distance from one baseline to the next.
inline constexpr double kLabelFontSize = 0.09;
inline constexpr double kLabelLineHeight = 0.10;

// A shape's text as it is drawn: lines, each with its width, the first baseline's distance below
// the shape's bottom edge, and the box the lines fill (inches, y upwards).
struct LabelLayout {
    std::vector<std::string> lines;
    std::vector<double> widths;
    double firstBaselineBelow = 0;
    double left = 0, right = 0, top = 0, bottom = 0;
};

struct PageLayout {
    std::unordered_map<const Shape*, LabelLayout> labels;       // every shape with a text
    std::unordered_map<const Shape*, std::vector<Point>> paths;  // every connector
};

PageLayout layoutPage(const Page& page);

// How far below its shape's bottom edge a shape's text reaches at the most.
double labelDepthLimit();

// The width of a text in the label font (inches), from the advance widths of the sans-serif face
// the pictures name; generous for characters it does not know.
double labelTextWidth(std::string_view text);

}  // namespace qorva::drawing
