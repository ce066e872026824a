/*
 * Translates between component type codes and names through one table indexed by code, so the
 * order of its entries must match the ComponentType enum. Names are found by a linear scan, codes
 * by a range-checked index.
 */
#include "planner/engine/component_types.h"

#include <array>

namespace qorva::planner {

namespace {
constexpr std::array<const char*, 14> kNames = {"ISV",      "Server",         "OS",           "TapeLibrary",
                                                "TapeDrive", "TapeAutoloader", "TapeEnclosure", "QSBHBA",
                                                "DASHBA",   "InterConnect",   "SharedStorage", "Bridge",
                                                "Media",    "DiskController"};
}

int ComponentTypeFromName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (name == kNames[i]) return static_cast<int>(i);
    return -1;
}

void ComponentTypeName(int code, std::string& name) {
    if (code >= 0 && code < static_cast<int>(kNames.size())) name = kNames[static_cast<std::size_t>(code)];
}

std::string TapeDeviceKindName(int code) {
    // Relies on the four tape codes being consecutive: 3 to 6 pass, 7 gives an empty string.
    if (code < kTapeLibrary || code > kTapeEnclosure) return {};
    return kNames[static_cast<std::size_t>(code)];
}

}  // namespace qorva::planner
