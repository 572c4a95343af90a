#pragma once

// The byte layouts of compiled scripts ("scr%05d.tvn") and of the scene
// table ("Scene.tbl"), as plain records that serialise to exact bytes.
// The assembler fills them; tests change any field (or the bytes after
// serialising) to make malformed files.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

constexpr uint32_t kScriptHeaderSize = 64;
constexpr uint32_t kLabelBlockFixedSize = 10;
constexpr uint32_t kSceneRecordFixedSize = 22;
constexpr uint32_t kSceneTableHeaderSize = 28;

// A compiled script: the 16 header words and the three areas.
struct ScriptBinary {
    std::array<uint32_t, 16> header{};
    std::vector<uint8_t> code;
    std::vector<uint8_t> calls;
    std::vector<uint8_t> strings;

    // Sets words 7 to 15 from the areas (header, code, call table and string
    // data back to back), leaving the rest as they are. `labelCount` and
    // `stringCount` go to words 9 and 15.
    void Layout(uint32_t labelCount, uint32_t stringCount);
    // The file bytes: the header words, then each area at the offset its word
    // names (gaps zero-filled). Call Layout first unless the offsets were set
    // by hand.
    std::vector<uint8_t> Serialize() const;
    // Reads the header and the three areas back from file bytes; false when
    // the file is shorter than a header or an area lies outside it.
    static bool Parse(const std::vector<uint8_t>& bytes, ScriptBinary& out);
};

struct SceneEntry {
    std::string name;
    uint32_t script = 0;
    uint32_t unread = 0;  // bytes 6..9, not read by the engine
    uint32_t entryOffset = 0xFFFFFFFF;
    uint16_t startDate = 0;
    uint16_t startTime = 0;
    uint16_t endDate = 0;
    uint16_t endTime = 0;
};

struct SceneTableBinary {
    uint32_t codeCapacity = 16;
    uint32_t callCapacity = 16;
    uint32_t stringDataCapacity = 16;
    uint32_t stringCountCapacity = 16;
    std::vector<SceneEntry> scenes;

    std::vector<uint8_t> Serialize() const;
    // Reads a table back; false for a bad magic or records that do not fit.
    static bool Parse(const std::vector<uint8_t>& bytes, SceneTableBinary& out);
};

// Little-endian helpers for building and patching files.
void PutU16(std::vector<uint8_t>& v, size_t at, uint16_t x);
void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x);
void AppendU16(std::vector<uint8_t>& v, uint16_t x);
void AppendU32(std::vector<uint8_t>& v, uint32_t x);
uint16_t GetU16(const std::vector<uint8_t>& v, size_t at);
uint32_t GetU32(const std::vector<uint8_t>& v, size_t at);

// "scr%05d.tvn"
std::string ScriptFileName(uint32_t number);

}  // namespace tools
