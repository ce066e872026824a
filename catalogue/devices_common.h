// Helpers shared by the property, device-support and recommendation methods.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/validator.h"
#include "platform/xml/xml.h"

namespace qorva::catalogue {

// The text of the query root's child `name`; fails the call when the query has no root element
// or the root has no such child.
std::string requiredChildText(const xml::Document& query, std::string_view name);

// True for the fourteen component kind names ("ISV" ... "DiskController").
bool isComponentKindName(std::string_view kind);

// One device element of a tape-device answer: its text (the device name) and its markup.
struct DeviceCandidate {
    std::string name;
    std::string markup;
};

// The answer of GetTapeDevicesBasedOnMedia for a medium and a device kind, as text, and the
// device elements it names (every element `kind` whose parent is Supported_<kind>, document
// order) appended to `candidates` when it is given. `kind` must be a component kind name (the
// caller checks); fails the call (CallFailure) as the method does.
std::string tapeDevicesBasedOnMedia(CoQorvaXmlValidator& v, int mode, std::string_view medium, std::string_view kind,
                                    std::vector<DeviceCandidate>* candidates);

}  // namespace qorva::catalogue
