// The Tobrin decoder on arbitrary stored bytes with an arbitrary output
// length, through memory callbacks that check every count; then the input
// through the tools' encoder and the decoder, which must give it back
// (decoder_harness.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder_harness.h"
#include "engine/tobrin_decode.h"
#include "tobrin_encode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return decoder_harness::TestOneInput<JnTobrinDecode>(
        data, size, [](const uint8_t* in, size_t n) { return tools::TobrinEncode(in, n); });
}
