// The category file Category.xml: per topology (mode element DAS or QSB) and per category
// (GOOD, BETTER, BEST) the recommended tape devices, the media and the weights, and per topology
// the maximum capacity multiplier.
//
// The file is read at every call (an administrator may edit it while the server runs). Its parsed
// form is kept for the process (shared by every catalogue object, and by the object itself) and
// reused as long as the file's bytes are the same as last time, so an edit is always seen by the
// next call while an unchanged file is not parsed again. A parsed file never changes; the answers
// it remembers are guarded, since several objects may use it at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/validator.h"
#include "platform/xml/xml.h"

namespace qorva::catalogue {

// Categories in answer order; a selection is a mask of 1 << index.
inline constexpr std::array<std::string_view, 3> kCategoryNames = {"GOOD", "BETTER", "BEST"};
inline constexpr unsigned kAllCategories = 7;

// Tape device kinds of a TapeDevice entry, in the order answers list them.
struct TapeKindInfo {
    std::string_view kind;  // TapeDeviceType text and item element name
    std::string_view list;  // list element of the answers
    int componentType;      // ComponentType code
};
inline constexpr std::array<TapeKindInfo, 4> kTapeKinds = {{
    {"TapeLibrary", "TapeLibraryList", 3},
    {"TapeDrive", "TapeDriveList", 4},
    {"TapeAutoloader", "TapeAutoloaderList", 5},
    {"TapeEnclosure", "TapeEnclosureList", 6},
}};
// Direct-attached answers list all four kinds, SAN answers libraries only.
inline std::size_t tapeKindCount(int iMode) { return iMode == 0 ? kTapeKinds.size() : 1; }

// One TapeDevice entry of a category.
struct CategoryDevice {
    unsigned kinds = 0;     // bit i set when a TapeDeviceType child reads kTapeKinds[i].kind
    bool hasName = false;   // has a Name child
    std::string name;       // its text
};

// Everything below the elements of one mode element named after one category.
struct CategoryBlock {
    xml::Node first;                      // the first such element (weights), null when none
    std::vector<CategoryDevice> devices;  // their TapeDevice children, document order
    std::vector<xml::Node> media;         // their SupportedMedia/Media elements, document order
};

struct CategoryMode {
    xml::Node element;  // the first DAS or QSB child of the root element; null when absent
    std::array<CategoryBlock, kCategoryNames.size()> blocks;
};

class CategoryFile {
public:
    // Parses `text`; a text that does not parse leaves the root element null.
    explicit CategoryFile(std::string text);

    bool wellFormed() const { return !doc_.empty(); }
    const std::string& text() const { return text_; }
    // Mode element DAS for iMode 0, QSB for any other value.
    const CategoryMode& mode(int iMode) const { return modes_[iMode == 0 ? 0 : 1]; }

    // Answers that depend on nothing but the file, kept once made (key chosen by the caller).
    const std::string* rememberedAnswer(std::uint32_t key) const;
    void rememberAnswer(std::uint32_t key, const std::string& answer) const;

private:
    std::string text_;
    xml::Document doc_;
    std::array<CategoryMode, 2> modes_;
    mutable std::mutex answersMutex_;
    mutable std::unordered_map<std::uint32_t, std::string> answers_;
};

// Reads `folder`/Category.xml. Reuses `cache` when the file's bytes are unchanged, otherwise the
// file parsed earlier in the process when its bytes are the same, otherwise parses the file; the
// result is stored in `cache`. Fails the call (E_FAIL) when the folder is empty or
// the file is missing, unreadable, too large or not well-formed.
std::shared_ptr<const CategoryFile> readCategoryFile(const std::string& folder,
                                                     std::shared_ptr<const CategoryFile>& cache);

// The categories that the Category children of a query's root element select: "ALL" selects
// all three, "GOOD", "BETTER" and "BEST" their own; texts are compared whole and exactly.
unsigned selectCategories(const xml::Node& queryRoot);

}  // namespace qorva::catalogue
