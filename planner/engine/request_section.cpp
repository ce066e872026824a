/*
 * Finds the element a reading starts from by walking the parsed tree in code. A Workload root is
 * taken as it is, and the role name then plays no part. Under a root of another name the stored
 * solution or role is found first, then searched depth-first.
 */
#include "planner/engine/request_section.h"

namespace qorva::planner {

xml::Node FirstDescendant(const xml::Node& node, std::string_view name) {
    // Depth-first, document order, without building a node list.
    for (xml::Node c = node.firstElement(); c; c = c.nextElement()) {
        if (c.name() == name) return c;
        if (xml::Node d = FirstDescendant(c, name)) return d;
    }
    return {};
}

xml::Node FindStoredSolutionNode(const xml::Document& doc, const std::string& roleName) {
    xml::Node root = doc.root();
    if (!root) return {};
    xml::Node solution;
    for (xml::Node info = root.child("SolutionManipulationInfo"); info && !solution;
         info = info.nextElement("SolutionManipulationInfo"))
        solution = info.child("Solution");
    // A role name that matches no Role ends in the null node below, not in the whole solution, so
    // the caller can refuse the request.
    if (!solution || roleName.empty()) return solution;
    for (xml::Node roles = solution.child("Roles"); roles; roles = roles.nextElement("Roles"))
        for (xml::Node role = roles.child("Role"); role; role = role.nextElement("Role"))
            if (role.attribute("Name") == roleName) return role;
    return {};
}

xml::Node FindRequestSection(const xml::Document& doc, const std::string& roleName) {
    xml::Node root = doc.root();
    if (!root) return {};
    if (root.name() == "Workload") return root;
    xml::Node stored = FindStoredSolutionNode(doc, roleName);
    if (!stored) return {};
    return FirstDescendant(stored, "QORVA");
}

}  // namespace qorva::planner
