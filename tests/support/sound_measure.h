#pragma once

// Measures of rendered sound (interleaved 16-bit stereo): level, length and
// silence, as a listener would judge the output.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace testsupport {

struct SoundSpan {
    int64_t first = -1;  // first frame with a non-zero sample, -1 when silent
    int64_t last = -1;   // last such frame
    int64_t Length() const { return first < 0 ? 0 : last - first + 1; }
};

// The audible span of frames [from, to) (to -1: the end).
inline SoundSpan AudibleSpan(const std::vector<int16_t>& out, int64_t from = 0, int64_t to = -1) {
    const int64_t frames = static_cast<int64_t>(out.size() / 2);
    if (to < 0 || to > frames) {
        to = frames;
    }
    SoundSpan span;
    for (int64_t f = from; f < to; ++f) {
        if (out[2 * f] != 0 || out[2 * f + 1] != 0) {
            if (span.first < 0) {
                span.first = f;
            }
            span.last = f;
        }
    }
    return span;
}

// Root mean square of one channel (0 left, 1 right) over frames [from, to).
inline double Rms(const std::vector<int16_t>& out, int channel, int64_t from = 0, int64_t to = -1) {
    const int64_t frames = static_cast<int64_t>(out.size() / 2);
    if (to < 0 || to > frames) {
        to = frames;
    }
    if (to <= from) {
        return 0.0;
    }
    double sum = 0.0;
    for (int64_t f = from; f < to; ++f) {
        const double v = out[2 * f + channel];
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

inline int Peak(const std::vector<int16_t>& out, int channel) {
    int peak = 0;
    for (size_t i = static_cast<size_t>(channel); i < out.size(); i += 2) {
        peak = std::max(peak, std::abs(static_cast<int>(out[i])));
    }
    return peak;
}

inline bool IsSilent(const std::vector<int16_t>& out) {
    return AudibleSpan(out).first < 0;
}

}  // namespace testsupport
