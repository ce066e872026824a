// What the readers of a stored data zone share: the role's section of the stored solution that a
// customization call re-sizes, and the role's constraint elements that carry an operation's
// further values (library assignment, bridge cables, shared-storage ports). Role names are
// compared in code, never placed into a query. Used by the re-sizing handlers of
// CoQorvaSolutionMgr on the call's thread.
#pragma once

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "planner/engine/planner.h"

namespace qorva::planner {

// The stored solution and the role's section, found in the call's one parse of the text.
struct StoredRoleSection {
    std::shared_ptr<const xml::Document> Document;  // keeps the nodes below alive
    xml::Node Solution;  // the first SolutionManipulationInfo/Solution
    xml::Node Role;      // its Roles/Role of the planner's role name, or the Solution itself
    xml::Node Section;   // the first QORVA below the role element
    bool Loaded() const { return Document && Document->root(); }
};

// The stored solution's elements for the planner's RoleName; nodes stay null where a step is
// missing (a text that does not parse gives no document root).
StoredRoleSection LocateRoleSection(SolutionPlanner& planner, const std::string& storedText);

// The first element at `path` below the constraint of the role (Constraints/Role whose Name is
// `roleName`; any Constraints/Role when it is empty), in document order; null when none.
xml::Node FindRoleConstraint(const xml::Document& doc, const std::string& roleName,
                             std::initializer_list<std::string_view> path);

// A stored solution that lacks the role section a reader cannot do without.
struct StoredSectionMissing : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace qorva::planner
