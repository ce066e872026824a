// Property answers of single components, shared by GetComponentProperty and the queries that
// need a component's properties without going through the interface.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "catalogue/validator.h"

namespace qorva::catalogue {

// "<Media>" + the Property element of the first Media/MediaList entry named `mediaName` +
// "</Media>". False (and `out` empty) when there is no such entry, a nameless entry comes before
// it, or anything else fails; never throws.
bool GetMediaPropertiesXml(CoQorvaXmlValidator& v, std::string_view mediaName, std::string& out);

// The tape configuration properties of the first entry named `deviceName` of a tape-device kind
// ("TapeLibrary", "TapeDrive", "TapeAutoloader", "TapeEnclosure"):
// <TapeCfg><TapeCfgProperty> Property, the medium's Media properties, for libraries the
// MediaPartition section and Supported_MixedStacking, for drives Supported_ColorOption
// </TapeCfgProperty></TapeCfg>. False (and `out` empty) when the device is not found or an
// element it needs is missing; never throws.
bool GetTapeConfigPropertiesXml(CoQorvaXmlValidator& v, std::string_view kind, std::string_view deviceName,
                                std::string& out);

// The media blocks of one call ("<Media>" + Property + "</Media>", or empty for a medium without
// one) by medium name. A list of many devices names the same media again and again; with a table
// kept for the call, each medium's block is written from its document once. The cached documents
// stay the same for the length of a call, so the blocks do too.
using MediaBlocks = std::unordered_map<std::string, std::string>;

// The property block of a component as the lists of all components carry it, appended to `out`:
// the element that the object's GetComponentProperty answers for `name` (ComponentType
// `typeCode`) holds, without the answer's wrapper (TapeCfgProperty for tape devices, the
// medium's Property, the entry's Property for other kinds). False, with nothing appended, when
// GetComponentProperty would fail or answer nothing; never throws. Built straight from the
// cached documents: no answer text is parsed back.
// Media blocks come from `media` when given (and are added to it), else from the Media document.
bool AppendComponentPropertyBlock(CoQorvaXmlValidator& v, int typeCode, std::string_view name, std::string& out,
                                  MediaBlocks* media = nullptr);

}  // namespace qorva::catalogue
