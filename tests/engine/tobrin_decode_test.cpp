#include "engine/tobrin_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "support/byte_helpers.h"
#include "support/decoder_io.h"

namespace {

using testsupport::Bytes;
using testsupport::BytesOf;
using testsupport::DecoderIo;

// Builds Tobrin streams item by item, writing the flag words.
class Stream {
public:
    void Literal(uint8_t b) {
        Begin(false);
        bytes_.push_back(b);
    }
    // A match given by its coded bytes (match byte, length bytes, distance byte).
    void Match(std::initializer_list<uint8_t> coded) {
        Begin(true);
        bytes_.insert(bytes_.end(), coded);
    }
    void Literals(const Bytes& b) {
        for (uint8_t v : b) {
            Literal(v);
        }
    }
    const Bytes& Get() const { return bytes_; }

private:
    void Begin(bool match) {
        if (items_ == 32) {
            flagPos_ = bytes_.size();
            bytes_.insert(bytes_.end(), 4, 0);
            items_ = 0;
        }
        if (match) {
            bytes_[flagPos_ + 3 - (items_ >> 3)] |= static_cast<uint8_t>(0x80 >> (items_ & 7));
        }
        ++items_;
    }

    Bytes bytes_;
    size_t flagPos_ = 0;
    int items_ = 32;
};

struct Result {
    bool ok;
    Bytes output;
};

Result Decode(const Bytes& input, int32_t outLen, std::optional<int32_t> inLen = {}) {
    DecoderIo io(input);
    JnTobrinDecode dec;
    const bool ok = dec.Decode(inLen.value_or(static_cast<int32_t>(input.size())), outLen,
                               io.ReadCB(), io.WriteCB(), io.ProgressCB());
    EXPECT_FALSE(dec.IsBusy());
    return {ok, io.Output()};
}

// Expected output of copying a match byte by byte.
Bytes WithMatch(Bytes out, int dist, int len) {
    for (int i = 0; i < len; ++i) {
        out.push_back(out[out.size() - dist]);
    }
    return out;
}

TEST(JnTobrinDecode, ExamplesOfTheFormat) {
    const Bytes abc = {0x00, 0x00, 0x00, 0x00, 'A', 'B', 'C'};
    EXPECT_EQ(Decode(abc, 3).output, BytesOf("ABC"));
    EXPECT_TRUE(Decode(abc, 3).ok);
    const Result two = Decode(abc, 2);
    EXPECT_TRUE(two.ok);
    EXPECT_EQ(two.output, BytesOf("AB"));

    // Flag word 0x40000000: a literal, then a match of length 3 at distance 1.
    const Result aaaa = Decode({0x00, 0x00, 0x00, 0x40, 'A', 0x20}, 4);
    EXPECT_TRUE(aaaa.ok);
    EXPECT_EQ(aaaa.output, BytesOf("AAAA"));
}

TEST(JnTobrinDecode, ZeroLengthMatchesProduceNothing) {
    // At the very start (nothing to reach back to), in both distance forms.
    Stream s;
    s.Match({0xE0, 0x00});
    s.Literal('X');
    s.Match({0xEA, 0x00, 0x05});
    s.Literal('Y');
    const Result r = Decode(s.Get(), 2);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output, BytesOf("XY"));

    Stream t;
    t.Match({0xE0, 0x00});
    t.Literal('Z');
    EXPECT_EQ(Decode(t.Get(), 1).output, BytesOf("Z"));
}

// Every length form and both distance forms, against a byte-by-byte copy.
TEST(JnTobrinDecode, LengthAndDistanceForms) {
    Bytes prefix;
    for (int i = 0; i < 1600; ++i) {
        prefix.push_back(static_cast<uint8_t>(i * 7 + i / 13));
    }
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> coded;
        int dist;
        int len;
    };
    const Case cases[] = {
        {"short length, short distance", {0x00}, 1, 1},
        {"length 14, distance 10", {0xD9}, 10, 14},
        {"byte length, short distance", {0xE4, 200}, 5, 200},
        {"two-byte length, short distance", {0xF2, 0x2C, 0x01}, 3, 300},
        {"short length, long distance", {0x3A, 0x07}, 7, 4},
        {"short length, farthest distance", {0x5F, 0xFF}, 1535, 6},
        {"byte length, long distance", {0xEC, 100, 0x10}, 0x210, 100},
        {"two-byte length, long distance", {0xFD, 0x00, 0x40, 0x00}, 0x300, 16384},
        {"overlapping long copy", {0xFB, 0x10, 0x27, 0x09}, 0x109, 10000},
        {"two-byte distance-2 run", {0xF1, 0xE8, 0x03}, 2, 1000},
    };
    for (const Case& c : cases) {
        Stream s;
        s.Literals(prefix);
        s.Match(c.coded);
        s.Literal('!');
        Bytes want = WithMatch(prefix, c.dist, c.len);
        want.push_back('!');
        const Result r = Decode(s.Get(), static_cast<int32_t>(want.size()));
        EXPECT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.output, want) << c.name;
    }
}

TEST(JnTobrinDecode, InputLengthZeroReadsAndWritesNothing) {
    for (int32_t outLen : {0, 5, 100000}) {
        DecoderIo io({0x00, 0x00, 0x00, 0x00, 'A'});
        JnTobrinDecode dec;
        EXPECT_TRUE(dec.Decode(0, outLen, io.ReadCB(), io.WriteCB(), io.ProgressCB()));
        EXPECT_TRUE(io.Reads().empty());
        EXPECT_TRUE(io.Writes().empty());
    }
}

TEST(JnTobrinDecode, CorruptStreamsFail) {
    struct Case {
        const char* name;
        Bytes stream;
        int32_t outLen;
    };
    Stream farMatch;
    farMatch.Literals(BytesOf("ABCD"));
    farMatch.Match({0x24});  // distance 5 with 4 bytes produced
    Stream zeroDistance;
    zeroDistance.Literal('A');
    zeroDistance.Match({0x0A, 0x00});
    Stream hugeMatch;
    hugeMatch.Literal('A');
    hugeMatch.Match({0xF0, 0xFF, 0xFF});  // 65535 bytes: more than the buffer holds
    Stream startMatch;
    startMatch.Match({0x20});
    const Case cases[] = {
        {"truncated literals", {0x00, 0x00, 0x00, 0x00, 'A', 'B'}, 3},
        {"truncated flag word", {0x00, 0x00}, 3},
        {"match byte missing", {0x00, 0x00, 0x00, 0x40, 'A'}, 4},
        {"length byte missing", {0x00, 0x00, 0x00, 0x40, 'A', 0xE0}, 4},
        {"second length byte missing", {0x00, 0x00, 0x00, 0x40, 'A', 0xF0, 0x05}, 4},
        {"distance byte missing", {0x00, 0x00, 0x00, 0x40, 'A', 0x2A}, 4},
        {"match before the first byte", startMatch.Get(), 3},
        {"distance beyond the output", farMatch.Get(), 10},
        {"distance zero", zeroDistance.Get(), 2},
        {"match overflowing the buffer", hugeMatch.Get(), 70000},
    };
    for (const Case& c : cases) {
        const Result r = Decode(c.stream, c.outLen);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_LT(r.output.size(), static_cast<size_t>(c.outLen)) << c.name;
    }
}

// A match longer than the encoders make is still decoded when the buffer
// has room for it.
TEST(JnTobrinDecode, LongMatchThatFitsIsDecoded) {
    Stream s;
    s.Literal('A');
    s.Match({0xF0, 0x20, 0x4E});  // 20000 bytes at distance 1
    const Result r = Decode(s.Get(), 20001);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output, Bytes(20001, 'A'));
}

TEST(JnTobrinDecode, NegativeLengthsFail) {
    const Bytes abc = {0x00, 0x00, 0x00, 0x00, 'A', 'B', 'C'};
    EXPECT_FALSE(Decode(abc, -1).ok);
    EXPECT_FALSE(Decode(abc, 3, -7).ok);
}

// Stored length shorter than the stream: the decoder reads only what it is
// told and fails for want of input.
TEST(JnTobrinDecode, ReadsNoMoreThanTheInputLength) {
    const Bytes abc = {0x00, 0x00, 0x00, 0x00, 'A', 'B', 'C'};
    DecoderIo io(abc);
    JnTobrinDecode dec;
    EXPECT_FALSE(dec.Decode(6, 3, io.ReadCB(), io.WriteCB(), io.ProgressCB()));
    EXPECT_EQ(io.Position(), 6u);
}

// Big output: reads come in chunks of at most 16384 bytes, writes of about
// 16 KB, and the progress rises to 100.
TEST(JnTobrinDecode, ChunkedInputOutputAndProgress) {
    Stream s;
    Bytes want;
    uint32_t x = 1;
    for (int i = 0; i < 150000; ++i) {
        x = x * 1103515245u + 12345u;
        const uint8_t b = static_cast<uint8_t>(x >> 24);
        s.Literal(b);
        want.push_back(b);
        if (i % 50 == 49 && i > 400) {
            s.Match({0x7B, 0x20});  // 8 bytes at distance 0x120
            want = WithMatch(want, 0x120, 8);
        }
    }
    DecoderIo io(s.Get());
    JnTobrinDecode dec;
    ASSERT_TRUE(dec.Decode(static_cast<int32_t>(s.Get().size()), static_cast<int32_t>(want.size()),
                           io.ReadCB(), io.WriteCB(), io.ProgressCB()));
    EXPECT_TRUE(dec.IsFinished());
    EXPECT_EQ(dec.ProducedAtEnd(), static_cast<int32_t>(want.size()));
    EXPECT_EQ(io.Output(), want);
    for (int n : io.Reads()) {
        EXPECT_LE(n, JnTobrinDecode::kReadChunk);
    }
    ASSERT_GT(io.Writes().size(), 2u);
    for (size_t i = 0; i + 1 < io.Writes().size(); ++i) {
        EXPECT_GT(io.Writes()[i], JnTobrinDecode::kFlushAbove);
        EXPECT_LE(io.Writes()[i], JnTobrinDecode::kFlushAbove + 16);
    }
    ASSERT_FALSE(io.ProgressValues().empty());
    for (size_t i = 1; i < io.ProgressValues().size(); ++i) {
        EXPECT_LE(io.ProgressValues()[i - 1], io.ProgressValues()[i]);
    }
    EXPECT_EQ(io.ProgressValues().back(), 100);
}

TEST(JnTobrinDecode, CallbackFailuresEndTheDecode) {
    Stream s;
    for (int i = 0; i < 40000; ++i) {
        s.Literal(static_cast<uint8_t>(i));
    }
    const int32_t n = static_cast<int32_t>(s.Get().size());

    DecoderIo shortRead(s.Get());
    shortRead.shortReadAt = 20000;
    JnTobrinDecode dec;
    EXPECT_FALSE(dec.Decode(n, 40000, shortRead.ReadCB(), shortRead.WriteCB(), {}));

    DecoderIo shortWrite(s.Get());
    shortWrite.acceptLimit = 100;
    EXPECT_FALSE(dec.Decode(n, 40000, shortWrite.ReadCB(), shortWrite.WriteCB(), {}));

    // A missing read or write callback is caught; a missing progress is fine.
    DecoderIo io(s.Get());
    EXPECT_FALSE(dec.Decode(n, 40000, {}, io.WriteCB(), {}));
    EXPECT_FALSE(dec.Decode(n, 40000, io.ReadCB(), {}, {}));
    EXPECT_FALSE(dec.IsBusy());
    DecoderIo ok(s.Get());
    EXPECT_TRUE(dec.Decode(n, 40000, ok.ReadCB(), ok.WriteCB(), {}));
    EXPECT_EQ(ok.Output().size(), 40000u);
}

// A second Decode on a busy object (here from inside its read callback) is
// refused; the running one goes on.
TEST(JnTobrinDecode, BusyObjectRefusesReentry) {
    struct Reentrant {
        JnTobrinDecode dec;
        DecoderIo io{{0x00, 0x00, 0x00, 0x00, 'A', 'B', 'C'}};
        bool inner = true;
        int Read(void* buffer, int count) {
            DecoderIo other({0x00, 0x00, 0x00, 0x00, 'Q'});
            inner = dec.Decode(5, 1, other.ReadCB(), other.WriteCB(), {});
            return io.Read(buffer, count);
        }
    } r;
    auto read = MakeCallback(&r, &Reentrant::Read);
    EXPECT_TRUE(r.dec.Decode(7, 3, JnCallback<JnIoCB>(&read), r.io.WriteCB(), {}));
    EXPECT_FALSE(r.inner);
    EXPECT_EQ(r.io.Output(), BytesOf("ABC"));
}

}  // namespace

namespace {

// Random bytes as a stream: the decode ends without touching memory outside
// its buffers and never writes more than asked.
TEST(JnTobrinDecode, GarbageEndsCleanly) {
    uint32_t x = 99;
    for (int round = 0; round < 400; ++round) {
        Bytes garbage(1 + round * 7 % 3000);
        for (auto& b : garbage) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 24);
        }
        const int32_t outLen = static_cast<int32_t>(x % 100000);
        const Result r = Decode(garbage, outLen);
        ASSERT_LE(r.output.size(), static_cast<size_t>(outLen));
        if (r.ok) {
            ASSERT_EQ(r.output.size(), static_cast<size_t>(outLen));
        }
    }
}

}  // namespace
