/*
 * Counts by address how many panels hold a shared object, so that only the last to let go releases
 * it. Share raises the count, Let lowers it and reports what remains, and the three typed
 * functions turn that report into a tracker release or nothing. The lock covers only the table; it
 * is no longer held when the tracker is called.
 */
#include "ui/shared_pictures.h"

#include <mutex>
#include <unordered_map>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "graphics/alpha.h"
#include "graphics/image.h"
#include "ui/anime_data.h"

namespace shared_pictures {

namespace {

// The addresses serve only as keys and are not followed, so one table holds all three kinds of
// object. An entry stays only while its count is above zero.
struct Table {
    std::mutex mutex;
    std::unordered_map<const void*, int32_t> holders;
};

Table& Shares() {
    static auto* table = new Table;  // never destroyed: panels may be released at exit
    return *table;
}

// Whether the caller releases the object.
bool ShouldRelease(const void* object, bool release) {
    // The flag matters only for an object that is not shared. The last holder releases a shared
    // one even when the flag is false.
    switch (Let(object)) {
        case Drop::kNotShared:
            return release;
        case Drop::kLast:
            return true;
        case Drop::kOthersHold:
            return false;
    }
    return false;
}

}  // namespace

void Share(const void* object) {
    if (object == nullptr) {
        return;
    }
    Table& t = Shares();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The first share inserts 1 and raises it to 2; a second gives 3. Three calls of Let then
    // return kOthersHold, kOthersHold and kLast.
    auto [it, inserted] = t.holders.try_emplace(object, 1);  // the source panel
    ++it->second;
}

Drop Let(const void* object) {
    if (object == nullptr) {
        return Drop::kNotShared;
    }
    Table& t = Shares();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.holders.find(object);
    if (it == t.holders.end()) {
        return Drop::kNotShared;
    }
    if (--it->second > 0) {
        return Drop::kOthersHold;
    }
    // With the entry gone, a new object at the same address starts as not shared.
    t.holders.erase(it);
    return Drop::kLast;
}

// The number may be out of date as soon as the lock is released.
int32_t Holders(const void* object) {
    Table& t = Shares();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.holders.find(object);
    return it == t.holders.end() ? 0 : it->second;
}

void LetImage(JnBaseImage* image, bool release) {
    if (image == nullptr || !ShouldRelease(image, release)) {
        return;
    }
    // Only what the tracker holds is released (and only then looked at).
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (tracker == nullptr || !tracker->IsTracked(image)) {
        return;
    }
    if (JnImage* owned = dynamic_cast<JnImage*>(image)) {
        tracker->ReleaseImage(owned);
    }
}

void LetAlpha(JnBaseAlpha* alpha, bool release) {
    // The count is lowered before the tracker is looked at, so this panel's share ends even when
    // there is no tracker.
    if (alpha == nullptr || !ShouldRelease(alpha, release)) {
        return;
    }
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (tracker == nullptr || !tracker->IsTracked(alpha)) {
        return;
    }
    if (JnAlpha* owned = dynamic_cast<JnAlpha*>(alpha)) {
        tracker->ReleaseAlpha(owned);
    }
}

void LetAnimeData(const JnAnimeData* data, bool release) {
    if (data == nullptr || !ShouldRelease(data, release)) {
        return;
    }
    // The tracker's release gets a non-const pointer; nothing is changed through it here.
    JnAnimeData* owned = const_cast<JnAnimeData*>(data);
    if (JnObjTracker* tracker = GetEngineGlobals().tracker; tracker && tracker->IsTracked(data)) {
        tracker->ReleaseAnimeData(owned);
    }
}

}  // namespace shared_pictures
