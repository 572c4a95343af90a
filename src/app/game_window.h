#pragma once

// `CGameWnd`, the game window: here its frame side. A multimedia timer on the
// timer thread counts milliseconds and pulses the frame event 30 times a
// second; whichever thread waits for the game calls `Frame`, which paces
// itself on that event by the frame-rate mode, runs one `Update` (input
// queue, panel ticks, input unit, hooks, transition, sound fades) and redraws
// the 1280x720 screen image, whole or only its dirty rectangles, copies it
// into the back-buffer texture and presents it with the frame-rate text and
// the game's cursor on top. The screen state (`ScreenState`) decides what
// each frame does.
//
// The window is made on injected services (`GameWindowServices`): the device
// with its presenter, the timer device, the input, the input unit, the root
// panel and the interfaces of frame_services.h, so nothing here needs SDL.
//
// Threads. Timer thread: only `OnTimerTick`, without locks (the counters,
// tick count and state are atomics). Frames run on the game thread (inside
// its waits), the loading thread (states 7 and 8 only) and the dialog wait;
// `PacingMutex` makes `Frame` single-entry, so all of them follow one
// timeline. The movie thread calls `PresentMovieFrame`. The hooks run on the
// thread of the frame; they may be replaced from any thread: a replaced hook
// stays alive until a call of it in progress returns. Cross-thread fields
// (counters, screen state, interrupt flag, cursor type, loading animation)
// are atomics.
//
// Lock order: `PacingMutex`, then `DrawLock` (only ever tried, never waited
// for), then `FrameMutex`, then `ScreenLock`; `SoundMutex` and
// `InputQueueMutex` come after any of these and take nothing (so a panel
// tick under `FrameMutex` may play a sound, and nothing waits for
// `FrameMutex` while it holds `SoundMutex`); the two are never held together.
// The game thread holds `FrameMutex` while it runs logic and releases it
// before it calls `Frame`; a thread that holds `FrameMutex` never waits for
// `PacingMutex`. The hook lock (a plain mutex) is innermost and held only to
// swap or copy a hook pointer, never across a call. The six locks carry
// their ranks (`kRankPacing` and on, engine/locks.h), so Debug builds check
// every wait against this order.
//
// Lockstep: the frame waits are program-clock waits. Under a virtual program
// clock the thread that waits for the frame event advances the clock one
// timer period at a time until the next pulse, running `OnTimerTick` itself,
// and the windowed 1 ms sleep and the device's vertical-sync wait move
// virtual time too; with `PacingMutex` serialising the frames of every
// thread, a run repeats frame for frame. `CompletedFrames` and `State` are
// published for observers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/fps_counter.h"
#include "app/frame_services.h"
#include "app/game_window_input.h"
#include "app/game_window_startup.h"
#include "engine/callbacks.h"
#include "engine/locks.h"
#include "engine/mm_timer.h"
#include "graphics/font.h"
#include "graphics/rect.h"
#include "graphics/screen_transition.h"
#include "platform/sync.h"
#include "platform/window_messages.h"
#include "sound/sound_bank.h"

class JnBaseImage;
class JnD3dTexture;
class JnDisplayPanel;
class JnFileSystem;
class JnImage;
class JnStdPanel;
class JnStream;
class JnThread;
class TD3d;
class TDInputUnit;
class TDSoundBuffer;

namespace platform {
class Clipboard;
class Input;
class TimerDevice;
}  // namespace platform

// The window's state number.
enum ScreenState : int32_t {
    kScreenCreated = 0,
    kScreenStopped = 1,
    kScreenBlank = 2,
    kScreenMenu = 3,
    kScreenPlay = 5,
    kScreenMovie = 6,
    kScreenLoading = 7,
    kScreenBusy = 8,
    kScreenTransition = 9,
    kScreenClosing = 10,
};

// The settings key "FPSMode".
enum FrameRateMode : int32_t {
    kFrameRate15 = 0,     // "15FPS"
    kFrameRate30 = 1,     // "30FPS"
    kFrameRateFull = 2,   // "FULL"
    kFrameRateNoSync = 3  // "NOSYNC"
};

struct GameWindowServices {
    TD3d* d3d = nullptr;  // the device, presenting into the window's presenter
    platform::TimerDevice* timerDevice = nullptr;  // null: the default device
    platform::Input* input = nullptr;              // the cursor; null: none
    TDInputUnit* inputUnit = nullptr;
    JnStdPanel* root = nullptr;  // the root of the panel tree
    FrameSound* sound = nullptr;
    FrameInputQueue* inputQueue = nullptr;
    FrameWindowMessages* messages = nullptr;
    // Where play time adds up; null: the system record's.
    uint64_t* playTimeMs = nullptr;
    // Creation and start-up (game_window_create.cpp); null: nothing to
    // create the window on.
    const GameWindowStartup* startup = nullptr;
};

class CGameWnd {
public:
    static constexpr int32_t kScreenWidth = 1280;
    static constexpr int32_t kScreenHeight = 720;
    static constexpr int32_t kCursorCells = 8;
    static constexpr int32_t kCursorCell = 32;
    static constexpr int32_t kCursorStackSize = 16;
    static constexpr int32_t kLoadingCells = 7;
    static constexpr int32_t kLoadingCellWidth = 288;
    static constexpr int32_t kLoadingCellHeight = 48;
    static constexpr int32_t kLoadingX = 976;
    static constexpr int32_t kLoadingY = 656;
    static constexpr int32_t kLoadingFadeMax = 32;
    static constexpr JnRect kFpsRect{1176, 0, 1280, 26};
    static constexpr uint32_t kFrameWaitMs = 100;
    static constexpr int32_t kMovieCropHeight = 1062;
    static constexpr int32_t kMovieCropTop = 172;
    static constexpr int32_t kMovieCropRows = 719;

    explicit CGameWnd(const GameWindowServices& services);
    virtual ~CGameWnd();
    CGameWnd(const CGameWnd&) = delete;
    CGameWnd& operator=(const CGameWnd&) = delete;

    // The screen image, back-buffer texture, frame-rate texture and cursor
    // texture on the device, and the frame-rate font; false when one cannot
    // be made (the window goes on without what failed).
    bool CreateFrameImages();
    // Copies `picture` ("Cursor.png": eight 32x32 cells side by side, 4 bytes
    // a pixel with alpha) into the cursor texture. A smaller picture gives
    // what it has: cells and parts of cells outside it are not drawn.
    bool SetCursorPicture(JnBaseImage& picture);
    // Takes "Loading.png" (seven 288x48 cells stacked, 4 bytes a pixel); a
    // smaller picture blends only what it has.
    void SetLoadingPicture(std::unique_ptr<JnImage> picture);

    // The timer: binds `OnTimerTick`, sets the period (10 or 5 ms) and
    // starts it; `StopFrameTimer` stops it.
    void StartFrameTimer(int32_t periodMs);
    void StopFrameTimer();
    JnMMTimer& Timer() { return timer_; }

    // One timer period: counts the milliseconds and pulses the frame event
    // 30 times a second (states 1 to 9 only).
    void OnTimerTick();
    // One paced frame. Never throws.
    void Frame();
    // One update with `pulses` new pulses (called by Frame; public for the
    // window's services and tests).
    void Update(int32_t pulses);
    void DrawFull();
    void DrawDirty(int32_t pulses);
    // One decoded movie frame of width x height in `texture`; dropped when a
    // draw or the game thread holds a lock it needs.
    void PresentMovieFrame(JnD3dTexture* texture, int32_t width, int32_t height);
    void TrackMouseHover();
    // The cursor in screen-image coordinates (see the window modes).
    void GetCursorClientPos(int32_t& x, int32_t& y) const;
    void ResetFrameCounters();

    // Cursor services, under ScreenLock.
    void SetCursorType(int32_t type);
    bool PushCursor();
    bool PopCursor();
    int32_t CursorType() const { return cursorType_.load(); }
    // How far the cell's top-left corner lies up and left of the pointed
    // place: 15 for the types that point with their centre (4 to 7), else 0.
    static constexpr int32_t CursorHotSpot(int32_t type) { return type >= 4 && type <= 7 ? 15 : 0; }
    int32_t CursorDepth() const;
    // Where the cursor cell was last drawn (screen-image coordinates).
    void CursorDrawnPos(int32_t& x, int32_t& y) const;

    // Each deletes the held hook, stores a clone of `callback` (null clears)
    // and deletes `callback`.
    void SetTickHook(JnFrameCB* callback);
    void SetInputHook(JnInputCB* callback);
    void SetDrawHook(JnDrawHookCB* callback);
    void SetDirtyDrawHook(JnDirtyDrawHookCB* callback);

    // A frame failed: the game thread is told to end, or without one the
    // window closes.
    void RequestQuit();
    // Ends the game from the game thread.
    void Quit();
    // Start-up failed.
    void RequestClose();

    // The game thread while it exists (null when none).
    void SetGameThread(FrameGameThread* thread) { gameThread_.store(thread); }
    FrameGameThread* GameThread() const { return gameThread_.load(); }

    // Fields.
    int32_t State() const { return state_.load(); }
    void SetState(int32_t state) { state_.store(state); }
    bool InterruptFlag() const { return interrupt_.load(); }
    void SetInterruptFlag(bool on) { interrupt_.store(on); }
    bool FullRedraw() const { return fullRedraw_.load(); }
    void SetFullRedraw(bool on) { fullRedraw_.store(on); }
    int32_t FrameRateMode() const { return frameRateMode_.load(); }
    void SetFrameRateMode(int32_t mode) { frameRateMode_.store(mode); }
    int32_t TimerPeriod() const { return timerPeriod_.load(); }
    void SetTimerPeriod(int32_t ms) { timerPeriod_.store(ms == 5 ? 5 : 10); }
    int32_t TickCount() const { return tickCount_.load(); }
    int32_t PulseCounter() const { return pulseCounter_.load(); }
    int32_t PulsesConsumed() const { return pulsesConsumed_.load(); }
    int32_t MsCounter() const { return msCounter_.load(); }
    int32_t MsConsumed() const { return msConsumed_.load(); }
    // Test and maintenance seam: sets the four counters.
    void SetCounters(int32_t pulses, int32_t pulsesConsumed, int32_t ms, int32_t msConsumed);
    // Frames that ran an update (published for observers).
    uint64_t CompletedFrames() const { return completedFrames_.load(); }

    // The loading animation.
    int32_t LoadingLevel() const { return loadingLevel_.load(); }
    int32_t LoadingFrames() const { return loadingFrames_.load(); }
    int32_t LoadingCell() const { return loadingCell_.load(); }
    void ResetLoadingAnimation();
    void SetLoadingCell(int32_t cell) { loadingCell_.store(cell); }

    FpsCounter& Fps() { return fps_; }
    // The window-driven transition (set up under FrameMutex).
    ScreenTransition& Transition() { return transition_; }
    platform::Event& FrameEvent() { return frameEvent_; }
    JnBaseImage* ScreenImage() const;
    JnD3dTexture* BackBufferTexture() const { return backTexture_.get(); }
    JnD3dTexture* CursorTexture() const { return cursorTexture_.get(); }
    TD3d* D3d() const { return services_.d3d; }

    // Creation, display modes, start and stop (game_window_create.cpp), in
    // the order the application calls them: Create, InitGame, Show,
    // StartGame, the loop, StopGame, Shutdown.
    bool Create(const JnStringW& mainBase, const JnStringW& scriptBase);
    bool SelectDisplayMode();
    void Show();
    bool InitGame();
    void StartGame();
    void StopGame();
    void Shutdown();
    bool ShowDirect3D(int32_t mode);
    bool ToggleScreenMode(int32_t mode);
    bool InitSound();
    bool InitInput();
    // Display-mode requests are taken only while this is true.
    bool ModeSwitchReady() const;
    GameWindowParts& Parts();
    const GameWindowParts* PartsIfMade() const { return parts_.get(); }

    // The lock order as ranks (see the top of this header).
    static constexpr int kRankPacing = 1;
    static constexpr int kRankDraw = 2;
    static constexpr int kRankFrame = 3;
    static constexpr int kRankScreen = 4;
    static constexpr int kRankSound = 5;
    static constexpr int kRankInputQueue = 5;

    mutable JnMutex PacingMutex{kRankPacing};
    mutable JnMutex FrameMutex{kRankFrame};
    mutable JnMutex ScreenLock{kRankScreen};
    mutable JnMutex DrawLock{kRankDraw};
    mutable JnMutex SoundMutex{kRankSound};
    mutable JnMutex InputQueueMutex{kRankInputQueue};

private:
    template <class Base>
    using Hook = std::shared_ptr<JnCallback<Base>>;
    class DrawScope;

    template <class Base>
    void StoreHook(Hook<Base>& slot, Base* callback);
    template <class Base>
    Hook<Base> LoadHook(const Hook<Base>& slot) const;

    void OnTimerCallback(void* timer);
    // The frame's update, draw and the catch around both.
    void RunFrame(int32_t pulses);
    void UpdateInputAndHooks(int32_t pulses);
    void ComposeFull();
    // True when it composed anything into the screen image.
    bool ComposeDirty(int32_t pulses, bool animationChanged, JnRectSet& dirty);
    // An idle frame of a paced mode (nothing composed, the cursor where and
    // as it was drawn, no frame-rate text) leaves the presented picture on
    // show; the next draw puts the whole back texture into the back buffer.
    bool PresentedPictureStands() const;
    // Blends the current loading cell at (976, 656) with the fade opacity.
    void BlendLoadingCell(int32_t cell);
    // The scene around the screen texture (render states, blending off,
    // clear, the quad, the bars when asked, blending on).
    void BeginScreenScene(bool bars);
    void SetRenderStates();
    void DrawLetterboxBars();
    void DrawFrameRateText();
    void DrawCursor();
    void EndScreenScene();
    int32_t LetterboxOffset() const;
    static int32_t LoadingOpacity(int32_t level);
    // Start-up pieces (game_window_create.cpp).
    void InitFields(const JnStringW& mainBase, const JnStringW& scriptBase);
    bool InitGameStep(int32_t step);
    bool StartGameSteps();
    void ReleaseStopResources();

    GameWindowServices services_;
    JnMMTimer timer_;
    std::atomic<FrameGameThread*> gameThread_{nullptr};

    std::atomic<int32_t> state_{kScreenCreated};
    std::atomic<bool> interrupt_{true};
    platform::Event frameEvent_{platform::Event::ResetMode::kAuto, false};
    std::atomic<bool> fullRedraw_{false};
    std::atomic<int32_t> frameRateMode_{kFrameRateFull};
    std::atomic<int32_t> timerPeriod_{10};
    std::atomic<int32_t> tickCount_{0};
    std::atomic<int32_t> pulseCounter_{0};
    std::atomic<int32_t> pulsesConsumed_{0};
    std::atomic<int32_t> msCounter_{0};
    std::atomic<int32_t> msConsumed_{0};
    std::atomic<uint64_t> completedFrames_{0};
    FpsCounter fps_;
    ScreenTransition transition_;

    std::unique_ptr<JnImage> screen_;
    std::unique_ptr<JnD3dTexture> backTexture_;
    std::unique_ptr<JnD3dTexture> cursorTexture_;
    std::unique_ptr<JnD3dTexture> fpsTexture_;
    std::unique_ptr<JnImage> loadingImage_;
    JnFont fpsFont_;
    bool fpsFontMade_ = false;

    // Under ScreenLock (the type is also read by the input queue).
    std::atomic<int32_t> cursorType_{0};
    int32_t cursorStack_[kCursorStackSize] = {};
    int32_t cursorDepth_ = 0;
    int32_t cursorX_ = 0;
    int32_t cursorY_ = 0;
    // The part of the cursor texture the picture filled.
    int32_t cursorPictureWidth_ = 0;
    int32_t cursorPictureHeight_ = 0;
    bool mouseInside_ = false;
    // The cursor type last drawn, and whether the picture last presented
    // is the game's (not a movie frame nor one from before a display reset).
    int32_t drawnCursorType_ = -2;
    std::atomic<bool> presentedIntact_{false};

    std::atomic<int32_t> loadingLevel_{0};
    std::atomic<int32_t> loadingFrames_{0};
    std::atomic<int32_t> loadingCell_{0};

    mutable std::mutex hookMutex_;
    Hook<JnFrameCB> tickHook_;
    Hook<JnInputCB> inputHook_;
    Hook<JnDrawHookCB> drawHook_;
    Hook<JnDirtyDrawHookCB> dirtyDrawHook_;

    // -----------------------------------------------------------------------
    // The message side (game_window_input.cpp, game_window_snapshot.cpp): the
    // input queue, the window messages with the hot keys, the close decision
    // and the snapshots. Handlers run on the window thread; the queue is
    // emptied and dispatched on the frame's thread under InputQueueMutex.
public:
    // Queues a copy of `event` in the menu, play and movie states; drops it
    // in every other state.
    void PushInputEvent(const InputEvent& event);
    // Hands queued events to the root panel until the queue is empty or the
    // interrupt flag is set (menu, play and movie states only). Mouse kinds
    // reach the panels only while the cursor type is -1 or more.
    void DispatchInputEvents();
    void ClearInputEvents();
    size_t QueuedInputEvents() const;
    // The screen state under FrameMutex.
    void SetScreenState(int32_t state);

    // The pre-dispatch: close, hot keys, quit and the display-mode message.
    // True when the message was handled (`result` set); false leaves it to
    // `HandleMessage`'s map.
    bool OnWndMsg(uint32_t message, uintptr_t first, intptr_t second, intptr_t& result);
    // The window's message handler: `OnWndMsg`, then the message map
    // (activation, end of the logon, mouse, wheel, keys, characters).
    void HandleMessage(const platform::Message& message);
    // The close decision: `closeNow` is true when the loop is to end now.
    void AskExit(bool& closeNow);

    // The snapshot hot key: "Snap%03d.png" in the user data folder when
    // "CapEnable" is on, else the clipboard bitmap.
    void TakeSnapshot();
    // The composed screen image (without cursor and frame-rate text) as a
    // PNG file at `path`; false when it could not be written.
    bool DumpScreen(std::string_view path);

    // Services of the message side; null gives the defaults (no loop to end
    // and never minimised; the system clipboard; no mode switch).
    void SetWindowShell(GameWindowShell* shell) { shell_ = shell; }
    void SetClipboard(platform::Clipboard* clipboard) { clipboard_ = clipboard; }
    void SetScreenModeSwitch(ScreenModeSwitch* modeSwitch) { modeSwitch_ = modeSwitch; }

    // How long the end of the logon waits for the game thread.
    static constexpr uint32_t kLogonEndWaitMs = 5000;

private:
    // The frame's view of the window's own queue.
    class OwnInputQueue final : public FrameInputQueue {
    public:
        explicit OwnInputQueue(CGameWnd& window) : window_(window) {}
        void DispatchInputEvents() override { window_.DispatchInputEvents(); }
        void QueueMouseEvent(int32_t kind, int32_t x, int32_t y) override;

    private:
        CGameWnd& window_;
    };

    void QueueMouseMessage(int32_t kind, int32_t button, uintptr_t keyState, intptr_t position);
    void QueueKeyMessage(int32_t kind, uintptr_t key, intptr_t keyData);
    void OnEndSession();
    void OnScreenModeHotKey();
    void OnDisplayModeMessage(uintptr_t mode);
    // The picture of the screen (the last presented frame in the movie
    // state) in a 3-byte 1280x720 image, under ScreenLock.
    bool CaptureScreen(JnImage& image);
    void PlaceOnClipboard(JnImage& image);

    OwnInputQueue ownInputQueue_{*this};
    InputEventQueue inputEvents_;  // under InputQueueMutex
    GameWindowShell* shell_ = nullptr;
    platform::Clipboard* clipboard_ = nullptr;
    ScreenModeSwitch* modeSwitch_ = nullptr;

    // -----------------------------------------------------------------------
    // Services for screen units (window_services.cpp, window_sound.cpp).
    // Units call them on the game thread while it holds FrameMutex (which is
    // recursive); each service takes the locks it needs itself, in the order
    // above: panels and states FrameMutex, the screen image FrameMutex then
    // ScreenLock, sounds SoundMutex alone. AdvanceTransition,
    // ReleaseTransition and the mask and water services take no lock: units
    // call them from their own per-frame callback, or the game thread while
    // the window is not in the transition state.
public:
    // Hangs `panel` on top of the root's children / detaches it.
    void AddPanel(JnDisplayPanel* panel);
    void RemovePanel(JnDisplayPanel* panel);
    // In the menu state: resets the root and hovers the panel under the
    // cursor again.
    void RefreshMenuState();
    // The state switches: the root is shown (even when the state stays);
    // then, when the state changes, the root is reset, the panel under the
    // cursor's hot spot hovered, the input queue emptied, the counters reset,
    // the state set and the state's own step run.
    void EnterMenuState();     // 3, full redraw
    void EnterPlayState();     // 5, full redraw
    void EnterMovieState();    // 6, no redraw
    void EnterLoadingState();  // 7, loading animation reset, screen cleared,
                               // full redraw, loading thread resumed
    void EnterBusyState();     // 8, the screen keeps its picture; loading
                               // thread resumed
    // The whole screen image into `image` / the root panel tree drawn into
    // `image` (dirty rectangles cleared) / `image` cleared to black.
    bool CopyScreen(JnBaseImage* image);
    bool RenderPanelsTo(JnBaseImage* image);
    bool ClearToBlack(JnBaseImage* image);

    // Transitions on the window's record. The images are tracked screen
    // images (`CreateScreenImage`); a set-up that accepts them makes them the
    // record's, released at the next set-up, EndTransition,
    // ReleaseTransition and when the game stops; a refused set-up leaves
    // them with the caller. Window-driven: StartTransition (state 9, true
    // when it runs; refused: blank state 2, false) to EndTransition (state 2).
    // Unit-driven: SetupTransition(Ex) and AdvanceTransition, the state kept.
    bool StartTransition(int32_t kind, JnImage* from, JnImage* to, int32_t parameter);
    void EndTransition();
    bool SetupTransition(int32_t kind, JnImage* from, JnImage* to);
    bool SetupTransitionEx(int32_t kind, JnImage* from, JnImage* to, int32_t parameter);
    // Adds `pulses` and returns the progress; 0 without a transition.
    int32_t AdvanceTransition(int32_t pulses);
    void ReleaseTransition();
    // The wipe mask `name` from the main data file system; false when it
    // cannot be loaded (the wipe then cuts).
    bool LoadWipeMask(const char* name);
    void FreeWipeMask();
    void FreeWaterEffect();
    // The images the record holds (null when none).
    JnImage* TransitionFrom() const { return transitionFrom_; }
    JnImage* TransitionTo() const { return transitionTo_; }

    TDInputUnit* InputUnit() const { return services_.inputUnit; }

    // The sound bank (the start-up's) and the sound services, each under
    // SoundMutex.
    SoundBank& Bank();
    // Plays `track` on music player 0 at the bank's music volume.
    bool PlayBgm(int32_t ignored, int32_t track, bool loop, bool crossfade);
    // Player 0 or 1 (others: nothing).
    void StopBgm(int32_t player, bool fade);
    // Voice channel 0 or 1 (others: false or nothing).
    bool PlayVoice(int32_t channel, const char* name, JnFileSystem* files, int32_t x, int32_t z);
    bool PlayVoiceClip(int32_t ignored, const char* name, JnFileSystem* files);
    void StopVoice(int32_t channel);
    bool IsVoicePlaying(int32_t channel);
    bool IsAnyVoicePlaying();
    // Sound-effect channel 0 to 3 (others: nothing).
    void SetSEVolume(int32_t channel, int32_t percent);
    bool PlaySENamed(int32_t channel, const char* name, JnFileSystem* files, int32_t x, int32_t z);
    // "se%03d" of `number`.
    bool PlaySE(int32_t channel, int32_t number, JnFileSystem* files, int32_t x, int32_t z);
    void StopAllSE();
    bool IsSEPlaying();
    bool PlayEnvNamed(int32_t channel, const char* name, JnFileSystem* files, bool fadeIn,
                      int32_t x, int32_t z);
    bool PlayEnv(int32_t channel, int32_t number, JnFileSystem* files, bool fadeIn, int32_t x,
                 int32_t z);

    // System sounds: sound n of set s is "SysSE_%02d_%02d" (s, n + 1), its
    // stream the one stored for it at game initialisation; the set is the
    // configuration's, the volume the bank's system volume. Up to four play
    // at once on a ring of buffers.
    static constexpr int32_t kSysSERing = 4;
    static constexpr int32_t kSysSESets = 10;
    static constexpr int32_t kSysSESounds = 8;
    // Plays system sound n (0 to 7): true without a sound device, false for
    // another n or when the sound cannot play.
    bool PlaySysSE(int32_t n);
    // Frees ring buffer i (the silent buffer played first).
    void ReleaseSysSEBuffer(int32_t index);
    TDSoundBuffer* SysSEBuffer(int32_t index) const;
    int32_t SysSEIndex() const;

private:
    // Steps 1 to 5 of a state switch; false when the state stays.
    bool SwitchState(int32_t state);
    void ReleaseTransitionImages();
    void ResumeLoadingThread();

    JnImage* transitionFrom_ = nullptr;  // tracked, the record's while set up
    JnImage* transitionTo_ = nullptr;
    // Under SoundMutex.
    TDSoundBuffer* sysSEBuffers_[kSysSERing] = {};
    std::string sysSENames_[kSysSERing];
    int32_t sysSEIndex_ = 0;

private:
    // Last, so it goes first (it destroys the system window).
    std::unique_ptr<GameWindowParts> parts_;
};
