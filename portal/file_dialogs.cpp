// clsUtilities: the file choosers of the downloaded edition, through the desktop layer.
#include <cstdlib>

#include "platform/desktop/desktop.h"
#include "portal/guard.h"
#include "portal/utilities.h"
#include "portal/versions.h"

namespace qorva::portal {


HRESULT Utilities::FileDialog(const BStr& FileDialogOption, const BStr& strUserSolName, Retval<BStr> result) {
    return unguarded([&] {
        const bool save = FileDialogOption.str() == "Save";
        desktop::FileChooser chooser;
        chooser.title = save ? "Save Solution" : "Open Solution";
        chooser.save = save;
        const char* home = std::getenv("HOME");
        chooser.folder = (home && *home) ? home : "/";
        if (save) chooser.suggestedName = strUserSolName.str();
        chooser.filterName = "All Files (*.*)";
        chooser.filterPattern = "*";
        const auto chosen = desktop::chooseFile(chooser);
        // A chosen path always holds a separator; a cancelled chooser gives the fallback text.
        std::string text;
        if (chosen && chosen->find('/') != std::string::npos) {
            text = *chosen;
        } else {
            text = save ? strUserSolName.str() : "";
        }
        *result = BStr(trimBlanks(text));
    });
}

}  // namespace qorva::portal
