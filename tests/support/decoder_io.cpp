/*
 * Feeds a decoder from one vector and gathers its output in another, while optional limits make
 * either side come up short. Read and Write log the requested count before any early return, so
 * zero and negative requests show up in the logs too.
 */
#include "support/decoder_io.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace testsupport {

DecoderIo::DecoderIo(std::vector<uint8_t> input) : input_(std::move(input)) {}

int DecoderIo::Read(void* buffer, int count) {
    reads_.push_back(count);
    if (count <= 0) {
        return 0;
    }
    size_t end = input_.size();
    if (shortReadAt >= 0) {
        end = std::min(end, static_cast<size_t>(shortReadAt));
    }
    // The comparison keeps the unsigned subtraction from wrapping when the limit lies below the
    // current position. With 10 input bytes, a limit of 6 and position 4, a request for 5 gets 2
    // bytes and the next gets 0.
    const size_t n = std::min(static_cast<size_t>(count), end > pos_ ? end - pos_ : 0);
    if (n > 0) {
        std::memcpy(buffer, input_.data() + pos_, n);
    }
    pos_ += n;
    return static_cast<int>(n);
}

int DecoderIo::Write(void* buffer, int count) {
    writes_.push_back(count);
    if (count <= 0) {
        return 0;
    }
    size_t n = static_cast<size_t>(count);
    if (acceptLimit >= 0) {
        // With a limit of 8 and 6 bytes stored, a write of 5 keeps its first 2 bytes and returns
        // 2.
        const size_t room = output_.size() < static_cast<size_t>(acceptLimit)
                                ? static_cast<size_t>(acceptLimit) - output_.size()
                                : 0;
        n = std::min(n, room);
    }
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    output_.insert(output_.end(), p, p + n);
    return static_cast<int>(n);
}

bool DecoderIo::Progress(int percent) {
    progress_.push_back(percent);
    return true;
}

JnCallback<JnIoCB> DecoderIo::ReadCB() {
    auto cb = MakeCallback(this, &DecoderIo::Read);
    return JnCallback<JnIoCB>(&cb);
}

JnCallback<JnIoCB> DecoderIo::WriteCB() {
    auto cb = MakeCallback(this, &DecoderIo::Write);
    return JnCallback<JnIoCB>(&cb);
}

JnCallback<JnIntNotifyCB> DecoderIo::ProgressCB() {
    auto cb = MakeCallback(this, &DecoderIo::Progress);
    return JnCallback<JnIntNotifyCB>(&cb);
}

}  // namespace testsupport
