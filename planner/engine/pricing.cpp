/*
 * Turns a device of a planned solution into catalogue questions and the answers into prices and
 * order lines. A query list is worked out first, from drive or cartridge counts and the
 * catalogue's order sizes; each query then becomes a key, and Ask answers it from
 * planner.Bom.Records or from the validator. Category prices go into a Solution's Price or are
 * returned, while order lines are copied to a document or markup text and add to
 * planner.BomTotalPrice. The key buffer planner.Bom.Question is shared, so building a new question
 * overwrites the previous one. Sums and products of prices stop at the 64-bit limits instead of
 * wrapping.
 */
#include "planner/engine/pricing.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "common/numbers.h"
#include "planner/engine/component_types.h"
#include "planner/common/append.h"

namespace qorva::planner {
namespace {

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

// Adds v to the running total and clamps instead of wrapping. A sum can overflow only when both
// sides have the same sign, so the sign of v alone tells which limit was passed.
void AddSaturated(std::int64_t& total, std::int64_t v) {
    std::int64_t r;
    if (__builtin_add_overflow(total, v, &r)) r = v > 0 ? kMax64 : kMin64;
    total = r;
}

// Clamps rather than truncates: 3,000,000,000 becomes INT32_MAX, where a plain cast would give a
// negative multiplier and the query would be dropped.
int ToInt(std::int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

// The catalogue methods the bills of materials use (the index is part of the cache key).
enum class BomMethod : char {
    TapeLibrary = 'L',
    TapeDrive = 'D',
    TapeAutoloader = 'A',
    TapeEnclosure = 'E',
    Media = 'M',
    CleaningTape = 'C',
    Accessory = 'X',
    PassThru = 'P',
    Extender = 'T',
    OrderLimits = 'O',
    // These three take their characters from the public enum, so a key built by AskAdapterBom
    // lands in the same cache as the others. The characters must differ from all those above: a
    // shared one would mix up cache entries, and the switch in Call would no longer compile
    // because of the duplicate case.
    DasHba = static_cast<char>(AdapterBomMethod::DasHba),
    QsbHba = static_cast<char>(AdapterBomMethod::QsbHba),
    Bridge = static_cast<char>(AdapterBomMethod::Bridge),
};

com::HRESULT Call(IQorvaXmlValidator& v, BomMethod m, const com::Variant& in, com::Variant* out) {
    switch (m) {
        case BomMethod::TapeLibrary: return v.GetTapeLibraryBOMInfoFromXML(in, out);
        case BomMethod::TapeDrive: return v.GetTapeDriveBOMInfoFromXML(in, out);
        case BomMethod::TapeAutoloader: return v.GetTapeAutoloaderBOMInfoFromXML(in, out);
        case BomMethod::TapeEnclosure: return v.GetTapeEnclosureBOMInfoFromXML(in, out);
        case BomMethod::Media: return v.GetMediaBOMInfoFromXML(in, out);
        case BomMethod::CleaningTape: return v.GetCleaningTapeBOMInfoFromXML(in, out);
        case BomMethod::Accessory: return v.GetAccessoryBOMInfoFromXML(in, out);
        case BomMethod::PassThru: return v.GetPassThruKitsBOMInfoFromXML(in, out);
        case BomMethod::Extender: return v.GetExtenderBOMInfoFromXML(in, out);
        case BomMethod::OrderLimits: return v.GetTapeDeviceOrderLimits(in, out);
        case BomMethod::DasHba: return v.GetDASHBABOMInfoFromXML(in, out);
        case BomMethod::QsbHba: return v.GetQSBHBABOMInfoFromXML(in, out);
        case BomMethod::Bridge: return v.GetBridgeBOMInfoFromXML(in, out);
    }
    // Reached when a key starts with a character that is no BomMethod, since callers cast that
    // character without checking it.
    return com::E_FAIL;
}

// The answer of a catalogue question, asked and read once per call; nullptr without a validator
// or when the answer does not parse.
// `key`: the method's character followed by the query text. The key is looked up (and hashed)
// once; it is copied only when the question is new.
const CatalogueAnswer* Ask(SolutionPlanner& planner, const std::string& key) {
    // Counts each question, also those answered from the cache; CallsMade below counts just the
    // ones that get as far as the validator.
    ++planner.Bom.Questions;
    // The entry is made before the answer is known, so one lookup serves both the test and the
    // insert. `key` may be planner.Bom.Question itself: a new entry stores its own copy, and the
    // caller can rewrite the buffer afterwards.
    auto [it, asked] = planner.Bom.Records.try_emplace(key);
    if (asked) {
        // The entry holds no answer until the catalogue gave one: a failure on the way leaves no
        // entry behind.
        try {
            IQorvaXmlValidator* v = planner.GetValidator();
            if (!v) {
                // Without this erase the empty entry would count as asked, and the question would
                // stay unanswered even if a validator turned up later.
                planner.Bom.Records.erase(it);
                return nullptr;
            }
            ++planner.Bom.CallsMade;
            // The status is not looked at: a failed method leaves an empty answer.
            Call(*v, static_cast<BomMethod>(key.front()),
                 com::Variant::string(com::BStr(std::string_view(key).substr(1))), &it->second.Answer);
            it->second.Read();
        } catch (...) {
            planner.Bom.Records.erase(it);
            throw;
        }
    }
    // An answer that did not parse keeps its entry, so the same question gives nullptr again
    // without another call to the catalogue.
    return it->second.Parsed ? &it->second : nullptr;
}

// Writes a question's text at the end of a string: the room for the longest text its parts can
// give (every text character escaped to at most five) is made once, the parts are copied in,
// and the string is cut to what was written when the writer ends.
class QueryWriter {
public:
    // `room` must be at least what will be written, because the writing methods do not check the
    // end. The string must not be touched by others while the writer lives: p_ points into its
    // storage, and a reallocation would leave it dangling.
    QueryWriter(std::string& out, std::size_t room) : out_(out) {
        const std::size_t at = out.size();
        out.resize(at + room);
        p_ = out.data() + at;
    }
    // Cuts off the unused room. Until this has run the string still ends in filler characters, so
    // the writer has to go out of scope before the text is used.
    ~QueryWriter() { out_.resize(static_cast<std::size_t>(p_ - out_.data())); }
    QueryWriter(const QueryWriter&) = delete;
    QueryWriter& operator=(const QueryWriter&) = delete;

    // The room of an element of that name holding that text.
    static std::size_t Room(std::string_view name, std::string_view text) { return 2 * name.size() + 5 + 5 * text.size(); }
    // The longest int, -2147483648, has 11 characters, so to_chars in Int cannot run out of room.
    static constexpr std::size_t kIntRoom = 11;

    void Raw(std::string_view s) {
        std::memcpy(p_, s.data(), s.size());
        p_ += s.size();
    }
    // Text escaped as element content (& < > and carriage return), as xml::escapeText gives it.
    void Escaped(std::string_view text) {
        for (const char c : text) {
            switch (c) {
                case '&': Raw("&amp;"); break;
                case '<': Raw("&lt;"); break;
                case '>': Raw("&gt;"); break;
                case '\r': Raw("&#13;"); break;
                default: *p_++ = c;
            }
        }
    }
    void Int(int v) { p_ = std::to_chars(p_, p_ + kIntRoom, v).ptr; }
    // Only the text is escaped. The name is written raw in both tags, so it must already be a
    // valid element name.
    void Element(std::string_view name, std::string_view text) {
        *p_++ = '<';
        Raw(name);
        *p_++ = '>';
        Escaped(text);
        *p_++ = '<';
        *p_++ = '/';
        Raw(name);
        *p_++ = '>';
    }

private:
    std::string& out_;
    char* p_;
};

void AppendElement(std::string& out, std::string_view name, std::string_view text) {
    // The writer is a temporary that ends with this statement, so `out` is already cut to length
    // when the next element is appended.
    QueryWriter(out, QueryWriter::Room(name, text)).Element(name, text);
}

// The key of the three-element query of the cleaning-tape, accessory and kit methods: the
// method's character, then the query text.
// Written into `key` (its storage is kept from question to question).
std::string& DeviceQueryKey(std::string& key, BomMethod method, std::string_view kind, std::string_view name,
                            std::string_view region) {
    // The views passed in must not point into `key`, since it is emptied before they are read.
    key.clear();
    key += static_cast<char>(method);
    key += "<TapeDevice>";
    AppendElement(key, "TapeDeviceType", kind);
    AppendElement(key, "TapeDeviceName", name);
    AppendElement(key, "Region", region);
    key += "</TapeDevice>";
    return key;
}

// Calls f(line) for each line named `name` of an answer (none when `answer` is null), in order.
template <typename F>
void ForEachLine(const CatalogueAnswer* answer, std::string_view name, F&& f) {
    // Accepting null here lets callers pass on the result of Ask or SendBomQuery unchecked. The
    // callbacks may dereference the answer, as they run only when there is one.
    if (!answer) return;
    for (const CatalogueAnswer::Line& line : answer->Lines)
        if (line.Name == name) f(line);
}

// A quantity of 0 gives 1 whatever the multiplier is; any other quantity is scaled. With
// multiplier 3, a quantity of 2 gives 6 and a quantity of 0 gives 1. The value is widened first so
// that the product is taken in 64 bits.
std::int64_t LineQuantity(const CatalogueAnswer::Line& line, int multiplier) {
    const std::int64_t q = line.Quantity;
    return q == 0 ? 1 : q * multiplier;
}

// Appends a copy of a line (with its Quantity set to `quantity` when `setQuantity`): the same
// elements and texts as the catalogue wrote, the Quantity element added last when it has none.
void CopyLine(const CatalogueAnswer& answer, const CatalogueAnswer::Line& line, xml::Node target, bool setQuantity,
              std::int64_t quantity) {
    // A line that has its document element is copied as a whole. Otherwise the line is rebuilt
    // from its run of entries in answer.Fields, which starts at FirstField and is FieldCount long.
    if (line.Element) {
        xml::Node copy = target.appendCopy(line.Element);
        if (setQuantity) FindOrAppendElement(copy, "Quantity").setText(formatInt(quantity));
        return;
    }
    xml::Node copy = target.appendElement(line.Name);
    // Starts as true when no quantity is to be set, so that both the replacement in the loop and
    // the append after it are skipped. Once a Quantity field has been replaced, a second one would
    // keep its own text.
    bool quantitySet = !setQuantity;
    for (std::uint32_t i = 0; i < line.FieldCount; ++i) {
        const CatalogueAnswer::Field& f = answer.Fields[line.FirstField + i];
        xml::Node e = copy.appendElement(f.Name);
        if (!quantitySet && f.Name == "Quantity") {
            e.setText(formatInt(quantity));
            quantitySet = true;
        } else if (!f.Text.empty()) {
            e.setText(f.Text);
        }
    }
    if (!quantitySet) copy.appendElement("Quantity").setText(formatInt(quantity));
}

// The same copy written as markup at the end of a region's text.
void CopyLine(const CatalogueAnswer& answer, const CatalogueAnswer::Line& line, std::string& target,
              bool setQuantity, std::int64_t quantity) {
    answer.AppendLineMarkup(target, line, setQuantity ? &quantity : nullptr);
}

// Appends a copy of a line with its Quantity set, and adds its price × quantity to the total.
template <typename Target>
void AppendLine(SolutionPlanner& planner, Target& target, const CatalogueAnswer& answer,
                const CatalogueAnswer::Line& line, std::int64_t quantity) {
    // The quantity written on the line and the one priced are the same value, which keeps
    // BomTotalPrice in step with the lines in the output.
    CopyLine(answer, line, target, true, quantity);
    AddSaturated(planner.BomTotalPrice, LinePrice(line.Price, quantity));
}

// Declared ahead because the builder's constructor needs it, while its body uses LinePrice's
// neighbours further down; both declarations sit in the same unnamed namespace.
const std::vector<int>& KeptOrderSizes(SolutionPlanner& planner, std::string_view kind, std::string_view limitsElement,
                                       std::string_view name);

// Builds the library rules' queries: every one carries the library's ActiveSlot.
class LibraryQueryBuilder {
public:
    LibraryQueryBuilder(SolutionPlanner& planner, const TapeConfigNode& node, std::vector<BomQuery>& out)
        : planner_(planner), node_(node), out_(out),
          sizes_(KeptOrderSizes(planner, "TapeLibrary", "DriveOrderLimits", node.TapeDeviceName)) {}

    void Add(std::string_view configuration, std::string_view option, std::int64_t multiplier, int drive,
             std::string_view name = {}) {
        // This test lets the split methods pass zero counts without checking: a size that takes no
        // drives, or a rest of 0, simply adds no query.
        if (multiplier < 1) return;  // a query for nothing is not sent
        out_.push_back({false, name.empty() ? node_.TapeDeviceName : name, configuration, option, ToInt(multiplier),
                        drive, node_.ActiveSlot});
    }

    // Together with Threshold this tells whether a small drive count is asked with AvailableDrive
    // 101 instead of being split. It covers the case of one drive when the size list ends in 1.
    bool LastSizeIsOne() const { return !sizes_.empty() && sizes_.back() == 1; }
    // The next-to-last size when the list ends in 1, otherwise 0, which no drive count is below.
    // For the sizes 10, 5, 1 it is 5, so counts of 1 to 4 are under the threshold; for a list
    // holding just 1 it is 0, and LastSizeIsOne covers the single drive.
    int Threshold() const {
        const std::size_t k = sizes_.size();
        return k > 1 && sizes_[k - 1] == 1 ? sizes_[k - 2] : 0;
    }

    // The drive split of d drives into the order sizes (media-partition and per-unit rules).
    void DriveSplit(int d, std::string_view configuration) {
        if (sizes_.empty() || d <= 0) return;
        const int start = d;
        for (std::size_t i = 0; i < sizes_.size(); ++i) {
            const int size = sizes_[i];
            const int q = d / size;
            d %= size;
            if (q == 0) {
                // When the last size is larger than what is left, one bundle of that size covers
                // the rest. With sizes 4 and 2, 5 drives give one 4 and one 2, and setting d to 0
                // prevents a further query for the single drive.
                if (i + 1 == sizes_.size()) {
                    Add(configuration, "", 1, size);
                    d = 0;
                }
                continue;
            }
            if (node_.ActiveSlot > 0) {
                // A modular library: one bundle, then the rest as added drives (code 100).
                Add(configuration, "", 1, size);
                // Counts from `start` because d has already been reduced by the division. With 9
                // drives and size 4, d is 1 here, but one bundle leaves 5 drives to add. When the
                // bundle takes all the drives the count is 0 and Add drops the query.
                Add(configuration, "", static_cast<std::int64_t>(start) - size, 100);
                return;
            }
            Add(configuration, "", q, size);
            if (d == 0) break;
        }
        if (d > 0) Add(configuration, "", d, 1);
    }

    // The mixed-stacking loop of n drives of the model `name` with that model's sizes.
    void StackSplit(std::int64_t n, std::string_view configuration, const std::vector<int>& sizes,
                    std::string_view name) {
        if (sizes.empty() || n <= 0) return;
        for (const int size : sizes) {
            const std::int64_t q = n / size;
            n %= size;
            Add(configuration, "", q, size, name);
            if (n == 0) break;
        }
        if (n > 0) Add(configuration, "", n, 1, name);
    }

    const std::vector<int>& Sizes() const { return sizes_; }

private:
    SolutionPlanner& planner_;
    const TapeConfigNode& node_;
    std::vector<BomQuery>& out_;
    // Refers to the planner's stored list, or to the shared empty one when there is no validator.
    // In the mixed-stacking branch, the second model's list is fetched after the last use of this
    // one.
    const std::vector<int>& sizes_;  // the call's kept list
};

void LibraryQueries(SolutionPlanner& planner, const TapeConfigNode& node, BomUse use, std::vector<BomQuery>& out) {
    LibraryQueryBuilder b(planner, node, out);
    const std::string_view config = node.RackMount ? "RackMount" : "TableTop";
    const bool lines = use == BomUse::OrderLines;
    const bool listed = node.IncludeInBOM != 0;

    // This branch has no early return for an unlisted node: its modules carry their own
    // IncludeInBOM, and the node's flag decides just the extra TableTop query below.
    if (node.MediaPartitionSelected) {
        for (const auto& m : node.Modules) {
            if (!m->IncludeInBOM || m->DriveQty <= 0) continue;
            // Drives that match the node's own media are split into bundles. Drives of another
            // kind are asked by name through the option, with the full drive count as the
            // multiplier.
            if (m->DriveName == node.Media) {
                b.DriveSplit(m->DriveQty, "TableTop");
            } else {
                b.Add("MediaPartitions", m->DriveName, m->DriveQty, 1);
                if (listed) b.Add("TableTop", m->DriveName, 1, 0);
            }
        }
    } else if (node.MixedStacking) {
        if (lines && !listed) return;
        // Drives are pooled over the units before they are split, so two own units with 3 drives
        // each are split as 6. Units without drives are counted apart, because they are asked as
        // frames with AvailableDrive 0.
        std::int64_t own = 0, other = 0;
        int ownZero = 0, otherZero = 0;
        std::string_view otherName;  // a view of the node's own unit name
        for (const LibraryUnit& u : node.LibraryUnits) {
            const int d = u.Drives > 0 ? u.Drives : 0;
            if (u.UnitName == node.TapeDeviceName) {
                own += d;
                if (d == 0) ++ownZero;
            } else {
                other += d;
                if (d == 0) ++otherZero;
                otherName = u.UnitName;
            }
        }
        if (own > 0) {  // with no own drives, no own-drive query
            // A count too small for the larger bundles is asked once with AvailableDrive 101. The
            // test for a single drive is needed beside the threshold, which is 0 when 1 is the
            // sole size.
            if ((own == 1 && b.LastSizeIsOne()) || own < b.Threshold()) b.Add(config, "", 1, 101);
            else b.StackSplit(own, config, b.Sizes(), node.TapeDeviceName);
        }
        if (ownZero > 0) b.Add(config, "", ownZero, 0);
        if (other > 0) {
            b.StackSplit(other, config, KeptOrderSizes(planner, "TapeLibrary", "DriveOrderLimits", otherName),
                         otherName);
        }
        // A tapes-only expansion frame of another model is ordered too.
        if (otherZero > 0) b.Add(config, "", otherZero, 0, otherName);
    } else {
        if (lines && !listed) return;
        // Each unit is split on its own here: two units with 3 drives each are split as 3 and 3,
        // not as 6.
        for (const LibraryUnit& u : node.LibraryUnits) {
            const int d = u.Drives > 0 ? u.Drives : 0;
            if (d == 0) b.Add(config, "", 1, 0);
            else if ((d == 1 && b.LastSizeIsOne()) || d < b.Threshold()) b.Add(config, "", d, 101);
            else b.DriveSplit(d, config);
        }
    }

    // Cluster queries belong to the order lines alone and are added once per server with a cluster
    // name, so two servers that share a name give two queries.
    if (lines && listed && planner.SanMode == 0)
        for (const auto& server : planner.Servers)
            if (!server->ClusterName.empty())
                out.push_back({false, node.TapeDeviceName, "Cluster", server->ClusterName, 1, 0, 0});
}

// The first server's name is taken even when it is empty and a later server has one. The view
// stays good as long as that server's string is unchanged.
std::string_view FirstClusterName(const SolutionPlanner& planner) {
    return planner.Servers.empty() ? std::string_view() : std::string_view(planner.Servers.front()->ClusterName);
}

}  // namespace

// `query` must not be a view into planner.Bom.Question, which is cleared before the query is
// copied in.
const CatalogueAnswer* AskAdapterBom(SolutionPlanner& planner, AdapterBomMethod method, std::string_view query) {
    std::string& key = planner.Bom.Question;
    key.clear();
    key += static_cast<char>(method);
    key += query;
    return Ask(planner, key);
}

std::string AdapterBomQuery(std::string_view root, std::string_view name, std::string_view region,
                            std::string_view extra) {
    std::string q = "<" + std::string(root) + "><Name>" + xml::escapeText(name) + "</Name><Region>" +
                    xml::escapeText(region) + "</Region>";
    // `extra` goes in as markup, without escaping, so the caller has to escape any text inside it,
    // as AskQsbHbaBom does for the OS name.
    q += extra;
    q += "</" + std::string(root) + ">";
    return q;
}

const CatalogueAnswer* AskQsbHbaBom(SolutionPlanner& planner, std::string_view hba, std::string_view os,
                                    std::string_view region) {
    const std::string osPart = "<OS>" + xml::escapeText(os) + "</OS>";
    return AskAdapterBom(planner, AdapterBomMethod::QsbHba, AdapterBomQuery("QSBHBA", hba, region, osPart));
}

// False for a missing answer as well as for one without a BOM line, so the result does not tell
// the two apart.
bool HasBomLine(const CatalogueAnswer* answer) {
    if (!answer) return false;
    for (const CatalogueAnswer::Line& line : answer->Lines)
        if (line.Name == "BOM") return true;
    return false;
}

// A null quantity keeps the Quantity the catalogue wrote; the 0 passed in that case is not used.
// These two overloads copy a line without adding it to BomTotalPrice.
void AppendAnswerLine(const CatalogueAnswer& answer, const CatalogueAnswer::Line& line, xml::Node target,
                      const std::int64_t* quantity) {
    CopyLine(answer, line, target, quantity != nullptr, quantity ? *quantity : 0);
}
void AppendAnswerLine(const CatalogueAnswer& answer, const CatalogueAnswer::Line& line, std::string& target,
                      const std::int64_t* quantity) {
    answer.AppendLineMarkup(target, line, quantity);
}

// Goes past the cache and its counters and hands back the method's status, which Ask ignores. The
// key has the same form as in the cache. An empty one is refused first, since it has no method
// character to read.
com::HRESULT AskCatalogueDirectly(IQorvaXmlValidator& validator, const std::string& key, com::Variant* answer) {
    if (key.empty()) return com::E_INVALIDARG;
    return Call(validator, static_cast<BomMethod>(key.front()),
                com::Variant::string(com::BStr(std::string_view(key).substr(1))), answer);
}

std::int64_t LinePrice(std::int64_t price, std::int64_t quantity) {
    std::int64_t r;
    // A product that overflows has two non-zero factors, so differing signs mean it passed the
    // lower limit and equal signs the upper one.
    if (__builtin_mul_overflow(price, quantity, &r)) r = (price < 0) != (quantity < 0) ? kMin64 : kMax64;
    return r;
}

namespace {

// The order sizes of a device or media type as the call keeps them (read on first use); an
// empty list when nothing could be asked.
const std::vector<int>& KeptOrderSizes(SolutionPlanner& planner, std::string_view kind, std::string_view limitsElement,
                                       std::string_view name) {
    static const std::vector<int> kNone;
    // The key and the question are written into the cache's kept strings: a size list already
    // read is found without an allocation.
    std::string& key = planner.Bom.SizesKey;
    key.clear();
    key += kind;
    // The line break separates the two parts, so that kind "ab" with name "c" and kind "a" with
    // name "bc" do not make the same key.
    key += '\n';
    key += name;
    auto it = planner.Bom.OrderSizes.find(key);
    if (it == planner.Bom.OrderSizes.end()) {
        std::vector<int> read;
        std::string& question = planner.Bom.Question;
        question.clear();
        question += static_cast<char>(BomMethod::OrderLimits);
        question += "<ROOT>";
        AppendElement(question, "TapeDeviceType", kind);
        AppendElement(question, "TapeDeviceName", name);
        question += "</ROOT>";
        const CatalogueAnswer* answer = Ask(planner, question);
        auto add = [&](std::string_view text) {
            bool found = false;
            const int v = readInt(text, &found);
            // Text that is not a number and sizes below 1 are left out. The split loops divide by
            // these values, so a 0 in the list would stop them with a division by zero.
            if (found && v >= 1) read.push_back(v);
        };
        ForEachLine(answer, limitsElement, [&](const CatalogueAnswer::Line& limits) {
            if (limits.Element) {
                // The same two forms of a line as in CopyLine: read from the document element when
                // there is one, otherwise from the line's run of fields.
                for (const xml::Node& order : limits.Element.elements("Order")) add(order.text());
                return;
            }
            for (std::uint32_t i = 0; i < limits.FieldCount; ++i) {
                const CatalogueAnswer::Field& f = answer->Fields[limits.FirstField + i];
                if (f.Name == "Order") add(f.Text);
            }
        });
        if (!planner.GetValidator()) return kNone;  // nothing asked, nothing remembered
        // An empty list is stored too, so a device without usable sizes is not read again.
        it = planner.Bom.OrderSizes.emplace(key, std::move(read)).first;
    }
    return it->second;
}

}  // namespace

void ReadTapeDeviceOrderLimits(SolutionPlanner& planner, std::string_view kind, std::string_view limitsElement,
                               std::string_view name, std::vector<int>& sizes) {
    const std::vector<int>& kept = KeptOrderSizes(planner, kind, limitsElement, name);
    // Appends to the caller's list without clearing it, and copies the values so that the caller
    // does not hold on to the planner's stored list.
    sizes.insert(sizes.end(), kept.begin(), kept.end());
}

namespace {

void AppendBomQueryXml(std::string& text, const TapeConfigNode& node, const BomQuery& q, const std::string& region) {
    const std::string kind = q.Media ? std::string("Media") : TapeDeviceKindName(node.ComponentType);
    // The fixed parts are named so that the room below is worked out from the very strings that
    // are written. Anything added to the text must be added to that sum as well.
    constexpr std::string_view kOpen = "<TapeDevice>";
    constexpr std::string_view kDrive = "<DriveOrTape>1</DriveOrTape>";
    constexpr std::string_view kAvailable = "<AvailableDrive>";
    constexpr std::string_view kSlot = "</AvailableDrive><Slot>";
    constexpr std::string_view kClose = "</Slot></TapeDevice>";
    QueryWriter w(text, kOpen.size() + QueryWriter::Room(kind, q.Name) + kDrive.size() +
                            QueryWriter::Room("Configuration", q.Configuration) + QueryWriter::Room("Region", region) +
                            QueryWriter::Room("Option", q.Option) + kAvailable.size() + kSlot.size() + kClose.size() +
                            2 * QueryWriter::kIntRoom);
    w.Raw(kOpen);
    w.Element(kind, q.Name);
    // The text for media is exactly as long as kDrive, so the room counted with kDrive fits both.
    w.Raw(q.Media ? "<DriveOrTape>0</DriveOrTape>" : kDrive);
    w.Element("Configuration", q.Configuration);
    w.Element("Region", region);
    w.Element("Option", q.Option);
    w.Raw(kAvailable);
    w.Int(q.AvailableDrive);
    w.Raw(kSlot);
    w.Int(q.Slot);
    w.Raw(kClose);
}

}  // namespace

// Gives the text that follows the method character in the key of SendBomQuery when `region` is the
// planner's Region.
std::string BomQueryXml(const TapeConfigNode& node, const BomQuery& q, const std::string& region) {
    std::string text;
    AppendBomQueryXml(text, node, q, region);
    return text;
}

const CatalogueAnswer* SendBomQuery(SolutionPlanner& planner, const TapeConfigNode& node, const BomQuery& q) {
    // A query for nothing (multiplier 0, or a negative count from bad input) is not sent.
    if (q.Multiplier < 1) return nullptr;
    BomMethod method;
    // The device type is checked before Media is looked at, so even a media query returns nullptr
    // when its node is none of these four types.
    switch (node.ComponentType) {
        case kTapeLibrary: method = BomMethod::TapeLibrary; break;
        case kTapeDrive: method = BomMethod::TapeDrive; break;
        case kTapeAutoloader: method = BomMethod::TapeAutoloader; break;
        case kTapeEnclosure: method = BomMethod::TapeEnclosure; break;
        default: return nullptr;
    }
    if (q.Media) method = BomMethod::Media;
    std::string& key = planner.Bom.Question;
    key.clear();
    key += static_cast<char>(method);
    AppendBomQueryXml(key, node, q, planner.Region);
    // The answer's lines are read straight from the cache entry. The key buffer may be reused as
    // soon as this returns.
    return Ask(planner, key);
}

// ---- Query lists --------------------------------------------------------------------------

std::vector<BomQuery> DeviceBomQueries(SolutionPlanner& planner, const TapeConfigNode& node, BomUse use) {
    std::vector<BomQuery> out;
    const bool lines = use == BomUse::OrderLines;
    // Libraries pass even when not listed, because their modules can still need order lines;
    // LibraryQueries applies the node's flag itself.
    if (lines && !node.IncludeInBOM && node.ComponentType != kTapeLibrary) return out;
    out.reserve(8);  // room for the usual list at once
    // Stand-alone devices: the price asks AvailableDrive 1, the order lines 0.
    const int drive = lines ? 0 : 1;
    const std::string& name = node.TapeDeviceName;
    switch (node.ComponentType) {
        case kTapeEnclosure: {
            // Held in 64 bits so that doubling cannot overflow, then clamped by ToInt. With a DAS
            // cluster, 3 drives give one Cluster query and a Drive query with multiplier 6, for
            // the price and for the order lines alike.
            std::int64_t n = node.DriveQty;
            if (planner.HasDasCluster()) {
                out.push_back({false, name, "Cluster", FirstClusterName(planner), 1, drive, 0});
                n *= 2;
            }
            out.push_back({false, name, "Drive", name, ToInt(n), drive, 0});
            if (node.LvdCableOptionKit) out.push_back({false, name, "CableOptionKit", "", 1, drive, 0});
            break;
        }
        case kTapeDrive: {
            const std::string_view colour = node.ColorName.empty() ? std::string_view("NO") : std::string_view(node.ColorName);
            std::int64_t n = node.DriveQty;
            // The extra drive and the Cluster query are for the price only: with a DAS cluster, 3
            // drives are priced as 4, while the order lines ask for 3.
            if (!lines && planner.HasDasCluster()) {
                ++n;
                out.push_back({false, name, "Cluster", FirstClusterName(planner), 1, drive, 0});
            }
            out.push_back({false, name, "Color", colour, ToInt(n), drive, 0});
            if (node.LvdCableOptionKit) out.push_back({false, name, "CableOptionKit", "", 1, drive, 0});
            break;
        }
        case kTapeAutoloader:
            // A count of 0 or less is still put on the list here and in the cases above;
            // SendBomQuery is what drops it.
            out.push_back({false, name, "Drive", name, node.DriveQty, drive, 0});
            break;
        case kTapeLibrary:
            LibraryQueries(planner, node, use, out);
            break;
        default:
            break;
    }
    return out;
}

// Splits the cartridges into pack sizes in the catalogue's order. With packs of 20 and 5, 47
// cartridges give 2 × 20, 1 × 5 and 2 singles, while 43 give 2 × 20 and one pack of 5, because a
// rest below the last size is rounded up to one such pack.
std::vector<BomQuery> MediaBomQueries(SolutionPlanner& planner, const TapeConfigNode& first, const std::string& media,
                                      int cartridges) {
    std::vector<BomQuery> out;
    if (cartridges <= 0) return out;
    const std::vector<int>& sizes = KeptOrderSizes(planner, "Media", "TapeOrderLimits", media);
    if (sizes.empty()) return out;
    // Each size adds at most one query and the singles at most one more, so the list does not grow
    // past this.
    out.reserve(sizes.size() + 1);
    // The pack size travels in the query's AvailableDrive field. The `first` node supplies the
    // slot here and, later in SendBomQuery, the device type that lets the query through.
    auto add = [&](int multiplier, int pack) { out.push_back({true, media, "", "", multiplier, pack, first.ActiveSlot}); };
    int c = cartridges;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const int q = c / sizes[i];
        c %= sizes[i];
        if (q == 0) {
            if (i + 1 == sizes.size()) {
                add(1, sizes[i]);
                c = 0;
            }
            continue;
        }
        add(q, sizes[i]);
        if (c == 0) break;
    }
    if (c > 0) add(c, 1);  // what no pack size takes is ordered as single cartridges
    return out;
}

// ---- Category prices --------------------------------------------------------------------

std::int64_t QueryDeviceBomPrice(SolutionPlanner& planner, const TapeConfigNode& node, const BomQuery& q) {
    std::int64_t sum = 0;
    ForEachLine(SendBomQuery(planner, node, q), "BOM", [&](const CatalogueAnswer::Line& line) {
        AddSaturated(sum, LinePrice(line.Price, LineQuantity(line, q.Multiplier)));
    });
    return sum;
}

std::int64_t PriceDeviceQueries(SolutionPlanner& planner, const TapeConfigNode& node,
                                const std::vector<BomQuery>& queries) {
    std::int64_t sum = 0;
    for (const BomQuery& q : queries) AddSaturated(sum, QueryDeviceBomPrice(planner, node, q));
    return sum;
}

std::int64_t PriceLibraryForCategory(SolutionPlanner& planner, const TapeConfigNode& node) {
    return PriceDeviceQueries(planner, node, DeviceBomQueries(planner, node, BomUse::CategoryPrice));
}
std::int64_t PriceDriveForCategory(SolutionPlanner& planner, const TapeConfigNode& node) {
    return PriceDeviceQueries(planner, node, DeviceBomQueries(planner, node, BomUse::CategoryPrice));
}
std::int64_t PriceAutoloaderForCategory(SolutionPlanner& planner, const TapeConfigNode& node) {
    return PriceDeviceQueries(planner, node, DeviceBomQueries(planner, node, BomUse::CategoryPrice));
}
std::int64_t PriceEnclosureForCategory(SolutionPlanner& planner, const TapeConfigNode& node) {
    return PriceDeviceQueries(planner, node, DeviceBomQueries(planner, node, BomUse::CategoryPrice));
}

// Adds to the price already in the solution rather than replacing it, so calling it twice for one
// device counts that device twice. BomTotalPrice is not touched.
void PriceDeviceForCategory(SolutionPlanner& planner, const TapeConfigNode& node, Solution& solution) {
    AddSaturated(solution.Price, PriceDeviceQueries(planner, node, DeviceBomQueries(planner, node, BomUse::CategoryPrice)));
}

void PriceMediaForCategory(SolutionPlanner& planner, const TapeConfigNode& first, Solution& solution,
                           const MediaCount& media) {
    AddSaturated(solution.Price,
                 PriceDeviceQueries(planner, first, MediaBomQueries(planner, first, media.Media, media.Cartridges)));
}

std::int64_t GetCapacity(const TapeConfigNode& node) {
    // The value 2 counts as 0 and other values are added as they are. With Cartridge_Max 24, a
    // flag of 1 and a capacity of 400 the result is 25 × 400 = 10,000, computed in 64 bits.
    const int cleaning = node.CleaningTapeEnabled == 2 ? 0 : node.CleaningTapeEnabled;
    return (static_cast<std::int64_t>(node.Cartridge_Max) + cleaning) * node.CartridgeCapacity;
}

double GetPerformance(const TapeConfigNode& node) { return node.Drives_Max * node.BackupRatePerDriveInGPH; }

// ---- Media list -------------------------------------------------------------------------

void CollectSolutionMedia(SolutionPlanner& planner, const Solution* solution) {
    if (!solution) return;
    std::vector<MediaCount>& list = planner.SolutionMediaCounts;
    list.clear();
    auto add = [&](const std::string& name, int count) {
        for (MediaCount& m : list)
            if (m.Media == name) {
                m.Cartridges = ToInt(static_cast<std::int64_t>(m.Cartridges) + count);
                return;
            }
        list.push_back({name, count});
    };
    bool archival = false;
    // Puts the archival cartridges in once, under the media of the first device, whether or not
    // that device is listed. It pushes an entry of its own without looking for one with the same
    // name.
    auto addArchival = [&](const std::string& media) {
        if (solution->ArchivalCartridges > 0 && !archival) {
            list.push_back({media, solution->ArchivalCartridges});
            archival = true;
        }
    };
    for (const auto& node : solution->Devices) {
        if (!node->Modules.empty()) {
            for (const auto& m : node->Modules)
                if (m->IncludeInBOM) add(m->DriveName, m->CartridgeQty);
            addArchival(node->Media);
        } else {
            // The order matters: `add` then finds the archival entry and merges into it. 10
            // archival and 20 normal cartridges of one media become a single entry of 30, which is
            // split into packs as one amount.
            addArchival(node->Media);
            if (node->IncludeInBOM) add(node->Media, node->CartridgeQty);
        }
    }
}

// ---- Regional order lines ---------------------------------------------------------------

namespace {

// The order-line writers below write into a region's element of a document (xml::Node) or into
// the region's markup text (std::string); both give the same lines.
template <typename Target>
void DeviceBomAnswerTo(SolutionPlanner& planner, const TapeConfigNode& node, const BomQuery& q, Target& target) {
    const CatalogueAnswer* answer = SendBomQuery(planner, node, q);
    ForEachLine(answer, "BOM", [&](const CatalogueAnswer::Line& line) {
        const std::int64_t quantity = LineQuantity(line, q.Multiplier);
        // A quantity of 0 has already become 1 and the multiplier is at least 1, so this drops
        // lines with a negative catalogue quantity, from both the output and the total.
        if (quantity >= 1) AppendLine(planner, target, *answer, line, quantity);
    });
}

template <typename Target>
void DeviceBomLinesTo(SolutionPlanner& planner, const TapeConfigNode& node, Target& boms) {
    for (const BomQuery& q : DeviceBomQueries(planner, node, BomUse::OrderLines)) DeviceBomAnswerTo(planner, node, q, boms);
}

template <typename Target>
void MediaBomLinesTo(SolutionPlanner& planner, const TapeConfigNode& first, Target& boms, const MediaCount& media) {
    for (const BomQuery& q : MediaBomQueries(planner, first, media.Media, media.Cartridges))
        DeviceBomAnswerTo(planner, first, q, boms);
}

template <typename Target>
void CleaningTapeBomLinesTo(SolutionPlanner& planner, const TapeConfigNode& node, Target& boms) {
    int queries = 0;
    // When there are modules, their flags decide and the node's own are not read: three listed
    // modules with cleaning enabled give the lines three times.
    if (!node.Modules.empty()) {
        for (const auto& m : node.Modules)
            if (m->CleaningTapeEnabled == 1 && m->IncludeInBOM) ++queries;
    } else if (node.CleaningTapeEnabled == 1 && node.IncludeInBOM) {
        queries = 1;
    }
    if (queries == 0) return;
    // The key stays in the shared buffer for the whole loop, which holds as long as nothing in the
    // loop asks another question. From the second round on, Ask finds the stored answer unless
    // there was no validator.
    const std::string& key = DeviceQueryKey(planner.Bom.Question, BomMethod::CleaningTape,
                                            TapeDeviceKindName(node.ComponentType), node.TapeDeviceName, planner.Region);
    for (int i = 0; i < queries; ++i) {
        const CatalogueAnswer* answer = Ask(planner, key);
        ForEachLine(answer, "BOM", [&](const CatalogueAnswer::Line& line) {
            // The line keeps its own quantity; the total takes price × that quantity (a line
            // without a quantity counts once).
            CopyLine(*answer, line, boms, false, 0);
            AddSaturated(planner.BomTotalPrice, LinePrice(line.Price, line.QuantityFound ? line.Quantity : 1));
        });
    }
}

template <typename Target>
void AccessoryLinesTo(SolutionPlanner& planner, const TapeConfigNode& node, Target& accessories) {
    const std::string& key = DeviceQueryKey(planner.Bom.Question, BomMethod::Accessory,
                                            TapeDeviceKindName(node.ComponentType), node.TapeDeviceName, planner.Region);
    const CatalogueAnswer* answer = Ask(planner, key);
    ForEachLine(answer, "Accessory", [&](const CatalogueAnswer::Line& line) {
        // There is no multiplier: an accessory's quantity is the catalogue's own, with 0 taken as
        // 1. It is not scaled by drives or libraries.
        AppendLine(planner, accessories, *answer, line, line.Quantity == 0 ? 1 : line.Quantity);
    });
}

template <typename Target>
void KitBomLinesTo(SolutionPlanner& planner, const TapeConfigNode& node, int passThru, int extenders, Target& boms,
                   const std::string& name) {
    // One key for both methods: only its method character differs.
    std::string& key = DeviceQueryKey(planner.Bom.Question, BomMethod::PassThru, TapeDeviceKindName(node.ComponentType),
                                      name.empty() ? node.TapeDeviceName : name, planner.Region);
    auto append = [&](BomMethod method, int count) {
        if (count <= 0) return;
        // Changing the first character is allowed after an earlier Ask, because the cache holds
        // its own copy of the key and not this buffer.
        key.front() = static_cast<char>(method);
        const CatalogueAnswer* answer = Ask(planner, key);
        ForEachLine(answer, "BOM", [&](const CatalogueAnswer::Line& line) {
            // The product is used as it is, without LineQuantity's step from 0 to 1, so a line
            // with quantity 0 is copied with Quantity 0 and adds nothing to the total.
            AppendLine(planner, boms, *answer, line, static_cast<std::int64_t>(line.Quantity) * count);
        });
    };
    append(BomMethod::PassThru, passThru);
    append(BomMethod::Extender, extenders);
}

template <typename Target>
void PassThruAndExtenderLinesTo(SolutionPlanner& planner, const TapeConfigNode& node, Target& boms) {
    if (!node.PassthruSupport) return;
    const bool rackMounted = planner.DefaultRackMount != 0;
    if (node.Type == "TRV") {
        const std::int64_t n = static_cast<std::int64_t>(node.Libraries) + node.OtherLibCnt;
        if (n <= 1 || !rackMounted) return;
        if (!node.MixedStacking) {
            // One pass-through kit serves the stack, and libraries from the third on need an
            // extender each: 5 libraries give 1 kit and 3 extenders.
            KitBomLinesTo(planner, node, 1, node.Libraries > 2 ? node.Libraries - 2 : 0, boms, "");
            return;
        }
        // Libraries 3..n take the stacking order's models in turn; counted per model without
        // walking every library.
        const auto& order = node.MixedStackingOrder;
        std::int64_t own = 0, other = 0;
        std::string otherName;
        if (!order.empty() && n >= 3) {
            const std::int64_t len = static_cast<std::int64_t>(order.size());
            // Counts the m in 0..x that fall on entry idx when the order repeats every len. The
            // two calls below subtract the part 0..1, which stands for the first two libraries.
            // With the order A, B and n = 5, m runs over 2, 3, 4, so A gets 3 - 1 = 2 and B gets 2
            // - 1 = 1.
            auto upTo = [&](std::int64_t x, std::int64_t idx) { return x >= idx ? (x - idx) / len + 1 : 0; };
            for (std::int64_t idx = 0; idx < len; ++idx) {
                // library j uses entry (j - 1) mod len, for j = 3..n, i.e. m = j - 1 in 2..n-1
                const std::int64_t count = upTo(n - 1, idx) - upTo(1, idx);
                if (order[idx].TapeDeviceName == node.TapeDeviceName) own += count;
                else other += count;
            }
            // Looks backwards for the last library of another model. The order repeats, so at most
            // len libraries need checking; with the order A, B, own model A and n = 5, library 5
            // is A and library 4 gives B.
            for (std::int64_t j = n; j >= 3 && j > n - len; --j) {
                const std::string& model = order[(j - 1) % len].TapeDeviceName;
                if (model != node.TapeDeviceName) {
                    otherName = model;
                    break;
                }
            }
        }
        // The single pass-through kit is asked under the node's own model. The second call asks
        // for extenders alone, so the kit is not ordered twice.
        KitBomLinesTo(planner, node, 1, ToInt(own), boms, "");
        if (other > 0) KitBomLinesTo(planner, node, 0, ToInt(other), boms, otherName);
    } else if (node.Type == "KVD") {
        // Uses Libraries alone, without OtherLibCnt or the stacking order. Without rack mounting
        // both counts are 0 and KitBomLinesTo sends no question.
        const int passThru = node.Libraries > 1 && rackMounted ? 1 : 0;
        const int extenders = node.Libraries > 2 && rackMounted ? node.Libraries - 2 : 0;
        KitBomLinesTo(planner, node, passThru, extenders, boms, "");
    }
}

}  // namespace

// The overloads from here on pick the template's target type, as the templates are not visible
// outside. Lines are appended and BomTotalPrice grows with each call without being reset here, so
// a repeated call counts again. A string target must not be planner.Bom.Question, which the
// questions overwrite.
void AppendDeviceBomAnswer(SolutionPlanner& planner, const TapeConfigNode& node, const BomQuery& q, xml::Node target) {
    DeviceBomAnswerTo(planner, node, q, target);
}
void AppendDeviceBomAnswer(SolutionPlanner& planner, const TapeConfigNode& node, const BomQuery& q,
                           std::string& target) {
    DeviceBomAnswerTo(planner, node, q, target);
}
void AppendDeviceBomLines(SolutionPlanner& planner, const TapeConfigNode& node, xml::Node boms) {
    DeviceBomLinesTo(planner, node, boms);
}
void AppendDeviceBomLines(SolutionPlanner& planner, const TapeConfigNode& node, std::string& boms) {
    DeviceBomLinesTo(planner, node, boms);
}
void AppendMediaBomLines(SolutionPlanner& planner, const TapeConfigNode& first, xml::Node boms, const MediaCount& media) {
    MediaBomLinesTo(planner, first, boms, media);
}
void AppendMediaBomLines(SolutionPlanner& planner, const TapeConfigNode& first, std::string& boms,
                         const MediaCount& media) {
    MediaBomLinesTo(planner, first, boms, media);
}
void AppendCleaningTapeBomLines(SolutionPlanner& planner, const TapeConfigNode& node, xml::Node boms) {
    CleaningTapeBomLinesTo(planner, node, boms);
}
void AppendCleaningTapeBomLines(SolutionPlanner& planner, const TapeConfigNode& node, std::string& boms) {
    CleaningTapeBomLinesTo(planner, node, boms);
}
void AppendAccessoryLines(SolutionPlanner& planner, const TapeConfigNode& node, xml::Node accessories) {
    AccessoryLinesTo(planner, node, accessories);
}
void AppendAccessoryLines(SolutionPlanner& planner, const TapeConfigNode& node, std::string& accessories) {
    AccessoryLinesTo(planner, node, accessories);
}
void AppendPassThruAndExtenderLines(SolutionPlanner& planner, const TapeConfigNode& node, xml::Node boms) {
    PassThruAndExtenderLinesTo(planner, node, boms);
}
void AppendPassThruAndExtenderLines(SolutionPlanner& planner, const TapeConfigNode& node, std::string& boms) {
    PassThruAndExtenderLinesTo(planner, node, boms);
}
// An empty `name` means the node's own model, and a count of 0 or less skips that kind of kit.
void AppendKitBomLines(SolutionPlanner& planner, const TapeConfigNode& node, int passThru, int extenders,
                       xml::Node boms, const std::string& name) {
    KitBomLinesTo(planner, node, passThru, extenders, boms, name);
}
void AppendKitBomLines(SolutionPlanner& planner, const TapeConfigNode& node, int passThru, int extenders,
                       std::string& boms, const std::string& name) {
    KitBomLinesTo(planner, node, passThru, extenders, boms, name);
}

}  // namespace qorva::planner
