#pragma once

// The notification thread of a sound buffer.
//
// A `TDSoundThread` owns 1 or 5 auto-reset events that the buffer's
// notification positions set, and a clone of the callback it calls, on its
// own thread, with itself and the index of each event that is signalled
// (event 0 is the stop; with five events, 1 to 4 are the quarter starts of a
// streaming buffer). It waits for any event with a 100 ms time-out on the
// program clock until it is told to stop; `StopAndWait` also wakes it, so a
// stop takes effect at once. On a virtual program clock, where a timed wait
// would move time, it waits without a limit (the wake event ends the wait),
// so an idle sound never drives the clock. Each handled event is reported to the mixer
// (`platform::Audio`'s BeginNotification / EndNotification), so a render step can wait for it; the
// destructor drops what was left unhandled.
//
// Thread rule: `Create`, `Resume` and `StopAndWait` on the owner's thread;
// the callback runs on this thread. The thread takes no lock of its own.

#include <atomic>
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/thread.h"
#include "platform/sync.h"

class TCustomDSoundBuffer;
namespace platform {
class Audio;
class AudioBuffer;
}  // namespace platform

// The setup record: the caller fills count and callback; creation fills the rest.
struct TDSoundThreadSetup {
    platform::AudioBuffer* notify = nullptr;   // out: the buffer whose positions set the events
    platform::Event* const* events = nullptr;  // out: the thread's events
    int count = 1;                             // 1 or 5
    TDSoundThread* thread = nullptr;           // out
    const JnSoundNotifyCB* callback = nullptr;
};

class TDSoundThread final : public JnThread {
public:
    static constexpr int kMaxEvents = 5;

    // A suspended thread with `setup.count` events (any count other than 1
    // or 5 becomes 1) and a clone of `setup.callback`; fills `setup.events`
    // and `setup.thread`. Null when the thread, an event or the clone cannot
    // be made (whatever was made is freed). `audio` may be null.
    static TDSoundThread* Create(TCustomDSoundBuffer* owner, platform::Audio* audio,
                                 TDSoundThreadSetup& setup);
    ~TDSoundThread() override;

    // Kept for the callers that ask for it; the system's default priority serves.
    void SetAboveNormalPriority() {}
    // Tells the thread to stop, wakes it and waits for it to end (from
    // another thread only).
    void StopAndWait();

    int EventCount() const { return count_; }
    platform::Event* EventAt(int index) const;
    platform::Event* const* Events() const { return events_; }
    int LastIndex() const { return last_; }
    TCustomDSoundBuffer* Owner() const { return owner_; }

    // Test seam: the event creation with this index fails (-1: none).
    static void SetEventFailureHook(int index);

protected:
    void Execute() override;

private:
    TDSoundThread(TCustomDSoundBuffer* owner, platform::Audio* audio);

    TCustomDSoundBuffer* const owner_;
    platform::Audio* const audio_;
    platform::Event* events_[kMaxEvents] = {};
    int count_ = 0;
    JnCallback<JnSoundNotifyCB> callback_;
    std::atomic<int> last_{-1};
    platform::Event wake_{platform::Event::ResetMode::kManual};
};
