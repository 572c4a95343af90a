// The game window's creation, display-mode choice and switches, game
// initialisation, start, stop and shutdown.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/game_window.h"
#include "app/settings.h"
#include "engine/file_system.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/path_helpers.h"
#include "engine/random.h"
#include "engine/stream.h"
#include "graphics/d3d.h"
#include "graphics/d3d_image.h"
#include "graphics/image.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/periodic_timer.h"
#include "platform/window_messages.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound/sound_globals.h"
#include "ui/input_unit.h"
#include "ui/std_panel.h"

namespace {

// Brings the game window up in stages and takes it down again. Create picks a display mode from
// what the monitor and adapter offer and makes the window; InitGame then runs numbered steps in
// order, each relying on the globals and parts set by earlier ones. StartGame builds the device
// pictures, timer and threads, StopGame ends the threads before freeing what they draw and play
// with, and Shutdown saves the settings and releases the tracked objects. The stages share one
// lazily made GameWindowParts and the engine globals. Where both are held, FrameMutex is taken
// before ScreenLock, and ScreenLock before SoundMutex.
constexpr const char* kNoMmx = "This CPU does not support MMX.";
constexpr const char* kInitFailed = "Initialization failed.";
constexpr const char* kNoDirectX =
    "This game require a graphics card compatible with DirectX 9 or later.";
constexpr const char* kNoSound = "It failed to initialize DirectSound.";
constexpr const char* kNoDirect3D = "It failed to initialize Direct3D.";
constexpr const char* kGameError = "Game Error";
constexpr const char* kError = "Error";
// The number of the last step, not a count of switch cases: step 1, the CPU check, is done in
// InitGame itself, and InitGameStep handles 2 to 18. A new step needs both this number and a case,
// since an unknown step returns false and fails the start-up.
constexpr int32_t kInitSteps = 18;
constexpr uint8_t kVkSnapshot = 0x2C;
constexpr uint8_t kVkReturn = 0x0D;
// Shutdown unregisters the ids 0 to 2, so the hot key ids used in step 2 have to stay in that
// range.
constexpr int32_t kHotKeyCount = 3;

void ShowError(const char* text, const char* caption) {
    platform::MessageBox(text, caption, platform::MessageBoxButtons::kOk);
}

// Needs an exact match of both sides; -1 tells SelectDisplayMode to fall back to the game's own
// resolution.
int32_t ResolutionIndexOf(int32_t width, int32_t height) {
    for (int32_t i = 0; i < kResolutionCount; ++i) {
        if (ResolutionTable[i].width == width && ResolutionTable[i].height == height) {
            return i;
        }
    }
    return -1;
}

// A step's holder of a window lock, released on every exit.
class LockScope {
public:
    // Two scopes in one block unlock in reverse order of their declaration, so the declaration
    // order is the lock order.
    explicit LockScope(JnMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~LockScope() { mutex_.Unlock(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    JnMutex& mutex_;
};

// Loads a PNG of the main data into `image` (4 bytes a pixel).
bool LoadDataPng(const char* name, JnImage& image) {
    // The data file system exists only from step 5 of the initialisation until Shutdown; outside
    // that span the load simply reports false.
    JnFileSystem* files = GetEngineGlobals().dataFiles;
    if (!files) {
        return false;
    }
    JnStream* stream = files->OpenFile(name);
    if (!stream) {
        return false;
    }
    const bool ok = image.LoadPng(*stream);
    files->CloseFile(stream);
    return ok;
}

}  // namespace

// A window whose creation failed, or was never tried, is not destroyed.
GameWindowParts::~GameWindowParts() {
    if (windowMade && config.host) {
        config.host->Destroy();
    }
}

// Made on first use, and services_.startup is looked at only then, so it has to be set before the
// first call that reaches here. Methods that must not create the parts, such as Show and StopGame,
// test parts_ directly instead.
GameWindowParts& CGameWnd::Parts() {
    if (!parts_) {
        parts_ = std::make_unique<GameWindowParts>(
            *this, services_.startup ? *services_.startup : GameWindowStartup{});
    }
    return *parts_;
}

// Forwards to the window, so callers that know only the switch interface reach the same readiness
// flag and locks.
bool OwnScreenModeSwitch::IsReady() const {
    return window_.ModeSwitchReady();
}

bool OwnScreenModeSwitch::Toggle(int32_t mode) {
    return window_.ToggleScreenMode(mode);
}

// False before StartGame has finished and while a switch is running, which keeps a second switch
// from starting on half-built pictures.
bool CGameWnd::ModeSwitchReady() const {
    return parts_ && parts_->modeSwitchReady.load();
}

// ---------------------------------------------------------------------------
// Creation and the display mode.

bool CGameWnd::Create(const JnStringW& mainBase, const JnStringW& scriptBase) {
    GameWindowParts& parts = Parts();
    DisplayModeGlobals& modes = GetDisplayModeGlobals();
    // A negative userHeight means that the user chose none, and the height is then derived from
    // the monitor's shape.
    if (modes.userHeight >= 0) {
        modes.chosenHeight = modes.userHeight;
    } else if (parts.config.display) {
        // A monitor that reports no size keeps the chosen height.
        const platform::MonitorSize monitor = parts.config.display->PrimaryMonitorSize();
        if (monitor.width > 0 && monitor.height > 0) {
            // Scales the monitor's height to the game's width, in 64 bits so that the product
            // cannot overflow. With a game width of 1280, a 1920 by 1200 monitor gives 1200 * 1280
            // / 1920 = 800. A result below kScreenHeight, from a monitor wider than the game's
            // shape, leaves the chosen height alone.
            const int64_t h = int64_t{monitor.height} * kScreenWidth / monitor.width;
            if (h >= kScreenHeight && h <= INT32_MAX) {
                modes.chosenHeight = static_cast<int32_t>(h);
            }
        }
    }
    // Without video the start-up ends here: InitGame then fails quietly
    // (the message has been shown).
    parts.probeFailed = !SelectDisplayMode();
    // Runs even after a failed probe, so the state, counters and settings hold defined values for
    // the InitGame and Shutdown that may follow.
    InitFields(mainBase, scriptBase);
    // The message side's mode switch and the frame's sound fades are this
    // window's own unless the caller gave others.
    if (!modeSwitch_) {
        modeSwitch_ = &parts.modeSwitch;
    }
    if (!services_.sound) {
        services_.sound = &parts.fades;
    }
    if (parts.probeFailed || !parts.config.host) {
        return false;
    }
    // Read only now because SelectDisplayMode may have changed both the mode and the chosen
    // height. Mode 1 is the letterboxed full screen and takes the chosen height; the other modes
    // use the game's own.
    const int32_t mode = modes.windowMode.load();
    const int32_t height = mode == 1 ? modes.chosenHeight : kScreenHeight;
    parts.windowMade = parts.config.host->CreateWindow(mode, height);
    // A shell supplied by the caller is kept.
    if (!shell_) {
        shell_ = parts.config.host->Shell();
    }
    return parts.windowMade;
}

void CGameWnd::InitFields(const JnStringW& mainBase, const JnStringW& scriptBase) {
    GameWindowParts& parts = Parts();
    parts.mainBase = mainBase;
    parts.scriptBase = scriptBase;
    // kScreenCreated marks a window whose game has not started; StartGame moves it on, and
    // Shutdown turns it into the stopped state if that never happened.
    state_.store(kScreenCreated);
    interrupt_.store(true);
    fullRedraw_.store(false);
    // The bank is reset before the settings are loaded, since LoadFrameSettings is given it too
    // and a later reset could undo what was loaded.
    parts.bank.Reset();
    LoadFrameSettings(parts.frameSettings, parts.bank);
    // The atomic is the live value from here on; Shutdown copies it back into the settings before
    // saving them.
    frameRateMode_.store(parts.frameSettings.fpsMode);
    timerPeriod_.store(10);
    SetCounters(0, 0, 0, 0);
    tickCount_.store(0);
    parts.modeSwitchReady.store(false);
}

// Settles the resolution index, chosen height, letterbox offset and window mode together, so that
// they agree when the window is made. Returns false only when video or the display is absent; an
// adapter offering none of the wanted modes still succeeds, in a window.
bool CGameWnd::SelectDisplayMode() {
    GameWindowParts& parts = Parts();
    GameWindowHost* host = parts.config.host;
    if (!host || !host->ProbeVideo() || !parts.config.display) {
        ShowError(kNoDirectX, kError);
        return false;
    }
    DisplayModeGlobals& modes = GetDisplayModeGlobals();
    int32_t index = ResolutionIndexOf(kScreenWidth, modes.chosenHeight);
    // A height outside the table cannot be asked for as a mode, so both index and height go back
    // to the game's resolution.
    if (index < 0) {
        index = kGameResolutionIndex;
        modes.chosenHeight = kScreenHeight;
    }
    // Half of the extra height, the bar above the picture. A height of 800 over a game height of
    // 720 gives 40.
    int32_t offset = (modes.chosenHeight - kScreenHeight) / 2;

    std::vector<SupportedDisplayMode> offered;
    {
        // The probe lives only for this block, and the list it fills outlives it.
        TD3d probe(nullptr, *parts.config.display);
        EnumSupportedDisplayModes(probe, offered);
    }
    auto isOffered = [&](int32_t i) {
        for (const SupportedDisplayMode& mode : offered) {
            if (mode.resolutionIndex == i) {
                return true;
            }
        }
        return false;
    };
    const bool has720 = isOffered(kGameResolutionIndex);
    bool letterbox = false;
    // At the game's own resolution there is nothing to letterbox, so letterbox stays false and
    // mode 0 remains mode 0.
    if (index != kGameResolutionIndex) {
        letterbox = isOffered(index);
        if (!letterbox) {
            // The wanted mode is not offered: fall back to the game's resolution, with the offset
            // cleared to match. Letterbox mode then stays usable exactly when that resolution is
            // offered, with bars of height zero.
            index = kGameResolutionIndex;
            modes.chosenHeight = kScreenHeight;
            offset = 0;
            letterbox = has720;
        }
    }
    modes.resolutionIndex = index;
    GetEngineGlobals().letterboxOffset = offset;
    // No usable full-screen mode at all, so both are marked unavailable and the window mode is
    // forced to 2, windowed, whatever was set before.
    if (!has720 && !letterbox) {
        modes.letterboxAvailable.store(false);
        modes.fullScreen720Available.store(false);
        modes.windowMode.store(2);
    } else {
        modes.letterboxAvailable.store(letterbox);
        modes.fullScreen720Available.store(has720);
    }
    GetEngineGlobals().imagePixelSize = 4;
    // Plain full screen becomes letterboxed when the letterbox mode is available. This comes after
    // the forcing above, so a forced window is not affected.
    if (modes.windowMode.load() == 0 && letterbox) {
        modes.windowMode.store(1);
    }
    return true;
}

void CGameWnd::Show() {
    if (parts_ && parts_->windowMade) {
        parts_->config.host->Show();
    }
}

// Applies the mode to the window, resets the device to it and rebuilds the back texture and screen
// image. The result covers only the device: a failed window change, texture or image is logged and
// leaves it true. It takes no lock itself; ToggleScreenMode holds both around it.
bool CGameWnd::ShowDirect3D(int32_t mode) {
    GameWindowParts& parts = Parts();
    DisplayModeGlobals& modes = GetDisplayModeGlobals();
    modes.windowMode.store(mode);
    const int32_t windowHeight = mode == 1 ? modes.chosenHeight : kScreenHeight;
    bool ok = true;
    if (parts.config.host && !parts.config.host->ApplyMode(mode, windowHeight)) {
        platform::DebugOutput("CGameWnd::ShowDirect3D - Window Mode Fail\n");
    }
    TD3d* d3d = services_.d3d;
    if (!d3d || !d3d->GetDevice()) {
        // Without a device the call fails, but the rest still runs, so the screen image exists for
        // later users.
        ok = false;
    } else {
        const JnResolution size = mode == 1 ? ResolutionTable[modes.resolutionIndex]
                                            : ResolutionTable[kGameResolutionIndex];
        // The size, windowed flag and vertical sync are set first because Reset is what puts them
        // into effect.
        d3d->SetBackBufferSize(size.width, size.height);
        d3d->SetWindowed(mode == 2 ? 1 : 0);
        d3d->SetVSync(frameRateMode_.load() == kFrameRateNoSync ? 0 : 1);
        if (!d3d->Reset()) {
            platform::DebugOutput("CGameWnd::ShowDirect3D - D3d Reset Fail\n");
            if (parts.config.host) {
                // Posts a request carrying 2, the windowed mode's number, instead of switching
                // again from inside this call.
                parts.config.host->PostMessage(kWmDisplayMode, 2, 0);
            }
            ok = false;
        }
    }
    // The reset discards what was on screen, so the next frame has to be drawn whole and not as
    // changed areas.
    presentedIntact_ = false;
    fullRedraw_.store(true);
    if (d3d) {
        backTexture_ = std::make_unique<JnD3dTexture>(d3d);
        if (!backTexture_->SetSize(kScreenWidth, kScreenHeight) || !backTexture_->Create()) {
            platform::DebugOutput("CGameWnd::ShowDirect3D - BackBufferTexture Fail\n");
        }
    }
    screen_ = std::make_unique<JnImage>();
    screen_->SetBytesPerPixel(4);
    screen_->SetFormat(kFormatA8R8G8B8);
    if (!screen_->SetSize(kScreenWidth, kScreenHeight) || !screen_->Create()) {
        platform::DebugOutput("CGameWnd::ShowDirect3D - BackBufferImage Fail\n");
    }
    return ok;
}

// Replaces the mode while the game runs. Readiness is withdrawn before the locks are taken and
// given back even after a failure or an exception, so that another mode can still be tried.
bool CGameWnd::ToggleScreenMode(int32_t mode) {
    GameWindowParts& parts = Parts();
    parts.modeSwitchReady.store(false);
    bool ok = false;
    try {
        LockScope frame(FrameMutex);
        LockScope screen(ScreenLock);
        // Let go before the device is reset: Direct3D 9 refuses a reset while default-pool
        // resources are alive. Both locks are held, so code that takes either one does not meet
        // the empty pointers.
        backTexture_.reset();
        screen_.reset();
        ok = ShowDirect3D(mode);
    } catch (...) {
        ok = false;
    }
    parts.modeSwitchReady.store(true);
    return ok;
}

// ---------------------------------------------------------------------------
// Initialisation.

bool CGameWnd::InitSound() {
    GameWindowParts& parts = Parts();
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (!tracker) {
        return false;
    }
    // Only creates and configures the device object; StartGameSteps initialises it later. The
    // tracker owns it, and Shutdown hands it back there.
    parts.sound = tracker->CreateDSound();
    if (!parts.sound) {
        return false;
    }
    parts.sound->SetWindow(parts.config.host ? parts.config.host->Handle() : nullptr);
    parts.sound->SetRate(48000);
    parts.sound->SetBits(16);
    if (!parts.sound->IsInitialized()) {
        parts.sound->SetUse3D(true);
    }
    return true;
}

bool CGameWnd::InitInput() {
    GameWindowParts& parts = Parts();
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    // A second call fails instead of replacing an input unit already in use.
    if (parts.input || !tracker) {
        return false;
    }
    TDInputUnit* input = tracker->CreateInput();
    if (!input) {
        return false;
    }
    void* handle = parts.config.host ? parts.config.host->Handle() : nullptr;
    const bool started =
        services_.input ? input->Initialize(handle, *services_.input) : input->Initialize(handle);
    if (!started) {
        // Given back at once, since parts.input is set only after success and Shutdown would not
        // find this unit.
        tracker->ReleaseInput(input);
        return false;
    }
    input->LoadJoypadConfig(JnStringA(SettingsPath().c_str()).Utf8ToWide());
    parts.input = input;
    services_.inputUnit = input;
    return true;
}

// Runs one numbered step and reports whether the start-up may go on. The order matters: step 5
// makes the tracker and file systems that steps 6 to 8, 10 to 13 and 16 use. Nothing is undone
// here on failure; Shutdown tests each part and releases those that were made.
bool CGameWnd::InitGameStep(int32_t step) {
    GameWindowParts& parts = Parts();
    EngineGlobals& globals = GetEngineGlobals();
    switch (step) {
        case 2:
            // The window must exist for the hot keys (and everything after).
            if (!parts.windowMade) {
                return false;
            }
            parts.config.host->RegisterHotKey(kHotKeySnapshot, 0, kVkSnapshot);
            parts.config.host->RegisterHotKey(kHotKeySnapshotAlt, platform::kModAlt, kVkSnapshot);
            parts.config.host->RegisterHotKey(kHotKeyScreenMode, platform::kModAlt, kVkReturn);
            // Tells Shutdown that there are keys to unregister; without it a window that failed
            // earlier would unregister keys it never had.
            parts.hotKeys = true;
            return true;
        case 3:  // the frame event is the window's own
            return true;
        case 4:
            // The working directory is set before the later steps open packs and folders by
            // relative names such as BGM. Without a configured folder, the program's own is used.
            if (!parts.config.programFolder.IsEmpty()) {
                return SetCurrentDirW(parts.config.programFolder.CStr());
            }
            return SetCurrentDirW(ExtractFileDirW(GetModulePathW().CStr()).CStr());
        case 5:
            if (globals.tracker) {
                return false;  // another window's tracker
            }
            globals.tracker = new JnObjTracker();
            globals.dataFiles = new JnFileSystem();
            globals.bgmFiles = new JnFileSystem();
            globals.scriptFiles = new JnFileSystem();
            return true;
        case 6: {
            const JnStringW& base = parts.mainBase;
            // Packed data comes first, loose folders second. A base of Game tries Game.pak with
            // Game_Ja.pak, then uses Game_Pak with Game_Ja_Pak. The step succeeds either way;
            // absent data shows only when a file is opened.
            if (!globals.dataFiles->SetPacks(base.ConcatText(u".pak"),
                                             base.ConcatText(u"_Ja.pak"))) {
                globals.dataFiles->SetFolders(base.ConcatText(u"_Pak"),
                                              base.ConcatText(u"_Ja_Pak"));
            }
            return true;
        }
        case 7:
            globals.bgmFiles->SetFolder(u"BGM");
            return true;
        case 8: {
            const JnStringW& base = parts.scriptBase;
            // An empty script base leaves the script file system without a source, and this is not
            // a failure.
            if (!base.IsEmpty() && !globals.scriptFiles->SetPack(base.ConcatText(u"_Ja.pak"))) {
                globals.scriptFiles->SetFolder(base.ConcatText(u"_Ja_Pak"));
            }
            return true;
        }
        case 9:
            // The timer's interval; its resolution is clamped into the
            // device's range by the timer itself. It starts with the game.
            timer_.SetInterval(10);
            return true;
        case 10:
            return InitSound();
        case 11:
            if (!parts.config.display) {
                return false;
            }
            // A presenter from the configuration takes the place of the window's own.
            parts.d3d = globals.tracker->CreateD3d(
                parts.config.presenter ? parts.config.presenter : parts.config.host->Presenter(),
                *parts.config.display);
            services_.d3d = parts.d3d;
            // The object alone is not enough: without a device behind it the step fails, though
            // parts.d3d stays set for Shutdown to release.
            return parts.d3d && parts.d3d->GetDevice();
        case 12:
            return InitInput();
        case 13:
            parts.root = globals.tracker->CreateStdPanel();
            if (!parts.root) {
                return false;
            }
            parts.root->SetSize(kScreenWidth, kScreenHeight);
            services_.root = parts.root;
            return true;
        case 14:  // the six locks are the window's own
            return true;
        case 15:
            fpsFont_.SetFaceName("Courier New");
            fpsFont_.SetHeight(24);
            fpsFont_.SetCharset(0);
            fpsFont_.SetPitch(kFontPitchFixed);
            fpsFontMade_ = fpsFont_.Create();
            return fpsFontMade_;
        case 16:
            // A missing sound leaves its place empty, without a message.
            for (int32_t set = 0; set < 10; ++set) {
                for (int32_t n = 0; n < 8; ++n) {
                    char name[32];
                    // File numbers start at 1 while slots start at 0: set 3 with n = 4 loads
                    // SysSE_03_05.ogg into slot 3 * 8 + 4 = 28.
                    std::snprintf(name, sizeof name, "SysSE_%02d_%02d.ogg", set, n + 1);
                    JnMemoryStream*& slot = parts.systemSounds[set * 8 + n];
                    try {
                        slot = globals.dataFiles->LoadFile(name);
                    } catch (const std::exception&) {
                        slot = nullptr;
                    }
                }
            }
            return true;
        case 17: {
            // Discards 1 to 4096 random numbers, depending on the clock, so that runs begin at
            // different points of the sequence. A tick count of 0x1234 keeps 0x234 = 564 and draws
            // 565 times; the added 1 ensures at least one draw.
            const uint32_t steps = (platform::ProgramClock().TickCount() & 0xFFF) + 1;
            for (uint32_t i = 0; i < steps; ++i) {
                GameRandom().Next();
            }
            return true;
        }
        case 18:  // the window keeps text input off from its creation
            return true;
        default:
            return false;
    }
}

bool CGameWnd::InitGame() {
    GameWindowParts& parts = Parts();
    // The user has already seen the DirectX message, so only the close is requested.
    if (parts.probeFailed) {
        RequestClose();
        return false;
    }
    const char* failure = nullptr;
    const JnCpuInfo& cpu = parts.config.cpu ? *parts.config.cpu : JnCpuInfo::Get();
    if (!cpu.HasMmx() || parts.config.failInitStep == 1) {
        failure = kNoMmx;
    }
    // The failure text doubles as the stop flag: once it is set no further step runs, and one
    // message is shown below.
    for (int32_t step = 2; !failure && step <= kInitSteps; ++step) {
        bool ok = false;
        try {
            // The configured failing step is compared first, so that step is not run at all. The
            // afterInitStep callback runs only for steps that succeeded, and an exception from it
            // counts as the step's failure.
            ok = parts.config.failInitStep != step && InitGameStep(step);
            if (ok && parts.config.afterInitStep) {
                parts.config.afterInitStep(step);
            }
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok) {
            failure = kInitFailed;
        }
    }
    if (failure) {
        ShowError(failure, kGameError);
        RequestClose();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Start and stop.

bool CGameWnd::StartGameSteps() {
    GameWindowParts& parts = Parts();
    // Collects failures instead of returning early, so sound and Direct3D problems are each
    // reported to the user.
    bool ok = true;
    if (parts.sound && !parts.sound->IsInitialized()) {
        parts.sound->Initialize();
    }
    if (!parts.sound || !parts.sound->IsInitialized()) {
        ShowError(kNoSound, kError);
        ok = false;
    } else {
        InstallSoundDevice(parts.sound);
        parts.silentBuffer = parts.sound->CreateSilentBuffer();
        if (parts.silentBuffer) {
            // Registered with the tracker because ReleaseStopResources later gives the buffer back
            // there.
            GetEngineGlobals().tracker->RegisterSoundBuffer(parts.silentBuffer);
        }
    }
    // The device must be in its final mode before the cursor and frame-rate textures are made on
    // it.
    if (!ShowDirect3D(GetDisplayModeGlobals().windowMode.load())) {
        ShowError(kNoDirect3D, kError);
        ok = false;
    } else {
        TD3d* d3d = services_.d3d;
        auto makeTexture = [&](std::unique_ptr<JnD3dTexture>& texture, int32_t w, int32_t h) {
            auto made = std::make_unique<JnD3dTexture>(d3d);
            // The old result is tested last, so the texture is attempted even after an earlier
            // failure, and that failure is still kept.
            ok = made->SetSize(w, h) && made->Create() && ok;
            // Built outside the lock and only swapped in under it, which keeps the time drawing
            // code may wait short.
            LockScope screen(ScreenLock);
            texture = std::move(made);
        };
        makeTexture(cursorTexture_, kCursorCells * kCursorCell, kCursorCell);
        JnImage cursor;
        cursor.SetBytesPerPixel(4);
        cursor.SetFormat(kFormatA8R8G8B8);
        // A missing cursor picture is not an error; the start goes on with the texture as it was
        // created.
        if (LoadDataPng("Cursor.png", cursor)) {
            SetCursorPicture(cursor);
        }
        {
            LockScope screen(ScreenLock);
            cursorDepth_ = 0;
        }
        cursorType_.store(0);
        makeTexture(fpsTexture_, 104, 26);
    }
    auto loading = std::make_unique<JnImage>();
    loading->SetBytesPerPixel(4);
    loading->SetFormat(kFormatA8R8G8B8);
    // The result is ignored: a failed load still hands over an image object, and the start goes
    // on.
    LoadDataPng("Loading.png", *loading);
    SetLoadingPicture(std::move(loading));
    if (!parts.root || !parts.root->Open()) {
        ok = false;
    }
    const platform::TimerDevice& device =
        services_.timerDevice ? *services_.timerDevice : platform::DefaultTimerDevice();
    // Halves the default period of 10 ms when the timer device can manage 5. The timer and the
    // stored period change together, because StartGame starts the timer from the stored one.
    if (device.GetCaps().periodMin <= 5) {
        timer_.SetInterval(5);
        SetTimerPeriod(5);
    }
    return ok;
}

// Does nothing before the parts exist or once the window is stopped. Any failure, exceptions
// included, requests the close instead of reaching the caller, and leaves mode switches disabled.
void CGameWnd::StartGame() {
    if (!parts_ || state_.load() == kScreenStopped) {
        return;
    }
    GameWindowParts& parts = *parts_;
    bool ok = false;
    try {
        ok = StartGameSteps();
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        RequestClose();
        return;
    }
    try {
        {
            // The state changes under FrameMutex, so code holding that lock sees one state
            // throughout.
            LockScope frame(FrameMutex);
            state_.store(kScreenBlank);
        }
        fps_.Reset();
        if (parts.config.makeLoadingThread) {
            parts.loadingThread = parts.config.makeLoadingThread(*this);
            if (parts.loadingThread) {
                // Registered before the thread is resumed below, so other code can find it from
                // its first instruction if it was made suspended.
                GetUnitRegistry().Set(UnitSlot::kWaitThread, parts.loadingThread->RegistryObject());
            }
        }
        if (!timer_.IsEnabled()) {
            StartFrameTimer(timerPeriod_.load());
        }
        // Draws one full picture before the game thread is made, so the window has content while
        // the game loads.
        DrawFull();
        if (parts.config.makeGameThread) {
            parts.gameThread = parts.config.makeGameThread(*this);
            if (parts.gameThread) {
                GetUnitRegistry().Set(UnitSlot::kGameThread, parts.gameThread->RegistryObject());
                SetGameThread(parts.gameThread->FrameSide());
            }
        }
        // Threads made suspended are released only now, when both exist and are registered, so
        // neither runs ahead of the other's set-up.
        if (parts.loadingThread && parts.loadingThread->IsSuspended()) {
            parts.loadingThread->Resume();
        }
        if (parts.gameThread && parts.gameThread->IsSuspended()) {
            parts.gameThread->Resume();
        }
    } catch (...) {
        // A thread that cannot be made ends the start-up like any failure.
        RequestClose();
        return;
    }
    // Last of all, since a switch replaces pictures that the steps above were still building.
    parts.modeSwitchReady.store(true);
}

// Ends the game thread, then the loading thread, and only then closes the panel and frees the
// pictures and sounds they may use. A repeated call finds the thread pointers empty and skips the
// waits.
void CGameWnd::StopGame() {
    if (!parts_ || state_.load() == kScreenStopped) {
        return;
    }
    GameWindowParts& parts = *parts_;
    {
        LockScope frame(FrameMutex);
        state_.store(kScreenClosing);
    }
    if (parts.gameThread) {
        parts.gameThread->Terminate();
        {
            LockScope frame(FrameMutex);
            // A suspended thread could not notice the terminate request, and the wait below would
            // not return. The pulse does the same service for a thread waiting on the frame event.
            if (parts.gameThread->IsSuspended()) {
                parts.gameThread->Resume();
            }
            frameEvent_.Pulse();
        }
        // Waited for without FrameMutex: the thread's last wait takes it.
        parts.gameThread->WaitFor();
        // Out of the registry before it is deleted: nobody finds it dangling.
        SetGameThread(nullptr);
        GetUnitRegistry().ClearSlot(UnitSlot::kGameThread);
        parts.gameThread.reset();
    }
    if (parts.loadingThread) {
        parts.loadingThread->Terminate();
        if (parts.loadingThread->IsSuspended()) {
            parts.loadingThread->Resume();
        }
        frameEvent_.Pulse();
        parts.loadingThread->WaitFor();
        parts.loadingThread.reset();
        GetUnitRegistry().ClearSlot(UnitSlot::kWaitThread);
    }
    // An exception from closing the panel is dropped so that the resources below are still
    // released.
    try {
        LockScope frame(FrameMutex);
        if (parts.root) {
            parts.root->Close();
        }
    } catch (...) {
    }
    try {
        LockScope screen(ScreenLock);
        ReleaseStopResources();
    } catch (...) {
    }
}

// The caller holds ScreenLock and parts_ must exist. StopGame calls it normally, and Shutdown does
// when a start failed after the sound device was installed. Pointers are emptied as things go, but
// parts.sound is kept, since Shutdown still has to return it to the tracker.
void CGameWnd::ReleaseStopResources() {
    GameWindowParts& parts = *parts_;
    cursorTexture_.reset();
    fpsTexture_.reset();
    loadingImage_.reset();
    backTexture_.reset();
    screen_.reset();
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (parts.silentBuffer) {
        parts.silentBuffer->Stop();
        if (tracker) {
            tracker->ReleaseSoundBuffer(parts.silentBuffer);
        }
        parts.silentBuffer = nullptr;
    }
    // The transition's images and the system-sound ring.
    ReleaseTransition();
    for (int32_t i = 0; i < kSysSERing; ++i) {
        ReleaseSysSEBuffer(i);
    }
    {
        // SoundMutex is taken inside ScreenLock here; taking them the other way round elsewhere
        // could deadlock.
        LockScope sound(SoundMutex);
        parts.Bank().ReleaseAll();
    }
    // This is the buffer found through the global lookup, apart from the one in
    // parts.silentBuffer; its slot is cleared so that no released buffer stays registered.
    if (TDSoundBuffer* silent = GlobalSilentBuffer()) {
        silent->Stop();
        if (tracker) {
            tracker->ReleaseSoundBuffer(silent);
        }
        GetUnitRegistry().ClearSlot(UnitSlot::kSilentBuffer);
    }
    // The slot is emptied before the device is finalised, so nobody looks up a device that is
    // being closed.
    GetUnitRegistry().ClearSlot(UnitSlot::kSoundDevice);
    if (parts.sound && parts.sound->IsInitialized()) {
        parts.sound->Finalize();
    }
}

// Works after a full run as well as after a start-up that broke off at some step, so each part is
// tested before it is released. Users go before what they use: the frame timer is stopped first,
// then the parts are returned to the tracker, then the tracker and file systems are deleted.
void CGameWnd::Shutdown() {
    GameWindowParts& parts = Parts();
    if (parts.hotKeys) {
        for (int32_t id = 0; id < kHotKeyCount; ++id) {
            parts.config.host->UnregisterHotKey(id);
        }
        parts.hotKeys = false;
    }
    parts.frameSettings.fpsMode = frameRateMode_.load();
    SaveFrameSettings(parts.frameSettings, parts.bank);
    EngineGlobals& globals = GetEngineGlobals();
    StopFrameTimer();
    // A start that failed after the sound device was installed skipped the
    // stop (the stopped state): release what the stop would have, so no
    // registry slot is left pointing at a released device or buffer.
    if (parts.sound && GetUnitRegistry().Get(UnitSlot::kSoundDevice) == parts.sound) {
        LockScope screen(ScreenLock);
        ReleaseStopResources();
    }
    if (globals.tracker && globals.dataFiles) {
        JnObjTracker& tracker = *globals.tracker;
        if (parts.sound) {
            LockScope sound(SoundMutex);
            parts.Bank().StopAllBgm();
        }
        // The sounds were loaded through dataFiles and have to be closed there while it still
        // exists. Slots left empty by missing files are skipped.
        for (JnMemoryStream*& stream : parts.systemSounds) {
            if (stream) {
                globals.dataFiles->CloseFile(stream);
            }
        }
        if (parts.root) {
            // The shared service pointer is cleared before the object goes, here and for the
            // device and input below, so that it does not point at a released one.
            services_.root = nullptr;
            tracker.ReleasePanel(parts.root);
        }
        if (parts.sound) {
            tracker.ReleaseDSound(parts.sound);
        }
        if (parts.d3d) {
            services_.d3d = nullptr;
            tracker.ReleaseD3d(parts.d3d);
        }
        if (parts.input) {
            services_.inputUnit = nullptr;
            tracker.ReleaseInput(parts.input);
        }
    }
    if (globals.tracker) {
        // The last chance for the configured callback to inspect the tracker, after this window's
        // own objects were returned.
        if (parts.config.beforeTrackerDeleted) {
            parts.config.beforeTrackerDeleted(*globals.tracker);
        }
        delete globals.tracker;
        globals.tracker = nullptr;
    }
    for (JnFileSystem** files : {&globals.dataFiles, &globals.bgmFiles, &globals.scriptFiles}) {
        // Deleting a null pointer does nothing, so this also serves a start-up that ended before
        // step 5.
        delete *files;
        *files = nullptr;
    }
    int32_t created = kScreenCreated;
    // Only a window whose game never started becomes stopped here, after which StartGame and
    // StopGame return at once. In any other state the exchange fails and the state stays as it
    // was.
    state_.compare_exchange_strong(created, kScreenStopped);
    if (services_.messages) {
        // Posted last, after the settings are saved and the engine objects are gone.
        services_.messages->PostQuit();
    }
}
