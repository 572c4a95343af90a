/*
 * Converts compiled scripts and the scene table between in-memory records and little-endian file
 * bytes. The Put and Get helpers do the byte work for both formats. For a script, Layout derives
 * the offsets and sizes from the areas, Serialize places the areas where the header says, and
 * Parse cuts them out again. Layout must therefore run after the last change to an area's size, or
 * the header describes the old one. Both Parse functions fill a local record first and hand it
 * over on success, so a failed parse leaves the caller's object unchanged.
 */
#include "script_binary.h"

#include <cstdio>
#include <cstring>

namespace tools {

// Grows the vector with zeros when the write would pass its end, so writing at v.size() appends.
// AppendU16 relies on this, and PutU32 and AppendU32 work the same way.
void PutU16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    if (v.size() < at + 2) {
        v.resize(at + 2, 0);
    }
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    if (v.size() < at + 4) {
        v.resize(at + 4, 0);
    }
    for (int i = 0; i < 4; ++i) {
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    }
}

void AppendU16(std::vector<uint8_t>& v, uint16_t x) {
    PutU16(v, v.size(), x);
}
void AppendU32(std::vector<uint8_t>& v, uint32_t x) {
    PutU32(v, v.size(), x);
}

// A read that would pass the end gives 0, which looks the same as a stored 0. Callers that must
// tell the two apart check the size first, as both Parse functions do.
uint16_t GetU16(const std::vector<uint8_t>& v, size_t at) {
    if (at + 2 > v.size()) {
        return 0;
    }
    return static_cast<uint16_t>(v[at] | (v[at + 1] << 8));
}

uint32_t GetU32(const std::vector<uint8_t>& v, size_t at) {
    if (at + 4 > v.size()) {
        return 0;
    }
    // The bytes are widened to uint32_t before shifting, because a byte of 0x80 or more shifted by
    // 24 as a plain int would reach the sign bit.
    return static_cast<uint32_t>(v[at]) | (static_cast<uint32_t>(v[at + 1]) << 8) |
           (static_cast<uint32_t>(v[at + 2]) << 16) | (static_cast<uint32_t>(v[at + 3]) << 24);
}

std::string ScriptFileName(uint32_t number) {
    char name[32];
    // Five digits is a minimum width: 7 gives scr00007.tvn, and 123456 keeps all six digits. The
    // longest 32-bit number makes 17 characters, which fits the buffer.
    std::snprintf(name, sizeof(name), "scr%05u.tvn", number);
    return name;
}

void ScriptBinary::Layout(uint32_t labelCount, uint32_t stringCount) {
    // With 100 code bytes and 20 call bytes, the code starts at 64, the calls at 164 and the
    // strings at 184. Word 12 and words 0 to 6 keep their values.
    const uint32_t codeAt = kScriptHeaderSize;
    const uint32_t callsAt = codeAt + static_cast<uint32_t>(code.size());
    const uint32_t stringsAt = callsAt + static_cast<uint32_t>(calls.size());
    header[7] = codeAt;
    header[8] = static_cast<uint32_t>(code.size());
    header[9] = labelCount;
    header[10] = callsAt;
    header[11] = static_cast<uint32_t>(calls.size());
    header[13] = stringsAt;
    header[14] = static_cast<uint32_t>(strings.size());
    header[15] = stringCount;
}

std::vector<uint8_t> ScriptBinary::Serialize() const {
    std::vector<uint8_t> out(kScriptHeaderSize, 0);
    for (int i = 0; i < 16; ++i) {
        PutU32(out, static_cast<size_t>(i) * 4, header[i]);
    }
    // Copies one area to its header offset, growing the output when needed. If offsets set by hand
    // overlap, the area placed later overwrites the earlier one. An empty area returns early, so
    // its offset is not used to index the output.
    auto place = [&out](uint32_t at, const std::vector<uint8_t>& area) {
        if (area.empty()) {
            return;
        }
        if (out.size() < at + area.size()) {
            out.resize(at + area.size(), 0);
        }
        std::memcpy(&out[at], area.data(), area.size());
    };
    place(header[7], code);
    place(header[10], calls);
    place(header[13], strings);
    return out;
}

bool ScriptBinary::Parse(const std::vector<uint8_t>& bytes, ScriptBinary& out) {
    if (bytes.size() < kScriptHeaderSize) {
        return false;
    }
    ScriptBinary s;
    for (int i = 0; i < 16; ++i) {
        s.header[i] = GetU32(bytes, static_cast<size_t>(i) * 4);
    }
    // An area of size 0 is accepted whatever its offset says. Otherwise the end is computed in 64
    // bits, since an offset near 0xFFFFFFFF plus a size could wrap around in 32 bits and pass the
    // check.
    auto take = [&bytes](uint32_t at, uint32_t size, std::vector<uint8_t>& area) {
        if (size == 0) {
            return true;
        }
        if (static_cast<uint64_t>(at) + size > bytes.size()) {
            return false;
        }
        area.assign(bytes.begin() + at, bytes.begin() + at + size);
        return true;
    };
    if (!take(s.header[7], s.header[8], s.code) || !take(s.header[10], s.header[11], s.calls) ||
        !take(s.header[13], s.header[14], s.strings)) {
        return false;
    }
    out = std::move(s);
    return true;
}

std::vector<uint8_t> SceneTableBinary::Serialize() const {
    std::vector<uint8_t> records;
    for (const SceneEntry& e : scenes) {
        const size_t at = records.size();
        // The stored length covers the whole record: fixed part, name and terminating zero. A
        // five-letter name gives 22 + 5 + 1 = 28. The terminator comes from the zero fill of the
        // resize below.
        const size_t length = kSceneRecordFixedSize + e.name.size() + 1;
        records.resize(at + length, 0);
        PutU16(records, at, static_cast<uint16_t>(length));
        PutU32(records, at + 2, e.script);
        PutU32(records, at + 6, e.unread);
        PutU32(records, at + 10, e.entryOffset);
        PutU16(records, at + 14, e.startDate);
        PutU16(records, at + 16, e.startTime);
        PutU16(records, at + 18, e.endDate);
        PutU16(records, at + 20, e.endTime);
        std::memcpy(&records[at + kSceneRecordFixedSize], e.name.data(), e.name.size());
    }
    // The magic and the six words after it make up the 28 header bytes. The first word is the
    // length of the record area alone, without the header.
    std::vector<uint8_t> out = {'D', 'H', 'V', 'T'};
    AppendU32(out, static_cast<uint32_t>(records.size()));
    AppendU32(out, static_cast<uint32_t>(scenes.size()));
    AppendU32(out, codeCapacity);
    AppendU32(out, callCapacity);
    AppendU32(out, stringDataCapacity);
    AppendU32(out, stringCountCapacity);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

bool SceneTableBinary::Parse(const std::vector<uint8_t>& bytes, SceneTableBinary& out) {
    if (bytes.size() < kSceneTableHeaderSize || std::memcmp(bytes.data(), "DHVT", 4) != 0) {
        return false;
    }
    SceneTableBinary t;
    // Held in 64 bits so that adding the header size below cannot wrap for a huge stored length.
    const uint64_t areaLength = GetU32(bytes, 4);
    const uint32_t count = GetU32(bytes, 8);
    t.codeCapacity = GetU32(bytes, 12);
    t.callCapacity = GetU32(bytes, 16);
    t.stringDataCapacity = GetU32(bytes, 20);
    t.stringCountCapacity = GetU32(bytes, 24);
    if (kSceneTableHeaderSize + areaLength > bytes.size()) {
        return false;
    }
    const size_t areaEnd = kSceneTableHeaderSize + static_cast<size_t>(areaLength);
    size_t at = kSceneTableHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        // The smallest record is 23 bytes, the fixed part and an empty name's terminator. Checking
        // this first keeps the field reads below inside the area, also when the previous record's
        // length moved the position past its end.
        if (at + kSceneRecordFixedSize + 1 > areaEnd) {
            return false;
        }
        const uint16_t length = GetU16(bytes, at);
        SceneEntry e;
        e.script = GetU32(bytes, at + 2);
        e.unread = GetU32(bytes, at + 6);
        e.entryOffset = GetU32(bytes, at + 10);
        e.startDate = GetU16(bytes, at + 14);
        e.startTime = GetU16(bytes, at + 16);
        e.endDate = GetU16(bytes, at + 18);
        e.endTime = GetU16(bytes, at + 20);
        size_t nameEnd = at + kSceneRecordFixedSize;
        // The name ends at its first zero byte, not at the record length. The length decides where
        // the next record starts, so padding after the name is skipped.
        while (nameEnd < areaEnd && bytes[nameEnd] != 0) {
            ++nameEnd;
        }
        // Rejects a name with no terminator inside the area, and a length below 23. The latter
        // also means the position moves forward with each record.
        if (nameEnd >= areaEnd || length < kSceneRecordFixedSize + 1) {
            return false;
        }
        e.name.assign(reinterpret_cast<const char*>(&bytes[at + kSceneRecordFixedSize]),
                      nameEnd - at - kSceneRecordFixedSize);
        t.scenes.push_back(std::move(e));
        at += length;
    }
    out = std::move(t);
    return true;
}

}  // namespace tools
