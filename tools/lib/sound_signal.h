#pragma once

// Test and sample sounds as 16-bit PCM: tones, silence, a different tone each
// second, and counting samples. The Ogg writer encodes these; the sound
// tests play them through the mixer and measure what comes out.

#include <cstdint>
#include <vector>

namespace tools {

enum class SignalKind {
    kTone,           // a sine at `hz`
    kSilence,        // zeros
    kTonePerSecond,  // second k plays a sine at hz x (k + 1)
    kCounting,       // sample i (interleaved) holds i modulo 65536, as int16
};

struct SignalSpec {
    SignalKind kind = SignalKind::kTone;
    int channels = 2;
    int rate = 48000;
    int64_t frames = 48000;
    double hz = 1000.0;
    double amplitude = 0.5;  // of full scale, for the tones
};

// Interleaved samples: frames x channels values.
std::vector<int16_t> MakeSignal(const SignalSpec& spec);

// The samples as little-endian bytes.
std::vector<uint8_t> SamplesToBytes(const std::vector<int16_t>& samples);

}  // namespace tools
