#pragma once

// The register of live engine objects and memory blocks.
//
// Engine objects are created and released through the tracker, never with a
// bare new and delete: `Create<T>` constructs an object and enters a record
// of it (kind, address, call site, size and the type it was created as);
// `Release<T>` destroys it only when the tracker holds a record of it made
// as that same type, so an object is never destroyed twice nor as something
// it is not. Memory blocks (`Alloc`, `AllocInts`) are zero-filled and
// tracked the same way.
//
// Reports go to an optional log callback; register and leak callbacks are
// optional too. Without them the tracker is silent. When the tracker is
// destroyed it hands every record still held, newest first, to the log and
// leak callbacks; it never destroys those objects itself.
//
// Named wrappers (`CreateRangeEncode`, ...) are declared here; a type that
// joins the engine later declares its pair here and defines it next to its
// own class, as one-line calls of `CreateAt`/`ReleaseAt` with `CallSite()`.
//
// Thread-safe: the game thread and the loading thread both create and release
// objects. Callbacks run under the tracker's (recursive) lock, so they may
// call the tracker again from the same thread.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/callbacks.h"
#include "engine/strings.h"

class JnObjTracker;
class JnRangeEncode;
class JnRangeDecode;
class JnTextLines;
class JnImage;
class JnAlpha;
class JnFont;
class JnFileSystem;
class JnMMTimer;
class JnMutex;
class JnAnimeData;
class TDInputUnit;
class TD3d;
class JnD3dSurface;
class JnD3dTexture;
class TDSound;
class TCustomDSoundBuffer;
class TDSoundBuffer;
class TDSoundStream;
class JnDisplayPanel;
class JnStdPanel;
class JnStdNum;
class JnDisplaySimple;
class JnDisplaySBtn;
class JnDisplayProgram;
class JnDisplayPBtn;
class JnStdText;
namespace platform {
class TimerDevice;
class Presenter;
class Display;
}  // namespace platform

// Kinds of records.
inline constexpr int32_t kTrackAnyKind = 0;  // a record or release of kind 0 matches any kind
inline constexpr int32_t kTrackObject = 1;   // an engine object
inline constexpr int32_t kTrackBlock = 3;    // a memory block

struct JnTrackRecord {
    int32_t kind = 0;
    const void* address = nullptr;
    uintptr_t callSite = 0;  // code address of the creating call; 0 without a log callback
    int64_t size = 0;        // the object's size or the block's requested length
    const std::type_info* type = nullptr;  // the type created as; null for memory blocks
};

// The message text of the tracker's reports.
using JnTrackerText = JnStringA;

using JnTrackerLogCB = JnBaseCBFunc2<void, JnObjTracker*, const JnTrackerText&>;
using JnTrackerRecordCB = JnBaseCBFunc2<void, JnObjTracker*, const JnTrackRecord&>;

class JnObjTracker {
public:
    JnObjTracker() = default;
    ~JnObjTracker();
    JnObjTracker(const JnObjTracker&) = delete;
    JnObjTracker& operator=(const JnObjTracker&) = delete;

    // The optional callbacks; each setter stores a clone (null removes it).
    void SetLogCallback(const JnTrackerLogCB* cb);
    void SetRegisterCallback(const JnTrackerRecordCB* cb);
    void SetLeakCallback(const JnTrackerRecordCB* cb);

    // Appends a record, then calls the register callback when there is one.
    // False when the record could not be stored or the callback threw.
    bool Register(int32_t kind, const void* address, uintptr_t callSite, int64_t size,
                  const std::type_info* type = nullptr);
    // Removes the record of `address` (searched from the oldest) when its
    // kind and type agree with the ones given (a kind of 0 on either side
    // matches any kind; a null type matches any type). Otherwise reports
    // "TypeDiffers ..." or "Pointer is not found ..." and returns false.
    bool Unregister(int32_t kind, const void* address, uintptr_t callSite, int64_t size,
                    const std::type_info* type = nullptr);
    // Calls the log callback; without one it raises "Invalid Callback".
    void ReportError(const JnTrackerText& message);

    // Constructs a T and records it as an `AsT` (T itself, or a base with a
    // virtual destructor through which it will be released). Null when
    // memory is exhausted ("CreateErr Call(...)" is reported).
    template <class T, class AsT = T, class... Args>
    [[gnu::noinline]] T* Create(Args&&... args) {
        return CreateAt<T, AsT>(CallSite(__builtin_return_address(0)), std::forward<Args>(args)...);
    }
    // Destroys an object recorded as an `AsT` and nulls the pointer. False,
    // leaving the object alive and the pointer as it was, when the pointer is
    // null or the tracker holds no record of it as that type.
    template <class T, class AsT = T>
    [[gnu::noinline]] bool Release(T*& object) {
        return ReleaseAt<T, AsT>(object, CallSite(__builtin_return_address(0)));
    }

    // Zero-filled memory blocks of n bytes / n 32-bit values. Null for a
    // negative count or when memory is exhausted ("AllocErr Call(...)").
    [[gnu::noinline]] void* Alloc(int64_t n);
    [[gnu::noinline]] int32_t* AllocInts(int64_t n);
    // Frees a tracked block and nulls the pointer; false (nothing freed)
    // when the pointer is null or no block is recorded at that address.
    template <class T>
    [[gnu::noinline]] bool Free(T*& block) {
        static_assert(std::is_void_v<T> || std::is_trivially_destructible_v<T>,
                      "objects are released with Release");
        return FreeAt(block, CallSite(__builtin_return_address(0)));
    }
    [[gnu::noinline]] bool FreeInts(int32_t*& block);

    // Named wrappers of the engine runtime types.
    JnRangeEncode* CreateRangeEncode();
    bool ReleaseRangeEncode(JnRangeEncode*& object);
    JnRangeDecode* CreateRangeDecode();
    bool ReleaseRangeDecode(JnRangeDecode*& object);
    JnTextLines* CreateTextLines();  // defined with JnTextLines
    bool ReleaseTextLines(JnTextLines*& object);
    // Images and masks (graphics/image.cpp, graphics/alpha.cpp): constructed
    // only, 16 x 16 R8G8B8 and 640 x 480; storage is made by their Create.
    JnImage* CreateImage();
    bool ReleaseImage(JnImage*& object);
    JnAlpha* CreateAlpha();
    bool ReleaseAlpha(JnAlpha*& object);
    // A font described with the face "Default" (graphics/font.cpp); it holds
    // no shared font until its Create.
    JnFont* CreateFont();
    bool ReleaseFont(JnFont*& object);
    JnFileSystem* CreateFileSystem();  // defined with JnFileSystem
    bool ReleaseFileSystem(JnFileSystem*& object);
    // A timer on the system's timer device, or on `device` (a test's, or a
    // virtual clock's); the release stops it first (engine/mm_timer.h).
    JnMMTimer* CreateMMTimer();
    JnMMTimer* CreateMMTimer(platform::TimerDevice& device);
    bool ReleaseMMTimer(JnMMTimer*& object);
    // An unnamed, initially free mutex; the release closes it (engine/locks.h).
    JnMutex* CreateMutex();
    bool ReleaseMutex(JnMutex*& object);
    // An empty animation program (ui/anime_data.h).
    JnAnimeData* CreateAnimeData();
    bool ReleaseAnimeData(JnAnimeData*& object);
    // The keyboard and joypad unit (ui/input_unit.h), defined beside it.
    TDInputUnit* CreateInput();
    bool ReleaseInput(TDInputUnit*& object);
    // The device owner presenting into `focusWindow` over `display`, and
    // the device images bound to a TD3d, constructed only (1 x 1; storage by
    // their Create). Defined in graphics/d3d.cpp and graphics/d3d_image.cpp.
    TD3d* CreateD3d(platform::Presenter* focusWindow, platform::Display& display);
    bool ReleaseD3d(TD3d*& object);
    JnD3dSurface* CreateD3dSurface(TD3d* owner);
    bool ReleaseD3dSurface(JnD3dSurface*& object);
    JnD3dTexture* CreateTexture(TD3d* owner);
    bool ReleaseTexture(JnD3dTexture*& object);
    // The sound device, not yet initialized (defined with TDSound, sound/sound_device.cpp).
    TDSound* CreateDSound();
    bool ReleaseDSound(TDSound*& object);
    // Sound buffers and streams made by the device's factories, recorded as
    // their common base (sound/sound_globals.cpp); the releases delete them.
    bool RegisterSoundBuffer(TCustomDSoundBuffer* buffer);
    bool ReleaseSoundBuffer(TDSoundBuffer*& buffer);
    bool ReleaseSoundStream(TDSoundStream*& stream);
    // Panels (ui/std_panel.h and later panel classes) are recorded as
    // JnDisplayPanel, so every panel class is released by `ReleasePanel`.
    JnStdPanel* CreateStdPanel();
    JnStdNum* CreateStdNum();  // ui/std_num.cpp
    // Releases a number panel and nulls the owner's pointer.
    bool ReleaseStdNum(JnStdNum*& panel);
    JnStdText* CreateStdText();  // ui/std_text.cpp
    bool ReleaseStdText(JnStdText*& panel);
    template <class T>
    [[gnu::noinline]] bool ReleasePanel(T*& panel) {
        return ReleaseAt<T, JnDisplayPanel>(panel, CallSite(__builtin_return_address(0)));
    }
    // The animated panels and buttons (ui/display_anime.h), on the same base.
    JnDisplaySimple* CreateDisplaySimple();
    bool ReleaseDisplaySimple(JnDisplaySimple*& panel);
    JnDisplaySBtn* CreateDisplaySBtn();
    bool ReleaseDisplaySBtn(JnDisplaySBtn*& panel);
    JnDisplayProgram* CreateDisplayProgram();
    bool ReleaseDisplayProgram(JnDisplayProgram*& panel);
    JnDisplayPBtn* CreateDisplayPBtn();
    bool ReleaseDisplayPBtn(JnDisplayPBtn*& panel);

    // The records in creation order; the number of records; whether an
    // address is recorded. For tests and diagnostics.
    std::vector<JnTrackRecord> Records() const;
    std::size_t Count() const;
    bool IsTracked(const void* address) const;

    // The call site to record for a creation or release whose return
    // address is `returnAddress`: the call itself when a log callback is
    // installed, else 0.
    uintptr_t CallSite(const void* returnAddress) const;

    // The bodies of `Create` and `Release` with the call site given.
    template <class T, class AsT = T, class... Args>
    T* CreateAt(uintptr_t callSite, Args&&... args) {
        CheckTypes<T, AsT>();
        T* object = nullptr;
        try {
            object = new (std::nothrow) T(std::forward<Args>(args)...);
        } catch (const std::bad_alloc&) {
            object = nullptr;
        }
        if (object &&
            !Store(kTrackObject, static_cast<AsT*>(object), callSite, sizeof(T), &typeid(AsT))) {
            delete object;
            object = nullptr;
        }
        if (!object) {
            ReportCall("CreateErr", callSite);
        }
        return object;
    }
    template <class T, class AsT = T>
    bool ReleaseAt(T*& object, uintptr_t callSite) {
        CheckTypes<T, AsT>();
        if (!object) {
            return false;
        }
        if (!Unregister(kTrackObject, static_cast<AsT*>(object), callSite, sizeof(T),
                        &typeid(AsT))) {
            return false;
        }
        T* old = object;
        object = nullptr;
        delete old;
        return true;
    }

private:
    template <class T, class AsT>
    static constexpr void CheckTypes() {
        static_assert(std::is_same_v<T, AsT> ||
                          (std::is_base_of_v<AsT, T> && std::has_virtual_destructor_v<AsT>),
                      "an object is tracked as its own type or a polymorphic base");
    }

    // Appends a record and calls the register callback; false only when the
    // record could not be stored.
    bool Store(int32_t kind, const void* address, uintptr_t callSite, int64_t size,
               const std::type_info* type);
    // Reports "<what> Call(<call site>)" when a log callback exists.
    void ReportCall(const char* what, uintptr_t callSite);
    void* AllocBlock(int64_t bytes, int64_t size, uintptr_t callSite);
    bool FreeBlock(void* block, uintptr_t callSite);
    template <class T>
    bool FreeAt(T*& block, uintptr_t callSite) {
        if (!FreeBlock(const_cast<void*>(static_cast<const volatile void*>(block)), callSite)) {
            return false;
        }
        block = nullptr;
        return true;
    }

    mutable std::recursive_mutex mutex_;
    std::vector<JnTrackRecord> records_;
    JnCallback<JnTrackerLogCB> log_;
    JnCallback<JnTrackerRecordCB> register_;
    JnCallback<JnTrackerRecordCB> leak_;
};
