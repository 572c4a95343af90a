#pragma once

// Pack archives (".pak"): a 16-byte header, a data area, a directory of
// fixed-size entries behind it and, from version 0x0300 on, a CRC-16 trailer.
//
// Header (little-endian): u32 first word, u16 second field (both kept, not
// interpreted), u16 version (0x0100, 0x0200, 0x0300 or 0x0301), u32 data
// size D, i32 entry count N. The data area starts at offset 16; the
// directory at 16 + D holds N entries of 32, 40 or 48 bytes:
//   0  char[21] base name (NUL-padded; 21 bytes has no terminator)
//  21  char[3]  extension without the dot (first byte 0: none)
//  24  i32      offset in the data area
//  28  i32      size the entry yields
//  32  i32      stored size                    (0x0200 on)
//  36  u8       kind: 0 stored, 1 Tobrin, 2 Brisel, 3 complemented
//  37  u8       checksum flag                  (0x0300 on)
//  38  u16      CRC-16 of the stored bytes     (0x0300 on)
//  40  u64      file time                      (0x0300 on)
//
// Archives are outside input: the directory must fit in the file, and an
// entry whose bytes lie outside the data area, whose size is negative or
// beyond the cap, or that does not decode whole gives no data (null), never
// zero-padded bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/strings.h"

class JnStream;
class JnMemoryStream;
class JnWinFileStream;

// CRC-16/MCRF4XX: reflected polynomial 0x8408, initial value 0xFFFF, no
// final exclusive-or (check value of "123456789": 0x6F91).
class JnCrc16 {
public:
    static constexpr uint16_t kInitial = 0xFFFF;

    JnCrc16();
    uint16_t Update(uint16_t crc, const void* data, size_t size) const;
    uint16_t Compute(const void* data, size_t size) const { return Update(kInitial, data, size); }

private:
    uint16_t table_[256];
};

// One directory entry, in the layout of versions 0x0300 and 0x0301.
struct JnPackDirEntry {
    char baseName[21];
    char extension[3];
    int32_t offset;
    int32_t size;
    int32_t storedSize;
    uint8_t kind;
    uint8_t checksumFlag;
    uint16_t checksum;
    uint64_t fileTime;
};

// The handle of one opened entry, owned by whoever opened it.
class JnPackEntry {
public:
    JnPackEntry() = default;
    ~JnPackEntry();
    JnPackEntry(const JnPackEntry&) = delete;
    JnPackEntry& operator=(const JnPackEntry&) = delete;

    int32_t index = -1;
    int32_t fileOffset = 0;  // 16 + entry offset
    int32_t size = 0;
    int32_t storedSize = 0;
    int32_t kind = 0;
    JnMemoryStream* decoded = nullptr;  // owned; present for kinds 1 to 3
    int32_t position = 0;

    // Size for kind 0 and decoded entries, stored size for other kinds.
    int32_t Limit() const;
};

class JnPack {
public:
    static constexpr uint16_t kVersion1 = 0x0100;
    static constexpr uint16_t kVersion2 = 0x0200;
    static constexpr uint16_t kVersion3 = 0x0300;
    static constexpr uint16_t kVersion31 = 0x0301;
    static constexpr int kHeaderSize = 16;
    static constexpr int kMaxNameLength = 25;  // names of 26 bytes or more are never found
    // The time stamp given to entries of versions without one.
    static constexpr uint64_t kDefaultFileTime = (uint64_t{0x01B41DDE} << 32) | 0xA8EE9800u;
    // The largest entry this reader decodes or loads.
    static constexpr int32_t kMaxEntrySize = 256 * 1024 * 1024;

    JnPack();
    ~JnPack();
    JnPack(const JnPack&) = delete;
    JnPack& operator=(const JnPack&) = delete;

    // Opens an archive read-only (closing an open one first). False, with the
    // archive closed, for a missing file, a short header, an unknown version
    // or a directory that does not fit in the file.
    bool Open(const JnStringW& path);
    void Close();
    bool IsOpen() const;

    // Index of the first entry of that name (ASCII letters compared without
    // case), or -1.
    int32_t Find(const char* name) const;
    // Writes entry `index`'s name (at most 25 bytes and a terminator) into
    // `buffer`, which must hold 26 bytes.
    bool GetEntryName(int32_t index, char* buffer) const;
    std::string EntryName(int32_t index) const;

    // A new handle at position 0 (kinds 1 to 3 decoded at once), or null
    // when the name is missing, the entry lies outside the data area or does
    // not decode whole.
    JnPackEntry* OpenEntry(const char* name);
    JnPackEntry* OpenEntryAt(int32_t index);
    // Origin 0 sets, 1 adds, 2 sets limit + offset; clamped to 0..limit.
    // False only for a null handle.
    bool SeekEntry(JnPackEntry* entry, int32_t offset, int origin);
    // Reads exactly `length` bytes at the handle's position; 1 when all
    // arrived, else 0 (also when fewer remain before the limit).
    int ReadEntry(void* buffer, int32_t length, JnPackEntry* entry);
    // The whole entry as a memory stream at position 0, owned by the caller;
    // null when missing, malformed, or the read comes back short.
    JnMemoryStream* LoadEntry(const char* name);
    JnMemoryStream* LoadEntryAt(int32_t index);

    // The header and directory as read, for tools.
    uint32_t FirstWord() const { return firstWord_; }
    uint16_t SecondField() const { return secondField_; }
    uint16_t Version() const { return version_; }
    uint32_t DataSize() const { return dataSize_; }
    int32_t EntryCount() const { return static_cast<int32_t>(directory_.size()); }
    const JnPackDirEntry& Entry(int32_t index) const { return directory_[index]; }
    const JnCrc16& Crc() const { return crc_; }
    // Reads `size` raw bytes at `fileOffset` of the archive file (for
    // checksum verification by tools); false on a short read.
    bool ReadRaw(int64_t fileOffset, void* buffer, int32_t size);
    int64_t FileSize() const { return fileSize_; }

private:
    bool ReadExact(void* buffer, int32_t count);
    bool EntryFits(const JnPackDirEntry& e) const;
    bool Decode(const JnPackDirEntry& e, JnPackEntry* handle);

    std::unique_ptr<JnWinFileStream> file_;
    uint32_t firstWord_ = 0;
    uint16_t secondField_ = 0;
    uint16_t version_ = 0;
    uint32_t dataSize_ = 0;
    std::vector<JnPackDirEntry> directory_;
    std::unordered_map<std::string, int32_t> index_;  // upper-cased name -> first entry
    JnStringW path_;
    JnCrc16 crc_;
    int64_t fileSize_ = 0;
    int32_t lastCount_ = 0;
};
