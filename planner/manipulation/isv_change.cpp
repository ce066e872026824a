// Another backup application (ISV) for a role of a stored answer: the old ISV's software lines
// leave every region's bill of materials, the Active mark of the role's ISV list moves to the new
// ISV, and the role's ISV element (and the planner's ISV record) take its name; the role's totals
// follow the lines that are left. Nothing is sized and the catalogue is not asked.
//
// A name that no entry of the list bears (or a constraint without ISV, whose name is empty, where
// no entry has an empty or missing Name) is a change like any other, answered done: the old mark
// is cleared and the old software lines go, no entry is marked active, and the ISV element and the
// record keep the old name. A page sees it as an ISVList without an entry whose Active is "1".
#include "planner/solution_mgr.h"
#include "planner/manipulation/in_place_edits.h"

namespace qorva::planner {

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
        if (RemoveSoftwareOnServerLines(role.Section) > 0) SettleRoleTotals(role);
        std::string reduced = reducedText ? doc.xml() : std::string();
        for (xml::Node isv = list.child("ISV"); isv; isv = isv.nextElement("ISV"))
            if (isv.hasAttribute("Active") && isv.attribute("Active") == "1") {
                isv.setAttribute("Active", "0");
                break;
            }
        if (chosen) {
            chosen.setAttribute("Active", "1");
            if (record) {
                record->IsvName = newName;
                record->WriteIsvElement(role.Section);
            }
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
