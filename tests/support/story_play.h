#pragma once

// Plays a story headless in a `ScriptWorld` as the adventure controller
// would in state-only mode: runs the engine, answers choices and battles,
// and offers the save-and-reload round trip and the jump to the next choice
// over the world's private records.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "scenario/game_state.h"
#include "scenario/system_record.h"
#include "support/script_world.h"

namespace testsupport {

struct StoryPlay {
    std::vector<int32_t> answers;  // choice answers in order; 0 once they run out
    size_t nextAnswer = 0;
    int32_t battleResult = 0;   // what the in-game loop gives a battle
    int64_t runLimit = 100000;  // `Run` calls before the play gives up
    // Counters.
    int64_t runs = 0;
    int64_t choices = 0;
    int64_t battles = 0;
};

// When the engine stopped at a choice (wait kind 2 or 3) or a battle (4):
// pushes the answer (the battle result, which also goes into the game state)
// and clears the stop flag, as the controller does. False when not stopped.
bool AnswerStop(GameState& state, StoryPlay& play);

// Runs until the script ends. `atYield` is called after every `Run` that did
// not end (before a stop is answered). False when the run limit was reached.
bool PlayToEnd(ScriptWorld& world, StoryPlay& play, const std::function<void()>& atYield = {});

// Saves the game state and scene-start copy into an in-memory save image,
// overwrites both records with garbage, parses the image back, and resumes
// on a new engine (scene table loaded, `ResumeAfterLoad`); state-only stays
// as it was. False when any step fails.
bool SaveAndReload(ScriptWorld& world);

// The jump to the next choice: with the system and save images taken first,
// runs state-only until the script ends, stops at a choice or battle (wait
// kind 2, 3 or 4) or `runLimit` runs are spent. True when it stopped at one;
// otherwise the system record, read-message database and both game state
// records are restored from the images. Either way the game state's script
// is loaded again afterwards. State-only is off when it returns.
bool JumpToNextChoice(ScriptWorld& world, int64_t runLimit = 100000);

// Every record of a world, for byte comparisons.
struct WorldSnapshot {
    std::unique_ptr<GameState> current;
    std::unique_ptr<GameState> sceneStart;
    SystemRecord system{};
    std::vector<uint8_t> readDb;  // the whole blob
};
WorldSnapshot Snapshot(ScriptWorld& world);
::testing::AssertionResult SameWorld(const WorldSnapshot& a, const WorldSnapshot& b);

}  // namespace testsupport
