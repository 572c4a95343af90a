// The row kernels against the literal rules of pixel_reference.h: every
// (first, second) pair of every field for a range of ratios, per format and
// per kernel set, on rows cut into pieces of awkward lengths so that the
// vector bodies and their scalar tails both run.

#include "graphics/pixel_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "graphics/pixel_reference.h"

namespace {

using pixel_kernels::BlendKernels;
using pixel_kernels::RowKernels;
using Bytes = std::vector<std::uint8_t>;

// All valid table indexes; entry 0 is empty. Formats 1 to 4 have 2 bytes per pixel, 5 has 3, and 6
// and 7 have 4.
constexpr int kFormats[] = {1, 2, 3, 4, 5, 6, 7};
// Ratios are in 128ths: 0 keeps the first row, 128 gives the second, and 64 is the midpoint that
// has a kernel of its own. The values next to these ends and to the middle are included because
// rounding and special cases meet there.
constexpr int kRatios[] = {0, 1, 2, 3, 17, 37, 63, 64, 65, 96, 100, 126, 127, 128};

// Piece lengths walked through a row, so every kernel sees short rows, rows
// of one vector, rows one pixel short of or past a vector, and long rows.
constexpr int kPieces[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 127, 1000};

// The set is reached through a function pointer and fetched inside the tests, so nothing is asked
// of the library while globals are being initialised.
struct KernelSetCase {
    const char* name;
    const BlendKernels& (*get)();
};

// All three sets are compared with one and the same expected value. Unlike the mask kernels, these
// have no rule that depends on the set or on the end of the row.
const KernelSetCase kSets[] = {
    {"plain", pixel_kernels::PlainKernels},
    {"mmx", pixel_kernels::MmxKernels},
    {"portable-mmx", pixel_kernels::PortableMmxKernels},
};

struct RowSetCase {
    const char* name;
    const RowKernels& (*get)();
};

// The same conversions, fills and copies in two implementations, which must agree byte for byte.
const RowSetCase kRowSets[] = {
    {"fast", pixel_kernels::Rows},
    {"portable", pixel_kernels::PortableRows},
};

// Takes a pixel index, not a byte offset. The product is formed in size_t because the cast binds
// before the multiplication.
std::uint32_t Pixel(const Bytes& row, int bytes, int i) {
    return pixref::ReadPixel(row.data() + static_cast<std::size_t>(i) * bytes, bytes);
}

// Two rows of 65536 pixels in which every field takes every (first, second)
// pair of its values: pair q of a field of width w is (q >> w, q) masked to w
// bits. Each field is offset by its own amount so that neighbouring lanes
// differ.
void PairRows(int format, Bytes& first, Bytes& second) {
    // The layout supplies the width and place of each field, so one routine serves the packed
    // 16-bit formats and the byte formats alike. Bits that belong to no field stay 0 in both rows.
    const pixref::Layout& layout = pixref::LayoutOf(format);
    const int count = 65536;
    first.assign(static_cast<std::size_t>(count) * layout.bytes, 0);
    second.assign(first.size(), 0);
    for (int i = 0; i < count; ++i) {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        int index = 0;
        for (pixref::Field f : layout.fields) {
            // Adding a constant modulo 65536 only rotates the sequence, so each field still runs
            // through all its pairs. The rotation gives the fields of one pixel different values,
            // which would expose a carry or a mix-up between them.
            const int q = (i + index * 12345) & 0xFFFF;
            // Narrow fields need the mask on both halves, as q >> bits still has more bits than
            // the field. In a 5-bit field, q = 35 gives first 1 and second 3; such pairs repeat
            // many times within the row.
            const int mask = (1 << f.bits) - 1;
            a = pixref::PutField(a, f, (q >> f.bits) & mask);
            b = pixref::PutField(b, f, q & mask);
            ++index;
        }
        pixref::WritePixel(first.data() + static_cast<std::size_t>(i) * layout.bytes, layout.bytes,
                           a);
        pixref::WritePixel(second.data() + static_cast<std::size_t>(i) * layout.bytes, layout.bytes,
                           b);
    }
}

// Calls `run(offset, count)` over the whole row in pieces of varied lengths.
template <typename Run>
void InPieces(int total, Run run) {
    // The lengths are used in a cycle that adds up to 1342 pixels, so a row of 65536 goes through
    // it more than 48 times. Since many lengths are odd, the pieces also begin at addresses that
    // are not aligned to a vector.
    int offset = 0;
    int p = 0;
    while (offset < total) {
        // The last piece is cut to what remains, so `run` is never handed pixels beyond `total`.
        // Each count is at least 1, so the loop ends, and for a total of 0 `run` is not called.
        const int count = std::min(kPieces[p % std::size(kPieces)], total - offset);
        run(offset, count);
        offset += count;
        ++p;
    }
}

// A fixed seed gives fixed bytes, as the standard defines the output of std::mt19937; tests pass
// different seeds where two rows must differ.
Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(gen());
    }
    return out;
}

TEST(OpacityTableTest, EveryEntryIsTheLowByteOfTheFlooredProduct) {
    for (int k = 0; k <= 128; ++k) {
        // The row is indexed by the difference plus 256, so entry 256 belongs to a difference of 0
        // and the differences -256..255 use entries 0..511.
        const std::uint8_t* row = pixel_kernels::OpacityRow(k);
        for (int d = -256; d <= 255; ++d) {
            // Only the low byte is stored, which is enough for adding modulo 256. For k = 1 and d
            // = -1 the floor is -1, stored as 255, and adding 255 to a byte lowers it by 1. Plain
            // C++ division would round toward 0 and give 0 instead.
            ASSERT_EQ(row[256 + d], static_cast<std::uint8_t>(pixref::FloorDiv(d * k, 128)))
                << "k " << k << " d " << d;
        }
    }
    // Out-of-range opacities are clamped.
    EXPECT_EQ(pixel_kernels::OpacityRow(-5), pixel_kernels::OpacityRow(0));
    // The comparison is between pointers, so an opacity beyond the range must yield the same row
    // as the nearest valid one, not merely equal contents.
    EXPECT_EQ(pixel_kernels::OpacityRow(300), pixel_kernels::OpacityRow(128));
}

TEST(BlendKernelTest, NegativeDifferencesFloorRatherThanTruncate) {
    // 255 toward 0 at ratio 1: 255 + floor(-255 / 128) = 253 (truncation: 254).
    for (const auto& set : kSets) {
        for (int format : {5, 6, 7}) {
            const int bytes = pixel_kernels::FormatBytes(format);
            Bytes first(static_cast<std::size_t>(bytes) * 20, 255);
            Bytes second(first.size(), 0);
            // Filled with a value that is not the expected one, so a pixel the kernel leaves out
            // does not pass by chance.
            Bytes out(first.size(), 7);
            set.get().blend[format](out.data(), first.data(), second.data(), 20, 1);
            // Every byte is checked, including the fourth one of the 4-byte formats: the blend
            // treats it like any other channel.
            for (auto v : out) {
                ASSERT_EQ(v, 253) << set.name << " format " << format;
            }
        }
        // The 5-bit field 31 toward 0 at ratio 1: 31 + floor(-31 / 128) = 30.
        Bytes first(2 * 20);
        Bytes second(first.size(), 0);
        for (int i = 0; i < 20; ++i) {
            // Sets only the lowest 5 bits, so the fields above are 0 in both rows and must still
            // be 0 afterwards.
            pixref::WritePixel(first.data() + 2 * i, 2, 0x001F);
        }
        Bytes out(first.size());
        set.get().blend[1](out.data(), first.data(), second.data(), 20, 1);
        // Looks at the last of the 20 pixels, and at the whole 16-bit value, so a borrow that
        // reached a neighbouring field would be seen as well.
        EXPECT_EQ(Pixel(out, 2, 19), 0x001Eu) << set.name;
    }
}

// One instance per format, so that the exhaustive cases run in parallel.
class FieldPairTest : public ::testing::TestWithParam<int> {};

// Uses the rows of PairRows, so at each ratio in kRatios each field is blended for all its value
// pairs. The output is compared pixel by pixel with the reference blend.
TEST_P(FieldPairTest, BlendOfEveryPairForSeveralRatiosMatchesTheRule) {
    const int format = GetParam();
    Bytes first, second;
    PairRows(format, first, second);
    const int bytes = pixel_kernels::FormatBytes(format);
    const int total = static_cast<int>(first.size()) / bytes;
    for (const auto& set : kSets) {
        for (int k : kRatios) {
            // The output starts as a fixed pattern, separate from both inputs, and is made anew
            // for each ratio, so no result can be left over from the previous one.
            Bytes out(first.size(), 0xCD);
            auto blend = set.get().blend[format];
            // Cutting the row is allowed because the result of a pixel does not depend on where
            // the row ends. All three pointers advance by the same number of bytes, as the rows
            // share one format.
            InPieces(total, [&](int offset, int count) {
                const std::size_t at = static_cast<std::size_t>(offset) * bytes;
                blend(out.data() + at, first.data() + at, second.data() + at, count, k);
            });
            for (int i = 0; i < total; ++i) {
                const std::uint32_t want =
                    pixref::Blend(format, Pixel(first, bytes, i), Pixel(second, bytes, i), k);
                ASSERT_EQ(Pixel(out, bytes, i), want)
                    << set.name << " format " << format << " k " << k << " pixel " << i;
            }
        }
    }
}

TEST_P(FieldPairTest, HalfKernelIsTheRuleAtSixtyFourAndIsSelectedForIt) {
    const int format = GetParam();
    Bytes first, second;
    PairRows(format, first, second);
    const int bytes = pixel_kernels::FormatBytes(format);
    const int total = static_cast<int>(first.size()) / bytes;
    for (const auto& set : kSets) {
        Bytes out(first.size(), 0xCD);
        auto half = set.get().half[format];
        // SelectBlend must choose the half kernel at exactly 64 and the general one right beside
        // it, at 63.
        ASSERT_EQ(pixel_kernels::SelectBlend(set.get(), format, 64), half);
        ASSERT_EQ(pixel_kernels::SelectBlend(set.get(), format, 63), set.get().blend[format]);
        InPieces(total, [&](int offset, int count) {
            const std::size_t at = static_cast<std::size_t>(offset) * bytes;
            // The half kernel has the same signature as the general one, so a caller can use
            // whatever SelectBlend returns and pass the ratio along.
            half(out.data() + at, first.data() + at, second.data() + at, count, 64);
        });
        for (int i = 0; i < total; ++i) {
            const std::uint32_t a = Pixel(first, bytes, i);
            const std::uint32_t b = Pixel(second, bytes, i);
            ASSERT_EQ(Pixel(out, bytes, i), pixref::Half(format, a, b))
                << set.name << " format " << format << " pixel " << i;
            // Checks the two reference rules against each other: the half kernel is a shortcut and
            // must not round differently. For 31 toward 0, both give 31 + floor(-15.5) = 15.
            ASSERT_EQ(pixref::Half(format, a, b), pixref::Blend(format, a, b, 64));
        }
    }
}

// Covers the ratios that kRatios leaves out, with random pixels instead of all pairs. The row is
// passed in one call of 257 pixels, an odd length, so a vector body leaves a remainder.
TEST(BlendKernelTest, AllRatiosOnRandomPixels) {
    for (int format : kFormats) {
        const int bytes = pixel_kernels::FormatBytes(format);
        const int total = 257;
        const Bytes first = RandomBytes(static_cast<std::size_t>(total) * bytes, 11 + format);
        const Bytes second = RandomBytes(first.size(), 97 + format);
        for (const auto& set : kSets) {
            for (int k = 0; k <= 128; ++k) {
                Bytes out(first.size());
                // Goes through SelectBlend as a caller would, so at k = 64 it is the half kernel
                // that runs.
                pixel_kernels::SelectBlend(set.get(), format, k)(out.data(), first.data(),
                                                                 second.data(), total, k);
                for (int i = 0; i < total; ++i) {
                    ASSERT_EQ(Pixel(out, bytes, i), pixref::Blend(format, Pixel(first, bytes, i),
                                                                  Pixel(second, bytes, i), k))
                        << set.name << " format " << format << " k " << k;
                }
            }
        }
    }
}

// The output may be exactly the first or exactly the second row. For this to hold, a kernel must
// load both inputs of a step before it stores that step. Rows that overlap with a shift are not
// covered here.
TEST(BlendKernelTest, TargetMayBeEitherSourceRow) {
    for (int format : kFormats) {
        const int bytes = pixel_kernels::FormatBytes(format);
        const int total = 101;
        const Bytes first = RandomBytes(static_cast<std::size_t>(total) * bytes, 5);
        const Bytes second = RandomBytes(first.size(), 6);
        for (const auto& set : kSets) {
            // One ratio for the general kernel and one for the half kernel, since both may be
            // called in place.
            for (int k : {37, 64}) {
                Bytes want(first.size());
                auto blend = pixel_kernels::SelectBlend(set.get(), format, k);
                // The result with three separate buffers is the reference for both in-place calls;
                // its correctness is checked in the other tests.
                blend(want.data(), first.data(), second.data(), total, k);
                Bytes inFirst = first;
                blend(inFirst.data(), inFirst.data(), second.data(), total, k);
                EXPECT_EQ(inFirst, want) << set.name << " format " << format;
                Bytes inSecond = second;
                blend(inSecond.data(), first.data(), inSecond.data(), total, k);
                EXPECT_EQ(inSecond, want) << set.name << " format " << format;
            }
        }
    }
}

TEST_P(FieldPairTest, AddOfEveryPairSaturates) {
    const int format = GetParam();
    Bytes target, source;
    PairRows(format, target, source);
    const int bytes = pixel_kernels::FormatBytes(format);
    const int total = static_cast<int>(target.size()) / bytes;
    for (const auto& set : kSets) {
        // The add kernel accumulates into its first argument, so it works on a copy and `target`
        // still holds the operands for the expected value.
        Bytes out = target;
        auto add = set.get().add[format];
        InPieces(total, [&](int offset, int count) {
            const std::size_t at = static_cast<std::size_t>(offset) * bytes;
            add(out.data() + at, source.data() + at, count);
        });
        for (int i = 0; i < total; ++i) {
            // Each field is held at its own maximum instead of carrying into the next one: in a
            // 5-bit field, 20 + 15 gives 31.
            ASSERT_EQ(Pixel(out, bytes, i),
                      pixref::Add(format, Pixel(target, bytes, i), Pixel(source, bytes, i)))
                << set.name << " format " << format << " pixel " << i;
        }
    }
}

// Seven formats times the three parameterised tests above make 21 separate test cases, named
// Format1 to Format7.
INSTANTIATE_TEST_SUITE_P(Formats, FieldPairTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return "Format" + std::to_string(info.param); });

TEST(AddKernelTest, FourthByteIsAddedToo) {
    for (const auto& set : kSets) {
        Bytes target = {10, 20, 30, 200, 10, 20, 30, 40};
        const Bytes source = {1, 2, 3, 100, 1, 2, 3, 4};
        set.get().add[7](target.data(), source.data(), 2);
        // In the first pixel the fourth byte is held at 255, as 200 + 100 = 300. The byte right
        // after it is 11 and not 12, which shows that no carry runs into the second pixel.
        EXPECT_EQ(target, (Bytes{11, 22, 33, 255, 11, 22, 33, 44})) << set.name;
    }
}

TEST(KernelTablesTest, EveryFormatHasEveryKernelAndFormatZeroHasNone) {
    for (const auto& set : kSets) {
        EXPECT_EQ(set.get().blend[0], nullptr);
        EXPECT_EQ(set.get().half[0], nullptr);
        EXPECT_EQ(set.get().add[0], nullptr);
        // Format 0 has an empty entry, while -1 and 8 lie outside the table. SelectBlend must
        // answer null for all three, so it has to check the range before it indexes.
        EXPECT_EQ(pixel_kernels::SelectBlend(set.get(), 0, 10), nullptr);
        EXPECT_EQ(pixel_kernels::SelectBlend(set.get(), -1, 10), nullptr);
        EXPECT_EQ(pixel_kernels::SelectBlend(set.get(), 8, 10), nullptr);
        for (int format : kFormats) {
            EXPECT_NE(set.get().blend[format], nullptr);
            EXPECT_NE(set.get().half[format], nullptr);
            EXPECT_NE(set.get().add[format], nullptr);
        }
    }
    for (const auto& rows : kRowSets) {
        // A null entry marks a format without kernels; a caller that takes a pointer straight from
        // the table must expect null at index 0.
        EXPECT_EQ(rows.get().toX8R8G8B8[0], nullptr);
        for (int format : kFormats) {
            EXPECT_NE(rows.get().toX8R8G8B8[format], nullptr);
            EXPECT_NE(rows.get().fromX8R8G8B8[format], nullptr);
            EXPECT_NE(rows.get().toR8G8B8[format], nullptr);
            EXPECT_NE(rows.get().fromR8G8B8[format], nullptr);
        }
    }
    // Numbers that are not a format have a size of 0 bytes, including those outside the table.
    EXPECT_EQ(pixel_kernels::FormatBytes(0), 0);
    EXPECT_EQ(pixel_kernels::FormatBytes(-1), 0);
    EXPECT_EQ(pixel_kernels::FormatBytes(8), 0);
    EXPECT_EQ(pixel_kernels::FormatBytes(5), 3);
}

// ---------------------------------------------------------------------------
// Converters.

struct ConverterCase {
    const char* name;
    int fixed;  // the format on the other side: 6 (X8R8G8B8) or 5 (R8G8B8)
    // Direction of the conversion: true when the fixed format is the output and the varying one
    // the input.
    bool toFixed;
};

const ConverterCase kConverters[] = {
    {"to X8R8G8B8", 6, true},
    {"from X8R8G8B8", 6, false},
    {"to R8G8B8", 5, true},
    {"from R8G8B8", 5, false},
};

// Turns a case into the table entry for one format. `format` is always the varying side, whichever
// direction the conversion has, because the four tables are all indexed by it.
pixel_kernels::ConvertRowFn Converter(const RowKernels& rows, const ConverterCase& c, int format) {
    if (c.fixed == 6) {
        return c.toFixed ? rows.toX8R8G8B8[format] : rows.fromX8R8G8B8[format];
    }
    return c.toFixed ? rows.toR8G8B8[format] : rows.fromR8G8B8[format];
}

// Every 16-bit value, and for 3- and 4-byte pixels every value of every
// channel (in varied company) plus random pixels.
Bytes SourceRow(int format, int& count) {
    // `count` is an output: the caller receives the number of pixels along with the row, since it
    // differs between 2-byte pixels and wider ones.
    const int bytes = pixel_kernels::FormatBytes(format);
    if (bytes == 2) {
        count = 65536;
        Bytes row(2 * 65536);
        // Pixel v holds the value v. SixteenBitRoundTripsAreExact relies on this order when it
        // compares a result with the index alone.
        for (int v = 0; v < 65536; ++v) {
            pixref::WritePixel(row.data() + 2 * v, 2, static_cast<std::uint32_t>(v));
        }
        return row;
    }
    // Room for 256 values of up to four channels, then 999 pixels that stay random, 2023 in all.
    // For 3-byte pixels the sweep ends after 768, and more of the row stays random.
    count = 4 * 256 + 999;
    Bytes row = RandomBytes(static_cast<std::size_t>(count) * bytes, 77 + format);
    for (int c = 0; c < bytes; ++c) {
        for (int v = 0; v < 256; ++v) {
            // Only one byte of the pixel is overwritten and the others keep their random values.
            // Channel 2 with value 10, for example, is byte 2 of pixel 522.
            row[static_cast<std::size_t>(c * 256 + v) * bytes + c] = static_cast<std::uint8_t>(v);
        }
    }
    return row;
}

TEST(ConverterTest, EveryConverterMatchesTheRule) {
    for (const auto& rows : kRowSets) {
        for (const auto& c : kConverters) {
            for (int format : kFormats) {
                // The varying format is the source when converting to the fixed one and the target
                // otherwise. The loop also includes the fixed format itself, so conversion to the
                // same format is checked too.
                const int from = c.toFixed ? format : c.fixed;
                const int to = c.toFixed ? c.fixed : format;
                int count = 0;
                const Bytes src = SourceRow(from, count);
                const Bytes want = pixref::ConvertRow(from, to, src.data(), count);
                Bytes out(want.size(), 0xCD);
                const auto convert = Converter(rows.get(), c, format);
                const int fb = pixel_kernels::FormatBytes(from);
                const int tb = pixel_kernels::FormatBytes(to);
                // Input and output pixels can differ in size, so the two pointers advance by
                // different byte counts for the same pixel offset.
                InPieces(count, [&](int offset, int n) {
                    convert(out.data() + static_cast<std::size_t>(offset) * tb,
                            src.data() + static_cast<std::size_t>(offset) * fb, n);
                });
                ASSERT_EQ(out, want) << rows.name << " " << c.name << " format " << format;
            }
        }
    }
}

TEST(ConverterTest, ExpansionRepeatsTheTopBits) {
    const auto& rows = pixel_kernels::Rows();
    Bytes src(2);
    Bytes out(4);
    // R5G6B5 red 1, green 1, blue 31.
    pixref::WritePixel(src.data(), 2, (1u << 11) | (1u << 5) | 31u);
    // A 5-bit 1 is 00001, which widens to 0x08 because its top bits are 0; a 6-bit 1 widens to
    // 0x04; a 5-bit 31 repeats its ones and becomes 0xFF, so full intensity stays full.
    rows.toX8R8G8B8[1](out.data(), src.data(), 1);
    EXPECT_EQ(pixref::ReadPixel(out.data(), 4), 0x000804FFu);
    // A4R4G4B4 0xF8A1: alpha 0xFF, red 0x88, green 0xAA, blue 0x11.
    pixref::WritePixel(src.data(), 2, 0xF8A1);
    // A 4-bit value is repeated once to fill the byte, so 0x8 becomes 0x88 and 0xF becomes 0xFF.
    rows.toX8R8G8B8[4](out.data(), src.data(), 1);
    EXPECT_EQ(pixref::ReadPixel(out.data(), 4), 0xFF88AA11u);
    // The A1R5G5B5 alpha bit is ignored when read and never written.
    pixref::WritePixel(src.data(), 2, 0xFFFF);
    rows.toX8R8G8B8[3](out.data(), src.data(), 1);
    EXPECT_EQ(pixref::ReadPixel(out.data(), 4), 0x00FFFFFFu);
    pixref::WritePixel(out.data(), 4, 0xFFFFFFFF);
    // The 2-byte buffer that was the input before now takes the output. The top bit stays 0
    // although the source's fourth byte is 0xFF.
    rows.fromX8R8G8B8[3](src.data(), out.data(), 1);
    EXPECT_EQ(pixref::ReadPixel(src.data(), 2), 0x7FFFu);
    // X8R8G8B8 to A4R4G4B4 keeps the top bits of the alpha byte; R8G8B8 gives 0.
    pixref::WritePixel(out.data(), 4, 0x9F000000);
    // Narrowing takes the upper four bits of each byte, so 0x9F becomes 9 and its low half is
    // dropped without rounding up.
    rows.fromX8R8G8B8[4](src.data(), out.data(), 1);
    EXPECT_EQ(pixref::ReadPixel(src.data(), 2), 0x9000u);
    const Bytes rgb = {0xFF, 0xFF, 0xFF};
    rows.fromR8G8B8[4](src.data(), rgb.data(), 1);
    EXPECT_EQ(pixref::ReadPixel(src.data(), 2), 0x0FFFu);
    // The 3-byte source has no fourth byte to hand on, so the 4-byte target gets 0 there and not
    // 255.
    rows.fromR8G8B8[7](out.data(), rgb.data(), 1);
    EXPECT_EQ(pixref::ReadPixel(out.data(), 4), 0x00FFFFFFu);
}

TEST(ConverterTest, SixteenBitRoundTripsAreExact) {
    for (const auto& rows : kRowSets) {
        for (int format : {1, 2, 3, 4}) {
            int count = 0;
            const Bytes src = SourceRow(format, count);
            // Through X8R8G8B8 every value survives, except the 5-5-5 alpha bit.
            Bytes wide(static_cast<std::size_t>(count) * 4);
            Bytes back(src.size());
            // Widening repeats a field's top bits below it and narrowing takes the top bits back,
            // so nothing of the field is lost. A 5-bit 17 becomes 136 + 4 = 140, and 140 >> 3 is
            // 17 again.
            rows.get().toX8R8G8B8[format](wide.data(), src.data(), count);
            rows.get().fromX8R8G8B8[format](back.data(), wide.data(), count);
            // Through R8G8B8 the alpha nibble of A4R4G4B4 is lost too.
            Bytes rgb(static_cast<std::size_t>(count) * 3);
            Bytes back24(src.size());
            rows.get().toR8G8B8[format](rgb.data(), src.data(), count);
            rows.get().fromR8G8B8[format](back24.data(), rgb.data(), count);
            // Formats 1 and 4 use all 16 bits and must return unchanged; for 2 and 3 the top bit
            // comes back as 0, so only the lower 15 bits are expected.
            const std::uint32_t keep = format == 1 ? 0xFFFF : format == 4 ? 0xFFFF : 0x7FFF;
            const std::uint32_t keep24 = format == 4 ? 0x0FFF : keep;
            for (int v = 0; v < count; ++v) {
                // The pixel index serves as the original value, because SourceRow puts v at pixel
                // v.
                ASSERT_EQ(Pixel(back, 2, v), v & keep) << rows.name << " format " << format;
                ASSERT_EQ(Pixel(back24, 2, v), v & keep24) << rows.name << " format " << format;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Fills and copies.

TEST(RowCopyTest, FillWritesExactlyCountPixels) {
    for (const auto& rows : kRowSets) {
        for (int bytes = 1; bytes <= 4; ++bytes) {
            // Count 0 is included: the kernel must then write nothing, which leaves just the two
            // untouched border pixels.
            for (int count = 0; count <= 70; ++count) {
                // One spare pixel of 0xEE stands before and one after the filled part, so a write
                // outside either end is seen.
                Bytes row(static_cast<std::size_t>(count + 2) * bytes, 0xEE);
                rows.get().fill[bytes](row.data() + bytes, count, 0x11223344u);
                // Shifting a 32-bit value by 32 is undefined, so the full mask for 4 bytes is
                // given separately. For 2 bytes the expression is (1 << 16) - 1 = 0xFFFF, as the
                // multiplication binds before the shift.
                const std::uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : (1u << 8 * bytes) - 1;
                for (int i = 0; i < count + 2; ++i) {
                    const std::uint32_t expect =
                        (i == 0 || i == count + 1) ? (0xEEEEEEEEu & mask) : (0x11223344u & mask);
                    ASSERT_EQ(Pixel(row, bytes, i), expect)
                        << rows.name << " bytes " << bytes << " count " << count;
                }
            }
        }
    }
}

TEST(RowCopyTest, KeyAndMirrorCopiesMatchTheRule) {
    for (const auto& rows : kRowSets) {
        for (int bytes = 1; bytes <= 4; ++bytes) {
            const std::uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : (1u << 8 * bytes) - 1;
            for (int count = 0; count <= 70; ++count) {
                Bytes src = RandomBytes(static_cast<std::size_t>(count) * bytes, count + bytes);
                // Cut to the pixel size, because the values it is compared with below come from
                // pixels of that size.
                const std::uint32_t key = 0xA1B2C3D4u & mask;
                // Every third pixel carries the key; one pixel differs from it
                // only in its highest byte.
                for (int i = 0; i < count; i += 3) {
                    pixref::WritePixel(src.data() + i * bytes, bytes, key);
                }
                if (count > 1 && bytes > 1) {
                    // Pixel 1 equals the key except for its very top bit, so a comparison that
                    // ignores the highest byte would wrongly skip it. With 3 bytes, 0xB2C3D4
                    // becomes 0x32C3D4. Single-byte pixels are left out, having no lower bytes to
                    // share with the key.
                    pixref::WritePixel(src.data() + bytes, bytes, key ^ (0x80u << 8 * (bytes - 1)));
                }
                // Random contents with a spare pixel at each end. A skipped pixel must keep what
                // was in the destination, so that has to be something recognisable.
                const Bytes dstStart = RandomBytes(src.size() + 2 * bytes, 99);
                Bytes plain = dstStart, keyed = dstStart, mirror = dstStart, mirrorKeyed = dstStart;
                Bytes wantKeyed = dstStart, wantMirror = dstStart, wantMirrorKeyed = dstStart;
                for (int i = 0; i < count; ++i) {
                    const std::uint32_t v = Pixel(src, bytes, i);
                    // The source pixel i lands at count - 1 - i: in a row of 5, pixel 0 goes to
                    // place 4. The + 1 in the writes below steps over the spare pixel in front.
                    const int m = count - 1 - i;
                    pixref::WritePixel(wantMirror.data() + (m + 1) * bytes, bytes, v);
                    // The plain mirror copies key pixels too; the two keyed copies leave the
                    // destination as it was.
                    if (v != key) {
                        pixref::WritePixel(wantKeyed.data() + (i + 1) * bytes, bytes, v);
                        pixref::WritePixel(wantMirrorKeyed.data() + (m + 1) * bytes, bytes, v);
                    }
                }
                // Key bits above the pixel size are ignored.
                rows.get().keyCopy[bytes](keyed.data() + bytes, src.data(), count,
                                          key | (bytes < 4 ? 0xFF000000u : 0));
                rows.get().mirrorCopy[bytes](mirror.data() + bytes, src.data(), count);
                rows.get().mirrorKeyCopy[bytes](mirrorKeyed.data() + bytes, src.data(), count, key);
                // Whole buffers are compared, so the spare pixels at both ends and the pixels
                // skipped for the key are checked along with the copied ones.
                ASSERT_EQ(keyed, wantKeyed) << rows.name << " bytes " << bytes << " n " << count;
                ASSERT_EQ(mirror, wantMirror) << rows.name << " bytes " << bytes << " n " << count;
                ASSERT_EQ(mirrorKeyed, wantMirrorKeyed)
                    << rows.name << " bytes " << bytes << " n " << count;
            }
        }
    }
}

TEST(RowCopyTest, MoveRowHandlesOverlapBothWays) {
    Bytes row(100);
    for (int i = 0; i < 100; ++i) {
        row[i] = static_cast<std::uint8_t>(i);
    }
    Bytes up = row;
    // Target and source overlap by 70 bytes, with the target higher. A simple copy from the front
    // would overwrite byte 10 before reading it, and byte 20 would then receive 0 instead of 10.
    pixel_kernels::MoveRow(up.data() + 10, up.data(), 80);
    Bytes down = row;
    // The opposite case: the target is lower, so here copying from the back would destroy bytes
    // that are still to be read.
    pixel_kernels::MoveRow(down.data(), down.data() + 10, 80);
    for (int i = 0; i < 80; ++i) {
        ASSERT_EQ(up[10 + i], i);
        ASSERT_EQ(down[i], 10 + i);
    }
}

}  // namespace

namespace {

// Every kernel on rows of exactly `count` pixels in their own heap blocks:
// under AddressSanitizer a read or write past a row's end fails here.
TEST(KernelBoundsTest, KernelsStayInsideRowsOfEveryLength) {
    // Lengths 1 to 40 include rows shorter than a vector and rows that leave different remainders
    // after the vector steps.
    for (int count = 1; count <= 40; ++count) {
        for (const auto& rows : kRowSets) {
            for (int format : kFormats) {
                const std::size_t fb = static_cast<std::size_t>(pixel_kernels::FormatBytes(format));
                const Bytes src = RandomBytes(count * fb, count);
                const Bytes wide = RandomBytes(count * 4u, count + 1);
                const Bytes rgb = RandomBytes(count * 3u, count + 2);
                // Each buffer has exactly the size that `count` pixels need, with no spare bytes
                // that could hide an access beyond the row. The results are not compared here; the
                // tests above do that.
                Bytes out(count * fb), outWide(count * 4u), outRgb(count * 3u);
                rows.get().toX8R8G8B8[format](outWide.data(), src.data(), count);
                rows.get().fromX8R8G8B8[format](out.data(), wide.data(), count);
                rows.get().toR8G8B8[format](outRgb.data(), src.data(), count);
                rows.get().fromR8G8B8[format](out.data(), rgb.data(), count);
            }
            for (int bytes = 1; bytes <= 4; ++bytes) {
                const Bytes src = RandomBytes(static_cast<std::size_t>(count) * bytes, count);
                Bytes out(src.size());
                // The copies that follow write over this buffer again, which is fine, as only the
                // range of their accesses matters here.
                rows.get().fill[bytes](out.data(), count, 0x01020304);
                rows.get().keyCopy[bytes](out.data(), src.data(), count, 5);
                rows.get().mirrorCopy[bytes](out.data(), src.data(), count);
                rows.get().mirrorKeyCopy[bytes](out.data(), src.data(), count, 5);
            }
        }
        for (const auto& set : kSets) {
            for (int format : kFormats) {
                const std::size_t fb = static_cast<std::size_t>(pixel_kernels::FormatBytes(format));
                const Bytes a = RandomBytes(count * fb, count);
                const Bytes b = RandomBytes(count * fb, count + 7);
                Bytes out(count * fb);
                set.get().blend[format](out.data(), a.data(), b.data(), count, 37);
                // Called directly and not through SelectBlend, with the ratio of 64 that this
                // kernel stands for.
                set.get().half[format](out.data(), a.data(), b.data(), count, 64);
                set.get().add[format](out.data(), a.data(), count);
            }
        }
    }
}

}  // namespace
