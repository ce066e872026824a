/*
 * Replaces a file's whole text, reduces a given name to one path component and tests whether a
 * file lies under a folder; the functions share no state.
 */
#include "portal/files.h"

#include <stdexcept>

#include "platform/files/replace.h"

namespace qorva::portal {

void replaceFile(const std::filesystem::path& target, std::string_view text) {
    if (const int error = files::replaceWithText(target, text, 0644))
        throw std::runtime_error("Cannot write " + target.string() + ": " + files::describe(error));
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
    // These two pass the character replacement unchanged but name folders, so "a/.." gives "_".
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
    // Compared component by component, because a text prefix test would take /data/ab for a path
    // inside /data/a. The file's path must also go on past the folder's last component.
    auto r = real.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++r)
        if (r == real.end() || *r != *b) return false;
    return r != real.end();
}

}  // namespace qorva::portal
