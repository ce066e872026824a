// GetCustomizedSolution: one customization operation applied to the stored solution of one role.
// The frame reads the role's constraint and the stored answer into a planner of its own,
// dispatches on the operation, writes (or lets the handler write) the new answer, merges it into
// the stored answer and settles the result flag and status. Also the profile stamp "CUSTOM" and
// the upgrade hook of older stored answers.
#include <stdexcept>
#include <string>

#include "planner/engine/request_section.h"
#include "planner/solution_mgr.h"
#include "planner/manipulation/selections.h"

namespace qorva::planner {

namespace {

// The operations after which the answer's solution is a custom one.
bool ChangesDeviceConfiguration(int operation) {
    switch (operation) {
        case 22: case 24: case 29: case 31: case 32: case 33: case 34: case 36: case 38: return true;
        default: return false;
    }
}

// The in-place edits that take the call's parse of the stored text.
bool EditsStoredParse(int operation) { return operation == 21 || operation == 39 || operation == 40 || operation == 41; }

}  // namespace

bool CoQorvaSolutionMgr::ApplyCustomizationOperation(const std::string& storedText, Variant* answer, int& result) {
    SolutionPlanner& p = *planner_;
    // What a handler works with: the object, the stored text, the answer and the result value.
    struct Step {
        CoQorvaSolutionMgr& mgr;
        const std::string& stored;
        // The call's parse of the stored text (null without one): the in-place edits change it
        // and write the answer from it, so the text is not parsed again.
        xml::Document* doc;
        Variant* answer;
        int& result;
        // An in-place edit that wrote no answer (or reports a failure) leaves the stored answer
        // as the page sent it, with a false result: a half-done edit is never handed back.
        void settle(bool done) {
            if (done && !answer->text().empty()) return;
            answer->setString(com::BStr(stored));
            result = 0;
        }
        // The same for an edit that may be refused with its reason: a refusal that wrote the
        // stored answer with the reason in the role's section answers that; one that could not
        // write it answers the stored text as sent.
        void settleRefusal(bool done, bool refused) {
            if (!done && refused && !answer->text().empty()) {
                result = 0;
                return;
            }
            settle(done);
        }
        void resize() { mgr.ResizeDataZoneSolution(mgr.planner_->OperationID, stored); }
    };
    struct Row {
        int first, last;
        int fixedDeviceSet;   // -1: as the planner holds it
        bool heterogeneous;   // the profile sized is "Heterogeneous"
        bool inPlace;         // the handler writes the answer; the writers are skipped
        void (*run)(Step&);
    };
    static const Row table[] = {
        {21, 21, -1, false, true, [](Step& s) {
             if (s.doc) return s.settle(s.mgr.ApplyIsvChange(*s.doc, s.answer, nullptr) == com::S_OK);
             std::string reduced = s.stored;
             s.settle(s.mgr.ApplyIsvChange(reduced, s.answer) == com::S_OK);
         }},
        {22, 22, 0, false, true, [](Step& s) { s.result = s.mgr.ApplyMediaTypeChange(s.stored, s.answer); }},
        {23, 28, 1, true, false, [](Step& s) { s.resize(); }},
        {29, 29, 0, false, false, [](Step& s) { s.mgr.ApplyTapeDeviceChange(s.stored, s.answer); }},
        {30, 30, 0, true, true, [](Step& s) {
             s.mgr.RefreshSupportedDeviceLists(s.stored, s.answer, "");
             s.settle(true);
         }},
        {31, 34, 1, true, false, [](Step& s) { s.resize(); }},
        {35, 35, 0, false, false, nullptr},
        {36, 38, 1, true, false, [](Step& s) { s.resize(); }},
        {39, 39, -1, false, true, [](Step& s) {
             const com::HRESULT hr =
                 s.doc ? s.mgr.AddAccessoryLines(*s.doc, s.answer) : s.mgr.AddAccessoryLines(s.stored, s.answer);
             const bool added = hr == com::S_OK && !s.answer->text().empty();
             if (added) s.result = s.mgr.CheckAccessoryLimit(s.answer);
             s.settle(added);
         }},
        {40, 40, -1, false, true, [](Step& s) {
             const com::HRESULT hr =
                 s.doc ? s.mgr.RemoveAccessoryLines(*s.doc, s.answer) : s.mgr.RemoveAccessoryLines(s.stored, s.answer);
             s.settle(hr == com::S_OK);
         }},
        {41, 41, -1, false, true, [](Step& s) {
             const int done =
                 s.doc ? s.mgr.ApplySoftwareOnServer(*s.doc, s.answer) : s.mgr.ApplySoftwareOnServer(s.stored, s.answer);
             s.settleRefusal(done == 1, done == 0);
         }},
    };

    for (const Row& row : table) {
        if (p.OperationID < row.first || p.OperationID > row.last) continue;
        if (row.fixedDeviceSet >= 0) p.FixedDeviceSet = row.fixedDeviceSet;
        if (row.heterogeneous) p.Profile = "Heterogeneous";
        // The edits of the stored text and its bill of materials work on the call's parse of it.
        // They change it, so whatever reads the request after them parses its text again.
        xml::Document* doc = nullptr;
        if (storedDocument_ && EditsStoredParse(p.OperationID)) {
            doc = storedDocument_.get();
            if (p.RequestDocument == storedDocument_) p.RequestDocument.reset();
        }
        Step step{*this, storedText, doc, answer, result};
        if (row.run) row.run(step);
        return row.inPlace;
    }
    // Any other number: nothing to apply; the writers find no solution.
    result = 0;
    return false;
}

int CoQorvaSolutionMgr::UpgradeSolutionIfOld(std::string& storedText) {
    return planner_ ? planner_->UpgradeStoredSolution(storedText) : 1;
}

bool CoQorvaSolutionMgr::StampCustomProfile(xml::Document& doc) {
    xml::Node solution = FindStoredSolutionNode(doc, "");
    if (!solution) return false;
    xml::Node profile = solution.child("SolProfile");
    if (!profile) profile = solution.appendElement("SolProfile");
    profile.setText("CUSTOM");
    return true;
}

void CoQorvaSolutionMgr::MarkSolutionCustom(Variant* answer) {
    if (!answer || !planner_ || !ChangesDeviceConfiguration(planner_->OperationID)) return;
    try {
        xml::Document doc;
        if (!doc.loadXml(answer->text())) return;
        if (StampCustomProfile(doc)) answer->setString(com::BStr(doc.xml()));
    } catch (...) {
    }
}

void CoQorvaSolutionMgr::ReduceToRoleSection(Variant* answer) {
    // The stored answer still lists the solutions it was re-opened from; another client asks for
    // the role it customized, so the role's section is the one handed back.
    xml::Document doc;
    if (doc.loadXml(answer->text()))
        if (const xml::Node section = FindRequestSection(doc, planner_->RoleName)) {
            answer->setString(com::BStr(section.xml()));
            return;
        }
    ExtractSolutionDetail(answer);
}

com::HRESULT CoQorvaSolutionMgr::GetCustomizedSolution(int nOperation, const BStr& bstrRoleName,
                                                       const BStr& bstrXmlInput, Variant* pBstrXmlOutput,
                                                       Variant* pVarReserve1, Variant* pVarRetVal) {
    if (!pBstrXmlOutput || !pVarRetVal) return com::E_FAIL;
    std::lock_guard lock(callMutex_);
    pBstrXmlOutput->setString(com::BStr(""));
    pVarRetVal->setBool(0);
    if (pVarReserve1 && !pVarReserve1->isString()) pVarReserve1->setString(com::BStr(""));
    const std::string& stored = bstrXmlInput.str();

    com::HRESULT status = com::S_OK;
    try {
        planner_ = std::make_unique<SolutionPlanner>(validator_);
        planner_->Catalogue.Parses = &answerParses_;
        SolutionPlanner& p = *planner_;
        p.RoleName = bstrRoleName.str();
        ReadRoleConstraints(nOperation, stored);

        if (p.OperationID == -1) {
            const std::string request = pVarReserve1 ? pVarReserve1->text() : std::string();
            if (!request.empty()) {
                EndCall(com::S_OK);
                return GetCategorizedSolution(com::BStr(request), pBstrXmlOutput, pVarReserve1, pVarRetVal);
            }
            std::string text = stored;
            if (UpgradeSolutionIfOld(text) == 0) {
                status = com::E_FAIL;
                SayRefused("GetCustomizedSolution", "", "", "the stored answer of an earlier version could not be upgraded");
            } else {
                pBstrXmlOutput->setString(com::BStr(text));
                pVarRetVal->setBool(1);
            }
            return EndCall(status);
        }

        auto lists = std::make_unique<DataZoneComponentLists>();
        componentLists_ = lists.get();
        p.AddComponentLists(std::move(lists));
        if (pVarReserve1) FilterSelectionsForCustomization(p, pVarReserve1->text());
        std::string componentName, message;
        // A value of the stored answer that the reader refuses (one stored before it was refused)
        // is answered like any error of the operation: in the role's section of the stored answer,
        // which is otherwise handed back as it was.
        bool refusedValue = false;
        int result = 0;
        try {
            result = p.ReadWorkloadInput(stored);
        } catch (const InputError& e) {
            componentName = e.componentName;
            message = e.description;
            refusedValue = true;
        }
        p.Category = 0;
        if (result == 0 && !refusedValue) {
            SayRefused("GetCustomizedSolution", "", "", "the stored answer could not be read");
            return EndCall(com::E_FAIL);
        }

        bool inPlace = false;
        try {
            if (!refusedValue) inPlace = ApplyCustomizationOperation(stored, pBstrXmlOutput, result);
            if (!inPlace && !refusedValue) {
                const com::HRESULT written = p.WriteSolutionOutput(stored, pBstrXmlOutput);
                // A sized solution that could not be written is a failed call, never an answer
                // that silently lacks it.
                if (com::failed(written) && p.GetSolutionCount() > 0) Raise(0);
                if (p.GetSolutionCount() <= 0) {
                    pBstrXmlOutput->setString(com::BStr(stored));
                    Raise(101);
                }
                CheckSolutionOrThrow(p, p.GetSolutionAt(0));
            }
        } catch (const PlanningError& e) {
            GetErrorMessage(e.code, componentName, message);
            result = 0;
        } catch (const InputError& e) {
            // A volume that cannot be sized, or a component the catalogue does not describe, is
            // reported like a code, naming it.
            componentName = e.componentName;
            message = e.description;
            result = 0;
        }
        // A handler that refused before anything was written: the role's stored section takes
        // the error.
        if (!inPlace && result == 0 && pBstrXmlOutput->text().empty()) pBstrXmlOutput->setString(com::BStr(stored));

        bool stamped = false;
        if (!inPlace && storedDocument_ && !EditsStoredParse(p.OperationID)) {
            // With the other roles set aside, the written section and the call's error are moved
            // into the stored answer as text. Otherwise the written answer is parsed once for the
            // errors and the merge, the stored text not again; either way the merged answer is
            // stamped before it is written once.
            const bool stamp = ChangesDeviceConfiguration(p.OperationID) && !refusedValue;
            if (SpliceWrittenSection(stored, pBstrXmlOutput, componentName, message, stamp)) {
                stamped = true;
            } else {
                xml::Document written;
                const bool parsed = written.loadXml(pBstrXmlOutput->text());
                if (parsed) p.WriteErrors(componentName, message, written);
                bool wrote = false;
                MergeRoleConfiguration(*storedDocument_, stored, parsed ? &written : nullptr, pBstrXmlOutput, stamp,
                                       wrote);
                if (!wrote) pBstrXmlOutput->setString(com::BStr(parsed ? written.xml() : std::string()));
                stamped = wrote;
            }
            // The merge changed the parse: whatever reads the request from here parses its text.
            storedDocument_.reset();
            storedSplices_.reset();
            p.RequestDocument.reset();
        } else if (!inPlace) {
            p.WriteErrors(componentName, message, pBstrXmlOutput);
            MergeRoleConfiguration(stored, pBstrXmlOutput);
        }
        if (!stamped && !refusedValue) MarkSolutionCustom(pBstrXmlOutput);

        // The recount runs on the whole answer, before another client's answer is reduced to one
        // section (the role's section could not be found in the reduced text).
        if (p.OperationID == 33 && p.GetSolutionCount() > 0 && p.GetSolutionAt(0)->Devices.empty()) {
            xml::Document answer;
            if (!answer.loadXml(pBstrXmlOutput->text())) throw std::runtime_error("the answer does not parse");
            p.SizeFirstSupportedDevice(answer, *componentLists_);
            pBstrXmlOutput->setString(com::BStr(answer.xml()));
        }

        if (result != 0) pVarRetVal->setBool(1);
        if (p.Client != "QORVA") ReduceToRoleSection(pBstrXmlOutput);
        if (result == 0) {
            status = com::S_FALSE;
            pVarRetVal->setBool(0);
            SayRefused("GetCustomizedSolution", componentName, message,
                       "operation " + std::to_string(p.OperationID) +
                           " changed nothing: the stored answer is handed back as it was");
        }
    } catch (...) {
        // Failures other than the planning codes of the operation end the call; the answer keeps
        // what was written so far.
        pVarRetVal->setBool(0);
        status = com::E_FAIL;
        SayRefused("GetCustomizedSolution", "", "", HandledExceptionReason());
    }
    return EndCall(status);
}

}  // namespace qorva::planner
