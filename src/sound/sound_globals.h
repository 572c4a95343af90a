#pragma once

// The process's sound device and the helpers every sound user shares: the
// volume curve, the global device with its silent buffer, and positioned
// buffers loaded from Ogg files.
//
// Thread rule: the game thread (under the window's sound mutex) or the
// window during start-up and shutdown.

#include <cstdint>

class JnFileSystem;
class JnStream;
class TDSound;
class TCustomDSoundBuffer;
class TDSoundBuffer;

// Attenuation in hundredths of a decibel for a volume percentage: 0 and below
// -10000, 100 and above 0, else linear in steps of 10 percent over the table
// 0, -152, -322, -515, -737, -1000, -1322, -1737, -2322, -3322, -6644.
int32_t VolumeToDecibels(int32_t percent);

// Makes `device` the process's sound device (unit registry slot) and gives it
// the global one-second silent buffer, registered with the engine's tracker.
// False when the silent buffer cannot be made (the device is still set).
bool InstallSoundDevice(TDSound* device);
TDSound* SoundDevice();
TDSoundBuffer* GlobalSilentBuffer();

// Each coordinate from 1 to 11 becomes 12, from -11 to -1 becomes -12.
void AdjustSoundPosition(int32_t& x, int32_t& z);

// A buffer of the Ogg data: plain for x = z = 0, else a 3D buffer at
// (x / 100, 0, z / 100). Null without a device or data, or when decoding fails.
TDSoundBuffer* CreatePositionedBuffer(JnStream* data, int32_t x, int32_t z);
// Opens name + ".ogg" from the file system, makes the positioned buffer and
// closes the file.
TDSoundBuffer* LoadOggSound(const char* name, JnFileSystem* files, int32_t x, int32_t z);
