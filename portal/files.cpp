#include "portal/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace qorva::portal {

void replaceFile(const std::filesystem::path& target, std::string_view text) {
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::random_device rd;
    const auto temp = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                                std::to_string(rd()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("Cannot write " + target.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        throw std::runtime_error("Cannot write " + target.string() + ": " + std::strerror(error));
    }
}

std::string withoutSeparators(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/' || c == '\\') c = '_';
    return out;
}

std::string plainFileName(std::string_view name) {
    const auto cut = name.find_last_of("/\\");
    std::string out = withoutSeparators(cut == std::string_view::npos ? name : name.substr(cut + 1));
    if (out == "." || out == "..") out = "_";
    return out;
}

bool regularFileInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code ec;
    if (path.empty() || folder.empty()) return false;
    const auto real = std::filesystem::canonical(path, ec);
    if (ec || !std::filesystem::is_regular_file(real, ec) || ec) return false;
    const auto base = std::filesystem::canonical(folder, ec);
    if (ec || !std::filesystem::is_directory(base, ec)) return false;
    auto r = real.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++r)
        if (r == real.end() || *r != *b) return false;
    return r != real.end();
}

}  // namespace qorva::portal
