#include "app/settings.h"

#include <climits>
#include <memory>

#include "engine/globals.h"
#include "engine/strings.h"
#include "engine/text_readers.h"
#include "platform/files.h"
#include "sound/sound_bank.h"

namespace {

constexpr const char* kGame = "Game";
constexpr const char* kSkipWords[] = {"READ", "ALL", "OFF"};
constexpr const char* kFpsWords[] = {"15FPS", "30FPS", "FULL", "NOSYNC"};
constexpr const char* kFpsWritten[] = {"15fps", "30fps", "Full", "NoSync"};

// The settings file opened for reading (null when there is no such file)
// or for writing (null when the path is a folder or there is no folder).
std::unique_ptr<JnIniFile> OpenSettings(bool forWriting) {
    const std::string path = SettingsPath();
    if (path.empty()) {
        return nullptr;
    }
    if (forWriting ? platform::IsDirectory(path) : !platform::IsRegularFile(path)) {
        return nullptr;
    }
    std::u16string wide;
    if (!platform::Utf8ToUtf16(path, wide)) {
        return nullptr;
    }
    return std::make_unique<JnIniFile>(JnStringW(wide.c_str()));
}

JnStringA Read(const JnIniFile& ini, const char* section, const char* key) {
    return ini.GetString(section, key, "");
}

JnStringA ReadUpper(const JnIniFile& ini, const char* section, const char* key) {
    JnStringA text = Read(ini, section, key);
    text.ToUpper();
    return text;
}

// Empty keeps the value; a number outside the range, or none, is the default.
void ReadInt(const JnIniFile& ini, const char* section, const char* key, int32_t& value,
             int32_t def, int32_t min, int32_t max) {
    const JnStringA text = Read(ini, section, key);
    if (!text.IsEmpty()) {
        value = text.ToIntDef(def);
    }
    if (value < min || value > max) {
        value = def;
    }
}

// "ON" and "OFF" in any case; anything else keeps the value.
void ReadBool(const JnIniFile& ini, const char* section, const char* key, bool& value) {
    const JnStringA text = ReadUpper(ini, section, key);
    if (text.Equals("ON")) {
        value = true;
    } else if (text.Equals("OFF")) {
        value = false;
    }
}

// One of `words` (upper-cased) gives its index; anything else keeps the value.
template <size_t N>
void ReadWord(const JnIniFile& ini, const char* section, const char* key, int32_t& value,
              const char* const (&words)[N]) {
    const JnStringA text = ReadUpper(ini, section, key);
    for (size_t i = 0; i < N; ++i) {
        if (text.Equals(words[i])) {
            value = static_cast<int32_t>(i);
            return;
        }
    }
}

void WriteInt(JnIniFile& ini, const char* section, const char* key, int32_t value) {
    const std::string text = std::to_string(value);
    ini.SetString(section, key, text.c_str());
}

void WriteBool(JnIniFile& ini, const char* section, const char* key, bool value) {
    ini.SetString(section, key, value ? "ON" : "OFF");
}

template <size_t N>
void WriteWord(JnIniFile& ini, const char* section, const char* key, int32_t value,
               const char* const (&words)[N]) {
    if (value >= 0 && static_cast<size_t>(value) < N) {
        ini.SetString(section, key, words[value]);
    }
}

struct VolumeKey {
    const char* key;
    int32_t def;
};
constexpr VolumeKey kVolumes[] = {{"VolumeSys", 90},
                                  {"VolumeBGM", 30},
                                  {"VolumeSE", 90},
                                  {"VolumeVoice", 70},
                                  {"VolumeRear", 90}};

}  // namespace

ConfigRecord& GetConfig() {
    static ConfigRecord config;
    return config;
}

std::string SettingsPath() {
    const std::string folder = platform::UserDataFolder();
    return folder.empty() ? std::string() : folder + "/DaskTrial.ini";
}

void LoadWindowSettings() {
    const auto ini = OpenSettings(false);
    if (!ini) {
        return;
    }
    DisplayModeGlobals& display = GetDisplayModeGlobals();
    const JnStringA mode = ReadUpper(*ini, kGame, "WindowMode");
    if (mode.Equals("ON")) {
        display.windowMode = 2;
    } else if (mode.Equals("OFF")) {
        display.windowMode = 0;
    }
    EngineGlobals& engine = GetEngineGlobals();
    if (ReadUpper(*ini, "Game Debug", "ShowFPS").Equals("ON")) {
        engine.showFps = true;
    }
    if (ReadUpper(*ini, "Game Debug", "CapEnable").Equals("ON")) {
        engine.capEnable = true;
    }
    const JnStringA height = Read(*ini, "Fullscreen", "UserHeight");
    if (!height.IsEmpty()) {
        const int32_t h = height.ToIntDef(-1);
        display.userHeight = h < 720 ? -1 : h;
    }
}

bool SaveWindowMode() {
    const auto ini = OpenSettings(true);
    if (!ini) {
        return false;
    }
    WriteBool(*ini, kGame, "WindowMode", GetDisplayModeGlobals().windowMode == 2);
    return ini->Save();
}

void LoadFrameSettings(FrameSettings& frame, SoundBank& bank) {
    const auto ini = OpenSettings(false);
    if (!ini) {
        return;
    }
    ReadWord(*ini, kGame, "FPSMode", frame.fpsMode, kFpsWords);
    int32_t volumes[5] = {bank.SystemVolume(), bank.BgmVolume(), bank.SeVolume(),
                          bank.VoiceVolume(), bank.RearVolume()};
    for (int i = 0; i < 5; ++i) {
        ReadInt(*ini, kGame, kVolumes[i].key, volumes[i], kVolumes[i].def, 0, 100);
    }
    bank.SetSystemVolume(volumes[0]);
    bank.SetBgmVolume(volumes[1]);
    bank.SetSeVolume(volumes[2]);
    bank.SetVoiceVolume(volumes[3]);
    bank.SetRearVolume(volumes[4]);
}

bool SaveFrameSettings(const FrameSettings& frame, const SoundBank& bank) {
    const auto ini = OpenSettings(true);
    if (!ini) {
        return false;
    }
    WriteWord(*ini, kGame, "FPSMode", frame.fpsMode, kFpsWritten);
    const int32_t volumes[5] = {bank.SystemVolume(), bank.BgmVolume(), bank.SeVolume(),
                                bank.VoiceVolume(), bank.RearVolume()};
    for (int i = 0; i < 5; ++i) {
        WriteInt(*ini, kGame, kVolumes[i].key, volumes[i]);
    }
    return ini->Save();
}

void LoadConfig(ConfigRecord& c) {
    const auto ini = OpenSettings(false);
    if (!ini) {
        return;
    }
    ReadInt(*ini, kGame, "MesBoxTrans", c.mesBoxTrans, 20, 0, 100);
    ReadInt(*ini, kGame, "UserTextSpeed", c.userTextSpeed, 100, 0, 1000);
    ReadInt(*ini, kGame, "AutoPlayWait", c.autoPlayWait, 1250, 0, 5000);
    ReadBool(*ini, kGame, "SimpleDisplay", c.simpleDisplay);
    ReadBool(*ini, kGame, "ShowPlaceName", c.showPlaceName);
    ReadBool(*ini, kGame, "AllTextSkip", c.allTextSkip);
    ReadBool(*ini, kGame, "EffectCanSkip", c.effectCanSkip);
    ReadWord(*ini, kGame, "SkipMode", c.skipMode, kSkipWords);
    ReadInt(*ini, kGame, "RightClickType", c.rightClickType, 0, 0, 4);
    ReadBool(*ini, kGame, "ExitConfirm", c.exitConfirm);
    ReadBool(*ini, kGame, "SaveConfirm", c.saveConfirm);
    ReadBool(*ini, kGame, "LoadConfirm", c.loadConfirm);
    ReadBool(*ini, kGame, "AvgClickSound", c.avgClickSound);
    ReadInt(*ini, kGame, "LastSavePos", c.lastSavePos, 0, INT32_MIN, INT32_MAX);
    ReadInt(*ini, kGame, "SysSoundType", c.sysSoundType, 0, 0, 9);
    for (int i = 0; i < 10; ++i) {
        const std::string key = "VoiceEnable" + std::to_string(i + 1);
        ReadBool(*ini, kGame, key.c_str(), c.voiceEnable[i]);
    }
}

bool SaveConfig(const ConfigRecord& c) {
    const auto ini = OpenSettings(true);
    if (!ini) {
        return false;
    }
    WriteInt(*ini, kGame, "MesBoxTrans", c.mesBoxTrans);
    WriteInt(*ini, kGame, "UserTextSpeed", c.userTextSpeed);
    WriteInt(*ini, kGame, "AutoPlayWait", c.autoPlayWait);
    WriteBool(*ini, kGame, "SimpleDisplay", c.simpleDisplay);
    WriteBool(*ini, kGame, "ShowPlaceName", c.showPlaceName);
    WriteBool(*ini, kGame, "AllTextSkip", c.allTextSkip);
    WriteBool(*ini, kGame, "EffectCanSkip", c.effectCanSkip);
    WriteWord(*ini, kGame, "SkipMode", c.skipMode, kSkipWords);
    WriteInt(*ini, kGame, "RightClickType", c.rightClickType);
    WriteBool(*ini, kGame, "ExitConfirm", c.exitConfirm);
    WriteBool(*ini, kGame, "SaveConfirm", c.saveConfirm);
    WriteBool(*ini, kGame, "LoadConfirm", c.loadConfirm);
    WriteBool(*ini, kGame, "AvgClickSound", c.avgClickSound);
    WriteInt(*ini, kGame, "LastSavePos", c.lastSavePos);
    WriteInt(*ini, kGame, "SysSoundType", c.sysSoundType);
    for (int i = 0; i < 10; ++i) {
        const std::string key = "VoiceEnable" + std::to_string(i + 1);
        WriteBool(*ini, kGame, key.c_str(), c.voiceEnable[i]);
    }
    return ini->Save();
}
