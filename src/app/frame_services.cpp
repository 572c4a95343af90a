#include "app/frame_services.h"

#include "sound/sound_bank.h"

void SoundBankFades::UpdateFades(int32_t ticks) {
    bank_.UpdateFades(ticks);
}
