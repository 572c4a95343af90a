#pragma once

// Process-wide records that tie the program together: the application record,
// the engine's shared objects and display switches, the unit registry through
// which units find each other, and the display-mode globals.
//
// The records have no lock of their own: each field has one writer at a time.
// Fields that one thread writes and another reads are atomic so that such a
// read is well defined.

#include <array>
#include <atomic>
#include <cstdint>

class JnObjTracker;
class JnFileSystem;

// Created by the application at start-up after the command line is read and
// deleted at exit; null before and after.
struct AppInfo {
    void* instance = nullptr;        // handle of the application
    void* mainWindow = nullptr;      // set once the window exists, cleared before it is destroyed
    std::atomic<bool> active{true};  // follows the application's activation
    std::atomic<bool> quitting{
        false};  // set when the quit message or the end of the session arrives
};

AppInfo* GetAppInfo();
void SetAppInfo(AppInfo* info);

// One static record, zero at start.
struct EngineGlobals {
    // The game controller found: its identifier is written before the flag
    // is set, by the input unit when it opens the joypad.
    std::array<uint8_t, 16> joypadGuid{};
    std::atomic<bool> joypadFound{false};
    std::atomic<bool> showFps{false};    // "ShowFPS": the frame-rate display
    std::atomic<bool> capEnable{false};  // "CapEnable": snapshots allowed
    JnObjTracker* tracker = nullptr;     // every engine object is created through it
    JnFileSystem* scriptFiles = nullptr;
    JnFileSystem* bgmFiles = nullptr;
    JnFileSystem* dataFiles = nullptr;
    int32_t letterboxOffset = 0;  // rows above the picture in letterboxed full screen
    int32_t imagePixelSize = 0;   // bytes per pixel of the images loaders make (4 once chosen)
};

EngineGlobals& GetEngineGlobals();

// The 17 slots of the unit registry. A slot is null exactly while its object
// does not exist; whoever creates the object fills it, whoever releases it
// clears it. Slot 7 is not a pointer but the save screen's last page.
enum class UnitSlot : int {
    kSilentBuffer = 0,
    kSoundDevice = 1,
    kWindow = 2,
    kWaitThread = 3,
    kDialog = 4,
    kMovieUnit = 5,
    kConfigMenu = 6,
    kSavePage = 7,
    kSaveMenu = 8,
    kAvgUnit = 9,
    kGameThread = 10,
    kLogoUnit = 11,
    kTitleMenu = 12,
    kAlbumMenu = 13,
    kSoundMenu = 14,
    kBonusMenu = 15,
    kMemoriesMenu = 16,
};

class UnitRegistry {
public:
    static constexpr int kSlotCount = 17;
    // The remembered save page starts at -1: no page remembered yet, so the
    // save screen falls back to its "LastSavePos" setting.
    static constexpr int32_t kNoSavePage = -1;

    UnitRegistry() { Reset(); }

    // Pointer slots (every slot but kSavePage, which reads as null).
    void* Get(UnitSlot slot) const;
    template <class T>
    T* Get(UnitSlot slot) const {
        return static_cast<T*>(Get(slot));
    }
    void Set(UnitSlot slot, void* object);
    void ClearSlot(UnitSlot slot) { Set(slot, nullptr); }

    int32_t SavePage() const { return savePage_.load(); }
    void SetSavePage(int32_t page) { savePage_.store(page); }

    // Start values: every pointer null, the save page -1.
    void Reset();

private:
    std::array<std::atomic<void*>, kSlotCount> slots_;
    std::atomic<int32_t> savePage_{kNoSavePage};
};

UnitRegistry& GetUnitRegistry();

// Shared by the window, the configuration screen and the message handlers.
struct DisplayModeGlobals {
    // 0 full screen at 1280x720, 1 full screen letterboxed at the chosen
    // height, 2 windowed.
    std::atomic<int32_t> windowMode{2};
    int32_t resolutionIndex = 6;  // index of 1280x720 in the resolution table
    int32_t chosenHeight = 720;
    int32_t userHeight = -1;  // "UserHeight"; -1 when not set
    std::atomic<bool> letterboxAvailable{true};
    std::atomic<bool> fullScreen720Available{true};
};

DisplayModeGlobals& GetDisplayModeGlobals();
