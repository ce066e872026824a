// Bills of materials of the backup software on the backup server: its licence with the slot
// licence for the library size, and the additional drive extensions for Windows servers and for
// UNIX servers in a SAN. All three read the BOM/PartNumbers block of the ISV's entries in ISV.xml.
//
// Unlike the other methods these keep what they made on failure: the answer is the lines made so
// far closed by "</BOMS>", with E_FAIL.
#include <mutex>
#include <string>
#include <string_view>

#include "catalogue/bom_lines.h"
#include "catalogue/entries.h"
#include "catalogue/validator.h"
#include "common/numbers.h"

namespace qorva::catalogue {

namespace {

// The query shared by the three methods; every item must be present, even the ones a method
// does not use.
struct SoftwareQuery {
    std::string isv;
    std::string ltu;
    std::int32_t addOnDrivesNt = 0;
    std::int32_t addOnDrivesUnix = 0;
    std::int32_t slots = 0;
    std::string region;
    std::string backupOs;  // OS of the backup server; empty without a backup server
};

enum class BackupServerChoice { First, Last };

// First `second` child of any `first` child of `node`, in document order (the path first/second).
xml::Node firstAt(const xml::Node& node, std::string_view first, std::string_view second) {
    for (const xml::Node& a : node.elements(first))
        if (xml::Node b = a.child(second)) return b;
    return {};
}

bool hasChildWithText(const xml::Node& node, std::string_view child, std::string_view text) {
    for (const xml::Node& n : node.elements(child))
        if (n.textEquals(text)) return true;
    return false;
}

SoftwareQuery readQuery(const xml::Document& query, BackupServerChoice choice) {
    const xml::Node root = need(query.root());
    SoftwareQuery q;
    q.isv = need(firstAt(root, "ISVList", "ISV")).text();
    q.ltu = need(root.child("LTU")).text();
    q.addOnDrivesNt = readInt(need(root.child("AddOnDriveForNT")).text());
    q.addOnDrivesUnix = readInt(need(root.child("AddOnDriveForUNIX")).text());
    q.slots = readInt(need(root.child("Slots")).text());
    q.region = need(root.child("Region")).text();

    // Servers are the Server children of ServerList elements at any depth; the backup server is
    // the one whose ServerClientType is "Backup" and must name its OS.
    static const xml::XPath kServers(".//ServerList/Server");
    xml::Node backupOs;
    for (const xml::Node& server : root.selectAll(kServers)) {
        if (!hasChildWithText(server, "ServerClientType", "Backup")) continue;
        backupOs = need(server.child("OS"));
        if (choice == BackupServerChoice::First) break;
    }
    // Only the chosen server's OS text is read (servers may nest inside one another).
    q.backupOs = backupOs.text();
    return q;
}

// The entries of ISV.xml named after the query's ISV, in document order; an entry walked without
// a name fails the call (lines made before stay in the answer).
template <class Visit>
void forEachIsvEntry(CoQorvaXmlValidator& validator, const std::string& isv, Visit&& visit) {
    DocumentRef doc = validator.document(kIsv);
    if (!doc) return;
    for (const Entry& entry : entryIndex(*doc).documentEntries()) {
        if (!entry.hasName()) fail();
        if (entry.name != isv) continue;
        if (!visit(need(firstAt(entry.node, "BOM", "PartNumbers")))) return;
    }
}

// True when the slot band of an Additional_Slot entry holds `slots`: above the lower bound and,
// unless the upper bound is "MAX", not above the upper bound. A lower bound of "MAX" reads as 0.
bool slotBandHolds(const xml::Node& band, std::int32_t slots) {
    const std::string min = need(band.child("Min_Slots")).text();
    const std::string max = need(band.child("Max_Slots")).text();
    const std::int32_t lower = min == "MAX" ? 0 : readInt(min);
    if (slots <= lower) return false;
    return max == "MAX" || slots <= readInt(max);
}

bool appendLine(CoQorvaXmlValidator& validator, const xml::Node& part, const std::string& region,
                std::string& answer) {
    return !part.isNull() && appendBomLine(validator, part, region, answer);
}

// Thrown when the SAN UNIX extension is asked for without a backup OS: E_FAIL without an answer.
struct NoBackupOs {};

// Frame of the three methods: the output is a null string until the answer is written; the
// answer is "<BOMS>", the lines made (also those made before a failure) and "</BOMS>".
template <class Body>
HRESULT softwareBomFrame(CoQorvaXmlValidator& validator, Variant* out, Body&& body) {
    if (!out) return com::E_POINTER;
    out->setNullString();
    std::lock_guard lock(validator.callMutex());
    try {
        std::string answer(kBomsOpen);
        HRESULT status = com::S_OK;
        try {
            body(answer);
        } catch (const NoBackupOs&) {
            return com::E_FAIL;
        } catch (...) {
            status = com::E_FAIL;
        }
        answer += kBomsClose;
        out->setString(com::BStr(std::move(answer)));
        return status;
    } catch (...) {
        out->setNullString();
        return com::E_FAIL;
    }
}

// The add-on drive line: the first Additional_Parts entry of the add-on type offered for the
// backup OS in this mode whose part gives a line. Only asked for when the count is above 0.
void addOnDriveLine(CoQorvaXmlValidator& validator, const SoftwareQuery& q, std::string_view modeText,
                    std::string_view addOnType, std::int32_t count, std::string& answer) {
    bool done = false;
    forEachIsvEntry(validator, q.isv, [&](const xml::Node& partNumbers) {
        for (const xml::Node& backupServer : partNumbers.elements("BackupServer")) {
            if (need(backupServer.child("BackupServerOS")).text() != q.backupOs) continue;
            if (count <= 0) continue;
            for (const xml::Node& addOn : partNumbers.elements("Additional_Parts")) {
                if (!addOn.hasAttribute("AddOnType") || addOn.attribute("AddOnType") != addOnType) continue;
                if (!hasChildWithText(addOn, "Mode", modeText)) continue;
                bool forBackupOs = false;
                for (const xml::Node& list : addOn.elements("DeviceServerOSList"))
                    forBackupOs = forBackupOs || hasChildWithText(list, "DeviceServerOS", q.backupOs);
                if (!forBackupOs) continue;
                if (appendLine(validator, addOn.child("PartNumber"), q.region, answer)) {
                    done = true;
                    return false;
                }
            }
        }
        return !done;
    });
}

std::string_view modeText(int iMode) { return iMode == 0 ? "DAS" : "SAN"; }

}  // namespace

HRESULT CoQorvaXmlValidator::GetSoftwareOnServerBOMInfoFromXML(int iMode, const Variant& varInputXML, Variant* pVarOutputXML) {
    return softwareBomFrame(*this, pVarOutputXML, [&](std::string& answer) {
        const SoftwareQuery q = readQuery(loadQuery(varInputXML), BackupServerChoice::Last);
        const std::string_view mode = modeText(iMode);
        forEachIsvEntry(*this, q.isv, [&](const xml::Node& partNumbers) {
            for (const xml::Node& backupServer : partNumbers.elements("BackupServer")) {
                if (need(backupServer.child("BackupServerOS")).text() != q.backupOs) continue;
                if (need(backupServer.child("Mode")).text() != mode) continue;
                appendLine(*this, firstAt(backupServer, q.ltu == "1" ? "License_All" : "License_LTU", "PartNumber"),
                           q.region, answer);
                if (q.slots <= 0) continue;
                for (const xml::Node& band : partNumbers.elements("Additional_Slot"))
                    if (slotBandHolds(band, q.slots) && appendLine(*this, band.child("PartNumber"), q.region, answer))
                        break;
            }
            return true;
        });
    });
}

HRESULT CoQorvaXmlValidator::GetSoftwareOnServerWindowsAddOnDriveBOMInfoFromXML(int iMode, const Variant& varInputXML, Variant* pVarOutputXML) {
    return softwareBomFrame(*this, pVarOutputXML, [&](std::string& answer) {
        const SoftwareQuery q = readQuery(loadQuery(varInputXML), BackupServerChoice::First);
        addOnDriveLine(*this, q, modeText(iMode), "WINNT", q.addOnDrivesNt, answer);
    });
}

HRESULT CoQorvaXmlValidator::GetSoftwareOnServeSANUNIXAddOnDriveBOMInfoFromXML(int iMode, const Variant& varInputXML, Variant* pVarOutputXML) {
    return softwareBomFrame(*this, pVarOutputXML, [&](std::string& answer) {
        const SoftwareQuery q = readQuery(loadQuery(varInputXML), BackupServerChoice::First);
        if (q.backupOs.empty()) throw NoBackupOs{};
        addOnDriveLine(*this, q, modeText(iMode), "SAN", q.addOnDrivesUnix, answer);
    });
}

}  // namespace qorva::catalogue
