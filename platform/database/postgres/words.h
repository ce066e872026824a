// A word compared with a key or name of the parser's tree, inline: its length first, then its
// bytes. The tree's readers compare each key with dozens of words, most of another length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qorva::db::pgjudge {

template <std::size_t N>
inline bool isWord(std::string_view text, const char (&word)[N]) {
    return text.size() == N - 1 && std::char_traits<char>::compare(text.data(), word, N - 1) == 0;
}

}  // namespace qorva::db::pgjudge
