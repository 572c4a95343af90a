#pragma once

// Conversions between code page 932, UTF-16 and UTF-8, and the small text
// builders other modules call.
//
// The buffer conversions share one shape: given an output and its capacity
// (in units of the output), they write at most that many units, add a
// terminating zero when there is room, and return the number of units written
// (without the zero). Without an output (and a capacity of 0) they return the
// length the output needs. -1 reports a failure.
//
// Thread rule: all of these may be called from any thread.

#include <cstdint>

#include "engine/strings.h"
#include "platform/text.h"

// True for a byte that starts a code page 932 double-byte character.
using platform::text::IsSjisLeadByte;

// Length of the UTF-8 sequence a first byte starts (2 to 6), as the
// character counters step; a stray continuation byte or 0xFE/0xFF counts as
// a character of its own (1).
inline int32_t Utf8SequenceLength(unsigned char b) {
    if (b < 0xC0) {
        return 1;
    }
    if (b < 0xE0) {
        return 2;
    }
    if (b < 0xF0) {
        return 3;
    }
    if (b < 0xF8) {
        return 4;
    }
    if (b < 0xFC) {
        return 5;
    }
    if (b < 0xFE) {
        return 6;
    }
    return 1;
}

// Code page 932 terminated text to UTF-16. -1 when `text` is null or holds a
// byte sequence that is not code page 932 (also a cut double-byte character).
int32_t AnsiToWide(const char* text, char16_t* out, int32_t capacity);

// Terminated UTF-16 text to code page 932. -1 when `text` is null or a
// character has no code page 932 form. A double-byte character that does not
// fit the output whole is not written.
int32_t WideToAnsi(const char16_t* text, char* out, int32_t capacity);

// Decodes `length` bytes of UTF-8 into UTF-16 units:
// - no input, a length of 0 or less, or a capacity without an output: -1;
// - a leading byte order mark EF BB BF is skipped;
// - a first byte 0x80-0xBF, 0xFE or 0xFF, and a sequence cut by the end of
//   the input, are errors (-1); continuation bytes are not checked otherwise;
// - sequences of four to six bytes become U+FF1F (full-width question mark),
//   so no surrogate pairs are produced;
// - with an output, decoding stops once `capacity` units are written.
int32_t Utf8ToUtf16(const char* in, int32_t length, char16_t* out, int32_t capacity);

// Encodes `length` UTF-16 units as UTF-8, each unit on its own (a surrogate
// becomes a three-byte sequence). A unit that does not fit the output stops
// the encoding. -1 when there is no input, the length is negative, or a
// capacity is given without an output.
int32_t Utf16ToUtf8(const char16_t* in, int32_t length, char* out, int32_t capacity);

// Number of UTF-8 characters of a terminated text (as `JnStringA::Utf8Length`).
int32_t Utf8CharCount(const char* text);

// Decimal text of `n` ("%i").
JnStringA IntToStr(int32_t n);

// UTF-8 text of `n` in full-width digits (U+FF10 to U+FF19) without leading
// zeros, after a full-width minus (U+FF0D) when negative. Every 32-bit value,
// INT_MIN included.
JnStringA ToFullWidthDigits(int32_t n);

// 24 "-" characters.
JnStringA MakeDashLine();

// "NOTICE: ExecCode_DEBUG (ScriptNum=" followed by `text`.
JnStringA MakeExecCodeNotice(const char* text);

// "Movie_Ja\" followed by `name`.
JnStringW MakeMoviePath(const char16_t* name);
