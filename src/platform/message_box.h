#pragma once

// Modal message boxes.
//
// `MessageBox` shows the text with SDL's message box, owned by the game
// window when one exists, and returns the button pressed. A box closed
// without a button answers Cancel when it has one, else OK. When no box can
// be shown (no display), the caption and text go to standard error as one
// line and the answer is OK.
//
// Scripted answers: while a `ScriptedMessageBoxes` lives (tests), or when the
// environment variable "LUMIVANE_MESSAGE_BOXES" is set for a run of the real
// program, no box is shown: every box is recorded and takes the next answer
// of the script. A box with only OK answers OK whatever its entry says; once
// the script is used up every box answers OK. The variable holds the answers
// separated by commas, "ok" or "cancel" (letter case ignored; anything else
// counts as "ok"); an empty value answers OK to every box. With it, each box
// is also written as a line to the file "LUMIVANE_MESSAGE_BOX_LOG" names, when
// that is set: caption, a tab, the text (line breaks as "\n"), a tab, "OK" or
// "CANCEL".
//
// Thread rule: `MessageBox` only on the main thread (checked in the Debug
// build), as SDL's message boxes need; a scripted box obeys the same rule.
// `ScriptedMessageBoxes` may be read from any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace platform {

enum class MessageBoxButtons : uint8_t { kOk, kOkCancel };

// The Windows answer numbers.
enum class MessageBoxAnswer : int32_t { kOk = 1, kCancel = 2 };

// `text` and `caption` are UTF-8.
MessageBoxAnswer MessageBox(std::string_view text, std::string_view caption,
                            MessageBoxButtons buttons);

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    MessageBoxButtons buttons = MessageBoxButtons::kOk;
    MessageBoxAnswer answer = MessageBoxAnswer::kOk;
};

// Answers every box from its script while it lives; scripts nest, the newest
// answers.
class ScriptedMessageBoxes {
public:
    explicit ScriptedMessageBoxes(std::vector<MessageBoxAnswer> script = {});
    ~ScriptedMessageBoxes();
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    // Appends answers to the script.
    void Add(std::vector<MessageBoxAnswer> answers);

    std::vector<MessageBoxRecord> Records() const;

    // Records the box and gives its answer.
    MessageBoxAnswer Answer(std::string_view text, std::string_view caption,
                            MessageBoxButtons buttons);

private:
    mutable std::mutex mutex_;
    ScriptedMessageBoxes* previous_;
    std::vector<MessageBoxAnswer> script_;
    size_t next_ = 0;
    std::vector<MessageBoxRecord> records_;
};

// The window that owns the boxes shown from now on (`Window` sets it; null
// for none). Main thread only.
void SetMessageBoxOwner(SDL_Window* window);

// Reads a script in the form of "LUMIVANE_MESSAGE_BOXES".
std::vector<MessageBoxAnswer> ParseMessageBoxScript(std::string_view text);

}  // namespace platform
