// The four sections of the diagram description that do not depend on the solution: the object
// types with their states, the document settings (level grid, stencil and template paths), the
// stencil masters and the connection types. Written in this order after the root element.
#pragma once

#include "diagram/output.h"

namespace qorva::diagram {

// The fixed sections' markup is built from their tables once per process.
void WriteObjectTypes(DescriptionWriter& out);
// Reads the installation folder (VisioPath) once per call; without it StencilFilePath stays
// empty and TemplateFilePath is left out.
void WriteDocumentInfo(DescriptionWriter& out);
void WriteMasters(DescriptionWriter& out);
void WriteConnectionTypes(DescriptionWriter& out);

}  // namespace qorva::diagram
