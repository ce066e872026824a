/*
 * Holds the web role's rights as a constant table and answers questions about it.
 * webRoleRightsOf() finds a table's row, ColumnRight::covers() tests one column against a right,
 * and grantList() turns a row into the text of a GRANT.
 */
#include "platform/database/web_rights.h"

#include <strings.h>

namespace qorva::db {

namespace {

constexpr std::string_view kSolutionUpdate[] = {"SSolName", "SSAGenDateTime", "SSAData"};
constexpr std::string_view kBindInsert[] = {"BBrwsSsnId", "BUsrId", "BDateTime"};
constexpr std::string_view kEventInsert[] = {"LEvntId", "LEvntDesc", "LEvntDateTime", "LEvntComp", "LEvntFunc", "LEvntType"};
constexpr std::string_view kFarmInsert[] = {"FBrwsSsnId", "FSAId", "FSVerNo", "FSessionName", "FSSvrFrmBinData", "FSSvrFrmTxtData"};
constexpr std::string_view kFarmUpdate[] = {"FSSvrFrmTxtData"};

// Granted with no columns named means the whole table; an empty {} in the rows below means not
// granted.
constexpr ColumnRight kEvery{true, {}};

constexpr TableRights kRights[] = {
    {"WexoSASolutions", true, kEvery, true, {true, kSolutionUpdate}},
    {"WexoSAVerInfo", true, {}, false, {}},
    {"WexoUserBind", true, {true, kBindInsert}, false, {}, "BSeq"},
    {"WexoEnvInfo", true, {}, false, {}},
    {"WexoEVENTLOG", true, {true, kEventInsert}, false, {}, "LEvntSeq"},
    {"WexoSvrFarmInfo", true, {true, kFarmInsert}, false, {true, kFarmUpdate}},
};

// Sizes are compared first, so a prefix such as "WexoEnv" does not match "WexoEnvInfo".
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string withColumns(std::string right, const ColumnRight& r) {
    if (r.columns.empty()) return right;
    right += " (";
    for (std::size_t i = 0; i < r.columns.size(); ++i) right += std::string(i ? ", " : "") + std::string(r.columns[i]);
    return right + ")";
}

}  // namespace

// The grant is tested before the empty list, since a right that is not granted has an empty list
// too.
bool ColumnRight::covers(std::string_view column) const {
    if (!granted) return false;
    if (columns.empty()) return true;
    for (const std::string_view c : columns)
        if (sameName(c, column)) return true;
    return false;
}

std::span<const TableRights> webRoleRights() { return kRights; }

// The pointer leads into the constant table and stays valid for the program's life.
const TableRights* webRoleRightsOf(std::string_view table) {
    for (const TableRights& t : kRights)
        if (sameName(t.table, table)) return &t;
    return nullptr;
}

// For WexoSvrFarmInfo the update part reads "UPDATE (FSSvrFrmTxtData)"; a row with no rights would
// give an empty string.
std::string grantList(const TableRights& rights) {
    std::string out;
    const auto add = [&](const std::string& right) { out += (out.empty() ? "" : ", ") + right; };
    if (rights.select) add("SELECT");
    if (rights.insert.granted) add(withColumns("INSERT", rights.insert));
    if (rights.remove) add("DELETE");
    if (rights.update.granted) add(withColumns("UPDATE", rights.update));
    return out;
}

}  // namespace qorva::db
