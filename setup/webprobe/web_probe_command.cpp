// web-probe: loads the check library as an installer does and calls its exports by name.
//   web-probe [LIBRARY]   (default: libWebProbe.so beside this program, else in ../lib)
// Prints each export's answer; exits 0 when both answered true, 1 otherwise, 2 when the library
// or an export cannot be found.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/files/trusted_file.h"
#include "platform/files/way_out.h"

namespace {

using Export = unsigned char (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t);

// The library beside this program (the build tree), else in its installation's library folder
// (bin/../lib).
std::string besideThisProgram(const char* name) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return name;
    const auto beside = self.parent_path() / name;
    const auto installed = self.parent_path().parent_path() / "lib" / name;
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) return installed.string();
    return beside.string();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string library = argc > 1 ? argv[1] : besideThisProgram("libWebProbe.so");
    // Root loads only a library no other user may change, through the descriptor it judged.
    qorva::files::TrustedFd held;
    std::string why;
    const std::string name = qorva::files::judgedName(library, held, why);
    if (name.empty()) {
        std::fprintf(stderr, "web-probe: refusing to load %s as root: %s\n", library.c_str(),
                     qorva::files::withWayOut(why, library).c_str());
        return 2;
    }
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "web-probe: cannot load %s: %s\n", library.c_str(), qorva::files::loaderError(::dlerror(), name, library).c_str());
        return 2;
    }
    int code = 0;
    for (const char* name : {"WebProbe", "OSVersionInfo"}) {
        auto fn = reinterpret_cast<Export>(::dlsym(handle, name));
        if (!fn) {
            std::fprintf(stderr, "web-probe: %s has no export %s\n", library.c_str(), name);
            code = 2;
            break;
        }
        const unsigned char answer = fn(0, 0, 0, 0, 0);
        std::printf("%s: %d\n", name, answer);
        if (answer != 1 && code == 0) code = 1;
    }
    ::dlclose(handle);
    qorva::files::releaseLoaded(std::move(held));
    return code;
}
