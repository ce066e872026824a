// TraceText: the process-wide status text of the drawing server, the last drawing step reached
// by any drawing object of the process. Steps replace it; the description reader appends its
// count lines; vsFileName reads a copy. Every access takes one module-wide lock, so a reader on
// any thread sees one whole text.
#pragma once

#include <string>
#include <string_view>

namespace qorva::canvas {

void setTraceText(std::string_view text);
void appendTraceText(std::string_view text);
std::string traceText();

}  // namespace qorva::canvas
