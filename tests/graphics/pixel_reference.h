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

// ---------------------------------------------------------------------------
// Mask blends, filters and the mask plane. Pixels of the 3- and 4-byte
// formats as values 0x(AA)RRGGBB; the rules touch blue, green and red only.

inline int Channel(std::uint32_t p, int c) {
    return static_cast<int>((p >> (8 * c)) & 0xFF);
}

inline std::uint32_t WithChannel(std::uint32_t p, int c, int v) {
    return (p & ~(0xFFu << (8 * c))) | (static_cast<std::uint32_t>(v & 0xFF) << (8 * c));
}

// The per-pixel alpha rules on one channel: plain weight (a + 1) / 2 of 128,
// MMX weight a (255 counted as 256) of 256.
inline int AlphaPlain(int d, int s, int a) {
    return d + FloorDiv((s - d) * ((a + 1) / 2), 128);
}

inline int AlphaMmx(int d, int s, int a) {
    return d + FloorDiv((s - d) * (a == 255 ? 256 : a), 256);
}

// Whether pixel i of a row of `count` takes the MMX rule in an MMX kernel:
// all but the last pixel of an odd row and the last two of an even row.
inline bool TakesMmxRule(int i, int count) {
    return count % 2 != 0 ? i < count - 1 : i < count - 2;
}

// One pixel by mask value a; the fourth byte is d's.
inline std::uint32_t AlphaPixel(std::uint32_t d, std::uint32_t s, int a, bool mmxRule) {
    std::uint32_t out = d;
    for (int c = 0; c < 3; ++c) {
        const int dc = Channel(d, c);
        const int sc = Channel(s, c);
        out = WithChannel(out, c, mmxRule ? AlphaMmx(dc, sc, a) : AlphaPlain(dc, sc, a));
    }
    return out;
}

// The masked-opacity weight: floor(m x k / 255).
inline int MaskWeight(int m, int k) {
    return FloorDiv(m * k, 255);
}

inline std::uint32_t WeightedPixel(std::uint32_t d, std::uint32_t s, int m, int k) {
    const int w = MaskWeight(m, k);
    std::uint32_t out = d;
    for (int c = 0; c < 3; ++c) {
        const int dc = Channel(d, c);
        out = WithChannel(out, c, dc + FloorDiv((Channel(s, c) - dc) * w, 128));
    }
    return out;
}

// Tint: min(255, c x v / 128) with v the matching byte of 0x00RRGGBB.
inline std::uint32_t TintPixel(std::uint32_t p, std::uint32_t colour) {
    std::uint32_t out = p;
    for (int c = 0; c < 3; ++c) {
        const int v = FloorDiv(Channel(p, c) * Channel(colour, c), 128);
        out = WithChannel(out, c, v < 255 ? v : 255);
    }
    return out;
}

inline std::uint32_t GrayPixel(std::uint32_t p) {
    const int q = FloorDiv(Channel(p, 0) + Channel(p, 1) + Channel(p, 2), 3);
    return WithChannel(WithChannel(WithChannel(p, 0, q), 1, q), 2, q);
}

inline std::uint32_t SepiaPixel(std::uint32_t p) {
    const int b = Channel(p, 0);
    const int g = Channel(p, 1);
    const int r = Channel(p, 2);
    const int t = b + g + r;
    return WithChannel(WithChannel(WithChannel(p, 0, FloorDiv(b + t, 8)), 1, FloorDiv(g + t, 5)), 2,
                       FloorDiv(r + t, 4));
}

inline std::uint32_t NegativePixel(std::uint32_t p) {
    return WithChannel(WithChannel(WithChannel(p, 0, 255 - Channel(p, 0)), 1, 255 - Channel(p, 1)),
                       2, 255 - Channel(p, 2));
}

// Mask-plane rules.
inline int ThresholdByte(int s, int level) {
    const int v = s + level < 255 ? s + level : 255;
    return v < 240 ? 0 : (v - 240) * 17;
}

inline int AddLevelByte(int s, int level) {
    return s + level < 255 ? s + level : 255;
}

inline int SubLevelByte(int s, int level) {
    return s - level > 0 ? s - level : 0;
}

}  // namespace pixref
