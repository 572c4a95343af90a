/*
 * Runs a story without a display and reports it as a list of events, with a command-line front end
 * on top. RunLvrun turns arguments into RunOptions, whose callbacks print events and read answers.
 * RunStory drives the script engine from one yield to the next, lets PageWatcher work out what
 * changed on the page, and answers choices and battles by pushing a value back. The game state is
 * shared through GetGameState, so DescribeFinalState has to be called after the run and before
 * another one resets it.
 */
#include "story_runner.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string_view>

#include "engine/file_system.h"
#include "engine/game_exceptions.h"
#include "engine/globals.h"
#include "engine/random.h"
#include "engine/strings.h"
#include "platform/files.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/save_files.h"
#include "scenario/script_engine.h"
#include "scenario/system_record.h"

namespace tools {

namespace {

// Text that cannot be converted becomes a default-constructed string, with no error reported here.
JnStringW Wide(const std::string& utf8) {
    std::u16string w;
    if (!platform::Utf8ToUtf16(utf8, w)) {
        return JnStringW();
    }
    return JnStringW(w.c_str());
}

// A regular file is opened as a pack and a directory as a folder; a path that is neither fails
// without touching the file system object.
bool Mount(JnFileSystem& fs, const std::string& path) {
    if (platform::IsRegularFile(path)) {
        return fs.SetPack(Wide(path));
    }
    if (!platform::IsDirectory(path)) {
        return false;
    }
    return fs.SetFolder(Wide(path));
}

// Follows the page of the game state and reports what was added to it since
// the last look: new text, moves to the next line, and a new page.
class PageWatcher {
public:
    // Compares the page with what was reported before and appends the difference. If "Hello" was
    // reported and the line now reads "Hello there", the event carries " there"; if it reads
    // "Bye", the old text is gone and a page event comes first. Call it after each engine run,
    // because changes between two looks are merged.
    void Look(const GameState& s, std::vector<RunEvent>& events) {
        // The line number is clamped so that it can index both the page text and printed_.
        const int32_t last =
            std::min<int32_t>(std::max<int32_t>(s.pageLine, 0), GameState::kPageLines - 1);
        // A page counts as new when the current line moved back, or when a line already reported
        // no longer begins with its reported text.
        bool flushed = last < line_;
        for (int32_t i = 0; i <= line_ && !flushed; ++i) {
            if (std::string_view(Line(s, i)).substr(0, printed_[i].size()) != printed_[i]) {
                flushed = true;
            }
        }
        if (flushed) {
            events.push_back({RunEvent::Kind::kPage, {}, {}, -1, -1});
            // The old page's text must be forgotten before the loop below, which would otherwise
            // compare the new page with it and lose text.
            for (auto& p : printed_) {
                p.clear();
            }
            line_ = 0;
        }
        for (;;) {
            const std::string current = Line(s, line_);
            if (current.size() > printed_[line_].size()) {
                events.push_back(
                    {RunEvent::Kind::kText, current.substr(printed_[line_].size()), {}, -1, -1});
                printed_[line_] = current;
            }
            if (line_ >= last) {
                break;
            }
            events.push_back({RunEvent::Kind::kNewLine, {}, {}, -1, -1});
            ++line_;
        }
    }

private:
    static std::string Line(const GameState& s, int32_t i) {
        // The length is bounded, so a line without a terminator is not read beyond kLineBytes + 1
        // bytes.
        return std::string(s.pageText[i], strnlen(s.pageText[i], GameState::kLineBytes + 1));
    }
    // Text already reported for each line of the current page; line_ is the line reached so far.
    std::string printed_[GameState::kPageLines];
    int32_t line_ = 0;
};

}  // namespace

// Plays from a scene or a save slot until the script ends, something fails or the yield limit is
// reached. Failures come back as ok = false with an error event at the end of the list, including
// script exceptions thrown inside the try block.
RunResult RunStory(const RunOptions& options) {
    RunResult result;
    std::vector<RunEvent>& events = result.events;
    // Index of the first event not yet passed to onEvent. Events are collected in the result and
    // forwarded from there in order, so calling report() again does not repeat any.
    size_t reported = 0;
    auto report = [&]() {
        for (; reported < events.size(); ++reported) {
            if (options.onEvent) {
                options.onEvent(events[reported]);
            }
        }
    };
    auto fail = [&](const std::string& message) {
        result.ok = false;
        events.push_back({RunEvent::Kind::kError, message, {}, -1, -1});
        report();
        return result;
    };

    // The engine context keeps a pointer to this object, so it is declared before the engine and
    // destroyed after it.
    JnFileSystem fs;
    if (!Mount(fs, options.scripts)) {
        return fail("cannot open the scripts at " + options.scripts);
    }
    // The game state and scene start state are reset for the run. The system record and
    // read-message database are passed on without a reset, so what they already hold carries over.
    GameState& state = GetGameState();
    state.Reset();
    GetSceneStartState().Reset();

    ScriptEngineContext ctx;
    ctx.state = &state;
    ctx.sceneStart = &GetSceneStartState();
    ctx.system = &GetSystemRecord();
    ctx.readDb = &GetReadMessageDb();
    ctx.files = &fs;
    ctx.random = &GameRandom();
    ctx.host = nullptr;
    ctx.tracker = GetEngineGlobals().tracker;
    ScriptEngine engine(ctx);
    engine.SetStateOnly(true);

    size_t nextChoice = 0;
    PageWatcher page;
    try {
        engine.LoadSceneTable();
        if (options.loadSlot >= 0) {
            if (!LoadGame(options.loadSlot)) {
                return fail("cannot load save slot " + std::to_string(options.loadSlot));
            }
            if (!engine.ResumeAfterLoad()) {
                return fail("the saved game cannot be resumed");
            }
        } else if (!engine.JumpToScene(options.scene.c_str())) {
            return fail("no scene \"" + options.scene + "\"");
        }

        while (result.yields < options.maxYields) {
            const bool ended = engine.Run();
            // The page is examined before the end is handled, so text printed by the final run is
            // reported ahead of the end event.
            page.Look(state, result.events);
            report();
            if (ended) {
                result.ended = true;
                result.events.push_back({RunEvent::Kind::kEnd, {}, {}, -1, -1});
                break;
            }
            // Counts runs that returned without ending the story, starting at 1. saveAtYield is
            // compared with this number.
            ++result.yields;
            if (state.stopFlag && state.waitKind == GameState::kWaitChoice) {
                RunEvent choice{RunEvent::Kind::kChoice, {}, {}, -1, -1};
                for (int i = 0; i < GameState::kChoices; ++i) {
                    const char* text = state.GetChoiceText(i);
                    // Empty slots are left out, so the answer is a zero-based index into the
                    // options that were collected.
                    if (text && *text) {
                        choice.options.push_back(text);
                    }
                }
                // A choice is reported twice: here with chosen at -1, so a listener can show the
                // menu before the answer is asked for, and again below with the answer filled in.
                result.events.push_back(choice);  // the options, before the answer
                report();
                int32_t answer = -1;
                // Prepared answers are used up first, then the ask callback is consulted. Without
                // either, the first option is taken, so an unattended run can go on.
                if (nextChoice < options.choices.size()) {
                    answer = options.choices[nextChoice++];
                } else if (options.ask) {
                    answer = options.ask(choice.options);
                } else {
                    answer = 0;
                }
                // This also stops the run when ask returns -1 at the end of input, and when the
                // choice had no options, since no index is then in range.
                if (answer < 0 || answer >= static_cast<int32_t>(choice.options.size())) {
                    return fail("no answer for the choice");
                }
                choice.chosen = answer;
                result.events.push_back(choice);
                report();
                // The wait is cleared and the answer pushed before the next Run, which continues
                // the script with that value. The battle branch follows the same steps.
                state.stopFlag = 0;
                state.waitKind = GameState::kWaitRunning;
                state.PushValue(answer);
            } else if (state.stopFlag && state.waitKind == GameState::kWaitBattle) {
                // The in-game loop answers a battle step with result 0.
                result.events.push_back({RunEvent::Kind::kBattle, {}, {}, -1, -1});
                state.battleResult = 0;
                state.stopFlag = 0;
                state.waitKind = GameState::kWaitRunning;
                state.PushValue(0);
            } else if (state.stopFlag) {
                return fail("the script stopped for an unknown reason");
            }
            // The save comes after the answer was pushed, so saving at a choice stores the state
            // with that choice already made.
            if (result.yields == options.saveAtYield) {
                if (!SaveGame(options.saveSlot, nullptr, 0)) {
                    return fail("cannot write save slot " + std::to_string(options.saveSlot));
                }
                result.events.push_back({RunEvent::Kind::kSave, {}, {}, -1, options.saveSlot});
            }
        }
    } catch (const EGameErr& e) {
        // Uses the exception's detail text when there is one, and its general message otherwise.
        return fail(std::string("script fault: ") + (e.Detail().empty() ? e.what() : e.Detail()));
    } catch (const std::exception& e) {
        return fail(std::string("script fault: ") + e.what());
    }
    // Reaching the limit is a failure, which keeps a story that loops forever from running without
    // end. An end found within the limit has already left the loop.
    if (!result.ended) {
        return fail("stopped after " + std::to_string(options.maxYields) + " yields");
    }
    // Sends the end event, which was added just before the loop was left and has not been
    // forwarded yet.
    report();
    return result;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Lists set flags by number and values that are not zero, so anything left out of those lists is
// clear or 0. The JSON form is a single line, like the events.
std::string DescribeFinalState(bool json) {
    const GameState& s = GetGameState();
    const SystemRecord& sys = GetSystemRecord();
    const ReadMessageDb& db = GetReadMessageDb();
    std::vector<int> flags, sysFlags;
    for (int n = 0; n < GameState::kGameFlagBytes * 8; ++n) {
        if (TestFlagBit(s.gameFlags, sizeof(s.gameFlags), n)) {
            flags.push_back(n);
        }
    }
    for (int n = 0; n < SystemRecord::kFlagCount; ++n) {
        if (sys.TestSystemFlag(n)) {
            sysFlags.push_back(n);
        }
    }
    std::vector<std::pair<int, int>> values;
    for (int n = 0; n < GameState::kGameValues; ++n) {
        if (s.gameValues[n] != 0) {
            values.emplace_back(n, s.gameValues[n]);
        }
    }
    std::vector<uint32_t> read;
    // The database is probed key by key for scripts 0 to 999 and ids 1 to 2047; marks outside
    // these ranges are not listed. Script 2 with id 5 has key 2 x 32768 + 5 = 65541, which the
    // text form splits back into 2:5.
    for (uint32_t script = 0; script < 1000; ++script) {
        for (uint32_t id = 1; id < 2048; ++id) {
            const uint32_t key = script * 32768 + id;
            if (db.IsRead(key)) {
                read.push_back(key);
            }
        }
    }
    std::ostringstream out;
    auto list = [&out](const auto& v) {
        for (size_t i = 0; i < v.size(); ++i) {
            out << (i ? "," : "") << v[i];
        }
    };
    if (json) {
        out << "{\"event\":\"state\",\"flags\":[";
        list(flags);
        out << "],\"values\":{";
        for (size_t i = 0; i < values.size(); ++i) {
            // The value numbers are quoted because JSON object keys must be strings.
            out << (i ? "," : "") << "\"" << values[i].first << "\":" << values[i].second;
        }
        out << "},\"systemFlags\":[";
        list(sysFlags);
        out << "],\"read\":[";
        list(read);
        out << "],\"scene\":" << JsonString(s.GetSceneName()) << "}\n";
        return out.str();
    }
    out << "flags:";
    for (int f : flags)
        out << " " << f;
    out << "\nvalues:";
    for (auto& [n, v] : values)
        out << " v" << n << "=" << v;
    out << "\nsystem flags:";
    for (int f : sysFlags)
        out << " " << f;
    out << "\nread:";
    for (uint32_t k : read)
        out << " " << (k / 32768) << ":" << (k % 32768);
    out << "\nscene: " << s.GetSceneName() << "\n";
    return out.str();
}

namespace {

const char* kUsage =
    "usage: lvrun [--scripts FOLDER|PACK] [--scene NAME] [--choose 2,1,...] [--json]\n"
    "             [--state] [--save-at N [--slot S]] [--load S]\n"
    "Plays a story in the terminal. Choices are answered from --choose (1-based)\n"
    "and then from standard input; --state prints the final flags, values and\n"
    "read marks; --save-at writes save slot S (default 1) after the Nth wait.\n";

// Accepts a whole string as a decimal number: "12" passes and "12x" does not. The empty string
// needs its own test, since strtoll would leave the end pointer on the terminator and it would
// pass as 0. The output may be changed even when the result is false.
bool ParseInt(const std::string& s, int64_t& v) {
    if (s.empty()) {
        return false;
    }
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 10);
    return end && *end == 0;
}

}  // namespace

// Returns 0 for a completed run or the help text, 1 when the story failed, and 2 for bad
// arguments. An option with a missing or out-of-range value matches no later branch and ends at
// the usage text.
int RunLvrun(const std::vector<std::string>& args, std::istream& input, std::ostream& out,
             std::ostream& err) {
    RunOptions options;
    bool json = false;
    bool state = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and advances the loop index, so that the value is not read as an
        // option itself.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        int64_t n = 0;
        if (a == "--scripts" && value(v)) {
            options.scripts = v;
        } else if (a == "--scene" && value(v)) {
            options.scene = v;
        } else if (a == "--choose" && value(v)) {
            std::stringstream ss(v);
            std::string item;
            while (std::getline(ss, item, ',')) {
                if (!ParseInt(item, n) || n < 1) {
                    err << "lvrun: --choose takes 1-based numbers\n";
                    return 2;
                }
                // Answers are typed from 1 but stored from 0: "2,1" becomes 1 and 0.
                options.choices.push_back(static_cast<int32_t>(n - 1));
            }
        } else if (a == "--json") {
            json = true;
        } else if (a == "--state") {
            state = true;
        } else if (a == "--save-at" && value(v) && ParseInt(v, n) && n >= 1) {
            options.saveAtYield = n;
        } else if (a == "--slot" && value(v) && ParseInt(v, n) && n >= 0 && n <= 72) {
            options.saveSlot = static_cast<int32_t>(n);
        } else if (a == "--load" && value(v) && ParseInt(v, n) && n >= 0 && n <= 72) {
            options.loadSlot = static_cast<int32_t>(n);
        } else if (a == "--help" || a == "-h") {
            out << kUsage;
            return 0;
        } else {
            err << kUsage;
            return 2;
        }
    }
    if (options.scripts.empty()) {
        err << "lvrun: --scripts is required\n";
        return 2;
    }
    // Asks again until the line holds a number in the menu's range. The prompt is left out in JSON
    // mode to keep one object per output line. End of input gives -1, which RunStory treats as a
    // missing answer.
    options.ask = [&input, &out, json](const std::vector<std::string>& choices) -> int32_t {
        std::string line;
        for (;;) {
            if (!json) {
                out << "> " << std::flush;
            }
            if (!std::getline(input, line)) {
                return -1;
            }
            int64_t n = 0;
            if (ParseInt(line, n) && n >= 1 && n <= static_cast<int64_t>(choices.size())) {
                return static_cast<int32_t>(n - 1);
            }
        }
    };
    // Prints events as they arrive and flushes after what it prints, so output is visible before
    // the program waits for an answer.
    options.onEvent = [&out, &err, json](const RunEvent& e) {
        if (json) {
            switch (e.kind) {
                case RunEvent::Kind::kText:
                    out << "{\"event\":\"text\",\"text\":" << JsonString(e.text) << "}\n";
                    break;
                case RunEvent::Kind::kNewLine:
                    out << "{\"event\":\"newline\"}\n";
                    break;
                case RunEvent::Kind::kPage:
                    out << "{\"event\":\"page\"}\n";
                    break;
                case RunEvent::Kind::kChoice:
                    if (e.chosen < 0) {
                        return;  // reported once answered
                    }
                    out << "{\"event\":\"choice\",\"options\":[";
                    for (size_t i = 0; i < e.options.size(); ++i) {
                        out << (i ? "," : "") << JsonString(e.options[i]);
                    }
                    // Converted back to the numbering used for typed answers.
                    out << "],\"chosen\":" << (e.chosen + 1) << "}\n";
                    break;
                case RunEvent::Kind::kBattle:
                    out << "{\"event\":\"battle\",\"result\":0}\n";
                    break;
                case RunEvent::Kind::kSave:
                    out << "{\"event\":\"save\",\"slot\":" << e.slot << "}\n";
                    break;
                case RunEvent::Kind::kEnd:
                    out << "{\"event\":\"end\"}\n";
                    break;
                case RunEvent::Kind::kError:
                    out << "{\"event\":\"error\",\"message\":" << JsonString(e.text) << "}\n";
                    break;
            }
            out << std::flush;
            return;
        }
        switch (e.kind) {
            case RunEvent::Kind::kText:
                out << e.text;
                break;
            case RunEvent::Kind::kNewLine:
                out << "\n";
                break;
            case RunEvent::Kind::kPage:
                out << "\n\n";
                break;
            case RunEvent::Kind::kChoice:
                // The first report of a choice prints the numbered menu; the second prints the
                // chosen text in brackets, with an index RunStory has already checked.
                if (e.chosen < 0) {
                    out << "\n";
                    for (size_t i = 0; i < e.options.size(); ++i) {
                        out << "  " << (i + 1) << ") " << e.options[i] << "\n";
                    }
                } else {
                    out << "[" << e.options[e.chosen] << "]\n";
                }
                break;
            case RunEvent::Kind::kBattle:
                out << "\n[battle: result 0]\n";
                break;
            case RunEvent::Kind::kSave:
                out << "\n[saved to slot " << e.slot << "]\n";
                break;
            case RunEvent::Kind::kEnd:
                out << "\n\n[the end]\n";
                break;
            case RunEvent::Kind::kError:
                // In text mode errors go to the error stream, apart from the story text. In JSON
                // mode they are objects in the normal output.
                err << "lvrun: " << e.text << "\n";
                break;
        }
        out << std::flush;
    };

    const RunResult result = RunStory(options);
    // The state is printed after a failed run too, showing how far the story got.
    if (state) {
        out << DescribeFinalState(json);
    }
    return result.ok ? 0 : 1;
}

}  // namespace tools
