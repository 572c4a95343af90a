#pragma once

// A PCM source over samples held in memory, for exact tests of the sound
// buffers and the streaming ring: reads can be cut short, raise, or find the
// source unable to seek.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sound/pcm_stream.h"

namespace testsupport {

class FakePcmSource : public JnPcmStream {
public:
    struct Options {
        int32_t maxRead = 0;   // bytes per read at most (0: no limit)
        bool seekable = true;  // false: Seek and SeekSample fail, Reset still rewinds
        int throwOnRead = -1;  // the read with this number (0 first) raises
        int bits = 16;         // the format it reports
        bool open = true;
        std::optional<int64_t> reportedSize;  // the size it claims, when not the true one
    };

    FakePcmSource(int channels, int rate, std::vector<int16_t> samples)
        : FakePcmSource(channels, rate, std::move(samples), Options{}) {}
    FakePcmSource(int channels, int rate, std::vector<int16_t> samples, Options options)
        : samples_(std::move(samples)), options_(options) {
        channels_ = channels;
        rate_ = rate;
        bits_ = options.bits;
        opened_ = options.open;
        seekable_ = options.seekable;
        totalSamples_ = channels > 0 ? static_cast<int32_t>(samples_.size() / channels) : 0;
        atEnd_ = samples_.empty();
    }

    bool IsOpen() const override { return opened_; }
    bool CanSeek() const override { return seekable_; }
    int32_t Read(void* buffer, int32_t count) override { return ReadPcm(buffer, count); }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, int origin) override {
        if (!seekable_) {
            return -1;
        }
        int64_t target = origin == 1 ? position_ + offset : origin == 2 ? Total() + offset : offset;
        if (target < 0 || target > Total()) {
            return -1;
        }
        position_ = static_cast<int32_t>(target & ~int64_t{1});
        atEnd_ = position_ >= Total();
        return position_;
    }
    int64_t GetSize() override { return options_.reportedSize ? *options_.reportedSize : Total(); }
    bool SetSize(int64_t) override { return false; }
    int64_t GetPosition() override { return position_; }
    bool Rewind() override { return Reset(); }

    int32_t GetPcmSize() override { return Total(); }
    int32_t GetPcmPosition() override { return position_; }
    int32_t ReadPcm(void* buffer, int32_t count) override {
        // Counts reads that overlap another read (two threads in one source).
        struct Inside {
            std::atomic<int>& n;
            std::atomic<int>& overlaps;
            Inside(std::atomic<int>& in, std::atomic<int>& o) : n(in), overlaps(o) {
                if (n.fetch_add(1) != 0) {
                    ++overlaps;
                }
            }
            ~Inside() { --n; }
        } inside(inside_, overlaps_);
        const int number = reads_++;
        if (number == options_.throwOnRead) {
            throw std::runtime_error("Read Error");
        }
        if (!opened_ || count <= 0 || !buffer) {
            return 0;
        }
        int32_t n = std::min(count, Total() - position_);
        if (options_.maxRead > 0) {
            n = std::min(n, options_.maxRead);
        }
        if (n > 0) {
            std::memcpy(buffer, reinterpret_cast<const uint8_t*>(samples_.data()) + position_,
                        static_cast<size_t>(n));
        }
        position_ += n;
        atEnd_ = position_ >= Total();
        return n;
    }
    bool Reset() override {
        position_ = 0;
        atEnd_ = samples_.empty();
        ++resets_;
        return opened_;
    }
    bool SeekSample(int32_t sample) override {
        if (!seekable_ || sample < 0 || sample > totalSamples_) {
            return false;
        }
        position_ = sample * channels_ * 2;
        atEnd_ = position_ >= Total();
        return true;
    }

    int Reads() const { return reads_; }
    int Overlaps() const { return overlaps_; }
    int Resets() const { return resets_; }

private:
    int32_t Total() const { return static_cast<int32_t>(samples_.size() * 2); }

    std::vector<int16_t> samples_;
    Options options_;
    int32_t position_ = 0;
    std::atomic<int> reads_{0};
    std::atomic<int> resets_{0};
    std::atomic<int> inside_{0};
    std::atomic<int> overlaps_{0};
};

}  // namespace testsupport
