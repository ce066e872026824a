// The user's tape-device preferences of a query and the test of one device against them.
#pragma once

#include <string>
#include <vector>

#include "catalogue/validator.h"
#include "platform/xml/xml.h"

namespace qorva::catalogue {

struct TapePreferences {
    std::vector<std::string> media;  // wanted media families; empty accepts every family
    // 0 internal, 1 external, 2 hot-plug, 3 any drive type. The Preference/DriveType attributes
    // Internal, External, HotPlug and All are tested in this order and the last one set to "1"
    // wins; none set means internal.
    int driveType = 0;
    bool automation = false;      // Preference/AutomatedTapeDevice is "1"
    bool externalRouter = false;  // Preference/ExternalRouter is "1"
};

// The preferences below a query's root element (Preference/...).
TapePreferences readPreferences(const xml::Node& queryRoot);

// True when the tape device `name` of `componentType` (3 to 6) meets the preferences in mode
// iMode (0 direct-attached, 1 SAN with the embedded-router test, other values SAN without it).
// The device's properties are those the object's GetComponentProperty answers; a device that it
// does not describe, or whose properties lack a tested field, is not preferred. Never fails.
bool TapeDeviceMatchesPreferences(CoQorvaXmlValidator& validator, int iMode, const std::string& name,
                                  int componentType, const TapePreferences& preferences);

}  // namespace qorva::catalogue
