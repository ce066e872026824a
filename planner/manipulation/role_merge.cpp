// The role merge: the configuration section (QORVA) of a freshly written answer takes the place
// of the role's section in the stored answer, and the stored answer so changed becomes the
// answer. Everything else the page stored (other roles, constraints, the solution's own
// elements) survives a re-sizing this way.
#include <memory>
#include <string_view>

#include "planner/engine/request_section.h"
#include "planner/manipulation/set_aside_roles.h"
#include "planner/solution_mgr.h"

namespace qorva::planner {

namespace {

// The role of that name among the solution's Roles/Role children (compared in code).
xml::Node NamedRole(const xml::Node& solution, const std::string& roleName) {
    for (xml::Node roles = solution.child("Roles"); roles; roles = roles.nextElement("Roles"))
        for (xml::Node role = roles.child("Role"); role; role = role.nextElement("Role"))
            if (role.attribute("Name") == roleName) return role;
    return {};
}

// The stored Solution's TotalPrice follows the section that took the role's place: the text of
// the section's own TotalPrice. A Solution without a total, or a section without one, is left as
// it is.
void FollowSectionTotal(const xml::Document& stored, std::string_view sectionTotal) {
    const xml::Node solution = FindStoredSolutionNode(stored, "");
    if (xml::Node total = solution ? solution.child("TotalPrice") : xml::Node()) total.setText(sectionTotal);
}

}  // namespace

std::string CoQorvaSolutionMgr::StoredDocumentXml(const xml::Document& stored) const {
    if (storedSplices_ && &stored == storedDocument_.get()) return stored.xml(*storedSplices_);
    return stored.xml();
}

int CoQorvaSolutionMgr::MergeRoleConfiguration(const std::string& storedText, Variant* answer) {
    if (!answer) return 1;
    try {
        xml::Document written, stored;
        const bool parsed = written.loadXml(answer->text());
        if (!stored.loadXml(storedText)) return 1;
        bool wrote = false;
        return MergeRoleConfiguration(stored, storedText, parsed ? &written : nullptr, answer, false, wrote);
    } catch (...) {
        return 1;
    }
}

int CoQorvaSolutionMgr::MergeRoleConfiguration(xml::Document& stored, const std::string& storedText,
                                               const xml::Document* written, Variant* answer, bool stamp,
                                               bool& wrote) {
    wrote = false;
    if (!answer) return 1;
    const std::string roleName = planner_ ? planner_->RoleName : std::string();
    try {
        // The answer's section: the role's own when the answer holds every role (a copy of the
        // stored text), else the one section a writer put below the solution.
        xml::Node newSection;
        if (written) {
            if (const xml::Node solution = FindStoredSolutionNode(*written, "")) {
                const xml::Node role = roleName.empty() ? xml::Node() : NamedRole(solution, roleName);
                newSection = FirstDescendant(role ? role : solution, "QORVA");
            }
        }

        const xml::Node role = FindStoredSolutionNode(stored, roleName);
        xml::Node oldSection = role ? FirstDescendant(role, "QORVA") : xml::Node();
        if (!oldSection) return 1;

        // Without a new section nothing replaces the stored one: the stored answer stands as it
        // was, so the page never loses its solution.
        if (!newSection) {
            answer->setString(com::BStr(stamp && StampCustomProfile(stored) ? StoredDocumentXml(stored) : storedText));
            wrote = true;
            return 0;
        }
        xml::Node parent = oldSection.parent();
        oldSection.remove();
        parent.appendChild(newSection);
        if (const xml::Node total = newSection.child("TotalPrice")) FollowSectionTotal(stored, total.text());
        if (stamp) StampCustomProfile(stored);
        answer->setString(com::BStr(StoredDocumentXml(stored)));
        wrote = true;
        return 1;
    } catch (...) {
        return 1;
    }
}

bool CoQorvaSolutionMgr::SpliceWrittenSection(const std::string& storedText, Variant* answer,
                                              const std::string& componentName, const std::string& description,
                                              bool stamp) {
    if (!answer || !storedSplices_ || !storedDocument_) return false;
    xml::Document& stored = *storedDocument_;
    const std::string& text = answer->text();
    WrittenSection section;
    if (!FindWrittenSection(text, section)) return false;
    const std::string roleName = planner_ ? planner_->RoleName : std::string();
    const xml::Node role = FindStoredSolutionNode(stored, roleName);
    xml::Node oldSection = role ? FirstDescendant(role, "QORVA") : xml::Node();
    if (!oldSection) return false;

    // The section as the error writer leaves it: with an Error element, appended as its last
    // child when it has none; with an error to report, that element holds it and the first
    // Suggestion goes (an Error element already there is left to the merge of parses, and so is
    // a NUL, which ends a value in the tree).
    const bool reported = !componentName.empty() && !description.empty();
    if (reported && (section.HasError || componentName.find('\0') != std::string::npos ||
                     description.find('\0') != std::string::npos))
        return false;
    constexpr std::string_view kEnd = "</QORVA>";
    std::string_view written(text.data() + section.Offset, section.Length - kEnd.size());
    auto markup = std::make_shared<std::string>();
    if (section.HasError) {
        markup->assign(text, section.Offset, section.Length);
    } else {
        markup->reserve(written.size() + 64 + componentName.size() + description.size());
        if (reported && section.HasSuggestion) {
            const std::size_t at = section.SuggestionOffset - section.Offset;
            markup->append(written.substr(0, at));
            written.remove_prefix(at + section.SuggestionLength);
        }
        markup->append(written);
        if (reported) {
            markup->append("<Error>");
            xml::appendWrittenElement(*markup, "ComponentName", componentName);
            xml::appendWrittenElement(*markup, "Description", description);
            markup->append("</Error>");
        } else {
            markup->append("<Error/>");
        }
        markup->append(kEnd);
    }
    std::string merged;
    merged.reserve(storedText.size() + markup->size() + 64);
    // The new section is the parent's last child, as the merge of parses puts it.
    xml::Node parent = oldSection.parent();
    storedSplices_->add(parent.appendElement("QORVA"), std::move(markup));
    oldSection.remove();
    if (section.HasTotal) FollowSectionTotal(stored, std::string_view(text).substr(section.TotalOffset, section.TotalLength));
    if (stamp) StampCustomProfile(stored);
    stored.appendXml(merged, *storedSplices_);
    answer->setString(com::BStr(std::move(merged)));
    return true;
}

}  // namespace qorva::planner
