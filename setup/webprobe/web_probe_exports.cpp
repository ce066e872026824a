// The library's two plain exports. Each takes five 32-bit arguments that it ignores and answers
// one byte: 1 for true, 0 for false. Nothing escapes them.
#include <cstdint>

#include "setup/webprobe/web_probe.h"

#define WEBPROBE_EXPORT extern "C" __attribute__((visibility("default")))

WEBPROBE_EXPORT unsigned char WebProbe(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    try {
        return qorva::webprobe::WebProbe() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

WEBPROBE_EXPORT unsigned char OSVersionInfo(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    try {
        return qorva::webprobe::OSVersionInfo(qorva::os::queryVersion()) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
