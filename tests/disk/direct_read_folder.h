// A folder whose filesystem takes direct (O_DIRECT) reads, for tests that read stand-in discs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qorva::disk::testing {

// The first of /var/tmp, the temporary folder and the working folder whose filesystem takes
// direct reads (tmpfs does not); empty when none does.
inline std::filesystem::path directReadFolder() {
    namespace fs = std::filesystem;
    for (fs::path dir : {fs::path("/var/tmp"), fs::temp_directory_path(), fs::current_path()}) {
        fs::path probe = dir / ("qorva-odirect-probe-" + std::to_string(::getpid()));
        { std::ofstream(probe) << "x"; }
        int fd = ::open(probe.c_str(), O_RDONLY | O_DIRECT);
        fs::remove(probe);
        if (fd >= 0) {
            ::close(fd);
            return dir;
        }
    }
    return {};
}

}  // namespace qorva::disk::testing
