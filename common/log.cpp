#include "common/log.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace qorva::log {

namespace {
int level() {
    const char* v = std::getenv("QORVA_LOG");
    if (!v) return 1;
    if (std::strcmp(v, "quiet") == 0) return 0;
    if (std::strcmp(v, "debug") == 0) return 2;
    return 1;
}
void write(const char* tag, std::string_view component, std::string_view message) {
    static std::mutex m;
    std::lock_guard lock(m);
    std::fprintf(stderr, "qorva %s [%.*s] %.*s\n", tag, static_cast<int>(component.size()), component.data(),
                 static_cast<int>(message.size()), message.data());
}
// A call's reason was given on the diagnostics stream: counted for a host that exports the counter
// (the command-line host says "gave no reason" only when none was counted during its call). Looked
// up by name, because each module carries its own copy of this file.
void countRefusal() {
    static std::atomic<unsigned long>* const counter =
        static_cast<std::atomic<unsigned long>*>(::dlsym(RTLD_DEFAULT, "qorva_host_refusals"));
    if (counter) counter->fetch_add(1);
}
}  // namespace

void warning(std::string_view component, std::string_view message) {
    if (level() >= 1) write("warning", component, message);
}

void debug(std::string_view component, std::string_view message) {
    if (level() >= 2) write("debug", component, message);
}

void refusedDocument(std::string_view component, std::string_view what, std::string_view reason) {
    countRefusal();
    warning(component, std::string(what) + " is not a well-formed XML document: " + std::string(reason));
}

void refusedCall(std::string_view component, std::string_view method, std::string_view reason) {
    std::string line = std::string(method) + " refused: ";
    for (const char c : reason) {
        const auto u = static_cast<unsigned char>(c);
        line += u < 0x20 || u == 0x7F ? ' ' : c;
    }
    countRefusal();
    warning(component, line);
}

}  // namespace qorva::log
