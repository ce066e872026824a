// Loading the PostgreSQL road's library. libpq brings TLS, Kerberos and LDAP with it and
// PostgreSQL's parser is large: loading them costs a process more than a page call on SQLite does in
// all, so only a process that opens a PostgreSQL connection loads them.
//
// The library is found beside the program or library that holds this code (the connection
// classes' library, the portal's, or a program linked with the layer), so a copied or installed
// set of libraries reaches PostgreSQL wherever it stands. A program also looks in the library
// folder of its installation (bin/../lib). Only an object inside this build's own tree falls back
// to the path the build gave the library, so an installed set never loads a build tree's copy.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/database/road.h"
#include "platform/files/trusted_file.h"

namespace qorva::db {

namespace {

constexpr const char* kLibraryName = "libQorvaPostgres.so";

// The file of the program or library this code was linked into: the loader's name for a library,
// /proc/self/exe for the program itself. Empty when neither can be had.
std::filesystem::path ownObjectFile() {
    Dl_info info{};
    void* map = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&ownObjectFile), &info, &map, RTLD_DL_LINKMAP) == 0) return {};
    const auto* link = static_cast<const struct link_map*>(map);
    std::error_code ec;
    // A library root loaded through the descriptor it judged is named by that descriptor.
    if (link && link->l_name && link->l_name[0]) return std::filesystem::absolute(files::loadedFile(link->l_name), ec);
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::filesystem::path(std::string(buf, static_cast<std::size_t>(n)));
}

// Where the library is looked for, in order.
std::vector<std::filesystem::path> candidates(const std::filesystem::path& owner) {
    std::vector<std::filesystem::path> out;
    if (owner.empty()) return out;
    const std::filesystem::path folder = owner.parent_path();
    out.push_back(folder / kLibraryName);
    // A program of an installation: its libraries are in the library folder beside bin.
    if (folder.filename() == QORVA_INSTALL_BINDIR_NAME)
        out.push_back((folder / QORVA_INSTALL_LIB_FROM_BIN / kLibraryName).lexically_normal());
    // An object of this build's own tree (tests, tools, the portal's library) finds the build's.
    const std::string build = QORVA_BUILD_DIR "/";
    if (folder.string().rfind(build, 0) == 0 || folder.string() + "/" == build) out.push_back(QORVA_POSTGRES_LIBRARY);
    return out;
}

// The library's entry point once it is loaded. A failed load is tried again at the next opening
// (the file may be put back); the library is never unloaded, since its roads may outlive any one
// connection.
OpenPostgresRoadFn openerOrThrow() {
    static std::mutex mutex;
    static OpenPostgresRoadFn opener = nullptr;
    std::lock_guard lock(mutex);
    if (opener) return opener;
    const std::filesystem::path owner = ownObjectFile();
    std::string tried;
    void* h = nullptr;
    std::string loaded;
    for (const std::filesystem::path& candidate : candidates(owner)) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(candidate, ec)) {
            tried += (tried.empty() ? "" : "; ") + candidate.string() + ": no such file";
            continue;
        }
        // Run as root, only a library no other user may change is loaded (the file and every folder
        // of its real path are root's or the caller's alone), and it is loaded through the
        // descriptor that was judged, so no file put at its path afterwards is what the loader
        // maps. The library names its dependencies by their sonames, which the loader finds in the
        // system's folders, so the descriptor's name loses nothing. Another user's process loads
        // it by its path.
        files::TrustedFd held;
        std::string refused;
        const std::string name = files::judgedName(candidate, held, refused);
        if (name.empty()) {
            tried += (tried.empty() ? "" : "; ") + std::string("refused as root: ") + refused;
            continue;
        }
        // Bound at once: a missing symbol fails this opening with the loader's reason rather than
        // ending the process in the middle of a later call.
        h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (h) {
            loaded = candidate.string();
            // Never unloaded: the descriptor stays open for the process, as the loader knows the
            // library by its name.
            files::releaseLoaded(std::move(held));
            break;
        }
        tried += (tried.empty() ? "" : "; ") + files::loaderError(::dlerror(), name, candidate.string());
    }
    if (!h)
        throw Error("08001", std::string("[SQLSTATE 08001] the PostgreSQL client library cannot be loaded: ") + kLibraryName +
                                 " is not beside " + (owner.empty() ? std::string("this program") : owner.string()) +
                                 (tried.empty() ? std::string() : " (" + tried + ")"));
    opener = reinterpret_cast<OpenPostgresRoadFn>(::dlsym(h, kOpenPostgresRoadSymbol));
    if (!opener)
        throw Error("08001", "[SQLSTATE 08001] the PostgreSQL client library " + loaded + " has no entry point " +
                                 kOpenPostgresRoadSymbol);
    return opener;
}

}  // namespace

std::unique_ptr<Road> loadPostgresRoad(const std::string& connectionText, const ConnectionAttributes& attributes,
                                       std::chrono::milliseconds statementTimeout) {
    const OpenPostgresRoadFn open = openerOrThrow();
    return std::unique_ptr<Road>(open(connectionText, attributes, statementTimeout.count()));
}

}  // namespace qorva::db
