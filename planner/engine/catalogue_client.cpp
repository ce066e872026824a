#include "planner/engine/catalogue_client.h"

#include <charconv>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/numbers.h"
#include "planner/common/append.h"
#include "platform/com/activation.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

com::ComPtr<IQorvaXmlValidator> CreateValidator() {
    com::ComPtr<IQorvaXmlValidator> v;
    const com::HRESULT hr =
        com::createInstance(CLSID_CoQorvaXmlValidator, nullptr, com::CLSCTX_ALL, IID_IQorvaXmlValidator, v.put());
    if (com::failed(hr) || !v) return nullptr;
    v->InitialiseQorvaMatrix();  // its status is not looked at
    return v;
}

IQorvaXmlValidator* CatalogueClient::Get() {
    if (!validator_ && !creationTried_) {
        creationTried_ = true;
        validator_ = CreateValidator();
    }
    return validator_.get();
}

std::string PropertyQuery(std::string_view name) {
    return "<ROOT><ComponentName>" + xml::escapeText(name) + "</ComponentName></ROOT>";
}

CatalogueClient::Answer& CatalogueClient::answer(int componentType, std::string_view name) {
    auto key = std::make_pair(componentType, std::string(name));
    auto it = propertyAnswers_.find(key);
    if (it != propertyAnswers_.end()) return it->second;
    Answer a;
    if (IQorvaXmlValidator* v = Get()) {
        ++calls_;
        com::Variant out = com::Variant::string(com::BStr(""));
        const com::Variant query = com::Variant::string(com::BStr(PropertyQuery(name)));
        if (com::succeeded(v->GetComponentProperty(componentType, query, &out))) a.text = out.text();
    }
    return propertyAnswers_.emplace(std::move(key), std::move(a)).first->second;
}

const std::string& CatalogueClient::ComponentProperty(int componentType, std::string_view name) {
    return answer(componentType, name).text;
}

const xml::Document& CatalogueClient::ComponentPropertyDocument(int componentType, std::string_view name) {
    Answer& a = answer(componentType, name);
    if (a.kept) return a.kept->Doc;
    if (!a.parsed) {
        if (Parses) {
            a.kept = Parses->Parse(a.text);
            return a.kept->Doc;
        }
        a.parsed = std::make_unique<xml::Document>();
        a.parsed->loadXml(a.text);
    }
    return *a.parsed;
}

std::shared_ptr<const std::string> CatalogueClient::ComponentPropertyShared(int componentType, std::string_view name) {
    Answer& a = answer(componentType, name);
    if (!a.kept && !a.parsed && Parses) a.kept = Parses->Parse(a.text);
    if (a.kept) return std::shared_ptr<const std::string>(a.kept, &a.kept->Text);
    return std::make_shared<const std::string>(a.text);
}

}  // namespace qorva::planner

namespace qorva::planner {

int CatalogueClient::MediaPartitionSupport(const std::string& query) {
    auto it = partitionAnswers_.find(query);
    if (it != partitionAnswers_.end()) return it->second;
    int supported = 0;
    if (IQorvaXmlValidator* v = Get()) {
        ++calls_;
        com::Variant out = com::Variant::boolean(0);
        v->CheckMediaPartitionSupport(com::Variant::string(com::BStr(query)), &out);
        supported = out.type() == com::VT_BOOL ? (out.boolValue() != 0 ? 1 : 0) : 0;
    }
    partitionAnswers_.emplace(query, supported);
    return supported;
}

}  // namespace qorva::planner

namespace qorva::planner {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Byte classes of the plain form, one table lookup per byte: kWord for a character of text other
// than white space, kName for a character that may follow a name's first one, kStart for one
// that may begin it, kOther for a byte that the plain form leaves to the document parser ('&' is
// decoded there, everything else sends the answer to it).
enum : unsigned char { kWord = 1, kName = 2, kStart = 4, kOther = 8 };
struct ByteClasses {
    unsigned char c[256] = {};
    constexpr ByteClasses() {
        for (int b = 0; b < 256; ++b) {
            unsigned char k = 0;
            if (b >= 0x80 || (b < 0x20 && b != '\t' && b != '\n') || b == '&') k = kOther;
            else if (b != ' ' && b != '\t' && b != '\n') k = kWord;
            const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b == ':';
            if (letter) k |= kStart | kName;
            if ((b >= '0' && b <= '9') || b == '-' || b == '.') k |= kName;
            c[b] = k;
        }
    }
};
constexpr ByteClasses kClasses;

// a[0, n) == b[0, n), compared in line eight bytes at a time (names and tags are short: a call
// to memcmp would cost more than the comparison).
bool SameBytes(const char* a, const char* b, std::size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    for (; n > 0; ++a, ++b, --n)
        if (*a != *b) return false;
    return true;
}
bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size()); }
unsigned char ClassOf(char b) { return kClasses.c[static_cast<unsigned char>(b)]; }

// The plain form, read left to right over the answer's own buffer; every function returns false
// at anything outside the form, and the caller then parses the answer as a document.
class PlainReader {
public:
    // `decoded` receives the texts that held an entity; it is reserved to the answer's size on
    // first use, so that it never moves while texts view it.
    PlainReader(std::string_view text, std::string& decoded)
        : p_(text.data()), end_(text.data() + text.size()), size_(text.size()), decoded_(decoded) {}

    // True when there was white space to skip.
    bool skipSpace() {
        const char* start = p_;
        while (p_ < end_ && IsSpace(*p_)) ++p_;
        return p_ != start;
    }
    // Where the reader stands, from the start of the text.
    std::uint32_t offset() const { return static_cast<std::uint32_t>(size_ - static_cast<std::size_t>(end_ - p_)); }
    bool atEnd() const { return p_ == end_; }
    // At "</": true, without consuming it.
    bool atEndTag() const { return end_ - p_ >= 2 && p_[0] == '<' && p_[1] == '/'; }

    // "<Name>" or "<Name/>": the name, and whether the element is empty. `expected`, a name read
    // before (the same field of the line before), is compared whole instead of checked by
    // character.
    bool startTag(std::string_view& name, bool& empty, std::string_view expected = {}) {
        if (p_ == end_ || *p_ != '<') return false;
        ++p_;
        const char* start = p_;
        const std::size_t left = static_cast<std::size_t>(end_ - p_);
        if (!expected.empty() && left > expected.size() && SameBytes(p_, expected.data(), expected.size()) &&
            !(ClassOf(p_[expected.size()]) & kName)) {
            p_ += expected.size();
        } else {
            if (p_ == end_ || !(ClassOf(*p_) & kStart)) return false;
            while (p_ < end_ && (ClassOf(*p_) & kName)) ++p_;
        }
        name = std::string_view(start, static_cast<std::size_t>(p_ - start));
        if (p_ < end_ && *p_ == '>') {
            ++p_;
            empty = false;
            return true;
        }
        if (end_ - p_ >= 2 && p_[0] == '/' && p_[1] == '>') {
            p_ += 2;
            empty = true;
            return true;
        }
        return false;
    }

    // "</Name>" of the element `name`.
    bool endTag(std::string_view name) {
        const std::size_t need = name.size() + 3;
        if (static_cast<std::size_t>(end_ - p_) < need || p_[0] != '<' || p_[1] != '/' ||
            !SameBytes(p_ + 2, name.data(), name.size()) || p_[2 + name.size()] != '>')
            return false;
        p_ += need;
        return true;
    }

    // Character data up to the next '<'; a text of white space only is dropped, as the document
    // parser drops it. A text without entities is a view of the answer itself. `asWritten`: the
    // text is kept and the writer writes it back as these bytes (no entity, no '>').
    bool text(std::string_view& out, bool& asWritten) {
        const char* start = p_;
        const char* stop = p_;
        unsigned char seen = 0;
        bool found = false;
        bool greater = false;
#if defined(__SSE2__)
        // Sixteen bytes at a time: where the first '<' is, and whether the bytes before it hold
        // a byte outside the plain form or one that is not white space.
        while (!found && end_ - stop >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stop));
            const __m128i tabOrLine =
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
            // A signed comparison: bytes of 0x80 and above count as below 0x20.
            const __m128i control = _mm_andnot_si128(tabOrLine, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
            const unsigned other =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')))));
            const unsigned space = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(tabOrLine, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))));
            const unsigned lt = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
            const unsigned before = lt ? (lt & (0u - lt)) - 1 : 0xFFFFu;
            const unsigned gt = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
            if (gt & before) greater = true;
            if (other & before) seen |= kOther;
            if (~space & before) seen |= kWord;
            if (lt) {
                stop += __builtin_ctz(lt);
                found = true;
            } else {
                stop += 16;
            }
        }
#endif
        if (!found)
            for (; stop < end_ && *stop != '<'; ++stop) {
                seen |= ClassOf(*stop);
                if (*stop == '>') greater = true;
            }
        if (seen & kOther) {
            asWritten = false;
            return decodedText(stop, out);
        }
        p_ = stop;
        out = (seen & kWord) ? std::string_view(start, static_cast<std::size_t>(stop - start)) : std::string_view();
        asWritten = !out.empty() && !greater;
        return true;
    }

private:
    // A text up to `stop` that holds an entity (or a byte outside the plain form), decoded into
    // decoded_.
    bool decodedText(const char* stop, std::string_view& out) {
        if (decoded_.capacity() < size_) decoded_.reserve(size_);
        const std::size_t decodedStart = decoded_.size();
        while (p_ < stop) {
            const char c = *p_;
            if (c == '&') {
                char value;
                std::size_t length;
                if (!entity(value, length)) return false;
                decoded_ += value;
                p_ += length;
                continue;
            }
            if (ClassOf(c) & kOther) return false;
            decoded_ += c;
            ++p_;
        }
        // An entity is not white space: the text is kept.
        out = std::string_view(decoded_).substr(decodedStart);
        return true;
    }

    // One of the five named entities at p_.
    bool entity(char& decoded, std::size_t& length) const {
        static constexpr struct {
            std::string_view text;
            char value;
        } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
        for (const auto& e : kEntities)
            if (rest.substr(0, e.text.size()) == e.text) {
                decoded = e.value;
                length = e.text.size();
                return true;
            }
        return false;
    }

    const char* p_;
    const char* end_;
    std::size_t size_;
    std::string& decoded_;
};

constexpr std::string_view kQuantity = "Quantity";
constexpr std::string_view kPrice = "Price";

}  // namespace

bool CatalogueAnswer::Read(std::string_view text) {
    Answer = com::Variant::string(com::BStr(text));
    return Read();
}

bool CatalogueAnswer::Read() {
    Parsed = false;
    Lines.clear();
    Fields.clear();
    doc_.reset();
    decoded_.clear();
    if (!readPlain()) {
        Lines.clear();
        Fields.clear();
        readDocument();
    }
    return Parsed;
}

bool CatalogueAnswer::readPlain() {
    // The usual answer's records fit in the object; a long answer's grow by doubling.
    const std::string& text = Answer.text();
    PlainReader r(text, decoded_);
    std::string_view rootName;
    bool empty = false;
    r.skipSpace();
    if (!r.startTag(rootName, empty)) return false;
    if (!empty) {
        for (;;) {
            r.skipSpace();
            if (r.atEndTag()) break;
            Line line;
            bool lineEmpty = false;
            const Line* before = Lines.empty() ? nullptr : &Lines.back();
            line.Start = r.offset();
            if (!r.startTag(line.Name, lineEmpty, before ? before->Name : std::string_view())) return false;
            line.FirstField = static_cast<std::uint32_t>(Fields.size());
            bool priceSeen = false, quantitySeen = false;
            // An empty line element is written back as "<BOM/>" but copied with a quantity as
            // a start and an end tag: it goes field by field.
            bool asWritten = !lineEmpty;
            if (!lineEmpty) {
                for (;;) {
                    if (r.skipSpace()) asWritten = false;
                    if (r.atEndTag()) break;
                    Field f;
                    bool fieldEmpty = false;
                    const std::uint32_t index = static_cast<std::uint32_t>(Fields.size()) - line.FirstField;
                    const std::string_view expected =
                        before && index < before->FieldCount ? Fields[before->FirstField + index].Name : std::string_view();
                    const std::uint32_t fieldStart = r.offset();
                    if (!r.startTag(f.Name, fieldEmpty, expected)) return false;
                    if (!fieldEmpty) {
                        bool textAsWritten = false;
                        if (!(r.text(f.Text, textAsWritten) && r.endTag(f.Name))) return false;
                        if (!textAsWritten) asWritten = false;
                    }
                    if (!quantitySeen && SameName(f.Name, kQuantity)) {
                        quantitySeen = true;
                        line.Quantity = readInt(f.Text, &line.QuantityFound);
                        line.QuantityStart = fieldStart;
                        line.QuantityEnd = r.offset();
                    } else if (!priceSeen && SameName(f.Name, kPrice)) {
                        priceSeen = true;
                        line.Price = readLong(f.Text);
                    }
                    Fields.push_back(f);
                }
                if (!quantitySeen) line.QuantityStart = line.QuantityEnd = r.offset();
                if (!r.endTag(line.Name)) return false;
            }
            line.End = r.offset();
            line.Verbatim = asWritten;
            line.FieldCount = static_cast<std::uint32_t>(Fields.size()) - line.FirstField;
            Lines.push_back(line);
        }
        if (!r.endTag(rootName)) return false;
    }
    r.skipSpace();
    if (!r.atEnd()) return false;
    Parsed = true;
    return true;
}

void CatalogueAnswer::readDocument() {
    doc_ = std::make_unique<xml::Document>();
    if (!doc_->loadXml(Answer.text())) return;
    Parsed = true;
    for (xml::Node e = doc_->root().firstElement(); e; e = e.nextElement()) {
        Line line;
        line.Name = e.nameView();
        line.Element = e;
        const xml::Node quantity = e.child(kQuantity);
        line.Quantity = readInt(quantity.text(), &line.QuantityFound);
        line.Price = readLong(e.child(kPrice).text());
        line.FirstField = static_cast<std::uint32_t>(Fields.size());
        Lines.push_back(line);
    }
}

void CatalogueAnswer::AppendLineMarkup(std::string& out, const Line& line, const std::int64_t* quantity) const {
    char digits[24];
    std::string_view number;
    if (quantity) number = std::string_view(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, *quantity).ptr - digits));
    if (line.Verbatim) {
        const char* text = Answer.text().data();
        if (!quantity) {
            out.append(text + line.Start, line.End - line.Start);
            return;
        }
        // The line's bytes before its Quantity field, the field written anew, the bytes after.
        constexpr std::string_view kOpen = "<Quantity>", kClose = "</Quantity>";
        const std::size_t before = line.QuantityStart - line.Start, after = line.End - line.QuantityEnd;
        const std::size_t at = out.size();
        out.resize(at + before + kOpen.size() + number.size() + kClose.size() + after);
        char* p = out.data() + at;
        std::memcpy(p, text + line.Start, before);
        p += before;
        std::memcpy(p, kOpen.data(), kOpen.size());
        p += kOpen.size();
        std::memcpy(p, number.data(), number.size());
        p += number.size();
        std::memcpy(p, kClose.data(), kClose.size());
        p += kClose.size();
        std::memcpy(p, text + line.QuantityEnd, after);
        return;
    }
    if (line.Element) {
        // An answer outside the plain form: the element is copied into a document of its own
        // and written from there, as a copy in the answer document would be (comments and
        // processing instructions in it included).
        if (!quantity) {
            line.Element.appendWrittenXml(out);
            return;
        }
        xml::Document copy;
        xml::Node element = copy.createRoot("Line").appendCopy(line.Element);
        FindOrAppendElement(element, kQuantity).setText(number);
        element.appendWrittenXml(out);
        return;
    }
    out += '<';
    out += line.Name;
    if (line.FieldCount == 0 && !quantity) {
        out += "/>";
        return;
    }
    out += '>';
    bool quantitySet = !quantity;
    for (std::uint32_t i = 0; i < line.FieldCount; ++i) {
        const Field& f = Fields[line.FirstField + i];
        if (!quantitySet && SameName(f.Name, kQuantity)) {
            xml::appendWrittenElement(out, f.Name, number);
            quantitySet = true;
        } else {
            xml::appendWrittenElement(out, f.Name, f.Text);
        }
    }
    if (!quantitySet) xml::appendWrittenElement(out, kQuantity, number);
    out += "</";
    out += line.Name;
    out += '>';
}

}  // namespace qorva::planner
