#pragma once

// The system record: what every play-through shares (system flags and values,
// event pictures and movies seen, achievements, total play time). Its 112
// bytes are stored as they are in the system data file, so the struct is the
// stored image: fixed-width little-endian fields, explicit padding, offsets
// pinned below. One global instance exists for the whole run; it is touched
// only on the game thread (the play-time addition aside, see the window's
// frame function).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "scenario/record_field.h"

static_assert(std::endian::native == std::endian::little,
              "stored records are copied as the host's bytes: little-endian hosts only");

struct SystemRecord {
    static constexpr int kFlagCount = 64;
    static constexpr int kValueCount = 8;
    static constexpr int kCgSeenBits = 400;
    static constexpr int kAchievementBits = 64;

    uint8_t systemFlags[8];  // flag n = bit n mod 8 of byte n / 8
    int32_t systemValues[kValueCount];
    // Bit (picture id mod 1000) - 500 for event pictures 500 to 899; bit 380
    // the opening movie; bits 381 to 386 the endings 1 to 6.
    uint8_t cgSeen[50];
    uint8_t achievements[8];
    uint8_t pad0[6];
    uint64_t playTimeMs;  // total play time in milliseconds

    // Every field to 0 (the start values).
    void Clear();

    // Flag n of the system flags; false for n outside 0..63.
    bool TestSystemFlag(int32_t n) const;
};

static_assert(sizeof(SystemRecord) == 112);
static_assert(offsetof(SystemRecord, systemFlags) == 0x00);
static_assert(offsetof(SystemRecord, systemValues) == 0x08);
static_assert(offsetof(SystemRecord, cgSeen) == 0x28);
static_assert(offsetof(SystemRecord, achievements) == 0x5A);
static_assert(offsetof(SystemRecord, pad0) == 0x62);
static_assert(offsetof(SystemRecord, playTimeMs) == 0x68);

// The fields of `SystemRecord` in offset order, tiling the record.
std::span<const RecordField> SystemRecordFields();

// The global system record (all zero at start).
SystemRecord& GetSystemRecord();

// Flag n of the global system record; false for n outside 0..63.
bool TestSystemFlag(int32_t n);

// Bit n of a little-endian bit array of `bytes` bytes (bit n mod 8 of byte
// n / 8, least significant bit first); false for n outside the array.
bool TestFlagBit(const uint8_t* bits, size_t bytes, int64_t n);
// Sets or clears bit n; nothing for n outside the array.
void SetFlagBit(uint8_t* bits, size_t bytes, int64_t n, bool on);
