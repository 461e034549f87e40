// UTF-8 decoding and encoding of single characters, shared by the quoting and JSON
// escaping code.
//
//   uint32_t r;
//   size_t n = base::DecodeRune(text, &r);  // 0: the first byte starts no valid sequence
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Decodes the sequence at the start of `s`; returns its length, or 0 when the first byte
// starts none (stray continuation byte, overlong form, surrogate, past U+10FFFF, cut short).
size_t DecodeRune(std::string_view s, uint32_t* rune);
// Appends `r` as UTF-8; a value that is no character becomes U+FFFD.
void AppendRune(std::string& out, uint32_t r);

// `text` as valid UTF-8 for names that may be in another encoding (file names): valid
// sequences are kept, and each byte that starts none is read as the Latin-1 character of
// its value (0xE9 becomes U+00E9), so no byte is lost from sight.
std::string Utf8OrLatin1(std::string_view text);

}  // namespace base
