#pragma once

// `JnHashTableA`: narrow names mapped to integer values in 1024 stable
// slots, with 251 hash chains and one packed record buffer.
//
// Record layout in the buffer (little-endian, records back to back; a
// record's length is (name length rounded down to a multiple of 4) + 16):
//   0  u16  slot index of the record
//   2  u16  next slot in the same chain, 0xFFFF at the end
//   4  i32  value
//   8  u16  name length in bytes
//  10  u16  unused (0)
//  12  name bytes and a terminating zero
//
// Names already present are not detected: adding one again gives a second
// slot, and lookups keep finding the earlier record.

#include <cstdint>
#include <string_view>
#include <vector>

class JnHashTableA {
public:
    static constexpr int32_t kSlotCount = 1024;
    static constexpr int kChainCount = 251;
    static constexpr uint16_t kNone = 0xFFFF;

    // No slots, empty chains, a 256-byte record buffer. Throws
    // std::runtime_error("JnHashTableA Create Error") when memory is exhausted.
    JnHashTableA();

    // Enlarges the slot table to 1024 free slots when it has fewer. Throws
    // std::runtime_error("JnHashTableA Alloc Error") on failure.
    void ReserveSlots();
    // Stores the name and value in the lowest free slot and returns its
    // index; -1 when no slot is free or none were reserved. Names longer than
    // 65535 bytes cannot be stored and give -1.
    int32_t Add(std::string_view name, int32_t value);
    // Slot of the first record in the name's chain whose name equals it byte
    // for byte, or -1.
    int32_t Find(std::string_view name) const;
    // Removes the record of slot `slot`; nothing for an index out of range or
    // a free slot.
    void Remove(int32_t slot);
    // Frees every slot and chain and starts a new 256-byte buffer; the slot
    // count stays.
    void Clear();

    // Value of a used slot; 0 for a free or out-of-range slot.
    int32_t ValueAt(int32_t slot) const;
    // Name of a used slot; empty for a free or out-of-range slot.
    std::string_view NameAt(int32_t slot) const;

    int32_t SlotCount() const { return slot_count_; }
    int32_t UsedBytes() const { return used_; }
    int32_t Capacity() const { return static_cast<int32_t>(buffer_.size()); }
    // Offset of slot i's record, or -1 when free.
    int32_t SlotOffset(int32_t slot) const;
    uint16_t ChainHead(int chain) const { return heads_[chain]; }
    const std::vector<uint8_t>& Buffer() const { return buffer_; }

    static uint32_t HashName(std::string_view name);
    static int ChainOf(std::string_view name) { return static_cast<int>(HashName(name) % 251u); }

private:
    uint16_t NextOf(int32_t slot) const;
    void SetNextOf(int32_t slot, uint16_t next);
    static int32_t RecordLength(size_t name_length) {
        return static_cast<int32_t>((name_length & ~size_t{3}) + 16);
    }

    int32_t slot_count_ = 0;
    std::vector<int32_t> slots_;
    uint16_t heads_[256];
    int32_t used_ = 0;
    std::vector<uint8_t> buffer_;
};
