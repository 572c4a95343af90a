#pragma once

// Pictures, masks and animation programs that several panels show at once.
//
// A panel does not own what it shows; the functions that load a picture
// onto a panel create it through the object tracker and the matching release
// functions release it. When panels share a loaded picture (`ShareImage`),
// the picture must outlive every panel that shows it, whichever is released
// first. So each shared object is counted here: sharing it counts the source
// panel and the new one, and every panel that lets go of it takes one off.
// Only the last one releases it through the tracker. An object that was
// never shared is not counted: its panel's release function releases it
// at once, and clearing it from a panel (`ClearImage`) only drops it.
//
// Thread rule: any thread (one lock); the objects themselves are used by one
// thread at a time, as the panels that show them.

#include <cstdint>

class JnBaseImage;
class JnBaseAlpha;
class JnAnimeData;

namespace shared_pictures {

// One more panel shows `object` (null does nothing). The first share counts
// the source panel too.
void Share(const void* object);

enum class Drop {
    kNotShared,   // never shared: the caller decides (a release releases, a clear drops)
    kLast,        // the last panel let go: the caller releases the object
    kOthersHold,  // other panels still show it: the caller only drops its pointer
};
// One panel lets go of `object`.
Drop Let(const void* object);

// Number of panels counted for `object` (0 when it is not shared).
int32_t Holders(const void* object);

// Let go of an image, mask or program on behalf of a panel: releases it
// through the engine's tracker when `release` and it is not shared, or when
// this was the last panel showing a shared one. Null does nothing.
void LetImage(JnBaseImage* image, bool release);
void LetAlpha(JnBaseAlpha* alpha, bool release);
void LetAnimeData(const JnAnimeData* data, bool release);

}  // namespace shared_pictures
