// Backup software on the backup server: the role's software lines (BOM Type "SoftwareOnServer")
// are dropped from every region, and, when the constraint asks for the software, the catalogue's
// licence lines and its add-on drive lines of both kinds are appended to the active region's bill
// of materials. An answer billed in every region ("ALL") gets them in each region's bill, each
// asked for with its own region, or not at all. The software is part of the quote: the role's
// totals follow its lines again.
//
// The operation is done only when it changed the answer. Where the software cannot be put on (no
// backup server, no tape device, no licence for the backup server's OS in the data zone's
// topology, a region that cannot be priced) or there is nothing to take out, the answer is the
// stored answer with the reason as the Error of the role's section, and nothing else changed.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/numbers.h"
#include "planner/engine/request_values.h"
#include "planner/solution_mgr.h"
#include "planner/manipulation/in_place_edits.h"
#include "planner/writers/writer_support.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

namespace {

// The query that the three catalogue methods share; every text escaped as character data.
std::string SoftwareOnServerQuery(const SolutionPlanner& p, const std::string& region, int drives, int slots) {
    std::string q = "<QORVA><ISVList><ISV>";
    if (p.Isv) xml::appendWrittenText(q, p.Isv->IsvName);
    q += "</ISV></ISVList><ServerList>";
    for (const auto& server : p.Servers) {
        q += "<Server><OS>";
        xml::appendWrittenText(q, server->OS);
        q += "</OS><ServerClientType>";
        xml::appendWrittenText(q, server->ServerClientType);
        q += "</ServerClientType></Server>";
    }
    q += "</ServerList><Region>";
    xml::appendWrittenText(q, region);
    q += "</Region><LTU>" + formatInt(p.LTU) + "</LTU><AddOnDriveForNT>" + formatInt(drives) +
         "</AddOnDriveForNT><AddOnDriveForUNIX>" + formatInt(drives) + "</AddOnDriveForUNIX><Slots>" +
         formatInt(slots) + "</Slots></QORVA>";
    return q;
}

using SoftwareBomMethod = com::HRESULT (IQorvaXmlValidator::*)(int, const com::Variant&, com::Variant*);

// One catalogue answer parsed; false when the call failed or its text does not parse (an empty
// text is an answer without lines).
bool AskCatalogue(IQorvaXmlValidator& v, SoftwareBomMethod method, int mode, const std::string& query,
                  xml::Document& lines) {
    com::Variant answer;
    const com::HRESULT hr = (v.*method)(mode, com::Variant::string(com::BStr(query)), &answer);
    if (com::failed(hr)) return false;
    const std::string& text = answer.text();
    return text.empty() || lines.loadXml(text);
}

// Appends the answer's BOM lines to `boms` marked as software lines; a positive quantity replaces
// each line's own; `appended` counts them.
void MergeSoftwareOnServerLines(const xml::Document& lines, xml::Node boms, int quantity, int& appended) {
    const xml::Node root = lines.root();
    if (!root || !boms) return;
    for (xml::Node line = root.child("BOM"); line; line = line.nextElement("BOM")) {
        xml::Node added = boms.appendCopy(line);
        if (quantity > 0) SetLineQuantity(added, quantity);
        added.setAttribute("Type", "SoftwareOnServer");
        ++appended;
    }
}

// The add-on drive methods, one line of each kind per drive beyond the first.
constexpr SoftwareBomMethod kAddOnMethods[] = {&IQorvaXmlValidator::GetSoftwareOnServerWindowsAddOnDriveBOMInfoFromXML,
                                               &IQorvaXmlValidator::GetSoftwareOnServeSANUNIXAddOnDriveBOMInfoFromXML};

// A bill that gets the software: the region it is asked for in, its BOMS, and the catalogue's
// answers for it.
struct RegionSoftware {
    std::string region;
    xml::Node boms;
    xml::Document licences;
    std::vector<xml::Document> addOns;
    int licenceLines = 0;  // BOM lines of the licence answer (licence and slot option)
    int lines = 0;         // BOM lines of the answers
    int priced = 0;        // of which carry a Price
};

int CountBomLines(const xml::Document& answer, RegionSoftware& bill) {
    const xml::Node root = answer.root();
    if (!root) return 0;
    int counted = 0;
    for (xml::Node line = root.child("BOM"); line; line = line.nextElement("BOM")) {
        ++counted;
        if (line.child("Price")) ++bill.priced;
    }
    bill.lines += counted;
    return counted;
}

// Why the software cannot be put on: the component the page shows it under and its text.
struct Refusal {
    std::string component;
    std::string description;
};

constexpr const char* kBillComponent = "BOM";
constexpr const char* kCannotPutOn = "The backup software cannot be put on the backup server: ";

// The last server of the request whose ServerClientType is "Backup" (the one the catalogue
// prices the licence for); null when none is.
const ServerInfo* BackupServerOf(const SolutionPlanner& p) {
    const ServerInfo* found = nullptr;
    for (const auto& server : p.Servers)
        if (server && server->ServerClientType == "Backup") found = server.get();
    return found;
}

bool HasTapeConfig(const xml::Node& section) {
    for (xml::Node cfgs = section.child("TapeCfgs"); cfgs; cfgs = cfgs.nextElement("TapeCfgs"))
        if (cfgs.child("TapeCfg")) return true;
    return false;
}

// The bills that get the software: each region's bill of an answer billed in every region,
// else the active region's (the first when none has its name), asked for in the request's region.
std::optional<Refusal> FindBills(const SolutionPlanner& p, const xml::Node& section, bool everyRegion,
                                 std::vector<RegionSoftware>& bills) {
    if (everyRegion) {
        for (xml::Node details = section.child("RegionDetails"); details; details = details.nextElement("RegionDetails"))
            for (xml::Node detail = details.child("RegionDetail"); detail; detail = detail.nextElement("RegionDetail")) {
                RegionSoftware& bill = bills.emplace_back();
                bill.region = detail.attribute("Type");
                bill.boms = detail.child("BOMS");
                if (!IsPriceRegion(bill.region))
                    return Refusal{kBillComponent, "The backup software cannot be priced for the bill of region \"" +
                                                       bill.region + "\": the catalogue prices US, Japan and International."};
            }
    } else {
        xml::Node detail = FindRegionDetail(section, p.Region);
        if (!detail) detail = section.selectSingle("RegionDetails/RegionDetail");
        if (detail) {
            RegionSoftware& bill = bills.emplace_back();
            bill.region = p.Region;
            bill.boms = detail.child("BOMS");
        }
    }
    if (bills.empty()) return Refusal{kBillComponent, "The stored answer has no regional bill of materials for the role."};
    return std::nullopt;
}

// Asks the catalogue for every bill's lines. A region of an answer billed in every region gets the
// same lines as the others, with its own part numbers and prices; one that gets fewer lines (no
// part number there) or a line without a price cannot be priced, and then no bill gets lines, so
// the quote never holds the software in one region and not in another.
std::optional<Refusal> AskForBills(SolutionPlanner& p, IQorvaXmlValidator& v, int drives, int slots, bool everyRegion,
                                   std::vector<RegionSoftware>& bills) {
    int most = 0;
    int licences = 0;
    for (RegionSoftware& bill : bills) {
        const std::string query = SoftwareOnServerQuery(p, bill.region, drives, slots);
        if (!AskCatalogue(v, &IQorvaXmlValidator::GetSoftwareOnServerBOMInfoFromXML, p.SanMode, query, bill.licences))
            return Refusal{kBillComponent, "The catalogue gave no backup-software lines for the role's server and devices in the " +
                                               bill.region + " region."};
        bill.licenceLines = CountBomLines(bill.licences, bill);
        licences = std::max(licences, bill.licenceLines);
        if (drives > 1)
            for (SoftwareBomMethod method : kAddOnMethods) {
                xml::Document& lines = bill.addOns.emplace_back();
                if (!AskCatalogue(v, method, p.SanMode, query, lines))
                    return Refusal{kBillComponent, "The catalogue gave no add-on drive lines for the role's server in the " +
                                                       bill.region + " region."};
                CountBomLines(lines, bill);
            }
        most = std::max(most, bill.lines);
    }
    // Without a licence line the software is not on the server, whatever add-on lines there are.
    if (licences == 0) {
        const ServerInfo* server = BackupServerOf(p);
        return Refusal{kBillComponent, kCannotPutOn + std::string("the catalogue holds no licence of ") +
                                           (p.Isv ? p.Isv->IsvName : std::string()) + " for a " + server->OS +
                                           " backup server in a " + (p.SanMode ? "SAN" : "direct-attached") +
                                           " data zone."};
    }
    if (everyRegion)
        for (const RegionSoftware& bill : bills) {
            if (bill.priced == most && bill.lines == most) continue;
            return Refusal{kBillComponent, "The backup software cannot be priced for the " + bill.region +
                                               " region: the catalogue gives " + std::to_string(bill.priced) +
                                               " priced lines there of the " + std::to_string(most) +
                                               " that the answer's other regions get."};
        }
    for (const RegionSoftware& bill : bills)
        if (!bill.boms && bill.lines > 0)
            return Refusal{kBillComponent, "The " + bill.region + " bill of the stored answer has no BOMS element."};
    return std::nullopt;
}

// What stops the software from going on before the catalogue is asked: no backup application, no
// backup server to put it on, no tape device for it to drive.
std::optional<Refusal> CheckSoftwareCanGoOn(const SolutionPlanner& p, const xml::Node& section) {
    if (!p.Isv || p.Isv->IsvName.empty())
        return Refusal{kBillComponent, kCannotPutOn + std::string("the solution names no backup application.")};
    if (!BackupServerOf(p))
        return Refusal{"SERVERS", kCannotPutOn + std::string("no server of the solution is its backup server "
                                                             "(ServerClientType Backup).")};
    if (!HasTapeConfig(section))
        return Refusal{"TAPE DEVICES", kCannotPutOn + std::string("the solution has no tape device. Configure tape devices.")};
    return std::nullopt;
}

}  // namespace

int CoQorvaSolutionMgr::ApplySoftwareOnServer(const std::string& storedText, Variant* answer) {
    if (!planner_ || !answer) return 0;
    try {
        xml::Document doc;
        if (!doc.loadXml(storedText)) return 0;
        return ApplySoftwareOnServer(doc, answer);
    } catch (...) {
        return 0;
    }
}

int CoQorvaSolutionMgr::ApplySoftwareOnServer(xml::Document& doc, Variant* answer) {
    SolutionPlanner* p = planner_.get();
    if (!p || !answer) return 0;
    try {
        const StoredRole role = FindStoredRole(doc, p->RoleName);
        if (!role.complete()) {
            p->RefusalReason = "the stored answer has no solution section for the role";
            return 0;
        }
        // A refusal answers the stored answer unchanged but for the reason, in the role's section.
        const auto refuse = [&](const Refusal& r) {
            p->RefusalReason = r.component + ": " + r.description;
            p->WriteRefusal(r.component, r.description, doc);
            answer->setString(com::BStr(doc.xml()));
            return 0;
        };

        // Not asked for: the software lines are taken out, which is the whole change.
        if (p->ConfigureSentavo != 1) {
            if (RemoveSoftwareOnServerLines(role.Section) == 0)
                return refuse({kBillComponent, "The backup software is not asked for (ConfigureSentavo is not 1) and the "
                                               "bill holds no backup-software lines to take out: nothing was changed."});
            SettleRoleTotals(role);
            answer->setString(com::BStr(doc.xml()));
            return 1;
        }

        if (const auto refused = CheckSoftwareCanGoOn(*p, role.Section)) return refuse(*refused);
        const int slots = CountTapeConfigSlots(role.Section);
        const int drives = CountTapeConfigDrives(role.Section);
        // The add-on counts always follow the configured drives, whatever the constraint said.
        p->AddOnDriveForNT = drives;
        p->AddOnDriveForUNIX = drives;

        IQorvaXmlValidator* v = p->GetValidator();
        if (!v) return refuse({kBillComponent, "The catalogue server cannot be created."});
        // An answer billed in every region gets the software in each region's bill, priced there;
        // everything is asked for before the stored lines change.
        const bool everyRegion = p->Region == "ALL";
        std::vector<RegionSoftware> bills;
        if (const auto refused = FindBills(*p, role.Section, everyRegion, bills)) return refuse(*refused);
        if (const auto refused = AskForBills(*p, *v, drives, slots, everyRegion, bills)) return refuse(*refused);

        int changed = RemoveSoftwareOnServerLines(role.Section);
        for (const RegionSoftware& bill : bills) {
            MergeSoftwareOnServerLines(bill.licences, bill.boms, 0, changed);
            // One add-on drive extension per drive beyond the first, of each kind.
            for (const xml::Document& lines : bill.addOns) MergeSoftwareOnServerLines(lines, bill.boms, drives - 1, changed);
        }
        SettleRoleTotals(role);
        answer->setString(com::BStr(doc.xml()));
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace qorva::planner
