/*
 * Checks that callback holders keep their own clone of what they are given, pass arguments and
 * results through to the bound method, and raise an error when empty. Callbacks are bound to
 * objects on the test's stack, and the checks read those objects to see which call reached them.
 * The last test covers the fixed texts of the two game exceptions.
 */
#include "engine/callbacks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/game_exceptions.h"

namespace {

struct Counter {
    int total = 0;
    void Add(int n) { total += n; }
    bool Above(int n) { return total > n; }
    int Sum(void* buf, int n) { return (buf ? 1000 : 0) + n; }
    void Tick() { ++total; }
};

TEST(Callbacks, InvokeCloneAndOwner) {
    Counter c;
    auto cb = MakeCallback(&c, &Counter::Add);
    JnCallback<JnFrameCB> holder(&cb);
    // The running total links the steps: 5 + 2 gives 7, the clone's 1 gives 8, and the notify
    // checks compare that 8 with 3 and 100.
    holder.Invoke(5);
    InvokeCallback(holder, 2);
    EXPECT_EQ(c.total, 7);
    EXPECT_EQ(holder.GetOwner(), &c);

    JnCallback<JnFrameCB> copy(holder);
    ASSERT_TRUE(copy.IsSet());
    EXPECT_NE(copy.Get(), holder.Get());  // a clone, not the same object
    copy.Invoke(1);
    EXPECT_EQ(c.total, 8);

    auto io = MakeCallback(&c, &Counter::Sum);
    JnCallback<JnIoCB> ioHolder(&io);
    // A non-null buffer adds 1000, so 1024 shows that both arguments arrived.
    EXPECT_EQ(ioHolder.Invoke(&c, 24), 1024);

    auto above = MakeCallback(&c, &Counter::Above);
    JnCallback<JnIntNotifyCB> notify(&above);
    EXPECT_TRUE(InvokeIntCallback(notify, 3));
    EXPECT_FALSE(InvokeIntCallback(notify, 100));
}

TEST(Callbacks, EmptyHolderRaisesInvalidCallback) {
    JnCallback<JnFrameCB> empty;
    JnCallback<JnFrameCB> copy(empty);
    EXPECT_FALSE(copy.IsSet());
    try {
        copy.Invoke(1);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Invalid Callback");
    }
    JnCallback<JnIntNotifyCB> notify;
    EXPECT_THROW(InvokeIntCallback(notify, 1), std::logic_error);
}

TEST(Callbacks, AssignmentReplacesAndSelfAssignmentIsSafe) {
    Counter a, b;
    auto ca = MakeCallback(&a, &Counter::Tick);
    auto cbb = MakeCallback(&b, &Counter::Tick);
    JnCallback<JnVoidCB> h1(&ca), h2(&cbb);
    h1 = h2;
    h1.Invoke();
    EXPECT_EQ(a.total, 0);
    EXPECT_EQ(b.total, 1);
    auto& self = h1;
    h1 = self;
    // The argument is the holder's own clone; releasing it before copying would leave the next
    // call on a dead object.
    h1.AssignCallback(h1.Get());
    ASSERT_TRUE(h1.IsSet());
    h1.Invoke();
    EXPECT_EQ(b.total, 2);
    h1.AssignCallback(nullptr);
    EXPECT_FALSE(h1.IsSet());
}

TEST(Callbacks, InvokeCallbackTakesTheHolderArgumentType) {
    struct Timer {
        void* last = nullptr;
        void Tick(void* p) { last = p; }
    } timer;
    auto cb = MakeCallback(&timer, &Timer::Tick);
    JnCallback<JnTimerCB> holder(&cb);
    Counter payload;
    InvokeCallback(holder, &payload);  // a typed pointer converts to the untyped argument
    EXPECT_EQ(timer.last, &payload);
    JnCallback<JnTimerCB> empty;
    EXPECT_THROW(InvokeCallback(empty, &payload), std::logic_error);
}

TEST(GameExceptions, FixedTexts) {
    try {
        throw EGameErr("Scene.tbl: Error, Open File.");
    } catch (const std::exception& e) {
        // Through the std::exception base what() gives a fixed text; the text passed in is read
        // through Detail() instead.
        EXPECT_STREQ(e.what(), "GameErr");
    }
    try {
        throw EGameEnd();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "GameEnd");
    }
    EGameErr original("detail");
    EGameErr copy(original);
    EXPECT_STREQ(copy.what(), "GameErr");
    EXPECT_EQ(copy.Detail(), "detail");
}

}  // namespace
