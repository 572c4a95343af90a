// The parsers of the system data and save slot images on hostile input. The
// first byte picks what the rest is: a raw system image, a raw save image, or
// a payload that is range-coded here behind a good header, so the record and
// blob checks are reached too. A refused image must leave the outputs as
// they were; an accepted one must build back to the same records.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/range_coder.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/save_files.h"
#include "scenario/system_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Header() {
    return Bytes{'D', 'S', 'K', 'T', 0x00, 0x01, 0, 0};
}

void Append(Bytes& out, const Bytes& payload) {
    JnRangeEncode enc;
    if (!enc.Init()) {
        std::abort();
    }
    const size_t at = out.size();
    out.resize(at + payload.size() * 2 + 64);
    if (!enc.Encode(payload.data(), out.data() + at, static_cast<int32_t>(payload.size()),
                    static_cast<int32_t>(out.size() - at))) {
        std::abort();
    }
    out.resize(at + static_cast<size_t>(enc.ResultLength()));
}

void CheckSystem(const Bytes& image) {
    SystemRecord record;
    record.Clear();
    record.playTimeMs = 77;
    ReadMessageDb db;
    db.SetScriptVersion(3, 4);
    const SystemRecord before = record;
    const Bytes blobBefore(db.Data(), db.Data() + db.UsedBytes());
    if (!ParseSystemImage(image.data(), image.size(), record, db)) {
        if (std::memcmp(&record, &before, sizeof record) != 0 ||
            Bytes(db.Data(), db.Data() + db.UsedBytes()) != blobBefore) {
            std::abort();
        }
        return;
    }
    if (!db.Validate()) {
        std::abort();
    }
    // The loaded blob keeps working and builds back to itself.
    db.MarkRead(3 * ReadMessageDb::kLinesPerScript + 5);
    Bytes rebuilt;
    if (!BuildSystemImage(record, db, rebuilt)) {
        std::abort();
    }
    SystemRecord again;
    ReadMessageDb dbAgain;
    if (!ParseSystemImage(rebuilt.data(), rebuilt.size(), again, dbAgain) ||
        std::memcmp(&again, &record, sizeof record) != 0 ||
        Bytes(dbAgain.Data(), dbAgain.Data() + dbAgain.UsedBytes()) !=
            Bytes(db.Data(), db.Data() + db.UsedBytes())) {
        std::abort();
    }
}

void CheckSave(const Bytes& image) {
    static JnObjTracker tracker;
    GetEngineGlobals().tracker = &tracker;
    std::unique_ptr<GameState[]> out(new GameState[2]);
    out[0].Reset();
    out[1].Reset();
    std::unique_ptr<GameState[]> before(new GameState[2]);
    before[0] = out[0];
    before[1] = out[1];
    uint8_t* thumbnail = nullptr;
    int32_t count = -1;
    if (!ParseSaveImage(image.data(), image.size(), &out[0], &out[1], &thumbnail, &count)) {
        if (std::memcmp(&out[0], &before[0], sizeof(GameState) * 2) != 0 || thumbnail ||
            count != -1) {
            std::abort();
        }
        return;
    }
    if (!out[0].Validate() || !out[1].Validate() || count < 0 ||
        count > savefiles::kThumbnailBytes || (count > 0) != (thumbnail != nullptr)) {
        std::abort();
    }
    Bytes rebuilt;
    if (!BuildSaveImage(out[0], out[1], thumbnail, count, rebuilt)) {
        std::abort();
    }
    std::unique_ptr<GameState[]> again(new GameState[2]);
    int32_t countAgain = -1;
    if (!ParseSaveImage(rebuilt.data(), rebuilt.size(), &again[0], &again[1], nullptr,
                        &countAgain) ||
        std::memcmp(&again[0], &out[0], sizeof(GameState) * 2) != 0 || countAgain != count) {
        std::abort();
    }
    if (thumbnail && !tracker.Free(thumbnail)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // A coded slot payload costs several passes over 323436 bytes, so it gets
    // one first byte in eight.
    const uint8_t mode = (data[0] & 7) == 3 ? 3 : (data[0] & 7) % 3;
    const Bytes rest(data + 1, data + size);
    switch (mode) {
        case 0:
            CheckSystem(rest);
            break;
        case 1:
            CheckSave(rest);
            break;
        case 2: {
            // rest = system payload; its length is n (clipped to the largest).
            Bytes payload = rest;
            if (payload.size() > static_cast<size_t>(savefiles::kSystemPayloadMax)) {
                payload.resize(static_cast<size_t>(savefiles::kSystemPayloadMax));
            }
            Bytes image = Header();
            const uint32_t n = static_cast<uint32_t>(payload.size());
            for (int i = 0; i < 4; ++i) {
                image.push_back(static_cast<uint8_t>(n >> (8 * i)));
            }
            Append(image, payload);
            CheckSystem(image);
            break;
        }
        default: {
            // rest = 4 bytes of offset, then bytes placed into a zeroed
            // payload over two reset records.
            Bytes payload(static_cast<size_t>(savefiles::kSlotPayloadBytes), 0);
            GameState reset;
            reset.Reset();
            std::memcpy(payload.data(), &reset, sizeof reset);
            std::memcpy(payload.data() + savefiles::kSlotSceneStartOffset, &reset, sizeof reset);
            if (rest.size() >= 4) {
                uint32_t at = 0;
                std::memcpy(&at, rest.data(), 4);
                at %= static_cast<uint32_t>(payload.size());
                const size_t n = std::min(rest.size() - 4, payload.size() - at);
                std::memcpy(payload.data() + at, rest.data() + 4, n);
            }
            Bytes image = Header();
            Append(image, payload);
            CheckSave(image);
            break;
        }
    }
    return 0;
}
