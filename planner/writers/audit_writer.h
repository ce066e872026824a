// The AuditInformations section of a solution's answer: how much of the interconnect's ports,
// of each bridge's drives and of each tape device's (or library unit's) drives the solution
// uses, the annual growth option, and after how many years of that growth the user-defined
// drives or tapes run out. One writer per written solution, built on the call's planner; the
// growth projection's working lists live in it. One thread.
#pragma once

#include <cstdint>
#include <string>

#include "planner/engine/growth_projection.h"
#include "planner/engine/planner.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

class AuditInfoWriter {
public:
    explicit AuditInfoWriter(SolutionPlanner& planner) : Planner(planner), Growth(planner) {}
    virtual ~AuditInfoWriter() = default;
    AuditInfoWriter(const AuditInfoWriter&) = delete;
    AuditInfoWriter& operator=(const AuditInfoWriter&) = delete;

    // Appends AuditInformations to the solution's QORVA element: interconnect and bridge
    // entries (SAN only), tape-device or library-unit entries, then the growth entries.
    void Write(xml::Node qorva, const Solution& solution);
    void WriteInterconnectAudit(xml::Node audits, const Solution& solution);
    void WriteBridgeAudit(xml::Node audits, const Solution& solution);
    void WriteTapeDeviceAudit(xml::Node audits, const Solution& solution);
    void WriteLibraryUnitAudit(xml::Node audits, std::size_t deviceIndex, const Solution& solution);
    void WriteGrowthAudit(xml::Node audits, const Solution& solution);

    SolutionPlanner& Planner;
    GrowthProjection Growth;
};

// used ÷ maximum × 100 in double precision, then single precision, as "%f"; "0.000000" for a
// maximum of 0 or less.
std::string PercentageUsage(std::int64_t used, std::int64_t maximum);

}  // namespace qorva::planner
