#include "engine/brisel_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/byte_helpers.h"
#include "support/decoder_io.h"

namespace {

using testsupport::Bytes;
using testsupport::BytesOf;
using testsupport::DecoderIo;

const Bytes kStoredBanana = {0x0C, 0x00, 0x06, 0x00, 0x03, 0x01,
                             0x6E, 0x00, 0x63, 0x63, 0x00, 0x00};
const Bytes kCodedBanana = {0x0F, 0x00, 0x06, 0x00, 0x00, 0x9A, 0xCA, 0x0E,
                            0x2E, 0xCC, 0x5C, 0x01, 0x00, 0x00, 0x0B};

struct Result {
    bool ok;
    Bytes output;
};

Result Decode(const Bytes& input, int32_t outLen, std::optional<int32_t> inLen = {}) {
    DecoderIo io(input);
    JnBriselDecode dec;
    const bool ok = dec.Decode(inLen.value_or(static_cast<int32_t>(input.size())), outLen,
                               io.ReadCB(), io.WriteCB(), io.ProgressCB());
    EXPECT_FALSE(dec.IsBusy());
    EXPECT_EQ(ok, dec.IsFinished());
    return {ok, io.Output()};
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

TEST(JnBriselDecode, BananaBlocks) {
    for (const Bytes* block : {&kStoredBanana, &kCodedBanana}) {
        const Result r = Decode(*block, 6);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output, BytesOf("banana"));
    }
}

TEST(JnBriselDecode, LastBlockIsCutToTheOutputLength) {
    for (const Bytes* block : {&kStoredBanana, &kCodedBanana}) {
        const Result r = Decode(*block, 4);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output, BytesOf("bana"));
    }
    // Output length 0 with input: one block is decoded, nothing written.
    const Result none = Decode(kStoredBanana, 0);
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.output.empty());
}

TEST(JnBriselDecode, InputLengthZeroReadsAndWritesNothing) {
    for (int32_t outLen : {0, 6, 100000}) {
        DecoderIo io(kStoredBanana);
        JnBriselDecode dec;
        EXPECT_TRUE(dec.Decode(0, outLen, io.ReadCB(), io.WriteCB(), io.ProgressCB()));
        EXPECT_TRUE(io.Reads().empty());
        EXPECT_TRUE(io.Writes().empty());
    }
}

// A stored block resets the range model: a coded block made with a fresh
// model decodes after it. The move-to-front table carries over, so the
// second banana's column was coded against the table the first one left
// (a, b, n, 0, 3, ...): 03 00 nnbaaa becomes 04 04 04 00 04 04 00 00.
TEST(JnBriselDecode, StoredBlockResetsTheModelAndTableCarriesOver) {
    const Bytes second = {0x0C, 0x00, 0x06, 0x00, 0x04, 0x04, 0x04, 0x00, 0x04, 0x04, 0x00, 0x00};
    const Result r = Decode(Concat(kStoredBanana, second), 12);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output, BytesOf("bananabanana"));

    // Not enough blocks for the output length: unfinished, first block written.
    const Result shortInput = Decode(kStoredBanana, 12);
    EXPECT_FALSE(shortInput.ok);
    EXPECT_EQ(shortInput.output, BytesOf("banana"));
}

TEST(JnBriselDecode, CorruptBlocksFail) {
    struct Case {
        const char* name;
        Bytes input;
        int32_t inLen;
    };
    Bytes primaryTooBig = kStoredBanana;  // P = 6 with L = 6 (move-to-front 06 01)
    primaryTooBig[4] = 0x06;
    primaryTooBig[5] = 0x01;
    Bytes lengthZero = {0x06, 0x00, 0x00, 0x00, 0x00, 0x00};
    Bytes lengthTooBig = kStoredBanana;
    lengthTooBig[2] = 0x01;
    lengthTooBig[3] = 0x80;              // 32769
    Bytes codedTooShort = kCodedBanana;  // the stream yields 8 bytes, L + 2 = 9
    codedTooShort[2] = 0x07;
    Bytes codedTooLong = kCodedBanana;  // the stream yields 8 bytes, L + 2 = 7
    codedTooLong[2] = 0x05;
    // S two less: the coded body ends before its symbols do. (Without only
    // its last byte it still decodes: the limit of L + 2 stops the decoder
    // before the end symbol, so it never reads the last length byte.)
    Bytes codedTruncated = kCodedBanana;
    codedTruncated[0] = 0x0D;
    codedTruncated.resize(13);
    const Case cases[] = {
        {"block size 0", {0x00, 0x00, 0x06, 0x00}, 4},
        {"block size 3", {0x03, 0x00, 0x06, 0x00, 0x00}, 5},
        {"block size beyond the input", kStoredBanana, 11},
        {"fewer than four bytes left", {0x0C, 0x00, 0x06}, 3},
        {"length 0", lengthZero, 6},
        {"length above 32768", lengthTooBig, 12},
        {"primary index at L", primaryTooBig, 12},
        {"coded body short of L + 2", codedTooShort, 15},
        {"coded body truncated", codedTruncated, 13},
        {"empty coded body", {0x04, 0x00, 0x06, 0x00}, 4},
    };
    for (const Case& c : cases) {
        const Result r = Decode(c.input, 6, c.inLen);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_TRUE(r.output.empty()) << c.name;
    }
    // A coded body with more symbols than L + 2 stops at the limit, like any
    // range-coded buffer; the block then yields its L bytes.
    const Result longer = Decode(codedTooLong, 5, 15);
    EXPECT_TRUE(longer.ok);
    EXPECT_EQ(longer.output.size(), 5u);
}

TEST(JnBriselDecode, NegativeLengthsFail) {
    EXPECT_FALSE(Decode(kStoredBanana, -1).ok);
    EXPECT_FALSE(Decode(kStoredBanana, 6, -12).ok);
}

TEST(JnBriselDecode, CallbackFailuresEndTheDecode) {
    DecoderIo shortRead(kStoredBanana);
    shortRead.shortReadAt = 7;
    JnBriselDecode dec;
    EXPECT_FALSE(dec.Decode(12, 6, shortRead.ReadCB(), shortRead.WriteCB(), {}));

    DecoderIo shortWrite(kStoredBanana);
    shortWrite.acceptLimit = 3;
    EXPECT_FALSE(dec.Decode(12, 6, shortWrite.ReadCB(), shortWrite.WriteCB(), {}));

    DecoderIo io(kStoredBanana);
    EXPECT_FALSE(dec.Decode(12, 6, {}, io.WriteCB(), {}));
    EXPECT_FALSE(dec.Decode(12, 6, io.ReadCB(), {}, {}));
    EXPECT_FALSE(dec.IsBusy());

    DecoderIo ok(kCodedBanana);
    EXPECT_TRUE(dec.Decode(15, 6, ok.ReadCB(), ok.WriteCB(), ok.ProgressCB()));
    EXPECT_EQ(ok.Output(), BytesOf("banana"));
    EXPECT_EQ(ok.ProgressValues(), std::vector<int>{100});
    // One block: the header, then the rest of the block.
    EXPECT_EQ(ok.Reads(), (std::vector<int>{2, 13}));
    EXPECT_EQ(ok.Writes(), std::vector<int>{6});
}

TEST(JnBriselDecode, BusyObjectRefusesReentry) {
    struct Reentrant {
        JnBriselDecode dec;
        DecoderIo io{kStoredBanana};
        bool inner = true;
        int Read(void* buffer, int count) {
            DecoderIo other(kStoredBanana);
            inner = dec.Decode(12, 6, other.ReadCB(), other.WriteCB(), {});
            return io.Read(buffer, count);
        }
    } r;
    auto read = MakeCallback(&r, &Reentrant::Read);
    EXPECT_TRUE(r.dec.Decode(12, 6, JnCallback<JnIoCB>(&read), r.io.WriteCB(), {}));
    EXPECT_FALSE(r.inner);
    EXPECT_EQ(r.io.Output(), BytesOf("banana"));
}

}  // namespace

namespace {

// Blocks with well-formed headers and random bodies, stored and coded.
TEST(JnBriselDecode, GarbageBodiesEndCleanly) {
    uint32_t x = 77;
    auto next = [&x]() {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        Bytes stream;
        for (int blocks = 1 + static_cast<int>(next() % 3); blocks > 0; --blocks) {
            const uint32_t l = 1 + next() % 3000;
            const bool stored = next() % 2 == 0;
            const uint32_t s = stored ? l + 6 : 4 + next() % (l + 1);
            stream.push_back(static_cast<uint8_t>(s));
            stream.push_back(static_cast<uint8_t>(s >> 8));
            stream.push_back(static_cast<uint8_t>(l));
            stream.push_back(static_cast<uint8_t>(l >> 8));
            for (uint32_t i = 4; i < s; ++i) {
                stream.push_back(static_cast<uint8_t>(next()));
            }
            if (!stored && s > 4) {
                stream[stream.size() - (s - 4)] = 0x00;  // a range-coded body starts with 00
            }
        }
        const int32_t outLen = static_cast<int32_t>(next() % 10000);
        const Result r = Decode(stream, outLen);
        ASSERT_LE(r.output.size(), static_cast<size_t>(outLen));
        if (r.ok) {
            ASSERT_EQ(r.output.size(), static_cast<size_t>(outLen));
        }
    }
}

}  // namespace
