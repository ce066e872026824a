// The four sections of the diagram description that do not depend on the solution: the object
// types with their states, the document settings (level grid, stencil and template paths), the
// stencil masters and the connection types. Written in this order after the root element.
#pragma once

#include "platform/xml/xml.h"

namespace qorva::diagram {

void WriteObjectTypes(xml::Node root);
// Reads the installation folder (VisioPath) once; without it StencilFilePath stays empty and
// TemplateFilePath is left out.
void WriteDocumentInfo(xml::Node root);
void WriteMasters(xml::Node root);
void WriteConnectionTypes(xml::Node root);

}  // namespace qorva::diagram
