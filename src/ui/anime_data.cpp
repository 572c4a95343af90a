/*
 * Loads an animation file into one block and reads its header and frame records in place. Load
 * empties the object, checks the size, reads the data and has Parse set the pointers and pattern
 * ends before it keeps the block.
 */
#include "ui/anime_data.h"

#include <new>

#include "engine/object_tracker.h"
#include "engine/stream.h"

JnAnimeData* JnObjTracker::CreateAnimeData() {
    return CreateAt<JnAnimeData>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseAnimeData(JnAnimeData*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}

void JnAnimeData::Clear() {
    buffer_.reset();
    blocks_ = 0;
    frames_ = 0;
    ends_.fill(0);
    header_ = nullptr;
    records_ = nullptr;
}

bool JnAnimeData::Load(JnStream* stream) {
    Clear();
    if (stream == nullptr) {
        return false;
    }
    const int64_t size = stream->GetSize();
    if (size < kHeaderBytes || size > kMaxFileBytes) {
        return false;
    }
    // Rounded up so that an odd size still fits. The 16-bit elements give the records their
    // alignment.
    std::unique_ptr<uint16_t[]> buffer(new (std::nothrow) uint16_t[(size + 1) / 2]);
    if (!buffer) {
        return false;
    }
    stream->Seek(0, 0);
    const int32_t read = stream->Read(buffer.get(), static_cast<int32_t>(size));
    if (read < kHeaderBytes) {
        return false;
    }
    const auto* header = reinterpret_cast<const JnAnimeHeader*>(buffer.get());
    // A file with 10 frames must be exactly 78 bytes.
    if (header->version != kVersion || read != kHeaderBytes + 4 * int64_t{header->frames}) {
        return false;
    }
    const auto* frames = reinterpret_cast<const JnAnimeFrame*>(
        reinterpret_cast<const uint8_t*>(buffer.get()) + kHeaderBytes);
    if (!Parse(header, frames)) {
        return false;
    }
    // Moving the pointer leaves the block in place, so header_ and records_ stay valid.
    buffer_ = std::move(buffer);
    return true;
}

bool JnAnimeData::Parse(const JnAnimeHeader* header, const JnAnimeFrame* frames) {
    if (header == nullptr || header->version != kVersion) {
        return false;
    }
    blocks_ = header->blocks;
    frames_ = header->frames;
    int32_t end = 0;
    for (int32_t n = 0; n < kPatterns; ++n) {
        // Running totals: lengths 3 and 5 give ends 3 and 8.
        end += header->lengths[n];
        ends_[n] = end;
    }
    header_ = header;
    records_ = frames;
    return true;
}
