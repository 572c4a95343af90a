#pragma once

// Ogg Vorbis clips for tests, fuzz seeds, benchmarks and the sample data,
// encoded with libvorbisenc from the signals of sound_signal.h, and damaged
// variants of them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture_files.h"
#include "sound_signal.h"

namespace tools {

// One logical stream holding exactly spec.frames sample frames (mono or
// stereo, 8000 to 192000 Hz); `quality` is libvorbis' VBR quality (-0.1 to
// 1). Empty when the encoder refuses the format. `serial` names the stream.
std::vector<uint8_t> WriteOggClip(const SignalSpec& spec, float quality = 0.3f, int serial = 1);

// The three header packets only, without audio.
std::vector<uint8_t> WriteOggHeaderOnly(const SignalSpec& spec, int serial = 1);

// A chained file: one complete stream per link, back to back (each with its
// own serial number).
std::vector<uint8_t> WriteChainedOgg(const std::vector<SignalSpec>& links, float quality = 0.3f);

// The first bytes of a file: tools::Truncated (picture_files.h).
// `count` bytes inverted at places spread from `from` to the end by `seed`.
std::vector<uint8_t> FlipBytes(const std::vector<uint8_t>& data, size_t from, int count,
                               uint32_t seed = 1);

}  // namespace tools
