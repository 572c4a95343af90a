/*
 * Drives a script engine through a story without a player, and checks that its records survive
 * saving, reloading and skipping ahead. The play loop alternates between running the engine and
 * answering the stop it yielded at, with the answers and counters kept in the caller's StoryPlay.
 * Reload and jump both work through in-memory images of the records, and the snapshot functions
 * compare two worlds record by record.
 */
#include "support/story_play.h"

#include <cstring>
#include <string>

#include "scenario/read_message_db.h"
#include "scenario/save_files.h"
#include "scenario/script_engine.h"
#include "support/record_diff.h"

namespace testsupport {

bool AnswerStop(GameState& state, StoryPlay& play) {
    if (state.stopFlag == 0) {
        return false;
    }
    if (state.waitKind == GameState::kWaitBattle) {
        state.battleResult = play.battleResult;
        state.PushValue(play.battleResult);
        play.battles += 1;
    } else {
        // With answers {2, 1}, the first two choices push 2 and 1, and later ones push 0.
        const int32_t answer =
            play.nextAnswer < play.answers.size() ? play.answers[play.nextAnswer++] : 0;
        state.PushValue(answer);
        play.choices += 1;
    }
    // Left set, the flag would make the next call push a second answer for the same stop.
    state.stopFlag = 0;
    return true;
}

bool PlayToEnd(ScriptWorld& world, StoryPlay& play, const std::function<void()>& atYield) {
    // The count lives in `play`, so the limit covers all calls made with the same StoryPlay, not
    // each call alone.
    while (play.runs < play.runLimit) {
        play.runs += 1;
        // The engine is fetched anew on each pass because `atYield` may replace it, as
        // SaveAndReload does.
        if (world.Engine().Run()) {
            return true;
        }
        if (atYield) {
            atYield();
        }
        AnswerStop(world.State(), play);
    }
    return false;
}

bool SaveAndReload(ScriptWorld& world) {
    std::vector<uint8_t> image;
    if (!BuildSaveImage(world.State(), world.SceneStart(), nullptr, 0, image)) {
        return false;
    }
    // Read now, since NewEngine deletes the engine that holds the setting.
    const bool stateOnly = world.Engine().StateOnly();
    // The two fill patterns differ, so a field the image does not restore keeps recognisable bytes
    // that tell which record it belongs to.
    std::memset(static_cast<void*>(&world.State()), 0xA5, sizeof(GameState));
    std::memset(static_cast<void*>(&world.SceneStart()), 0x5A, sizeof(GameState));
    if (!ParseSaveImage(image.data(), image.size(), &world.State(), &world.SceneStart(), nullptr,
                        nullptr)) {
        return false;
    }
    ScriptEngine& e = world.NewEngine();
    e.SetStateOnly(stateOnly);
    e.LoadSceneTable();
    return e.ResumeAfterLoad();
}

bool JumpToNextChoice(ScriptWorld& world, int64_t runLimit) {
    std::vector<uint8_t> systemImage;
    std::vector<uint8_t> saveImage;
    // Both images must exist before the first Run, as they are the only way back if no choice is
    // found.
    if (!BuildSystemImage(world.System(), world.ReadDb(), systemImage) ||
        !BuildSaveImage(world.State(), world.SceneStart(), nullptr, 0, saveImage)) {
        return false;
    }
    ScriptEngine& e = world.Engine();
    GameState& s = world.State();
    e.SetStateOnly(true);
    bool found = false;
    for (int64_t runs = 0; runs < runLimit; ++runs) {
        if (e.Run()) {
            break;
        }
        // The stop is left unanswered, so the caller can still pass it to AnswerStop.
        if (s.waitKind == 2 || s.waitKind == 3 || s.waitKind == GameState::kWaitBattle) {
            found = true;
            break;
        }
    }
    e.SetStateOnly(false);
    if (!found) {
        // The records are refilled in place, so `s` and the engine's pointers to them stay valid.
        if (!ParseSystemImage(systemImage.data(), systemImage.size(), world.System(),
                              world.ReadDb()) ||
            !ParseSaveImage(saveImage.data(), saveImage.size(), &s, &world.SceneStart(), nullptr,
                            nullptr)) {
            ADD_FAILURE() << "the images did not restore";
        }
    }
    // The runs may have taken the engine into another script than the one the state now names.
    // Skipped when the story has ended or the engine is not loaded.
    if (e.IsLoaded() && s.endFlag == 0) {
        e.LoadScript(s.scriptNumber);
    }
    return found;
}

WorldSnapshot Snapshot(ScriptWorld& world) {
    WorldSnapshot w;
    w.current = std::make_unique<GameState>(world.State());
    w.sceneStart = std::make_unique<GameState>(world.SceneStart());
    w.system = world.System();
    const uint8_t* blob = world.ReadDb().Data();
    w.readDb.assign(blob, blob + ReadMessageDb::kCapacity);
    return w;
}

::testing::AssertionResult SameWorld(const WorldSnapshot& a, const WorldSnapshot& b) {
    // The first differing record ends the comparison, so a failure message describes one record
    // even when several differ.
    std::string diff =
        DescribeRecordDifferences(GameStateFields(), a.current.get(), b.current.get());
    if (!diff.empty()) {
        return ::testing::AssertionFailure() << "current game state differs:\n" << diff;
    }
    diff = DescribeRecordDifferences(GameStateFields(), a.sceneStart.get(), b.sceneStart.get());
    if (!diff.empty()) {
        return ::testing::AssertionFailure() << "scene-start copy differs:\n" << diff;
    }
    diff = DescribeRecordDifferences(SystemRecordFields(), &a.system, &b.system);
    if (!diff.empty()) {
        return ::testing::AssertionFailure() << "system record differs:\n" << diff;
    }
    if (a.readDb != b.readDb) {
        return ::testing::AssertionFailure() << "read-message database differs";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
