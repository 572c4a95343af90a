#pragma once

// Slow, literal versions of the pixel rules, written for clarity: a pixel is
// split into its fields, each rule is applied to each field with exact
// integer arithmetic, and the fields are put back. The tests compare the
// fast kernels with these.

#include <cmath>
#include <cstdint>
#include <vector>

namespace pixref {

struct Field {
    int shift;  // position of the lowest bit within the little-endian pixel word
    int bits;
};

struct Layout {
    int bytes;
    std::vector<Field> fields;  // every field of the pixel, alpha included
};

inline const Layout& LayoutOf(int format) {
    static const Layout layouts[8] = {
        {0, {}},
        {2, {{11, 5}, {5, 6}, {0, 5}}},
        {2, {{15, 1}, {10, 5}, {5, 5}, {0, 5}}},
        {2, {{15, 1}, {10, 5}, {5, 5}, {0, 5}}},
        {2, {{12, 4}, {8, 4}, {4, 4}, {0, 4}}},
        {3, {{16, 8}, {8, 8}, {0, 8}}},
        {4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}}},
        {4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}}},
    };
    return layouts[format >= 0 && format < 8 ? format : 0];
}

inline std::uint32_t ReadPixel(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v |= std::uint32_t{p[i]} << (8 * i);
    }
    return v;
}

inline void WritePixel(std::uint8_t* p, int bytes, std::uint32_t v) {
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

inline int GetField(std::uint32_t pixel, Field f) {
    return static_cast<int>((pixel >> f.shift) & ((1u << f.bits) - 1));
}

inline std::uint32_t PutField(std::uint32_t pixel, Field f, int value) {
    const std::uint32_t mask = ((1u << f.bits) - 1) << f.shift;
    return (pixel & ~mask) | ((static_cast<std::uint32_t>(value) << f.shift) & mask);
}

// Mathematical floor of a / b (b > 0), through floating point on purpose.
inline int FloorDiv(int a, int b) {
    return static_cast<int>(std::floor(static_cast<double>(a) / b));
}

// first + floor((second - first) x k / 128), every field.
inline std::uint32_t Blend(int format, std::uint32_t first, std::uint32_t second, int k) {
    std::uint32_t out = 0;
    for (Field f : LayoutOf(format).fields) {
        const int a = GetField(first, f);
        const int b = GetField(second, f);
        out = PutField(out, f, a + FloorDiv((b - a) * k, 128));
    }
    return out;
}

// floor((a + b) / 2), every field.
inline std::uint32_t Half(int format, std::uint32_t first, std::uint32_t second) {
    std::uint32_t out = 0;
    for (Field f : LayoutOf(format).fields) {
        out = PutField(out, f, FloorDiv(GetField(first, f) + GetField(second, f), 2));
    }
    return out;
}

// min(field maximum, a + b), every field.
inline std::uint32_t Add(int format, std::uint32_t target, std::uint32_t source) {
    std::uint32_t out = 0;
    for (Field f : LayoutOf(format).fields) {
        const int sum = GetField(target, f) + GetField(source, f);
        const int max = (1 << f.bits) - 1;
        out = PutField(out, f, sum < max ? sum : max);
    }
    return out;
}

// Colour conversion through 8-bit channels.
struct Argb {
    int a, r, g, b;
};

// Widens a field of `bits` bits to 8 by repeating its bit pattern from the top.
inline int Widen(int v, int bits) {
    int out = 0;
    for (int pos = 8 - bits; pos > -bits; pos -= bits) {
        out |= pos >= 0 ? v << pos : v >> -pos;
    }
    return out & 0xFF;
}

inline Argb Decode(int format, std::uint32_t p) {
    switch (format) {
        case 1:
            return {0, Widen((p >> 11) & 31, 5), Widen((p >> 5) & 63, 6), Widen(p & 31, 5)};
        case 2:
        case 3:  // the alpha bit is ignored
            return {0, Widen((p >> 10) & 31, 5), Widen((p >> 5) & 31, 5), Widen(p & 31, 5)};
        case 4:
            return {Widen((p >> 12) & 15, 4), Widen((p >> 8) & 15, 4), Widen((p >> 4) & 15, 4),
                    Widen(p & 15, 4)};
        case 5:
            return {0, static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                    static_cast<int>(p & 255)};
        default:
            return {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 255),
                    static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
    }
}

inline std::uint32_t Encode(int format, Argb c) {
    auto top = [](int v, int bits) { return static_cast<std::uint32_t>(v >> (8 - bits)); };
    switch (format) {
        case 1:
            return (top(c.r, 5) << 11) | (top(c.g, 6) << 5) | top(c.b, 5);
        case 2:
        case 3:  // the alpha bit is never written
            return (top(c.r, 5) << 10) | (top(c.g, 5) << 5) | top(c.b, 5);
        case 4:
            return (top(c.a, 4) << 12) | (top(c.r, 4) << 8) | (top(c.g, 4) << 4) | top(c.b, 4);
        case 5:
            return (static_cast<std::uint32_t>(c.r) << 16) |
                   (static_cast<std::uint32_t>(c.g) << 8) | static_cast<std::uint32_t>(c.b);
        default:
            return (static_cast<std::uint32_t>(c.a) << 24) |
                   (static_cast<std::uint32_t>(c.r) << 16) |
                   (static_cast<std::uint32_t>(c.g) << 8) | static_cast<std::uint32_t>(c.b);
    }
}

inline std::uint32_t Convert(int from, int to, std::uint32_t p) {
    return Encode(to, Decode(from, p));
}

// A row converter, pixel by pixel.
inline std::vector<std::uint8_t> ConvertRow(int from, int to, const std::uint8_t* src, int count) {
    const int fb = LayoutOf(from).bytes;
    const int tb = LayoutOf(to).bytes;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count) * tb);
    for (int i = 0; i < count; ++i) {
        WritePixel(out.data() + i * tb, tb, Convert(from, to, ReadPixel(src + i * fb, fb)));
    }
    return out;
}

}  // namespace pixref
