// The data zone of each winner of a categorized call: SAN bridges with their cable sets and the
// interconnect's ports, DAS HBAs in the backup server's PCI slots, the supported shared
// storages and the ISVs that the data zone supports. The look-ups take the page's ready answer
// when it has one and ask the catalogue otherwise.
#include "planner/engine/component_types.h"
#include "planner/engine/connections.h"
#include "planner/engine/read_helpers.h"
#include "planner/engine/scope_guard.h"
#include "planner/solution_mgr.h"
#include "planner/manipulation/data_zone_lookups.h"

namespace qorva::planner {

// An answer already held in SelectedBridgesXml is returned as it is, and the catalogue is then not
// asked. Otherwise the question is built for this solution and its answer is only returned, not
// kept, so each winner asks anew.
std::string LookUpSupportedBridges(SolutionPlanner& planner, const Solution* s) {
    if (!planner.SelectedBridgesXml.empty()) return planner.SelectedBridgesXml;
    com::Variant query, answer;
    BuildComponentQueryXml(planner, &query, kBridge, "", "", "", s);
    if (IQorvaXmlValidator* v = planner.GetValidator()) v->GetSupportedBridges(planner.SanMode, query, nullptr, &answer);
    return answer.text();
}

std::string LookUpSupportedSharedStorages(SolutionPlanner& planner, const Solution* s) {
    if (!planner.SelectedSharedStoragesXml.empty()) return planner.SelectedSharedStoragesXml;
    com::Variant query, answer;
    BuildComponentQueryXml(planner, &query, kSharedStorage, "", "", "", s);
    if (IQorvaXmlValidator* v = planner.GetValidator()) v->GetSupportedSharedStorage(planner.SanMode, query, &answer);
    return answer.text();
}

// Unlike the bridge and shared storage look-ups, this one keeps its answer on the planner. Once
// SelectedIsvsXml has text, later winners return at the first test, so the first non-empty answer
// serves them all.
void LookUpSupportedIsvs(SolutionPlanner& planner, const Solution* s) {
    if (!s || !planner.SelectedIsvsXml.empty()) return;
    com::Variant query, answer;
    BuildComponentQueryXml(planner, &query, -1, "", "", "", s);
    if (IQorvaXmlValidator* v = planner.GetValidator())
        v->GetSupportedISVsForDatazoneComponents(planner.SanMode, query, &answer);
    planner.SelectedIsvsXml = answer.text();
}

// An answer that does not parse returns before the clear, so the solution keeps the entries it
// had. One that parses replaces them, even when it lists no storage.
void ReadSupportedSharedStorages(const std::string& answer, Solution* s) {
    xml::Document doc;
    if (!doc.loadXml(answer)) return;
    if (s) s->SupportedSharedStorageEntries.clear();
    for (const xml::Node& list : doc.root().elements("SharedStorageList"))
        for (const xml::Node& e : list.elements("SharedStorage"))
            if (s) s->SupportedSharedStorageEntries.push_back({childText(e, "Name"), childText(e, "Description")});
}

void CopyBridgesToSolution(const DataZoneComponentLists& lists, Solution* s) {
    if (!s) return;
    // Cleared first, so configuring the same solution again does not list its bridges twice.
    s->SupportedBridgeEntries.clear();
    for (const auto& b : lists.Bridges) s->SupportedBridgeEntries.push_back({b->Name, b->Description});
}

void CoQorvaSolutionMgr::ConfigureWinnerDataZones() {
    SolutionPlanner& p = *planner_;
    bool any = false;
    // Copies: configuring a winner never changes the winner lists.
    for (const std::vector<Solution*>* list : {&p.GoodWinners, &p.BetterWinners, &p.BestWinners, &p.CustomSolutions})
        for (Solution* s : std::vector<Solution*>(*list)) {
            ConfigureSolutionDataZone(s);
            any = true;
        }
    // Without any winner or custom solution, an uncategorized call (Category 0) still gets the
    // data zone of its first solution; in other categories nothing is configured.
    if (!any && p.GetSolutionCount() > 0 && p.Category == 0) ConfigureSolutionDataZone(p.GetSolutionAt(0));
}

void CoQorvaSolutionMgr::ConfigureSolutionDataZone(Solution* s) {
    if (!s) return;
    SolutionPlanner& p = *planner_;
    DataZoneComponentLists* lists = p.Lists();
    if (!lists) return;
    bool ok = true;
    // The planner's media list is cut down to this solution's own medium before any look-up runs,
    // and it stays so after the return.
    p.SupportedMedia.clear();
    MediaInfo media;
    media.Name = s->MediaName;
    media.Description = s->MediaDescription;
    p.SupportedMedia.push_back(media);
    p.FreeBridgeEntries();
    SolutionScopeGuard loader(p);
    if (p.SanMode != 0) {
        loader.LoadBridges(com::Variant::string(com::BStr(LookUpSupportedBridges(p, s))), *lists);
        if (!lists->Bridges.empty()) {
            ok = SelectServerHbas(p, *s);
            // Copied whether or not the HBA selection succeeded; a failure only stops the
            // interconnect and shared storage steps below.
            CopyBridgesToSolution(*lists, s);
        }
        // With no bridges loaded, ok is still true, so the interconnect is added all the same.
        if (ok) {
            loader.AddInterconnect(p.InterconnectMaxPorts, lists);
            if (!lists->Interconnects.empty()) ok = AttachHbasToDevices(p, *s);
        }
    }
    // After a failed SAN step the solution's shared storage entries stay as they were, while the
    // ISV look-up below still runs.
    if (p.SanMode == 0 || ok) ReadSupportedSharedStorages(LookUpSupportedSharedStorages(p, s), s);
    if (p.SanMode == 0) AssignTapeConnectionsToSlots(p, s);
    LookUpSupportedIsvs(p, s);
}

}  // namespace qorva::planner
