#pragma once

// One loaded ".anm" animation program: 16 patterns of frames over a picture
// of equal blocks stacked vertically. Several players (ui/anime_stat.h) may
// share one.
//
// The file (little-endian): version 0x0100 (16 bits), number of image
// blocks (16), F = number of frame records (16), the frame counts of
// patterns 0 to 15 (16 x 16 bits), then F records of 4 bytes, pattern after
// pattern. The file is exactly 38 + 4 x F bytes. The pattern lengths are
// not compared with F: a frame at or past F counts as missing.
//
// Made and released through the object tracker (`CreateAnimeData`).
// Thread rule: used by one thread at a time.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

class JnStream;

static_assert(std::endian::native == std::endian::little, "the records are read in place");

// One frame record as stored.
struct JnAnimeFrame {
    uint8_t type;   // 0 stop, 1 next, 2 random next, 3 loop, 4 next pattern
    uint8_t image;  // block shown
    uint16_t wait;  // ticks
};
static_assert(sizeof(JnAnimeFrame) == 4);
static_assert(offsetof(JnAnimeFrame, image) == 1 && offsetof(JnAnimeFrame, wait) == 2);

// The stored header.
struct JnAnimeHeader {
    uint16_t version;
    uint16_t blocks;
    uint16_t frames;
    uint16_t lengths[16];
};
static_assert(sizeof(JnAnimeHeader) == 38);
static_assert(offsetof(JnAnimeHeader, frames) == 4 && offsetof(JnAnimeHeader, lengths) == 6);

class JnAnimeData {
public:
    static constexpr uint16_t kVersion = 0x0100;
    static constexpr int32_t kPatterns = 16;
    static constexpr int64_t kHeaderBytes = 38;
    // The largest valid file: 65535 frame records.
    static constexpr int64_t kMaxFileBytes = kHeaderBytes + 4 * 65535;

    JnAnimeData() = default;
    JnAnimeData(const JnAnimeData&) = delete;
    JnAnimeData& operator=(const JnAnimeData&) = delete;

    // Reads a whole ".anm" from the stream. The old contents are freed first
    // in every case; on any fault (null stream, a stream larger than the
    // largest valid file, short read, wrong version or size) the object
    // stays empty and the result is false.
    bool Load(JnStream* stream);
    // Checks the version and builds the pattern end table from the header
    // and the frame records it is given (which must stay alive).
    bool Parse(const JnAnimeHeader* header, const JnAnimeFrame* frames);
    void Clear();

    bool IsLoaded() const { return header_ != nullptr; }
    uint16_t BlockCount() const { return blocks_; }
    uint16_t FrameCount() const { return frames_; }
    // Where pattern n ends (pattern n + 1 begins); n in 0..15.
    int32_t PatternEnd(int32_t n) const { return ends_[n]; }
    const JnAnimeHeader* Header() const { return header_; }
    const JnAnimeFrame* Frames() const { return records_; }

private:
    std::unique_ptr<uint16_t[]> buffer_;  // the file's bytes, 2-byte aligned
    uint16_t blocks_ = 0;
    uint16_t frames_ = 0;
    std::array<int32_t, kPatterns> ends_{};
    const JnAnimeHeader* header_ = nullptr;
    const JnAnimeFrame* records_ = nullptr;
};
