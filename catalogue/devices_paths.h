// Element walks used by the property and device queries in place of XPath selections: child
// paths below a node ("Validations/Supported_ColorOption") and the two-step names of query
// documents ("OSList/OS": every OS whose parent is an OSList, at any depth below the root).
// All of them give document order, as the equivalent selections do.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml.h"

namespace qorva::catalogue::devpaths {

using Steps = std::initializer_list<std::string_view>;

// The first element (document order) at the child path `steps` below `from`; null when none.
xml::Node first(const xml::Node& from, Steps steps);
// Every element at the child path `steps` below `from`, document order.
std::vector<xml::Node> all(const xml::Node& from, Steps steps);

// Every element named `child` below `root`, at any depth, whose parent is named `parent` (the
// root itself may be that parent), document order.
std::vector<xml::Node> pairs(const xml::Node& root, std::string_view parent, std::string_view child);
// The first of them; null when none.
xml::Node firstPair(const xml::Node& root, std::string_view parent, std::string_view child);

// Every element named `name` at any depth below `root`, document order.
std::vector<xml::Node> descendants(const xml::Node& root, std::string_view name);

// The texts of list items, in the order of `items` (elements below `root`, as pairs() or
// descendants() give them). An item nested inside another item is an item of its own: its text
// counts for it alone, not again for the items around it, so reading every item's text costs
// one pass over the query however deeply items nest. The text of an item that holds no other
// item is its text().
std::vector<std::string> itemTexts(const xml::Node& root, const std::vector<xml::Node>& items);
// itemTexts of pairs(root, parent, child) and of descendants(root, name).
std::vector<std::string> pairTexts(const xml::Node& root, std::string_view parent, std::string_view child);
std::vector<std::string> descendantTexts(const xml::Node& root, std::string_view name);

}  // namespace qorva::catalogue::devpaths
