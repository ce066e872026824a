#include "common/install_folder.h"

#include "common/product_key.h"

namespace qorva {

int readVisioPath(std::string& out) {
    out.clear();
    // The data is taken as it is stored, whatever the value's type (a DWORD 0x41 reads "A").
    auto data = readProductValueData("VisioPath", kVisioPathMaxChars + 1);
    if (!data) return 0;
    out = data->substr(0, data->find('\0'));
    return 1;
}

std::optional<std::string> librariesFolderOf(std::string_view visioPath) {
    const auto at = visioPath.find("visio");
    if (at == std::string_view::npos) return std::nullopt;
    std::string out(visioPath);
    out.replace(at, 5, "Dlls");
    return out;
}

}  // namespace qorva
