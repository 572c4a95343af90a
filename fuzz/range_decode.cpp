// The range decoder on arbitrary coded bytes, with an arbitrary symbol limit
// and a second buffer through the same (carried-over) model; then the input
// itself through encoder and decoder, which must give it back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/range_coder.h"
#include "fuzz_input.h"

namespace {

using fuzz_input::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) {
        return 0;
    }
    // First byte: the limit, from -1 up to about twice the input.
    const int32_t limit = static_cast<int32_t>(data[0]) * static_cast<int32_t>(size) / 128 - 1;
    const uint8_t* coded = data + 1;
    const int32_t n = static_cast<int32_t>(size - 1);

    JnRangeDecode dec;
    Check(dec.Init());
    std::vector<uint8_t> out(limit > 0 ? limit : 1);
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t half = pass == 0 ? n / 2 : n - n / 2;
        const uint8_t* part = pass == 0 ? coded : coded + n / 2;
        if (dec.Decode(part, out.data(), half, limit)) {
            Check(dec.ResultCount() >= 0 && dec.ResultCount() <= (limit > 0 ? limit : 0));
        } else {
            Check(dec.ResultCount() == 0);
        }
    }

    // Round trip of the input.
    JnRangeEncode enc;
    Check(enc.Init());
    std::vector<uint8_t> stream(size * 2 + 64);
    Check(enc.Encode(data, stream.data(), static_cast<int32_t>(size),
                     static_cast<int32_t>(stream.size())));
    JnRangeDecode back;
    Check(back.Init());
    std::vector<uint8_t> again(size);
    Check(back.Decode(stream.data(), again.data(), enc.ResultLength(),
                      static_cast<int32_t>(again.size())));
    Check(back.ResultCount() == static_cast<int32_t>(size));
    Check(std::memcmp(again.data(), data, size) == 0);
    return 0;
}
