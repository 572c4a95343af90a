/*
 * Maps names to integers through two levels of indirection: a chain head or link gives a slot
 * index, and the slot gives the byte offset of the record in `buffer_`. Because links are slot
 * indexes and not offsets, records can be moved together on removal without touching the chains.
 * `ReserveSlots` has to run before the first `Add`, since a new table has no slots. The class has
 * no lock, so callers on several threads must serialise their access.
 */
#include "engine/hash_table.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// These four helpers go byte by byte, so the record layout stays little-endian on every host.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
int32_t Get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
void Put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

}  // namespace

JnHashTableA::JnHashTableA() {
    // Filling with 0xFF bytes makes each 16-bit head 0xFFFF, which is `kNone`: an empty chain.
    std::memset(heads_, 0xFF, sizeof(heads_));
    try {
        buffer_.assign(256, 0);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("JnHashTableA Create Error");
    }
}

void JnHashTableA::ReserveSlots() {
    if (slot_count_ >= kSlotCount) {
        return;
    }
    try {
        slots_.resize(kSlotCount, -1);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("JnHashTableA Alloc Error");
    }
    slot_count_ = kSlotCount;
}

uint32_t JnHashTableA::HashName(std::string_view name) {
    uint32_t h = 0;
    for (unsigned char b : name) {
        // The sum wraps modulo 2^32. For "AB" it is 65 * 137 + 66 = 8971, and 8971 % 251 puts the
        // name in chain 186. Bytes are taken unsigned so that the result does not depend on the
        // signedness of `char`.
        h = h * 137u + b;
    }
    return h;
}

int32_t JnHashTableA::SlotOffset(int32_t slot) const {
    if (slot < 0 || slot >= slot_count_) {
        return -1;
    }
    return slots_[slot];
}

uint16_t JnHashTableA::NextOf(int32_t slot) const {
    return Get16(&buffer_[slots_[slot] + 2]);
}

void JnHashTableA::SetNextOf(int32_t slot, uint16_t next) {
    Put16(&buffer_[slots_[slot] + 2], next);
}

int32_t JnHashTableA::Add(std::string_view name, int32_t value) {
    if (name.size() > 0xFFFF) {
        return -1;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < slot_count_; ++i) {
        if (slots_[i] < 0) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        return -1;
    }

    // A 5-byte name takes 4 + 16 = 20 bytes: 12 of header, 5 of name and 3 zeros. The rounding
    // leaves 1 to 4 zeros, so the name is terminated whatever its length.
    const int32_t length = RecordLength(name.size());
    const int64_t needed = static_cast<int64_t>(used_) + length;
    if (needed > static_cast<int64_t>(buffer_.size())) {
        // Rounds up to a multiple of 256: with 252 bytes used and 20 more needed, 272 becomes 512.
        // Growing can move the buffer, so `rec` is taken only afterwards.
        const int64_t capacity = (needed + 255) / 256 * 256;
        try {
            buffer_.resize(static_cast<size_t>(capacity), 0);
        } catch (const std::bad_alloc&) {
            throw std::runtime_error("JnHashTableA Buffer Realloc Error");
        }
    }

    const int chain = ChainOf(name);
    // Validate the chain before changing anything, so a corrupt chain leaves
    // the table as it was.
    int32_t last = -1;
    if (heads_[chain] != kNone) {
        int32_t at = heads_[chain];
        int32_t steps = 0;
        for (;;) {
            // A sound chain visits a slot at most once, so more steps than slots means that it
            // loops.
            if (at == slot || at >= slot_count_ || slots_[at] < 0 || ++steps > slot_count_) {
                throw std::logic_error("JnHashTableA Data Incorrect");
            }
            const uint16_t next = NextOf(at);
            if (next == kNone) {
                break;
            }
            at = next;
        }
        last = at;
    }

    uint8_t* rec = &buffer_[used_];
    std::memset(rec, 0, static_cast<size_t>(length));
    Put16(rec + 0, static_cast<uint16_t>(slot));
    Put16(rec + 2, kNone);
    Put32(rec + 4, value);
    Put16(rec + 8, static_cast<uint16_t>(name.size()));
    if (!name.empty()) {
        std::memcpy(rec + 12, name.data(), name.size());
    }
    slots_[slot] = used_;
    used_ += length;

    // Appending at the tail keeps the older of two equal names in front, where `Find` meets it
    // first.
    if (last < 0) {
        heads_[chain] = static_cast<uint16_t>(slot);
    } else {
        SetNextOf(last, static_cast<uint16_t>(slot));
    }
    return slot;
}

int32_t JnHashTableA::Find(std::string_view name) const {
    if (slot_count_ == 0) {
        return -1;
    }
    int32_t at = heads_[ChainOf(name)];
    int32_t steps = 0;
    // The step limit ends a looping chain as a miss; `Add` throws in that case.
    while (at != kNone && at < slot_count_ && slots_[at] >= 0 && steps++ <= slot_count_) {
        if (NameAt(at) == name) {
            return at;
        }
        at = NextOf(at);
    }
    return -1;
}

void JnHashTableA::Remove(int32_t slot) {
    if (slot < 0 || slot >= slot_count_ || slots_[slot] < 0) {
        return;
    }
    const int32_t offset = slots_[slot];
    // This view points into the buffer, so the length, link and chain must all be read before the
    // move below overwrites the record.
    const std::string_view name = NameAt(slot);
    const int32_t length = RecordLength(name.size());
    const uint16_t next = NextOf(slot);

    const int chain = ChainOf(name);
    if (heads_[chain] == slot) {
        heads_[chain] = next;
    } else {
        int32_t at = heads_[chain];
        int32_t steps = 0;
        while (at != kNone && at < slot_count_ && slots_[at] >= 0 && steps++ <= slot_count_) {
            const uint16_t after = NextOf(at);
            if (after == slot) {
                SetNextOf(at, next);
                break;
            }
            at = after;
        }
    }

    // Closes the gap, then shifts later offsets: with records at 0, 20 and 44, removing the
    // 24-byte one at 20 brings the last from 44 to 20. Free slots hold -1 and are never above
    // `offset`.
    std::memmove(&buffer_[offset], &buffer_[offset + length],
                 static_cast<size_t>(used_ - offset - length));
    used_ -= length;
    for (int32_t i = 0; i < slot_count_; ++i) {
        if (slots_[i] > offset) {
            slots_[i] -= length;
        }
    }
    slots_[slot] = -1;
}

void JnHashTableA::Clear() {
    // Allocated before anything is changed, so a failure leaves the table as it was.
    std::vector<uint8_t> fresh;
    try {
        fresh.assign(256, 0);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("JnHashTableA Create Error");
    }
    buffer_.swap(fresh);
    used_ = 0;
    std::fill(slots_.begin(), slots_.end(), -1);
    std::memset(heads_, 0xFF, sizeof(heads_));
}

int32_t JnHashTableA::ValueAt(int32_t slot) const {
    const int32_t offset = SlotOffset(slot);
    return offset < 0 ? 0 : Get32(&buffer_[offset + 4]);
}

// The view refers to `buffer_` and does not outlive the next `Add`, `Remove` or `Clear`.
std::string_view JnHashTableA::NameAt(int32_t slot) const {
    const int32_t offset = SlotOffset(slot);
    if (offset < 0) {
        return {};
    }
    const uint16_t length = Get16(&buffer_[offset + 8]);
    return std::string_view(reinterpret_cast<const char*>(&buffer_[offset + 12]), length);
}
