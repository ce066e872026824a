#include "common/install_folder.h"

#include "common/product_key.h"

namespace qorva {

int readVisioPath(std::string& out) {
    out.clear();
    auto value = readProductValue("VisioPath", kVisioPathMaxChars + 1);
    if (!value) return 0;
    out = value->substr(0, value->find('\0'));
    return 1;
}

}  // namespace qorva
