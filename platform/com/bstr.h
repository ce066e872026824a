// Automation string: UTF-8 text that can also be null (distinct from empty).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorva::com {

class BStr {
public:
    BStr() = default;                                   // null
    BStr(std::string_view s) : value_(std::string(s)) {}  // NOLINT: implicit from text
    BStr(const char* s) : value_(std::string(s)) {}      // NOLINT
    BStr(std::string s) : value_(std::move(s)) {}        // NOLINT
    static BStr null() { return BStr(); }

    bool isNull() const { return !value_.has_value(); }
    // Null reads as empty text.
    const std::string& str() const {
        static const std::string empty;
        return value_ ? *value_ : empty;
    }
    std::size_t length() const { return value_ ? value_->size() : 0; }
    bool operator==(const BStr& o) const { return value_ == o.value_; }

private:
    std::optional<std::string> value_;
};

}  // namespace qorva::com
