#pragma once

// The data three screen transitions need beyond their two pictures: the
// water ripple's lookup tables, the wipe mask with its work mask, and the
// halo pictures. Each record is loaded by the transition's owner from the
// main data file system just before such a transition and freed after it;
// a record that is not loaded makes its transition a cut to the new picture.
//
// Loads report failure by their result and leave the record unloaded
// (nothing half-made stays behind); only running out of memory for the water
// tables raises EGameErr.
//
// Thread rule: none; a record is used by the thread that runs its
// transition's owner (under the window's frame mutex).

#include <cstdint>
#include <memory>
#include <vector>

class JnAlpha;
class JnFileSystem;
class JnImage;

class WaterEffect {
public:
    static constexpr size_t kDistanceBytes = 460800;  // 640 x 360 16-bit entries
    static constexpr size_t kSineBytes = 256;
    static constexpr size_t kAmplitudeBytes = 8160;  // 32 rows of 255
    static constexpr const char* kDistanceFile = "WaterDistTbl.bin";
    static constexpr const char* kSineFile = "WaterSinTbl.bin";
    static constexpr const char* kAmplitudeFile = "WaterMultiTbl.bin";

    WaterEffect() = default;
    ~WaterEffect() { Free(); }
    WaterEffect(const WaterEffect&) = delete;
    WaterEffect& operator=(const WaterEffect&) = delete;

    // Nothing (true) when loaded. Reads the three tables; loaded only when
    // every file opens and fills its table whole (a missing or short table
    // would shift every ripple frame by entry 0). Raises EGameErr, with
    // nothing kept, when the tables cannot be allocated.
    bool Load(JnFileSystem& files);
    void Free();
    bool IsLoaded() const { return loaded_; }

    // One 1280 x 720 frame of 4-byte pixels: target (i, j) is the source
    // pixel displaced by e on both axes (clamped to the picture), e = the
    // amplitude entry (row, sine at (phase + 4 d) mod 256) - 127, d the
    // distance entry of the pixel's mirrored quarter position; the entry
    // index is limited to the table, the row to 0..31. Nothing when not loaded.
    void Ripple(const uint8_t* source, int32_t sourcePitch, uint8_t* target, int32_t targetPitch,
                int32_t phase, int32_t row) const;

private:
    bool loaded_ = false;
    std::vector<uint16_t> distance_;
    std::vector<uint8_t> sine_;
    std::vector<uint8_t> amplitude_;
};

class WipeMask {
public:
    WipeMask();
    ~WipeMask();
    WipeMask(const WipeMask&) = delete;
    WipeMask& operator=(const WipeMask&) = delete;

    // Frees a loaded pair, loads the 8-bit BMP into a new wipe mask (at the
    // file's size) and makes a work mask of that size (every byte 255).
    // False, with nothing loaded, when the file is missing or unreadable.
    bool Load(JnFileSystem& files, const char* name);
    void Free();
    bool IsLoaded() const { return loaded_; }
    JnAlpha* Mask() const { return mask_.get(); }
    JnAlpha* Work() const { return work_.get(); }

private:
    bool loaded_ = false;
    std::unique_ptr<JnAlpha> mask_;
    std::unique_ptr<JnAlpha> work_;
};

class HaloEffect {
public:
    static constexpr int kPictures = 6;
    // The background first, then the five travelling pictures.
    static constexpr const char* kFiles[kPictures] = {
        "HaloBack.bmp",    "HaloBlueB.bmp", "HaloYellowB.bmp",
        "HaloYellowS.bmp", "HaloBlueS.bmp", "HaloGreen.bmp",
    };

    HaloEffect();
    ~HaloEffect();
    HaloEffect(const HaloEffect&) = delete;
    HaloEffect& operator=(const HaloEffect&) = delete;

    // Frees a loaded set and loads the six pictures (the engine's default
    // pixel size, each at its file's size). False, with nothing loaded, when
    // any picture cannot be made or any file is missing or unreadable.
    bool Load(JnFileSystem& files);
    void Free();
    bool IsLoaded() const { return loaded_; }
    JnImage* Picture(int i) const { return pictures_[i].get(); }

private:
    bool loaded_ = false;
    std::unique_ptr<JnImage> pictures_[kPictures];
};
