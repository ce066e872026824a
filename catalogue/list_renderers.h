// Component list renderers: turn a selection of component names into the list answer
// <QORVA><TList><T><Name/><Description/></T>...</TList></QORVA>, looking each name up in the
// cached catalogue document of its kind (the first entry of that name, from the root element).
//
// Selection: XML text whose root (any name) has children named after the kind, each holding one
// name; their order is the answer's order and a name given twice is rendered twice; a name
// without an entry is left out. HBAs (QSBHBA, DASHBA) render as HBAList/HBA; Media items also
// carry FamilyName and FamilyDescription; OS renders one item per version of its Versions text.
//
// Each renderer returns S_OK and writes `answer` only when the whole answer is built; on a
// failure it returns the failure status (E_FAIL) and leaves `answer` as it was. They never throw.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "catalogue/validator.h"
#include "platform/xml/xml.h"

namespace qorva::catalogue {

// Appends <name>text</name> with the text escaped, or <name/> for an empty text, as the
// serialised answer document writes it.
void appendElement(std::string& out, std::string_view name, std::string_view text);

// "<QORVA><list>" + items + "</list></QORVA>", or "<QORVA><list/></QORVA>" when there are no items.
std::string listAnswer(std::string_view list, std::string_view items);

// The same text written straight into `out`, so that a long list is never copied into its
// wrapper: beginListAnswer appends "<QORVA><list>" and returns where the items start; the caller
// appends the items; endListAnswer closes the list, or makes it the empty list element when no
// item was appended.
std::size_t beginListAnswer(std::string& out, std::string_view list);
void endListAnswer(std::string& out, std::string_view list, std::size_t itemsStart);

// The list answer for `kind`; kind "OS" is rendered by GetOSListXml.
com::HRESULT GetComponentListXml(CoQorvaXmlValidator& v, std::string_view kind, std::string_view selection,
                                 std::string& answer);

// OSList with one OS item per version: Name the OS, Description one piece of its Versions text
// (split at ";", empty pieces dropped, pieces not trimmed).
com::HRESULT GetOSListXml(CoQorvaXmlValidator& v, std::string_view selection, std::string& answer);

// As GetComponentListXml but every kind (also OS and Media) renders Name and Description only.
com::HRESULT GetExpressComponentListXml(CoQorvaXmlValidator& v, std::string_view kind, std::string_view selection,
                                        std::string& answer);

// Keeps the OS items of an OS list answer whose Description equals the text of a Version child
// of `versionNode` (which may be null when there is nothing to examine):
// "<QORVA><OSList>" + each kept OS element's markup + "</OSList></QORVA>".
com::HRESULT GetOSVersionListXml(const xml::Node& versionNode, std::string_view osList, std::string& answer);

}  // namespace qorva::catalogue
