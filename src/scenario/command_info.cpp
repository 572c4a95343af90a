#include "scenario/command_info.h"

// Commands: name, argument count, result count. Random's bound is limited by
// the generator: arguments above 65536 still draw only 0..65535.
const CommandInfo kCommandInfo[kCommandRowCount] = {
    {"Text", 1, 0},             // 0x40
    {"NewLine", 0, 0},          // 0x41
    {"NewPage", 0, 0},          // 0x42
    {"TextShow", 0, 0},         // 0x43
    {"TextHide", 0, 0},         // 0x44
    {"TextSpeed", 1, 0},        // 0x45
    {"NovelMode", 1, 0},        // 0x46
    {"Locate", 2, 0},           // 0x47
    {"Ruby", 2, 0},             // 0x48
    {"TextSize", 1, 0},         // 0x49
    {"TextColor", 1, 0},        // 0x4A
    {nullptr, 0, 0},            // 0x4B
    {"Wait", 1, 0},             // 0x4C
    {"KeyWait", 0, 0},          // 0x4D
    {"PageWait", 0, 0},         // 0x4E
    {"GoTitle", 0, 0},          // 0x4F
    {"GoBattle", 1, 1},         // 0x50
    {"Select", 4, 1},           // 0x51
    {"ExSelect", 1, 1},         // 0x52
    {nullptr, 0, 0},            // 0x53
    {nullptr, 0, 0},            // 0x54
    {"SkipDisable", 1, 0},      // 0x55
    {"SetStage", 1, 0},         // 0x56
    {"Random", 1, 1},           // 0x57
    {"SetAlbum", 1, 0},         // 0x58
    {"ShowCursor", 0, 0},       // 0x59
    {"HideCursor", 0, 0},       // 0x5A
    {"ShowMovie", 1, 0},        // 0x5B
    {"ShowOpening", 0, 0},      // 0x5C
    {"ShowEnding", 1, 0},       // 0x5D
    {"BacklogClear", 0, 0},     // 0x5E
    {"SetWeather", 1, 0},       // 0x5F
    {"GetWeather", 0, 1},       // 0x60
    {"SetDate", 1, 0},          // 0x61
    {"GetDate", 0, 1},          // 0x62
    {"GetMonth", 0, 1},         // 0x63
    {"GetDay", 0, 1},           // 0x64
    {"GetWeek", 0, 1},          // 0x65
    {"SetTime", 1, 0},          // 0x66
    {"GetTime", 0, 1},          // 0x67
    {"GetHour", 0, 1},          // 0x68
    {"GetMin", 0, 1},           // 0x69
    {"AddDay", 1, 0},           // 0x6A
    {"AddMin", 1, 0},           // 0x6B
    {"DateShow", 1, 0},         // 0x6C
    {"DateHide", 1, 0},         // 0x6D
    {"TimeShow", 1, 0},         // 0x6E
    {"TimeHide", 1, 0},         // 0x6F
    {"ShowPlace", 1, 0},        // 0x70
    {"SetAchievement", 1, 0},   // 0x71
    {nullptr, 0, 0},            // 0x72
    {nullptr, 0, 0},            // 0x73
    {nullptr, 0, 0},            // 0x74
    {"Voice", 1, 0},            // 0x75
    {"VoiceVol", 1, 0},         // 0x76
    {"VoicePos", 2, 0},         // 0x77
    {"BGMPlay", 1, 0},          // 0x78
    {"BGMStop", 0, 0},          // 0x79
    {"BGMPlayQ", 1, 0},         // 0x7A
    {"BGMStopQ", 0, 0},         // 0x7B
    {"BGMVol", 1, 0},           // 0x7C
    {"SongPlay", 1, 0},         // 0x7D
    {"SongStop", 0, 0},         // 0x7E
    {"SongPlayQ", 1, 0},        // 0x7F
    {"SongStopQ", 0, 0},        // 0x80
    {"SongVol", 1, 0},          // 0x81
    {"SEPlay", 2, 0},           // 0x82
    {"SEStop", 1, 0},           // 0x83
    {"SEVol", 2, 0},            // 0x84
    {"SEPos", 3, 0},            // 0x85
    {"EnvPlay", 2, 0},          // 0x86
    {"EnvStop", 1, 0},          // 0x87
    {"EnvPlayF", 2, 0},         // 0x88
    {"EnvStopF", 1, 0},         // 0x89
    {"EnvVol", 2, 0},           // 0x8A
    {"EnvPos", 3, 0},           // 0x8B
    {"RainVol", 1, 0},          // 0x8C
    {"SetRainPower", 1, 0},     // 0x8D
    {"GetRainPower", 0, 1},     // 0x8E
    {"SetRainLevel", 1, 0},     // 0x8F
    {"GetRainLevel", 0, 1},     // 0x90
    {"AddRainPower", 1, 0},     // 0x91
    {"SubRainPower", 1, 0},     // 0x92
    {"AddRainPowLv", 1, 0},     // 0x93
    {"SubRainPowLv", 1, 0},     // 0x94
    {nullptr, 0, 0},            // 0x95
    {nullptr, 0, 0},            // 0x96
    {nullptr, 0, 0},            // 0x97
    {nullptr, 0, 0},            // 0x98
    {"SetBG", 1, 0},            // 0x99
    {"SetWhite", 0, 0},         // 0x9A
    {"SetBlack", 0, 0},         // 0x9B
    {"Fade", 1, 0},             // 0x9C
    {"FadeBG", 2, 0},           // 0x9D
    {"WhiteOut", 1, 0},         // 0x9E
    {"BlackOut", 1, 0},         // 0x9F
    {"FadeSpeed", 1, 0},        // 0xA0
    {"ActionChar", 0, 0},       // 0xA1
    {"SetShowChar", 4, 0},      // 0xA2
    {"ShowCharLK", 2, 0},       // 0xA3
    {"ShowCharUL", 2, 0},       // 0xA4
    {"SetHideChar", 3, 0},      // 0xA5
    {"HideCharLK", 1, 0},       // 0xA6
    {"HideCharUL", 1, 0},       // 0xA7
    {"SetMoveChar", 3, 0},      // 0xA8
    {"MoveCharLK", 2, 0},       // 0xA9
    {"MoveCharUL", 2, 0},       // 0xAA
    {"AllMoveChar", 1, 0},      // 0xAB
    {"AllHideChar", 0, 0},      // 0xAC
    {"SetChangeChar", 2, 0},    // 0xAD
    {"ChangeChar", 2, 0},       // 0xAE
    {"SetPriority", 1, 0},      // 0xAF
    {"Effect", 1, 0},           // 0xB0
    {"AllHideCharFade", 1, 0},  // 0xB1
    {"SetAllHideChar", 0, 0},   // 0xB2
    {nullptr, 0, 0},            // 0xB3
    {nullptr, 0, 0},            // 0xB4
    {"SpeakPos", 1, 0},         // 0xB5
    {"SpeakPosAll", 0, 0},      // 0xB6
    {"SpeakClear", 0, 0},       // 0xB7
    {"SpeakOn", 1, 0},          // 0xB8
    {"SpeakOff", 0, 0},         // 0xB9
    {"SpeakChar", 1, 0},        // 0xBA
    {"ChangeMesBox", 1, 0},     // 0xBB
};

const PrimitiveInfo kPrimitiveInfo[] = {
    {0x00, "OpNop", false},
    {0x01, "OpPushInt", true},
    {0x02, "OpPop", false},
    {0x03, "OpJump", true},
    {0x04, "OpJumpIfZero", true},
    {0x05, "OpJumpIfNotZero", true},
    {0x06, "OpCall", false},
    {0x08, "OpDup", false},
    {0x09, "OpSwap", false},
    {0x0A, "OpDupUnder", false},
    {0x0B, "OpRotate", false},
    {0x0E, "OpReturn", false},
    {0x0F, "OpEnd", false},
    {0x10, "OpNot", false},
    {0x13, "OpMul", false},
    {0x14, "OpDiv", false},
    {0x15, "OpMod", false},
    {0x16, "OpAdd", false},
    {0x17, "OpSub", false},
    {0x18, "OpLess", false},
    {0x19, "OpLessEqual", false},
    {0x1A, "OpGreater", false},
    {0x1B, "OpGreaterEqual", false},
    {0x1C, "OpEqual", false},
    {0x1D, "OpNotEqual", false},
    {0x1E, "OpAnd", false},
    {0x1F, "OpOr", false},
    {0x20, "OpSetFlag", false},
    {0x21, "OpGetFlag", false},
    {0x22, "OpSetSysFlag", false},
    {0x23, "OpGetSysFlag", false},
    {0x24, "OpSetValue", false},
    {0x25, "OpGetValue", false},
    {0x26, "OpSetSysValue", false},
    {0x27, "OpGetSysValue", false},
    {0x28, "OpSetString", false},
    {0x29, "OpSignBit", false},
    {0x2A, "OpSetResult", false},
    {0x2B, "OpPushResult", false},
    {0x2C, "OpGetStartSysFlag", false},
    {0x2D, "OpGetStartSysValue", false},
    {0x2E, "OpPushAux", false},
    {0x30, "OpJumpScene", false},
    {0x3F, "OpDebugPrint", false},
};

const int kPrimitiveCount = static_cast<int>(sizeof(kPrimitiveInfo) / sizeof(kPrimitiveInfo[0]));

const CommandInfo* CommandInfoFor(int opcode) {
    if (opcode < kFirstCommandOpcode || opcode > kLastCommandOpcode) {
        return nullptr;
    }
    const CommandInfo* row = &kCommandInfo[opcode - kFirstCommandOpcode];
    return row->name ? row : nullptr;
}

int CommandOpcodeByName(std::string_view name) {
    for (int i = 0; i < kCommandRowCount; ++i) {
        if (kCommandInfo[i].name && name == kCommandInfo[i].name) {
            return kFirstCommandOpcode + i;
        }
    }
    return -1;
}

const PrimitiveInfo* PrimitiveInfoFor(int opcode) {
    for (int i = 0; i < kPrimitiveCount; ++i) {
        if (kPrimitiveInfo[i].opcode == opcode) {
            return &kPrimitiveInfo[i];
        }
    }
    return nullptr;
}

int PrimitiveOpcodeByName(std::string_view name) {
    for (int i = 0; i < kPrimitiveCount; ++i) {
        if (name == kPrimitiveInfo[i].name) {
            return kPrimitiveInfo[i].opcode;
        }
    }
    return -1;
}
