#pragma once

// In-memory ends for the pack stream decoders: a source that hands out its
// bytes through a read callback, a sink that collects a write callback's
// bytes, and a progress recorder, each counting how it was called.

#include <cstdint>
#include <vector>

#include "engine/callbacks.h"

namespace testsupport {

class DecoderIo {
public:
    explicit DecoderIo(std::vector<uint8_t> input);

    // Read callback: copies up to `count` bytes (fewer at the end of the input,
    // or at most `shortReadAt` bytes in total when set).
    int Read(void* buffer, int count);
    // Write callback: appends `count` bytes (accepts fewer once `acceptLimit`
    // bytes are taken, when set).
    int Write(void* buffer, int count);
    bool Progress(int percent);

    JnCallback<JnIoCB> ReadCB();
    JnCallback<JnIoCB> WriteCB();
    JnCallback<JnIntNotifyCB> ProgressCB();

    const std::vector<uint8_t>& Output() const { return output_; }
    const std::vector<int>& Reads() const { return reads_; }
    const std::vector<int>& Writes() const { return writes_; }
    const std::vector<int>& ProgressValues() const { return progress_; }
    size_t Position() const { return pos_; }

    // Limits for failing callbacks; negative means none.
    int64_t shortReadAt = -1;
    int64_t acceptLimit = -1;

private:
    std::vector<uint8_t> input_;
    size_t pos_ = 0;
    std::vector<uint8_t> output_;
    std::vector<int> reads_;
    std::vector<int> writes_;
    std::vector<int> progress_;
};

}  // namespace testsupport
