// Opens Ogg Vorbis data and reads, seeks and resets it through JnOggStream.
// The first byte picks the data: raw input bytes, or a clip from the tools
// writer (format and length from the input) with input-chosen bytes flipped
// or cut, so the decoder also meets well-formed and nearly well-formed files.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/stream.h"
#include "fuzz_input.h"
#include "ogg_writer.h"
#include "sound/ogg_stream.h"

// Builds one Ogg image in memory, opens a JnOggStream on it and drives up to 64 input-chosen reads
// and seeks, checking sizes and positions after each. The input is used in order: mode, then the
// raw bytes or the clip's shape and damage, then the operations. A last pass resets the stream and
// reads it to the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input::Reader in{data, size};
    std::vector<uint8_t> bytes;
    const uint8_t mode = in.Byte();
    if (mode % 2 == 0) {
        bytes.assign(in.data, in.data + in.size);
        in.size = 0;
    } else {
        tools::SignalSpec spec;
        const int rates[] = {8000, 22050, 44100, 48000};
        spec.channels = 1 + static_cast<int>(in.Below(2));
        spec.rate = rates[in.Below(4)];
        spec.frames = in.Below(64) * 256;
        spec.kind = static_cast<tools::SignalKind>(in.Below(4));
        bytes = tools::WriteOggClip(spec, 0.0f, static_cast<int>(in.Below(5)));
        const uint32_t flips = in.Below(8);
        for (uint32_t i = 0; i < flips && !bytes.empty(); ++i) {
            // A 24-bit offset reaches past the first 64 KiB, and OR-ing the mask with 1 keeps it
            // non-zero, so each flip really changes its byte.
            const size_t at = (in.U16() | static_cast<size_t>(in.Byte()) << 16) % bytes.size();
            bytes[at] ^= static_cast<uint8_t>(in.Byte() | 1);
        }
        if (in.Below(4) == 0 && !bytes.empty()) {
            // The remainder is below the old size, so a cut removes at least one byte and may
            // leave none.
            bytes.resize((in.U16() | static_cast<size_t>(in.Byte()) << 16) % bytes.size());
        }
    }
    JnMemoryStream source;
    if (!bytes.empty()) {
        source.SetSize(static_cast<int64_t>(bytes.size()));
        std::memcpy(source.Data(), bytes.data(), bytes.size());
    }
    JnOggStream ogg(&source);
    if (!ogg.IsOpen()) {
        return 0;
    }
    // PCM is two bytes per sample and channel: 256 stereo samples make 1024 bytes.
    fuzz_input::Check(ogg.GetSize() >= 0 &&
                      ogg.GetSize() == int64_t{ogg.TotalSamples()} * ogg.Channels() * 2);
    // Holds the largest request below, 65535 + 1 bytes.
    std::vector<uint8_t> buf(1 << 16);
    for (int step = 0; step < 64; ++step) {
        const int64_t before = ogg.GetPosition();
        switch (in.Below(4)) {
            case 0:
            case 1: {
                const int32_t want = static_cast<int32_t>(in.U16() + 1);
                const int32_t got = ogg.ReadPcm(buf.data(), want);
                fuzz_input::Check(got >= 0 && got <= want && before + got <= ogg.GetSize());
                break;
            }
            case 2:
                ogg.SeekSample(static_cast<int32_t>(in.U16()) * 16);
                break;
            default:
                ogg.Seek(in.Int(), static_cast<int>(in.Below(3)));
                break;
        }
        fuzz_input::Check(ogg.GetPosition() >= 0 && ogg.GetPosition() <= ogg.GetSize());
        // Six steps run even with no input left, as in raw mode, which uses it all up front.
        if (in.size == 0 && step > 4) {
            break;
        }
    }
    ogg.Reset();
    while (ogg.ReadPcm(buf.data(), static_cast<int32_t>(buf.size())) > 0) {
    }
    return 0;
}
