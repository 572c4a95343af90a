#include "sound/sound_thread.h"

#include <new>
#include <stdexcept>

#include "platform/audio.h"
#include "platform/clock.h"

namespace {
std::atomic<int> eventFailureHook{-1};
}

void TDSoundThread::SetEventFailureHook(int index) {
    eventFailureHook = index;
}

TDSoundThread::TDSoundThread(TCustomDSoundBuffer* owner, platform::Audio* audio)
    : owner_(owner), audio_(audio) {}

TDSoundThread* TDSoundThread::Create(TCustomDSoundBuffer* owner, platform::Audio* audio,
                                     TDSoundThreadSetup& setup) {
    const int count = setup.count == kMaxEvents ? kMaxEvents : 1;
    setup.count = count;
    TDSoundThread* thread = nullptr;
    try {
        thread = new TDSoundThread(owner, audio);
    } catch (const std::exception&) {
        return nullptr;  // no system thread, or no memory
    }
    bool ok = setup.callback != nullptr;
    if (ok) {
        thread->callback_.AssignCallback(setup.callback);
        ok = thread->callback_.IsSet();
    }
    for (int i = 0; ok && i < count; ++i) {
        platform::Event* e = nullptr;
        if (eventFailureHook != i) {
            e = new (std::nothrow) platform::Event(platform::Event::ResetMode::kAuto);
        }
        if (!e) {
            ok = false;
            break;
        }
        thread->events_[i] = e;
        thread->count_ = i + 1;
    }
    if (!ok) {
        // Never resumed: deleting it releases and joins the system thread.
        delete thread;
        return nullptr;
    }
    setup.events = thread->events_;
    setup.thread = thread;
    return thread;
}

// A thread that was never resumed is released and joined by its handle;
// a resumed one has been stopped by its owner.
TDSoundThread::~TDSoundThread() {
    // Whatever the thread did not handle is no longer waited for.
    if (audio_ && count_ > 0) {
        audio_->DropNotifications(events_, count_);
    }
    for (platform::Event*& e : events_) {
        delete e;
        e = nullptr;
    }
}

platform::Event* TDSoundThread::EventAt(int index) const {
    return index >= 0 && index < count_ ? events_[index] : nullptr;
}

void TDSoundThread::StopAndWait() {
    Terminate();
    wake_.Set();
    if (IsSuspended()) {
        Resume();
    }
    WaitFor();
}

void TDSoundThread::Execute() {
    if (count_ == 0) {
        return;
    }
    platform::EventSet set;
    for (int i = 0; i < count_; ++i) {
        set.Add(events_[i]);
    }
    set.Add(&wake_);
    platform::Clock& clock = platform::ProgramClock();
    const uint32_t limit = clock.AsVirtual() ? platform::kInfinite : 100;
    while (!IsTerminated()) {
        const int i = set.WaitAny(limit, clock);
        if (i < 0 || i >= count_) {
            continue;  // the time-out, or the wake-up of a stop
        }
        last_ = i;
        const uint64_t token = audio_ ? audio_->BeginNotification(events_[i]) : 0;
        try {
            callback_.Invoke(this, i);
        } catch (...) {
            // A failing handler loses this notification only.
        }
        if (audio_) {
            audio_->EndNotification(events_[i], token);
        }
    }
}
