// Accessory lines that the user adds to or removes from one region's bill of materials of a
// role's stored solution. The lines arrive in the role's constraint (Constraints/Role/BOMS, its
// Region attribute naming the region) with their part numbers, quantities and prices; when that
// region is the one whose total the role carries, the role's total price and the solution's follow
// the lines by quantity × price, in 64 bits. An accessory part may be ordered at most 9999 times
// over all the role's regions.
#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "common/numbers.h"
#include "planner/engine/errors.h"
#include "planner/solution_mgr.h"
#include "planner/manipulation/in_place_edits.h"
#include "planner/writers/writer_support.h"

namespace qorva::planner {

namespace {

constexpr int kAccessoryLimit = 9999;
constexpr int kWithinLimit = 1, kOverLimit = 0, kRefused = -1;

std::int64_t SaturatedSub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

// The parsed stored text of one accessory request with everything that the operation needs:
// the constraint's line list (its lines collected before any moves), the role's section and the
// bill of materials of the named region.
struct AccessoryRequest {
    xml::Document Own;       // the parse when the request brings text
    xml::Document* Doc = nullptr;
    xml::Node Source;  // Constraints/Role/BOMS of the role
    std::vector<xml::Node> Lines;
    StoredRole Role;
    xml::Node RegionBoms;
    bool CarriesTotal = false;  // the region is the one whose total the role's TotalPrice is
    std::string Why;  // what is missing, when Open gives false

    // False when the text does not parse or a part is missing.
    bool Open(const std::string& storedText, const std::string& roleName) {
        if (!Own.loadXml(storedText)) return missing("the stored answer does not parse");
        return Open(Own, roleName);
    }

    // The same on a parse that the caller holds (and that the operation changes).
    bool Open(xml::Document& doc, const std::string& roleName) {
        Doc = &doc;
        const xml::Node constraints = doc.root().child("Constraints");
        Source = FindRoleConstraint(constraints, roleName, "BOMS");
        if (!Source) return missing("the role's constraint has no BOMS of accessory lines");
        Lines = Source.elements("BOM");
        Role = FindStoredRole(doc, roleName);
        if (!Role.complete()) return missing("the stored answer has no solution section for the role");
        const xml::Node detail = FindRegionDetail(Role.Section, Source.attribute("Region"));
        if (!detail) return missing("the role's solution has no RegionDetail for the constraint's region");
        RegionBoms = detail.child("BOMS");
        CarriesTotal = detail == TotalRegionDetail(Role.Section);
        return RegionBoms || Lines.empty() || missing("the role's RegionDetail has no BOMS");
    }

    bool missing(std::string why) {
        Why = std::move(why);
        return false;
    }

    // Both totals become `total` when the region carries them (the lines of another region are
    // not in them); the constraint's line list goes.
    void Finish(std::int64_t total) {
        if (CarriesTotal) {
            WriteTotalPrice(Role.Section, total);
            WriteTotalPrice(Role.Solution, total);
        }
        Source.remove();
    }
};

// True when a value of the line reads as a negative number.
bool HasNegativeValue(const xml::Node& line) {
    bool found = false;
    if (readInt(line.child("Quantity").text(), &found) < 0 && found) return true;
    return readLong(line.child("Price").text(), &found) < 0 && found;
}

// Whether every accessory part of the section is ordered at most 9999 times over all its regions'
// lines (every line of the same part number counts, whatever its Type). A part's count is
// followed line by line in document order, so a count that went over the limit stays over even
// when a later line brings it down. One pass, whatever the number of lines.
bool AccessoryLimitHolds(const xml::Node& section) {
    struct Tally {
        std::int64_t count = 0;
        std::int64_t highest = 0;
        bool accessory = false;
    };
    std::unordered_map<std::string, Tally> parts;
    static const xml::XPath kLines("RegionDetails/RegionDetail/BOMS/BOM");
    for (const xml::Node& line : section.selectAll(kLines)) {
        Tally& t = parts[line.child("PartNumber").text()];
        t.count = SaturatedAdd(t.count, readInt(line.child("Quantity").text()));
        t.highest = std::max(t.highest, t.count);
        if (line.hasAttribute("Type") && line.attribute("Type") == "Accessory") t.accessory = true;
    }
    return std::none_of(parts.begin(), parts.end(),
                        [](const auto& p) { return p.second.accessory && p.second.highest > kAccessoryLimit; });
}

constexpr const char* kAccessoryLimitComponent = "BOM";
constexpr const char* kAccessoryLimitMessage = "Maximum number of accessories that can be added to the BOM is 9999.";

std::string AccessoryLimitError() { return ErrorDocument(kAccessoryLimitComponent, kAccessoryLimitMessage); }

}  // namespace

com::HRESULT CoQorvaSolutionMgr::AddAccessoryLines(const std::string& storedText, Variant* answer) {
    return AddAccessoryLines(&storedText, nullptr, answer);
}

com::HRESULT CoQorvaSolutionMgr::AddAccessoryLines(xml::Document& stored, Variant* answer) {
    return AddAccessoryLines(nullptr, &stored, answer);
}

com::HRESULT CoQorvaSolutionMgr::AddAccessoryLines(const std::string* storedText, xml::Document* stored,
                                                   Variant* answer) {
    PendingAccessoryCheck.reset();
    const std::string roleName = planner_ ? planner_->RoleName : std::string();
    auto refuse = [&](com::HRESULT hr) {
        PendingAccessoryCheck.emplace(kRefused, answer->text());
        return hr;
    };
    if (!answer) return com::E_POINTER;
    try {
        AccessoryRequest r;
        if (!(stored ? r.Open(*stored, roleName) : r.Open(*storedText, roleName))) {
            if (planner_) planner_->RefusalReason = r.Why;
            return refuse(com::E_FAIL);
        }
        // A negative quantity or price would lower the total of an order: the whole request goes.
        if (std::any_of(r.Lines.begin(), r.Lines.end(), HasNegativeValue)) {
            if (planner_) planner_->RefusalReason = "an accessory line has a negative Quantity or Price; no line is added";
            return refuse(com::E_INVALIDARG);
        }
        std::int64_t added = 0;
        for (const xml::Node& line : r.Lines) {
            added = SaturatedAdd(added, SaturatedMul(LineQuantityOrOne(line), LinePriceOrZero(line)));
            r.RegionBoms.appendChild(line);
        }
        r.Finish(SaturatedAdd(ReadTotalPrice(r.Role.Section), added));
        const int verdict = AccessoryLimitHolds(r.Role.Section) ? kWithinLimit : kOverLimit;
        answer->setString(com::BStr(r.Doc->xml()));
        PendingAccessoryCheck.emplace(verdict, answer->text());
        return com::S_OK;
    } catch (...) {
        return refuse(com::E_FAIL);
    }
}

int CoQorvaSolutionMgr::CheckAccessoryLimit(Variant* answer) {
    std::optional<std::pair<int, std::string>> pending = std::move(PendingAccessoryCheck);
    PendingAccessoryCheck.reset();
    if (!answer) return 0;
    int verdict = kWithinLimit;
    if (pending && pending->second == answer->text()) {
        verdict = pending->first;
    } else {
        try {
            xml::Document doc;
            if (!doc.loadXml(answer->text())) return 1;
            const StoredRole role = FindStoredRole(doc, planner_ ? planner_->RoleName : std::string());
            if (!role.complete()) return 0;
            verdict = AccessoryLimitHolds(role.Section) ? kWithinLimit : kOverLimit;
        } catch (...) {
            return 0;
        }
    }
    if (verdict == kOverLimit) {
        answer->setString(com::BStr(AccessoryLimitError()));
        if (planner_) planner_->RefusalReason = std::string(kAccessoryLimitComponent) + ": " + kAccessoryLimitMessage;
    }
    return verdict == kWithinLimit ? 1 : 0;
}

com::HRESULT CoQorvaSolutionMgr::RemoveAccessoryLines(const std::string& storedText, Variant* answer) {
    return RemoveAccessoryLines(&storedText, nullptr, answer);
}

com::HRESULT CoQorvaSolutionMgr::RemoveAccessoryLines(xml::Document& stored, Variant* answer) {
    return RemoveAccessoryLines(nullptr, &stored, answer);
}

com::HRESULT CoQorvaSolutionMgr::RemoveAccessoryLines(const std::string* storedText, xml::Document* stored,
                                                      Variant* answer) {
    const std::string roleName = planner_ ? planner_->RoleName : std::string();
    if (!answer) return com::E_POINTER;
    try {
        AccessoryRequest r;
        if (!(stored ? r.Open(*stored, roleName) : r.Open(*storedText, roleName))) {
            if (planner_) planner_->RefusalReason = r.Why;
            return com::E_FAIL;
        }
        // The part numbers to remove; a line without PartNumber names the empty one.
        std::unordered_set<std::string> parts;
        for (const xml::Node& line : r.Lines) parts.insert(line.child("PartNumber").text());
        // Each removed line takes off what it added itself: its own quantity × price.
        std::int64_t removed = 0;
        if (!parts.empty())
            for (xml::Node line = r.RegionBoms.child("BOM"); line;) {
                const xml::Node next = line.nextElement("BOM");
                const xml::Node part = line.child("PartNumber");
                if (part && line.hasAttribute("Type") && line.attribute("Type") == "Accessory" &&
                    parts.count(part.text())) {
                    removed = SaturatedAdd(removed, SaturatedMul(LineQuantityOrOne(line), LinePriceOrZero(line)));
                    line.remove();
                }
                line = next;
            }
        r.Finish(SaturatedSub(ReadTotalPrice(r.Role.Section), removed));
        answer->setString(com::BStr(r.Doc->xml()));
        return com::S_OK;
    } catch (...) {
        return com::E_FAIL;
    }
}

}  // namespace qorva::planner
