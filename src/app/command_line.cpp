/*
 * Turns the program's arguments into upper-case option words and lets two of them override the
 * shared display settings.
 */
#include "app/command_line.h"

#include "engine/globals.h"
#include "engine/path_helpers.h"
#include "engine/strings.h"
#include "platform/debug_output.h"

CommandLineOptions ReadCommandLineOptions() {
    CommandLineOptions result;
    const int count = GetCommandLineArgCount();
    for (int i = 1; i < count; ++i) {
        JnStringA arg = GetCommandLineArg(i);
        // The length test comes first, so an empty argument is never indexed and a lone "-" is
        // skipped.
        if (arg.Length() < 2 || (arg.CStr()[0] != '-' && arg.CStr()[0] != '/')) {
            continue;
        }
        arg.EraseFront(1);
        arg.ToUpper();
        std::string option(arg.CStr(), static_cast<size_t>(arg.Length()));
        platform::DebugOutput(option + "\n");
        if (option == "WINDOW") {
            result.window = true;
        } else if (option == "FPS") {
            result.fps = true;
        }
        result.options.push_back(std::move(option));
    }
    return result;
}

CommandLineOptions ApplyCommandLineOptions() {
    CommandLineOptions options = ReadCommandLineOptions();
    // Options only switch things on: without the word, the loaded setting stays as it is.
    if (options.window) {
        GetDisplayModeGlobals().windowMode.store(2);
    }
    if (options.fps) {
        GetEngineGlobals().showFps.store(true);
    }
    return options;
}
