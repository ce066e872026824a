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
#include "platform/files/trusted_file.h"
#include "platform/files/way_out.h"

namespace qorva::store_rules {
namespace {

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

// Why a password may not go into `store`, or "" when it may: no one but the store's owner, who
// must be root or the caller, may read it. The mode then gives its group and other users no access
// at all; with an ACL the group bits are its mask, which then masks every named entry too. A store
// that does not exist yet is created 0600 (a default ACL of its folder is masked by that mode,
// which is judged again on the file made).
std::string storeNotPrivate(const registry::Store& store, const std::string& file) {
    const std::string name = store.path().string();
    const std::string refusal = "refusing to import " + file + ": it sets a password (or a value that may hold one) and the registry store " + name;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        if (errno != ENOENT) return "cannot look at the registry store " + name + ": " + std::strerror(errno);
        files::TrustedFd made(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (made) {
            const std::string empty = registry::Tree().serialise();
            if (::write(made.get(), empty.data(), empty.size()) != static_cast<ssize_t>(empty.size()) ||
                ::fstat(made.get(), &st) != 0)
                return "cannot write " + name;
        } else if (errno == ENOENT) {
            return "";  // no folder yet: the store's update makes it (0700) and the store in it (0600)
        } else if (errno != EEXIST || ::stat(name.c_str(), &st) != 0) {
            return "cannot create the registry store " + name + ": " + std::strerror(errno);
        }
    }
    if (!files::callerOrRoot(st.st_uid))
        return refusal + " is owned by user " + std::to_string(st.st_uid) + ", who could read it; keep the store root's or your own (chown)";
    if (st.st_mode & 077)
        return refusal + " is " + ((st.st_mode & 044) ? "readable by" : "open to") + " users other than its owner (mode " +
               files::modeText(st.st_mode) + "); make the store private first (chmod go-rwx " + name + ")";
    return "";
}

}  // namespace

bool setsPassword(const registry::Tree& tree) {
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS"})
        if (keySetsPassword(tree, root)) return true;
    return false;
}

std::string importUnderRules(const registry::Store& store, const std::string& file) {
    // Root judges the file (and the folders of its real path) before it reads a byte of it, and
    // then reads the descriptor it judged; every caller reads at most files::kTrustedReadLimit.
    std::string why;
    struct stat fileStat {};
    files::TrustedFd fd;
    if (::geteuid() == 0) {
        fd = files::openTrusted(file, why, &fileStat);
        if (!fd && !why.empty() && why.find("not a regular file") == std::string::npos &&
            why.rfind("cannot open", 0) != 0)
            return "refusing to import " + file + " as root: another user may have written it (" + why + "); " +
                   files::copyToRootAdvice(file);
    } else {
        fd = files::TrustedFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (fd && (::fstat(fd.get(), &fileStat) != 0 || !S_ISREG(fileStat.st_mode)))
            return "cannot import '" + file + "': it is not a regular file";
    }
    if (!fd) {
        if (why.find("not a regular file") != std::string::npos) return "cannot import '" + file + "': it is not a regular file";
        return why.empty() ? "cannot open '" + file + "': " + std::strerror(errno) : why;
    }
    std::string text;
    if (!files::readBounded(fd.get(), files::kTrustedReadLimit, text, why)) return "cannot read '" + file + "': " + why;
    fd = files::TrustedFd();
    registry::Tree incoming;
    try {
        incoming = registry::Tree::parse(text);
    } catch (const registry::RegistryError& e) {
        return "malformed file '" + file + "': " + e.what();
    }
    if (setsPassword(incoming)) {
        if (std::string why = storeNotPrivate(store, file); !why.empty()) return why;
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
    const std::filesystem::path given = std::filesystem::absolute(store.path(), ec);
    if (ec) return "";
    const std::filesystem::path file = given.lexically_normal();
    // The name as the kernel walks it: no folder it passes through and no link it follows may be
    // another user's, who could otherwise lead root's reads and writes where they choose. A folder
    // still missing below the deepest one that passes is made there, by root, when the store is
    // written.
    std::string why;
    bool missing = false;
    if (!files::openJudgedFolder(given.parent_path(), false, why, &missing))
        return "the registry store " + file.string() + " may be replaced by another user: " + why;
    if (missing) return "";
    if (files::openTrusted(file, why)) return "";
    // Only a regular file is judged here; the store reports any other as it reads it.
    if (why.find("not a regular file") != std::string::npos) return "";
    if (!why.empty()) return "the registry store " + file.string() + " may be changed by another user: " + why;
    if (errno != ENOENT) return "";
    why = files::folderUntrusted(file.parent_path());
    if (why.empty() || why.rfind("cannot look at", 0) == 0) return "";
    return "the registry store " + file.string() + " may be replaced by another user: " + why;
}

}  // namespace qorva::store_rules
