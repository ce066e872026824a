#include "portal/server_farm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files/trusted_file.h"

#include "portal/data_access.h"
#include "portal/files.h"
#include "portal/guard.h"
#include "portal/utilities.h"
#include "portal/values.h"

namespace qorva::portal {

namespace {

using db::Param;
constexpr const char* kClassWord = "ServerFarmDataController";
constexpr const char* kNotInDownloaded = "This function is not supported in the downloaded version.";

// A visible regular file (hidden files, named with a leading dot, do not count).
bool dataFileExists(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p(path);
    return !p.filename().string().empty() && p.filename().string()[0] != '.' &&
           std::filesystem::is_regular_file(p, ec);
}

// Removes the regular file `data` names when it lies inside `folder`. The name is resolved once:
// the folder that really holds it is opened, judged by where the kernel says it is, and the entry is
// removed from that open folder without following a link, so a name swapped meanwhile (a link put
// in the file's place) removes nothing outside the folder.
void removeInside(const std::string& data, const std::string& folder) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(data, ec);
    if (ec || real.filename().empty()) return;
    const auto base = std::filesystem::canonical(folder, ec);
    if (ec) return;
    const files::TrustedFd dir(::open(real.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return;
    const std::string where = files::realPath(dir.get());
    const std::string inside = base.string() == "/" ? "/" : base.string() + "/";
    if (where.empty() || (where != base.string() && where.rfind(inside, 0) != 0)) return;
    const std::string name = real.filename().string();
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    ::unlinkat(dir.get(), name.c_str(), 0);
}

// The failed write's clean-up: the file the data names is deleted only when it is a regular file
// whose real path lies inside the configured server-farm folder.
void deleteDataFile(const std::string& data) {
    try {
        if (data.empty() || data[0] != '/' || !dataFileExists(data)) return;
        db::RowSet rows;
        if (!Owned<DataAccessProvider>()->retrieve(rows, "SELECT EEnvContent FROM WexoEnvInfo WHERE EEnvName = ?",
                                                   {Param::string(kServerFarmFolderSetting)}) ||
            rows.eof() || !rows.field("EEnvContent")->isString())
            return;
        const std::string folder = rows.field("EEnvContent")->text();
        removeInside(data, folder);
    } catch (const std::exception&) {
        // A file that cannot be removed leaves the pending failure as it is.
    }
}

std::vector<Param> keyParams(const BStr& session, const BStr& app, double version, const std::string& name) {
    return {Param::keyText(session.str()), Param::keyText(app.str()), Param::real(version), Param::keyText(name)};
}

}  // namespace

HRESULT ServerFarmDataController::WriteServerFarmData(const BStr& strSAId, double fSAVerNo,
                                                      const BStr& strBrwsrSsnId, const BStr& strSessionName,
                                                      const BStr& strSvrFrmData, std::int16_t iDataType,
                                                      Retval<bool> result) {
    SessionScope scope(session_);
    *result = false;
    bool stored = false;
    const std::string& data = strSvrFrmData.str();
    HRESULT hr = guarded(kClassWord, "WriteServerFarmData", [&](Guard& g) {
        g.onFailure = [&] { deleteDataFile(data); };
        if (Owned<Utilities>()->downloadedEdition()) raise(errors::kNotInDownloaded, kNotInDownloaded);
        if (data.find(kFileDataMarker) != std::string::npos) {
            if (!dataFileExists(data))
                raise(errors::kDataNotFound, "Data to be saved not found. Please save the file and proceed.");
            if (iDataType != 1) {
                stored = true;
                return;
            }
        }
        // One row per key: the insert and the replacement are one statement.
        auto params = keyParams(strBrwsrSsnId, strSAId, fSAVerNo, strSessionName.str());
        params.push_back(Param::string(" "));
        params.push_back(Param::longText(data));
        // The database's failure raises its own error (unreachable, a lost connection, a time
        // limit, a refused row; 08007 when the write may have been committed); False is only a
        // value no column takes.
        Owned<DataAccessProvider> dap;
        stored = dap->executeRaisingOn(dap->connection(),
            "INSERT INTO WexoSvrFarmInfo (FBrwsSsnId, FSAId, FSVerNo, FSessionName, FSSvrFrmBinData, "
            "FSSvrFrmTxtData) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (FBrwsSsnId, FSAId, FSVerNo, FSessionName) DO "
            "UPDATE SET FSSvrFrmTxtData = excluded.FSSvrFrmTxtData",
            params, kClassWord, "WriteServerFarmData");
    });
    if (com::succeeded(hr)) {
        if (!stored) deleteDataFile(data);
        *result = stored;
    }
    return hr;
}

HRESULT ServerFarmDataController::ReadServerFarmData(const BStr& strSAId, double fSAVerNo, const BStr& lBrwsrSsnId,
                                                     const Variant& strSessionName, std::int16_t iDataType,
                                                     Retval<BStr> result) {
    SessionScope scope(session_);
    *result = BStr("False");
    return guarded(kClassWord, "ReadServerFarmData", [&](Guard&) {
        if (Owned<Utilities>()->downloadedEdition()) raise(errors::kNotInDownloaded, kNotInDownloaded);
        if (iDataType != 1) return;
        const Variant& name = strSessionName.deref();
        const std::string sessionName = name.type() == com::VT_NULL ? std::string() : textOf(name);
        db::RowSet rows;
        if (Owned<DataAccessProvider>()->retrieve(
                rows,
                "SELECT FSSvrFrmTxtData FROM WexoSvrFarmInfo WHERE FBrwsSsnId = ? AND FSAId = ? AND FSVerNo = ? AND "
                "FSessionName = ?",
                keyParams(lBrwsrSsnId, strSAId, fSAVerNo, sessionName)) &&
            !rows.bof())
            *result = BStr(textOf(*rows.field("FSSvrFrmTxtData")));
    });
}

}  // namespace qorva::portal
