/*
 * Pushes the value stack and the call-frame stack of a GameState to their limits and past them.
 * Fields such as stackTop and frameCount are also written directly, to reach states that pushes
 * and pops alone do not produce. A refused operation has to raise EGameErr.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/game_exceptions.h"
#include "scenario/game_state.h"

namespace {

class GameStateMachine : public ::testing::Test {
protected:
    void SetUp() override {
        s_ = std::make_unique<GameState>();
        s_->Reset();
    }
    std::unique_ptr<GameState> s_;
};

TEST_F(GameStateMachine, ValueStackLimits) {
    for (int i = 0; i < 256; ++i) {
        s_->PushValue(i);
    }
    EXPECT_EQ(s_->stackTop, 256);
    EXPECT_THROW(s_->PushValue(1), EGameErr);
    // The refused push must not move the top, so the next peek still finds 255, the last value
    // stored.
    EXPECT_EQ(s_->stackTop, 256);
    EXPECT_EQ(s_->PeekValue(), 255);
    EXPECT_EQ(s_->PopValue(), 255);
    EXPECT_EQ(s_->PopValue(), 254);
    EXPECT_EQ(s_->stackTop, 254);

    // Pops and peeks stop at the base.
    s_->stackBase = 253;
    EXPECT_EQ(s_->PopValue(), 253);
    EXPECT_THROW(s_->PopValue(), EGameErr);
    EXPECT_THROW(s_->PeekValue(), EGameErr);
    EXPECT_EQ(s_->stackTop, 253);

    s_->stackBase = 0;
    s_->stackTop = 0;
    EXPECT_THROW(s_->PopValue(), EGameErr);
    EXPECT_THROW(s_->PeekValue(), EGameErr);
}

TEST_F(GameStateMachine, OutOfRangeRegistersRaiseInsteadOfReachingOutside) {
    s_->stackTop = -1;
    EXPECT_THROW(s_->PushValue(1), EGameErr);
    s_->stackBase = -5;
    EXPECT_THROW(s_->PopValue(), EGameErr);
    // stackBase is still -5 here, so base and top are both out of range.
    s_->stackTop = 300;
    EXPECT_THROW(s_->PopValue(), EGameErr);
    EXPECT_THROW(s_->PeekValue(), EGameErr);
    s_->frameCount = 70;
    EXPECT_THROW(s_->PopFrame(), EGameErr);
    s_->frameCount = -1;
    EXPECT_THROW(s_->PushFrame(CallFrame{}), EGameErr);
}

TEST_F(GameStateMachine, FramesAreLastInFirstOutUpToSixtyFour) {
    for (int i = 0; i < 64; ++i) {
        s_->PushFrame(CallFrame{i, i + 1, i + 2, i + 3, i + 4, i + 5, i + 6});
    }
    EXPECT_THROW(s_->PushFrame(CallFrame{}), EGameErr);
    EXPECT_EQ(s_->frameCount, 64);
    const CallFrame top = s_->PopFrame();
    // Frame i holds i to i + 6 in field order, so the last one pushed runs from 63 to 69.
    EXPECT_EQ(top.scriptNumber, 63);
    EXPECT_EQ(top.secondReg, 69);
    EXPECT_EQ(s_->PopFrame().returnPc, 64);
    s_->ClearFrames();
    EXPECT_EQ(s_->frameCount, 0);
    EXPECT_THROW(s_->PopFrame(), EGameErr);
}

}  // namespace
