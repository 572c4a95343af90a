/*
 * Exercises the life of a thread object: it is created suspended, Resume starts its body, and
 * WaitFor blocks until the end and hands over the stored return value. A small subclass runs a
 * given function as the body, so each test can script what happens on the thread. Terminate sets a
 * flag that a running body has to poll itself. The tests also cover exceptions, deletion, and a
 * worker that repeatedly suspends itself.
 */
#include "engine/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/sync.h"
#include "support/wait_until.h"

namespace {

using testsupport::WaitUntil;

// A thread running a given function as its body.
class FnThread : public JnThread {
public:
    // The body receives the thread object so that it can set the return value or suspend itself.
    // The optional counter is not owned and must outlive the thread.
    explicit FnThread(std::function<void(FnThread&)> body, std::atomic<int>* destroyed = nullptr)
        : body_(std::move(body)), destroyed_(destroyed) {}
    ~FnThread() override {
        if (destroyed_) {
            // The counter is atomic because an object that frees itself can be destroyed while the
            // test thread is polling the counter.
            ++*destroyed_;
        }
    }
    using JnThread::SetReturnValue;
    uint32_t SuspendCount() const { return handle_->SuspendCount(); }

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(FnThread&)> body_;
    std::atomic<int>* destroyed_;
};

TEST(JnThread, CreatedSuspendedAndResumed) {
    std::atomic<int> runs{0};
    FnThread t([&](FnThread& self) {
        ++runs;
        self.SetReturnValue(17);
    });
    EXPECT_TRUE(t.IsSuspended());
    EXPECT_FALSE(t.IsTerminated());
    EXPECT_FALSE(t.IsFinished());
    EXPECT_FALSE(t.EndedByException());
    EXPECT_FALSE(t.FreeOnFinish());
    EXPECT_EQ(t.ReturnValue(), 0);
    EXPECT_NE(t.ThreadId(), 0u);
    EXPECT_FALSE(t.IsCurrentThread());

    // The result is the suspend count before the call: 1 for a thread not yet started, 0 for one
    // that is not suspended.
    EXPECT_EQ(t.Resume(), 1u);
    EXPECT_FALSE(t.IsSuspended());
    EXPECT_EQ(t.WaitFor(), 17);
    EXPECT_TRUE(t.IsFinished());
    EXPECT_EQ(t.Resume(), 0u);   // already running: the flag stays clear
    EXPECT_EQ(t.WaitFor(), 17);  // finished: at once
    EXPECT_EQ(runs, 1);
}

TEST(JnThread, TerminatedBeforeResumeRunsNoBody) {
    std::atomic<int> runs{0};
    FnThread t([&](FnThread& self) {
        ++runs;
        self.SetReturnValue(5);
    });
    t.Terminate();
    EXPECT_TRUE(t.IsTerminated());
    // The thread must still be resumed to reach its end. It then skips the body, so WaitFor
    // returns the initial 0 and not 5.
    t.Resume();
    EXPECT_EQ(t.WaitFor(), 0);
    EXPECT_TRUE(t.IsFinished());
    EXPECT_FALSE(t.EndedByException());
    EXPECT_EQ(runs, 0);
}

TEST(JnThread, WaitForOwnThreadRaises) {
    std::string message;
    FnThread t([&](FnThread& self) {
        try {
            // A thread waiting for its own end would never return, so the call raises an exception
            // instead. The message can be a plain string because the test reads it only after
            // WaitFor.
            self.WaitFor();
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
    });
    t.Resume();
    t.WaitFor();
    EXPECT_EQ(message, "JnThread WaitFor Own");
}

TEST(JnThread, ExceptionsOnlyMarkTheThread) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
    };
    // The second case throws an int, which a handler for std::exception would not catch. An
    // exception leaving a thread's entry function would end the whole process.
    const Case cases[] = {
        {"standard", [] { throw std::logic_error("x"); }},
        {"other", [] { throw 42; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FnThread t([&](FnThread& self) {
            self.SetReturnValue(3);
            c.thrower();
        });
        t.Resume();
        // The value set before the throw is kept.
        EXPECT_EQ(t.WaitFor(), 3);
        EXPECT_TRUE(t.EndedByException());
        EXPECT_TRUE(t.IsFinished());
    }
}

TEST(JnThread, DeletedThroughTheBaseRunsTheDerivedDestructor) {
    std::atomic<int> destroyed{0};
    JnThread* never = new FnThread([](FnThread&) {}, &destroyed);
    delete never;  // never resumed: released safely
    EXPECT_EQ(destroyed, 1);

    JnThread* ran = new FnThread([](FnThread&) {}, &destroyed);
    ran->Resume();
    ran->WaitFor();
    delete ran;
    EXPECT_EQ(destroyed, 2);
}

TEST(JnThread, FreeOnFinishDeletesItself) {
    std::atomic<int> destroyed{0};
    std::atomic<bool> ran{false};
    // Nothing here deletes the object, and after Resume the pointer may dangle at any moment. That
    // is why the test polls the counter and does not call WaitFor.
    auto* t = new FnThread([&](FnThread&) { ran = true; }, &destroyed);
    t->SetFreeOnFinish(true);
    t->Resume();
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load() == 1; }));
    EXPECT_TRUE(ran);
}

// The loading thread's pattern: work while the state asks for it, else mark
// itself suspended and sleep until the owner resumes it.
TEST(JnThread, SelfSuspendingWorkerNeverMissesAResume) {
    constexpr int kRounds = 3000;
    std::atomic<bool> busy{false};
    std::atomic<int> work{0};
    std::atomic<int> sleeps{0};
    FnThread t([&](FnThread& self) {
        while (!self.IsTerminated()) {
            if (busy) {
                ++work;
                continue;
            }
            self.SetSuspended(true);
            // The condition is what closes the gap between deciding to sleep and sleeping: if the
            // owner has set busy and resumed in that gap, the condition is false and the worker
            // loops again. The result is true only if it really slept.
            if (self.SuspendSelf([&] { return !busy && !self.IsTerminated(); })) {
                ++sleeps;
            }
        }
    });
    t.Resume();
    for (int i = 0; i < kRounds; ++i) {
        if (i % 2 == 0) {
            // Every other round the worker is surely asleep; in the others the
            // resume races with its decision to sleep.
            ASSERT_TRUE(WaitUntil([&] { return t.SuspendCount() == 1; })) << "round " << i;
        }
        const int before = work;
        // busy is set before the resume. The other way round, the worker could wake, still find
        // nothing to do and sleep again, with no further resume coming in that round.
        busy = true;
        t.Resume();
        ASSERT_TRUE(WaitUntil([&] { return work > before; })) << "round " << i;
        busy = false;
    }
    // The flag goes first for the same reason; the resume then wakes the worker so that it can see
    // the flag and leave its loop.
    t.Terminate();
    t.Resume();
    t.WaitFor();
    EXPECT_TRUE(t.IsFinished());
    // In each of the 1500 even rounds the worker was seen asleep before being resumed; sleeps in
    // the odd rounds depend on timing and may only add to that.
    EXPECT_GE(sleeps, kRounds / 2);
}

}  // namespace
