/*
 * Turns the system record, the read-message blob and the two game states into file images and
 * back, and moves those images to and from disk. A build lays the records out in a zeroed payload,
 * range-codes it behind the header and trims the vector to the coded end. A parse goes the other
 * way through scratch memory and touches the caller's records only after its checks have passed.
 * The save and load functions at the end of each half add the path and the file transfer, and bind
 * the global records. Exceptions inside the build, parse, save and load steps are caught and
 * become false.
 */
#include "scenario/save_files.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/range_coder.h"
#include "platform/files.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/system_record.h"

// The records go in and out of the payload with memcpy, so their memory layout is the file layout.
// Adding or resizing a member stops compilation here instead of quietly shifting what follows in
// the file.
static_assert(sizeof(SystemRecord) == savefiles::kSystemRecordBytes);
static_assert(sizeof(GameState) == savefiles::kGameStateBytes);
// Two states of 103348 bytes, 4 count bytes and 116736 thumbnail bytes: 206696 + 4 + 116736 =
// 323436.
static_assert(savefiles::kSlotPayloadBytes == 323436);
static_assert(savefiles::kThumbnailBytes == 116736);
static_assert(savefiles::kSystemBlobMax == ReadMessageDb::kCapacity);

namespace savefiles {
namespace {

// Lets a check name its fault and return false in one statement; a caller that wants no text
// passes null.
bool Fail(std::string* why, const char* text) {
    if (why) {
        *why = text;
    }
    return false;
}

// Shifting out single bytes fixes the order whatever the host's is: 0x0100 is stored as 00 01.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Lowest byte first: 323436 is 0x0004EF6C and is stored as 6C EF 04 00.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before its shift; a top byte of 0x80 or more would otherwise be
// shifted into the sign bit of an int.
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutHeader(uint8_t* p) {
    // The magic has no terminating zero, so it is copied and compared by its count of 4.
    std::memcpy(p, kMagic, 4);
    Put16(p + 4, kVersion);
    Put16(p + 6, 0);
}

bool HeaderValid(const uint8_t* image, size_t length, std::string* why) {
    // Must come before the reads of bytes 0 to 5 below. An empty file arrives here with length 0,
    // possibly with a null pointer, and ends here.
    if (image == nullptr || length < static_cast<size_t>(kHeaderBytes)) {
        return Fail(why, "shorter than the header");
    }
    if (std::memcmp(image, kMagic, 4) != 0) {
        return Fail(why, "magic is not DSKT");
    }
    if (Get16(image + 4) != kVersion) {
        return Fail(why, "version is not 0x0100");
    }
    return true;
}

// A zero-filled buffer; empty when memory is short.
std::unique_ptr<uint8_t[]> ZeroBuffer(int64_t size) {
    // The trailing parentheses zero the bytes; without them the part of a payload that no record
    // fills would be indeterminate and would be coded into the file.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]());
}

// Codes `length` bytes of `src` with a fresh encoder into `image` after
// `at`, at most `codedMax` bytes, and trims the image to the coded end.
bool EncodeInto(const uint8_t* src, int64_t length, std::vector<uint8_t>& image, int64_t at,
                int64_t codedMax) {
    std::unique_ptr<JnRangeEncode> encoder(new (std::nothrow) JnRangeEncode);
    if (!encoder || !encoder->Init()) {
        return false;
    }
    // The image must already hold `at` + `codedMax` bytes, because the coder writes straight into
    // it. Both lengths fit the 32-bit parameters: the largest are 323436 and 646872.
    if (!encoder->Encode(src, image.data() + at, static_cast<int32_t>(length),
                         static_cast<int32_t>(codedMax))) {
        return false;
    }
    const int64_t coded = encoder->ResultLength();
    // The reported length is bounded before it becomes a vector size.
    if (coded <= 0 || coded > codedMax) {
        return false;
    }
    // Only ever shrinks, so the bytes just written stay: 5000 coded bytes placed at 12 leave an
    // image of 5012.
    image.resize(static_cast<size_t>(at + coded));
    return true;
}

// Decodes the coded bytes with a fresh decoder into `out` (room for
// `expected` + 1 bytes) and requires exactly `expected` bytes before the end
// symbol: a stream cut short, ending early or running on is refused.
bool DecodeExactly(const uint8_t* coded, int64_t codedLength, uint8_t* out, int64_t expected,
                   std::string* why) {
    // An image that ends right after its fixed fields has nothing to decode.
    if (codedLength <= 0) {
        return Fail(why, "no coded stream");
    }
    std::unique_ptr<JnRangeDecode> decoder(new (std::nothrow) JnRangeDecode);
    if (!decoder || !decoder->Init()) {
        return Fail(why, "decoder unavailable");
    }
    // The limit is one byte above the expected length, so a stream that runs on can show up as a
    // differing count instead of being clipped to a matching one. This is why callers allocate one
    // byte more than the payload.
    if (!decoder->Decode(coded, out, static_cast<int32_t>(codedLength),
                         static_cast<int32_t>(expected + 1))) {
        return Fail(why, "coded stream is damaged or cut short");
    }
    if (decoder->ResultCount() != expected) {
        return Fail(why, "coded stream does not hold exactly the payload length");
    }
    return true;
}

// Reads a whole file of at most `maxBytes`; false for a missing, unreadable
// or longer file.
bool ReadWholeFile(const std::string& path, int64_t maxBytes, std::vector<uint8_t>& out) {
    // The path is empty when the user data folder cannot be had.
    if (path.empty() || !platform::IsRegularFile(path)) {
        return false;
    }
    const platform::FileHandle file = platform::OpenFile(path, platform::OpenMode::kRead);
    if (file == platform::kInvalidFile) {
        return false;
    }
    // One byte more than allowed tells an oversized file without trusting a
    // size taken before the read.
    out.resize(static_cast<size_t>(maxBytes + 1));
    const int64_t got = platform::ReadFile(file, out.data(), maxBytes + 1);
    platform::CloseFile(file);
    // Getting the extra byte means the file is too long: a slot file may have 646880 bytes, so
    // 646881 read is refused.
    if (got < 0 || got > maxBytes) {
        out.clear();
        return false;
    }
    // An empty file succeeds with an empty vector; the header check of the parser refuses it.
    out.resize(static_cast<size_t>(got));
    return true;
}

bool WriteImage(const std::string& path, const std::vector<uint8_t>& image) {
    // A missing folder or an image that was never built stops here, before the file layer could
    // replace a good file with nothing.
    if (path.empty() || image.empty()) {
        return false;
    }
    return platform::SaveFileAtomic(path, image.data(), image.size());
}

}  // namespace

std::string SaveSlotFileName(int32_t slot) {
    char name[32];
    // Two digits are the minimum, not the limit: slot 3 gives DaskJa03.sav and slot 100 gives
    // DaskJa100.sav. Even the longest int needs 21 characters and the terminator, so 32 bytes
    // suffice.
    std::snprintf(name, sizeof name, "DaskJa%02d.sav", static_cast<int>(slot));
    return name;
}

std::string SystemDataPath() {
    const std::string folder = platform::UserDataFolder();
    // Passing the empty path on, rather than a bare "/" and file name, makes the later read or
    // write fail instead of aiming at the root folder.
    if (folder.empty()) {
        return std::string();
    }
    return folder + "/" + kSystemFileName;
}

std::string SaveSlotPath(int32_t slot) {
    if (slot < 0) {
        return std::string();
    }
    const std::string folder = platform::UserDataFolder();
    if (folder.empty()) {
        return std::string();
    }
    return folder + "/" + SaveSlotFileName(slot);
}

}  // namespace savefiles

using namespace savefiles;

// ---- System data ---------------------------------------------------------

bool BuildSystemImage(const SystemRecord& record, const ReadMessageDb& db,
                      std::vector<uint8_t>& image) {
    // Emptied first, so that each early return below leaves no stale image behind.
    image.clear();
    try {
        const int64_t used = db.UsedBytes();
        const int64_t n = kSystemRecordBytes + used;
        // Bounds `used` before it sizes the copy into the payload; 8 bytes is the header of an
        // empty blob.
        if (used < 8 || n > kSystemPayloadMax) {
            return false;
        }
        auto payload = ZeroBuffer(kSystemPayloadMax);
        if (!payload) {
            return false;
        }
        std::memcpy(payload.get(), &record, kSystemRecordBytes);
        std::memcpy(payload.get() + kSystemRecordBytes, db.Data(), static_cast<size_t>(used));

        // Sized for the worst case, 8 + 4 + 131296 = 131308 bytes, and cut down by `EncodeInto`.
        image.assign(static_cast<size_t>(kSystemImageMax), 0);
        PutHeader(image.data());
        // The length stands uncoded before the stream so that a parse knows what to demand of the
        // decoder. An empty blob gives 112 + 8 = 120, stored as 78 00 00 00.
        Put32(image.data() + kHeaderBytes, static_cast<uint32_t>(n));
        if (!EncodeInto(payload.get(), n, image, kHeaderBytes + 4, kSystemCodedMax)) {
            image.clear();
            return false;
        }
        return true;
    } catch (...) {
        image.clear();
        return false;
    }
}

bool BuildSystemImage(std::vector<uint8_t>& image) {
    return BuildSystemImage(GetSystemRecord(), GetReadMessageDb(), image);
}

namespace {

bool ParseSystemImageImpl(const uint8_t* image, size_t length, SystemRecord& record,
                          ReadMessageDb& db, std::string* why) {
    if (!HeaderValid(image, length, why)) {
        return false;
    }
    // The header check vouches for 8 bytes only, while the length field takes bytes 8 to 11.
    if (length < static_cast<size_t>(kHeaderBytes + 4)) {
        return Fail(why, "no payload length");
    }
    if (length > static_cast<size_t>(kSystemImageMax)) {
        return Fail(why, "longer than the largest system image");
    }
    // Read as unsigned and widened to 64 bits, so a value with the top bit set stays a large
    // positive number and fails the upper bound.
    const int64_t n = Get32(image + kHeaderBytes);
    if (n < kSystemPayloadMin || n > kSystemPayloadMax) {
        return Fail(why, "payload length outside 120..65648");
    }
    auto payload = ZeroBuffer(kSystemPayloadMax + 1);
    if (!payload) {
        return Fail(why, "out of memory");
    }
    const int64_t codedLength = static_cast<int64_t>(length) - (kHeaderBytes + 4);
    if (!DecodeExactly(image + kHeaderBytes + 4, codedLength, payload.get(), n, why)) {
        return false;
    }
    // The blob is checked (`ReadMessageDb::ValidateImage`) before anything
    // changes; only then does the record follow.
    const uint8_t* blob = payload.get() + kSystemRecordBytes;
    // The lower bound on n makes this length at least 120 - 112 = 8, so the subtraction cannot
    // wrap.
    if (!db.LoadImage(blob, static_cast<size_t>(n - kSystemRecordBytes), why)) {
        return false;
    }
    // Copied last because a plain copy cannot be refused: the record and the blob change together
    // or not at all.
    std::memcpy(&record, payload.get(), kSystemRecordBytes);
    return true;
}

}  // namespace

// An exception is reported as false without a text for it in `why`.
bool ParseSystemImage(const uint8_t* image, size_t length, SystemRecord& record, ReadMessageDb& db,
                      std::string* why) {
    try {
        return ParseSystemImageImpl(image, length, record, db, why);
    } catch (...) {
        return false;
    }
}

bool ParseSystemImage(const uint8_t* image, size_t length) {
    return ParseSystemImage(image, length, GetSystemRecord(), GetReadMessageDb());
}

bool SaveSystemData() {
    try {
        std::vector<uint8_t> image;
        if (!BuildSystemImage(image)) {
            return false;
        }
        return WriteImage(SystemDataPath(), image);
    } catch (...) {
        return false;
    }
}

bool LoadSystemData() {
    try {
        std::vector<uint8_t> image;
        // The read limit is the same constant the parser uses as its upper length, so the two must
        // change together.
        if (!ReadWholeFile(SystemDataPath(), kSystemImageMax, image)) {
            return false;
        }
        return ParseSystemImage(image.data(), image.size());
    } catch (...) {
        return false;
    }
}

// ---- Save slots ----------------------------------------------------------

bool BuildSaveImage(const GameState& current, const GameState& sceneStart, const void* thumbnail,
                    int32_t count, std::vector<uint8_t>& image) {
    image.clear();
    // The thumbnail is the last part of the payload, so a larger count would copy past the end of
    // the buffer.
    if (count < 0 || count > kThumbnailBytes || (count > 0 && thumbnail == nullptr)) {
        return false;
    }
    try {
        auto payload = ZeroBuffer(kSlotPayloadBytes);
        if (!payload) {
            return false;
        }
        std::memcpy(payload.get() + kSlotCurrentOffset, &current, kGameStateBytes);
        std::memcpy(payload.get() + kSlotSceneStartOffset, &sceneStart, kGameStateBytes);
        Put32(payload.get() + kSlotCountOffset, static_cast<uint32_t>(count));
        if (count > 0) {
            std::memcpy(payload.get() + kSlotThumbnailOffset, thumbnail,
                        static_cast<size_t>(count));
        }

        image.assign(static_cast<size_t>(kSlotImageMax), 0);
        PutHeader(image.data());
        // The whole payload is coded whatever the count, so its length is constant and needs no
        // field; the stream starts at 8 here, not at 12 as in the system image.
        if (!EncodeInto(payload.get(), kSlotPayloadBytes, image, kHeaderBytes, kSlotCodedMax)) {
            image.clear();
            return false;
        }
        return true;
    } catch (...) {
        image.clear();
        return false;
    }
}

bool BuildSaveImage(std::vector<uint8_t>& image) {
    return BuildSaveImage(GetGameState(), GetSceneStartState(), nullptr, 0, image);
}

namespace {

bool ParseSaveImageImpl(const uint8_t* image, size_t length, GameState* current,
                        GameState* sceneStart, uint8_t** thumbnail, int32_t* count,
                        std::string* why) {
    if (!HeaderValid(image, length, why)) {
        return false;
    }
    if (length > static_cast<size_t>(kSlotImageMax)) {
        return Fail(why, "longer than the largest save image");
    }
    auto payload = ZeroBuffer(kSlotPayloadBytes + 1);
    if (!payload) {
        return Fail(why, "out of memory");
    }
    const int64_t codedLength = static_cast<int64_t>(length) - kHeaderBytes;
    if (!DecodeExactly(image + kHeaderBytes, codedLength, payload.get(), kSlotPayloadBytes, why)) {
        return false;
    }
    // Unsigned in the file, so only an upper bound is needed before it sizes a copy.
    const int64_t stored = Get32(payload.get() + kSlotCountOffset);
    if (stored > kThumbnailBytes) {
        return Fail(why, "thumbnail count above 116736");
    }
    // Both records are checked before any output is touched.
    std::unique_ptr<GameState[]> records(new (std::nothrow) GameState[2]);
    if (!records) {
        return Fail(why, "out of memory");
    }
    // Heap copies, since two states take 206696 bytes; they also give `Validate` real objects
    // instead of payload bytes.
    std::memcpy(&records[0], payload.get() + kSlotCurrentOffset, kGameStateBytes);
    std::memcpy(&records[1], payload.get() + kSlotSceneStartOffset, kGameStateBytes);
    std::string fault;
    if (!records[0].Validate(&fault)) {
        // The prefix tells which of the two states failed, as both report through the same kind of
        // text.
        if (why) {
            *why = "current game state: " + fault;
        }
        return false;
    }
    if (!records[1].Validate(&fault)) {
        if (why) {
            *why = "scene-start game state: " + fault;
        }
        return false;
    }
    uint8_t* block = nullptr;
    // The tracker is needed only when the caller wants a thumbnail and one is stored. Allocating
    // after both validations means a refused image leaves no block to free.
    if (thumbnail && stored > 0) {
        JnObjTracker* tracker = GetEngineGlobals().tracker;
        if (!tracker) {
            return Fail(why, "no object tracker for the thumbnail");
        }
        block = static_cast<uint8_t*>(tracker->Alloc(stored));
        if (!block) {
            return Fail(why, "out of memory");
        }
        std::memcpy(block, payload.get() + kSlotThumbnailOffset, static_cast<size_t>(stored));
    }
    // Outputs are written from here on, after the last step that can return false.
    if (current) {
        *current = records[0];
    }
    if (sceneStart) {
        *sceneStart = records[1];
    }
    if (thumbnail) {
        *thumbnail = block;
    }
    // Set even when no thumbnail was asked for, so a caller can learn the size alone.
    if (count) {
        *count = static_cast<int32_t>(stored);
    }
    return true;
}

}  // namespace

bool ParseSaveImage(const uint8_t* image, size_t length, GameState* current, GameState* sceneStart,
                    uint8_t** thumbnail, int32_t* count, std::string* why) {
    try {
        return ParseSaveImageImpl(image, length, current, sceneStart, thumbnail, count, why);
    } catch (...) {
        return false;
    }
}

bool RestoreSaveImage(const uint8_t* image, size_t length) {
    try {
        std::unique_ptr<GameState[]> fresh(new (std::nothrow) GameState[2]);
        if (!fresh) {
            return false;
        }
        // Without a thumbnail output no block is allocated, so restoring works without an object
        // tracker.
        if (!ParseSaveImage(image, length, &fresh[0], &fresh[1], nullptr, nullptr)) {
            return false;
        }
        // Both globals are replaced only after both records passed, so the current state and its
        // scene start stay a matching pair.
        GetGameState() = fresh[0];
        GetSceneStartState() = fresh[1];
        return true;
    } catch (...) {
        return false;
    }
}

bool SaveGame(int32_t slot, const void* thumbnail, int32_t count) {
    // Tested before the states are coded, so a bad call costs no work; a negative slot has no
    // path.
    if (slot < 0 || count < 0 || count > kThumbnailBytes || (count > 0 && thumbnail == nullptr)) {
        return false;
    }
    try {
        std::vector<uint8_t> image;
        if (!BuildSaveImage(GetGameState(), GetSceneStartState(), thumbnail, count, image)) {
            return false;
        }
        return WriteImage(SaveSlotPath(slot), image);
    } catch (...) {
        return false;
    }
}

bool ReadSaveSlot(int32_t slot, GameState* current, GameState* sceneStart, uint8_t** thumbnail,
                  int32_t* count) {
    if (slot < 0) {
        return false;
    }
    try {
        std::vector<uint8_t> image;
        if (!ReadWholeFile(SaveSlotPath(slot), kSlotImageMax, image)) {
            return false;
        }
        return ParseSaveImage(image.data(), image.size(), current, sceneStart, thumbnail, count);
    } catch (...) {
        return false;
    }
}

bool LoadGame(int32_t slot) {
    if (slot < 0) {
        return false;
    }
    try {
        std::vector<uint8_t> image;
        if (!ReadWholeFile(SaveSlotPath(slot), kSlotImageMax, image)) {
            return false;
        }
        // The slot's thumbnail is decoded with the rest but dropped here; `ReadSaveSlot` is the
        // way to get it.
        return RestoreSaveImage(image.data(), image.size());
    } catch (...) {
        return false;
    }
}
