// Operations 22 (another media family for the role) and 29 (one tape device for the role) of the
// customized call.
#include <memory>
#include <stdexcept>

#include "planner/engine/component_types.h"
#include "planner/engine/read_helpers.h"
#include "planner/engine/scope_guard.h"
#include "planner/engine/sizing_engine.h"
#include "planner/solution_mgr.h"
#include "planner/manipulation/media_device.h"
#include "planner/manipulation/selections.h"

namespace qorva::planner {

int CoQorvaSolutionMgr::ApplyMediaTypeChange(const std::string& storedText, Variant* answer) {
    if (!planner_ || !answer) return 0;
    SolutionPlanner& p = *planner_;
    // The answer is worked on as one document from the refreshed lists on; a step that fails
    // leaves the answer as the steps before it made it, and a change that could not start
    // answers the stored text as it came.
    xml::Document doc;
    bool refreshed = false;
    try {
        std::string family;
        {
            xml::Document request;
            if (!request.loadXml(storedText)) throw std::runtime_error("the stored answer does not parse");
            const xml::Node device = ConstraintTapeDevice(request, p.RoleName);
            if (!device) throw std::runtime_error("the constraint has no TapeDevice");
            family = childText(device, "MediaType");
        }
        RefreshSupportedDeviceLists(storedText, answer, family);
        if (!doc.loadXml(answer->text())) return 0;
        refreshed = true;
        const int code = HasSupportedTapeDevices(p.RoleName, doc) ? 103 : 113;
        std::string component, message;
        GetErrorMessage(code, component, message);
        p.WriteErrors(component, message, doc);
        // The change always ends with this error in the answer: the page picks a device next.
        p.RefusalReason = component + ": " + message;
        MarkActiveMediaFamily(p.RoleName, family, doc);
        RemoveConfiguredTapeDevices(p.RoleName, doc);
        if (DataZoneComponentLists* lists = p.Lists()) p.SizeFirstSupportedDevice(doc, *lists);
    } catch (...) {
        if (p.RefusalReason.empty()) p.RefusalReason = HandledExceptionReason();
    }
    if (refreshed)
        answer->setString(com::BStr(doc.xml()));
    else if (answer->text().empty())
        answer->setString(com::BStr(storedText));
    return 0;
}

void CoQorvaSolutionMgr::ApplyTapeDeviceChange(const std::string& storedText, Variant* answer) {
    SolutionPlanner& p = *planner_;
    // The frame's reading parsed this text already; its parse is shared, not made again.
    const std::shared_ptr<const xml::Document> request = p.ParsedRequest(storedText);
    if (!request->root()) throw std::runtime_error("the stored answer does not parse");
    const xml::Node device = ConstraintTapeDevice(*request, p.RoleName);
    if (!device) throw std::runtime_error("the constraint has no TapeDevice");
    std::string name;
    int code = -1;
    for (const DeviceKind& kind : kDeviceKinds) {
        name = childText(device, kind.Name);
        if (!name.empty()) {
            code = kind.Code;
            break;
        }
    }
    // No device named: the role is asked to configure one; the catalogue is not asked about a
    // nameless device. The answer is the stored text, whose role section takes the error.
    if (name.empty()) {
        if (answer) answer->setString(com::BStr(storedText));
        Raise(103);
    }
    if (!p.Lists()) p.AddComponentLists(std::make_unique<DataZoneComponentLists>());
    DataZoneComponentLists& lists = *p.Lists();
    const std::size_t before = lists.TapeDevices.size();
    SolutionScopeGuard(p).LoadTapeDeviceProperties(name, lists, code);
    // A device the catalogue does not describe sizes nothing.
    if (lists.TapeDevices.size() == before || !lists.TapeDevices.back()) return;
    const CandidateRef candidate = lists.TapeDevices.back();

    SolutionEngine engine(p);
    auto owned = std::make_unique<Solution>();
    Solution* s = owned.get();
    const bool sized = engine.SizeDeviceSolution(candidate->TapeDeviceName, std::move(owned), candidate);
    s->RequiredDrives = s->SizedDrives;
    s->RequiredTapes = s->SizedTapes;
    if (!sized) {
        // A sizing that failed with a finding stays, so that the answer's check reports that
        // finding (window, tapes, devices, …); one without a finding leaves no Solution.
        bool finding = false;
        try {
            CheckSolutionOrThrow(p, s);
        } catch (...) {
            finding = true;
        }
        if (!finding) {
            p.RemoveSolution(s);
            return;
        }
    }
    // The stored shared storages stay with the new device, with their port records, so that the
    // interconnect counts their ports and the answer lists them again.
    ReadStoredSharedStorages(storedText);
    for (const auto& storage : lists.SharedStorages)
        if (storage) s->SharedStoragePorts.push_back(engine.CreateSharedStoragePortRecord(*storage));
    ConfigureWinnerDataZones();
}

}  // namespace qorva::planner
