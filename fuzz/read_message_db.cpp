// The read-message database on an arbitrary stored image (as a system data
// file can hold) followed by arbitrary operations. A refused image must leave
// the database as it was; after every operation the blob must stay valid,
// lines marked read must read as read until their script changes version, and
// a mark may go unrecorded only when the blob is full.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "fuzz_input.h"
#include "scenario/read_message_db.h"

namespace {

using fuzz_input::Check;
using fuzz_input::Reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    ReadMessageDb db;
    db.SetScriptVersion(1, 1);
    db.MarkRead(1 * 32768 + 9);

    // An image of the given length, taken from the input.
    const size_t imageLength = in.U16() % (in.size + 1);
    std::vector<uint8_t> image(in.data, in.data + imageLength);
    in.data += imageLength;
    in.size -= imageLength;
    if (!db.LoadImage(image.data(), image.size())) {
        Check(db.UsedBytes() == 24 && db.IsRead(1 * 32768 + 9));
    }
    Check(db.Validate());

    // Lines known read per script; scripts whose block existed when the mark
    // was made. A few scripts and lines so that ranges meet and merge.
    std::map<uint32_t, std::set<uint32_t>> known;
    for (int op = 0; op < 400 && in.size > 0; ++op) {
        const uint8_t kind = in.Byte();
        const uint32_t script = kind >> 4 & 7;
        const uint32_t line = (kind & 8) ? in.U16() % 32768 : in.Byte() % 48;
        const uint32_t key = script * 32768 + line;
        switch (kind & 3) {
            case 0: {
                const uint32_t version = in.Byte() % 3;
                db.SetScriptVersion(script, version);
                known.erase(script);  // a changed version forgets; an equal one keeps
                break;
            }
            case 1:
            case 2: {
                const uint32_t usedBefore = db.UsedBytes();
                db.MarkRead(key);
                if (db.IsRead(key)) {
                    known[script].insert(line);
                } else {
                    // Unrecorded: no block, or no room for a range.
                    Check(usedBefore + 4 >= ReadMessageDb::kCapacity ||
                          db.UsedBytes() == usedBefore);
                }
                break;
            }
            default:
                db.IsRead(key);
                break;
        }
        Check(db.Validate());
        for (const auto& [s, lines] : known) {
            for (uint32_t l : lines) {
                Check(db.IsRead(s * 32768 + l));
            }
        }
    }
    return 0;
}
