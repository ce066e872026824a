#include "catalogue/percall_files.h"

#include <string>

#include "common/log.h"
#include "common/product_key.h"

namespace qorva::catalogue {

bool readCatalogueFolder(CoQorvaXmlValidator& v, std::string& folder) { return v.ReadXmlPathFromRegistry(folder); }

PerCallLoad loadPerCallFile(CoQorvaXmlValidator& v, std::string_view file, xml::Document& doc) {
    doc.clear();
    std::string folder;
    if (!readCatalogueFolder(v, folder)) return PerCallLoad::NoFolder;
    return loadFromFolder(folder, file, doc);
}

PerCallLoad loadFromFolder(const std::string& folder, std::string_view file, xml::Document& doc) {
    doc.clear();
    // An empty XMLPath names no folder: the file counts as missing and is never looked for in
    // the current directory or at the filesystem root.
    if (folder.empty()) return PerCallLoad::Failed;
    const std::string path = joinFolder(folder, file);
    if (!doc.load(path)) {
        log::warning("catalogue", "cannot load " + path + ": " + doc.lastError());
        return PerCallLoad::Failed;
    }
    return PerCallLoad::Loaded;
}

xml::Document requirePerCallFile(CoQorvaXmlValidator& v, std::string_view file) {
    xml::Document doc;
    if (loadPerCallFile(v, file, doc) != PerCallLoad::Loaded) fail();
    return doc;
}

}  // namespace qorva::catalogue
