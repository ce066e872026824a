// Re-opening one solution of a stored answer for customization (InitSolutionManipulation) and,
// for identifier 0, re-solving it as a custom solution on its own tape devices.
#include <stdexcept>

#include "common/log.h"
#include "common/numbers.h"
#include "planner/engine/errors.h"
#include "planner/engine/request_section.h"
#include "planner/solution_mgr.h"
#include "planner/manipulation/media_device.h"

namespace qorva::planner {

namespace {

// The stored solution with that ID text among every Solutions/Solution of the answer.
xml::Node FindSolutionById(const xml::Node& root, const std::string& id) {
    // An answer may have several Solutions siblings; they are searched in document order and the
    // first match wins.
    for (xml::Node list = root.child("Solutions"); list; list = list.nextElement("Solutions"))
        for (xml::Node s = list.child("Solution"); s; s = s.nextElement("Solution"))
            if (s.attribute("ID") == id) return s;
    return {};
}

// A stored answer that cannot be re-opened (no solution to copy, no section to work on).
struct ReopenRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

// Copies the chosen solution below SolutionManipulationInfo, reads its request into a new planner
// and refreshes its media and device lists. The outcome is reported twice, as the returned status
// and as the flag in pVarRetVal, and a failed status clears the flag.
com::HRESULT CoQorvaSolutionMgr::InitSolutionManipulation(const BStr& bstrXmlInput, int iSolutionID, Variant*,
                                                          Variant* pVarOutputXML, Variant* pVarRetVal) {
    if (!pVarOutputXML || !pVarRetVal) return com::E_FAIL;
    std::lock_guard lock(callMutex_);
    pVarOutputXML->setNullString();
    planner_.reset();
    // This is a plain pointer into lists the planner owns, so it is cleared together with the
    // planner and set again once the new lists exist.
    componentLists_ = nullptr;
    com::HRESULT status = com::S_OK;
    try {
        planner_ = std::make_unique<SolutionPlanner>(validator_);
        planner_->Catalogue.Parses = &answerParses_;
        SolutionPlanner& p = *planner_;
        std::string input = bstrXmlInput.str();
        // A 0 is not refused here: the upgrade is tried again on the finished answer, and a second
        // 0 clears the result flag.
        const int inputUpgraded = UpgradeSolutionIfOld(input);

        // One parse: the chosen solution is copied within the same document.
        xml::Document doc;
        if (!doc.loadXml(input)) {
            log::refusedDocument("planner", "the stored answer", doc.lastError());
            p.ReasonSaid = true;
            throw ReopenRefused("the stored answer does not parse");
        }
        xml::Node root = doc.root();
        const xml::Node first = root.child("Solutions").child("Solution");
        if (!first) throw ReopenRefused("the stored answer has no solution");
        const int firstId = readInt(first.attribute("ID"));
        // A nonzero argument is taken as it is. For 0 the first solution's ID is used, or 3 when
        // that reads as 0: a first ID of 2 gives 2, a missing one gives 3.
        const int id = iSolutionID != 0 ? iSolutionID : firstId != 0 ? firstId : 3;
        // IDs are compared as text, so a stored "03" is not found for 3.
        const xml::Node chosen = FindSolutionById(root, formatInt(id));
        if (!chosen) throw ReopenRefused("the stored answer has no solution of ID " + formatInt(id));
        // A text re-opened before keeps one SolutionManipulationInfo: the new one replaces it.
        while (xml::Node earlier = root.child("SolutionManipulationInfo")) earlier.remove();
        // The copy is a node of the same document, so what is written below it later shows in
        // doc.xml().
        const xml::Node copy = root.appendElement("SolutionManipulationInfo").appendCopy(chosen);
        const std::string reopened = doc.xml();

        auto lists = std::make_unique<DataZoneComponentLists>();
        // The pointer is taken before the move, which hands ownership to the planner.
        componentLists_ = lists.get();
        p.AddComponentLists(std::move(lists));
        try {
            // A PlanningError or a false result is only noted in the status, and the lists are
            // still built. An InputError passes on to the outer handler, which writes an error
            // document.
            if (!p.ReadWorkloadInput(reopened)) status = com::E_FAIL;
        } catch (const PlanningError&) {
            status = com::E_FAIL;
            if (p.RefusalReason.empty()) p.RefusalReason = "the re-opened solution's request could not be read";
        }

        const xml::Node tapeCfgs = FirstDescendant(copy, "QORVA").child("TapeCfgs");
        if (!tapeCfgs) throw ReopenRefused("the solution has no TapeCfgs");
        LoadMediaFamilies();
        p.WriteSupportedMedia(tapeCfgs, nullptr);
        // The document is serialized again because the supported media were written after the
        // earlier text was made. The empty family lets the refresh take it from the copy's first
        // configured device.
        RefreshSupportedDeviceLists(doc.xml(), pVarOutputXML, "");
        pVarRetVal->setBool(1);

        if (iSolutionID == 0) {
            // Starts as an empty string so that a re-solve that ends without writing can be told
            // from one that gave an answer.
            Variant resolved = Variant::string(BStr(""));
            status = ResolveAsCustomSolution(pVarOutputXML, &resolved, pVarRetVal);
            // A re-solve that wrote nothing leaves the re-opened answer as it is.
            if (!resolved.text().empty()) pVarOutputXML->setString(resolved.bstr());
        }
        if (inputUpgraded == 0) {
            std::string output = pVarOutputXML->text();
            if (UpgradeSolutionIfOld(output) == 0) {
                pVarRetVal->setBool(0);
                SayRefused("InitSolutionManipulation", "", "", "the re-opened answer of an earlier version could not be upgraded");
            } else {
                pVarOutputXML->setString(BStr(output));
            }
        }
        if (com::failed(status)) pVarRetVal->setBool(0);
        // A re-solve can return success and still clear the flag, so both are tested before the
        // refusal is said.
        if (com::failed(status) || pVarRetVal->boolValue() == 0)
            SayRefused("InitSolutionManipulation", "", "",
                       "the re-opened solution could not be read");
    } catch (const InputError& e) {
        // Input the reader refuses by name (a window time) is said in the error document.
        BuildErrorDocument(e.componentName, e.description, pVarOutputXML);
        pVarRetVal->setBool(0);
        status = com::E_FAIL;
        SayRefused("InitSolutionManipulation", e.componentName, e.description);
    } catch (...) {
        // The refreshed answer may already be in the output, so it is cleared again and no
        // half-finished document goes back.
        pVarOutputXML->setNullString();
        pVarRetVal->setBool(0);
        status = com::E_FAIL;
        SayRefused("InitSolutionManipulation", "", "", HandledExceptionReason());
    }
    return EndCall(status);
}

// Turns the re-opened copy into a custom solution and sizes it anew. Planning and input errors are
// written into the answer and clear retVal while the call still returns S_OK; other exceptions go
// to the caller.
com::HRESULT CoQorvaSolutionMgr::ResolveAsCustomSolution(Variant* input, Variant* output, Variant* retVal) {
    SolutionPlanner& p = *planner_;
    xml::Document doc;
    if (!input || !output || !doc.loadXml(input->text())) return com::E_FAIL;
    xml::Node solution = doc.root().child("SolutionManipulationInfo").child("Solution");
    if (!solution) throw std::runtime_error("the answer has no stored solution");
    // Only the copy below SolutionManipulationInfo is renumbered; the solution it came from keeps
    // its ID and profile.
    solution.setAttribute("ID", "0");
    if (xml::Node profile = solution.child("SolProfile")) profile.setText("CUSTOM");
    const xml::Node section = RoleSectionOf(doc, p.RoleName);
    if (!section) throw std::runtime_error("the answer has no section for the role");
    xml::Node cfg;
    // Stops at the first TapeCfg, which may sit in a later TapeCfgs when the earlier ones are
    // empty.
    for (xml::Node cfgs = section.child("TapeCfgs"); cfgs && !cfg; cfgs = cfgs.nextElement("TapeCfgs"))
        cfg = cfgs.child("TapeCfg");
    // Nothing has been written to the output here, so the caller keeps the re-opened answer.
    if (!cfg) return com::S_OK;
    // The custom solution starts without the role's first device; the required drives and
    // tapes written at the end say what the first supported device would need.
    cfg.remove();
    const std::string changed = doc.xml();

    p.ReopeningSolution = 1;
    p.FixedDeviceSet = 1;
    p.Profile = "Heterogeneous";
    int success = 1;
    std::string component, message;
    try {
        // Sizing, output and merge all take this same changed text, so each starts from the answer
        // without the removed device.
        ResizeDataZoneSolution(-1, changed);
        if (com::failed(p.WriteSolutionOutput(changed, output)))
            throw std::runtime_error("the re-solved answer could not be written");
        // The check follows the writing, so a solution with a finding already has an answer to
        // carry the error.
        if (Solution* first = p.GetSolutionAt(0)) CheckSolutionOrThrow(p, first);
    } catch (const PlanningError& e) {
        GetErrorMessage(e.code, component, message);
        success = 0;
    } catch (const InputError& e) {
        component = e.componentName;
        message = e.description;
        success = 0;
    }
    if (!success) p.RefusalReason = component.empty() ? message : component + ": " + message;
    // Also runs after a success, then with both texts empty.
    p.WriteErrors(component, message, output);
    MergeRoleConfiguration(changed, output);
    xml::Document answer;
    // Parsed only after the merge, because the errors and the merge work on the output itself. The
    // device counts then go into this document, which is written back below.
    answer.loadXml(output->text());
    if (DataZoneComponentLists* lists = p.Lists()) p.SizeFirstSupportedDevice(answer, *lists);
    output->setString(BStr(answer.xml()));
    if (retVal) retVal->setBool(success ? 1 : 0);
    p.ReopeningSolution = 0;
    return com::S_OK;
}

}  // namespace qorva::planner
