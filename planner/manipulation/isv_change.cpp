// Another backup application (ISV) for a role of a stored answer: the old ISV's software lines
// leave every region's bill of materials, the Active mark of the role's ISV list moves to the new
// ISV, and the role's ISV element (and the planner's ISV record) take its name; the role's totals
// follow the lines that are left. Nothing is sized and the catalogue is not asked.
//
// A change the role's ISV list cannot make (an application it does not offer, or a constraint that
// names none and no unnamed entry to match) is refused: the answer is the stored answer with the
// reason as the Error of the role's section and nothing else changed, so the old application stays
// active, its software stays billed, and the page learns why.
#include <string>

#include "planner/solution_mgr.h"
#include "planner/manipulation/in_place_edits.h"

namespace qorva::planner {

namespace {

constexpr const char* kIsvComponent = "ISV";

// Why the role cannot take the named application: it names none, or the list does not offer it
// (the names it offers follow, so the page can ask again).
std::string RefusedIsvReason(const xml::Node& list, const std::string& newName) {
    std::string offered;
    for (xml::Node isv = list.child("ISV"); isv; isv = isv.nextElement("ISV")) {
        const std::string name = isv.child("Name").text();
        if (name.empty()) continue;
        offered += offered.empty() ? "" : ", ";
        offered += name;
    }
    if (offered.empty()) offered = "none";
    if (newName.empty())
        return "The constraint names no backup application (no ISV element): nothing was changed. The role offers " +
               offered + ".";
    return "The role's solution does not offer the backup application \"" + newName +
           "\": nothing was changed. The role offers " + offered + ".";
}

}  // namespace

com::HRESULT CoQorvaSolutionMgr::ApplyIsvChange(std::string& storedText, Variant* answer) {
    if (!answer) return com::E_POINTER;
    try {
        xml::Document doc;
        if (!doc.loadXml(storedText)) return com::E_FAIL;
        std::string reduced;
        const com::HRESULT hr = ApplyIsvChange(doc, answer, &reduced);
        if (hr == com::S_OK) storedText = std::move(reduced);
        return hr;
    } catch (...) {
        return com::E_FAIL;
    }
}

com::HRESULT CoQorvaSolutionMgr::ApplyIsvChange(xml::Document& doc, Variant* answer, std::string* reducedText) {
    SolutionPlanner* p = planner_.get();
    const std::string roleName = p ? p->RoleName : std::string();
    if (!answer) return com::E_POINTER;
    IsvRecord* record = p ? p->Isv.get() : nullptr;
    const std::string oldName = record ? record->IsvName : std::string();
    try {
        const StoredRole role = FindStoredRole(doc, roleName);
        const xml::Node list = role.complete() ? role.Section.child("ISVList") : xml::Node();
        if (!list) {
            if (p) p->RefusalReason = role.complete() ? "the role's solution has no ISVList"
                                                      : "the stored answer has no solution section for the role";
            return com::E_FAIL;
        }

        const std::string newName = FindRoleConstraint(doc.root().child("Constraints"), roleName, "ISV").text();
        xml::Node chosen;
        for (xml::Node isv = list.child("ISV"); isv && !chosen; isv = isv.nextElement("ISV"))
            if (isv.child("Name").text() == newName) chosen = isv;
        if (!chosen) {
            const std::string reason = RefusedIsvReason(list, newName);
            if (p) {
                p->RefusalReason = std::string(kIsvComponent) + ": " + reason;
                p->WriteRefusal(kIsvComponent, reason, doc);
            }
            answer->setString(com::BStr(doc.xml()));
            return com::S_FALSE;
        }

        if (RemoveSoftwareOnServerLines(role.Section) > 0) SettleRoleTotals(role);
        std::string reduced = reducedText ? doc.xml() : std::string();
        for (xml::Node isv = list.child("ISV"); isv; isv = isv.nextElement("ISV"))
            if (isv.hasAttribute("Active") && isv.attribute("Active") == "1") {
                isv.setAttribute("Active", "0");
                break;
            }
        chosen.setAttribute("Active", "1");
        if (record) {
            record->IsvName = newName;
            record->WriteIsvElement(role.Section);
        }
        answer->setString(com::BStr(doc.xml()));
        if (reducedText) *reducedText = std::move(reduced);
        return com::S_OK;
    } catch (...) {
        if (record) record->IsvName = oldName;
        if (p) p->RefusalReason = HandledExceptionReason();
        return com::E_FAIL;
    }
}

}  // namespace qorva::planner
