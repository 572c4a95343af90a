/*
 * Saves the current folder on construction, writes the sample data into the temporary program
 * folder if asked, and puts the current folder back on destruction.
 */
#include "harness/program_folder.h"

#include <string>

#include "sample_data.h"

namespace testsupport {

ProgramFolder::ProgramFolder(bool sampleData, std::vector<platform::MessageBoxAnswer> boxAnswers)
    : boxes_(std::move(boxAnswers)), savedCurrent_(std::filesystem::current_path()) {
    if (sampleData) {
        std::string error;
        sampleWritten_ = tools::WriteSampleData(program_.Path().string(), &error);
    }
}

ProgramFolder::~ProgramFolder() {
    // The run made the program folder current; it goes away with this object.
    std::error_code ec;
    // Runs before the members are destroyed, so the process has left the temporary folder before
    // `program_` goes; the error_code form keeps a failure from throwing out of the destructor.
    std::filesystem::current_path(savedCurrent_, ec);
}

GameAppOptions ProgramFolder::Options(
    std::function<std::unique_ptr<GameAppWindow>()> makeWindow) const {
    GameAppOptions options;
    options.makeWindow = std::move(makeWindow);
    options.programFolder = program_.Path().string();
    return options;
}

}  // namespace testsupport
