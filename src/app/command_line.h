#pragma once

// The program's options: every argument after the program name of two or
// more characters that starts with "-" or "/" loses that character and is
// upper-cased (ASCII letters only, double-byte characters stepped over
// whole); the result is written to the debug output, one line each.
// "WINDOW" asks for windowed mode, "FPS" for the frame-rate display; every
// other argument is ignored.
//
// Thread rule: the main thread at start-up, after `SetCommandLine` and
// `LoadWindowSettings`.

#include <string>
#include <vector>

struct CommandLineOptions {
    std::vector<std::string> options;  // every option as written to the debug output
    bool window = false;               // "WINDOW"
    bool fps = false;                  // "FPS"
};

// Reads the arguments kept by `SetCommandLine` (as code page 932 text).
CommandLineOptions ReadCommandLineOptions();

// Reads the options and lets them override the settings for this run:
// "WINDOW" sets window mode 2, "FPS" switches the frame-rate display on.
CommandLineOptions ApplyCommandLineOptions();
