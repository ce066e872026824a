// 128-bit identifiers of classes, interfaces and type libraries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qorva::com {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    bool operator==(const Guid&) const = default;
    auto operator<=>(const Guid&) const = default;

    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex).
    std::string toString() const;
    // Accepts the braced form and the bare form, any case. nullopt when malformed.
    static std::optional<Guid> parse(std::string_view text);
    // Compile-time-friendly construction from the braced or bare form; throws on a malformed text.
    static Guid fromString(std::string_view text);
    static Guid generate();
};

inline constexpr Guid kNullGuid{};

}  // namespace qorva::com

template <>
struct std::hash<qorva::com::Guid> {
    std::size_t operator()(const qorva::com::Guid& g) const noexcept {
        std::size_t h = g.data1;
        h = h * 131 + g.data2;
        h = h * 131 + g.data3;
        for (auto b : g.data4) h = h * 131 + b;
        return h;
    }
};
