// The server section of an answer: one ServerInfo element from one server record, written as
// markup (see section_markup.h).
#include <vector>

#include "planner/common/append.h"
#include "planner/engine/server.h"
#include "planner/engine/solution.h"
#include "planner/writers/section_markup.h"

namespace qorva::planner {

namespace {

// The solution's restore minutes of each of the server's volumes (by position; null where the
// solution has none), looked up in one pass: the last entry of a volume holds.
std::vector<const double*> SolutionRestores(const ServerInfo& server, const Solution* solution) {
    const std::size_t count = server.VolumeCfgs.size();
    std::vector<const double*> out(count, nullptr);
    if (!solution) return out;
    // Volumes of this server's index by their volume index.
    std::vector<const double*> byIndex(count, nullptr);
    const int ownIndex = count > 0 ? server.VolumeCfgs.front().ServerIndex : 0;
    for (const VolumeRestore& r : solution->VolumeRestores)
        if (r.ServerIndex == ownIndex && r.VolumeIndex >= 0 && static_cast<std::size_t>(r.VolumeIndex) < count)
            byIndex[static_cast<std::size_t>(r.VolumeIndex)] = &r.Minutes;
    for (std::size_t i = 0; i < count; ++i) {
        const VolumeCfg& v = server.VolumeCfgs[i];
        if (v.ServerIndex == ownIndex && v.VolumeIndex >= 0 && static_cast<std::size_t>(v.VolumeIndex) < count)
            out[i] = byIndex[static_cast<std::size_t>(v.VolumeIndex)];
        else
            out[i] = solution->RestoreMinutesOf(v.ServerIndex, v.VolumeIndex);
    }
    return out;
}

// A server of the maker's line without a model is offered as "OTHERS" with eight slots; the first
// server is the backup server unless the request says otherwise.
void CompleteServerRecord(ServerInfo& s, int serverIndex) {
    if (s.ModelName.empty() && s.ServerType == "NelvarTervalis") {
        s.ModelName = "OTHERS";
        s.MaxSlot = 8;
    }
    if (s.ServerClientType.empty()) s.ServerClientType = serverIndex == 0 ? "Backup" : "LAN";
}

// The server element's values before its volumes. The first server of a DAS answer shows the
// HBAs and slots that the solution `dasFigures` chose.
void AppendServerHeadMarkup(std::string& out, const ServerInfo& s, const Solution* dasFigures) {
    AppendValueMarkup(out, "ServerType", s.ServerType);
    AppendValueMarkup(out, "ServerName", s.ServerName);
    AppendValueMarkup(out, "ServerDesc", s.ServerDesc);
    AppendValueMarkup(out, "ModelName", s.ModelName);
    AppendValueMarkup(out, "ServerClientType", s.ServerClientType);
    AppendValueMarkup(out, "OS", s.OS);
    AppendValueMarkup(out, "OSDesc", s.OSDesc);
    AppendValueMarkup(out, "VendorName", s.VendorName);
    AppendValueMarkup(out, "HBA", s.HBA);
    AppendValueMarkup(out, "IncludeHBAInBOM", s.IncludeHBAInBOM);
    AppendValueMarkup(out, "ClusterChecked", s.ClusterChecked);
    AppendValueMarkup(out, "ClusterName", s.ClusterName);
    AppendValueMarkup(out, "ServerLessBackup", s.ServerLessBackup);
    AppendValueMarkup(out, "MaxSlot", s.MaxSlot);
    AppendValueMarkup(out, "ConfiguredSlot", s.ConfiguredSlot);
    // The first server of a DAS answer shows the HBAs and slots that the solution chose.
    if (dasFigures) {
        AppendValueMarkup(out, "SingleChannels", dasFigures->SingleChannelHba.Quantity);
        AppendValueMarkup(out, "DualChannels", dasFigures->DualChannelHba.Quantity);
    } else {
        AppendValueMarkup(out, "SingleChannels", s.SingleChannels);
        AppendValueMarkup(out, "DualChannels", s.DualChannels);
    }
    AppendValueMarkup(out, "TriChannels", s.TriChannels);
    AppendValueMarkup(out, "PCISlots", dasFigures ? dasFigures->PciSlots : s.PCISlots);
    AppendValueMarkup(out, "SingleChannelsName", dasFigures ? dasFigures->SingleChannelHba.Name : s.SingleChannelsName);
    AppendValueMarkup(out, "DualChannelsName", dasFigures ? dasFigures->DualChannelHba.Name : s.DualChannelsName);
    AppendValueMarkup(out, "TriChannelsName", s.TriChannelsName);
    AppendValueMarkup(out, "ClusterName", s.SecondClusterName);
}

// The server element's values after its volumes, but the slots a DAS solution configured.
void AppendServerTailMarkup(std::string& out, const ServerInfo& s) {
    // Each volume's disk controller follows the volumes, in the server's own element.
    for (const VolumeCfg& v : s.VolumeCfgs) AppendValueMarkup(out, "DiskController", v.Controller);

    if (!s.SlotProperties.empty()) {
        out += "<SlotProperties>";
        for (const auto& slot : s.SlotProperties) {
            if (!slot) {
                out += "<SlotProperty/>";
                continue;
            }
            out += "<SlotProperty>";
            AppendValueMarkup(out, "PCIProtocol", slot->PCIProtocol.empty() ? std::string() : slot->PCIProtocol.front());
            AppendValueMarkup(out, "PathWidth", slot->PathWidth);
            AppendValueMarkup(out, "ClockSpeed", slot->ClockSpeed);
            AppendValueMarkup(out, "PCIX", slot->PCIX);
            AppendValueMarkup(out, "Voltage", slot->Voltage);
            AppendValueMarkup(out, "HotPluggable", slot->HotPluggable);
            AppendValueMarkup(out, "BusNumber", slot->BusNumber);
            AppendValueMarkup(out, "PCISlot", slot->PCISlot);
            AppendValueMarkup(out, "BusType", slot->BusType);
            out += "</SlotProperty>";
        }
        out += "</SlotProperties>";
    }

    out += "<Controllers><Controller>";
    AppendValueMarkup(out, "Description", s.Controller.Description);
    AppendValueMarkup(out, "Integrated", s.Controller.Integrated);
    AppendValueMarkup(out, "InternalChannels", s.Controller.InternalChannels);
    AppendValueMarkup(out, "ExternalChannels", s.Controller.ExternalChannels);
    AppendValueMarkup(out, "PCIProtocol", s.Controller.PCIProtocol);
    AppendValueMarkup(out, "Voltage", s.Controller.Voltage);
    out += "</Controller></Controllers>";
}

// Every value of the server record that its section shows beside its volumes' own elements, as
// the section writes them. The connections step changes the backup server's channels, slots and
// adapter names per solution, so a markup is reused only when this text is the same as when it
// was written.
std::string ServerValuesKey(const ServerInfo& s) {
    std::string key;
    AppendServerHeadMarkup(key, s, nullptr);
    AppendServerTailMarkup(key, s);
    return key;
}

}  // namespace

void AppendServerInfoMarkup(std::string& out, ServerInfo& s, int serverIndex, const Solution* solution,
                            const Solution* dasFigures, std::vector<std::size_t>* restoreAt) {
    CompleteServerRecord(s, serverIndex);
    AppendServerHeadMarkup(out, s, dasFigures);

    const std::vector<const double*> restores = SolutionRestores(s, solution);
    if (restoreAt) restoreAt->clear();
    if (s.VolumeCfgs.empty()) {
        out += "<VolumeCfgs/>";
    } else {
        out += "<VolumeCfgs>";
        // Every volume starts with its server's name and description, written once.
        std::string owner = "<VolumeCfg>";
        AppendValueMarkup(owner, "ServerName", s.ServerName);
        AppendValueMarkup(owner, "ServerDesc", s.ServerDesc);
        for (std::size_t i = 0; i < s.VolumeCfgs.size(); ++i) {
            out += owner;
            std::size_t at = 0;
            AppendVolumeCfgMarkup(out, s.VolumeCfgs[i], restores[i], restoreAt ? &at : nullptr);
            if (restoreAt) restoreAt->push_back(at);
            out += "</VolumeCfg>";
        }
        out += "</VolumeCfgs>";
    }
    AppendServerTailMarkup(out, s);

    // The request's own slots, then those the solution configured.
    if (dasFigures && (!s.ConfiguredSlots.empty() || !dasFigures->ConfiguredSlots.empty())) {
        out += "<ConfiguredSlots>";
        for (int v : s.ConfiguredSlots) AppendValueMarkup(out, "ConfiguredSlot", v);
        for (int v : dasFigures->ConfiguredSlots) AppendValueMarkup(out, "ConfiguredSlot", v);
        out += "</ConfiguredSlots>";
    }
}

void ServerInfo::WriteServerInfoToXML(xml::Node e, int serverIndex, const Solution* solution) {
    std::string markup;
    AppendServerInfoMarkup(markup, *this, serverIndex, solution, nullptr);
    e.appendMarkup(markup);
}

std::shared_ptr<const std::string> SectionOutput::ServerMarkup(ServerInfo& server, int serverIndex,
                                                               const Solution* solution, const Solution* dasFigures) {
    // The figures that differ between solutions: each volume's restore time as written, and the
    // server's own values (completed as writing completes them).
    std::vector<std::int64_t> minutes;
    std::string values;
    if (splices_ && !dasFigures) {
        CompleteServerRecord(server, serverIndex);
        values = ServerValuesKey(server);
        const std::vector<const double*> restores = SolutionRestores(server, solution);
        minutes.reserve(restores.size());
        for (std::size_t i = 0; i < restores.size(); ++i)
            minutes.push_back(RestoreDurationMinutes(restores[i] ? *restores[i] : server.VolumeCfgs[i].RestoreMinutes));
        if (static_cast<std::size_t>(serverIndex) < servers_.size()) {
            WrittenServer& earlier = servers_[static_cast<std::size_t>(serverIndex)];
            if (earlier.markup && earlier.values == values) {
                // The records are left as writing them again would leave them.
                for (std::size_t i = 0; i < restores.size(); ++i)
                    if (restores[i]) server.VolumeCfgs[i].RestoreMinutes = *restores[i];
                if (earlier.restoreMinutes == minutes) return earlier.markup;
                if (earlier.restoreAt.size() == minutes.size()) {
                    // Only restore times differ: the earlier markup with this solution's times.
                    std::shared_ptr<std::string> markup = NewMarkup();
                    const std::string& old = *earlier.markup;
                    markup->reserve(old.size() + 8);
                    std::vector<std::size_t> at;
                    at.reserve(minutes.size());
                    std::size_t from = 0;
                    for (std::size_t i = 0; i < minutes.size(); ++i) {
                        const std::size_t start = earlier.restoreAt[i];
                        markup->append(old, from, start - from);
                        at.push_back(markup->size());
                        AppendRestoreDurationText(*markup, minutes[i]);
                        from = old.find('<', start);
                    }
                    markup->append(old, from, std::string::npos);
                    earlier.restoreMinutes = std::move(minutes);
                    earlier.markup = markup;
                    earlier.restoreAt = std::move(at);
                    return markup;
                }
            }
        }
    }
    std::shared_ptr<std::string> markup = NewMarkup();
    *markup += "<ServerInfo>";
    const bool kept = splices_ && !dasFigures && serverIndex >= 0;
    std::vector<std::size_t> restoreAt;
    AppendServerInfoMarkup(*markup, server, serverIndex, solution, dasFigures, kept ? &restoreAt : nullptr);
    *markup += "</ServerInfo>";
    if (kept) {
        if (servers_.size() <= static_cast<std::size_t>(serverIndex)) servers_.resize(static_cast<std::size_t>(serverIndex) + 1);
        servers_[static_cast<std::size_t>(serverIndex)] = {std::move(minutes), markup, std::move(values), std::move(restoreAt)};
    }
    return markup;
}

void SectionOutput::Append(xml::Node parent, std::string_view name, std::shared_ptr<const std::string> markup) {
    if (splices_) {
        splicedBytes_ += markup->size();
        splices_->add(parent.appendElement(name), std::move(markup));
    } else {
        parent.appendMarkup(*markup);
    }
}

std::shared_ptr<std::string> AnswerBuffers::Markup() {
    for (; next_ < markup_.size(); ++next_) {
        std::shared_ptr<std::string>& kept = markup_[next_];
        // Held by nothing but this object: the answer that used it is gone.
        if (kept.use_count() == 1) {
            kept->clear();
            return markup_[next_++];
        }
    }
    markup_.push_back(std::make_shared<std::string>());
    next_ = markup_.size();
    return markup_.back();
}

}  // namespace qorva::planner
