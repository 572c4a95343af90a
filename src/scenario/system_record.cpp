/*
 * Gives access to the shared system record and to single bits in its byte arrays, and describes
 * the record's layout as a field table. Compile-time checks tie that table to the struct, so a
 * changed field can't slip past unnoticed. The flag test on the record goes through the general
 * bit helpers, which do the range check.
 */
#include "scenario/system_record.h"

#include <cstring>
#include <type_traits>

// Clear overwrites the raw bytes, which is valid only for a trivially copyable type.
static_assert(std::is_trivially_copyable_v<SystemRecord>);
// Standard layout is what makes offsetof in the field table well defined.
static_assert(std::is_standard_layout_v<SystemRecord>);

namespace {

#define SYSTEM_RECORD_FIELD(f)                                                          \
    RecordField {                                                                       \
#f, static_cast < uint32_t>(offsetof(SystemRecord, f)), sizeof(SystemRecord::f) \
    }

constexpr RecordField kSystemRecordFields[] = {
    SYSTEM_RECORD_FIELD(systemFlags), SYSTEM_RECORD_FIELD(systemValues),
    SYSTEM_RECORD_FIELD(cgSeen),      SYSTEM_RECORD_FIELD(achievements),
    SYSTEM_RECORD_FIELD(pad0),        SYSTEM_RECORD_FIELD(playTimeMs),
};

#undef SYSTEM_RECORD_FIELD

// Each field must start where the previous one ended: 0, 8, 40, 90, 98, 104, ending at 112. A gap,
// overlap or wrong order stops the build.
constexpr bool FieldsTileRecord() {
    uint32_t next = 0;
    for (const RecordField& f : kSystemRecordFields) {
        if (f.offset != next) {
            return false;
        }
        next = f.offset + f.size;
    }
    return next == sizeof(SystemRecord);
}
static_assert(FieldsTileRecord());

}  // namespace

void SystemRecord::Clear() {
    std::memset(this, 0, sizeof *this);
}

bool SystemRecord::TestSystemFlag(int32_t n) const {
    return TestFlagBit(systemFlags, sizeof systemFlags, n);
}

std::span<const RecordField> SystemRecordFields() {
    return kSystemRecordFields;
}

SystemRecord& GetSystemRecord() {
    // Static storage: zero before any initialiser runs.
    static SystemRecord record;
    return record;
}

bool TestSystemFlag(int32_t n) {
    return GetSystemRecord().TestSystemFlag(n);
}

bool TestFlagBit(const uint8_t* bits, size_t bytes, int64_t n) {
    if (n < 0 || n >= static_cast<int64_t>(bytes) * 8) {
        return false;
    }
    // For n = 10 this reads byte 1, bit 2.
    return (bits[n / 8] >> (n % 8)) & 1;
}

void SetFlagBit(uint8_t* bits, size_t bytes, int64_t n, bool on) {
    if (n < 0 || n >= static_cast<int64_t>(bytes) * 8) {
        return;
    }
    const auto mask = static_cast<uint8_t>(1u << (n % 8));
    if (on) {
        bits[n / 8] |= mask;
    } else {
        bits[n / 8] &= static_cast<uint8_t>(~mask);
    }
}
