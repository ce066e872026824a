/*
 * Turns the texts of request values into numbers or accepted choices, and words the warnings and
 * errors about them. A text without a number leaves the caller's default in place, with a warning
 * unless it is blank. A number out of range or a text outside the choices throws RefusedValue,
 * which RefusalError turns into an InputError naming the owner. ReadingOwner objects form a chain
 * per thread, from which warnings learn whose value is being read; they must end in the reverse
 * order of their creation, as local objects do.
 */
#include "planner/engine/request_values.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/log.h"
#include "common/numbers.h"

namespace qorva::planner {

namespace {

// A refused text is quoted at most this long: the description names the value, it need not copy
// a runaway text whole.
constexpr std::size_t kQuotedTextLimit = 64;

// "a, b or c", each item in `words`.
template <typename Items, typename Words>
std::string listed(const Items& items, Words&& words) {
    std::string out;
    std::size_t i = 0;
    for (const auto& item : items) {
        if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
        out += words(item);
        ++i;
    }
    return out;
}

// The innermost owner of the values being read on this thread (null outside the reader).
thread_local const ReadingOwner* innermostOwner = nullptr;

// The text of a value as a warning quotes it: at most kQuotedTextLimit bytes, and every control
// character written as \xNN, so that the warning stays one line.
std::string quotedForLog(std::string_view text) {
    std::string out;
    // The limit counts bytes before escaping: 64 control characters still grow to 256 characters
    // of output.
    const std::string_view shown = text.substr(0, kQuotedTextLimit);
    for (const char c : shown) {
        // Where char is signed, a byte from 0x80 up would be negative: without the cast it would
        // pass the test below 0x20 and index kHex out of range. A line feed comes out as \x0A.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    if (text.size() > kQuotedTextLimit) out += "...";
    return out;
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string ownerWords() { return innermostOwner ? innermostOwner->Words() : std::string("the request"); }

}  // namespace

// outer_ takes the previous innermost owner before the body replaces it; the destructor puts it
// back.
ReadingOwner::ReadingOwner() : kind_(Kind::Request), outer_(innermostOwner) { innermostOwner = this; }

ReadingOwner::ReadingOwner(Kind kind, std::string_view name, int index)
    : kind_(kind), name_(name), index_(index), outer_(innermostOwner) {
    innermostOwner = this;
}

ReadingOwner::~ReadingOwner() { innermostOwner = outer_; }

// Built on demand by walking outwards through outer_: an unnamed volume at index 1 inside server
// DB1 gives "volume 2 of server DB1", and a schedule puts its own words before that.
std::string ReadingOwner::Words() const {
    switch (kind_) {
        case Kind::Server: return ServerOwner(std::string(name_), index_);
        case Kind::Volume:
            return VolumeOwner(std::string(name_), index_, outer_ ? outer_->Words() : std::string("its server"));
        case Kind::Schedule:
            return "the " + std::string(name_) + " schedule of " + (outer_ ? outer_->Words() : std::string("its volume"));
        default: return "the request";
    }
}

// Finds where the number in the text ends, without changing what the caller reads. It warns when
// there is no number or when something other than blanks follows it.
void WarnLenientNumber(std::string_view element, std::string_view text, bool decimal) {
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first])) ++first;
    // A blank text counts as a missing value, which is no cause for a warning.
    if (first == text.size()) return;
    std::string read;
    std::size_t end = first;
    if (decimal) {
        // strtod needs a terminated string, which a view does not promise, hence the copy.
        const std::string copy(text.substr(first));
        char* stop = nullptr;
        const double v = std::strtod(copy.c_str(), &stop);
        end = first + static_cast<std::size_t>(stop - copy.c_str());
        if (end > first) read = formatDouble(v, "%g");
    } else {
        if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
        // Digits are counted from after the sign, so that a lone "-" is no number and end goes
        // back to first.
        const std::size_t digits = end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > digits) read = formatInt(readLong(text));
        else end = first;
    }
    std::size_t rest = end;
    while (rest < text.size() && isBlank(text[rest])) ++rest;
    // "12 " passes silently; "12 GB" stops at the G and is reported as read as 12.
    if (!read.empty() && rest == text.size()) return;
    const std::string head = "The " + std::string(element) + " \"" + quotedForLog(text) + "\" of " + ownerWords();
    log::warning("planner", read.empty() ? head + " holds no number: it is read as if it were missing."
                                         : head + " is read as " + read + ": the text after the number is ignored.");
}

void WarnSkippedDay(std::string_view text) {
    log::warning("planner", "The Day \"" + quotedForLog(text) + "\" of " + ownerWords() +
                                " is none of SUN, MON, TUE, WED, THU, FRI, SAT: the schedule is skipped.");
}

// The owner's words are passed in, so this warning does not depend on an open ReadingOwner.
void WarnAdapterForLanClient(const std::string& owner, std::string_view hba, std::string_view clientType) {
    const std::string marked = clientType.empty() ? std::string("it has no ServerClientType, which is written as LAN")
                                                  : "its ServerClientType is \"" + quotedForLog(clientType) + "\"";
    log::warning("planner", "The HBA \"" + quotedForLog(hba) + "\" of " + owner +
                                " is billed (IncludeHBAInBOM) for a server drawn as a LAN client, on Ethernet: " +
                                marked + ". Mark it SAN to draw it on the switch, or leave its adapter out of the bill.");
}

// place counts from 1 across the request, so an unnamed third switch is called "Interconnect 3".
void WarnUnusedSwitch(std::string_view name, int place, std::string_view firstName) {
    auto named = [](std::string_view n, int at) {
        return n.empty() ? "Interconnect " + std::to_string(at) : "Interconnect \"" + quotedForLog(n) + "\"";
    };
    log::warning("planner", "The " + named(name, place) + " of the request is not used: one switch is read, the first (" +
                                named(firstName, 1) + "), and its MaxPorts are the free ports of the SAN.");
}

std::int32_t ReadRequestNumber(std::string_view element, std::string_view text, bool* found) {
    WarnLenientNumber(element, text);
    return readInt(text, found);
}

void RequestNumberIntoField(std::string_view element, std::string_view text, int& field) {
    bool found = false;
    const std::int32_t v = ReadRequestNumber(element, text, &found);
    // Without a number the field keeps the value it had, which serves as the default.
    if (found) field = v;
}

std::string ListedChoices(const std::vector<std::string>& choices) {
    return listed(choices, [](const std::string& c) { return c; });
}

bool IsPriceRegion(std::string_view region) {
    return std::find(std::begin(kPriceRegions), std::end(kPriceRegions), region) != std::end(kPriceRegions);
}

RefusedValue::RefusedValue(std::string_view element, std::string_view text, std::string accepted, std::string why)
    : Element(element), Text(text), Accepted(std::move(accepted)), Why(std::move(why)) {
    if (Text.size() > kQuotedTextLimit) Text = Text.substr(0, kQuotedTextLimit) + "...";
}

// For a Category of FAST the text reads: The Category "FAST" of the request cannot be sized.
// Accepted: GOOD, BETTER, BEST or ALL, in any letter case. A non-empty Why follows "sized" after a
// colon.
InputError RefusalError(const RefusedValue& refused, const std::string& componentName, const std::string& owner) {
    const std::string why = refused.Why.empty() ? std::string() : ": " + refused.Why;
    return InputError(componentName, "The " + refused.Element + " \"" + refused.Text + "\" of " + owner +
                                          " cannot be sized" + why + ". Accepted: " + refused.Accepted + ".");
}

// Indexes count from 0 and are shown from 1, so an unnamed server at index 0 is "server 1".
std::string ServerOwner(const std::string& serverName, int serverIndex) {
    return serverName.empty() ? "server " + std::to_string(serverIndex + 1) : "server " + serverName;
}

std::string VolumeOwner(const std::string& volumeName, int volumeIndex, const std::string& server) {
    return (volumeName.empty() ? "volume " + std::to_string(volumeIndex + 1) : "volume " + volumeName) + " of " + server;
}

std::optional<std::int32_t> ReadBounded(std::string_view element, std::string_view text, std::int32_t least,
                                        std::int32_t most) {
    bool found = false;
    // Read in 64 bits, so that a number the 32-bit field would saturate is seen as out of range.
    const std::int64_t v = readLong(text, &found);
    // Both bounds are accepted values. A text without a number skips this test and returns
    // nullopt, so it is never refused.
    if (found && (v < least || v > most))
        throw RefusedValue(element, text,
                           "a whole number from " + std::to_string(least) + " to " + std::to_string(most));
    // A refused value is answered by its error alone; one that is kept may have been read leniently.
    WarnLenientNumber(element, text);
    if (!found) return std::nullopt;
    // The range test has kept v within two 32-bit bounds, so the cast loses nothing.
    return static_cast<std::int32_t>(v);
}

void BoundedIntoField(std::string_view element, std::string_view text, int& field, std::int32_t least) {
    if (const std::optional<std::int32_t> v = ReadBounded(element, text, least)) field = *v;
}

std::optional<std::int32_t> ReadChoice(std::string_view element, std::string_view text,
                                       std::initializer_list<std::int32_t> choices) {
    bool found = false;
    const std::int64_t v = readLong(text, &found);
    if (!found) {
        WarnLenientNumber(element, text);
        return std::nullopt;
    }
    // Compared in 64 bits, so 4294967297 cannot wrap round to choice 1. A listed number with
    // trailing text is still accepted, with a warning.
    for (const std::int32_t c : choices)
        if (v == c) {
            WarnLenientNumber(element, text);
            return c;
        }
    throw RefusedValue(element, text, listed(choices, [](std::int32_t c) { return std::to_string(c); }));
}

// Letter case counts, and an empty text passes only when it is listed. With DAS, SAN and "" as
// choices, "das" is refused and the error offers "DAS, SAN or an empty text".
void RequireText(std::string_view element, std::string_view text, std::initializer_list<std::string_view> choices) {
    for (const std::string_view c : choices)
        if (text == c) return;
    throw RefusedValue(element, text, listed(choices, [](std::string_view c) {
                           return c.empty() ? std::string("an empty text") : std::string(c);
                       }));
}

}  // namespace qorva::planner
