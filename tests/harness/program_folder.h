#pragma once

// The surroundings of one in-process run of the program: a temporary
// program folder holding the sample data (tools/lib/sample_data.h), a
// temporary user data folder (`XDG_DATA_HOME`) and scripted message boxes.
// `Options` gives `CGameApp` the program folder in place of the folder of
// the test executable.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/game_app.h"
#include "platform/message_box.h"
#include "support/temp_dir.h"
#include "support/user_data_dir.h"

namespace testsupport {

class ProgramFolder {
public:
    // With `sampleData` the folder gets "Game_Pak" and "BGM" of the sample.
    explicit ProgramFolder(bool sampleData = true,
                           std::vector<platform::MessageBoxAnswer> boxAnswers = {});
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& Path() const { return program_.Path(); }
    ScopedUserDataFolder& User() { return user_; }
    platform::ScriptedMessageBoxes& Boxes() { return boxes_; }
    bool SampleWritten() const { return sampleWritten_; }

    GameAppOptions Options(std::function<std::unique_ptr<GameAppWindow>()> makeWindow) const;

private:
    TempDir program_;
    ScopedUserDataFolder user_;
    platform::ScriptedMessageBoxes boxes_;
    std::filesystem::path savedCurrent_;
    bool sampleWritten_ = false;
};

}  // namespace testsupport
