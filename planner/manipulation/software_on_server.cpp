// Backup software on the backup server: the role's software lines (BOM Type "SoftwareOnServer")
// are dropped from every region, and, when the constraint asks for the software, the catalogue's
// licence lines and its add-on drive lines of both kinds are appended to the active region's bill
// of materials. An answer billed in every region ("ALL") gets them in each region's bill, each
// asked for with its own region, or not at all. The software is part of the quote: the role's
// totals follow its lines again.
#include <algorithm>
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
// each line's own; `appended` counts them. False when there are lines and nowhere to put them.
bool MergeSoftwareOnServerLines(const xml::Document& lines, xml::Node boms, int quantity, int& appended) {
    const xml::Node root = lines.root();
    if (!root || !root.child("BOM")) return true;
    if (!boms) return false;
    for (xml::Node line = root.child("BOM"); line; line = line.nextElement("BOM")) {
        xml::Node added = boms.appendCopy(line);
        if (quantity > 0) SetLineQuantity(added, quantity);
        added.setAttribute("Type", "SoftwareOnServer");
        ++appended;
    }
    return true;
}

// The add-on drive methods, one line of each kind per drive beyond the first.
constexpr SoftwareBomMethod kAddOnMethods[] = {&IQorvaXmlValidator::GetSoftwareOnServerWindowsAddOnDriveBOMInfoFromXML,
                                               &IQorvaXmlValidator::GetSoftwareOnServeSANUNIXAddOnDriveBOMInfoFromXML};

// One region's bill of an answer billed in every region, with the catalogue's software lines
// asked for in that region.
struct RegionSoftware {
    std::string region;
    xml::Node boms;
    xml::Document licences;
    std::vector<xml::Document> addOns;
    int lines = 0;   // BOM lines of the answers
    int priced = 0;  // of which carry a Price
};

void CountBomLines(const xml::Document& answer, RegionSoftware& bill) {
    const xml::Node root = answer.root();
    if (!root) return;
    for (xml::Node line = root.child("BOM"); line; line = line.nextElement("BOM")) {
        ++bill.lines;
        if (line.child("Price")) ++bill.priced;
    }
}

// The software lines of every region's bill of the section, each asked for in its own region.
// The catalogue gives a region the same lines as the others, with its own part numbers and
// prices; a region it gives fewer lines (no part number there) or a line without a price cannot
// be priced. False, with the reason, when a region cannot be asked for or priced: then no bill
// gets lines, so the quote never holds the software in one region and not in another.
bool AskEveryRegion(SolutionPlanner& p, IQorvaXmlValidator& v, const xml::Node& section, int drives, int slots,
                    std::vector<RegionSoftware>& bills) {
    for (xml::Node details = section.child("RegionDetails"); details; details = details.nextElement("RegionDetails"))
        for (xml::Node detail = details.child("RegionDetail"); detail; detail = detail.nextElement("RegionDetail")) {
            RegionSoftware& bill = bills.emplace_back();
            bill.region = detail.attribute("Type");
            bill.boms = detail.child("BOMS");
            if (!IsPriceRegion(bill.region)) {
                p.RefusalReason = "the backup software cannot be priced for the bill of region \"" + bill.region +
                                  "\": the catalogue prices US, Japan and International";
                return false;
            }
        }
    if (bills.empty()) {
        p.RefusalReason = "the stored answer has no regional bill of materials for the role";
        return false;
    }
    int most = 0;
    for (RegionSoftware& bill : bills) {
        const std::string query = SoftwareOnServerQuery(p, bill.region, drives, slots);
        if (!AskCatalogue(v, &IQorvaXmlValidator::GetSoftwareOnServerBOMInfoFromXML, p.SanMode, query, bill.licences)) {
            p.RefusalReason = "the catalogue gave no backup-software lines for the role's server and devices in the " +
                              bill.region + " region";
            return false;
        }
        CountBomLines(bill.licences, bill);
        if (drives > 1)
            for (SoftwareBomMethod method : kAddOnMethods) {
                xml::Document& lines = bill.addOns.emplace_back();
                if (!AskCatalogue(v, method, p.SanMode, query, lines)) {
                    p.RefusalReason = "the catalogue gave no add-on drive lines for the role's server in the " +
                                      bill.region + " region";
                    return false;
                }
                CountBomLines(lines, bill);
            }
        most = std::max(most, bill.lines);
    }
    for (const RegionSoftware& bill : bills) {
        if (bill.priced == most && bill.lines == most) continue;
        p.RefusalReason = "the backup software cannot be priced for the " + bill.region + " region: the catalogue gives " +
                          std::to_string(bill.priced) + " priced lines there of the " + std::to_string(most) +
                          " that the answer's other regions get";
        return false;
    }
    if (most > 0)
        for (const RegionSoftware& bill : bills)
            if (!bill.boms) {
                p.RefusalReason = "the " + bill.region + " bill of the stored answer has no BOMS element";
                return false;
            }
    return true;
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

        const int slots = CountTapeConfigSlots(role.Section);
        const int drives = CountTapeConfigDrives(role.Section);
        // The add-on counts always follow the configured drives, whatever the constraint said.
        p->AddOnDriveForNT = drives;
        p->AddOnDriveForUNIX = drives;
        const std::string query = SoftwareOnServerQuery(*p, p->Region, drives, slots);

        IQorvaXmlValidator* v = p->GetValidator();
        if (!v) {
            p->RefusalReason = "the catalogue server cannot be created";
            return 0;
        }
        // An answer billed in every region gets the software in each region's bill, priced there;
        // everything is asked for before the stored lines change.
        const bool everyRegion = p->ConfigureSentavo == 1 && p->Region == "ALL";
        std::vector<RegionSoftware> bills;
        xml::Document licences;
        bool licencesAnswered = false;
        if (everyRegion) {
            if (!AskEveryRegion(*p, *v, role.Section, drives, slots, bills)) return 0;
        } else {
            licencesAnswered =
                AskCatalogue(*v, &IQorvaXmlValidator::GetSoftwareOnServerBOMInfoFromXML, p->SanMode, query, licences);
        }

        int changed = RemoveSoftwareOnServerLines(role.Section);
        if (everyRegion) {
            for (const RegionSoftware& bill : bills) {
                MergeSoftwareOnServerLines(bill.licences, bill.boms, 0, changed);
                for (const xml::Document& lines : bill.addOns) MergeSoftwareOnServerLines(lines, bill.boms, drives - 1, changed);
            }
        } else if (p->ConfigureSentavo == 1) {
            // The lines go to the bill of materials of the region they were priced for.
            xml::Node detail = FindRegionDetail(role.Section, p->Region);
            if (!detail) detail = role.Section.selectSingle("RegionDetails/RegionDetail");
            const xml::Node boms = detail.child("BOMS");
            if (!licencesAnswered || !MergeSoftwareOnServerLines(licences, boms, 0, changed)) {
                p->RefusalReason = "the catalogue gave no backup-software lines for the role's server and devices";
                return 0;
            }
            // One add-on drive extension per drive beyond the first, of each kind.
            const int addOns = drives - 1;
            if (addOns > 0) {
                for (SoftwareBomMethod method : kAddOnMethods) {
                    xml::Document lines;
                    if (!AskCatalogue(*v, method, p->SanMode, query, lines) ||
                        !MergeSoftwareOnServerLines(lines, boms, addOns, changed)) {
                        p->RefusalReason = "the catalogue gave no add-on drive lines for the role's server";
                        return 0;
                    }
                }
            }
        }
        if (changed > 0) SettleRoleTotals(role);
        answer->setString(com::BStr(doc.xml()));
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace qorva::planner
