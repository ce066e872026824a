// The Error element of the stored solution in an answer: kept in every answer that passes
// through here, filled when the call has an error with a component name and a message.
#include "planner/engine/planner.h"
#include "planner/engine/request_section.h"
#include "planner/common/append.h"

namespace qorva::planner {

com::HRESULT SolutionPlanner::WriteErrors(const std::string& componentName, const std::string& description,
                                          com::Variant* output) {
    if (!output) return com::E_POINTER;
    xml::Document doc;
    if (!doc.loadXml(output->text())) {
        output->setString(com::BStr(""));
        return com::S_OK;
    }
    WriteErrors(componentName, description, doc);
    output->setString(com::BStr(doc.xml()));
    return com::S_OK;
}

namespace {

// Fills the Error of the role's section (the stored solution's, or the role's when it lists roles)
// and, for an error of a sizing, drops the section's Suggestion.
void FillError(const std::string& roleName, const std::string& componentName, const std::string& description,
               xml::Document& doc, bool dropSuggestion) {
    try {
        // A role is looked for only when the stored solution lists roles.
        xml::Node stored = FindStoredSolutionNode(doc, "");
        if (stored && !roleName.empty() && stored.child("Roles")) stored = FindStoredSolutionNode(doc, roleName);
        xml::Node target = stored ? FirstDescendant(stored, "QORVA") : xml::Node();
        if (!target) return;
        xml::Node error = FindOrAppendElement(target, "Error");
        if (!componentName.empty() && !description.empty()) {
            FindOrAppendElement(error, "ComponentName").setText(componentName);
            FindOrAppendElement(error, "Description").setText(description);
            xml::Node suggestion = dropSuggestion ? target.child("Suggestion") : xml::Node();
            if (suggestion) suggestion.remove();
        }
    } catch (...) {
    }
}

}  // namespace

void SolutionPlanner::WriteErrors(const std::string& componentName, const std::string& description,
                                  xml::Document& doc) {
    FillError(RoleName, componentName, description, doc, true);
}

void SolutionPlanner::WriteRefusal(const std::string& componentName, const std::string& description,
                                   xml::Document& doc) {
    FillError(RoleName, componentName, description, doc, false);
}

}  // namespace qorva::planner
