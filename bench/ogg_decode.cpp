// Decoding through JnOggStream beside bare ov_read over the same bytes: one
// second of 44.1 kHz stereo music (a stream quarter's refill) and the whole
// of a 10-second voice clip.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <vector>

#include "engine/stream.h"
#include "ogg_writer.h"
#include "sound/ogg_stream.h"

namespace {

// The clip holds four seconds while its benchmarks ask for one, so the byte limit ends the decode
// and not the end of the stream. The function-local static encodes it on the first call and hands
// out the same bytes afterwards.
const std::vector<uint8_t>& Music() {
    static const std::vector<uint8_t> bytes = [] {
        tools::SignalSpec spec;
        spec.kind = tools::SignalKind::kTonePerSecond;
        spec.channels = 2;
        spec.rate = 44100;
        spec.frames = 44100 * 4;
        return tools::WriteOggClip(spec, 0.4f);
    }();
    return bytes;
}

const std::vector<uint8_t>& Voice() {
    static const std::vector<uint8_t> bytes = [] {
        tools::SignalSpec spec;
        spec.kind = tools::SignalKind::kTonePerSecond;
        spec.channels = 1;
        spec.rate = 44100;
        spec.frames = 44100 * 10;
        spec.hz = 220;
        return tools::WriteOggClip(spec, 0.3f);
    }();
    return bytes;
}

// SetSize comes first so that Data has room for the copy, and Rewind puts the read position at the
// start for the decoder.
void Load(JnMemoryStream& s, const std::vector<uint8_t>& bytes) {
    s.SetSize(static_cast<int64_t>(bytes.size()));
    std::memcpy(s.Data(), bytes.data(), bytes.size());
    s.Rewind();
}

// Bare vorbisfile over memory.
struct Memory {
    // Borrowed, so the vector has to outlive the decode.
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};
// Returns a byte count, which equals fread's item count because vorbisfile reads with an item size
// of 1. At the end of the data it returns 0, which vorbisfile takes as end of file.
size_t MemRead(void* p, size_t size, size_t n, void* src) {
    auto* m = static_cast<Memory*>(src);
    const size_t want = std::min(size * n, m->bytes->size() - m->pos);
    std::memcpy(p, m->bytes->data() + m->pos, want);
    m->pos += want;
    return want;
}
// A target equal to the size is accepted, since vorbisfile seeks to the end to learn the length. A
// target outside the data returns -1 and leaves pos unchanged.
int MemSeek(void* src, ogg_int64_t off, int whence) {
    auto* m = static_cast<Memory*>(src);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(m->pos)
                                              : static_cast<int64_t>(m->bytes->size());
    const int64_t to = base + off;
    if (to < 0 || to > static_cast<int64_t>(m->bytes->size())) {
        return -1;
    }
    m->pos = static_cast<size_t>(to);
    return 0;
}
long MemTell(void* src) {
    return static_cast<long>(static_cast<Memory*>(src)->pos);
}

// Decodes until at least limit bytes are out, or until ov_read reports the end (0) or an error
// (negative). The last read may overshoot: with a limit of 176400, the total can pass it by up to
// 4092 bytes of 4-byte stereo frames.
int64_t BareDecode(const std::vector<uint8_t>& bytes, int64_t limit) {
    Memory m{&bytes};
    OggVorbis_File vf;
    // The close callback is null because Memory owns nothing that ov_clear would have to release.
    ov_open_callbacks(&m, &vf, nullptr, 0, ov_callbacks{&MemRead, &MemSeek, nullptr, &MemTell});
    std::vector<char> buf(4096);
    int64_t total = 0;
    int current = 0;
    while (total < limit) {
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples.
        const long n = ov_read(&vf, buf.data(), static_cast<int>(buf.size()), 0, 2, 1, &current);
        if (n <= 0) {
            break;
        }
        total += n;
    }
    ov_clear(&vf);
    return total;
}

// Builds a fresh source and decoder per call, so the measured time also covers copying the
// compressed clip and allocating the output buffer.
int64_t StreamDecode(const std::vector<uint8_t>& bytes, int32_t limit) {
    JnMemoryStream source;
    Load(source, bytes);
    JnOggStream ogg(&source);
    std::vector<uint8_t> buf(static_cast<size_t>(limit));
    return ogg.ReadPcm(buf.data(), limit);
}

void BM_QuarterRefillThroughJnOggStream(benchmark::State& state) {
    for (auto _ : state) {
        // One second is 44100 frames of two 16-bit samples, 176400 bytes.
        benchmark::DoNotOptimize(StreamDecode(Music(), 44100 * 4));
    }
}
BENCHMARK(BM_QuarterRefillThroughJnOggStream)->Unit(benchmark::kMillisecond);

void BM_QuarterRefillBareOvRead(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(BareDecode(Music(), 44100 * 4));
    }
}
BENCHMARK(BM_QuarterRefillBareOvRead)->Unit(benchmark::kMillisecond);

void BM_VoiceThroughJnOggStream(benchmark::State& state) {
    for (auto _ : state) {
        // Ten seconds of mono 16-bit samples are 882000 bytes, the whole clip.
        benchmark::DoNotOptimize(StreamDecode(Voice(), 44100 * 2 * 10));
    }
}
BENCHMARK(BM_VoiceThroughJnOggStream)->Unit(benchmark::kMillisecond);

void BM_VoiceBareOvRead(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(BareDecode(Voice(), 44100 * 2 * 10));
    }
}
BENCHMARK(BM_VoiceBareOvRead)->Unit(benchmark::kMillisecond);

}  // namespace
