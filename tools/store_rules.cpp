#include "tools/store_rules.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/database/connection_text.h"

namespace qorva::store_rules {
namespace {

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The names under which a connection text carries a password (compared without case).
bool passwordName(std::string_view name) {
    for (std::string_view secret : {std::string_view("PASSWORD"), std::string_view("PWD")})
        if (name.size() == secret.size() && ::strncasecmp(name.data(), secret.data(), secret.size()) == 0) return true;
    return false;
}

// Whether text may hold a password. Text without "=" names no attribute. Any other text is
// cleared only as connection text the parser reads whose keys are all known to carry no secret
// and whose values (a braced one may hold text of its own) are cleared the same way: text the
// parser refuses (`Port=5432;junk;PWD=x`, `PWD={x`), an unknown key (`pqopt={password=x}`) or a
// password key may hold one.
bool textMayHoldPassword(std::string_view text, int depth = 0) {
    if (text.find('=') == std::string_view::npos) return false;
    if (depth > 8) return true;
    try {
        for (const auto& [key, value] : db::parseConnectionText(text))
            if (!db::keyCarriesNoSecret(key) || textMayHoldPassword(value, depth + 1)) return true;
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

// Whether a value may hold a password, in whatever form it is stored: text (also expandable),
// each string of a multi-string (a string may continue another, so each is judged whole), and
// binary data, which may be text in any encoding: it is cleared only without an "=" byte, which
// every encoding of an attribute holds. Numbers hold none.
bool valueMayHoldPassword(const registry::Value& value) {
    switch (value.type) {
    case registry::ValueType::String:
    case registry::ValueType::ExpandString: return textMayHoldPassword(value.text);
    case registry::ValueType::MultiString:
        for (const std::string& s : value.strings)
            if (textMayHoldPassword(s)) return true;
        return false;
    case registry::ValueType::Binary:
        return std::find(value.bytes.begin(), value.bytes.end(), std::uint8_t{'='}) != value.bytes.end();
    case registry::ValueType::DWord:
    case registry::ValueType::QWord: return false;
    }
    return true;
}

bool keySetsPassword(const registry::Tree& tree, const std::string& key) {
    for (const auto& name : tree.valueNames(key)) {
        if (passwordName(name)) return true;
        const auto value = tree.getValue(key, name);
        if (value && valueMayHoldPassword(*value)) return true;
    }
    for (const auto& sub : tree.subkeys(key)) {
        if (keySetsPassword(tree, key + "\\" + sub)) return true;
    }
    return false;
}

// The user who ran root's tool through sudo (SUDO_UID, which only sudo itself sets in root's
// environment): that user could run the tool on their own files anyway, so their files and
// folders (a checkout in their home, built with sudo) count as the caller's.
bool sudoCaller(uid_t uid) {
    if (::geteuid() != 0) return false;
    const char* text = std::getenv("SUDO_UID");
    if (!text || !*text || std::strlen(text) > 10) return false;
    unsigned long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    return value != 0 && value == uid;
}

// Whether a user other than root and the caller may change what is at `st`: its owner, a group
// other than root's with write access, or write access for everyone (for a folder, unless its
// sticky bit keeps others from replacing entries they do not own).
std::string othersMayWrite(const struct stat& st, bool folder) {
    const uid_t self = ::geteuid();
    if (st.st_uid != 0 && st.st_uid != self && !sudoCaller(st.st_uid))
        return "it is owned by user " + std::to_string(st.st_uid);
    if ((st.st_mode & S_IWGRP) && st.st_gid != 0)
        return "its group " + std::to_string(st.st_gid) + " may write it (mode " + modeText(st.st_mode) + ")";
    if ((st.st_mode & S_IWOTH) && !(folder && (st.st_mode & S_ISVTX)))
        return "every user may write it (mode " + modeText(st.st_mode) + ")";
    return "";
}

bool readAll(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

bool setsPassword(const registry::Tree& tree) {
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS"})
        if (keySetsPassword(tree, root)) return true;
    return false;
}

std::string importUnderRules(const registry::Store& store, const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "cannot open '" + file + "': " + std::strerror(errno);
    struct stat fileStat {};
    std::string text;
    const bool regular = ::fstat(fd, &fileStat) == 0 && S_ISREG(fileStat.st_mode);
    const bool read = regular && readAll(fd, text);
    ::close(fd);
    if (!regular) return "cannot import '" + file + "': it is not a regular file";
    if (!read) return "cannot read '" + file + "': " + std::strerror(errno);
    // Root merges only settings no other user could have put into the file.
    if (::geteuid() == 0) {
        const std::string why = othersMayWrite(fileStat, false);
        if (!why.empty())
            return "refusing to import " + file + " as root: another user may have written it (" + why +
                   "); give it to root and take write access from its group and others (chown root:root, chmod go-w)";
    }
    registry::Tree incoming;
    try {
        incoming = registry::Tree::parse(text);
    } catch (const registry::RegistryError& e) {
        return "malformed file '" + file + "': " + e.what();
    }
    if (setsPassword(incoming)) {
        struct stat st {};
        if (::stat(store.path().c_str(), &st) == 0) {
            if (st.st_mode & S_IROTH)
                return "refusing to import " + file + ": it sets a password (or a value that may hold one) and the registry store " +
                       store.path().string() + " is readable by other users (mode " + modeText(st.st_mode) +
                       "); make the store private first (chmod o-rwx " + store.path().string() + ")";
        } else if (errno == ENOENT) {
            const int out = ::open(store.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (out >= 0) {
                const std::string empty = registry::Tree().serialise();
                const bool ok = ::write(out, empty.data(), empty.size()) == static_cast<ssize_t>(empty.size());
                ::close(out);
                if (!ok) return "cannot write " + store.path().string();
            }
        }
    }
    registry::Store target = store;
    target.update([&](registry::Tree& t) {
        try {
            t.import(text);
        } catch (const registry::RegistryError& e) {
            throw registry::RegistryError("malformed file '" + file + "': " + e.what());
        }
    });
    return "";
}

std::string storeOthersMayWrite(const registry::Store& store) {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(store.path(), ec).lexically_normal();
    if (ec) return "";
    struct stat st {};
    // Only a regular file is judged here; the store reports any other as it reads it.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const std::string why = othersMayWrite(st, false);
        if (!why.empty()) return "the registry store " + file.string() + " may be changed by another user: " + why;
    }
    for (std::filesystem::path folder = file.parent_path();; folder = folder.parent_path()) {
        if (::stat(folder.c_str(), &st) == 0) {
            const std::string why = othersMayWrite(st, true);
            if (!why.empty())
                return "the registry store " + file.string() + " may be replaced by another user: its folder " +
                       folder.string() + " is not root's alone (" + why + ")";
        }
        if (folder == folder.root_path() || folder.empty()) break;
    }
    return "";
}

}  // namespace qorva::store_rules
