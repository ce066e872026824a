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

}  // namespace qorva
