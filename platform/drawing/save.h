// Saving a drawing. Two formats:
// - SVG (the default), viewable in any browser. Its root element carries the editable diagram in
//   the attribute `content`: the uncompressed diagram XML that common open diagram editors read
//   from an SVG they wrote themselves, so the file opens there as a diagram, not as a picture.
// - The diagram XML alone, for a path ending in ".xml".
// In the diagram XML every shape is a vertex whose custom-property rows are attributes of its
// object (row name made a valid attribute name, evaluated value), every connector an edge glued
// to the shapes it joins, and the header and footer texts are text cells.
//
// Saving writes a temporary file beside the target and renames it, so a failed save leaves
// neither a partial drawing nor the temporary file behind. Any thread may save a drawing that
// no other thread is changing.
#pragma once

#include <string>
#include <string_view>

#include "platform/drawing/drawing.h"

namespace qorva::drawing {

enum class SaveFormat { Svg, DiagramXml };

// DiagramXml for a path whose extension is ".xml" in any letter case, else Svg.
SaveFormat formatOfPath(std::string_view path);

// The editable diagram of a drawing. `date` replaces the field "&D" of header and footer.
std::string diagramXml(const Document& doc, std::string_view date);
// The SVG picture of a drawing, with the diagram XML in the root's `content` attribute.
std::string svgText(const Document& doc, std::string_view date);

// Saves in the format that the path's extension selects. False, with `error`, when the file
// cannot be written; nothing is left behind then.
bool saveAs(const Document& doc, std::string_view path, std::string* error = nullptr);

// Today's date as the date field shows it: month/day/year ("12/14/2026").
std::string todayText();

}  // namespace qorva::drawing
