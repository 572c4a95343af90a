// Round trips through the tools' encoders and the engine's decoders.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "brisel_encode.h"
#include "engine/brisel_decode.h"
#include "engine/tobrin_decode.h"
#include "sample_bytes.h"
#include "support/decoder_io.h"
#include "tobrin_encode.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::DecoderIo;

struct Decoded {
    bool ok;
    Bytes output;
    std::vector<int> writes;
};

template <class Decoder>
Decoded Decode(const Bytes& stream, size_t outLen) {
    DecoderIo io(stream);
    Decoder dec;
    const bool ok = dec.Decode(static_cast<int32_t>(stream.size()), static_cast<int32_t>(outLen),
                               io.ReadCB(), io.WriteCB(), io.ProgressCB());
    return {ok, io.Output(), io.Writes()};
}

struct Sample {
    std::string name;
    Bytes data;
};

Bytes Kind(const std::string& kind, size_t n, uint32_t seed) {
    if (kind == "text") {
        return tools::TextLikeBytes(n, seed);
    }
    if (kind == "zeros") {
        return Bytes(n, 0);
    }
    if (kind == "random") {
        return tools::RandomBytes(n, seed);
    }
    return tools::PictureLikeBytes(n, seed);
}

// Sizes around the boundaries that matter: the history (1536), the flush
// (16 KB), the Brisel block (32768) and the Tobrin output buffer.
std::vector<Sample> Samples() {
    const size_t sizes[] = {1,     2,     3,     5,     100,   1535,  1536,  1537,
                            16383, 16384, 16385, 17920, 32767, 32768, 32769, 34304,
                            49152, 65535, 65536, 65537, 98305, 200000};
    std::vector<Sample> out;
    uint32_t seed = 1;
    for (const char* kind : {"text", "zeros", "random", "picture"}) {
        for (size_t n : sizes) {
            out.push_back({std::string(kind) + " " + std::to_string(n), Kind(kind, n, seed++)});
        }
    }
    return out;
}

// Several megabytes (a test of their own, so suites run them in parallel).
std::vector<Sample> LargeSamples() {
    return {{"text 3 MB", tools::TextLikeBytes(3 << 20, 91)},
            {"picture 3 MB", tools::PictureLikeBytes(3 << 20, 92)}};
}

TEST(TobrinRoundTrip, EncoderOutputDecodes) {
    std::vector<Sample> samples = Samples();
    samples.push_back({"zeros 3 MB", Bytes(3 << 20, 0)});
    samples.push_back({"random 1 MB", tools::RandomBytes(1 << 20, 93)});
    for (const Sample& s : samples) {
        const Bytes stream = tools::TobrinEncode(s.data);
        const Decoded d = Decode<JnTobrinDecode>(stream, s.data.size());
        ASSERT_TRUE(d.ok) << s.name;
        ASSERT_EQ(d.output, s.data) << s.name;
    }
}

TEST(TobrinRoundTrip, EmptyInputIsAnEmptyStream) {
    EXPECT_TRUE(tools::TobrinEncode(Bytes{}).empty());
    EXPECT_TRUE(Decode<JnTobrinDecode>({}, 0).ok);
}

// The encoder uses every length form and both distance forms, and makes
// matches of up to 16384 bytes.
TEST(TobrinRoundTrip, UsesAllFormsAndCompresses) {
    tools::TobrinStats st;
    const Bytes text = tools::TextLikeBytes(1 << 20, 7);
    const Bytes stream = tools::TobrinEncode(text, &st);
    EXPECT_LT(stream.size(), text.size() * 3 / 5);
    EXPECT_GT(st.literals, 0u);
    EXPECT_GT(st.longDistances, 0u);
    EXPECT_LT(st.longDistances, st.matches);

    Bytes mixed = tools::PictureLikeBytes(200000, 8);
    const Bytes zeros(40000, 0);
    mixed.insert(mixed.end(), zeros.begin(), zeros.end());
    tools::TobrinStats mst;
    const Bytes mstream = tools::TobrinEncode(mixed, &mst);
    EXPECT_GT(mst.byteLengths, 0u);
    EXPECT_GT(mst.wordLengths, 0u);
    // 40000 zeros need at least three matches of at most 16384 bytes.
    const Bytes zs = tools::TobrinEncode(zeros, &st);
    EXPECT_EQ(st.literals, 1u);
    EXPECT_EQ(st.matches, 3u);
    EXPECT_EQ(Decode<JnTobrinDecode>(mstream, mixed.size()).output, mixed);
}

// Output leaves in chunks of about 16 KB: memory stays bounded.
TEST(TobrinRoundTrip, WritesStayBounded) {
    const Bytes data = Bytes(5 << 20, 'x');
    const Decoded d = Decode<JnTobrinDecode>(tools::TobrinEncode(data), data.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.output.size(), data.size());
    for (int w : d.writes) {
        EXPECT_LE(w, JnTobrinDecode::kOutputBufferSize - JnTobrinDecode::kHistory);
    }
}

// Truncated and over-long streams: a cut stream fails, extra stored bytes
// behind a complete stream are not needed.
TEST(TobrinRoundTrip, TruncatedStreamsFail) {
    const Bytes data = tools::TextLikeBytes(50000, 9);
    const Bytes stream = tools::TobrinEncode(data);
    for (size_t cut : {size_t{1}, size_t{2}, size_t{100}, stream.size() / 2}) {
        const Bytes shorter(stream.begin(), stream.end() - cut);
        EXPECT_FALSE(Decode<JnTobrinDecode>(shorter, data.size()).ok) << cut;
    }
    Bytes longer = stream;
    longer.insert(longer.end(), 100, 0xAB);
    const Decoded d = Decode<JnTobrinDecode>(longer, data.size());
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.output, data);
}

TEST(BriselRoundTrip, EncoderOutputDecodes) {
    for (const Sample& s : Samples()) {
        const Bytes stream = tools::BriselEncode(s.data);
        const Decoded d = Decode<JnBriselDecode>(stream, s.data.size());
        ASSERT_TRUE(d.ok) << s.name;
        ASSERT_EQ(d.output, s.data) << s.name;
    }
}

TEST(BriselRoundTrip, LargeInputs) {
    for (const Sample& s : LargeSamples()) {
        const Bytes stream = tools::BriselEncode(s.data);
        const Decoded d = Decode<JnBriselDecode>(stream, s.data.size());
        ASSERT_TRUE(d.ok) << s.name;
        ASSERT_EQ(d.output, s.data) << s.name;
    }
}

TEST(TobrinRoundTrip, LargeInputs) {
    for (const Sample& s : LargeSamples()) {
        const Bytes stream = tools::TobrinEncode(s.data);
        const Decoded d = Decode<JnTobrinDecode>(stream, s.data.size());
        ASSERT_TRUE(d.ok) << s.name;
        ASSERT_EQ(d.output, s.data) << s.name;
    }
}

TEST(BriselRoundTrip, EmptyInputIsAnEmptyStream) {
    EXPECT_TRUE(tools::BriselEncode(Bytes{}).empty());
}

// Walks the blocks of a stream: every block is stored (S = L + 6) or coded
// strictly shorter (S < L + 6); the lengths add up.
void CheckBlocks(const Bytes& stream, size_t total, size_t* stored, size_t* coded) {
    size_t at = 0;
    size_t sum = 0;
    *stored = *coded = 0;
    while (at < stream.size()) {
        ASSERT_LE(at + 4, stream.size());
        const size_t s = stream[at] | (stream[at + 1] << 8);
        const size_t l = stream[at + 2] | (stream[at + 3] << 8);
        ASSERT_GE(l, 1u);
        ASSERT_LE(l, 32768u);
        ASSERT_LE(s, l + 6);
        (s == l + 6 ? *stored : *coded) += 1;
        sum += l;
        at += s;
    }
    EXPECT_EQ(at, stream.size());
    EXPECT_EQ(sum, total);
}

// Text and random blocks in turn: coded and stored blocks mixed, the model
// reset behind each stored block and carried across coded ones.
TEST(BriselRoundTrip, StoredAndCodedBlocksMixed) {
    Bytes data;
    for (int i = 0; i < 6; ++i) {
        const Bytes part =
            i % 2 ? tools::RandomBytes(40000, 100 + i) : tools::TextLikeBytes(70000, 200 + i);
        data.insert(data.end(), part.begin(), part.end());
    }
    tools::BriselStats st;
    const Bytes stream = tools::BriselEncode(data, &st);
    EXPECT_GT(st.codedBlocks, 3u);
    EXPECT_GT(st.storedBlocks, 1u);
    size_t stored = 0;
    size_t coded = 0;
    CheckBlocks(stream, data.size(), &stored, &coded);
    EXPECT_EQ(stored, st.storedBlocks);
    EXPECT_EQ(coded, st.codedBlocks);
    const Decoded d = Decode<JnBriselDecode>(stream, data.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.output, data);
    for (int w : d.writes) {
        EXPECT_LE(w, 32768);
    }
}

// Small blocks make many block boundaries and many model carry-overs.
TEST(BriselRoundTrip, SmallBlocks) {
    const Bytes text = tools::TextLikeBytes(100000, 11);
    for (int32_t block : {1, 2, 7, 1000, 32767}) {
        // Tiny blocks are all stored: a shorter input keeps them quick.
        const Bytes data(text.begin(), text.begin() + (block < 100 ? 5000 : 100000));
        const Bytes stream = tools::BriselEncode(data, nullptr, block);
        const Decoded d = Decode<JnBriselDecode>(stream, data.size());
        ASSERT_TRUE(d.ok) << block;
        EXPECT_EQ(d.output, data) << block;
    }
}

TEST(BriselRoundTrip, CompressesTextBetterThanTobrin) {
    const Bytes text = tools::TextLikeBytes(1 << 20, 12);
    const Bytes b = tools::BriselEncode(text);
    EXPECT_LT(b.size(), tools::TobrinEncode(text).size());
    EXPECT_LT(b.size(), text.size() / 2);
}

TEST(BriselRoundTrip, TruncatedStreamsFail) {
    const Bytes data = tools::TextLikeBytes(100000, 13);
    const Bytes stream = tools::BriselEncode(data);
    for (size_t cut : {size_t{2}, size_t{3}, size_t{100}, stream.size() / 2}) {
        const Bytes shorter(stream.begin(), stream.end() - cut);
        EXPECT_FALSE(Decode<JnBriselDecode>(shorter, data.size()).ok) << cut;
    }
}

}  // namespace

namespace {

// Valid streams with bytes overwritten or cut: every decode ends, writes no
// more than the output length and, when it reports success, wrote all of it.
template <class Decoder>
void CheckMutations(const Bytes& data, const Bytes& stream, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 150; ++round) {
        Bytes bad = stream;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        }
        if (round % 3 == 0) {
            bad.resize(rng() % bad.size());
        }
        const size_t outLen = round % 5 == 0 ? data.size() / 2 : data.size();
        const Decoded d = Decode<Decoder>(bad, outLen);
        ASSERT_LE(d.output.size(), outLen) << round;
        if (d.ok && !bad.empty()) {
            ASSERT_EQ(d.output.size(), outLen) << round;
        }
    }
}

TEST(TobrinRoundTrip, MutatedStreamsEndCleanly) {
    const Bytes data = tools::TextLikeBytes(40000, 14);
    CheckMutations<JnTobrinDecode>(data, tools::TobrinEncode(data), 15);
    const Bytes pic = tools::PictureLikeBytes(40000, 16);
    CheckMutations<JnTobrinDecode>(pic, tools::TobrinEncode(pic), 17);
}

TEST(BriselRoundTrip, MutatedStreamsEndCleanly) {
    Bytes data = tools::TextLikeBytes(70000, 18);
    const Bytes noise = tools::RandomBytes(33000, 19);
    data.insert(data.end(), noise.begin(), noise.end());
    tools::BriselStats st;
    const Bytes stream = tools::BriselEncode(data, &st);
    ASSERT_GT(st.storedBlocks, 0u);
    CheckMutations<JnBriselDecode>(data, stream, 20);
}

}  // namespace
