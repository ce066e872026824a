// The Fibre Channel adapter that a SAN request bills for each of its servers must be one the
// catalogue prices with the server's operating system in every region the answer is priced in:
// otherwise the quote would go out without it. Such an adapter (or operating system) is refused
// by the request reader, by name, before anything is sized.
#include <string>
#include <vector>

#include "planner/engine/component_types.h"
#include "planner/engine/planner.h"
#include "planner/engine/pricing.h"
#include "planner/engine/request_values.h"

namespace qorva::planner {

namespace {

// The regions the answer's bills are written for: the three for "ALL", else the one asked for.
std::vector<std::string> BilledRegions(const SolutionPlanner& p) {
    const std::string& asked = p.Preferences.Region;
    if (asked == "ALL") return {std::begin(kPriceRegions), std::end(kPriceRegions)};
    return {asked.empty() ? std::string("US") : asked};
}

// True when the catalogue has a line for the adapter with that operating system in every region.
bool Priced(SolutionPlanner& p, const std::string& hba, const std::string& os, const std::vector<std::string>& regions) {
    for (const std::string& region : regions)
        if (!HasBomLine(AskQsbHbaBom(p, hba, os, region))) return false;
    return true;
}

// The names of a catalogue list answer ("<QORVA><LIST><ITEM>...<Name>N</Name></ITEM>..."): the
// Name child of each item.
std::vector<std::string> ListedNames(const com::Variant& answer) {
    std::vector<std::string> names;
    xml::Document doc;
    if (!doc.loadXml(answer.text())) return names;
    for (const xml::Node& item : doc.root().firstElement().elements())
        if (const xml::Node name = item.child("Name")) names.push_back(name.text());
    return names;
}

}  // namespace

void SolutionPlanner::CheckBilledAdapters() {
    if (SanMode != 1) return;
    const std::vector<std::string> regions = BilledRegions(*this);
    for (std::size_t i = 0; i < Servers.size(); ++i) {
        const ServerInfo& server = *Servers[i];
        if (!server.IncludeHBAInBOM) continue;
        // The catalogue is made only when an adapter is billed. Without one nothing is priced at
        // all: the call fails where it asks for prices.
        IQorvaXmlValidator* validator = GetValidator();
        if (!validator) return;
        if (Priced(*this, server.HBA, server.OS, regions)) continue;
        const std::string owner = ServerOwner(server.ServerName, static_cast<int>(i));
        try {
            if (!server.HBA.empty() && !Catalogue.ComponentProperty(kQsbHba, server.HBA).empty()) {
                // A Fibre Channel adapter of the catalogue: it is not priced with this system.
                com::Variant systems;
                validator->GetAllOperatingSystems(1, com::Variant(), &systems);
                std::vector<std::string> accepted;
                for (const std::string& os : ListedNames(systems))
                    if (Priced(*this, server.HBA, os, regions)) accepted.push_back(os);
                throw RefusedValue("OS", server.OS,
                                   accepted.empty() ? "another adapter: the catalogue prices " + server.HBA +
                                                          " with no operating system"
                                                    : "an operating system the catalogue prices " + server.HBA +
                                                          " with: " + ListedChoices(accepted),
                                   "the catalogue has no " + server.HBA + " for it");
            }
            com::Variant adapters;
            validator->GetAllHBAs(1, com::Variant(), &adapters);
            const std::vector<std::string> fibre = ListedNames(adapters);
            const bool scsi = !server.HBA.empty() && !Catalogue.ComponentProperty(kDasHba, server.HBA).empty();
            throw RefusedValue("HBA", server.HBA,
                               fibre.empty() ? std::string("a Fibre Channel adapter of the catalogue")
                                             : "a Fibre Channel adapter of the catalogue: " + ListedChoices(fibre),
                               scsi ? "a SCSI adapter cannot reach the SAN fabric"
                                    : server.HBA.empty() ? "the adapter is billed (IncludeHBAInBOM) but not named"
                                                         : "the catalogue has no such Fibre Channel adapter");
        } catch (const RefusedValue& refused) {
            throw RefusalError(refused, "SERVERS", owner);
        }
    }
    // Every billed adapter is priced: the quote stands. A billed server that the answer marks a
    // LAN client (an empty mark after the first server is written as one) is drawn on Ethernet,
    // away from the switch its adapter is for; that is said, once per server.
    for (std::size_t i = 0; i < Servers.size(); ++i) {
        const ServerInfo& server = *Servers[i];
        if (!server.IncludeHBAInBOM) continue;
        if (server.ServerClientType == "LAN" || (server.ServerClientType.empty() && i > 0))
            WarnAdapterForLanClient(ServerOwner(server.ServerName, static_cast<int>(i)), server.HBA,
                                    server.ServerClientType);
    }
}

}  // namespace qorva::planner
