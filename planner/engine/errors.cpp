/*
 * Turns the outcome of sizing into errors a caller can read. The two checks look at the flags and
 * counts that sizing left on the solutions and throw at the first condition that applies, so the
 * order of their tests decides which problem is reported when several exist. A thrown code carries
 * no text; the message table supplies the component name and wording from the code and the
 * planner's current mode, and the document builder wraps such a pair as XML. The planner and its
 * solutions are only read here, so sizing must have filled the summaries first.
 */
#include "planner/engine/errors.h"

#include "planner/engine/component_types.h"
#include "planner/engine/planner.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

namespace {

const char* const kTapeDevices = "TAPE DEVICES";

}  // namespace

// The planner is consulted only for wording: SAN mode alters the texts of 102, 103 and 106, and
// 103 also looks at the first solution. Both strings are output parameters, so a caller that
// reuses `componentName` should clear it before a code that leaves it alone.
void GetErrorMessage(int code, const SolutionPlanner& planner, std::string& componentName, std::string& message,
                     const std::string& requiredWindowMessage) {
    const bool san = planner.SanMode != 0;
    switch (code) {
        case 101:
            componentName = kTapeDevices;
            message = "1.The configuration requires more tape drives than supported by the selected data protection software.";
            return;
        case 102:
            componentName = kTapeDevices;
            message = san ? "Tapes insufficient 1.Select more tape libraries. or 2.Modify compression ratio or 3. Select a "
                            "different retention scheme. or 4. Select a different configuration option."
                          : "Tapes insufficient 1.Select more Tape Devices or 2.Modify compression ratio or 3.Select a "
                            "different retention scheme. or 4.Select a different configuration option.";
            return;
        case 103: {
            componentName = kTapeDevices;
            // The first solution may be null; then, as in SAN mode without devices, the general
            // text is used.
            const Solution* first = planner.GetSolutionAt(0);
            if (first && !first->Devices.empty())
                message = "Insufficient number of tape devices for your current configuration.";
            else if (first && !san)
                message = "Configure tape devices in DAS data zone.";
            else
                message = "Configure tape devices.";
            return;
        }
        case 104:
            componentName = kTapeDevices;
            message = "Insufficient backup window. 1.Reduce Data Size or  2.Choose better compression or  3.Increase "
                      "Backup Window or  4.Select a tape device with more drive capacity.";
            return;
        case 105:
            componentName = "SERVERS";
            message = "1.Reduce data size or  2.Modify compression ratio.";
            return;
        case 106:
            componentName = kTapeDevices;
            message = san ? "1.One or more volumes of the server requires more number of drives than supported by this "
                            "library. Please select another library with higher drive capcity."
                          : "1.One or more volumes of the server requires more number of drives than supported by this "
                            "tape device. Please select another tape device with higher drive capcity.";
            return;
        case 107:
            componentName = "NO_OUTPUT";
            message = "1. PCI slots are not available in the backup server.";
            return;
        case 108:
            componentName = "HBA";
            message = "Insufficient HBAs, select additional HBAs in the DAS HBA screen.";
            return;
        case 109:
            componentName = "SERVERS";
            message = "1.Select a Backup server.";
            return;
        case 110:
            componentName = kTapeDevices;
            message = "You have exceeded the maximum number of tape drives allowed.";
            return;
        case 111:
            componentName = kTapeDevices;
            message = "Configured Tape Device does not provide solution for the configured cluster data zone.";
            return;
        case 112:
            message = "1.Input data could not be read";
            return;
        case 113:
            componentName = kTapeDevices;
            message = "The Selected Media type tape devices does not support the current configuration";
            return;
        case 114:
            componentName = "INTERCONNECT";
            message = "Insufficient number of open ports on existing SAN interconnect(s).";
            return;
        case 115:
            // With the default argument this gives an empty message.
            message = requiredWindowMessage;
            return;
        case 116:
            message = "No solutions are available based on your current configuration environment.  Click OK to modify "
                      "your solution criteria.";
            return;
        case 117:
            componentName = "HBA";
            message = "Insufficient number of ports.  Please choose a different HBA.";
            return;
        default:
            componentName.clear();
            message = "Error Occured";
            return;
    }
}

// The bare `throw;` raises the current exception again so that its type can be matched here; with
// no exception in flight it ends the process through std::terminate. The two planner types must be
// caught before std::exception, their base, or their fixed what() texts would replace the
// description and the code.
std::string HandledExceptionReason() {
    try {
        throw;
    } catch (const InputError& e) {
        return e.componentName.empty() ? e.description : e.componentName + ": " + e.description;
    } catch (const PlanningError& e) {
        return "error code " + std::to_string(e.code);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unexpected failure";
    }
}

// Summed in 64 bits and capped at the top: two devices of 2,000,000,000 cartridges give
// 2,147,483,647 instead of overflowing. No devices give 0.
int GetSolutionCartridges(const Solution& solution) {
    std::int64_t total = 0;
    for (const auto& d : solution.Devices) total += d->GetTotalCartridges();
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

int CheckSolutionOrThrow(const SolutionPlanner& planner, const Solution* s) {
    if (!s) {
        // A missing solution is an error only when the planner holds none at all.
        if (planner.GetSolutionCount() == 0) Raise(113);
        return 0;
    }
    const SolutionSummary& f = s->Summary;
    // A volume that cannot be sized at all is reported before any count is trusted.
    if (!f.UnsizableVolume.empty()) {
        // Thrown as InputError because a planning code could not carry the volume and server
        // names.
        throw InputError("SERVERS", "Volume " + f.UnsizableVolume + " of server " + f.UnsizableServer +
                                        " cannot be sized: its compression factor times the cartridge capacity is 0. "
                                        "Set a compression factor above 0 or turn compression off.");
    }
    // Without a selected ISV the limit is 32 drives.
    int limit = planner.Isv ? planner.Isv->GetMaxDrives() : 32;
    // Outside SAN mode a cluster replaces the ISV limit with one taken from the first device
    // alone.
    if (planner.SanMode == 0 && !s->Devices.empty() && planner.HasDasCluster()) {
        const TapeConfigNode& first = *s->Devices.front();
        // A library allows 2 drives, so a need of 3 raises 111. The range test below relies on the
        // numeric order of the component type constants; a type outside it allows 0, so any needed
        // drive fails.
        if (first.ComponentType == kTapeLibrary)
            limit = 2;
        else if (first.ComponentType >= kTapeDrive && first.ComponentType <= kTapeEnclosure)
            limit = first.GetDriveCount();
        else
            limit = 0;
        if (s->RequiredDrives > limit || s->RequiredTapes > GetSolutionCartridges(*s)) Raise(111);
    }
    if (f.TooManyDevices) Raise(110);
    if (s->RequiredDrives > limit || f.IsvLimitCount != 0) Raise(101);
    if (f.InterconnectPortsShort) Raise(114);
    if (f.WindowTooShort) Raise(104);
    if (f.JobOverOneDay) Raise(105);
    // Tested before the cartridge count, because a solution without devices has 0 cartridges and
    // could otherwise be reported as short of tapes.
    if (s->Devices.empty() || f.NoDeviceForJob) Raise(103);
    // An exact match passes: 40 cartridges satisfy 40 sized tapes, but 39 raise 102.
    if (GetSolutionCartridges(*s) < s->SizedTapes || f.TapesShort) Raise(102);
    // SAN solutions pass here; the PCI slot, HBA and HBA port tests below apply only outside SAN
    // mode.
    if (planner.SanMode != 0) return 1;
    if (f.NoPciSlot) Raise(107);
    if (f.HbasShort) Raise(108);
    if (f.HbaPortsShort) Raise(117);
    return 1;
}

int CheckCategorizedSolutionOrThrow(const SolutionPlanner& planner, const std::vector<std::string>& categoryDeviceNames) {
    // Only the first winner of a category counts; an empty list or a null first entry is not
    // short.
    auto shortOfPorts = [](const std::vector<Solution*>& winners) {
        return !winners.empty() && winners.front() && winners.front()->Summary.InterconnectPortsShort;
    };
    bool customShort = false;
    // Unlike the categories, one short custom solution anywhere in the list is enough.
    for (const Solution* s : planner.CustomSolutions)
        if (s && s->Summary.InterconnectPortsShort) customShort = true;
    if (shortOfPorts(planner.GoodWinners) || shortOfPorts(planner.BetterWinners) || shortOfPorts(planner.BestWinners) ||
        customShort)
        Raise(114);
    // Must precede the 115 test, which would also hold when there are no solutions and no winners.
    // If device names were given, that case falls through to 115.
    if (categoryDeviceNames.empty() && planner.GetSolutionCount() == 0) Raise(116);
    if (planner.GoodWinners.empty() && planner.BetterWinners.empty() && planner.BestWinners.empty() &&
        planner.CustomSolutions.empty())
        Raise(115);
    return 1;
}

// Descriptions can contain volume and server names, so a name such as A&B must be escaped to keep
// the XML well formed.
std::string ErrorDocument(const std::string& componentName, const std::string& description) {
    return "<QORVA><Error><ComponentName>" + xml::escapeText(componentName) + "</ComponentName><Description>" +
           xml::escapeText(description) + "</Description></Error></QORVA>";
}

// A null output is ignored, and no exception leaves this function, so a failure to build or store
// the text is not reported to the caller.
void BuildErrorDocument(const std::string& componentName, const std::string& description, com::Variant* output) {
    if (!output) return;
    try {
        output->setString(com::BStr(ErrorDocument(componentName, description)));
    } catch (...) {
    }
}

}  // namespace qorva::planner
