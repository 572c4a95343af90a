// The frame's locks: the draw-lock protocol, the states that draw without the
// frame lock, closing while a draw waits, movie frames that never wait, and
// hooks replaced while frames run them.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/frame_rig.h"

namespace {

using frametest::FrameRig;

// Holds a window lock on a thread of its own until released.
class LockHolder {
public:
    explicit LockHolder(JnMutex& mutex)
        : thread_([this, &mutex] {
              mutex.Lock();
              held_ = true;
              while (!release_) {
                  std::this_thread::yield();
              }
              mutex.Unlock();
          }) {
        while (!held_) {
            std::this_thread::yield();
        }
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    void Release() {
        if (thread_.joinable()) {
            release_ = true;
            thread_.join();
        }
    }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

std::unique_ptr<JnD3dTexture> MovieTexture(FrameRig& rig) {
    auto texture = std::make_unique<JnD3dTexture>(rig.d3d.get());
    EXPECT_TRUE(texture->SetSize(1280, 720));
    EXPECT_TRUE(texture->Create());
    return texture;
}

// True when the calling thread can take `mutex` now (it is then released).
bool IsFree(JnMutex& mutex) {
    if (!mutex.TryLock()) {
        return false;
    }
    mutex.Unlock();
    return true;
}

TEST(FrameLocks, ABusyDrawLockSkipsEveryDraw) {
    FrameRig rig;
    auto movie = MovieTexture(rig);
    rig.window->SetState(kScreenPlay);
    rig.window->SetFullRedraw(true);
    LockHolder holder(rig.window->DrawLock);
    rig.window->DrawFull();
    rig.window->DrawDirty(1);
    rig.window->SetState(kScreenMovie);
    rig.window->PresentMovieFrame(movie.get(), 1280, 720);
    EXPECT_EQ(rig.presenter.FrameCount(), 0u);
    EXPECT_TRUE(rig.window->FullRedraw());  // still owed
    holder.Release();
    rig.window->SetState(kScreenPlay);
    rig.window->DrawFull();
    EXPECT_EQ(rig.presenter.FrameCount(), 1u);
    EXPECT_FALSE(rig.window->FullRedraw());
}

TEST(FrameLocks, LoadingAndBusyDrawWhileTheFrameLockIsHeldElsewhere) {
    for (int32_t state : {kScreenLoading, kScreenBusy}) {
        SCOPED_TRACE(state);
        FrameRig rig;
        rig.window->SetState(state);
        rig.window->SetInterruptFlag(false);
        rig.window->SetFrameRateMode(kFrameRateFull);
        LockHolder holder(rig.window->FrameMutex);
        rig.window->DrawFull();
        rig.window->DrawDirty(1);
        rig.window->SetCounters(2, 0, 60, 0);
        rig.window->Frame();  // the update ticks no panel in these states
        EXPECT_EQ(rig.presenter.FrameCount(), 3u);
        EXPECT_EQ(rig.window->CompletedFrames(), 1u);
    }
}

TEST(FrameLocks, MovieFramesAreDroppedWhileALockIsBusy) {
    struct Case {
        const char* busy;
        bool presented;
    };
    for (const Case& c : {Case{"FrameMutex", false}, Case{"ScreenLock", false},
                          Case{"DrawLock", false}, Case{"none", true}}) {
        SCOPED_TRACE(c.busy);
        FrameRig rig;
        auto movie = MovieTexture(rig);
        rig.window->SetState(kScreenMovie);
        const std::string busy = c.busy;
        std::unique_ptr<LockHolder> holder;
        if (busy == "FrameMutex") {
            holder = std::make_unique<LockHolder>(rig.window->FrameMutex);
        } else if (busy == "ScreenLock") {
            holder = std::make_unique<LockHolder>(rig.window->ScreenLock);
        } else if (busy == "DrawLock") {
            holder = std::make_unique<LockHolder>(rig.window->DrawLock);
        }
        rig.window->PresentMovieFrame(movie.get(), 1280, 720);
        EXPECT_EQ(rig.presenter.FrameCount(), c.presented ? 1u : 0u);
        // Nothing stays taken.
        holder.reset();
        EXPECT_TRUE(IsFree(rig.window->DrawLock));
        EXPECT_TRUE(IsFree(rig.window->FrameMutex));
        EXPECT_TRUE(IsFree(rig.window->ScreenLock));
    }
}

TEST(FrameLocks, ClosingWhileADrawWaitsReleasesEveryLock) {
    FrameRig rig;
    rig.window->SetState(kScreenPlay);
    rig.window->SetFrameRateMode(kFrameRate30);
    // The game thread holds FrameMutex while it runs logic.
    std::atomic<bool> holding{false};
    std::atomic<bool> close{false};
    std::thread gameThread([&] {
        rig.window->FrameMutex.Lock();
        holding = true;
        while (!close) {
            std::this_thread::yield();
        }
        // Closes under FrameMutex, which it holds already (the lock is
        // recursive), then lets go.
        rig.window->Quit();
        rig.window->FrameMutex.Unlock();
    });
    while (!holding) {
        std::this_thread::yield();
    }
    // Draws until told to stop (one skipped because this thread's probe had
    // the draw lock at that moment is simply tried again).
    std::atomic<bool> stop{false};
    std::thread drawer([&] {
        while (!stop) {
            rig.window->DrawFull();
        }
    });
    // A draw holds DrawLock and waits for FrameMutex.
    while (IsFree(rig.window->DrawLock)) {
        std::this_thread::yield();
    }
    close = true;
    gameThread.join();
    EXPECT_EQ(rig.window->State(), kScreenClosing);
    stop = true;
    drawer.join();
    EXPECT_EQ(rig.presenter.FrameCount(), 0u);
    EXPECT_EQ(rig.messages.closes.load(), 1);
    EXPECT_TRUE(IsFree(rig.window->DrawLock));
    EXPECT_TRUE(IsFree(rig.window->FrameMutex));
    EXPECT_TRUE(IsFree(rig.window->ScreenLock));
    // The next frame returns at once, without waiting or holding PacingMutex.
    const uint64_t before = rig.clock.NowMs();
    rig.window->Frame();
    EXPECT_EQ(rig.clock.NowMs(), before);
    EXPECT_TRUE(IsFree(rig.window->PacingMutex));
}

// A tick hook that replaces itself while it runs (as the dialog replaces the
// running callback) and then still uses its own fields.
class SelfReplacingHook final : public JnFrameCB {
public:
    SelfReplacingHook(CGameWnd* window, std::atomic<int>* calls) : window_(window), calls_(calls) {}
    JnFrameCB* Clone() const override { return new SelfReplacingHook(*this); }
    void Invoke(int) override {
        window_->SetTickHook(new SelfReplacingHook(window_, calls_));
        canary_ += 1;  // freed storage would show under AddressSanitizer
        calls_->fetch_add(canary_ > 0 ? 1 : 0);
    }
    void* GetOwner() const override { return window_; }

private:
    CGameWnd* window_;
    std::atomic<int>* calls_;
    int canary_ = 0;
};

TEST(FrameLocks, AHookReplacedWhileItRunsLivesUntilItReturns) {
    FrameRig rig({.images = false});
    std::atomic<int> calls{0};
    rig.window->SetTickHook(new SelfReplacingHook(rig.window.get(), &calls));
    rig.window->SetState(kScreenPlay);
    rig.window->SetInterruptFlag(false);
    for (int i = 0; i < 5; ++i) {
        rig.window->Update(1);
    }
    EXPECT_EQ(calls.load(), 5);
}

TEST(FrameLocks, HooksSwappedFromAnotherThreadWhileFramesRun) {
    struct Counter {
        std::atomic<int> ticks{0};
        std::atomic<int> inputs{0};
        std::atomic<int> draws{0};
        void OnTick(int) { ++ticks; }
        void OnInput(int, TDInputUnit*) { ++inputs; }
        void OnDraw(JnBaseImage* image, int) {
            ++draws;
            image->FillRect(0, 0, 9, 9, 0xFF102030u);
        }
        void OnDirty(JnBaseImage*, int, JnRectSet* dirty) {
            ++draws;
            dirty->Add(JnRect{0, 0, 10, 10});
        }
    };
    FrameRig rig;
    Counter a;
    Counter b;
    std::atomic<int> selfCalls{0};
    rig.window->SetState(kScreenPlay);
    rig.window->SetInterruptFlag(false);
    rig.window->SetFrameRateMode(kFrameRateFull);  // windowed: 1 ms per frame
    rig.window->StartFrameTimer(10);
    std::atomic<bool> done{false};
    std::thread frames([&] {
        for (int i = 0; i < 300; ++i) {
            rig.window->Frame();
            if (i % 50 == 0) {
                rig.window->SetFullRedraw(true);
            }
        }
        done = true;
    });
    int swaps = 0;
    while (!done) {
        Counter& c = (swaps % 3 == 0) ? a : b;
        if (swaps % 3 == 2) {
            rig.window->SetTickHook(nullptr);
            rig.window->SetInputHook(nullptr);
            rig.window->SetDrawHook(nullptr);
            rig.window->SetDirtyDrawHook(nullptr);
        } else {
            rig.window->SetTickHook(new JnCBFunc1<Counter, void, int>(&c, &Counter::OnTick));
            rig.window->SetInputHook(
                new JnCBFunc2<Counter, void, int, TDInputUnit*>(&c, &Counter::OnInput));
            rig.window->SetDrawHook(
                new JnCBFunc2<Counter, void, JnBaseImage*, int>(&c, &Counter::OnDraw));
            rig.window->SetDirtyDrawHook(
                new JnCBFunc3<Counter, void, JnBaseImage*, int, JnRectSet*>(&c, &Counter::OnDirty));
        }
        if (swaps % 7 == 0) {
            rig.window->SetTickHook(new SelfReplacingHook(rig.window.get(), &selfCalls));
        }
        ++swaps;
        std::this_thread::yield();
    }
    frames.join();
    rig.window->StopFrameTimer();
    EXPECT_EQ(rig.window->CompletedFrames(), 300u);
    EXPECT_GT(swaps, 0);
}

}  // namespace
