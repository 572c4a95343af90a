// The mask, source-alpha, masked-opacity, filter and mask-plane kernels
// against the literal rules of pixel_reference.h: every (target, source,
// weight) triple of a channel for each 3- and 4-byte format and each kernel
// set, whole rows of every short length (the MMX rule's end of row), and
// every (byte, level) pair of the mask plane.

#include "graphics/pixel_kernels_mask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/pixel_kernels_mask_sse2.h"
#include "graphics/pixel_reference.h"

namespace {

using pixel_kernels::MaskKernels;
using Bytes = std::vector<std::uint8_t>;

// These numbers index the kernel tables directly. Format 5 has 3 bytes per pixel, 6 and 7 have 4;
// each channel fills a whole byte, so one expected rule per channel covers the three of them.
constexpr int kByteFormats[] = {5, 6, 7};

// One kernel set under test. The getter is held as a function pointer and called inside the tests,
// so no kernel set is fetched while this file's globals are being initialised.
struct MaskSetCase {
    const char* name;
    const MaskKernels& (*get)();
    // Selects what ExpectMaskRow expects: when true, the pixels picked by pixref::TakesMmxRule
    // follow the MMX rounding and the rest of the row the plain one; when false, the whole row is
    // plain.
    bool mmxRule;
};

// The MMX set without its AVX2 bodies, so the SSE2 ones are checked on
// processors that have AVX2 too.
const MaskKernels& Sse2OnlyMaskKernels() {
    // A function-local static is built once, on the first call, so the returned reference stays
    // valid for the whole run and has the same signature as the library's own getters.
    static const MaskKernels set = [] {
        // Work on a copy, because installing the SSE2 bodies overwrites entries and the shared
        // portable set has its own case in kMaskSets.
        MaskKernels s = pixel_kernels::PortableMmxMaskKernels();
        pixel_kernels::InstallSse2MaskKernels(s, false);
        return s;
    }();
    return set;
}

// The tests of the mask, argb and weighted kernels loop over this table, so a new set added here
// is covered by them at once. Its mmxRule must match its rounding, or the expected rows will be
// wrong for it.
const MaskSetCase kMaskSets[] = {
    {"plain", pixel_kernels::PlainMaskKernels, false},
    {"mmx", pixel_kernels::MmxMaskKernels, true},
    {"sse2-mmx", Sse2OnlyMaskKernels, true},
    {"portable-mmx", pixel_kernels::PortableMmxMaskKernels, true},
};

// The index counts pixels, not bytes: pixel 2 of a 3-byte row starts at byte 6. The cast comes
// before the multiplication so that the byte offset is computed in size_t and not in int.
std::uint32_t Pixel(const Bytes& row, int bytes, int i) {
    return pixref::ReadPixel(row.data() + static_cast<std::size_t>(i) * bytes, bytes);
}

// The same seed gives the same bytes on every platform, since the output of std::mt19937 is fixed
// by the standard; a failing row can therefore be reproduced from its seed. Each byte is the low 8
// bits of one draw.
Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(gen());
    }
    return out;
}

// Rows of 65536 pixels in which channel c of pixel i holds the (target,
// source) pair q = (i + 21846 c) mod 65536 as (q >> 8, q & 255), and the
// weight of pixel i in row r is (i + r) mod 256. Over rows 0..85 every channel
// meets the weight-minus-pair differences r - 86 c, which together are every
// residue mod 256: every (target, source, weight) triple of a channel occurs.
constexpr int kTripleRows = 86;
// 256 x 256, one pixel for each (target, source) pair of a byte channel.
constexpr int kTriplePixels = 65536;

// Fills the three rows for one value of r; earlier contents are discarded. Pixel 300 of row 2 has
// q = 300 in channel 0, so target 1 and source 44, with weight 302 mod 256 = 46. One channel alone
// meets 86 of the 256 weight differences; the offset of 21846 (86 mod 256) makes the three
// channels share out the rest, so neither that offset nor kTripleRows can be changed alone.
void TripleRow(int bytes, int row, Bytes& target, Bytes& source, Bytes& weight) {
    target.assign(static_cast<std::size_t>(kTriplePixels) * bytes, 0);
    source.assign(target.size(), 0);
    weight.assign(kTriplePixels, 0);
    for (int i = 0; i < kTriplePixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            // The mask wraps the offset index back into 0..65535, so each channel still meets each
            // pair exactly once per row, only at another pixel.
            const int q = (i + 21846 * c) & 0xFFFF;
            target[static_cast<std::size_t>(i) * bytes + c] = static_cast<std::uint8_t>(q >> 8);
            source[static_cast<std::size_t>(i) * bytes + c] = static_cast<std::uint8_t>(q);
        }
        if (bytes == 4) {
            // The target's fourth byte varies from pixel to pixel while the source's stays 0 from
            // the assign above, so a kernel that copied or blended that byte instead of keeping it
            // would give a different row.
            target[static_cast<std::size_t>(i) * 4 + 3] = static_cast<std::uint8_t>(i * 7);
        }
        weight[i] = static_cast<std::uint8_t>(i + row);
    }
}

// The expected row: each pixel by the rule of its place in the row.
Bytes ExpectMaskRow(int bytes, const Bytes& target, const Bytes& source, const Bytes& weight,
                    int count, bool mmxRule) {
    // Starting from the target means that anything beyond `count` pixels is expected unchanged.
    // The loop reads from `target` and writes to `out`, so no pixel is computed from an already
    // blended one.
    Bytes out = target;
    for (int i = 0; i < count; ++i) {
        // The rule depends on the distance to the end of the row, so `count` must be the same
        // length that the kernel gets. This is why the mask and argb kernels are run on whole rows
        // here and not in pieces: each cut would create another row end.
        const bool mmx = mmxRule && pixref::TakesMmxRule(i, count);
        pixref::WritePixel(
            out.data() + static_cast<std::size_t>(i) * bytes, bytes,
            pixref::AlphaPixel(Pixel(target, bytes, i), Pixel(source, bytes, i), weight[i], mmx));
    }
    return out;
}

// Reports the first differing pixel.
void ExpectSameRows(const Bytes& got, const Bytes& want, int bytes, const std::string& what) {
    // An ASSERT in a helper leaves only the helper, not the test that called it. Callers that loop
    // on must look at HasFatalFailure() afterwards, or they would go on and report each following
    // row too.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); i += bytes) {
        const int p = static_cast<int>(i / bytes);
        ASSERT_EQ(Pixel(got, bytes, p), Pixel(want, bytes, p)) << what << " pixel " << p;
    }
}

// ---------------------------------------------------------------------------
// The end of row of the MMX rule.

TEST(MaskKernelTest, MmxRuleCountLeavesTheLastOneOrTwoPixels) {
    // The count is the largest even number that still leaves at least one pixel over: a row of 7
    // gives 6 and leaves one, a row of 8 also gives 6 and leaves two. Rows of 0, 1 and 2 pixels
    // have no MMX-rule pixels.
    const int want[] = {0, 0, 0, 2, 2, 4, 4, 6, 6};
    for (int n = 0; n < 9; ++n) {
        EXPECT_EQ(pixel_kernels::MmxRuleCount(n), want[n]) << n;
    }
}

TEST(MaskKernelTest, TailVectorsOfTheMmxRule) {
    // Source 255, target 0, weight 1: the MMX rule gives floor(255 / 256) = 0,
    // the plain rule floor(255 x 1 / 128) = 1.
    struct Row {
        int width;
        // Expected channel value of each pixel for the sets with the MMX rule: 0 where that rule
        // applies, 1 where the plain rule takes over at the end of the row.
        std::vector<int> mmx;
    };
    // The widths agree with MmxRuleCount: width 5 has four MMX-rule pixels and one plain one,
    // width 4 has two and two, width 2 has plain ones only.
    const Row rows[] = {
        {5, {0, 0, 0, 0, 1}}, {4, {0, 0, 1, 1}}, {3, {0, 0, 1}},
        {2, {1, 1}},          {1, {1}},          {6, {0, 0, 0, 0, 1, 1}},
    };
    for (const auto& set : kMaskSets) {
        for (int format : kByteFormats) {
            const int bytes = pixel_kernels::FormatBytes(format);
            for (const Row& row : rows) {
                Bytes dst(static_cast<std::size_t>(row.width) * bytes, 0);
                // The source's fourth byte is 255 as well, while the target's is 0, so the check
                // below that the fourth byte is kept would catch a kernel that blends it or takes
                // it over.
                const Bytes src(dst.size(), 255);
                const Bytes mask(row.width, 1);
                set.get().mask[format](dst.data(), src.data(), mask.data(), row.width);
                // The same through the source's own alpha byte.
                Bytes argbDst(dst.size(), 0);
                Bytes argbSrc(dst.size(), 255);
                // The test on `bytes` sits in the loop condition, so for 3-byte pixels the body
                // never runs; they have no alpha byte to set.
                for (int i = 0; bytes == 4 && i < row.width; ++i) {
                    argbSrc[4 * i + 3] = 1;
                }
                // The argb entry of a 3-byte format is null, as
                // ArgbKernelsMatchTheRulesForEveryTriple checks, so it must not be called for
                // format 5.
                if (bytes == 4) {
                    set.get().argb[format](argbDst.data(), argbSrc.data(), row.width);
                }
                for (int i = 0; i < row.width; ++i) {
                    // A set without the MMX rule uses the plain rule from the first pixel on,
                    // which makes 1 of this input everywhere.
                    const int want = set.mmxRule ? row.mmx[i] : 1;
                    for (int c = 0; c < 3; ++c) {
                        EXPECT_EQ(dst[static_cast<std::size_t>(i) * bytes + c], want)
                            << set.name << " format " << format << " width " << row.width
                            << " pixel " << i;
                        if (bytes == 4) {
                            EXPECT_EQ(argbDst[static_cast<std::size_t>(i) * 4 + c], want)
                                << set.name << " argb width " << row.width << " pixel " << i;
                        }
                    }
                    if (bytes == 4) {
                        EXPECT_EQ(dst[4 * i + 3], 0) << "the fourth byte is kept";
                        EXPECT_EQ(argbDst[4 * i + 3], 0) << "the fourth byte is kept";
                    }
                }
            }
        }
    }
}

TEST(MaskKernelTest, WeightZeroKeepsTheTargetAndFullWeightTakesTheSource) {
    for (const auto& set : kMaskSets) {
        for (int format : kByteFormats) {
            const int bytes = pixel_kernels::FormatBytes(format);
            // Counts 1 and 2 consist of row end only under the MMX rule; the longer ones also put
            // weights 0 and 255 through the main part of the row.
            for (int count : {1, 2, 3, 17, 64, 333}) {
                // Neighbouring seeds give unrelated rows, so target and source differ and an
                // untouched pixel can be told from a replaced one.
                const Bytes target = RandomBytes(static_cast<std::size_t>(count) * bytes, count);
                const Bytes source = RandomBytes(target.size(), count + 1);
                Bytes dst = target;
                // The temporary mask lives until the end of the full expression, which is after
                // the kernel has returned. With weight 0 the whole row is compared, fourth bytes
                // included.
                set.get().mask[format](dst.data(), source.data(), Bytes(count, 0).data(), count);
                EXPECT_EQ(dst, target) << set.name << " format " << format << " count " << count;
                // Full weight has to reach the source exactly. A bare product over 256 would not:
                // going from 0 toward 255 it gives floor(255 x 255 / 256) = 254. The call
                // continues on `dst`, which still equals the target after the zero-weight pass.
                set.get().mask[format](dst.data(), source.data(), Bytes(count, 255).data(), count);
                for (int i = 0; i < count; ++i) {
                    const std::uint32_t got = Pixel(dst, bytes, i);
                    const std::uint32_t want = Pixel(source, bytes, i);
                    EXPECT_EQ(got & 0xFFFFFF, want & 0xFFFFFF) << set.name << " pixel " << i;
                    // The fourth byte must come from the target even at full weight. For 3-byte
                    // pixels both sides are 0 here, so the line matters only for formats 6 and 7.
                    EXPECT_EQ(got >> 24, Pixel(target, bytes, i) >> 24) << set.name;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Every triple.

class ByteFormatTest : public ::testing::TestWithParam<int> {};

// Runs the 86 rows of TripleRow through the mask kernel of each set and compares them with the row
// built from the reference rule. The suite is parameterised, so each format is a test case of its
// own.
TEST_P(ByteFormatTest, MaskKernelsMatchTheRulesForEveryTriple) {
    const int format = GetParam();
    const int bytes = pixel_kernels::FormatBytes(format);
    Bytes target, source, weight;
    for (int r = 0; r < kTripleRows; ++r) {
        TripleRow(bytes, r, target, source, weight);
        for (const auto& set : kMaskSets) {
            // The kernel blends in place, so each set starts from a fresh copy and `target` stays
            // intact as the input of the expected row.
            Bytes got = target;
            set.get().mask[format](got.data(), source.data(), weight.data(), kTriplePixels);
            const Bytes want =
                ExpectMaskRow(bytes, target, source, weight, kTriplePixels, set.mmxRule);
            ExpectSameRows(got, want, bytes,
                           std::string(set.name) + " format " + std::to_string(format) + " row " +
                               std::to_string(r));
            // ExpectSameRows can only leave itself on a mismatch; this check ends the test at the
            // first bad row, so that one error does not repeat over the remaining rows and sets.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST_P(ByteFormatTest, ArgbKernelsMatchTheRulesForEveryTriple) {
    const int format = GetParam();
    if (pixel_kernels::FormatBytes(format) != 4) {
        // A 3-byte pixel has no room for an alpha byte, so the table must hold null there, and a
        // caller can recognise the unsupported format before calling.
        for (const auto& set : kMaskSets) {
            EXPECT_EQ(set.get().argb[format], nullptr) << "only 4-byte targets";
        }
        return;
    }
    Bytes target, source, weight;
    for (int r = 0; r < kTripleRows; ++r) {
        TripleRow(4, r, target, source, weight);
        for (int i = 0; i < kTriplePixels; ++i) {
            // The argb kernels take their weight from the source pixel itself. TripleRow clears
            // the source's fourth byte on each round, so this has to be repeated for each row. The
            // separate weight row still feeds ExpectMaskRow, which lets both kernel kinds share
            // one reference.
            source[static_cast<std::size_t>(i) * 4 + 3] = weight[i];
        }
        for (const auto& set : kMaskSets) {
            Bytes got = target;
            set.get().argb[format](got.data(), source.data(), kTriplePixels);
            const Bytes want = ExpectMaskRow(4, target, source, weight, kTriplePixels, set.mmxRule);
            ExpectSameRows(got, want, 4, std::string(set.name) + " row " + std::to_string(r));
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST_P(ByteFormatTest, WeightedKernelsMatchTheRuleForEveryTriple) {
    const int format = GetParam();
    const int bytes = pixel_kernels::FormatBytes(format);
    Bytes target, source, weight;
    for (int k : {1, 16, 37, 64, 100, 127, 128}) {
        // Only opacity 37 goes through all 86 rows and so through every triple. The other six take
        // every fifth row, 0 to 85, which is 18 rows each; this keeps the run short while still
        // covering the ends of the opacity range.
        for (int r = 0; r < kTripleRows; r += (k == 37 ? 1 : 5)) {
            TripleRow(bytes, r, target, source, weight);
            // The expected row is computed once, outside the loop over the sets: the weighted rule
            // takes no MMX flag and no position in the row, so all sets must agree on one result.
            Bytes want = target;
            for (int i = 0; i < kTriplePixels; ++i) {
                pixref::WritePixel(want.data() + static_cast<std::size_t>(i) * bytes, bytes,
                                   pixref::WeightedPixel(Pixel(target, bytes, i),
                                                         Pixel(source, bytes, i), weight[i], k));
            }
            for (const auto& set : kMaskSets) {
                Bytes got = target;
                set.get().weighted[format](got.data(), source.data(), weight.data(), kTriplePixels,
                                           k);
                ExpectSameRows(got, want, bytes,
                               std::string(set.name) + " k " + std::to_string(k) + " row " +
                                   std::to_string(r));
                // As in the tests above, the helper's ASSERT does not end this function by itself.
                if (::testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ByteFormatTest, ::testing::ValuesIn(kByteFormats),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique within the suite; format 5 becomes
                             // "Format5".
                             return "Format" + std::to_string(info.param);
                         });

// Random rows of every length up to 70, with runs of 0 and 255 in the mask so
// the whole-vector shortcuts run next to the general path and the row's end.
TEST(MaskKernelTest, RowsOfEveryShortLengthWithRunsOfZeroAndFull) {
    // One generator supplies the seeds of the rows as well as the random mask bytes, so the data
    // of a case depends on all cases before it. Changing the loops changes the rows of later
    // cases, but two runs of the same code see the same data.
    std::mt19937 gen(42);
    for (int format : kByteFormats) {
        const int bytes = pixel_kernels::FormatBytes(format);
        for (int count = 1; count <= 70; ++count) {
            for (int trial = 0; trial < 6; ++trial) {
                const Bytes target = RandomBytes(static_cast<std::size_t>(count) * bytes, gen());
                Bytes source = RandomBytes(target.size(), gen());
                Bytes mask(count);
                for (int i = 0; i < count; ++i) {
                    // The mask is made of blocks of 16 pixels, each block all 0, all 255 or
                    // random. In trial 0, pixels 0..15 are 0, 16..31 are 255, 32..47 are random,
                    // and then it starts over. The trial number shifts the order, so over six
                    // trials each block takes each kind twice.
                    const int kind = static_cast<int>((i / 16 + trial) % 3);
                    mask[i] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(gen());
                }
                for (int i = 0; bytes == 4 && i < count; ++i) {
                    // With the alpha byte equal to the mask, the mask and argb kernels must give
                    // the same row, and one expected row serves both. The mask and weighted
                    // kernels must not let this byte through to the target.
                    source[static_cast<std::size_t>(i) * 4 + 3] = mask[i];
                }
                for (const auto& set : kMaskSets) {
                    const Bytes want =
                        ExpectMaskRow(bytes, target, source, mask, count, set.mmxRule);
                    Bytes got = target;
                    set.get().mask[format](got.data(), source.data(), mask.data(), count);
                    ExpectSameRows(got, want, bytes,
                                   std::string(set.name) + " mask count " + std::to_string(count));
                    if (bytes == 4) {
                        // Start again from the target, since the mask kernel has already blended
                        // `got`.
                        got = target;
                        set.get().argb[format](got.data(), source.data(), count);
                        ExpectSameRows(
                            got, want, bytes,
                            std::string(set.name) + " argb count " + std::to_string(count));
                    }
                    // Opacities on either side of the middle; a mask byte of 255 gives weight 5 or
                    // 77 here, so runs of 255 must not be treated as a plain copy of the source.
                    for (int k : {5, 77}) {
                        Bytes weighted = target;
                        set.get().weighted[format](weighted.data(), source.data(), mask.data(),
                                                   count, k);
                        for (int i = 0; i < count; ++i) {
                            ASSERT_EQ(Pixel(weighted, bytes, i),
                                      pixref::WeightedPixel(Pixel(target, bytes, i),
                                                            Pixel(source, bytes, i), mask[i], k))
                                << set.name << " weighted count " << count;
                        }
                    }
                    // Catches a mismatch reported inside ExpectSameRows. The ASSERT in the
                    // weighted loop stands in the test body and returns without help.
                    if (HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(MaskKernelTest, KernelsReadAndWriteNoMoreThanTheirRow) {
    // A guard byte after each row must survive every kernel.
    for (const auto& set : kMaskSets) {
        for (int format : kByteFormats) {
            const int bytes = pixel_kernels::FormatBytes(format);
            for (int count : {1, 4, 15, 16, 17, 33}) {
                // The row has one byte more than `count` pixels need, and the kernels are told
                // only about `count`.
                Bytes dst(static_cast<std::size_t>(count) * bytes + 1, 0);
                // The guard value lies well away from the source's 255 and from the target's 0, so
                // either a blend toward the source or a clearing write would change it.
                dst.back() = 0x5A;
                const Bytes src(dst.size(), 255);
                const Bytes mask(count, 200);
                set.get().mask[format](dst.data(), src.data(), mask.data(), count);
                EXPECT_EQ(dst.back(), 0x5A) << set.name << " count " << count;
                // This runs on the row already blended by the mask kernel. That does no harm,
                // because only the guard byte is looked at and the blended values are covered by
                // other tests.
                set.get().weighted[format](dst.data(), src.data(), mask.data(), count, 50);
                EXPECT_EQ(dst.back(), 0x5A) << set.name << " count " << count;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The masked-opacity weights.

TEST(MaskWeightTest, EveryEntryIsFloorOfMTimesKOver255) {
    // Opacity runs from 0 to 128, where 128 is full, and each row has 256 entries, one per mask
    // byte. Mask 200 at opacity 50 gives floor(10000 / 255) = 39.
    for (int k = 0; k <= 128; ++k) {
        const std::uint8_t* w = pixel_kernels::MaskWeightRow(k);
        for (int m = 0; m < 256; ++m) {
            ASSERT_EQ(w[m], pixref::MaskWeight(m, k)) << "k " << k << " m " << m;
        }
    }
    // These compare addresses, not contents: an opacity below 0 or above 128 must return the very
    // row of the nearest valid one, and so never point outside the table.
    EXPECT_EQ(pixel_kernels::MaskWeightRow(-1), pixel_kernels::MaskWeightRow(0));
    EXPECT_EQ(pixel_kernels::MaskWeightRow(500), pixel_kernels::MaskWeightRow(128));
}

TEST(MaskWeightTest, TheDivisorIs255NotTheAlphaRules) {
    // Mask 255 at opacity 127: weight 127 of 128 (a divisor of 256 would give
    // 126); a full blend of 0 toward 255 then gives 253, not 251.
    EXPECT_EQ(pixel_kernels::MaskWeightRow(127)[255], 127);
    // Mask 128 at opacity 128: 64 of 128, while the plain alpha rule weighs
    // mask 128 as (128 + 1) >> 1 = 64 and mask 127 as 64 too, where the
    // masked-opacity table gives 63.
    EXPECT_EQ(pixel_kernels::MaskWeightRow(128)[127], 63);
    // Floor(1 x 128 / 255) = 0, so a mask byte of 1 has no effect even at full opacity, whereas
    // the plain alpha rule weighs it as (1 + 1) >> 1 = 1.
    EXPECT_EQ(pixel_kernels::MaskWeightRow(128)[1], 0);
    Bytes dst(4, 0);
    const Bytes src(4, 255);
    const Bytes mask(1, 255);
    // One pixel is enough, as the weighted rule has no special end of row: weight 127 gives
    // floor(255 x 127 / 128) = 253.
    pixel_kernels::MmxMaskKernels().weighted[6](dst.data(), src.data(), mask.data(), 1, 127);
    EXPECT_EQ(dst[0], 253);
}

TEST(MaskWeightTest, WeightedKernelsUseTheTableForEveryOpacityAndMaskValue) {
    // Target 0 and source 128 in every channel: the result is the weight
    // itself, for mask values 0..255 in a row of 256 + 9 pixels.
    const int count = 265;
    Bytes mask(count);
    for (int i = 0; i < count; ++i) {
        // The byte wraps after 255, so the last nine pixels carry mask values 0..8 again and give
        // the end of the row something to work on.
        mask[i] = static_cast<std::uint8_t>(i);
    }
    for (const auto& set : kMaskSets) {
        for (int format : kByteFormats) {
            const int bytes = pixel_kernels::FormatBytes(format);
            // With target 0 the blend is floor(128 x w / 128) = w, so the output byte shows the
            // weight directly, without loss from rounding.
            const Bytes src(static_cast<std::size_t>(count) * bytes, 128);
            // Goes one step beyond the valid range at both ends. The expected value comes from
            // MaskWeightRow, which clamps, so the kernels must treat -1 as 0 and 129 as 128.
            for (int k = -1; k <= 129; ++k) {
                Bytes dst(src.size(), 0);
                set.get().weighted[format](dst.data(), src.data(), mask.data(), count, k);
                for (int i = 0; i < count; ++i) {
                    // Only the first byte of each pixel is compared. The table used as the
                    // expectation is itself checked against the reference rule in
                    // EveryEntryIsFloorOfMTimesKOver255.
                    ASSERT_EQ(dst[static_cast<std::size_t>(i) * bytes],
                              pixel_kernels::MaskWeightRow(k)[mask[i]])
                        << set.name << " format " << format << " k " << k << " m " << i;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Filters.

struct FilterSetCase {
    const char* name;
    const pixel_kernels::FilterKernels& (*get)();
};

// There is no rule flag here: both sets must give identical results, since a filter's result
// depends on the pixel alone and not on its place in the row.
const FilterSetCase kFilterSets[] = {
    {"fast", pixel_kernels::Filters},
    {"portable", pixel_kernels::PortableFilters},
};

TEST(FilterKernelTest, TintOfEveryChannelAndMultiplier) {
    // Pixel i has channels (i, i + 1, i + 2) mod 256 and a fourth byte of
    // 255 - i; the colour (v, v + 85, v + 170): every (channel, multiplier)
    // pair in every channel over the 256 calls, on rows of 256 + 7 pixels so
    // that the row's end runs too.
    const int count = 263;
    for (const auto& set : kFilterSets) {
        for (int format : kByteFormats) {
            const int bytes = pixel_kernels::FormatBytes(format);
            Bytes row(static_cast<std::size_t>(count) * bytes);
            for (int v = 0; v < 256; ++v) {
                for (int i = 0; i < count; ++i) {
                    // The row is rebuilt for each v because the tint works in place. The
                    // subtraction is unsigned, so it is well defined past pixel 255: pixel 256
                    // wraps to a top byte of 255, the same as pixel 0.
                    pixref::WritePixel(row.data() + static_cast<std::size_t>(i) * bytes, bytes,
                                       ((255u - i) << 24) | (((i + 2u) & 255) << 16) |
                                           (((i + 1u) & 255) << 8) | (i & 255u));
                }
                const Bytes before = row;
                // The three multipliers are kept apart so that a kernel that mixes up channels
                // fails. For v = 200 they are 200, 29 and 114 from the lowest byte up, which makes
                // the colour 0x721DC8.
                const std::uint32_t colour = (((v + 170u) & 255) << 16) | (((v + 85u) & 255) << 8) |
                                             static_cast<unsigned>(v);
                set.get().tint[format](row.data(), count, colour);
                for (int i = 0; i < count; ++i) {
                    ASSERT_EQ(Pixel(row, bytes, i),
                              pixref::TintPixel(Pixel(before, bytes, i), colour))
                        << set.name << " format " << format << " v " << v << " pixel " << i;
                }
            }
        }
    }
}

TEST(FilterKernelTest, GreySepiaAndNegativeMatchTheRules) {
    // Every combination of edge and middle values, then random pixels.
    const int values[] = {0, 1, 2, 3, 4, 5, 7, 8, 84, 85, 127, 128, 129, 170, 252, 253, 254, 255};
    std::vector<std::uint32_t> pixels;
    for (int b : values) {
        for (int g : values) {
            for (int r : values) {
                // The fourth byte only needs to vary between pixels. The shift drops everything
                // above 8 bits of b * 3 + r, so sums over 255 simply wrap.
                pixels.push_back((static_cast<std::uint32_t>(b * 3 + r) << 24) |
                                 (static_cast<std::uint32_t>(r) << 16) |
                                 (static_cast<std::uint32_t>(g) << 8) |
                                 static_cast<std::uint32_t>(b));
            }
        }
    }
    std::mt19937 gen(9);
    for (int i = 0; i < 20000; ++i) {
        pixels.push_back(gen());
    }
    const int count = static_cast<int>(pixels.size());
    for (const auto& set : kFilterSets) {
        for (int format : kByteFormats) {
            const int bytes = pixel_kernels::FormatBytes(format);
            // A 3-byte pixel cannot hold the top byte of the test value, so it is masked out of
            // both the rule's input and its result; for 4-byte pixels nothing is removed and the
            // fourth byte is compared too.
            const std::uint32_t keep = bytes == 4 ? 0xFFFFFFFFu : 0xFFFFFFu;
            Bytes original(static_cast<std::size_t>(count) * bytes);
            for (int i = 0; i < count; ++i) {
                pixref::WritePixel(original.data() + static_cast<std::size_t>(i) * bytes, bytes,
                                   pixels[i]);
            }
            // Pairs a row kernel with its per-pixel reference, so that the three filters, which
            // share one signature, go through one checking loop. The tint has an extra colour
            // argument and is tested on its own.
            struct Case {
                const char* name;
                pixel_kernels::FilterRowFn fn;
                std::uint32_t (*rule)(std::uint32_t);
            };
            const Case cases[] = {
                {"grey", set.get().gray[format], pixref::GrayPixel},
                {"sepia", set.get().sepia[format], pixref::SepiaPixel},
                {"negative", set.get().negative[format], pixref::NegativePixel},
            };
            for (const Case& c : cases) {
                // In pieces of several lengths, so vector bodies and ends both run.
                Bytes row = original;
                int offset = 0;
                // Piece lengths run 1, 2, ... 37 and then start again at 1. Cutting the row is
                // allowed here because the filters have no end-of-row rule; the pieces together
                // must equal one call over the full row.
                for (int piece = 1; offset < count; piece = piece % 37 + 1) {
                    // The last piece is trimmed so that the kernel never goes past the end of the
                    // buffer.
                    const int n = std::min(piece, count - offset);
                    c.fn(row.data() + static_cast<std::size_t>(offset) * bytes, n);
                    offset += n;
                }
                for (int i = 0; i < count; ++i) {
                    ASSERT_EQ(Pixel(row, bytes, i), c.rule(pixels[i] & keep) & keep)
                        << set.name << " " << c.name << " format " << format << " pixel " << i;
                }
            }
        }
    }
}

TEST(FilterKernelTest, EdgeCasesOfTheRules) {
    const auto& f = pixel_kernels::Filters();
    Bytes p{200, 100, 50, 77};
    f.tint[6](p.data(), 1, 0x808080);
    EXPECT_EQ(p, (Bytes{200, 100, 50, 77})) << "128 leaves every channel";
    // Continues with the pixel the first tint left unchanged: 200 x 255 >> 7 = 398 is held at 255,
    // 100 gives 199, 50 gives 99, and the fourth byte stays 77.
    f.tint[6](p.data(), 1, 0xFFFFFF);
    EXPECT_EQ(p, (Bytes{255, 199, 99, 77})) << "200 x 255 >> 7 saturates";
    Bytes g{255, 255, 254, 9};
    f.gray[6](g.data(), 1);
    EXPECT_EQ(g, (Bytes{254, 254, 254, 9})) << "764 / 3 rounds down";
    Bytes s{255, 255, 255, 1};
    f.sepia[6](s.data(), 1);
    // White makes three different channels, 127, 204 and 255 from the lowest byte up, so exchanged
    // channels would show; the fourth byte is kept.
    EXPECT_EQ(s, (Bytes{127, 204, 255, 1}));
    Bytes n{0, 128, 255, 40};
    f.negative[6](n.data(), 1);
    // Each colour channel becomes 255 minus itself, so 128 turns into 127; the fourth byte stays
    // 40.
    EXPECT_EQ(n, (Bytes{255, 127, 0, 40}));
}

// ---------------------------------------------------------------------------
// Mask plane.

struct PlaneSetCase {
    const char* name;
    const pixel_kernels::PlaneKernels& (*get)();
};

// Both sets are held to the same byte rules; the plane functions have no difference in rounding
// between them.
const PlaneSetCase kPlaneSets[] = {
    {"plain", pixel_kernels::PlainPlaneKernels},
    {"mmx", pixel_kernels::MmxPlaneKernels},
};

TEST(PlaneKernelTest, LevelFunctionsOfEveryByteAndLevel) {
    // All 256 byte values, then 13 more, so that the length is not a multiple of a vector and the
    // first values pass through the end of the row as well.
    Bytes source(256 + 13);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<std::uint8_t>(i);
    }
    for (const auto& set : kPlaneSets) {
        for (int level = 0; level < 256; ++level) {
            Bytes t(source.size()), a(source.size()), s(source.size());
            set.get().threshold(t.data(), source.data(), source.size(), level);
            set.get().addLevel(a.data(), source.data(), source.size(), level);
            set.get().subLevel(s.data(), source.data(), source.size(), level);
            for (std::size_t i = 0; i < source.size(); ++i) {
                ASSERT_EQ(t[i], pixref::ThresholdByte(source[i], level)) << set.name << " " << i;
                ASSERT_EQ(a[i], pixref::AddLevelByte(source[i], level)) << set.name << " " << i;
                ASSERT_EQ(s[i], pixref::SubLevelByte(source[i], level)) << set.name << " " << i;
            }
            // In place.
            Bytes inPlace = source;
            // Source and destination are the same row here, so each step must have read its bytes
            // before it writes them. The result has to equal that of the call with separate
            // buffers.
            set.get().threshold(inPlace.data(), inPlace.data(), inPlace.size(), level);
            ASSERT_EQ(inPlace, t) << set.name;
        }
    }
}

TEST(PlaneKernelTest, EveryLengthUpTo100) {
    // Each length runs another mix of the 32-, 16-, 8- and 4-byte steps and
    // the scalar end; the byte after the row must stay.
    for (const auto& set : kPlaneSets) {
        for (std::size_t n = 1; n <= 100; ++n) {
            // One byte more than the kernels are told about; the extra byte of `dst` serves as the
            // guard.
            const Bytes src = RandomBytes(n + 1, static_cast<std::uint32_t>(n));
            const Bytes dst = RandomBytes(n + 1, static_cast<std::uint32_t>(n + 500));
            // 37 is odd, so the 100 lengths get 100 different levels; length 7, for example, uses
            // 259 mod 256 = 3.
            const int level = static_cast<int>(n * 37 % 256);
            // The buffers start with random contents. The three level functions must overwrite
            // them without letting the old bytes show, while addBytes reads them as its first
            // operand.
            Bytes t = dst, a = dst, s = dst, b = dst;
            set.get().threshold(t.data(), src.data(), n, level);
            set.get().addLevel(a.data(), src.data(), n, level);
            set.get().subLevel(s.data(), src.data(), n, level);
            set.get().addBytes(b.data(), src.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(t[i], pixref::ThresholdByte(src[i], level)) << set.name << " n " << n;
                ASSERT_EQ(a[i], pixref::AddLevelByte(src[i], level)) << set.name << " n " << n;
                ASSERT_EQ(s[i], pixref::SubLevelByte(src[i], level)) << set.name << " n " << n;
                // The sum is formed in int, so it can pass 255 before it is cut: 200 + 100 = 300
                // becomes 255 and does not wrap to 44.
                ASSERT_EQ(b[i], std::min(255, dst[i] + src[i])) << set.name << " n " << n;
            }
            for (const Bytes* out : {&t, &a, &s, &b}) {
                ASSERT_EQ(out->back(), dst.back()) << set.name << " n " << n;
            }
        }
    }
}

TEST(PlaneKernelTest, ThresholdEdgesAtLevelZero) {
    const Bytes source{239, 240, 241, 255, 0, 250};
    for (const auto& set : kPlaneSets) {
        Bytes out(source.size());
        set.get().threshold(out.data(), source.data(), source.size(), 0);
        // At level 0, bytes up to 240 become 0 and those above it rise in steps of 17: 241 gives
        // 17, 250 gives 170, and 255 gives 255.
        EXPECT_EQ(out, (Bytes{0, 0, 17, 255, 0, 170})) << set.name;
    }
}

TEST(PlaneKernelTest, AddBytesOfEveryPairSaturates) {
    // All 65536 pairs, then five more that start over with dst 0, which leaves a length that no
    // vector step divides evenly.
    Bytes dst(65536 + 5), src(dst.size());
    for (std::size_t i = 0; i < dst.size(); ++i) {
        dst[i] = static_cast<std::uint8_t>(i >> 8);
        src[i] = static_cast<std::uint8_t>(i);
    }
    for (const auto& set : kPlaneSets) {
        // addBytes changes its first argument, so the originals stay in `dst` for computing the
        // expected sums.
        Bytes out = dst;
        set.get().addBytes(out.data(), src.data(), out.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], std::min(255, dst[i] + src[i])) << set.name << " " << i;
        }
    }
}

}  // namespace
