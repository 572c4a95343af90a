/*
 * Keeps which messages of each script were read, as one flat byte blob of ascending message
 * ranges. A header holds the used byte count and the block count; each following block holds its
 * payload length, script key, version and ranges. `SetScriptVersion` must have made a script's
 * block before `MarkRead` can record anything for it. Edits insert or remove bytes through `Shift`
 * and keep the blob contiguous, so its used part is also the image that `LoadImage` accepts.
 * `FindBlock` remembers the last block found, and code that moves or replaces blocks has to keep
 * that memory valid.
 */
#include "scenario/read_message_db.h"

#include <cstring>

namespace {

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Returns 32 bits so that `last + 1` in `MarkRead` cannot wrap when a range ends at 65535.
uint32_t Get16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

bool Fail(std::string* why, std::string text) {
    if (why) {
        *why = std::move(text);
    }
    return false;
}

}  // namespace

// The new array starts uninitialised; `Clear` gives it a valid empty header before any lookup.
ReadMessageDb::ReadMessageDb() : blob_(new uint8_t[kCapacity]) {
    Clear();
}

void ReadMessageDb::Clear() {
    std::memset(blob_.get(), 0, kCapacity);
    Put32(blob_.get(), kHeaderBytes);
    Put32(blob_.get() + 4, 0);
    cachedKey_ = -1;
    cachedOffset_ = 0;
}

uint32_t ReadMessageDb::UsedBytes() const {
    return Get32(blob_.get());
}

uint32_t ReadMessageDb::BlockCount() const {
    return Get32(blob_.get() + 4);
}

// Walks the blocks from the header by their payload lengths. The cached offset stays right across
// edits because `Shift` is called only behind the header of the block just found, which moves
// later blocks but not that one.
std::optional<uint32_t> ReadMessageDb::FindBlock(uint32_t key) const {
    if (cachedKey_ == static_cast<int64_t>(key)) {
        return cachedOffset_;
    }
    const uint8_t* b = blob_.get();
    const uint64_t used = UsedBytes();
    const uint32_t count = BlockCount();
    // 64-bit, so adding a large stored length cannot wrap the offset back into the blob.
    uint64_t off = kHeaderBytes;
    for (uint32_t i = 0; i < count && off + kBlockHeaderBytes <= used; ++i) {
        if (Get32(b + off + 4) == key) {
            cachedKey_ = key;
            cachedOffset_ = static_cast<uint32_t>(off);
            return cachedOffset_;
        }
        off += kBlockHeaderBytes + static_cast<uint64_t>(Get32(b + off));
    }
    // -1 equals no key in the 64-bit comparison above, so the next lookup walks again.
    cachedKey_ = -1;
    return std::nullopt;
}

// Opens (delta > 0) or removes (delta < 0) bytes at `at` and updates the used count. With 100
// bytes used, at 20 and delta -4, bytes 24..99 move to 20 and 96..99 become zero. The caller
// checks for room beforehand and corrects the block's payload length itself; opened bytes keep old
// content until written.
void ReadMessageDb::Shift(uint32_t at, int32_t delta) {
    uint8_t* b = blob_.get();
    const uint32_t used = UsedBytes();
    const uint32_t newUsed = static_cast<uint32_t>(static_cast<int64_t>(used) + delta);
    if (delta > 0) {
        std::memmove(b + at + delta, b + at, used - at);
    } else {
        const uint32_t from = at + static_cast<uint32_t>(-delta);
        std::memmove(b + at, b + from, used - from);
        std::memset(b + newUsed, 0, used - newUsed);
    }
    Put32(b, newUsed);
}

// Makes the script's block current: an equal version keeps its ranges, a different one drops them
// all, and an unknown key gets an empty block at the end.
void ReadMessageDb::SetScriptVersion(uint32_t key, uint32_t version) {
    uint8_t* b = blob_.get();
    if (const auto off = FindBlock(key)) {
        if (Get32(b + *off + 8) != version) {
            const uint32_t length = Get32(b + *off);
            if (length > 0) {
                Shift(*off + kBlockHeaderBytes, -static_cast<int32_t>(length));
            }
            Put32(b + *off, 0);
            Put32(b + *off + 8, version);
        }
        return;
    }
    const uint32_t used = UsedBytes();
    // The used count must stay below the capacity, since `ValidateImage` rejects an image that
    // reaches it. Without room the script gets no block and its messages stay unread.
    if (used + kBlockHeaderBytes >= kCapacity) {
        return;
    }
    Put32(b + used, 0);
    Put32(b + used + 4, key);
    Put32(b + used + 8, version);
    Put32(b, used + kBlockHeaderBytes);
    Put32(b + 4, BlockCount() + 1);
    cachedKey_ = key;
    cachedOffset_ = used;
}

// Adds one message while keeping the ranges ascending with at least one unread message between
// neighbours. With 3-5 and 7-9, marking 6 first extends the left range to 3-6, then finds 7-9
// adjacent and joins both into 3-9.
void ReadMessageDb::MarkRead(uint32_t readKey) {
    const auto off = FindBlock(readKey / kLinesPerScript);
    if (!off) {
        return;
    }
    uint8_t* b = blob_.get();
    const uint32_t m = readKey % kLinesPerScript;
    const uint32_t payload = *off + kBlockHeaderBytes;
    const uint32_t ranges = Get32(b + *off) / kRangeBytes;
    // Needed only for a new range; extending or joining works in a full blob too.
    const bool roomForRange = UsedBytes() + kRangeBytes < kCapacity;
    // A negative delta converts to unsigned and wraps, which gives the intended subtraction.
    auto grow = [&](int32_t delta) { Put32(b + *off, Get32(b + *off) + delta); };
    bool extended = false;
    for (uint32_t r = 0; r < ranges; ++r) {
        uint8_t* range = b + payload + r * kRangeBytes;
        const uint32_t first = Get16(range);
        const uint32_t last = Get16(range + 2);
        if (m >= first && m <= last) {
            return;
        }
        if (m == last + 1) {
            Put16(range + 2, m);
            extended = true;
            // Goes on to the next range, which may now touch the extended one and need joining.
            continue;
        }
        if (first != 0 && m == first - 1) {
            if (extended) {
                // The previous range now reaches this one: join them.
                Put16(range - 2, last);
                Shift(payload + r * kRangeBytes, -static_cast<int32_t>(kRangeBytes));
                grow(-static_cast<int32_t>(kRangeBytes));
            } else {
                Put16(range, m);
            }
            return;
        }
        // The ranges ascend, so this is the insertion point, unless the message already went into
        // the previous range.
        if (m < first) {
            if (!extended && roomForRange) {
                Shift(payload + r * kRangeBytes, kRangeBytes);
                Put16(range, m);
                Put16(range + 2, m);
                grow(kRangeBytes);
            }
            return;
        }
    }
    if (!extended && roomForRange) {
        const uint32_t end = payload + ranges * kRangeBytes;
        Shift(end, kRangeBytes);
        Put16(b + end, m);
        Put16(b + end + 2, m);
        grow(kRangeBytes);
    }
}

bool ReadMessageDb::IsRead(uint32_t readKey) const {
    const auto off = FindBlock(readKey / kLinesPerScript);
    if (!off) {
        return false;
    }
    const uint8_t* b = blob_.get();
    const uint32_t m = readKey % kLinesPerScript;
    const uint32_t ranges = Get32(b + *off) / kRangeBytes;
    for (uint32_t r = 0; r < ranges; ++r) {
        const uint8_t* range = b + *off + kBlockHeaderBytes + r * kRangeBytes;
        // Later ranges start higher still, so the search can stop here.
        if (m < Get16(range)) {
            return false;
        }
        if (m <= Get16(range + 2)) {
            return true;
        }
    }
    return false;
}

// Checks the whole structure before use: the length matches the stored count, and the blocks tile
// the used bytes exactly.
bool ReadMessageDb::ValidateImage(const uint8_t* image, size_t length, std::string* why) {
    if (image == nullptr || length < kHeaderBytes) {
        return Fail(why, "blob shorter than its header");
    }
    const uint64_t used = Get32(image);
    if (used != length) {
        return Fail(why, "used bytes " + std::to_string(used) + " differ from the " +
                             std::to_string(length) + " bytes given");
    }
    if (used >= kCapacity) {
        return Fail(why, "used bytes reach 65536");
    }
    const uint32_t count = Get32(image + 4);
    uint64_t off = kHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string block = "block " + std::to_string(i);
        if (off + kBlockHeaderBytes > used) {
            return Fail(why, block + " lies past the used bytes");
        }
        const uint64_t payloadLength = Get32(image + off);
        if (payloadLength % kRangeBytes != 0) {
            return Fail(why, block + ": payload length not a multiple of 4");
        }
        const uint64_t payload = off + kBlockHeaderBytes;
        if (payload + payloadLength > used) {
            return Fail(why, block + ": payload runs past the used bytes");
        }
        // With -2 the first range may start at 0. After 1-3, a range starting at 4 is rejected as
        // it should have been joined; 5 is accepted.
        int64_t previousLast = -2;
        for (uint64_t at = payload; at < payload + payloadLength; at += kRangeBytes) {
            const int64_t first = Get16(image + at);
            const int64_t last = Get16(image + at + 2);
            if (first > last || first <= previousLast + 1) {
                return Fail(why, block + ": ranges not ascending with gaps");
            }
            previousLast = last;
        }
        off = payload + payloadLength;
    }
    if (off != used) {
        return Fail(why, "blocks do not end at the used bytes");
    }
    return true;
}

bool ReadMessageDb::Validate(std::string* why) const {
    const uint32_t used = UsedBytes();
    // Keeps the check below from reading beyond the allocation.
    if (used > kCapacity) {
        return Fail(why, "used bytes beyond the blob");
    }
    return ValidateImage(blob_.get(), used, why);
}

// Validates before copying, so a rejected image leaves the present content untouched.
bool ReadMessageDb::LoadImage(const uint8_t* image, size_t length, std::string* why) {
    if (!ValidateImage(image, length, why)) {
        return false;
    }
    std::memcpy(blob_.get(), image, length);
    std::memset(blob_.get() + length, 0, kCapacity - length);
    // The cached offset belonged to the replaced blocks.
    cachedKey_ = -1;
    cachedOffset_ = 0;
    return true;
}

// Ids below 1, including the -1 of no message, have no key. `MarkRead` and `IsRead` divide by the
// same constant to find the block and the message.
std::optional<uint32_t> MessageReadKey(int32_t scriptNumber, int32_t messageId) {
    if (messageId < 1 || messageId > 0x7FFF || scriptNumber < 0 || scriptNumber > 0x1FFFF) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(scriptNumber) * ReadMessageDb::kLinesPerScript +
           static_cast<uint32_t>(messageId);
}

// Built on the first call, so static initialisers elsewhere can use it in whatever order they run.
ReadMessageDb& GetReadMessageDb() {
    static ReadMessageDb db;
    return db;
}

namespace {
// Allocates the global blob during static initialisation, as the program starts.
[[maybe_unused]] const ReadMessageDb& kDbAtStart = GetReadMessageDb();
}  // namespace
