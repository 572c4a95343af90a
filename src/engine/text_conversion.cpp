/*
 * Converts text between code page 932, UTF-16 and UTF-8, and builds a few short strings from
 * numbers or fixed prefixes. The code page 932 conversions have the platform layer convert the
 * whole text into a temporary string and then copy what fits; the UTF-8 ones decode and encode
 * here, straight into the caller's buffer. A caller can run a buffer conversion twice, first
 * without an output to learn the length. No state is kept between calls.
 */
#include "engine/text_conversion.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text.h"

namespace {

size_t WideLength(const char16_t* text) {
    return std::char_traits<char16_t>::length(text);
}

}  // namespace

// The whole text is converted before the capacity matters, so bad input fails even past the cut.
// With 5 units and a capacity of 3, 3 are written, no zero follows and 3 is returned, so a caller
// must go by the count.
int32_t AnsiToWide(const char* text, char16_t* out, int32_t capacity) {
    if (!text || capacity < 0 || (!out && capacity > 0)) {
        return -1;
    }
    std::u16string wide;
    if (!platform::text::Cp932ToUtf16(std::string_view(text), wide) || wide.size() > INT32_MAX) {
        return -1;
    }
    int32_t need = static_cast<int32_t>(wide.size());
    if (!out) {
        return need;
    }
    int32_t n = need < capacity ? need : capacity;
    std::memcpy(out, wide.data(), static_cast<size_t>(n) * sizeof(char16_t));
    if (n < capacity) {
        out[n] = 0;
    }
    return n;
}

int32_t WideToAnsi(const char16_t* text, char* out, int32_t capacity) {
    if (!text || capacity < 0 || (!out && capacity > 0)) {
        return -1;
    }
    std::string narrow;
    if (!platform::text::Utf16ToCp932(std::u16string_view(text, WideLength(text)), narrow) ||
        narrow.size() > INT32_MAX) {
        return -1;
    }
    int32_t need = static_cast<int32_t>(narrow.size());
    if (!out) {
        return need;
    }
    // Whole characters only: a double-byte character that does not fit is left out.
    int32_t n = 0;
    // Bytes 41 82 A0 with a capacity of 2 stop at n = 1, because the pair would need 3; the zero
    // then goes to out[1]. The result can thus be below the capacity although text was left out.
    while (n < need) {
        int32_t step =
            IsSjisLeadByte(static_cast<unsigned char>(narrow[n])) && n + 1 < need ? 2 : 1;
        if (n + step > capacity) {
            break;
        }
        n += step;
    }
    std::memcpy(out, narrow.data(), static_cast<size_t>(n));
    if (n < capacity) {
        out[n] = 0;
    }
    return n;
}

int32_t Utf8ToUtf16(const char* in, int32_t length, char16_t* out, int32_t capacity) {
    if (!in || length <= 0 || (!out && capacity != 0) || capacity < 0) {
        return -1;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    int64_t i = 0;
    if (length >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
        i = 3;
    }
    int32_t count = 0;
    while (i < length) {
        // Stops before looking at the next byte, so errors past the cut go unseen; a measuring
        // call reads on and may return -1 for the same input.
        if (out && count >= capacity) {
            return count;
        }
        unsigned b0 = s[i];
        int n;
        if (b0 < 0x80) {
            n = 1;
        } else if (b0 < 0xC0) {
            return -1;
        } else if (b0 < 0xE0) {
            n = 2;
        } else if (b0 < 0xF0) {
            n = 3;
        } else if (b0 < 0xF8) {
            n = 4;
        } else if (b0 < 0xFC) {
            n = 5;
        } else if (b0 < 0xFE) {
            n = 6;
        } else {
            return -1;
        }
        // Must come before the continuation bytes are read, since they could lie past the input.
        if (n > length - i) {
            return -1;  // the sequence is cut by the end of the input
        }
        char16_t unit;
        if (n == 1) {
            unit = static_cast<char16_t>(b0);
        } else if (n == 2) {
            // The mask drops the marker bits of the first byte: C3 A9 gives 0x0C0 | 0x29 = 0xE9.
            unit = static_cast<char16_t>(((b0 << 6) & 0x7FF) | (s[i + 1] & 0x3F));
        } else if (n == 3) {
            // E3 81 82 gives 0xE3000 | 0x040 | 0x02, and the last mask leaves 0x3042.
            unit = static_cast<char16_t>(
                ((b0 << 12) | ((s[i + 1] << 6) & 0xFFF) | (s[i + 2] & 0x3F)) & 0xFFFF);
        } else {
            unit = 0xFF1F;
        }
        if (out) {
            out[count] = unit;
        }
        ++count;
        i += n;
    }
    if (out && count < capacity) {
        out[count] = 0;
    }
    return count;
}

int32_t Utf16ToUtf8(const char16_t* in, int32_t length, char* out, int32_t capacity) {
    if (!in || length < 0 || capacity < 0 || (!out && capacity != 0)) {
        return -1;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < length; ++i) {
        unsigned u = in[i];
        unsigned char bytes[3];
        int n;
        if (u < 0x80) {
            bytes[0] = static_cast<unsigned char>(u);
            n = 1;
        } else if (u < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            n = 2;
        } else {
            bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            n = 3;
        }
        if (out) {
            // Subtracting keeps the test from overflowing; a sequence is written whole or not at
            // all.
            if (n > capacity - count) {
                break;
            }
            std::memcpy(out + count, bytes, static_cast<size_t>(n));
        }
        count += n;
    }
    if (out && count < capacity) {
        out[count] = 0;
    }
    return count;
}

JnStringA IntToStr(int32_t n) {
    // The longest result, -2147483648, takes 11 characters and the zero.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%i", n);
    return JnStringA(buf);
}

JnStringA ToFullWidthDigits(int32_t n) {
    // Magnitude in unsigned arithmetic, so that INT_MIN has one too.
    uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    char digits[10];
    int count = 0;
    // A do loop, so that 0 still yields one digit. Digits come out lowest first: -12 stores 2, 1,
    // and the loop below reads them backwards to give EF BC 8D, EF BC 91, EF BC 92.
    do {
        digits[count++] = static_cast<char>(magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::string text;
    if (n < 0) {
        text += "\xEF\xBC\x8D";
    }
    while (count > 0) {
        text += '\xEF';
        text += '\xBC';
        text += static_cast<char>(0x90 + digits[--count]);
    }
    return JnStringA(text.c_str());
}

JnStringA MakeDashLine() {
    return JnStringA("------------------------");
}

JnStringA MakeExecCodeNotice(const char* text) {
    JnStringA notice("NOTICE: ExecCode_DEBUG (ScriptNum=");
    notice += text;
    return notice;
}

JnStringW MakeMoviePath(const char16_t* name) {
    JnStringW path(u"Movie_Ja\\");
    path += name;
    return path;
}
