/*
 * Tests an adaptive range coder with round trips, fixed bytes and failing calls, and checks the
 * frequency model beneath it through its cumulative counts. The helpers wrap both directions: one
 * sizes a worst-case buffer, encodes and trims the result, the other decodes up to a symbol limit
 * and trims likewise. Init has to come before coding. The model lives in the coder object and
 * adapts from buffer to buffer, so a stream needs a decoder whose model is in the state the
 * encoder's was; tests therefore start new coder objects wherever a stream must stand alone.
 */
#include "engine/range_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kAbc = {'a', 'b', 'c'};
// The last three bytes hold the stream's own length: 0x00000A = 10, the number of bytes here.
const Bytes kAbcCoded = {0x00, 0xE9, 0xDB, 0xE2, 0x3C, 0x3F, 0xCA, 0x00, 0x00, 0x0A};

// Worst case of the coder: a symbol never costs more than 12 bits and a
// little, plus the end symbol and the five bytes of the finish.
int32_t Capacity(size_t n) {
    // Three input bytes give 3 + 1 + 64 = 68. The constant part matters for short inputs, where
    // the end symbol and the finish outweigh the data.
    return static_cast<int32_t>(n + n / 2 + 64);
}

Bytes EncodeWith(JnRangeEncode& enc, const Bytes& src) {
    Bytes out(Capacity(src.size()));
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns Bytes. After a failed Encode the length is 0, so the caller gets an
    // empty vector.
    EXPECT_TRUE(enc.Encode(src.data(), out.data(), static_cast<int32_t>(src.size()),
                           static_cast<int32_t>(out.size())));
    out.resize(enc.ResultLength());
    return out;
}

Bytes Encode(const Bytes& src) {
    // A new encoder per call makes the result depend on src alone, so tests can use it as the
    // reference for a model that has not adapted yet.
    JnRangeEncode enc;
    EXPECT_TRUE(enc.Init());
    return EncodeWith(enc, src);
}

// Decodes with room for `limit` symbols; returns false like the coder does.
bool DecodeWith(JnRangeDecode& dec, const Bytes& coded, int32_t limit, Bytes* out) {
    // A negative limit would become a huge size_t here, so it is mapped to an empty vector; Decode
    // still receives the limit unchanged.
    out->assign(limit > 0 ? limit : 0, 0xEE);
    const bool ok =
        dec.Decode(coded.data(), out->data(), static_cast<int32_t>(coded.size()), limit);
    // On failure out keeps its full `limit` size, so callers must look at the return value before
    // they compare contents.
    if (ok) {
        out->resize(dec.ResultCount());
    }
    return ok;
}

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet) {
    std::mt19937 rng(seed);
    // Draws int because the standard distribution does not accept uint8_t. An alphabet of 4 gives
    // the values 0 to 3; above 256 the cast below would wrap.
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    Bytes b(n);
    for (auto& v : b) {
        v = static_cast<uint8_t>(pick(rng));
    }
    return b;
}

// Bytes with a skewed distribution like move-to-front output: mostly small.
Bytes SkewedBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::geometric_distribution<int> pick(0.35);
    Bytes b(n);
    for (auto& v : b) {
        // Zero comes up with probability 0.35 and larger values ever more rarely; the clamp keeps
        // a rare draw above 255 from wrapping to a small byte.
        v = static_cast<uint8_t>(std::min(pick(rng), 255));
    }
    return b;
}

TEST(JnQSModel, ResetStartsFromTheInitialCounts) {
    JnQSModel m;
    ASSERT_TRUE(m.Init(true));
    EXPECT_TRUE(m.Ready());
    EXPECT_TRUE(m.HasSearch());
    // One rescale from 18 doubles the interval; cf holds the initial counts.
    EXPECT_EQ(m.RescaleInterval(), 36);
    EXPECT_EQ(m.Cum(0), 0u);
    EXPECT_EQ(m.Cum(1), 1400u);
    EXPECT_EQ(m.Cum(2), 2040u);
    EXPECT_EQ(m.Cum(12), 3168u);
    EXPECT_EQ(m.Cum(134), 3850u);
    EXPECT_EQ(m.Cum(256), 4094u);
    EXPECT_EQ(m.Cum(257), 4096u);
    // Collected counts are halved (odd); the missing total is spread.
    EXPECT_EQ(m.Count(0), 701u);
    // Symbol 0 had 1400, and 1400 / 2 = 700 made odd is 701. Symbol 256 had 4096 - 4094 = 2, and
    // its half, 1, is odd already. An odd count cannot be zero.
    EXPECT_EQ(m.Count(256), 1u);
    uint32_t halved = 0;
    for (int s = 0; s < JnQSModel::kSymbols; ++s) {
        halved += m.Count(s);
    }
    const int32_t missing = 4096 - static_cast<int32_t>(halved);
    // The division leaves a remainder, which the two counters cover: Left() shares of Increment()
    // plus NextLeft() shares of one more add up to missing. If missing were 2000, that is 16 * 55
    // + 20 * 56 = 2000.
    EXPECT_EQ(m.Increment(), missing / 36);
    EXPECT_EQ(m.NextLeft(), missing % 36);
    EXPECT_EQ(m.Left(), 36 - missing % 36);
}

TEST(JnQSModel, LookupFindsTheIntervalOfEveryValue) {
    JnQSModel m;
    ASSERT_TRUE(m.Init(true));
    std::mt19937 rng(5);
    for (int round = 0; round < 4; ++round) {
        for (uint32_t v = 0; v < JnQSModel::kTotal; ++v) {
            // An interval includes its lower bound and excludes its upper one: with the initial
            // counts 1399 belongs to symbol 0 and 1400 to symbol 1.
            const int s = m.Lookup(v);
            ASSERT_LE(m.Cum(s), v);
            ASSERT_LT(v, m.Cum(s + 1));
        }
        // Move the counts through a few rescales before looking again.
        for (int i = 0; i < 3000; ++i) {
            // Only symbols 0 to 39 occur, so the later rounds search counts that have moved well
            // away from the initial ones.
            m.Update(static_cast<int>(rng() % 40));
        }
    }
}

TEST(JnQSModel, FreeClearsReady) {
    JnQSModel m;
    ASSERT_TRUE(m.Init(false));
    EXPECT_FALSE(m.HasSearch());
    m.Free();
    EXPECT_FALSE(m.Ready());
}

TEST(JnRangeCoder, AbcVector) {
    EXPECT_EQ(Encode(kAbc), kAbcCoded);

    JnRangeDecode dec;
    ASSERT_TRUE(dec.Init());
    Bytes out;
    // The limit of 100 exceeds the three symbols, so decoding has to stop at the end symbol and
    // not for lack of room.
    ASSERT_TRUE(DecodeWith(dec, kAbcCoded, 100, &out));
    EXPECT_EQ(out, kAbc);
}

TEST(JnRangeCoder, TruncatedStreamFails) {
    Bytes cut(kAbcCoded.begin(), kAbcCoded.end() - 1);
    JnRangeDecode dec;
    ASSERT_TRUE(dec.Init());
    Bytes out;
    EXPECT_FALSE(DecodeWith(dec, cut, 100, &out));
    EXPECT_EQ(dec.ResultCount(), 0);

    Bytes one = {0x00};
    JnRangeDecode dec2;
    ASSERT_TRUE(dec2.Init());
    EXPECT_FALSE(DecodeWith(dec2, one, 100, &out));
    EXPECT_EQ(dec2.ResultCount(), 0);
}

TEST(JnRangeCoder, EmptyInputsSucceedWithNothing) {
    JnRangeEncode enc;
    ASSERT_TRUE(enc.Init());
    uint8_t dst[16];
    ASSERT_TRUE(enc.Encode(kAbc.data(), dst, 3, 16));
    // A length of 10 at this point proves that the zeros below are set by the later calls and not
    // left over from construction.
    ASSERT_EQ(enc.ResultLength(), 10);
    dst[0] = 0x55;
    EXPECT_TRUE(enc.Encode(kAbc.data(), dst, 0, 16));
    EXPECT_EQ(enc.ResultLength(), 0);
    EXPECT_EQ(dst[0], 0x55);
    EXPECT_TRUE(enc.Encode(kAbc.data(), dst, -5, 16));
    EXPECT_EQ(enc.ResultLength(), 0);

    JnRangeDecode dec;
    ASSERT_TRUE(dec.Init());
    uint8_t out[4] = {0x55, 0x55, 0x55, 0x55};
    EXPECT_TRUE(dec.Decode(kAbcCoded.data(), out, 0, 4));
    EXPECT_EQ(dec.ResultCount(), 0);
    EXPECT_EQ(out[0], 0x55);
}

// A limit of 0 or less returns at once, leaving the model and the output alone.
TEST(JnRangeCoder, NonPositiveLimitReturnsAtOnce) {
    JnRangeDecode dec;
    ASSERT_TRUE(dec.Init());
    uint8_t out[4] = {0x55, 0x55, 0x55, 0x55};
    for (int32_t limit : {0, -1, INT32_MIN}) {
        EXPECT_TRUE(dec.Decode(kAbcCoded.data(), out, 10, limit));
        EXPECT_EQ(dec.ResultCount(), 0);
        EXPECT_EQ(out[0], 0x55);
    }
    // Had the calls above taught the model anything, its counts would no longer match those this
    // stream was coded with.
    Bytes decoded;
    ASSERT_TRUE(DecodeWith(dec, kAbcCoded, 100, &decoded));
    EXPECT_EQ(decoded, kAbc);
}

TEST(JnRangeCoder, CapacityOneShortFailsWithLengthZero) {
    for (const Bytes& src : {kAbc, RandomBytes(5000, 1, 256), SkewedBytes(20000, 2)}) {
        const Bytes coded = Encode(src);
        JnRangeEncode enc;
        ASSERT_TRUE(enc.Init());
        // For kAbc this is 9 bytes for a stream of 10. The encoder above is new, like the one
        // inside Encode, so both produce the same length.
        Bytes dst(coded.size() - 1);
        EXPECT_FALSE(enc.Encode(src.data(), dst.data(), static_cast<int32_t>(src.size()),
                                static_cast<int32_t>(dst.size())));
        EXPECT_EQ(enc.ResultLength(), 0);

        // The exact capacity is enough.
        JnRangeEncode exact;
        ASSERT_TRUE(exact.Init());
        Bytes dst2(coded.size());
        EXPECT_TRUE(exact.Encode(src.data(), dst2.data(), static_cast<int32_t>(src.size()),
                                 static_cast<int32_t>(dst2.size())));
        EXPECT_EQ(dst2, coded);
    }
}

TEST(JnRangeCoder, NotInitialisedFails) {
    uint8_t buf[32] = {};
    JnRangeEncode enc;
    EXPECT_FALSE(enc.Encode(kAbc.data(), buf, 3, 32));
    JnRangeDecode dec;
    EXPECT_FALSE(dec.Decode(kAbcCoded.data(), buf, 10, 32));

    ASSERT_TRUE(enc.Init());
    enc.Free();
    EXPECT_FALSE(enc.IsReady());
    EXPECT_FALSE(enc.Encode(kAbc.data(), buf, 3, 32));
    ASSERT_TRUE(dec.Init());
    dec.Free();
    EXPECT_FALSE(dec.Decode(kAbcCoded.data(), buf, 10, 32));
}

TEST(JnRangeCoder, LimitStopsEarly) {
    const Bytes src = SkewedBytes(3000, 3);
    const Bytes coded = Encode(src);
    for (int32_t limit : {1, 2, 100, 2999}) {
        // Each limit needs its own decoder, since the stream was coded from the initial model and
        // every decode adapts it.
        JnRangeDecode dec;
        ASSERT_TRUE(dec.Init());
        Bytes out;
        ASSERT_TRUE(DecodeWith(dec, coded, limit, &out)) << limit;
        EXPECT_EQ(out, Bytes(src.begin(), src.begin() + limit));
    }
    JnRangeDecode dec;
    ASSERT_TRUE(dec.Init());
    Bytes out;
    // Here the limit equals the symbol count, so a completely filled output still counts as
    // success.
    ASSERT_TRUE(DecodeWith(dec, coded, 3000, &out));
    EXPECT_EQ(out, src);
}

// Every stream starts with 0x00 and ends with its own length (24 bits, MSB first).
TEST(JnRangeCoder, StreamsCarryTheirLength) {
    for (size_t n : {1u, 2u, 7u, 100u, 1000u, 65536u, 300000u}) {
        const Bytes coded = Encode(RandomBytes(n, static_cast<uint32_t>(n), 256));
        ASSERT_GE(coded.size(), 5u);
        EXPECT_EQ(coded[0], 0x00);
        const size_t k = coded.size();
        // The bytes are promoted to int before the shift, so no bits are lost. The 300000-byte
        // case makes the top byte of the length count, as it passes 65535.
        const uint32_t tail = (coded[k - 3] << 16) | (coded[k - 2] << 8) | coded[k - 1];
        EXPECT_EQ(tail, k & 0xFFFFFF) << n;
    }
}

TEST(JnRangeCoder, RoundTrips) {
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"one byte", {0x42}},
        {"end-symbol neighbour 255", Bytes(1000, 0xFF)},
        {"zeros", Bytes(200000, 0)},
        {"random", RandomBytes(300000, 7, 256)},
        {"small alphabet", RandomBytes(300000, 8, 4)},
        {"skewed", SkewedBytes(500000, 9)},
    };
    for (const Case& c : cases) {
        const Bytes coded = Encode(c.data);
        JnRangeDecode dec;
        ASSERT_TRUE(dec.Init());
        Bytes out;
        // Ten symbols of spare room let a decoder that misses the end symbol show itself by extra
        // output.
        ASSERT_TRUE(DecodeWith(dec, coded, static_cast<int32_t>(c.data.size()) + 10, &out))
            << c.name;
        EXPECT_EQ(out, c.data) << c.name;
    }
}

// The model carries over: a second buffer is coded with the adapted model.
TEST(JnRangeCoder, SequenceNeedsOneDecoderInTheSameOrder) {
    const Bytes first = SkewedBytes(5000, 11);
    const Bytes second = SkewedBytes(4000, 12);

    JnRangeEncode enc;
    ASSERT_TRUE(enc.Init());
    const Bytes c1 = EncodeWith(enc, first);
    ASSERT_TRUE(enc.Init());  // a second Init keeps the adapted model
    const Bytes c2 = EncodeWith(enc, second);
    // Coding the same bytes from the initial model gives another stream, which proves that the
    // second Init did not reset anything.
    EXPECT_NE(c2, Encode(second));

    JnRangeDecode dec;
    ASSERT_TRUE(dec.Init());
    Bytes out;
    ASSERT_TRUE(DecodeWith(dec, c1, 10000, &out));
    EXPECT_EQ(out, first);
    ASSERT_TRUE(dec.Init());
    ASSERT_TRUE(DecodeWith(dec, c2, 10000, &out));
    EXPECT_EQ(out, second);

    // A fresh decoder does not decode the second buffer.
    JnRangeDecode fresh;
    ASSERT_TRUE(fresh.Init());
    // With the wrong model the decoder may fail or succeed with other bytes; either is accepted,
    // as long as the right bytes do not come out.
    const bool ok = DecodeWith(fresh, c2, 10000, &out);
    EXPECT_FALSE(ok && out == second);

    // Reset brings the decoder back to the initial model.
    ASSERT_TRUE(dec.Reset());
    // Uses a stream from a new encoder and not c2, because after Reset only streams coded from the
    // initial model fit.
    ASSERT_TRUE(DecodeWith(dec, Encode(second), 10000, &out));
    EXPECT_EQ(out, second);
}

// A stream cut short by the limit is consumed as if its end symbol followed:
// the model has still learned the decoded symbols.
TEST(JnRangeCoder, LimitKeepsTheModelInStepWithTheDecodedPrefix) {
    const Bytes src = SkewedBytes(100, 13);
    JnRangeEncode enc;
    ASSERT_TRUE(enc.Init());
    const Bytes c1 = EncodeWith(enc, src);
    const Bytes c2 = EncodeWith(enc, src);

    JnRangeDecode dec;
    ASSERT_TRUE(dec.Init());
    Bytes out;
    // The limit equals the 100 symbols, so output is full before the end symbol is delivered,
    // although the encoder has coded it. A model out of step by that one symbol could spoil c2.
    ASSERT_TRUE(DecodeWith(dec, c1, 100, &out));
    ASSERT_TRUE(DecodeWith(dec, c2, 100, &out));
    EXPECT_EQ(out, src);
}

TEST(JnRangeCoder, GarbageNeverReadsOrWritesOutOfBounds) {
    std::mt19937 rng(21);
    for (int round = 0; round < 300; ++round) {
        const size_t n = 2 + rng() % 300;
        // Odd rounds use all byte values; even rounds use only 0 to 2, so many of those inputs
        // begin with 0x00 as real streams do.
        Bytes garbage = RandomBytes(n, static_cast<uint32_t>(round), round % 2 ? 256 : 3);
        const int32_t limit = 1 + static_cast<int32_t>(rng() % 600);
        JnRangeDecode dec;
        ASSERT_TRUE(dec.Init());
        Bytes out;
        // Both vectors have exactly the sizes passed to Decode, so a memory checker can notice an
        // access past either end.
        if (DecodeWith(dec, garbage, limit, &out)) {
            EXPECT_LE(out.size(), static_cast<size_t>(limit));
        } else {
            EXPECT_EQ(dec.ResultCount(), 0);
        }
    }
}

}  // namespace
