// DiagramXmlReader: turns the text of a diagram description (root element QorvaCanvas) into a
// DiagramModel. Tolerant: a missing section leaves its part of the model empty, unknown elements
// are passed over, and only text that cannot be loaded as XML fails. Each call parses its own
// document; a reader has no state and serves one call on one thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "canvas/diagram_model.h"
#include "platform/xml/xml.h"

namespace qorva::canvas {

class DiagramXmlReader {
public:
    virtual ~DiagramXmlReader() = default;

    // 0 when the model was read (the four count lines appended to TraceText and the references
    // resolved), 1 when the text is not XML (the model and TraceText untouched).
    int ParseDiagramXml(std::string_view text, DiagramModel& model);

    // Each fills its part of the model from its section of the document element; 1 when the
    // section is missing, 0 otherwise.
    int ReadObjectTypes(const xml::Node& root, DiagramModel& model);
    int ReadMasters(const xml::Node& root, DiagramModel& model);
    int ReadConnectionTypes(const xml::Node& root, DiagramModel& model);
    int ReadDocumentInfo(const xml::Node& root, DiagramModel& model);
    int ReadObjects(const xml::Node& root, DiagramModel& model);

    // Text read as a decimal integer the way atoi reads it (0 when no digit comes first).
    static std::int32_t TextToInt(std::string_view text);
};

}  // namespace qorva::canvas
