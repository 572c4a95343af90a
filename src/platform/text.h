#pragma once

// Code page 932 (the Japanese Windows code page, Shift-JIS with the NEC and
// IBM extensions) to and from UTF-16.
//
// The conversions never depend on the C locale: the program's start-up switch
// to a Japanese locale has nothing to do here. 0x5C is the backslash and 0x7E
// the tilde (as on Windows), and the 0x87 row (circled numbers and the like)
// is accepted. A byte sequence or a character without a counterpart in the
// other encoding makes the whole conversion fail.
//
// Thread rule: any thread may call these at any time.

#include <string>
#include <string_view>

namespace platform::text {

// True for a byte that starts a code page 932 double-byte character
// (0x81-0x9F, 0xE0-0xFC).
inline bool IsSjisLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Converts code page 932 bytes to UTF-16. On success stores the result in
// `out` (replacing its content) and returns true; on failure (an invalid or
// cut byte sequence) returns false and leaves `out` unchanged. A zero byte is
// converted like any other character.
bool Cp932ToUtf16(std::string_view in, std::u16string& out);

// Converts UTF-16 units to code page 932. Characters without a code page 932
// form (and unpaired surrogates) make it fail: false, `out` unchanged. A few
// characters have one-way forms, as in the Windows code page's best fit: the
// yen sign U+00A5 becomes 0x5C, the overline U+203E 0x7E, the wave dash
// U+301C 0x8160.
bool Utf16ToCp932(std::u16string_view in, std::string& out);

}  // namespace platform::text
