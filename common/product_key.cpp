/*
 * Reads values of the product key from the registry store in two forms: readProductValue gives
 * usable text, with numbers in decimal, and readProductValueData gives the stored bytes,
 * terminators included. Both ask for the store on each call and turn a std::exception into
 * nullopt, so a caller cannot tell a missing value from an unreadable store. joinFolder makes a
 * path from a folder text read this way.
 */
#include "common/product_key.h"

#include "common/log.h"
#include "platform/registry/registry.h"

namespace qorva {

std::optional<std::string> readProductValue(std::string_view name, std::size_t bufferBytes) {
    try {
        auto v = registry::Store::fromEnvironment().getValue(kProductKey, name);
        if (!v) return std::nullopt;
        std::string text;
        switch (v->type) {
            case registry::ValueType::DWord:
            case registry::ValueType::QWord: text = std::to_string(v->number); break;
            case registry::ValueType::Binary: text.assign(v->bytes.begin(), v->bytes.end()); break;
            case registry::ValueType::MultiString:
                text = v->strings.empty() ? std::string() : v->strings.front();
                break;
            default: text = v->text;
        }
        // The length test comes first, so an overlong text is dropped without the NUL warning.
        // With 100 bytes, 99 characters pass and 100 do not.
        if (text.size() + 1 > bufferBytes) return std::nullopt;
        // A NUL byte would cut the text wherever it is used as a path: the value is invalid.
        if (text.find('\0') != std::string::npos) {
            log::warning("product key", "value " + std::string(name) + " holds a NUL byte and is ignored");
            return std::nullopt;
        }
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> readProductValueData(std::string_view name, std::size_t bufferBytes) {
    try {
        auto v = registry::Store::fromEnvironment().getValue(kProductKey, name);
        if (!v) return std::nullopt;
        std::string data;
        // Shifting takes the lowest byte first whatever the machine's own byte order: a DWORD 0x41
        // becomes the bytes 41 00 00 00.
        auto littleEndian = [&](int bytes) {
            for (int i = 0; i < bytes; ++i) data += static_cast<char>((v->number >> (8 * i)) & 0xff);
        };
        switch (v->type) {
            case registry::ValueType::DWord: littleEndian(4); break;
            case registry::ValueType::QWord: littleEndian(8); break;
            case registry::ValueType::Binary: data.assign(v->bytes.begin(), v->bytes.end()); break;
            case registry::ValueType::MultiString:
                // The strings "a" and "b" give a, NUL, b, NUL, NUL, so 5 bytes count against
                // bufferBytes.
                for (const std::string& s : v->strings) data.append(s).push_back('\0');
                data.push_back('\0');
                break;
            default: data.append(v->text).push_back('\0');
        }
        if (data.size() > bufferBytes) return std::nullopt;
        return data;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> readXmlPath() { return readProductValue("XMLPath", 100); }

std::string joinFolder(std::string_view folder, std::string_view file) {
    std::string out(folder);
    for (char& c : out)
        if (c == '\\') c = '/';
    // An empty folder gets no separator, so the file name stays relative instead of landing at the
    // root.
    if (!out.empty() && out.back() != '/') out += '/';
    out += file;
    return out;
}

}  // namespace qorva
