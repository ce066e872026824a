// Backup software on the backup server: the role's software lines (BOM Type "SoftwareOnServer")
// are dropped from every region, and, when the constraint asks for the software, the catalogue's
// licence lines and its add-on drive lines of both kinds are appended to the active region's bill
// of materials. The software is part of the quote: the role's totals follow its lines again.
#include "common/numbers.h"
#include "planner/solution_mgr.h"
#include "planner/manipulation/in_place_edits.h"
#include "planner/writers/writer_support.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

namespace {

// The query that the three catalogue methods share; every text escaped as character data.
std::string SoftwareOnServerQuery(const SolutionPlanner& p, int drives, int slots) {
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
    xml::appendWrittenText(q, p.Region);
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
        const std::string query = SoftwareOnServerQuery(*p, drives, slots);

        IQorvaXmlValidator* v = p->GetValidator();
        if (!v) {
            p->RefusalReason = "the catalogue server cannot be created";
            return 0;
        }
        xml::Document licences;
        const bool licencesAnswered =
            AskCatalogue(*v, &IQorvaXmlValidator::GetSoftwareOnServerBOMInfoFromXML, p->SanMode, query, licences);

        int changed = RemoveSoftwareOnServerLines(role.Section);
        if (p->ConfigureSentavo == 1) {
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
                for (SoftwareBomMethod method : {&IQorvaXmlValidator::GetSoftwareOnServerWindowsAddOnDriveBOMInfoFromXML,
                                                 &IQorvaXmlValidator::GetSoftwareOnServeSANUNIXAddOnDriveBOMInfoFromXML}) {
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
