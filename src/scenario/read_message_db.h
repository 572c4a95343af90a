#pragma once

// The read-message database: which messages of which script the player has
// read, for the skip modes and the read flag of a message.
//
// One blob of 65536 bytes, stored in the system data file up to its used
// length, every number little-endian:
//   0  uint32 used bytes (8 for an empty blob; never reaches 65536)
//   4  uint32 block count
//   8  blocks, back to back, each:
//        uint32 payload length (a multiple of 4)
//        uint32 key (script number)
//        uint32 version stamp of the script when the block was made
//        payload: ranges of uint16 first line, uint16 last line (inclusive),
//        ascending, neither overlapping nor touching.
// A message's read key is script number x 32768 + message id: the high part
// selects the block, the low 15 bits are the line. A block is made only by
// `SetScriptVersion`; a recorded addition that would let the used bytes reach
// 65536 is skipped. The last block found is cached (key and offset). Used on
// the game thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ReadMessageDb {
public:
    static constexpr uint32_t kCapacity = 65536;
    static constexpr uint32_t kHeaderBytes = 8;
    static constexpr uint32_t kBlockHeaderBytes = 12;
    static constexpr uint32_t kRangeBytes = 4;
    static constexpr uint32_t kLinesPerScript = 32768;

    // An empty blob.
    ReadMessageDb();
    ReadMessageDb(const ReadMessageDb&) = delete;
    ReadMessageDb& operator=(const ReadMessageDb&) = delete;

    // Back to the empty blob (used 8, no blocks), cache forgotten.
    void Clear();

    // A block for `key` exists: a different version empties its payload and
    // takes the new version (a recompiled script forgets what was read in
    // it). No block: one is appended when there is room.
    void SetScriptVersion(uint32_t key, uint32_t version);
    // Records line key mod 32768 of script key / 32768 as read; nothing when
    // the script has no block.
    void MarkRead(uint32_t readKey);
    // Whether the line was recorded; false when the script has no block.
    bool IsRead(uint32_t readKey) const;

    // The blob; its first `UsedBytes()` bytes are the stored image.
    const uint8_t* Data() const { return blob_.get(); }
    uint32_t UsedBytes() const;
    uint32_t BlockCount() const;

    // Whether `image` (`length` bytes) is a sound blob: at least the 8 header
    // bytes, used bytes equal to `length` and below 65536, the block count
    // matching blocks that tile bytes 8 to used exactly, payload lengths
    // multiples of 4, each block's ranges ascending with first <= last and a
    // gap between neighbours. On failure `why` (when given) names the fault.
    static bool ValidateImage(const uint8_t* image, size_t length, std::string* why = nullptr);
    // The same check of the blob held.
    bool Validate(std::string* why = nullptr) const;
    // Replaces the blob with a valid image (the rest zeroed, cache
    // forgotten); an invalid image is refused and changes nothing.
    bool LoadImage(const uint8_t* image, size_t length, std::string* why = nullptr);

private:
    // Offset of the block for `key` (through the cache), or none.
    std::optional<uint32_t> FindBlock(uint32_t key) const;
    // Moves the bytes from `at` to the used end by `delta` bytes (up when
    // positive), adjusting the used bytes; the caller checked the room.
    void Shift(uint32_t at, int32_t delta);

    std::unique_ptr<uint8_t[]> blob_;
    mutable int64_t cachedKey_ = -1;
    mutable uint32_t cachedOffset_ = 0;
};

// The read key of a message: script number x 32768 + message id, for message
// ids 1..0x7FFF and script numbers 0..0x1FFFF; none otherwise.
std::optional<uint32_t> MessageReadKey(int32_t scriptNumber, int32_t messageId);

// The global database (empty at start).
ReadMessageDb& GetReadMessageDb();
