// Catalogue files read afresh at every call (express mode, lead e-mail, server-model details and
// the per-call ISV queries): the folder is read from the registry each time, and the file is
// loaded into a document of the call's own, so an edit on disk is seen by the next call.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/validator.h"
#include "platform/xml/xml.h"

namespace qorva::catalogue {

enum class PerCallLoad {
    NoFolder,  // XMLPath is missing or too long: no file is read
    Failed,    // the file is missing, unreadable or not well-formed, or XMLPath is empty
    Loaded,
};

// Reads XMLPath afresh (ReadXmlPathFromRegistry, which also refreshes the object's folder); false
// when it is missing or too long.
bool readCatalogueFolder(CoQorvaXmlValidator& v, std::string& folder);

// Loads `file` from `folder` (as readCatalogueFolder gave it) into `doc`.
PerCallLoad loadFromFolder(const std::string& folder, std::string_view file, xml::Document& doc);

// Reads XMLPath afresh (ReadXmlPathFromRegistry, which also refreshes the object's folder) and
// loads `file` from that folder into `doc`.
PerCallLoad loadPerCallFile(CoQorvaXmlValidator& v, std::string_view file, xml::Document& doc);

// The same for readers that fail the call (E_FAIL) when the folder or the file cannot be had.
xml::Document requirePerCallFile(CoQorvaXmlValidator& v, std::string_view file);

}  // namespace qorva::catalogue
