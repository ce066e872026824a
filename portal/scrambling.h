// Text scrambling of clsUtilities (Encrypt / Decrypt): a fixed, keyless per-character transform
// that keeps a text from being read at a glance. It is obfuscation, not encryption: anyone with
// this code undoes it, so it must never protect a secret (passwords are kept as hashes).
//
// Each character is taken by its code in the single-byte code page Windows-1252 (characters the
// code page lacks count as "?"); a code c becomes c * 2 + 3, so the codes 0 to 126 (all of ASCII
// but DEL) can be scrambled and anything higher fails the whole text with error 5.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorva::portal {

inline constexpr int kScrambleMultiplier = 2;
inline constexpr int kScrambleAddend = 3;
// Texts of this many characters or more fail with the overflow error (6).
inline constexpr std::size_t kScrambleMaxLength = 32767;

// The scrambled text (UTF-8 in and out), or the error number 5 (a character that cannot be
// scrambled) or 6 (too long). 0 on success.
int scrambleText(std::string_view source, std::string& out);
int unscrambleText(std::string_view source, std::string& out);

// The single-byte code of a character (code point) in Windows-1252, '?' when it has none; and
// the character of a code.
int codePageCode(char32_t c);
char32_t codePageCharacter(int code);

}  // namespace qorva::portal
