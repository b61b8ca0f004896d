// UTF-8 text as the renderer needs it: cutting to a byte length without splitting a
// character, and the character column of a byte offset for error messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace report {

// The engines hand texts back in short strings of at most this many bytes.
inline constexpr size_t ShortTextBytes = 255;

// The longest start of `text` of at most `maxBytes` bytes that ends on a character
// boundary. A malformed byte counts as a character of its own.
std::string_view CutUtf8(std::string_view text, size_t maxBytes = ShortTextBytes);

// How many characters `text` holds (malformed bytes count one each).
size_t Utf8Length(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or codes past U+10FFFF);
// when not, `badOffset` gets the offset of the first bad byte.
bool ValidUtf8(std::string_view text, size_t* badOffset = nullptr);

// `code` (up to U+10FFFF) appended as UTF-8.
void AppendUtf8(std::string& out, char32_t code);

// ASCII letters compared without regard to case; other bytes as they are.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace report
