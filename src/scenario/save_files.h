#pragma once

// The system data file and the save slot files, both in the user data folder
// and both range-coded behind a common 8-byte header (every number
// little-endian):
//
//   common header   0  "DSKT"
//                   4  uint16 version 0x0100 (bytes 00 01)
//                   6  uint16 0 (written 0, ignored when read)
//
//   "DaskJaTrial.sav"  header, uint32 payload length n, then the n payload
//                      bytes range-coded (at most 131296 coded bytes). The
//                      payload is the 112-byte `SystemRecord` followed by the
//                      used part of the `ReadMessageDb` blob, so n is 120 to
//                      65648.
//
//   "DaskJa%02d.sav"   header, then the 323436 payload bytes range-coded (at
//                      most 646872 coded bytes): the current `GameState`, the
//                      scene-start `GameState`, uint32 thumbnail byte count
//                      (0 to 116736) and the 116736 thumbnail bytes, zeros
//                      beyond the count. Slot 0 is the quick save.
//
// Every coded stream comes from a fresh coder and ends with the end symbol.
// A file is read whole, at most the largest valid file; a parse accepts a
// stream only when it holds exactly the payload length, and the records in it
// only when `GameState::Validate` / `ReadMessageDb::ValidateImage` pass. A
// refused file changes nothing. Files are written through the atomic save of
// the file layer, so the previous file survives any failure.
//
// Nothing here throws: every operation reports false. Used on the game thread
// only (the records have no lock).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GameState;
struct SystemRecord;
class ReadMessageDb;

namespace savefiles {

inline constexpr char kMagic[4] = {'D', 'S', 'K', 'T'};
inline constexpr uint16_t kVersion = 0x0100;
inline constexpr int64_t kHeaderBytes = 8;

// System data file.
inline constexpr char kSystemFileName[] = "DaskJaTrial.sav";
inline constexpr int64_t kSystemRecordBytes = 112;
inline constexpr int64_t kSystemBlobMax = 65536;
inline constexpr int64_t kSystemPayloadMin = kSystemRecordBytes + 8;  // the empty blob
inline constexpr int64_t kSystemPayloadMax = kSystemRecordBytes + kSystemBlobMax;
inline constexpr int64_t kSystemCodedMax = 131296;
inline constexpr int64_t kSystemImageMax = kHeaderBytes + 4 + kSystemCodedMax;

// Save slot files.
inline constexpr int32_t kThumbnailWidth = 228;
inline constexpr int32_t kThumbnailHeight = 128;
inline constexpr int32_t kThumbnailBytes = kThumbnailWidth * kThumbnailHeight * 4;  // 116736
inline constexpr int64_t kGameStateBytes = 103348;
inline constexpr int64_t kSlotCurrentOffset = 0;
inline constexpr int64_t kSlotSceneStartOffset = kGameStateBytes;
inline constexpr int64_t kSlotCountOffset = 2 * kGameStateBytes;  // 206696
inline constexpr int64_t kSlotThumbnailOffset = kSlotCountOffset + 4;
inline constexpr int64_t kSlotPayloadBytes = kSlotThumbnailOffset + kThumbnailBytes;  // 323436
inline constexpr int64_t kSlotCodedMax = 646872;
inline constexpr int64_t kSlotImageMax = kHeaderBytes + kSlotCodedMax;

// The file paths in the user data folder; empty when the folder cannot be
// had or the slot is negative.
std::string SystemDataPath();
std::string SaveSlotPath(int32_t slot);
// "DaskJa%02d.sav" for the slot number.
std::string SaveSlotFileName(int32_t slot);

}  // namespace savefiles

// ---- System data ---------------------------------------------------------

// The system image of `record` and the used part of `db`'s blob (header,
// n, coded payload), replacing `image`. False (image emptied) when memory is
// short, the coder fails or the coded stream exceeds 131296 bytes.
bool BuildSystemImage(const SystemRecord& record, const ReadMessageDb& db,
                      std::vector<uint8_t>& image);
// The same for the global system record and read-message database.
bool BuildSystemImage(std::vector<uint8_t>& image);

// Parses a system image into `record` and `db`. Refused (false, both
// unchanged; `why` names the fault when given): a header other than
// "DSKT" 00 01, n outside 120..65648, a stream that does not decode to
// exactly n bytes, a blob that fails `ReadMessageDb::ValidateImage`. On
// success the record takes the first 112 bytes and the blob the rest (its
// cached block forgotten).
bool ParseSystemImage(const uint8_t* image, size_t length, SystemRecord& record, ReadMessageDb& db,
                      std::string* why = nullptr);
// The same into the global records.
bool ParseSystemImage(const uint8_t* image, size_t length);

// Writes the global records to "DaskJaTrial.sav"; true only when the whole
// file is in place. A failure leaves the previous file as it was.
bool SaveSystemData();
// Reads "DaskJaTrial.sav" into the global records when it exists; a missing,
// oversized or bad file leaves them as they were (false).
bool LoadSystemData();

// ---- Save slots ----------------------------------------------------------

// The save image (header, coded payload) of two records and a thumbnail of
// `count` bytes (0 to 116736; `thumbnail` may be null only for 0),
// replacing `image`. False (image emptied) for a count out of range, a
// missing thumbnail, short memory or a coded stream above 646872 bytes.
bool BuildSaveImage(const GameState& current, const GameState& sceneStart, const void* thumbnail,
                    int32_t count, std::vector<uint8_t>& image);
// The same for the global game state and scene-start copy, without a
// thumbnail: the in-memory image a caller keeps to restore them later.
bool BuildSaveImage(std::vector<uint8_t>& image);

// Parses a save image. Refused (false, no output touched): a bad header, a
// stream that does not decode to exactly 323436 bytes, a thumbnail count
// above 116736, a record that fails `GameState::Validate`. On success the
// records go to the outputs that are given; when `thumbnail` is given it
// receives a new block from the object tracker (`EngineGlobals::tracker`)
// with the thumbnail bytes, freed by the caller with `Free`, or null for a
// count of 0, and `count` (when given) the byte count. Asking for a
// thumbnail without a tracker fails for a count above 0.
bool ParseSaveImage(const uint8_t* image, size_t length, GameState* current, GameState* sceneStart,
                    uint8_t** thumbnail, int32_t* count, std::string* why = nullptr);
// Parses a save image into two fresh records and only then copies them over
// the global game state and scene-start copy; false changes nothing.
bool RestoreSaveImage(const uint8_t* image, size_t length);

// Saves the global game state, the scene-start copy and the thumbnail in the
// slot's file. False for a negative slot, a count outside 0..116736, no
// thumbnail with a count above 0, or a failed write; the previous file then
// stays as it was.
bool SaveGame(int32_t slot, const void* thumbnail, int32_t count);
// Reads the slot's file whole and parses it (`ParseSaveImage`; each output
// may be null). False for a negative slot, a missing or oversized file or a
// failed parse, with no output touched.
bool ReadSaveSlot(int32_t slot, GameState* current, GameState* sceneStart, uint8_t** thumbnail,
                  int32_t* count);
// Reads the slot into two fresh records and only on success copies them
// over the global game state and scene-start copy.
bool LoadGame(int32_t slot);
