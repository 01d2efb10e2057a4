// Text encodings: UTF-8 stands in for the ANSI code page, wide text is UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace enqx {

// Invalid sequences become U+FFFD; neither conversion fails.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// True when the whole text is well-formed UTF-8: no stray or missing continuation byte, no
// overlong form, surrogate or value past U+10FFFF, and no sequence cut off at the end.
bool IsValidUtf8(std::string_view text);

// The text cut to at most `capacity - 1` units, like a copy into a fixed buffer of `capacity`
// units with its terminator. A UTF-8 cut never splits a character.
std::string CutToCapacity(std::string_view text, size_t capacity);
std::u16string CutToCapacity(std::u16string_view text, size_t capacity);

// ASCII white space removed at both ends.
std::string_view Trim(std::string_view text);

// ASCII case-insensitive equality.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace enqx
