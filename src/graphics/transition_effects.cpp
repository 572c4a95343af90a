/*
 * Loads the resources of three screen transitions and computes the water ripple's frames.
 * ReadTable fills the ripple's tables from files, and the other two records take theirs from the
 * alpha and image loaders. In each record the loaded flag is set as the last step of a load, so it
 * is true only when the whole set is in place. Ripple reads the tables without changing them and
 * draws nothing before a successful Load.
 */
#include "graphics/transition_effects.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/file_system.h"
#include "engine/game_exceptions.h"
#include "engine/stream.h"
#include "graphics/alpha.h"
#include "graphics/image.h"
#include "graphics/image_load.h"

namespace {

// Reads the file whole into `out` (exactly its size); false when it cannot
// be opened or is shorter. The stream goes back to the file system.
bool ReadTable(JnFileSystem& files, const char* name, void* out, size_t size) {
    JnStream* stream = files.LoadFile(name);
    if (!stream) {
        return false;
    }
    auto* p = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < size) {
        // One read may give fewer bytes than asked, so the loop goes on from `done`; zero or a
        // negative result ends it. Bytes past `size` are not looked at, so a longer file passes.
        const int32_t n = stream->Read(p + done, static_cast<int32_t>(size - done));
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    files.FreeFile(stream);
    return done == size;
}

}  // namespace

bool WaterEffect::Load(JnFileSystem& files) {
    if (loaded_) {
        return true;
    }
    try {
        // The tables get their full size before any file is opened, because ReadTable writes
        // straight into the sine and amplitude storage.
        distance_.assign(kDistanceBytes / 2, 0);
        sine_.assign(kSineBytes, 0);
        amplitude_.assign(kAmplitudeBytes, 0);
    } catch (const std::bad_alloc&) {
        Free();
        throw EGameErr("WaterEffect::Load: tables not allocated");
    }
    std::vector<uint8_t> raw(kDistanceBytes);
    const bool ok = ReadTable(files, kDistanceFile, raw.data(), raw.size()) &&
                    ReadTable(files, kSineFile, sine_.data(), sine_.size()) &&
                    ReadTable(files, kAmplitudeFile, amplitude_.data(), amplitude_.size());
    if (!ok) {
        Free();
        return false;
    }
    // Little-endian 16-bit entries.
    for (size_t i = 0; i < distance_.size(); ++i) {
        // Bytes 0x34, 0x12 become 0x1234 whatever the byte order of the machine.
        distance_[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    }
    loaded_ = true;
    return true;
}

void WaterEffect::Free() {
    distance_ = {};
    sine_ = {};
    amplitude_ = {};
    loaded_ = false;
}

void WaterEffect::Ripple(const uint8_t* source, int32_t sourcePitch, uint8_t* target,
                         int32_t targetPitch, int32_t phase, int32_t row) const {
    if (!loaded_ || !source || !target) {
        return;
    }
    // The mask also wraps a negative phase: -1 becomes 255.
    const uint32_t q = static_cast<uint32_t>(phase) & 0xFF;
    const size_t a = static_cast<size_t>(std::clamp(row, 0, 31));
    // The displacement depends on d only through 4 d mod 256, that is on
    // d mod 64: one table of 64 displacements per frame.
    int32_t shift[64];
    for (uint32_t d = 0; d < 64; ++d) {
        const uint32_t s = sine_[(q + 4u * d) & 0xFF];
        // Rows are 255 entries apart while a sine byte reaches 255: row 31 with 255 gives 7905 +
        // 255 = 8160, one past the table, and is limited to 8159.
        const size_t index = std::min<size_t>(a * 255 + s, kAmplitudeBytes - 1);
        // An entry of 127 means no displacement; the range is -127 to 128.
        shift[d] = static_cast<int32_t>(amplitude_[index]) - 127;
    }
    for (int32_t i = 0; i < 720; ++i) {
        // The table covers one quarter with its first entry at the centre: rows 359 and 360 both
        // use table row 0, rows 0 and 719 both use row 359.
        const int32_t r = i <= 359 ? 359 - i : i - 360;
        const uint16_t* dist = distance_.data() + static_cast<size_t>(r) * 640;
        auto* out = reinterpret_cast<uint32_t*>(target + static_cast<intptr_t>(i) * targetPitch);
        for (int32_t j = 0; j < 1280; ++j) {
            const int32_t c = j <= 639 ? 639 - j : j - 640;
            const int32_t e = shift[dist[c] & 63];
            const int32_t si = std::clamp(i + e, 0, 719);
            const int32_t sj = std::clamp(j + e, 0, 1279);
            // `source` and `target` must be different pictures, since a displaced read would
            // otherwise meet pixels already written.
            std::memcpy(
                &out[j],
                source + static_cast<intptr_t>(si) * sourcePitch + static_cast<size_t>(sj) * 4, 4);
        }
    }
}

// Constructor and destructor stand here because the header only declares JnAlpha, and unique_ptr
// needs the complete type to delete it.
WipeMask::WipeMask() = default;
WipeMask::~WipeMask() {
    Free();
}

bool WipeMask::Load(JnFileSystem& files, const char* name) {
    Free();
    auto mask = std::make_unique<JnAlpha>();
    auto work = std::make_unique<JnAlpha>();
    // The order matters: the mask must exist before its size can be given to the work mask. Both
    // are locals until everything has succeeded, so a failure destroys them.
    if (!name || !LoadAlphaFile(name, 0, 0, files, *mask) || !mask->IsCreated() ||
        !work->SetSize(mask->GetWidth(), mask->GetHeight()) || !work->Create()) {
        return false;
    }
    mask_ = std::move(mask);
    work_ = std::move(work);
    loaded_ = true;
    return true;
}

void WipeMask::Free() {
    mask_.reset();
    work_.reset();
    loaded_ = false;
}

HaloEffect::HaloEffect() = default;
HaloEffect::~HaloEffect() {
    Free();
}

bool HaloEffect::Load(JnFileSystem& files) {
    Free();
    // An early return destroys the pictures made so far; `pictures_` is touched only once all of
    // them are ready.
    std::unique_ptr<JnImage> made[kPictures];
    for (int i = 0; i < kPictures; ++i) {
        made[i] = std::make_unique<JnImage>();
        made[i]->SetBytesPerPixel(DefaultImagePixelSize());
        if (!LoadImageFile(kFiles[i], 0, 0, files, *made[i], nullptr) || !made[i]->IsCreated()) {
            return false;
        }
    }
    for (int i = 0; i < kPictures; ++i) {
        pictures_[i] = std::move(made[i]);
    }
    loaded_ = true;
    return true;
}

void HaloEffect::Free() {
    for (auto& p : pictures_) {
        p.reset();
    }
    loaded_ = false;
}
