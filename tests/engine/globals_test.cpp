/*
 * Checks the starting values of three records and the slot rules of UnitRegistry. Pointer slots
 * begin null, take an object through Set and hand it back through Get, while the save page is a
 * plain number with its own accessors and -1 as its start value.
 */
#include "engine/globals.h"

#include <gtest/gtest.h>

namespace {

TEST(GlobalRecords, StartValues) {
    UnitRegistry reg;
    for (int i = 0; i < UnitRegistry::kSlotCount; ++i) {
        EXPECT_EQ(reg.Get(static_cast<UnitSlot>(i)), nullptr) << i;
    }
    EXPECT_EQ(reg.SavePage(), -1);

    DisplayModeGlobals d;
    EXPECT_EQ(d.windowMode.load(), 2);
    EXPECT_EQ(d.resolutionIndex, 6);
    EXPECT_EQ(d.chosenHeight, 720);
    EXPECT_EQ(d.userHeight, -1);
    EXPECT_TRUE(d.letterboxAvailable.load());
    EXPECT_TRUE(d.fullScreen720Available.load());

    EngineGlobals e;
    EXPECT_EQ(e.tracker, nullptr);
    EXPECT_EQ(e.letterboxOffset, 0);
    EXPECT_EQ(e.imagePixelSize, 0);
    EXPECT_FALSE(e.showFps.load());
}

TEST(GlobalRecords, SlotsHoldObjectsAndSavePageIsSeparate) {
    UnitRegistry reg;
    int window = 0;
    reg.Set(UnitSlot::kWindow, &window);
    EXPECT_EQ(reg.Get<int>(UnitSlot::kWindow), &window);
    reg.Set(UnitSlot::kSavePage, &window);  // not a pointer slot: ignored
    EXPECT_EQ(reg.Get(UnitSlot::kSavePage), nullptr);
    reg.SetSavePage(3);
    EXPECT_EQ(reg.SavePage(), 3);
    reg.ClearSlot(UnitSlot::kWindow);
    EXPECT_EQ(reg.Get(UnitSlot::kWindow), nullptr);
    // Reset takes the save page from 3 back to -1, its start value.
    reg.Reset();
    EXPECT_EQ(reg.SavePage(), -1);
}

}  // namespace
