/*
 * Moves window, frame, volume and configuration settings between the ini file and memory. A load
 * opens the file through `OpenSettings` and hands each key to a typed read helper, which decides
 * whether to take the text, keep the caller's value or fall back to a default. A save sets its
 * keys through the matching write helpers and ends in `Save`, whose result it returns. The
 * configuration record goes through one table, `kConfigKeys`, which drives both directions, so
 * loading and saving cannot drift apart on those keys.
 */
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
// The position in each word table is the stored number, so reordering entries changes the meaning
// of existing records. Words used for reading must be upper-case, because `ReadWord` upper-cases
// the file's text before comparing.
constexpr const char* kSkipWords[] = {"READ", "ALL", "OFF"};
constexpr const char* kFpsWords[] = {"15FPS", "30FPS", "FULL", "NOSYNC"};
// Must keep the order of `kFpsWords`: mode 3 is written as "NoSync", upper-cased on reading to
// "NOSYNC" and found at index 3 again.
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
    // A path that cannot be converted to UTF-16 is treated like a file that cannot be opened.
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
    // Runs for empty text too, so a caller's value that is already out of range is also replaced.
    // For "VolumeBGM" with the range 0 to 100, "150" parses as 150, fails here and becomes 30.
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
    // "30fps" becomes "30FPS" and gives 1 with `kFpsWords`.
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
    // A number without a word, such as -1 or N, sets nothing, so the key is left as the file had
    // it.
    if (value >= 0 && static_cast<size_t>(value) < N) {
        ini.SetString(section, key, words[value]);
    }
}

// One volume key with the default used when its text is no number or lies outside 0 to 100.
struct VolumeKey {
    const char* key;
    int32_t def;
};
// The order is shared with the `volumes` arrays in `LoadFrameSettings` and `SaveFrameSettings`:
// system, BGM, SE, voice, rear. Changing it in one place only would store volumes under the wrong
// keys.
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
    // The empty folder is passed on as an empty path; appending the name to it would point at the
    // root folder instead.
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
        // Mode 2 is windowed and 0 is full screen; other text leaves the current mode alone.
        display.windowMode = 2;
    } else if (mode.Equals("OFF")) {
        display.windowMode = 0;
    }
    EngineGlobals& engine = GetEngineGlobals();
    // The two debug switches can only be turned on here. "OFF" or a missing value leaves the flag
    // as it was.
    if (ReadUpper(*ini, "Game Debug", "ShowFPS").Equals("ON")) {
        engine.showFps = true;
    }
    if (ReadUpper(*ini, "Game Debug", "CapEnable").Equals("ON")) {
        engine.capEnable = true;
    }
    const JnStringA height = Read(*ini, "Fullscreen", "UserHeight");
    if (!height.IsEmpty()) {
        // Text that is no number and heights below 720 both end as -1: "abc" gives -1, "600" gives
        // -1, "1080" stays 1080. Empty text keeps the current height.
        const int32_t h = height.ToIntDef(-1);
        display.userHeight = h < 720 ? -1 : h;
    }
}

bool SaveWindowMode() {
    const auto ini = OpenSettings(true);
    if (!ini) {
        return false;
    }
    // Every mode other than 2 is written as "OFF" and therefore reads back as 0.
    WriteBool(*ini, kGame, "WindowMode", GetDisplayModeGlobals().windowMode == 2);
    return ini->Save();
}

void LoadFrameSettings(FrameSettings& frame, SoundBank& bank) {
    const auto ini = OpenSettings(false);
    if (!ini) {
        return;
    }
    ReadWord(*ini, kGame, "FPSMode", frame.fpsMode, kFpsWords);
    // Starts from the bank's current volumes, so a key with empty text hands the same volume back
    // to its setter below.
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
    // A mode outside 0 to 3 is skipped by `WriteWord`; the volumes are still written.
    WriteWord(*ini, kGame, "FPSMode", frame.fpsMode, kFpsWritten);
    const int32_t volumes[5] = {bank.SystemVolume(), bank.BgmVolume(), bank.SeVolume(),
                                bank.VoiceVolume(), bank.RearVolume()};
    for (int i = 0; i < 5; ++i) {
        WriteInt(*ini, kGame, kVolumes[i].key, volumes[i]);
    }
    return ini->Save();
}

// The configuration keys in table order.
struct ConfigKey {
    // Selects the helper pair and also which member pointer below is set: `number` for `kInt` and
    // `kSkip`, `flag` for `kBool`. The other one is null and must not be applied to a record.
    enum Kind { kInt, kBool, kSkip } kind;
    const char* key;
    int32_t ConfigRecord::*number;
    bool ConfigRecord::*flag;
    // Passed on for `kInt` only; booleans and words keep the field's value when the text is not
    // recognised.
    int32_t def, min, max;
};
constexpr ConfigKey Int(const char* key, int32_t ConfigRecord::*field, int32_t def, int32_t min,
                        int32_t max) {
    return {ConfigKey::kInt, key, field, nullptr, def, min, max};
}
constexpr ConfigKey Bool(const char* key, bool ConfigRecord::*field) {
    return {ConfigKey::kBool, key, nullptr, field, 0, 0, 0};
}
// A row added here is both loaded and saved without further code. The defaults should agree with
// the initial values in `ConfigRecord`, since a bad number yields this default while a missing
// file leaves the record's own. "LastSavePos" spans the whole int32 range, so the range check
// rejects no value.
constexpr ConfigKey kConfigKeys[] = {
    Int("MesBoxTrans", &ConfigRecord::mesBoxTrans, 20, 0, 100),
    Int("UserTextSpeed", &ConfigRecord::userTextSpeed, 100, 0, 1000),
    Int("AutoPlayWait", &ConfigRecord::autoPlayWait, 1250, 0, 5000),
    Bool("SimpleDisplay", &ConfigRecord::simpleDisplay),
    Bool("ShowPlaceName", &ConfigRecord::showPlaceName),
    Bool("AllTextSkip", &ConfigRecord::allTextSkip),
    Bool("EffectCanSkip", &ConfigRecord::effectCanSkip),
    {ConfigKey::kSkip, "SkipMode", &ConfigRecord::skipMode, nullptr, 0, 0, 2},
    Int("RightClickType", &ConfigRecord::rightClickType, 0, 0, 4),
    Bool("ExitConfirm", &ConfigRecord::exitConfirm),
    Bool("SaveConfirm", &ConfigRecord::saveConfirm),
    Bool("LoadConfirm", &ConfigRecord::loadConfirm),
    Bool("AvgClickSound", &ConfigRecord::avgClickSound),
    Int("LastSavePos", &ConfigRecord::lastSavePos, 0, INT32_MIN, INT32_MAX),
    Int("SysSoundType", &ConfigRecord::sysSoundType, 0, 0, 9),
};

void LoadConfig(ConfigRecord& c) {
    const auto ini = OpenSettings(false);
    if (!ini) {
        return;
    }
    for (const ConfigKey& k : kConfigKeys) {
        switch (k.kind) {
            case ConfigKey::kInt:
                // `c.*k.number` picks the field of this record that the row names, so the one loop
                // serves every field.
                ReadInt(*ini, kGame, k.key, c.*k.number, k.def, k.min, k.max);
                break;
            case ConfigKey::kBool:
                ReadBool(*ini, kGame, k.key, c.*k.flag);
                break;
            case ConfigKey::kSkip:
                ReadWord(*ini, kGame, k.key, c.*k.number, kSkipWords);
                break;
        }
    }
    for (int i = 0; i < 10; ++i) {
        // Keys count from 1 and the array from 0: `voiceEnable[9]` belongs to "VoiceEnable10".
        // `SaveConfig` builds the same names.
        const std::string key = "VoiceEnable" + std::to_string(i + 1);
        ReadBool(*ini, kGame, key.c_str(), c.voiceEnable[i]);
    }
}

bool SaveConfig(const ConfigRecord& c) {
    const auto ini = OpenSettings(true);
    if (!ini) {
        return false;
    }
    for (const ConfigKey& k : kConfigKeys) {
        switch (k.kind) {
            case ConfigKey::kInt:
                WriteInt(*ini, kGame, k.key, c.*k.number);
                break;
            case ConfigKey::kBool:
                WriteBool(*ini, kGame, k.key, c.*k.flag);
                break;
            case ConfigKey::kSkip:
                // A skip mode outside 0 to 2 has no word and is not written.
                WriteWord(*ini, kGame, k.key, c.*k.number, kSkipWords);
                break;
        }
    }
    for (int i = 0; i < 10; ++i) {
        const std::string key = "VoiceEnable" + std::to_string(i + 1);
        WriteBool(*ini, kGame, key.c_str(), c.voiceEnable[i]);
    }
    return ini->Save();
}
