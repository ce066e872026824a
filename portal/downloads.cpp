/*
 * Looks up the highest stored version of an application and its install location, and fetches
 * files by URL. Both lookups go through latestVersion, on the called object's connection by way of
 * SessionScope, and run inside guarded, which turns a thrown failure into an event-log row and a
 * raised error. DownloadFile uses neither the session nor the guard and reports through its result
 * alone.
 */
#include "portal/downloads.h"

#include <algorithm>
#include <optional>

#include "platform/net/download.h"
#include "portal/data_access.h"
#include "platform/registry/registry.h"
#include "portal/guard.h"
#include "portal/registry_lookups.h"
#include "portal/values.h"
#include "portal/versions.h"

namespace qorva::portal {

const com::Guid IID__clsDownloadManager = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D707}");
const com::Guid CLSID_clsDownloadManager = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D717}");

const com::InterfaceDescriptor& downloadManagerDescriptor() {
    // Built once, on the first call, and kept until the process ends, so the returned reference
    // stays valid.
    static const com::InterfaceDescriptor d = [] {
        using I = _clsDownloadManager;
        com::InterfaceDescriptor x;
        x.name = x.helpString = "_clsDownloadManager";
        x.iid = IID__clsDownloadManager;
        constexpr std::int32_t kMethod = 0x60030000;
        x.methods = {
            com::method(kMethod + 0, "IsVerLatest", &I::IsVerLatest, {"strSAId", "dSAVerNo", "retval"}),
            com::method(kMethod + 1, "GetDownloadPath", &I::GetDownloadPath, {"strSAId", "dSAVerNo", "retval"}),
            com::method(kMethod + 2, "DownloadFile", &I::DownloadFile, {"strSource", "strDestination", "retval"}),
        };
        return x;
    }();
    return d;
}

namespace {

constexpr const char* kClassWord = "DownloadManager";

// The highest stored version of a solution application; raises when it has none.
double latestVersion(const std::string& saId) {
    db::RowSet rows;
    // MAX without GROUP BY gives one row even when no version matches, with NULL in it, so an
    // unknown id shows up in the value and not as an empty row set.
    const bool ok = Owned<DataAccessProvider>()->retrieve(
        rows, "SELECT MAX(VSAVerNo) AS VSAVerNo FROM WexoSAVerInfo WHERE VSAId = ?", {db::Param::string(saId)});
    return versionOf(firstRowField(ok, rows, "VSAVerNo"));
}

// A positive number value of SOFTWARE\Nelvar\Wexo\Download, read at every download.
std::optional<std::uint64_t> downloadSetting(const char* name) {
    // A missing value, another type, zero or a registry that cannot be read all end as nullopt,
    // which leaves the default limit in place.
    try {
        const auto v = registry::Store::fromEnvironment().getValue(
            "HKEY_LOCAL_MACHINE\\" + std::string(kWexoKey) + "\\Download", name);
        if (v && (v->type == registry::ValueType::DWord || v->type == registry::ValueType::QWord) && v->number > 0)
            return v->number;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

net::DownloadLimits downloadLimits() {
    net::DownloadLimits limits;
    // Capped before the shift so that a huge setting cannot lose its high bits: 5 becomes 5242880
    // bytes, and the most is 2^30 MiB, or 2^50 bytes.
    if (auto mib = downloadSetting("MaxMegabytes")) limits.maxBytes = std::min<std::uint64_t>(*mib, 1u << 30) << 20;
    if (auto s = downloadSetting("TimeoutSeconds"))
        limits.totalTimeout = std::chrono::seconds(std::min<std::uint64_t>(*s, 7 * 24 * 3600));
    return limits;
}

}  // namespace

HRESULT DownloadManager::IsVerLatest(const BStr& strSAId, Variant* dSAVerNo, Retval<bool> result) {
    SessionScope scope(session_);
    *result = false;
    return guarded(kClassWord, "IsVerLatest", [&](Guard&) {
        if (!dSAVerNo) raise(errors::kInvalidArgument, "Invalid procedure call or argument");
        const double latest = latestVersion(strSAId.str());
        // Only an exact match answers true. With 1.5 stored, a caller's 1.2 answers false and is
        // overwritten with 1.5.
        if (versionOf(*dSAVerNo) == latest) {
            *result = true;
            return;
        }
        dSAVerNo->deref().setR8(latest);
    });
}

HRESULT DownloadManager::GetDownloadPath(const BStr& strSAId, double, Retval<BStr> result) {
    SessionScope scope(session_);
    *result = BStr("");
    return guarded(kClassWord, "GetDownloadPath", [&](Guard&) {
        // The location of the highest version, whatever version the caller names.
        const double latest = latestVersion(strSAId.str());
        db::RowSet rows;
        // The version read above is bound again and matched by equality; if that lookup raised,
        // this query does not run.
        if (!Owned<DataAccessProvider>()->retrieve(
                rows, "SELECT VSAInstallLoc FROM WexoSAVerInfo WHERE VSAId = ? AND VSAVerNo = ?",
                {db::Param::string(strSAId.str()), db::Param::real(latest)}))
            return;  // a statement that cannot run answers ""
        *result = BStr(textOf(firstRowField(true, rows, "VSAInstallLoc")));
    });
}

HRESULT DownloadManager::DownloadFile(const BStr& strSource, const BStr& strDestination, Retval<int> result) {
    *result = net::downloadToFile(strSource.str(), strDestination.str(), downloadLimits());
    // The call succeeds even when the download failed, so callers must read the result.
    return com::S_OK;
}

}  // namespace qorva::portal
