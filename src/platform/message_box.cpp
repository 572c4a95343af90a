/*
 * Answers a request for a modal box from one of three sources, tried in order: the newest living
 * test script, a script from the environment, then SDL's own dialog. `MessageBox` picks the
 * source; both scripted paths share `NextAnswer`, so they treat a used-up script and a one-button
 * box alike. Test scripts form a linked chain headed by `g_script`, which their constructors and
 * destructors edit. Where both locks are needed, `g_scriptMutex` is taken before a script's own
 * `mutex_`. The owner window and the environment script have no lock and rely on the main-thread
 * rule.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/main_thread.h"

namespace platform {
namespace {

// Guards `g_script` and the `previous_` links of the whole chain, not the answers or records
// inside a script.
std::mutex g_scriptMutex;
ScriptedMessageBoxes* g_script = nullptr;
SDL_Window* g_owner = nullptr;

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// The next answer of a script; a box with only OK answers OK.
MessageBoxAnswer NextAnswer(const std::vector<MessageBoxAnswer>& script, size_t& next,
                            MessageBoxButtons buttons) {
    // An OK-only box still uses up its entry. With the script cancel, ok, an OK-only box takes the
    // first entry and answers OK, and the OK/Cancel box after it gets ok, not cancel.
    MessageBoxAnswer answer = MessageBoxAnswer::kOk;
    if (next < script.size()) {
        answer = script[next++];
    }
    return buttons == MessageBoxButtons::kOk ? MessageBoxAnswer::kOk : answer;
}

// The script of a run of the real program, read from the environment the
// first time a box is asked for. It answers only while no test script lives.
struct EnvironmentScript {
    bool active = false;
    std::vector<MessageBoxAnswer> script;
    size_t next = 0;
    std::string logPath;
};

// Built once, never destroyed (a box may come up during exit).
EnvironmentScript* TheEnvironmentScript() {
    static EnvironmentScript* env = [] {
        auto* e = new EnvironmentScript;
        if (const char* s = std::getenv("LUMIVANE_MESSAGE_BOXES")) {
            e->active = true;
            e->script = ParseMessageBoxScript(s);
            if (const char* log = std::getenv("LUMIVANE_MESSAGE_BOX_LOG")) {
                e->logPath = log;
            }
        }
        return e;
    }();
    return env;
}

void AppendLogLine(const std::string& path, const MessageBoxRecord& r) {
    std::string line = r.caption;
    line += '\t';
    for (char c : r.text) {
        // Line breaks are escaped and carriage returns dropped so that the text can't split a
        // record over several lines.
        if (c == '\n') {
            line += "\\n";
        } else if (c != '\r') {
            line += c;
        }
    }
    line += '\t';
    line += r.answer == MessageBoxAnswer::kCancel ? "CANCEL" : "OK";
    line += '\n';
    // Opened and closed for each record, so earlier lines are already written out if the program
    // dies later. When the file can't be opened the line is dropped and the answer is unaffected.
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

MessageBoxAnswer ShowSdlBox(std::string_view text, std::string_view caption,
                            MessageBoxButtons buttons) {
    // SDL wants null-terminated strings and a string_view need not be one; the copies must live
    // until the call returns.
    const std::string textZ(text);
    const std::string captionZ(caption);
    const bool withCancel = buttons == MessageBoxButtons::kOkCancel;
    SDL_MessageBoxButtonData buttonData[2] = {};
    buttonData[0].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    buttonData[0].buttonid = static_cast<int>(MessageBoxAnswer::kOk);
    buttonData[0].text = "OK";
    buttonData[1].flags = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttonData[1].buttonid = static_cast<int>(MessageBoxAnswer::kCancel);
    buttonData[1].text = "Cancel";
    // With a single button, Escape has to press OK, since the Cancel entry is then not passed to
    // SDL.
    if (!withCancel) {
        buttonData[0].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    SDL_MessageBoxData data = {};
    data.flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = g_owner;
    data.title = captionZ.c_str();
    data.message = textZ.c_str();
    data.numbuttons = withCancel ? 2 : 1;
    data.buttons = buttonData;
    // Starts as neither answer number (1 or 2). SDL also reports -1 for a box closed without a
    // button, so that case reaches the last return.
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) < 0) {
        // No display to show it on: the text goes where a person running the
        // program from a terminal reads it.
        std::fprintf(stderr, "%s: %s\n", captionZ.c_str(), textZ.c_str());
        std::fflush(stderr);
        return MessageBoxAnswer::kOk;
    }
    if (pressed == static_cast<int>(MessageBoxAnswer::kOk)) {
        return MessageBoxAnswer::kOk;
    }
    return withCancel ? MessageBoxAnswer::kCancel : MessageBoxAnswer::kOk;
}

}  // namespace

std::vector<MessageBoxAnswer> ParseMessageBoxScript(std::string_view text) {
    std::vector<MessageBoxAnswer> answers;
    // Without this test a blank value would pass through the loop once and yield one OK entry
    // instead of an empty script.
    if (Trim(text).empty()) {
        return answers;
    }
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string_view item =
            Trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        std::string lower;
        for (char c : item) {
            lower += AsciiLower(c);
        }
        answers.push_back(lower == "cancel" ? MessageBoxAnswer::kCancel : MessageBoxAnswer::kOk);
        if (comma == std::string_view::npos) {
            break;
        }
        // After a trailing comma this equals the text's length, which substr accepts as an empty
        // item: "cancel," gives Cancel, then OK.
        start = comma + 1;
    }
    return answers;
}

ScriptedMessageBoxes::ScriptedMessageBoxes(std::vector<MessageBoxAnswer> script)
    : script_(std::move(script)) {
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    // The link is set before the object becomes the head, both under the lock, so `MessageBox`
    // never sees a half-linked script.
    previous_ = g_script;
    g_script = this;
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() {
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    if (g_script == this) {
        g_script = previous_;
        return;
    }
    // Not the newest: unlink it from the chain.
    for (ScriptedMessageBoxes* s = g_script; s != nullptr; s = s->previous_) {
        if (s->previous_ == this) {
            s->previous_ = previous_;
            break;
        }
    }
}

void ScriptedMessageBoxes::Add(std::vector<MessageBoxAnswer> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.insert(script_.end(), answers.begin(), answers.end());
}

std::vector<MessageBoxRecord> ScriptedMessageBoxes::Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

MessageBoxAnswer ScriptedMessageBoxes::Answer(std::string_view text, std::string_view caption,
                                              MessageBoxButtons buttons) {
    std::lock_guard<std::mutex> lock(mutex_);
    const MessageBoxAnswer answer = NextAnswer(script_, next_, buttons);
    records_.push_back(MessageBoxRecord{std::string(text), std::string(caption), buttons, answer});
    return answer;
}

void SetMessageBoxOwner(SDL_Window* window) {
    CheckMainThread("SetMessageBoxOwner");
    g_owner = window;
}

MessageBoxAnswer MessageBox(std::string_view text, std::string_view caption,
                            MessageBoxButtons buttons) {
    CheckMainThread("MessageBox");
    {
        // Held through `Answer`, so a script being destroyed on another thread waits in its
        // destructor until the answer is recorded.
        std::lock_guard<std::mutex> lock(g_scriptMutex);
        if (g_script != nullptr) {
            return g_script->Answer(text, caption, buttons);
        }
    }
    EnvironmentScript* env = TheEnvironmentScript();
    if (env->active) {
        const MessageBoxRecord record{std::string(text), std::string(caption), buttons,
                                      NextAnswer(env->script, env->next, buttons)};
        if (!env->logPath.empty()) {
            AppendLogLine(env->logPath, record);
        }
        return record.answer;
    }
    return ShowSdlBox(text, caption, buttons);
}

}  // namespace platform
