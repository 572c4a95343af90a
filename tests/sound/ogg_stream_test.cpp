/*
 * Exercises JnOggStream, which decodes Ogg data from a JnStream into 16-bit PCM, and the factories
 * that turn such data into sound buffers or a playing stream. Clips are generated in memory from a
 * SignalSpec, so the expected length and loudness can be computed and compared with what is read
 * or heard. The decoder borrows its source, which must outlive it. The factory tests put the sound
 * device in the unit registry first and clear that slot again before they end.
 */
#include "sound/ogg_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/globals.h"
#include "ogg_writer.h"
#include "sound/sound_stream.h"
#include "sound_fixture.h"
#include "support/sound_measure.h"

namespace {

using tools::SignalKind;
using tools::SignalSpec;

// A fraction of a frame is dropped when seconds * rate is converted. A frame holds one sample for
// each channel, and fields not set here keep their SignalSpec defaults.
SignalSpec Spec(int channels, int rate, double seconds, SignalKind kind = SignalKind::kTone) {
    SignalSpec s;
    s.kind = kind;
    s.channels = channels;
    s.rate = rate;
    s.frames = static_cast<int64_t>(seconds * rate);
    return s;
}

// Reads until ReadPcm returns zero or less, so a negative result ends the data just as the end
// does. piece must be positive. Its size must not change the bytes returned: the Reset check
// compares 777-byte reads, which do not divide into 4-byte frames, with 65536-byte ones.
std::vector<uint8_t> ReadAll(JnPcmStream& s, int32_t piece = 65536) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(static_cast<size_t>(piece));
    for (;;) {
        const int32_t n = s.ReadPcm(buf.data(), piece);
        if (n <= 0) {
            break;
        }
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

// Root mean square over the samples of all channels together, read as little-endian 16-bit pairs.
// A trailing odd byte is ignored, and empty input gives 0 instead of a division by zero.
double RmsOf(const std::vector<uint8_t>& bytes) {
    double sum = 0;
    const size_t n = bytes.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        sum += static_cast<double>(v) * v;
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// A stream that reads like its inner one but cannot seek.
class NoSeekStream : public JnStream {
public:
    // inner is borrowed and must outlive this wrapper.
    explicit NoSeekStream(JnStream* inner) : inner_(inner) {}
    bool IsOpen() const override { return inner_->IsOpen(); }
    bool CanSeek() const override { return false; }
    int32_t Read(void* b, int32_t n) override { return inner_->Read(b, n); }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t, int) override { return 0; }
    int64_t GetSize() override { return inner_->GetSize(); }
    bool SetSize(int64_t) override { return false; }
    int64_t GetPosition() override { return inner_->GetPosition(); }
    bool Rewind() override { return inner_->Rewind(); }

private:
    JnStream* inner_;
};

TEST(OggStreamTest, GeneratedClipsDecodeToTheirExactLength) {
    struct Case {
        int channels, rate;
        double seconds;
    } cases[] = {{1, 22050, 0.5}, {2, 22050, 1.0}, {2, 44100, 2.5},
                 {1, 44100, 1.0}, {2, 48000, 1.0}, {1, 48000, 10.0}};
    for (const Case& c : cases) {
        SignalSpec spec = Spec(c.channels, c.rate, c.seconds);
        auto data = MemoryStreamOf(tools::WriteOggClip(spec));
        JnOggStream ogg(data.get());
        ASSERT_TRUE(ogg.IsOpen()) << c.rate;
        EXPECT_TRUE(ogg.CanSeek());
        EXPECT_EQ(ogg.Channels(), c.channels);
        EXPECT_EQ(ogg.Rate(), c.rate);
        EXPECT_EQ(ogg.Bits(), 16);
        EXPECT_EQ(ogg.TotalSamples(), spec.frames);
        EXPECT_EQ(ogg.GetSize(), spec.frames * c.channels * 2);
        EXPECT_FALSE(ogg.IsAtEnd());
        const auto pcm = ReadAll(ogg, 10000);
        EXPECT_EQ(static_cast<int64_t>(pcm.size()), ogg.GetSize());
        EXPECT_TRUE(ogg.IsAtEnd());
        EXPECT_EQ(ogg.GetPosition(), ogg.GetSize());
        // The tone keeps its level through the codec.
        EXPECT_NEAR(RmsOf(pcm), 0.5 * 32767 / M_SQRT2, 0.03 * 11585) << c.rate;
    }
}

TEST(OggStreamTest, ReadsSeeksAndResets) {
    SignalSpec spec = Spec(2, 44100, 1.0, SignalKind::kTonePerSecond);
    auto data = MemoryStreamOf(tools::WriteOggClip(spec));
    JnOggStream ogg(data.get());
    ASSERT_TRUE(ogg.IsOpen());
    const int32_t total = ogg.GetPcmSize();
    ASSERT_EQ(total, 44100 * 4);
    const auto whole = ReadAll(ogg);

    // Past the end: only what is left.
    ASSERT_TRUE(ogg.Reset());
    EXPECT_EQ(ogg.GetPcmPosition(), 0);
    EXPECT_FALSE(ogg.IsAtEnd());
    std::vector<uint8_t> buf(static_cast<size_t>(total) + 1000);
    // Leaves exactly 400 bytes, so the next request for 5000 must come back short and the one
    // after it must give 0.
    EXPECT_EQ(ogg.ReadPcm(buf.data(), total - 400), total - 400);
    EXPECT_EQ(ogg.ReadPcm(buf.data(), 5000), 400);
    EXPECT_EQ(ogg.LastRead(), 400);
    EXPECT_TRUE(ogg.IsAtEnd());
    EXPECT_EQ(ogg.ReadPcm(buf.data(), 5000), 0);

    // Reset gives the same bytes again.
    ASSERT_TRUE(ogg.Reset());
    EXPECT_EQ(ReadAll(ogg, 777), whole);

    // Sample seeks.
    EXPECT_TRUE(ogg.SeekSample(44100));
    EXPECT_TRUE(ogg.IsAtEnd());
    EXPECT_EQ(ogg.GetPcmPosition(), total);
    EXPECT_EQ(ogg.ReadPcm(buf.data(), 100), 0);
    EXPECT_FALSE(ogg.SeekSample(44101));
    EXPECT_FALSE(ogg.SeekSample(-1));
    ASSERT_TRUE(ogg.SeekSample(11025));
    EXPECT_FALSE(ogg.IsAtEnd());
    EXPECT_EQ(ogg.GetPcmPosition(), 11025 * 4);
    const auto rest = ReadAll(ogg);
    ASSERT_EQ(rest.size(), static_cast<size_t>(total - 11025 * 4));
    // Decoding from the middle has to give the same bytes that the straight read gave there, from
    // the first frame on.
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + 11025 * 4));

    // Byte seeks as a stream, in whole frames.
    struct Case {
        // Origin 0 counts from the start, 1 from the current position and 2 from the end. Offsets
        // inside a frame round down, as 4003 to 4000. Origin 7 leaves the position at 4000.
        // Targets before 0 or past total give -1; 1 << 33 would turn into 0 if cut to 32 bits, so
        // it shows that the full offset is checked.
        int64_t offset;
        int origin;
        int64_t want;
    } cases[] = {{0, 0, 0},          {4000, 0, 4000}, {4003, 0, 4000},          {-4, 2, total - 4},
                 {0, 2, total},      {400, 1, 4400},  {-400, 1, 3600},          {1, 7, 4000},
                 {total + 4, 0, -1}, {-8, 0, -1},     {int64_t{1} << 33, 0, -1}};
    for (const Case& c : cases) {
        // Each case starts from byte 4000, so the origin 1 results are 4000 + 400 and 4000 - 400.
        ASSERT_EQ(ogg.Seek(4000, 0), 4000);
        const int64_t before = ogg.GetPosition();
        EXPECT_EQ(ogg.Seek(c.offset, c.origin), c.want) << c.offset << "/" << c.origin;
        if (c.want < 0) {
            EXPECT_EQ(ogg.GetPosition(), before);
        }
    }
    EXPECT_TRUE(ogg.Rewind());
    EXPECT_EQ(ogg.GetPosition(), 0);
    EXPECT_EQ(ogg.Write(buf.data(), 10), 0);
    EXPECT_FALSE(ogg.SetSize(10));
}

TEST(OggStreamTest, DamagedAndUnusualFilesFailOrReadShort) {
    const SignalSpec spec = Spec(2, 22050, 1.0);
    const auto good = tools::WriteOggClip(spec);
    ASSERT_GT(good.size(), 4000u);
    const auto sameLayout = tools::WriteChainedOgg({Spec(2, 22050, 0.5), Spec(2, 22050, 0.25)});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool opens;  // false: may be refused; when it opens it must read safely
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"not Ogg", std::vector<uint8_t>(5000, 0x41), false},
        {"header only", tools::WriteOggHeaderOnly(spec), false},
        {"headers cut", tools::Truncated(good, 100), false},
        {"cut in the audio", tools::Truncated(good, good.size() / 2), false},
        {"cut near the end", tools::Truncated(good, good.size() - 50), false},
        {"flipped audio bytes", tools::FlipBytes(good, good.size() / 3, 40), false},
        {"flipped everywhere", tools::FlipBytes(good, 0, 200, 7), false},
        {"chained, links differ in rate",
         tools::WriteChainedOgg({Spec(2, 22050, 0.5), Spec(2, 44100, 0.5)}), false},
        {"chained, links differ in channels",
         tools::WriteChainedOgg({Spec(2, 22050, 0.5), Spec(1, 22050, 0.5)}), false},
    };
    for (const Case& c : cases) {
        auto data = MemoryStreamOf(c.bytes);
        JnOggStream ogg(data.get());
        if (!c.opens) {
            // A damaged header may still open; then it must read safely.
            if (!ogg.IsOpen()) {
                // An unopened stream returns 0 without using the buffer, so even null is accepted
                // here.
                EXPECT_EQ(ogg.ReadPcm(nullptr, 100), 0);
                std::vector<uint8_t> buf(100);
                EXPECT_EQ(ogg.ReadPcm(buf.data(), 100), 0) << c.what;
                continue;
            }
        } else if (!ogg.IsOpen()) {
            ADD_FAILURE() << c.what << " does not open";
            continue;
        }
        // Damage may shorten the output, but reading must still finish in the end state and within
        // GetSize.
        const auto pcm = ReadAll(ogg, 3000);
        EXPECT_LE(static_cast<int64_t>(pcm.size()), ogg.GetSize()) << c.what;
        EXPECT_TRUE(ogg.IsAtEnd()) << c.what;
        // Reset runs first, so IsOpen reports the state after it: a failed Reset is accepted only
        // if the stream is then closed.
        EXPECT_TRUE(ogg.Reset() || !ogg.IsOpen()) << c.what;
    }
    // The refused layouts are refused outright.
    for (int i : {8, 9}) {
        // Indexes 8 and 9 are the two chained entries at the end of cases; inserting an entry
        // before them means changing these numbers.
        auto data = MemoryStreamOf(cases[i].bytes);
        JnOggStream ogg(data.get());
        EXPECT_FALSE(ogg.IsOpen()) << cases[i].what;
    }
    // A chain in one layout plays through both links.
    auto data = MemoryStreamOf(sameLayout);
    JnOggStream chain(data.get());
    ASSERT_TRUE(chain.IsOpen());
    // 0.25 * 22050 is 5512.5, cut to 5512 frames, which makes 16537 in total.
    EXPECT_EQ(chain.TotalSamples(), 11025 + 5512);
    EXPECT_EQ(static_cast<int64_t>(ReadAll(chain).size()), chain.GetSize());
}

TEST(OggStreamTest, ASourceThatCannotSeekIsRefused) {
    auto data = MemoryStreamOf(tools::WriteOggClip(Spec(1, 22050, 0.5)));
    NoSeekStream noSeek(data.get());
    JnOggStream ogg(&noSeek);
    EXPECT_FALSE(ogg.IsOpen()) << "no total is known for it";
    EXPECT_FALSE(ogg.SeekSample(0));
    // Failure is -1 and not 0, since 0 is a valid position.
    EXPECT_EQ(ogg.Seek(0, 0), -1);
    JnOggStream none(nullptr);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_FALSE(none.Reset());
}

TEST(OggStreamTest, AnEmptyClipIsAtItsEndAtOnce) {
    auto data = MemoryStreamOf(tools::WriteOggClip(Spec(2, 48000, 0.0)));
    JnOggStream ogg(data.get());
    // A clip without frames may be refused or opened. If it opens, start and end are the same
    // place, so Reset leaves it at the end.
    if (ogg.IsOpen()) {
        EXPECT_EQ(ogg.TotalSamples(), 0);
        EXPECT_TRUE(ogg.IsAtEnd());
        EXPECT_TRUE(ogg.Reset());
        EXPECT_TRUE(ogg.IsAtEnd());
    }
}

using OggFactoryTest = SoundFixture;

TEST_F(OggFactoryTest, WholeSoundFactoriesGiveBuffersOfTheDecodedLength) {
    // The free factories take no device argument, so the device has to be in the registry before
    // they are called.
    GetUnitRegistry().Set(UnitSlot::kSoundDevice, sound_);
    auto data = MemoryStreamOf(tools::WriteOggClip(Spec(2, 44100, 1.0)));
    TDSoundBuffer* b = sound_->CreateBufferFromOgg(data.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Size(), 44100u * 4);
    EXPECT_EQ(b->Rate(), 44100);
    auto mono = MemoryStreamOf(tools::WriteOggClip(Spec(1, 22050, 0.5)));
    TDSoundBuffer3D* p = CreateBuffer3DFromOgg(mono.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Size(), 11025u * 2);
    EXPECT_TRUE(p->IsStatic());
    // Played, the decoded tone is heard at its level for its length.
    b->Play(false);
    // 60000 output frames are 1.25 s at 48 kHz: 1 s of source at 44100 Hz becomes 48000 audible
    // frames, then silence.
    const auto out = Step(60000);
    const auto span = testsupport::AudibleSpan(out);
    EXPECT_NEAR(static_cast<double>(span.Length()), 48000.0, 10.0);
    EXPECT_NEAR(testsupport::Rms(out, 0, 100, 47900), 11585, 400);
    GetUnitRegistry().ClearSlot(UnitSlot::kSoundDevice);
}

TEST_F(OggFactoryTest, NonOggBytesMakeNothing) {
    GetUnitRegistry().Set(UnitSlot::kSoundDevice, sound_);
    auto junk = MemoryStreamOf(std::vector<uint8_t>(8000, 0x5A));
    EXPECT_EQ(sound_->CreateBufferFromOgg(junk.get()), nullptr);
    EXPECT_EQ(CreateBuffer3DFromOgg(junk.get()), nullptr);
    EXPECT_EQ(CreateStreamFromOgg(junk.get()), nullptr);
    EXPECT_EQ(CreateStreamFromOgg(nullptr), nullptr);
    // A failed factory must not leave a half-made buffer behind, neither in the list nor on the
    // device.
    EXPECT_TRUE(sound_->Buffers().empty());
    EXPECT_EQ(sound_->Device()->BufferCount(), 0);
    // With the slot cleared first, valid data leaves the missing device as the only reason for
    // null.
    GetUnitRegistry().ClearSlot(UnitSlot::kSoundDevice);
    auto good = MemoryStreamOf(tools::WriteOggClip(Spec(2, 44100, 0.5)));
    EXPECT_EQ(CreateStreamFromOgg(good.get()), nullptr) << "no installed device";
}

TEST_F(OggFactoryTest, AStreamFromOggPlaysTheMusicThroughItsRing) {
    GetUnitRegistry().Set(UnitSlot::kSoundDevice, sound_);
    SignalSpec spec = Spec(2, 44100, 2.5);
    auto data = MemoryStreamOf(tools::WriteOggClip(spec));
    TDSoundStream* s = CreateStreamFromOgg(data.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->DataStream(), data.get());
    // The ring holds 4 s of 16-bit stereo, 705600 bytes, which is longer than the clip.
    EXPECT_EQ(s->Size(), 4u * 44100 * 4);
    EndRecorder end;
    auto cb = end.Callback();
    s->SetEndCallback(&cb);
    ASSERT_TRUE(s->Play(false));
    std::vector<int16_t> out;
    for (int i = 0; i < 40; ++i) {
        // Forty pieces of 0.1 s cover 4 s, well past the 2.5 s clip, so a second call of the end
        // callback would be counted too.
        const auto piece = Step(4800);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(end.calls, 1);
    EXPECT_FALSE(s->IsPlaying());
    const auto span = testsupport::AudibleSpan(out);
    EXPECT_LE(span.first, 1);
    EXPECT_NEAR(static_cast<double>(span.last), 120000.0, 10.0) << "2.5 s at 48 kHz";
    EXPECT_NEAR(testsupport::Rms(out, 1, 100, 119900), 11585, 400);
    // The caller owns the stream. It is deleted while the data it reads from and the registered
    // device still exist.
    delete s;
    GetUnitRegistry().ClearSlot(UnitSlot::kSoundDevice);
}

}  // namespace
