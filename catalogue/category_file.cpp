#include "catalogue/category_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "catalogue/shared_documents.h"
#include "common/log.h"
#include "common/product_key.h"
#include "platform/files/trusted_file.h"

namespace qorva::catalogue {

namespace {

CategoryDevice readDevice(const xml::Node& entry) {
    CategoryDevice device;
    for (const xml::Node& type : entry.elements("TapeDeviceType")) {
        const std::string kind = type.text();
        for (std::size_t i = 0; i < kTapeKinds.size(); ++i)
            if (kind == kTapeKinds[i].kind) device.kinds |= 1u << i;
    }
    if (xml::Node name = entry.child("Name")) {
        device.hasName = true;
        device.name = name.text();
    }
    return device;
}

CategoryMode readMode(const xml::Node& root, std::string_view name) {
    CategoryMode mode;
    if (root.isNull()) return mode;
    mode.element = root.child(name);
    if (mode.element.isNull()) return mode;
    for (std::size_t c = 0; c < kCategoryNames.size(); ++c) {
        CategoryBlock& block = mode.blocks[c];
        for (const xml::Node& category : mode.element.elements(kCategoryNames[c])) {
            if (block.first.isNull()) block.first = category;
            for (const xml::Node& entry : category.elements("TapeDevice")) block.devices.push_back(readDevice(entry));
            for (const xml::Node& supported : category.elements("SupportedMedia"))
                for (const xml::Node& media : supported.elements("Media")) block.media.push_back(media);
        }
    }
    return mode;
}

// The whole file, or false when it cannot be read or is larger than a document may be.
bool readWholeFile(const std::filesystem::path& path, std::string& out) {
    if (::geteuid() == 0) {
        // Root reads only a file that it and the caller alone may change, from the descriptor
        // that was judged; a refusal is named in a warning.
        std::string why;
        files::TrustedFd fd = files::openTrusted(path, why);
        if (!fd || !files::readBounded(fd.get(), xml::limits().maxInputBytes, out, why)) {
            if (!why.empty()) log::warning("catalogue", "cannot load " + path.string() + ": " + why);
            return false;
        }
        return true;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > xml::limits().maxInputBytes) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.resize(static_cast<std::size_t>(size));
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(in.gcount()));
    // A file that grew since its size was taken is read to its end.
    if (in) out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

CategoryFile::CategoryFile(std::string text) : text_(std::move(text)) {
    doc_.loadXml(text_);
    modes_[0] = readMode(doc_.root(), "DAS");
    modes_[1] = readMode(doc_.root(), "QSB");
}

const std::string* CategoryFile::rememberedAnswer(std::uint32_t key) const {
    std::lock_guard lock(answersMutex_);
    auto it = answers_.find(key);
    return it == answers_.end() ? nullptr : &it->second;
}

void CategoryFile::rememberAnswer(std::uint32_t key, const std::string& answer) const {
    // An answer once kept is never replaced: another thread may be reading it.
    std::lock_guard lock(answersMutex_);
    answers_.try_emplace(key, answer);
}

namespace {

// The category files parsed in this process, by path, shared by every catalogue object: a new
// object on an unchanged file reuses the parsed file and the answers it remembers.
std::shared_ptr<const CategoryFile> keptCategoryFile(const std::string& path, std::string text) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const CategoryFile>> kept;
    {
        std::lock_guard lock(mutex);
        auto it = kept.find(path);
        if (it != kept.end() && it->second->text() == text) return it->second;
    }
    auto parsed = std::make_shared<const CategoryFile>(std::move(text));
    std::lock_guard lock(mutex);
    if (kept.size() >= kKeptFolders && !kept.count(path)) kept.clear();
    kept[path] = parsed;
    return parsed;
}

}  // namespace

std::shared_ptr<const CategoryFile> readCategoryFile(const std::string& folder,
                                                     std::shared_ptr<const CategoryFile>& cache) {
    // Without a catalogue folder there is no category file (never one at the filesystem root).
    if (folder.empty()) fail();
    const std::string path = joinFolder(folder, "Category.xml");
    std::string text;
    if (!readWholeFile(path, text)) fail();
    if (!cache || cache->text() != text) cache = keptCategoryFile(path, std::move(text));
    if (!cache->wellFormed()) fail();
    return cache;
}

unsigned selectCategories(const xml::Node& queryRoot) {
    unsigned selected = 0;
    const std::vector<xml::Node> categories = queryRoot.elements("Category");
    for (const xml::Node& c : categories)
        if (c.text() == "ALL") return kAllCategories;
    for (const xml::Node& c : categories) {
        const std::string text = c.text();
        for (std::size_t i = 0; i < kCategoryNames.size(); ++i)
            if (text == kCategoryNames[i]) selected |= 1u << i;
    }
    return selected;
}

}  // namespace qorva::catalogue
