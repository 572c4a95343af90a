/*
 * Forwards each frame-side call unchanged to the sound bank or window held by reference, which
 * must outlive the adapter.
 */
#include "app/frame_services.h"

#include "platform/window.h"
#include "platform/window_messages.h"
#include "sound/sound_bank.h"

void SoundBankFades::UpdateFades(int32_t ticks) {
    bank_.UpdateFades(ticks);
}

void WindowFrameMessages::PostClose() {
    window_.PostMessage(platform::kWmClose);
}

void WindowFrameMessages::PostQuit() {
    window_.PostQuit();
}
