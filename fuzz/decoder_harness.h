#pragma once

// The harness of the pack decoder fuzz targets (Brisel, Tobrin): the decoder
// on arbitrary stored bytes with an arbitrary output length, through memory
// callbacks that check every count; then the input through the tools'
// encoder and the decoder, which must give it back.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/callbacks.h"
#include "fuzz_input.h"

namespace decoder_harness {

using fuzz_input::Check;

struct Ends {
    const uint8_t* src;
    size_t srcSize;
    size_t pos = 0;
    std::vector<uint8_t> out;
    size_t outLimit;
    int Read(void* buffer, int count) {
        Check(count > 0 && static_cast<size_t>(count) <= srcSize - pos);
        std::memcpy(buffer, src + pos, static_cast<size_t>(count));
        pos += static_cast<size_t>(count);
        return count;
    }
    int Write(void* buffer, int count) {
        Check(count > 0 && out.size() + static_cast<size_t>(count) <= outLimit);
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        out.insert(out.end(), p, p + count);
        return count;
    }
    bool Progress(int percent) {
        Check(percent >= 0 && percent <= 100);
        return true;
    }
};

template <class Decoder>
bool Run(const uint8_t* stream, size_t size, size_t outLen, std::vector<uint8_t>* result) {
    Ends ends{stream, size, 0, {}, outLen};
    auto r = MakeCallback(&ends, &Ends::Read);
    auto w = MakeCallback(&ends, &Ends::Write);
    auto p = MakeCallback(&ends, &Ends::Progress);
    Decoder dec;
    const bool ok =
        dec.Decode(static_cast<int32_t>(size), static_cast<int32_t>(outLen), JnCallback<JnIoCB>(&r),
                   JnCallback<JnIoCB>(&w), JnCallback<JnIntNotifyCB>(&p));
    Check(!dec.IsBusy());
    // Success means the whole output (an empty input succeeds with nothing).
    if (ok && size > 0) {
        Check(ends.out.size() == outLen);
    }
    *result = std::move(ends.out);
    return ok;
}

// The whole test of one input; `encode` is the tools' encoder of the format.
template <class Decoder, class Encode>
int TestOneInput(const uint8_t* data, size_t size, Encode encode) {
    if (size < 2 || size > (1u << 20)) {
        return 0;
    }
    // First two bytes: the output length, up to 64 times the input.
    const size_t outLen =
        (static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8)) * (size + 1) / 1024;
    std::vector<uint8_t> result;
    Run<Decoder>(data + 2, size - 2, outLen, &result);

    const std::vector<uint8_t> stream = encode(data, size);
    Check(Run<Decoder>(stream.data(), stream.size(), size, &result));
    Check(std::memcmp(result.data(), data, size) == 0);
    return 0;
}

}  // namespace decoder_harness
