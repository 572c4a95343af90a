/*
 * Synthesises 16-bit PCM test signals frame by frame, giving all channels of a frame the same tone
 * value, and turns samples into little-endian bytes. Negative frame counts give an empty result
 * and channel counts below 1 become 1, while the rate must be nonzero for the tones.
 */
#include "sound_signal.h"

#include <cmath>
#include <numbers>

namespace tools {

std::vector<int16_t> MakeSignal(const SignalSpec& spec) {
    const int channels = spec.channels < 1 ? 1 : spec.channels;
    const int64_t frames = spec.frames < 0 ? 0 : spec.frames;
    std::vector<int16_t> out(static_cast<size_t>(frames * channels), 0);
    for (int64_t f = 0; f < frames; ++f) {
        double v = 0.0;
        switch (spec.kind) {
            case SignalKind::kTone:
                v = std::sin(2.0 * std::numbers::pi * spec.hz * static_cast<double>(f) / spec.rate);
                break;
            case SignalKind::kTonePerSecond: {
                // Integer division picks the second: at rate 48000, frame 47999 plays hz and frame
                // 48000 plays 2 x hz.
                const double hz = spec.hz * static_cast<double>(f / spec.rate + 1);
                v = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / spec.rate);
                break;
            }
            case SignalKind::kSilence:
            case SignalKind::kCounting:
                break;
        }
        for (int c = 0; c < channels; ++c) {
            const size_t i = static_cast<size_t>(f * channels + c);
            if (spec.kind == SignalKind::kCounting) {
                // The index counts across channels and wraps through the sign: sample 32768 holds
                // -32768.
                out[i] = static_cast<int16_t>(static_cast<uint16_t>(i & 0xFFFF));
            } else {
                // A sine peak of 1.0 at amplitude 0.5 gives 16383.5, rounded to 16384. Amplitudes
                // above 1 would leave the int16 range.
                out[i] = static_cast<int16_t>(std::lround(v * spec.amplitude * 32767.0));
            }
        }
    }
    return out;
}

std::vector<uint8_t> SamplesToBytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto u = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<uint8_t>(u & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
    return bytes;
}

}  // namespace tools
