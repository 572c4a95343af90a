#pragma once

// Plays a story from its compiled scripts in state-only mode, the way the
// adventure controller would but without a screen: it runs the scenario
// engine over the global game records, shows each message as the page text
// grows, answers choices from a list (or a reader), pushes the battle result
// the controller pushes, and can write or read a save slot on the way.
// `lvrun` is the command on top of it; tests call it directly.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace tools {

struct RunEvent {
    enum class Kind { kText, kNewLine, kPage, kChoice, kBattle, kSave, kEnd, kError };
    Kind kind = Kind::kText;
    std::string text;                  // kText: the new text; kError: the message
    std::vector<std::string> options;  // kChoice
    int32_t chosen = -1;               // kChoice: the index taken
    int32_t slot = -1;                 // kSave
};

struct RunOptions {
    std::string scripts;  // a folder of scr%05d.tvn and Scene.tbl, or a .pak archive
    std::string scene = "10101";
    int32_t loadSlot = -1;         // start from this save slot instead of the scene
    std::vector<int32_t> choices;  // answers in order; when used up, `ask` is asked
    // Asked for a choice when `choices` is used up: the options, returns the
    // index (0-based) or -1 to stop. Without it, the first option is taken.
    std::function<int32_t(const std::vector<std::string>&)> ask;
    int64_t saveAtYield = -1;  // write `saveSlot` after this many yields (1-based)
    int32_t saveSlot = 1;
    int64_t maxYields = 1000000;  // a story that never ends is stopped here
    // Called for every event as it happens (the events are also kept).
    std::function<void(const RunEvent&)> onEvent;
};

struct RunResult {
    bool ended = false;  // the script reached its end
    bool ok = true;      // false on a load failure, a fault or a refused answer
    std::vector<RunEvent> events;
    int64_t yields = 0;
};

// Runs the story. The global game state, scene-start copy, system record and
// read-message database hold the final state afterwards.
RunResult RunStory(const RunOptions& options);

// The final flags, values and read marks of the global records as text (or
// as one JSON object).
std::string DescribeFinalState(bool json);

// The lvrun command line: `args` without the program name; `input` is read
// for choices unless --choose answers them.
int RunLvrun(const std::vector<std::string>& args, std::istream& input, std::ostream& out,
             std::ostream& err);

// JSON string literal of a UTF-8 text.
std::string JsonString(const std::string& text);

}  // namespace tools
