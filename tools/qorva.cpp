// qorva: the command-line automation host. Registers component libraries and calls methods of
// registered classes by name, as a script page would.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <pthread.h>
#include <unistd.h>
#include <sys/stat.h>

#include "platform/com/activation.h"
#include "platform/com/descriptor.h"
#include "platform/com/error_info.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/database/connection_text.h"
#include "platform/database/objects.h"
#include "platform/files/trusted_file.h"
#include "platform/files/way_out.h"
#include "platform/registry/registry.h"
#include "platform/text/shown.h"
#include "tools/store_rules.h"

// The refusals the diagnostics stream has been given in this process: the log of every module,
// loaded into the host, counts the warnings that give a call's reason here (the host's
// executable exports the counter). A call that did nothing and wrote such a warning gave its reason.
extern "C" {
[[gnu::visibility("default")]] std::atomic<unsigned long> qorva_host_refusals{0};
}

namespace {

using namespace qorva;

// Exit statuses of the host, so that a script can tell "done" from "answered, but nothing done"
// from "failed".
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotDone = 3;

// The source a call's failure is answered with when the database layer ends it from outside
// (qorva_host_end_call): the class's ProgID and the method, set before the call.
std::string gCallSource = "qorva";

}  // namespace

// The database layer ends a call that its database keeps past the time limit where nothing can
// stop it sooner: the host answers the call as failed with the layer's description, as any failed
// call is printed, and ends. Called on the layer's watchdog thread while the call's own thread is
// still in the database's code, so nothing here touches what the call holds.
extern "C" [[gnu::visibility("default")]] void qorva_host_end_call(pthread_t, const char* description) {
    const com::HRESULT hr = com::E_FAIL;
    std::cout << "status: " << com::describeStatus(hr) << "\n"
              << "error: " << com::errorNumberOfStatus(hr) << "\n"
              << "source: " << gCallSource << "\n"
              << "description: " << description << "\n"
              << std::flush;
    ::_exit(kExitFailed);
}

namespace {

void usage(std::ostream& os) {
    os << "usage:\n"
          "  qorva register LIBRARY...          register the classes of component libraries\n"
          "  qorva unregister LIBRARY...        remove their registration\n"
          "  qorva call [--local] [--out DIR] [--] PROGID METHOD [ARG...]\n"
          "                                     create the class and call a method by name;\n"
          "                                     --local runs it in its surrogate host;\n"
          "                                     --out DIR (-o DIR) writes each text output\n"
          "                                     to DIR/NAME.xml instead of printing it;\n"
          "                                     -- ends the options\n"
          "  qorva import FILE                  merge a registry-export file into the store\n"
          "  qorva methods [--local] PROGID     list the methods of the class's interface\n"
          "  qorva help                         this text\n"
          "\n"
          "Arguments of 'call' are given in the method's parameter order. Give either the\n"
          "in-parameters only (in-out parameters then start empty) or every parameter\n"
          "(the result is never given). A number parameter takes a decimal number; any\n"
          "other takes text, @FILE passes the text of FILE, and new:PROGID creates an\n"
          "object of that class and passes it. After the call, each in-out parameter and\n"
          "the result are printed with their type and value, then the status, and the\n"
          "error's source and description when the class gave one (with its number for a\n"
          "failure).\n"
          "\n"
          "Exit status of 'call': 0 when the call succeeded (S_OK) and no result flag\n"
          "(pVarRetVal) is 0; 3 when it answered S_FALSE or a result flag of 0 (no\n"
          "solution, nothing done), or a result False given with a reason; 1 for a failure status or when the call could not be\n"
          "made (class, method, argument value or file); 2 for a command line the host\n"
          "does not understand (an unknown option, an option without its value, no ProgID\n"
          "or method, or a number of arguments the method does not take).\n"
          "\n"
          "'import' refuses a file that sets a password (a value named PASSWORD or PWD,\n"
          "or a value that may hold one: text with '=' that does not read as connection\n"
          "text of keys that carry no secret, in any stored form, text, multi-string or\n"
          "binary) when the store is not the store owner's alone (its group or others have\n"
          "access: chmod go-rwx) or is owned by a user other than root and the caller.\n"
          "The registry store is the file named by QORVA_REGISTRY.\n";
}

// A request file (@FILE). Run as root, a file that a user other than root and the caller may
// change, or that lies in a folder such a user may change, is refused before it is read, and the
// judged descriptor is read (at most 64 MiB); `why` then names the file and the cause.
bool readFile(const std::string& path, std::string& out, std::string& why) {
    if (::geteuid() == 0) {
        files::TrustedFd fd = files::openTrusted(path, why);
        if (!fd) return false;
        if (files::readBounded(fd.get(), files::kTrustedReadLimit, out, why)) return true;
        why = path + ": " + why;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Why the registry store cannot be read (its own message, with the line), or "" when it can.
std::string storeError() {
    try {
        const registry::Store store = registry::Store::fromEnvironment();
        if (store.absent()) return store.absentText();
        store.read();
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Why the library registered for a ProgID (or "{CLSID}") does not load, or "" when it does or
// none is registered. Only a regular file is opened: a pipe would block.
std::string libraryError(const std::string& progId) {
    try {
        const registry::Tree tree = registry::Store::fromEnvironment().read();
        std::string clsid = progId;
        if (progId.empty() || progId.front() != '{') {
            const auto v = tree.getValue("HKEY_CLASSES_ROOT\\" + progId + "\\CLSID", "");
            if (!v) return {};
            clsid = v->text;
        }
        const auto path = tree.getValue("HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\InprocServer32", "");
        if (!path) return {};
        struct stat st {};
        if (::stat(path->text.c_str(), &st) != 0) return path->text + ": " + std::strerror(errno);
        if (!S_ISREG(st.st_mode)) return path->text + ": not a regular file";
        // Root loads it only as the call would: judged, through the descriptor it judged.
        files::TrustedFd held;
        std::string why;
        const std::string name = files::judgedName(path->text, held, why);
        if (name.empty()) return "refusing to load " + path->text + " as root: " + files::withWayOut(why, path->text);
        void* h = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!h) return files::loaderError(::dlerror(), name, path->text);
        ::dlclose(h);
        files::releaseLoaded(std::move(held));
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The status with its reason in brackets when one is known.
std::string withReason(com::HRESULT hr, const std::string& reason) {
    return reason.empty() ? com::describeStatus(hr) : com::describeStatus(hr) + " (" + reason + ")";
}

// Merges a registry-export file into the store under the import's rules (tools/store_rules.h): a
// password never lands in a store that other local users can read, root takes no file another
// user may have written, and a malformed file is refused with its line.
int importCommand(const std::string& file) {
    const registry::Store store = registry::Store::fromEnvironment();
    const std::string refusal = store_rules::importUnderRules(store, file);
    if (!refusal.empty()) {
        std::cerr << "qorva: " << refusal << "\n";
        return kExitFailed;
    }
    std::cout << "imported " << file << " into " << store.path().string() << "\n";
    return kExitDone;
}

bool looksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

int unknownOption(const std::string& arg, const std::string& cmd) {
    std::cerr << "qorva: unknown option '" << arg << "' for " << cmd << " (see qorva help)\n";
    return kExitUsage;
}

int registerCommand(const std::vector<std::string>& libs, bool unregister) {
    if (libs.empty()) {
        std::cerr << "qorva: name at least one library\n";
        return kExitUsage;
    }
    int rc = 0;
    for (const auto& lib : libs) {
        std::string error;
        com::HRESULT hr = com::registerLibrary(lib, unregister, &error);
        // The library reports only that its classes could not be written; the store says why.
        if (hr == com::SELFREG_E_CLASS && error.empty()) error = storeError();
        std::cout << (unregister ? "unregister " : "register ") << lib << ": " << com::describeStatus(hr);
        if (!error.empty()) std::cout << " (" << error << ")";
        std::cout << "\n";
        if (com::failed(hr)) rc = 1;
    }
    return rc;
}

bool gLocal = false;  // --local: activate in the class's surrogate host

com::ComPtr<com::IDispatch> createDispatch(const std::string& progId) {
    com::ComPtr<com::IDispatch> disp;
    com::HRESULT hr = com::createInstance(progId, nullptr, gLocal ? com::CLSCTX_LOCAL_SERVER : com::CLSCTX_INPROC_SERVER,
                                          com::IID_IDispatch, disp.put());
    if (com::failed(hr)) {
        std::string reason;
        if (hr == com::REGDB_E_READREGDB) reason = storeError();
        if (hr == com::CO_E_DLLNOTFOUND || hr == com::CO_E_ERRORINDLL) reason = libraryError(progId);
        std::cerr << "qorva: cannot create " << progId << ": " << withReason(hr, reason) << "\n";
        return nullptr;
    }
    return disp;
}

const char* directionName(com::ParamDirection d) {
    switch (d) {
        case com::ParamDirection::In: return "in";
        case com::ParamDirection::InOut: return "in-out";
        default: return "out-retval";
    }
}
const char* typeName(com::ParamType t) {
    switch (t) {
        case com::ParamType::Int: return "int";
        case com::ParamType::Short: return "short";
        case com::ParamType::Double: return "double";
        case com::ParamType::Bool: return "bool";
        case com::ParamType::String: return "string";
        case com::ParamType::Dispatch: return "object";
        case com::ParamType::Variant: return "VARIANT";
        default: return "VARIANT*";
    }
}


int methodsCommand(const std::string& progId) {
    auto disp = createDispatch(progId);
    if (!disp) return 1;
    const com::InterfaceDescriptor& desc = disp->GetTypeInfo();
    std::cout << desc.name << "\n";
    for (const auto& m : desc.methods) {
        std::cout << "  " << m.dispid << " " << m.name;
        if (m.kind == com::MemberKind::PropertyGet) {
            std::cout << " [property get: " << typeName(m.params.back().type) << "]\n";
            continue;
        }
        std::cout << "(";
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            if (m.params[i].direction == com::ParamDirection::Retval) {
                std::cout << ") -> " << typeName(m.params[i].type);
                break;
            }
            if (i) std::cout << ", ";
            std::cout << directionName(m.params[i].direction) << " " << typeName(m.params[i].type) << " "
                      << m.params[i].name;
            if (i + 1 == m.params.size()) std::cout << ")";
        }
        if (m.params.empty()) std::cout << ")";
        std::cout << "\n";
    }
    return 0;
}

// An argument given on the command line, as the variant the method receives.
bool makeArgument(const com::ParamDescriptor& p, const std::string& text, com::Variant& out, std::string& error) {
    if (text.rfind("new:", 0) == 0) {
        com::ComPtr<com::IDispatch> obj = createDispatch(text.substr(4));
        if (!obj) {
            error = "cannot create the object for " + p.name;
            return false;
        }
        out = com::Variant::dispatch(obj.get());
        return true;
    }
    com::Variant v = com::Variant::string(com::BStr(text));
    if (p.type == com::ParamType::Int) {
        std::int32_t n = 0;
        if (!v.toInt32(n)) {
            error = "argument " + p.name + " must be an integer";
            return false;
        }
        out = com::Variant::i4(n);
        return true;
    }
    if (p.type == com::ParamType::Short) {
        std::int16_t n = 0;
        if (com::failed(v.toInt16(n))) {
            error = "argument " + p.name + " must be an integer from -32768 to 32767";
            return false;
        }
        out = com::Variant::i2(n);
        return true;
    }
    if (p.type == com::ParamType::Double) {
        double d = 0;
        if (!v.toDouble(d)) {
            error = "argument " + p.name + " must be a number";
            return false;
        }
        out = com::Variant::r8(d);
        return true;
    }
    out = std::move(v);
    return true;
}

// A text an answer holds, as it is printed: run as root, or by any user onto a terminal, what a
// terminal could act on (escape sequences a page or another user stored in a database or a file) is
// shown as \xNN, line breaks and tabs kept, so no stored text retitles the window, answers back or
// pushes input into the shell the answer is shown in. Written by another user to a pipe or a file
// (a script reading the answer), the text as it is.
std::string shown(const std::string& value) {
    static const bool escaped = ::geteuid() == 0 || ::isatty(STDOUT_FILENO) == 1;
    return escaped ? text::shownEscaped(value, true) : value;
}

// A recordset prints as its column names and then one line per row, fields separated by " | ".
void printRows(const db::RowSet& rows) {
    std::cout << "  (" << rows.rowCount() << " row" << (rows.rowCount() == 1 ? "" : "s") << ")\n  ";
    for (std::size_t c = 0; c < rows.columns().size(); ++c) std::cout << (c ? " | " : "") << shown(rows.columns()[c].name);
    std::cout << "\n";
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        std::cout << "  ";
        for (std::size_t c = 0; c < rows.columns().size(); ++c) {
            const com::Variant& v = rows.row(r)[c];
            std::cout << (c ? " | " : "");
            // Each value exactly as the database holds it: a real to the digits that read back
            // as the same double, a date as its text.
            if (v.type() == com::VT_DATE) std::cout << db::formatDateTime(db::DateTime::fromAutomationDate(v.r8Value()));
            else if (v.type() == com::VT_R8) std::cout << com::exactText(v.r8Value());
            else std::cout << shown(v.display());
        }
        std::cout << "\n";
    }
}

// Where --out sends text outputs; empty prints them. gOutFd is that folder, opened once it is made
// (and, as root, judged), so each output is created in the folder that was judged.
std::filesystem::path gOutDir;
int gOutFd = -1;

// Writes `text` to `name` in the --out folder: created there without following a link or waiting on
// a pipe, and written only when it is a regular file of one name that is root's or the caller's, so
// that another user's link, pipe or file in a shared folder is refused rather than written through.
bool writeOutput(const std::string& name, const std::string& text, std::string& why) {
    files::TrustedFd fd(::openat(gOutFd, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    if (!fd) {
        why = errno == ELOOP ? "it is a link" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        why = "it is not a regular file of one name";
        return false;
    }
    if (!files::callerOrRoot(st.st_uid)) {
        why = "it is owned by user " + std::to_string(st.st_uid);
        return false;
    }
    if (::ftruncate(fd.get(), 0) != 0) {
        why = std::strerror(errno);
        return false;
    }
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = std::strerror(errno);
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// A text output goes to OUTDIR/NAME.xml when --out is given; the line then names the file and
// its size, so a long answer does not flood the terminal. A null string has no text and is
// printed as usual.
bool printValue(const std::string& name, const com::Variant& v) {
    const com::Variant& d = v.deref();
    if (!gOutDir.empty() && d.type() == com::VT_BSTR && !d.bstr().isNull()) {
        const std::filesystem::path file = gOutDir / (name + ".xml");
        if (std::string why; !writeOutput(name + ".xml", d.bstr().str(), why)) {
            std::cerr << "qorva: cannot write " << file.string() << ": " << why << "\n";
            return false;
        }
        std::cout << name << " [" << v.typeName() << "]: written to " << file.string() << " (" << d.bstr().length()
                  << " bytes)\n";
        return true;
    }
    std::cout << name << " [" << v.typeName() << "]: " << shown(v.display()) << "\n";
    auto rs = db::recordsetOf(v);
    if (rs && rs->isOpen()) printRows(rs->rows());
    return true;
}

// The planning server's methods report "done" in an in-out flag named pVarRetVal; 0 means the
// call answered but sized or changed nothing.
bool isResultFlag(const com::ParamDescriptor& p) {
    const std::string suffix = "retval";
    if (p.direction != com::ParamDirection::InOut || p.name.size() < suffix.size()) return false;
    std::string tail = p.name.substr(p.name.size() - suffix.size());
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == suffix;
}

bool flagIsZero(const com::Variant& v) {
    std::int32_t n = 0;
    const com::Variant& d = v.deref();
    if (d.isEmpty() || d.type() == com::VT_NULL) return false;
    return d.toInt32(n) && n == 0;
}

int callCommand(const std::string& progId, const std::string& methodName, const std::vector<std::string>& given) {
    auto disp = createDispatch(progId);
    if (!disp) return 1;
    const com::InterfaceDescriptor& desc = disp->GetTypeInfo();
    std::int32_t dispid = 0;
    if (com::failed(disp->GetIDsOfNames(methodName, &dispid))) {
        std::cerr << "qorva: " << desc.name << " has no method named '" << methodName << "'\n";
        return 1;
    }
    const com::MethodDescriptor& m = *desc.find(dispid);
    std::size_t inCount = 0;
    std::size_t givenCount = 0;  // every parameter but the result
    for (const auto& p : m.params) {
        if (p.direction == com::ParamDirection::In) ++inCount;
        if (p.direction != com::ParamDirection::Retval) ++givenCount;
    }
    const bool allGiven = given.size() == givenCount;
    if (!allGiven && given.size() != inCount) {
        std::cerr << "qorva: " << m.name << " takes " << inCount << " input argument(s) (" << givenCount
                  << " with the in-out ones), " << given.size() << " given\n";
        return kExitUsage;
    }
    std::vector<com::Variant> args(m.params.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < m.params.size(); ++i) {
        const auto& p = m.params[i];
        if (p.direction == com::ParamDirection::Retval) continue;
        if (!allGiven && p.direction != com::ParamDirection::In) continue;
        std::string text = given[next++];
        if (!text.empty() && text[0] == '@') {
            std::string content, why;
            if (!readFile(text.substr(1), content, why)) {
                if (why.empty()) std::cerr << "qorva: cannot read " << text.substr(1) << "\n";
                else std::cerr << "qorva: refusing to read the request file as root: " << why << "\n";
                return 1;
            }
            text = std::move(content);
        }
        std::string error;
        if (!makeArgument(p, text, args[i], error)) {
            std::cerr << "qorva: " << error << " (" << m.name << ")\n";
            return 1;
        }
    }
    if (!gOutDir.empty()) {
        if (::geteuid() == 0) {
            // Root walks the name, judging each folder and link on it, and makes a missing folder
            // only inside the one judged above it; the outputs go into the folder so reached.
            std::string why;
            files::TrustedFd judged = files::openJudgedFolder(gOutDir, true, why);
            if (!judged && why.rfind("cannot create ", 0) == 0) {
                std::cerr << "qorva: " << why << "\n";
                return kExitFailed;
            }
            // Outputs are not left where every user may add or read names (a sticky folder such
            // as /tmp): another user could make an output's name first or read what root wrote.
            if (judged) {
                struct stat folder {};
                if (::fstat(judged.get(), &folder) != 0)
                    why = "cannot look at the folder: " + std::string(std::strerror(errno));
                else if (folder.st_mode & S_IWOTH)
                    why = "every user may write the folder (mode " + files::modeText(folder.st_mode) +
                          "); name a folder of root's or your own";
                if (!why.empty()) judged = files::TrustedFd();
            }
            if (!judged) {
                std::cerr << "qorva: refusing to write outputs as root into " << gOutDir.string() << ": " << why << "\n";
                return kExitFailed;
            }
            gOutFd = judged.release();
        } else {
            std::error_code ec;
            std::filesystem::create_directories(gOutDir, ec);
            if (ec) {
                std::cerr << "qorva: cannot create " << gOutDir.string() << ": " << ec.message() << "\n";
                return kExitFailed;
            }
            gOutFd = ::open(gOutDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (gOutFd < 0) {
            std::cerr << "qorva: cannot open " << gOutDir.string() << ": " << std::strerror(errno) << "\n";
            return kExitFailed;
        }
    }
    const unsigned long refusalsBefore = qorva_host_refusals.load();
    gCallSource = progId + " - " + m.name;
    com::HRESULT hr = disp->Invoke(dispid, args);
    const bool reasonWritten = qorva_host_refusals.load() != refusalsBefore;
    auto errorInfo = disp->TakeErrorInfo();
    bool written = true;
    bool flagZero = false;
    bool anyText = false;  // an output holds a text that is not empty
    for (std::size_t i = 0; i < m.params.size(); ++i) {
        const auto& p = m.params[i];
        if (p.direction == com::ParamDirection::InOut) written = printValue(p.name, args[i]) && written;
        if (p.direction == com::ParamDirection::Retval && com::succeeded(hr)) written = printValue("result", args[i]) && written;
        if (isResultFlag(p) && flagIsZero(args[i])) flagZero = true;
        // A Boolean result False that comes with a reason (source and description beside S_OK)
        // is a call that did nothing and says why: the portal's page methods answer so.
        if (p.direction == com::ParamDirection::Retval && p.type == com::ParamType::Bool && errorInfo &&
            com::succeeded(hr) && flagIsZero(args[i]))
            flagZero = true;
        const com::Variant& d = args[i].deref();
        if (p.direction != com::ParamDirection::In && d.type() == com::VT_BSTR && d.bstr().length() > 0) anyText = true;
    }
    std::cout << "status: " << com::describeStatus(hr) << "\n";
    // The reason the class gave, whatever the status: a call that answers S_FALSE may say why
    // it did nothing. Only a failure has an error number.
    if (errorInfo) {
        if (com::failed(hr)) std::cout << "error: " << com::errorNumberOfStatus(hr) << "\n";
        std::cout << "source: " << shown(errorInfo->source) << "\n"
                  << "description: " << shown(errorInfo->description) << "\n";
    }
    if (com::failed(hr) || !written) return kExitFailed;
    if (hr == com::S_OK && !flagZero) return kExitDone;
    // Nothing done, no text answered and no reason given: say so, so that an empty answer is not
    // read as a reason left out of the output. A reason written as a warning is a reason given:
    // the host then adds nothing, unless QORVA_LOG=quiet kept the warning from being shown.
    if (!errorInfo && !anyText) {
        const char* level = std::getenv("QORVA_LOG");
        if (!reasonWritten)
            std::cerr << "qorva: " << m.name << " did nothing, answered no text and gave no reason\n";
        else if (level && std::string_view(level) == "quiet")
            std::cerr << "qorva: " << m.name
                      << " did nothing and answered no text; it gave its reason in a warning, which QORVA_LOG=quiet "
                         "silences\n";
    }
    return kExitNotDone;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty() || a[0] == "help" || a[0] == "--help" || a[0] == "-h") {
        usage(a.empty() ? std::cerr : std::cout);
        return a.empty() ? 2 : 0;
    }
    try {
        const std::string cmd = a[0];
        std::vector<std::string> rest(a.begin() + 1, a.end());
        // Root trusts the store it registers, imports and loads libraries by: one that another user
        // could change or replace would lead root to run that user's code.
        if (::geteuid() == 0) {
            const std::string why = store_rules::storeOthersMayWrite(registry::Store::fromEnvironment());
            if (!why.empty()) {
                std::cerr << "qorva: refusing to run as root: " << why << "; "
                          << files::copyToRootAdvice(registry::Store::fromEnvironment().path()) << "\n";
                return kExitFailed;
            }
        }
        while ((cmd == "call" || cmd == "methods") && !rest.empty()) {
            if (rest[0] == "--local") {
                gLocal = true;
                rest.erase(rest.begin());
            } else if (cmd == "call" && (rest[0] == "--out" || rest[0] == "-o")) {
                if (rest.size() < 2 || rest[1].empty()) {
                    std::cerr << "qorva: " << rest[0] << " needs a folder\n";
                    return kExitUsage;
                }
                gOutDir = rest[1];
                rest.erase(rest.begin(), rest.begin() + 2);
            } else if (rest[0] == "--") {
                rest.erase(rest.begin());
                break;
            } else if (looksLikeOption(rest[0])) {
                // A ProgID never starts with a dash: this is an option the host does not know.
                return unknownOption(rest[0], cmd);
            } else {
                break;
            }
        }
        if (cmd == "register" || cmd == "unregister") {
            // These take no options: a library path never starts with a dash (write ./-name).
            for (const std::string& arg : rest)
                if (looksLikeOption(arg)) return unknownOption(arg, cmd);
            return registerCommand(rest, cmd == "unregister");
        }
        if (cmd == "import") {
            if (rest.size() != 1) {
                std::cerr << "qorva: import takes one file\n";
                return 2;
            }
            return importCommand(rest[0]);
        }
        if (cmd == "methods") {
            if (rest.size() != 1) {
                std::cerr << "qorva: methods takes one ProgID\n";
                return 2;
            }
            return methodsCommand(rest[0]);
        }
        if (cmd == "call") {
            if (rest.size() < 2) {
                std::cerr << "qorva: call needs a ProgID and a method name\n";
                return kExitUsage;
            }
            return callCommand(rest[0], rest[1], std::vector<std::string>(rest.begin() + 2, rest.end()));
        }
        std::cerr << "qorva: unknown command '" << cmd << "'\n";
        usage(std::cerr);
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "qorva: " << e.what() << "\n";
        return 1;
    }
}
