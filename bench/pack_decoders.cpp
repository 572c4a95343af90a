// Decode throughput of the range decoder and the two pack stream decoders on
// a text-like and a picture-like 4 MB input, with zlib's inflate and
// bzip2's decompression on the same inputs as references. Throughput counts
// decoded bytes. The counters give each stream's size as a fraction of the
// input and, for the pack decoders, the largest chunk written (their memory
// stays bounded whatever the entry size).
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "brisel_encode.h"
#include "engine/brisel_decode.h"
#include "engine/callbacks.h"
#include "engine/range_coder.h"
#include "engine/tobrin_decode.h"
#include "sample_bytes.h"
#include "tobrin_encode.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kInputSize = 4u << 20;

// One raw input beside its five encodings. The raw bytes stay because they give the decoded size
// and are what PackDecode compares its output with.
struct Input {
    Bytes raw;
    Bytes range;
    Bytes tobrin;
    Bytes brisel;
    Bytes deflated;
    Bytes bzipped;
};

// Runs all the encoders up front and throws if the range coder, zlib or bzip2 reports a failure.
// The Tobrin and Brisel streams are checked later, when PackDecode compares the decoded bytes with
// raw.
Input MakeInput(Bytes raw) {
    Input in;
    in.raw = std::move(raw);

    JnRangeEncode enc;
    enc.Init();
    // Room for twice the input plus 64 bytes, 8388672 for 4 MB. The buffer is cut to the real
    // length after encoding, because the decoder is given its size as the stream length.
    in.range.resize(in.raw.size() * 2 + 64);
    if (!enc.Encode(in.raw.data(), in.range.data(), static_cast<int32_t>(in.raw.size()),
                    static_cast<int32_t>(in.range.size()))) {
        throw std::runtime_error("range encode failed");
    }
    in.range.resize(enc.ResultLength());

    in.tobrin = tools::TobrinEncode(in.raw);
    in.brisel = tools::BriselEncode(in.raw);

    // zlen goes in as the capacity and comes back as the compressed length, so the vector is
    // resized once before and once after the call.
    uLongf zlen = compressBound(in.raw.size());
    in.deflated.resize(zlen);
    if (compress2(in.deflated.data(), &zlen, in.raw.data(), in.raw.size(), 6) != Z_OK) {
        throw std::runtime_error("deflate failed");
    }
    in.deflated.resize(zlen);

    // bzip2 asks for the input size plus 1% plus 600 bytes as the worst case: 4194304 + 41943 +
    // 600 = 4236847.
    unsigned int blen = static_cast<unsigned int>(in.raw.size() + in.raw.size() / 100 + 600);
    in.bzipped.resize(blen);
    // Block size 9 means 900 kB blocks; the zeros are silent operation and the default work
    // factor.
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(in.bzipped.data()), &blen,
                                 reinterpret_cast<char*>(in.raw.data()),
                                 static_cast<unsigned int>(in.raw.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 failed");
    }
    in.bzipped.resize(blen);
    return in;
}

// Encoded on the first call and kept for the rest of the run. The benchmarks reach it through Pick
// before their timing loops, so the encoding is not part of the measured time.
const Input& Text() {
    static const Input in = MakeInput(tools::TextLikeBytes(kInputSize, 4));
    return in;
}

const Input& Picture() {
    static const Input in = MakeInput(tools::PictureLikeBytes(kInputSize, 4));
    return in;
}

// An argument of 0 selects the text and any other value the picture. Label makes the same test, so
// the two have to change together.
const Input& Pick(const benchmark::State& state) {
    return state.range(0) == 0 ? Text() : Picture();
}

void Label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "text" : "picture");
}

// Throughput counts decoded bytes, which makes decoders with different stream sizes comparable. A
// 1 MB stream for the 4 MB input gives a ratio of 0.25.
void Finish(benchmark::State& state, const Input& in, size_t streamSize) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(in.raw.size()));
    state.counters["ratio"] = static_cast<double>(streamSize) / static_cast<double>(in.raw.size());
    Label(state);
}

// Memory ends like the pack reader's: the archive as source, a memory
// stream of the entry's size as destination.
struct MemoryEnds {
    // Both buffers are borrowed. dst must already have the full decoded size, because Write copies
    // into it without growing it.
    const Bytes* src = nullptr;
    size_t pos = 0;
    Bytes* dst = nullptr;
    size_t out = 0;
    // Not reset between iterations, so it reports the largest chunk of the whole run.
    int largestWrite = 0;
    // Returns fewer bytes than asked for near the end of the stream, and 0 once it is used up.
    int Read(void* buffer, int count) {
        const size_t n = std::min(static_cast<size_t>(count), src->size() - pos);
        std::memcpy(buffer, src->data() + pos, n);
        pos += n;
        return static_cast<int>(n);
    }
    int Write(void* buffer, int count) {
        std::memcpy(dst->data() + out, buffer, static_cast<size_t>(count));
        out += static_cast<size_t>(count);
        largestWrite = std::max(largestWrite, count);
        return count;
    }
};

// Feeds a pack decoder through callbacks bound to one MemoryEnds, which therefore has to stay
// alive for the whole loop. The decoder object is created once and reused for every iteration,
// while BM_RangeDecode builds and initialises a new one each time.
template <class Decoder>
void PackDecode(benchmark::State& state, const Bytes& stream, const Input& in) {
    Bytes out(in.raw.size());
    MemoryEnds ends;
    ends.src = &stream;
    ends.dst = &out;
    auto readCb = MakeCallback(&ends, &MemoryEnds::Read);
    auto writeCb = MakeCallback(&ends, &MemoryEnds::Write);
    const JnCallback<JnIoCB> read(&readCb);
    const JnCallback<JnIoCB> write(&writeCb);
    const JnCallback<JnIntNotifyCB> progress;
    Decoder dec;
    for (auto _ : state) {
        // Both positions go back to zero, or the next decode would read from the end of the stream
        // and write past the output.
        ends.pos = 0;
        ends.out = 0;
        if (!dec.Decode(static_cast<int32_t>(stream.size()), static_cast<int32_t>(out.size()), read,
                        write, progress)) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Compared once after the loop, so the check covers the last decode and costs no measured
    // time.
    if (out != in.raw) {
        state.SkipWithError("decoded bytes differ");
        return;
    }
    state.counters["largest_write"] = ends.largestWrite;
    Finish(state, in, stream.size());
}

// Works from buffer to buffer without callbacks, so its figures contain no chunked reads or
// writes.
void BM_RangeDecode(benchmark::State& state) {
    const Input& in = Pick(state);
    Bytes out(in.raw.size());
    for (auto _ : state) {
        JnRangeDecode dec;
        dec.Init();
        if (!dec.Decode(in.range.data(), out.data(), static_cast<int32_t>(in.range.size()),
                        static_cast<int32_t>(out.size()))) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, in, in.range.size());
}

void BM_TobrinDecode(benchmark::State& state) {
    const Input& in = Pick(state);
    PackDecode<JnTobrinDecode>(state, in.tobrin, in);
}

void BM_BriselDecode(benchmark::State& state) {
    const Input& in = Pick(state);
    PackDecode<JnBriselDecode>(state, in.brisel, in);
}

void BM_ZlibInflate(benchmark::State& state) {
    const Input& in = Pick(state);
    Bytes out(in.raw.size());
    for (auto _ : state) {
        // uncompress overwrites len with the decoded length, so the capacity is set again for each
        // call.
        uLongf len = out.size();
        if (uncompress(out.data(), &len, in.deflated.data(), in.deflated.size()) != Z_OK) {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, in, in.deflated.size());
}

void BM_Bzip2Decompress(benchmark::State& state) {
    const Input& in = Pick(state);
    Bytes out(in.raw.size());
    for (auto _ : state) {
        // In and out like zlib's length, so it is also set again for each call.
        unsigned int len = static_cast<unsigned int>(out.size());
        // The bzip2 interface takes a non-const source although it only reads it, hence the
        // const_cast. The last two zeros select the faster, larger-memory decoder and no messages.
        if (BZ2_bzBuffToBuffDecompress(
                reinterpret_cast<char*>(out.data()), &len,
                const_cast<char*>(reinterpret_cast<const char*>(in.bzipped.data())),
                static_cast<unsigned int>(in.bzipped.size()), 0, 0) != BZ_OK) {
            state.SkipWithError("bzip2 failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, in, in.bzipped.size());
}

// Argument 0: text-like input, 1: picture-like input.
BENCHMARK(BM_RangeDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TobrinDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Benchmarks run in registration order, so inflate is reported right after Tobrin, and bzip2 right
// after Brisel.
BENCHMARK(BM_BriselDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Decompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
