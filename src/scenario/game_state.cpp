#include "scenario/game_state.h"

#include <cstring>
#include <type_traits>

#include "scenario/system_record.h"

static_assert(std::is_trivially_copyable_v<GameState>);
static_assert(std::is_standard_layout_v<GameState>);
static_assert(std::is_trivially_copyable_v<CallFrame>);

namespace {

#define GAME_STATE_FIELD(f)                                                       \
    RecordField {                                                                 \
#f, static_cast < uint32_t>(offsetof(GameState, f)), sizeof(GameState::f) \
    }

constexpr RecordField kGameStateFields[] = {
    GAME_STATE_FIELD(waitKind),
    GAME_STATE_FIELD(gameFlags),
    GAME_STATE_FIELD(startSystemFlags),
    GAME_STATE_FIELD(gameValues),
    GAME_STATE_FIELD(startSystemValues),
    GAME_STATE_FIELD(stringSlots),
    GAME_STATE_FIELD(resultReg),
    GAME_STATE_FIELD(secondReg),
    GAME_STATE_FIELD(stageNumber),
    GAME_STATE_FIELD(month),
    GAME_STATE_FIELD(day),
    GAME_STATE_FIELD(hour),
    GAME_STATE_FIELD(minute),
    GAME_STATE_FIELD(clockFraction),
    GAME_STATE_FIELD(dayPhase),
    GAME_STATE_FIELD(endMonth),
    GAME_STATE_FIELD(endDay),
    GAME_STATE_FIELD(endHour),
    GAME_STATE_FIELD(endMinute),
    GAME_STATE_FIELD(rainPower),
    GAME_STATE_FIELD(sceneName),
    GAME_STATE_FIELD(valueStack),
    GAME_STATE_FIELD(stackBase),
    GAME_STATE_FIELD(stackTop),
    GAME_STATE_FIELD(scriptNumber),
    GAME_STATE_FIELD(versionStamp),
    GAME_STATE_FIELD(programCounter),
    GAME_STATE_FIELD(endFlag),
    GAME_STATE_FIELD(stopFlag),
    GAME_STATE_FIELD(pad0),
    GAME_STATE_FIELD(frames),
    GAME_STATE_FIELD(frameCount),
    GAME_STATE_FIELD(weather),
    GAME_STATE_FIELD(backgroundCurrent),
    GAME_STATE_FIELD(backgroundPending),
    GAME_STATE_FIELD(fadeSpeed),
    GAME_STATE_FIELD(charsCurrent),
    GAME_STATE_FIELD(charsPending),
    GAME_STATE_FIELD(speakingCurrent),
    GAME_STATE_FIELD(speakingPending),
    GAME_STATE_FIELD(pad1),
    GAME_STATE_FIELD(layoutCurrent),
    GAME_STATE_FIELD(layoutPending),
    GAME_STATE_FIELD(novelMode),
    GAME_STATE_FIELD(textWindowShown),
    GAME_STATE_FIELD(sceneMarkA),
    GAME_STATE_FIELD(sceneMarkB),
    GAME_STATE_FIELD(cursorShown),
    GAME_STATE_FIELD(skipDisabled),
    GAME_STATE_FIELD(pad2),
    GAME_STATE_FIELD(placeId),
    GAME_STATE_FIELD(waitMarkKind),
    GAME_STATE_FIELD(messageText),
    GAME_STATE_FIELD(messageId),
    GAME_STATE_FIELD(messageRead),
    GAME_STATE_FIELD(pageText),
    GAME_STATE_FIELD(pageTextSizes),
    GAME_STATE_FIELD(pad3),
    GAME_STATE_FIELD(pageTextColours),
    GAME_STATE_FIELD(pageLine),
    GAME_STATE_FIELD(textSpeed),
    GAME_STATE_FIELD(textSize),
    GAME_STATE_FIELD(textColour),
    GAME_STATE_FIELD(rubyTexts),
    GAME_STATE_FIELD(rubyCount),
    GAME_STATE_FIELD(rubyColumns),
    GAME_STATE_FIELD(rubyLines),
    GAME_STATE_FIELD(rubyBaseLengths),
    GAME_STATE_FIELD(backlogLines),
    GAME_STATE_FIELD(backlogOldest),
    GAME_STATE_FIELD(backlogNewest),
    GAME_STATE_FIELD(backlogVoices),
    GAME_STATE_FIELD(choiceTexts),
    GAME_STATE_FIELD(bgmId),
    GAME_STATE_FIELD(bgmVolume),
    GAME_STATE_FIELD(voiceVolume),
    GAME_STATE_FIELD(voicePosition),
    GAME_STATE_FIELD(seVolumes),
    GAME_STATE_FIELD(sePositions),
    GAME_STATE_FIELD(envIds),
    GAME_STATE_FIELD(envVolumes),
    GAME_STATE_FIELD(envPositions),
    GAME_STATE_FIELD(envNextPositions),
    GAME_STATE_FIELD(rainSoundLevel),
    GAME_STATE_FIELD(rainVolume),
    GAME_STATE_FIELD(exSelectArg),
    GAME_STATE_FIELD(messageBoxStyle),
    GAME_STATE_FIELD(previousMessageBoxStyle),
    GAME_STATE_FIELD(flowArg),
    GAME_STATE_FIELD(battleResult),
};

#undef GAME_STATE_FIELD

// The table must tile the record: each field starts where the one before it
// ends and the last one ends at the record's size.
constexpr bool FieldsTileRecord() {
    uint32_t next = 0;
    for (const RecordField& f : kGameStateFields) {
        if (f.offset != next) {
            return false;
        }
        next = f.offset + f.size;
    }
    return next == sizeof(GameState);
}
static_assert(FieldsTileRecord());

template <class T, size_t N>
void Fill(T (&array)[N], T value) {
    for (T& v : array) {
        v = value;
    }
}

template <class T, size_t N, size_t M>
void Fill(T (&array)[N][M], T value) {
    for (auto& row : array) {
        Fill(row, value);
    }
}

bool Terminated(const char* field, size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

template <size_t N, size_t M>
bool AllTerminated(const char (&fields)[N][M], const char* name, std::string* why) {
    for (size_t i = 0; i < N; ++i) {
        if (!Terminated(fields[i], M)) {
            if (why) {
                *why = std::string(name) + "[" + std::to_string(i) + "] is not terminated";
            }
            return false;
        }
    }
    return true;
}

bool Fail(std::string* why, const char* text) {
    if (why) {
        *why = text;
    }
    return false;
}

bool StackRangeValid(int32_t base, int32_t top) {
    return base >= 0 && base <= GameState::kStackSize && top >= 0 && top <= GameState::kStackSize &&
           base <= top;
}

}  // namespace

std::span<const RecordField> GameStateFields() {
    return kGameStateFields;
}

void GameState::Reset() {
    std::memset(frames, 0, sizeof frames);
    charsCurrent.Reset();
    charsPending.Reset();
    Clear();
}

void GameState::Clear() {
    // Every byte outside the call frames to 0, then the start values that
    // differ from it.
    constexpr size_t kFramesBegin = offsetof(GameState, frames);
    constexpr size_t kFramesEnd = kFramesBegin + sizeof(frames);
    auto* bytes = reinterpret_cast<unsigned char*>(this);
    std::memset(bytes, 0, kFramesBegin);
    std::memset(bytes + kFramesEnd, 0, sizeof(GameState) - kFramesEnd);
    for (CallFrame& f : frames) {
        f.scriptNumber = 0;
        f.returnPc = 0;
        f.stackBase = 0;
        f.stackTop = 0;
    }

    month = 1;
    day = 1;
    hour = 10;
    dayPhase = kPhaseDay;
    rainPower = 100;
    endFlag = 1;
    backgroundCurrent = kBackgroundBlack;
    backgroundPending = kBackgroundBlack;
    Fill(pageTextColours, kWhite);
    Fill(backlogVoices, -1);
    previousMessageBoxStyle = -1;

    // The page is empty here, so the scene reset sends nothing to the backlog.
    ResetScene();
    ResetSound();
}

void GameState::ResetScene() {
    fadeSpeed = 100;
    charsCurrent.Reset();
    charsPending.Reset();
    std::memset(speakingCurrent, 0, sizeof speakingCurrent);
    std::memset(speakingPending, 0, sizeof speakingPending);
    layoutCurrent = 0;
    layoutPending = 0;
    novelMode = 0;
    textWindowShown = 0;
    sceneMarkA = 1;
    sceneMarkB = 1;
    cursorShown = 1;
    skipDisabled = 0;
    placeId = 0;
    waitMarkKind = 0;
    std::memset(messageText, 0, sizeof messageText);
    messageId = -1;
    messageRead = 0;
    FlushPage();
    textSpeed = kDefaultTextSpeed;
    textSize = kDefaultTextSize;
    textColour = kWhite;
    exSelectArg = 0;
    flowArg = -1;
    battleResult = 0;
}

void GameState::ResetSound() {
    bgmId = -1;
    bgmVolume = 100;
    voiceVolume = 100;
    Fill(voicePosition, 0);
    Fill(seVolumes, 100);
    Fill(sePositions, 0);
    Fill(envIds, -1);
    Fill(envVolumes, 100);
    Fill(envPositions, 0);
    Fill(envNextPositions, 0);
    rainSoundLevel = -1;
    rainVolume = 100;
}

void GameState::BacklogNewLine() {
    if (backlogOldest < 0 || backlogOldest >= kBacklogLines || backlogNewest < 0 ||
        backlogNewest >= kBacklogLines) {
        return;  // refused by Validate; never indexes out of the ring
    }
    if ((backlogNewest + 1) % kBacklogLines == backlogOldest) {
        for (int i = 0; i < kBacklogLinesPerMessage; ++i) {
            std::memset(backlogLines[(backlogOldest + i) % kBacklogLines], 0, kLineBytes + 1);
        }
        backlogOldest = (backlogOldest + kBacklogLinesPerMessage) % kBacklogLines;
    }
    backlogNewest = (backlogNewest + 1) % kBacklogLines;
    if (backlogNewest % kBacklogLinesPerMessage == 0) {
        backlogVoices[backlogNewest / kBacklogLinesPerMessage] = -1;
    }
}

void GameState::BacklogNewMessage() {
    // At most three steps for an index inside the ring.
    for (int i = 0; i < kBacklogLinesPerMessage && backlogNewest % kBacklogLinesPerMessage != 0;
         ++i) {
        BacklogNewLine();
    }
}

int32_t GameState::BacklogLineCount() const {
    const int32_t kept = backlogNewest - backlogOldest + 1;
    return backlogNewest < backlogOldest ? kept + kBacklogLines : kept;
}

void GameState::FlushPage() {
    if (pageLine > 0 || pageText[0][0] != 0) {
        BacklogNewLine();
        BacklogNewMessage();
    }
    std::memset(pageText, 0, sizeof pageText);
    std::memset(rubyTexts, 0, sizeof rubyTexts);
    std::memset(rubyColumns, 0, sizeof rubyColumns);
    std::memset(rubyLines, 0, sizeof rubyLines);
    std::memset(rubyBaseLengths, 0, sizeof rubyBaseLengths);
    pageLine = 0;
    rubyCount = 0;
}

bool GameState::Validate(std::string* why) const {
    if (waitKind < 0 || waitKind > 4) {
        return Fail(why, "wait kind outside 0..4");
    }
    if (!StackRangeValid(stackBase, stackTop)) {
        return Fail(why, "stack base and top outside 0..256 or out of order");
    }
    if (frameCount < 0 || frameCount > kMaxFrames) {
        return Fail(why, "frame count outside 0..64");
    }
    for (int32_t i = 0; i < frameCount; ++i) {
        if (!StackRangeValid(frames[i].stackBase, frames[i].stackTop)) {
            if (why) {
                *why = "call frame " + std::to_string(i) +
                       ": stack base and top outside 0..256 or out of order";
            }
            return false;
        }
    }
    if (backlogOldest < 0 || backlogOldest >= kBacklogLines || backlogNewest < 0 ||
        backlogNewest >= kBacklogLines) {
        return Fail(why, "backlog index outside 0..999");
    }
    if (rubyCount < 0 || rubyCount > kRubies) {
        return Fail(why, "ruby count outside 0..16");
    }
    if (!Terminated(sceneName, sizeof sceneName)) {
        return Fail(why, "sceneName is not terminated");
    }
    if (!Terminated(messageText, sizeof messageText)) {
        return Fail(why, "messageText is not terminated");
    }
    return AllTerminated(stringSlots, "stringSlots", why) &&
           AllTerminated(pageText, "pageText", why) && AllTerminated(rubyTexts, "rubyTexts", why) &&
           AllTerminated(backlogLines, "backlogLines", why) &&
           AllTerminated(choiceTexts, "choiceTexts", why);
}

namespace {

// Both records are reset before anything can reach them.
struct GlobalStates {
    GameState current;
    GameState sceneStart;
    GlobalStates() {
        current.Reset();
        sceneStart.Reset();
    }
};

GlobalStates& States() {
    static GlobalStates states;
    return states;
}

// Resets the records during static initialisation, as the program starts.
[[maybe_unused]] const GlobalStates& kStatesAtStart = States();

}  // namespace

GameState& GetGameState() {
    return States().current;
}

GameState& GetSceneStartState() {
    return States().sceneStart;
}

void CopySystemFlagsToGameState(GameState& state, const SystemRecord& system) {
    static_assert(sizeof state.startSystemFlags == sizeof system.systemFlags);
    std::memcpy(state.startSystemFlags, system.systemFlags, sizeof state.startSystemFlags);
}

void CopySystemValuesToGameState(GameState& state, const SystemRecord& system) {
    static_assert(sizeof state.startSystemValues == sizeof system.systemValues);
    std::memcpy(state.startSystemValues, system.systemValues, sizeof state.startSystemValues);
}

void CopySystemFlagsToGameState() {
    CopySystemFlagsToGameState(GetGameState(), GetSystemRecord());
}

void CopySystemValuesToGameState() {
    CopySystemValuesToGameState(GetGameState(), GetSystemRecord());
}
