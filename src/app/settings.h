#pragma once

// The settings file "DaskTrial.ini" in the user data folder and the game's
// configuration record.
//
// The file is never kept open: each reader and writer opens it through
// `JnIniFile`, reads or sets its group of keys (in a fixed order) and closes
// it. A reader of a missing file (or of a folder by that name) changes
// nothing; an empty value keeps the field; a number that is not a number or
// lies outside its range gives the key's default; a boolean ("ON", "OFF")
// or a word of another spelling keeps the field (all compared upper-cased).
// A writer creates the file when it is missing, keeps every other key,
// section and comment, and saves through the atomic save, so a failed save
// leaves the old file; a file whose read failed part-way is never saved.
//
// Thread rule: the thread that owns the settings at the time (start-up and
// exit of the application, the window's creation and shutdown, the game
// thread); nothing here locks.

#include <cstdint>
#include <string>

class SoundBank;

// The configuration of the game: edited by the configuration screen, read by
// the game. Keys in section "Game".
struct ConfigRecord {
    int32_t mesBoxTrans = 20;     // "MesBoxTrans" 0 .. 100
    int32_t userTextSpeed = 100;  // "UserTextSpeed" 0 .. 1000
    int32_t autoPlayWait = 1250;  // "AutoPlayWait" 0 .. 5000
    bool simpleDisplay = false;   // "SimpleDisplay"
    bool showPlaceName = false;   // "ShowPlaceName"
    bool allTextSkip = false;     // "AllTextSkip"
    bool effectCanSkip = true;    // "EffectCanSkip"
    int32_t skipMode = 0;         // "SkipMode": "READ" 0, "ALL" 1, "OFF" 2
    int32_t rightClickType = 0;   // "RightClickType" 0 .. 4
    bool exitConfirm = true;      // "ExitConfirm"
    bool saveConfirm = true;      // "SaveConfirm"
    bool loadConfirm = false;     // "LoadConfirm"
    bool avgClickSound = true;    // "AvgClickSound"
    int32_t lastSavePos = 0;      // "LastSavePos", any value
    int32_t sysSoundType = 0;     // "SysSoundType" 0 .. 9
    bool voiceEnable[10] = {true, true, true, true, true,
                            true, true, true, true, true};  // "VoiceEnable1" .. "VoiceEnable10"
};

// The process's configuration record (the defaults until LoadConfig).
ConfigRecord& GetConfig();

// The frame settings beside the volumes (which live in the sound bank).
struct FrameSettings {
    // "FPSMode": "15FPS" 0, "30FPS" 1, "FULL" 2, "NOSYNC" 3.
    int32_t fpsMode = 2;
};

// The path of the settings file; empty without a user data folder.
std::string SettingsPath();

// "Game" "WindowMode", "Game Debug" "ShowFPS" and "CapEnable", "Fullscreen"
// "UserHeight" into the display-mode and engine globals.
void LoadWindowSettings();
// "Game" "WindowMode": "ON" for windowed (mode 2), else "OFF". False when
// the file could not be written.
bool SaveWindowMode();

// "FPSMode" and the five volumes (the system volume stored in the bank, the
// others through its setters, so playing sounds follow at once).
void LoadFrameSettings(FrameSettings& frame, SoundBank& bank);
bool SaveFrameSettings(const FrameSettings& frame, const SoundBank& bank);

void LoadConfig(ConfigRecord& config = GetConfig());
bool SaveConfig(const ConfigRecord& config = GetConfig());
