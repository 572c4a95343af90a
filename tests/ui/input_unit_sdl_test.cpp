// The unit on SDL's real event path under the dummy video driver: a virtual
// joystick stands in for the game controller.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "engine/globals.h"
#include "platform/input.h"
#include "ui/input_unit.h"

namespace {

void Pump(platform::Input& input) {
    SDL_Event event;
    // Drains the whole queue, because one change to the device can put several events in it. The
    // tests pump first and call Update afterwards, so that the unit reads the new state.
    while (SDL_PollEvent(&event)) {
        input.HandleEvent(event);
    }
}

TEST(InputUnitSdl, VirtualJoystickOpensReachesTheUnitAndIsLost) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The globals are shared by the process, so a value left by an earlier test must be cleared
    // before this one checks it.
    GetEngineGlobals().joypadFound = false;
    {
        // The inner block destroys the unit and the input before SDL_Quit ends the subsystems they
        // use.
        platform::Input input;
        TDInputUnit unit;
        ASSERT_TRUE(unit.Initialize(nullptr, input));
        ASSERT_TRUE(input.HasJoystick()) << SDL_GetError();
        Pump(input);
        EXPECT_FALSE(unit.EnableJoypad(true));  // nothing attached yet

        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 32, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        SDL_JoystickGUID expected = SDL_JoystickGetDeviceGUID(index);
        Pump(input);  // the device-added event: the input opens it
        ASSERT_TRUE(unit.EnableJoypad(true));
        EXPECT_TRUE(GetEngineGlobals().joypadFound);
        EXPECT_EQ(std::memcmp(GetEngineGlobals().joypadGuid.data(), expected.data, 16), 0);

        // SDL finds a joystick by instance only while it is open, so a non-null result also shows
        // that the input opened the device.
        SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
        ASSERT_NE(joystick, nullptr);
        // Axis 0 fully left and axis 1 fully down give direction 5, as directions count clockwise
        // from 0 at up.
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, 0, -32768), 0);
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, 1, 32767), 0);
        ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, 3, SDL_PRESSED), 0);
        Pump(input);
        unit.Update(1);
        EXPECT_EQ(unit.joypadDirection, 5);  // down-left
        EXPECT_EQ(unit.direction, 5);
        EXPECT_EQ(unit.joypadButtons[3], platform::kKeyDown);
        EXPECT_TRUE(unit.IsButtonPushed(3));

        ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, 0, 0), 0);
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, 1, 0), 0);
        ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, 3, SDL_RELEASED), 0);
        Pump(input);
        unit.Update(1);
        // With the stick centred and the button up, both the direction and the button's state go
        // back to -1, the value for nothing held.
        EXPECT_EQ(unit.direction, -1);
        EXPECT_EQ(unit.buttonStates[3], -1);

        ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
        Pump(input);
        unit.Update(1);
        EXPECT_FALSE(unit.joypadOpen);
        EXPECT_EQ(unit.joypadDirection, -1);
        unit.Finalize();
        EXPECT_FALSE(input.IsStarted());
    }
    SDL_Quit();
}

// A device already there when the input starts is opened by the start.
TEST(InputUnitSdl, JoystickPresentAtTheStartIsOpened) {
    // The joystick subsystem is started here as well, since the virtual device is attached before
    // an Input exists.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    {
        platform::Input input;
        TDInputUnit unit;
        ASSERT_TRUE(unit.Initialize(nullptr, input));
        EXPECT_TRUE(unit.EnableJoypad(true));  // before any event was pumped
        Pump(input);                           // its device-added event changes nothing
        unit.Update(1);
        EXPECT_TRUE(unit.joypadOpen);
        unit.Finalize();
    }
    SDL_JoystickDetachVirtual(index);
    SDL_Quit();
}

}  // namespace
