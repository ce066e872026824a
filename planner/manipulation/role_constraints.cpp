// The constraint of the call's role in a stored answer sent back for customization: the
// operation number and its values, read into the call's planner. The role name is bound as an
// XPath variable, so quotes or brackets in it are part of the value and select nothing else.
#include <memory>
#include <string>

#include "common/log.h"
#include "planner/engine/component_types.h"
#include "planner/engine/read_helpers.h"
#include "planner/manipulation/set_aside_roles.h"
#include "planner/solution_mgr.h"

namespace qorva::planner {

namespace {

// The paths of one role's constraint: through the Role children of Constraints whose Name is
// the role's, or through every Role child when the call names no role. Each value is the first
// match in document order.
class ConstraintPaths {
public:
    ConstraintPaths(const xml::Node& root, const std::string& roleName) : root_(root), roleName_(roleName) {}

    xml::Node select(const std::string& path) const {
        if (roleName_.empty()) return root_.selectSingle("Constraints/Role/" + path);
        return root_.selectSingle("Constraints/Role[@Name = $role]/" + path, {{"role", roleName_}});
    }
    std::vector<xml::Node> selectAll(const std::string& path) const {
        if (roleName_.empty()) return root_.selectAll("Constraints/Role/" + path);
        return root_.selectAll("Constraints/Role[@Name = $role]/" + path, {{"role", roleName_}});
    }
    xml::Node role() const {
        if (roleName_.empty()) return root_.selectSingle("Constraints/Role");
        return root_.selectSingle("Constraints/Role[@Name = $role]", {{"role", roleName_}});
    }
    std::string text(const std::string& path) const { return select(path).text(); }
    void readInto(const std::string& path, int& field) const { readIntoField(text(path), field); }

private:
    xml::Node root_;
    const std::string& roleName_;
};

// The character data directly inside an element (its child elements' text left out).
std::string OwnText(const xml::Node& element) {
    std::string text;
    for (xml::Node c = element.firstChild(); c; c = c.nextSibling())
        if (c.isText()) text += c.text();
    return text;
}

// One position, or else the list of positions: a text without a number repeats the number read
// before it (0 before the first).
void ReadPositions(const ConstraintPaths& paths, const std::string& element, SolutionPlanner& p) {
    const std::string single = paths.text(element + "/Position");
    if (!single.empty()) {
        readIntoField(single, p.Position);
        return;
    }
    int working = 0;
    for (const xml::Node& position : paths.selectAll(element + "/Positions/Position")) {
        readIntoField(position.text(), working);
        p.Positions.push_back(working);
    }
}

}  // namespace

int CoQorvaSolutionMgr::ReadRoleConstraints(int nOperation, const std::string& storedText) {
    if (!planner_) return 0;
    SolutionPlanner& p = *planner_;
    storedDocument_.reset();
    storedSplices_.reset();
    try {
        auto doc = std::make_shared<xml::Document>();
        // Operations 29 and 31 change their role's section only: the other roles are set aside
        // as stored text, neither parsed nor written again.
        bool parsed = false;
        SetAsideRoles aside;
        if ((nOperation == 29 || nOperation == 31) && SetAsideOtherRoles(storedText, p.RoleName, aside) &&
            doc->loadXml(aside.Reduced)) {
            auto splices = std::make_unique<xml::Splices>();
            if (SpliceSetAsideRoles(*doc, storedText, aside, *splices)) {
                storedSplices_ = std::move(splices);
                parsed = true;
            }
        }
        if (!parsed && !doc->loadXml(storedText)) {
            log::refusedDocument("planner", "the stored answer", doc->lastError());
            p.ReasonSaid = true;
            return 0;
        }
        storedDocument_ = doc;
        // The reader of the stored solution takes this parse instead of making its own.
        p.RequestText = storedText;
        p.RequestDocument = doc;
        const ConstraintPaths paths(doc->root(), p.RoleName);

        if (nOperation != -1) {
            p.OperationID = nOperation;
        } else {
            const xml::Node operation = paths.select("OperationID");
            if (!operation) return 0;
            readIntoField(operation.text(), p.OperationID);
        }

        switch (p.OperationID) {
            case 31: {
                const xml::Node device = paths.select("TapeDevice");
                const xml::Node kind = device ? device.firstChild() : xml::Node();
                if (!kind) {
                    p.RefusalReason = "operation 31 needs the role's Constraints/Role/TapeDevice to name a tape device";
                    return 0;
                }
                p.ConstraintComponentType = ComponentTypeFromName(kind.isElement() ? kind.name() : std::string());
                p.ConstraintName = kind.text();
                break;
            }
            case 32:
            case 33:
            case 34: ReadPositions(paths, "TapeDevice", p); break;
            case 23: p.ConstraintName = paths.text("Interconnect"); break;
            case 24:
            case 36:
                // The bridge's name is the element's own text; its Position child is no part of it.
                p.ConstraintName = OwnText(paths.select("Bridges"));
                paths.readInto("Bridges/Position", p.Position);
                break;
            case 25: p.ConstraintName = paths.text("SharedStorage/Name"); break;
            case 26:
            case 27:
            case 28: ReadPositions(paths, "SharedStorage", p); break;
            case 37: {
                int growth = 0;
                paths.readInto("AnnualGrowthOption", growth);
                p.AnnualGrowthOption = growth;
                break;
            }
            case 38: {
                paths.readInto("DASHBA/PCISlot", p.PCISlot);
                int type = 0;
                for (const xml::Node& hba : paths.selectAll("DASHBA/HBA")) {
                    readIntoField(childText(hba, "Type"), type);
                    if (type == 1) {
                        p.DasHbaName1 = childText(hba, "Name");
                        childIntoField(hba, "Qty", p.DasHbaType1);
                    } else if (type == 2) {
                        p.DasHbaName2 = childText(hba, "Name");
                        childIntoField(hba, "Qty", p.DasHbaType2);
                    }
                }
                break;
            }
            case 41: {
                const xml::Node role = paths.role();
                if (!role) {
                    p.RefusalReason = "operation 41 needs the role's Constraints/Role";
                    return 0;
                }
                childIntoField(role, "ConfigureSentavo", p.ConfigureSentavo);
                childIntoField(role, "LTU", p.LTU);
                childIntoField(role, "AddOnDriveForNT", p.AddOnDriveForNT);
                childIntoField(role, "AddOnDriveForUNIX", p.AddOnDriveForUNIX);
                break;
            }
            default: break;
        }
        return 1;
    } catch (...) {
        p.RefusalReason = "the role's constraint could not be read: " + HandledExceptionReason();
        return 0;
    }
}

}  // namespace qorva::planner
