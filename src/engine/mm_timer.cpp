#include "engine/mm_timer.h"

#include <stdexcept>

#include "engine/object_tracker.h"
#include "platform/debug_output.h"
#include "platform/thread.h"

namespace {

// The resolution asked for when the wanted one is refused.
constexpr int32_t kFallbackResolution = 100;

int32_t ClampResolution(int32_t value, int32_t min, int32_t max) {
    if (min > value) {
        return min;
    }
    if (max < value) {
        return max;
    }
    return value;
}

int32_t CapValue(uint32_t v) {
    return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(v);
}

}  // namespace

JnMMTimer::JnMMTimer(platform::TimerDevice& device) : device_(device) {
    ReadCaps();
    resolution_ = ClampResolution(resolution_, periodMin_, periodMax_);
}

JnMMTimer::~JnMMTimer() {
    enabled_ = false;
    try {
        Restart();  // disabled: only stops the timer and ends the request
    } catch (...) {
    }
    callback_.Clear();
}

void JnMMTimer::ReadCaps() {
    const platform::TimerCaps caps = device_.GetCaps();
    periodMin_ = CapValue(caps.periodMin);
    periodMax_ = CapValue(caps.periodMax);
}

void JnMMTimer::SetInterval(int32_t ms) {
    ReadCaps();
    if (ms == interval_) {
        return;
    }
    interval_ = ms;
    resolution_ = ClampResolution(ms, periodMin_, periodMax_);
    Restart();
}

void JnMMTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    Restart();
}

void JnMMTimer::SetCallback(JnCallback<JnTimerCB> holder) {
    // Stop first (waiting for a running tick), so that no tick reads the
    // callback while it is replaced and freed.
    StopTimer();
    if (busy_ && tickThread_ == platform::CurrentThreadId()) {
        // Replaced from inside its own tick: free it when that tick returns.
        retired_ = std::move(callback_);
    }
    callback_ = std::move(holder);
    Restart();
}

void JnMMTimer::StopTimer() {
    timer_.reset();  // synchronous: waits for a tick in progress on another thread
}

void JnMMTimer::Restart() {
    StopTimer();
    if (requested_ != 0 && (requested_ != resolution_ || !enabled_)) {
        device_.EndPeriod(static_cast<uint32_t>(requested_));
        requested_ = 0;
    }
    if (interval_ == 0 || !enabled_) {
        return;
    }
    if (requested_ != resolution_) {
        if (resolution_ > 0 && device_.BeginPeriod(static_cast<uint32_t>(resolution_))) {
            requested_ = resolution_;
        } else if (device_.BeginPeriod(kFallbackResolution)) {
            requested_ = kFallbackResolution;
        } else {
            throw std::runtime_error("Don't request a minimum resolution of Multimedia Timers");
        }
    }
    timer_ = device_.StartTimer(static_cast<uint32_t>(interval_),
                                static_cast<uint32_t>(resolution_), &JnMMTimer::Tick, this);
    if (!timer_) {
        throw std::runtime_error("Can't create Multimedia Timer");
    }
}

void JnMMTimer::Tick(void* timer) {
    auto* self = static_cast<JnMMTimer*>(timer);
    self->tickCount_.fetch_add(1);
    if (self->busy_.exchange(true)) {
        return;  // the previous tick's callback still runs
    }
    self->tickThread_ = platform::CurrentThreadId();
    try {
        if (self->callback_) {
            self->callback_.Invoke(self);
        }
    } catch (...) {
        // Nothing could catch it on the timer thread.
        platform::DebugOutput("Timer Call Error\n");
    }
    self->retired_.Clear();
    self->tickThread_ = 0;
    self->busy_ = false;
}

// ---- Tracker wrappers ----

JnMMTimer* JnObjTracker::CreateMMTimer() {
    return CreateAt<JnMMTimer>(CallSite(__builtin_return_address(0)));
}

JnMMTimer* JnObjTracker::CreateMMTimer(platform::TimerDevice& device) {
    return CreateAt<JnMMTimer>(CallSite(__builtin_return_address(0)), device);
}

bool JnObjTracker::ReleaseMMTimer(JnMMTimer*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}
