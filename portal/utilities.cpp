/*
 * Answers questions about the edition and the machine's connection, and offers text scrambling and
 * GUID text to COM callers. The connection tests are free functions that read the system's
 * interface list or routing table on each call, so nothing is cached; IsConnectedToInternet
 * combines them. Encrypt and Decrypt turn a nonzero return of the scrambling functions into a
 * raised error.
 */
#include "portal/utilities.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <fstream>
#include <sstream>

#include "platform/com/error_info.h"
#include "platform/com/guid.h"
#include "portal/guard.h"
#include "portal/registry_lookups.h"
#include "portal/scrambling.h"

namespace qorva::portal {

namespace {
// Interfaces that are up, with their flags.
template <class Test>
bool anyInterface(Test test) {
    ifaddrs* list = nullptr;
    // A failed query counts as no matching interface, and there is no list to free then.
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    // Entries without an address are skipped. The loop ends at the first match without returning,
    // so that the list is freed below.
    for (ifaddrs* i = list; i && !found; i = i->ifa_next)
        if (i->ifa_addr && (i->ifa_flags & IFF_UP)) found = test(i->ifa_flags);
    freeifaddrs(list);
    return found;
}

}  // namespace

bool isNetConnected() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
        std::istringstream in(line);
        std::string iface, destination;
        in >> iface >> destination;
        if (destination == "00000000") return true;
    }
    return false;
}

bool isLanConnection() {
    return anyInterface([](unsigned flags) {
        // Point-to-point interfaces are left out because isModemConnection counts them.
        return (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK) && !(flags & IFF_POINTOPOINT);
    });
}

bool isModemConnection() {
    return anyInterface([](unsigned flags) { return (flags & IFF_POINTOPOINT) != 0; });
}

bool Utilities::downloadedEdition() { return Owned<RegInfo>()->lookup("Downloaded") == "1"; }

HRESULT Utilities::GetInfoFromReg(BStr*, Retval<BStr> result) {
    *result = BStr("");
    return com::S_OK;
}

HRESULT Utilities::SetInfoToReg(BStr*, BStr*, Retval<Variant> result) {
    *result = Variant();
    return com::S_OK;
}

HRESULT Utilities::IsOnlineOrDownloaded(Retval<bool> result) {
    return unguarded([&] { *result = downloadedEdition(); });
}

HRESULT Utilities::IsConnectedToInternet(Retval<bool> result) {
    // All three are asked, as each may see the connection change.
    const bool lan = isLanConnection();
    const bool net = isNetConnected();
    const bool modem = isModemConnection();
    *result = lan || net || modem;
    return com::S_OK;
}

HRESULT Utilities::Encrypt(const BStr& strSource, Retval<BStr> result) {
    std::string out;
    // Zero means success; any other value is the error number to raise, and the result is then not
    // set.
    if (int n = scrambleText(strSource.str(), out))
        return com::raiseError(n, "WexoCore", n == errors::kOverflow ? "Overflow" : "Invalid procedure call or argument");
    *result = BStr(std::move(out));
    return com::S_OK;
}

HRESULT Utilities::Decrypt(const BStr& strSource, Retval<BStr> result) {
    std::string out;
    if (int n = unscrambleText(strSource.str(), out))
        return com::raiseError(n, "WexoCore", n == errors::kOverflow ? "Overflow" : "Invalid procedure call or argument");
    *result = BStr(std::move(out));
    return com::S_OK;
}

HRESULT Utilities::GetGUID(Retval<BStr> result) {
    // The usual form has 38 characters; without two braces and four hyphens 32 remain. Any other
    // length is answered with an empty text.
    std::string text;
    for (char c : com::Guid::generate().toString())
        if (c != '{' && c != '}' && c != '-') text += c;
    *result = BStr(text.size() == 32 ? text : std::string());
    return com::S_OK;
}

}  // namespace qorva::portal
