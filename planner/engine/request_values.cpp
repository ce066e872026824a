#include "planner/engine/request_values.h"

#include <algorithm>

#include "common/numbers.h"

namespace qorva::planner {

namespace {

// A refused text is quoted at most this long: the description names the value, it need not copy
// a runaway text whole.
constexpr std::size_t kQuotedTextLimit = 64;

// "a, b or c", each item in `words`.
template <typename T, typename Words>
std::string listed(std::initializer_list<T> items, Words&& words) {
    std::string out;
    std::size_t i = 0;
    for (const T& item : items) {
        if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
        out += words(item);
        ++i;
    }
    return out;
}

}  // namespace

bool IsPriceRegion(std::string_view region) {
    return std::find(std::begin(kPriceRegions), std::end(kPriceRegions), region) != std::end(kPriceRegions);
}

RefusedValue::RefusedValue(std::string_view element, std::string_view text, std::string accepted)
    : Element(element), Text(text), Accepted(std::move(accepted)) {
    if (Text.size() > kQuotedTextLimit) Text = Text.substr(0, kQuotedTextLimit) + "...";
}

InputError RefusalError(const RefusedValue& refused, const std::string& componentName, const std::string& owner) {
    return InputError(componentName, "The " + refused.Element + " \"" + refused.Text + "\" of " + owner +
                                          " cannot be sized. Accepted: " + refused.Accepted + ".");
}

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
    if (!found) return std::nullopt;
    if (v < least || v > most)
        throw RefusedValue(element, text,
                           "a whole number from " + std::to_string(least) + " to " + std::to_string(most));
    return static_cast<std::int32_t>(v);
}

void BoundedIntoField(std::string_view element, std::string_view text, int& field, std::int32_t least) {
    if (const std::optional<std::int32_t> v = ReadBounded(element, text, least)) field = *v;
}

std::optional<std::int32_t> ReadChoice(std::string_view element, std::string_view text,
                                       std::initializer_list<std::int32_t> choices) {
    bool found = false;
    const std::int64_t v = readLong(text, &found);
    if (!found) return std::nullopt;
    for (const std::int32_t c : choices)
        if (v == c) return c;
    throw RefusedValue(element, text, listed(choices, [](std::int32_t c) { return std::to_string(c); }));
}

void RequireText(std::string_view element, std::string_view text, std::initializer_list<std::string_view> choices) {
    for (const std::string_view c : choices)
        if (text == c) return;
    throw RefusedValue(element, text, listed(choices, [](std::string_view c) {
                           return c.empty() ? std::string("an empty text") : std::string(c);
                       }));
}

}  // namespace qorva::planner
