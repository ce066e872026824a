// The planner's way to the catalogue server: the IQorvaXmlValidator object of the call (taken
// from the planning object, or created in-process through the component runtime by its CLSID on
// first use) and a cache of the property answers of the call, so that each distinct question
// is asked once per call. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "interfaces/qorva_xml_validator.h"
#include "planner/engine/answer_parses.h"
#include "platform/com/variant.h"
#include "platform/com/unknown.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

// Creates CoQorvaXmlValidator through the component runtime (CLSCTX_ALL) and initialises it;
// nullptr when it cannot be created.
com::ComPtr<IQorvaXmlValidator> CreateValidator();

class CatalogueClient {
public:
    explicit CatalogueClient(com::ComPtr<IQorvaXmlValidator> validator) : validator_(std::move(validator)) {}

    // The validator of the call, created on first use; nullptr when it cannot be created.
    IQorvaXmlValidator* Get();
    bool HasValidator() const { return validator_.get() != nullptr; }

    // The answer of GetComponentProperty(type, "<ROOT><ComponentName>name</ComponentName></ROOT>"),
    // the name escaped: "" when there is no validator or the call fails. Asked once per call for
    // each (type, name).
    const std::string& ComponentProperty(int componentType, std::string_view name);
    // The same answer parsed, once per call; an empty document when the answer does not parse.
    // With `Parses` set, the planning object's parse of the same text is taken when it has one.
    const xml::Document& ComponentPropertyDocument(int componentType, std::string_view name);
    // The answer's text, shared (with the kept parse's text when there is one).
    std::shared_ptr<const std::string> ComponentPropertyShared(int componentType, std::string_view name);
    // CheckMediaPartitionSupport of a component query document: 1 or 0, asked once per call for
    // each distinct query; 0 without a validator or on a failure.
    int MediaPartitionSupport(const std::string& query);
    // How many questions actually reached the catalogue (for tests and benchmarks).
    int CallsMade() const { return calls_; }

    // The parses that the planning object keeps between its calls (null: parses of this call only).
    AnswerParses* Parses = nullptr;

private:
    com::ComPtr<IQorvaXmlValidator> validator_;
    bool creationTried_ = false;
    struct Answer {
        std::string text;
        std::unique_ptr<xml::Document> parsed;  // built on first use
        std::shared_ptr<const ParsedAnswer> kept;  // instead of `parsed` when Parses is set
    };
    Answer& answer(int componentType, std::string_view name);
    std::map<std::pair<int, std::string>, Answer, std::less<>> propertyAnswers_;
    std::map<std::string, int, std::less<>> partitionAnswers_;
    int calls_ = 0;
};

// The property query text of a component name.
std::string PropertyQuery(std::string_view name);

// A vector of trivially copyable records that holds its first N in the object itself and moves
// to the heap only beyond them: most catalogue answers have a handful of lines, so reading one
// costs no allocation for its records. Neither copied nor moved (its owner is not either).
template <typename T, std::size_t N>
class InlineRecords {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    InlineRecords() = default;
    InlineRecords(const InlineRecords&) = delete;
    InlineRecords& operator=(const InlineRecords&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }
    void clear() { size_ = 0; }
    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        auto grown = std::make_unique_for_overwrite<T[]>(n);
        if (size_ > 0) std::memcpy(static_cast<void*>(grown.get()), data_, size_ * sizeof(T));
        heap_ = std::move(grown);
        data_ = heap_.get();
        capacity_ = n;
    }
    void push_back(const T& v) {
        if (size_ == capacity_) reserve(2 * capacity_);
        data_[size_++] = v;
    }

private:
    T inline_[N];
    std::unique_ptr<T[]> heap_;
    T* data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = N;
};

// A bill-of-materials answer of the catalogue (a root element holding line elements, each
// holding field elements of text: "<BOMS><BOM><Name>..</Name>..<Price>..</Price></BOM></BOMS>"),
// read once into records that the category prices and the order lines of every region use
// without reading text again: each line's fields as (name, text) pairs, and its Quantity and
// Price as numbers.
//
// Answers of that plain form (no attributes, comments, CDATA, declarations, character
// references, carriage returns or bytes outside ASCII; the five named entities are decoded) are
// read by a small reader of their own. Any other answer is parsed as a document, which the record
// keeps: its lines then point at their elements, copied whole into the order lines. Either way a
// line copied into a region gives the same elements and texts as a copy of the parsed answer.
// The record refers to its own texts and document, so it is neither copied nor moved.
struct CatalogueAnswer {
    struct Field {
        std::string_view Name;
        std::string_view Text;  // decoded; empty for an element without text
    };
    struct Line {
        std::string_view Name;      // "BOM", "Accessory", "DriveOrderLimits", ...
        std::uint32_t FirstField = 0;  // its fields: Fields[FirstField .. FirstField + FieldCount)
        std::uint32_t FieldCount = 0;
        xml::Node Element;          // the line's element when the answer was parsed as a document
        std::int64_t Price = 0;     // the first Price child's text as "%ld" reads it; 0 without one
        int Quantity = 0;           // the first Quantity child's text as "%d" reads it; 0 without one
        bool QuantityFound = false; // that text held a number
        // True when the line's markup in the answer, Answer.text()[Start, End), is byte for byte
        // what the answer writer writes for a copy of the line: no white space between its tags,
        // every field "<F/>" or "<F>text</F>" with a text that holds something besides white space
        // and no entity or '>'. Such a line is copied as those bytes, its first Quantity field
        // (the bytes [QuantityStart, QuantityEnd), empty when it has none: the line's end tag
        // starts there) written anew when the copy sets the quantity.
        bool Verbatim = false;
        std::uint32_t Start = 0, End = 0;
        std::uint32_t QuantityStart = 0, QuantityEnd = 0;
    };

    // Records held without an allocation (the usual answer has a few lines of a few fields).
    static constexpr std::size_t kInlineLines = 4;
    static constexpr std::size_t kInlineFields = 16;

    CatalogueAnswer() = default;
    CatalogueAnswer(const CatalogueAnswer&) = delete;
    CatalogueAnswer& operator=(const CatalogueAnswer&) = delete;

    // Replaces the record with the reading of the text of `Answer`. False (and no lines) when
    // the text is not a well-formed document.
    bool Read();
    // The same with `text` as the answer.
    bool Read(std::string_view text);

    // Appends the markup of a copy of `line` to `out`, as the answer writer writes the copy: with
    // its first Quantity field's text set to `quantity` (a Quantity field added last when it has
    // none) when `quantity` is given, else unchanged.
    void AppendLineMarkup(std::string& out, const Line& line, const std::int64_t* quantity) const;

    // The answer as the catalogue method gave it, kept for the record's lifetime: the record's
    // names and texts are views of it.
    com::Variant Answer;
    bool Parsed = false;
    InlineRecords<Line, kInlineLines> Lines;  // the root's element children, in order
    InlineRecords<Field, kInlineFields> Fields;

private:
    bool readPlain();
    void readDocument();
    std::string decoded_;                 // the plain reader's texts that held an entity
    std::unique_ptr<xml::Document> doc_;  // only for an answer outside the plain form
};

}  // namespace qorva::planner
