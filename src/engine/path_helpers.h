#pragma once

// Path and process helpers used at start-up: the current folder, the command
// line, the program's own path, the folder part of a path, file tests and
// folder creation.
//
// Narrow texts are code page 932, wide texts UTF-16. In paths both `\` and
// `/` separate folders; names that differ from the entries on disk only in
// letter case find them. The helpers report failure by false or empty text.

#include "engine/strings.h"

// Keeps the program's arguments for `GetCommandLineArg`; main calls it once,
// before other threads start. Arguments are taken as UTF-8.
void SetCommandLine(int argc, const char* const* argv);

// Sets the process's current folder; true on success.
bool SetCurrentDir(const char* path);
bool SetCurrentDirW(const char16_t* path);

// Argument `index` of the command line (0 is the program) as code page 932
// text; empty when the index is negative or not below the argument count, or
// the argument has no code page 932 form.
JnStringA GetCommandLineArg(int index);
// The number of arguments `SetCommandLine` kept (the program included).
int GetCommandLineArgCount();

// The full path of the program file; empty on failure (or, for the narrow
// form, when the path has no code page 932 form).
JnStringA GetModulePath();
JnStringW GetModulePathW();

// The folder part of a path: everything before the last separator (`\`, `/`
// or `:`; the second byte of a double-byte character is never one). The
// separator itself is kept for a root (`/`, `C:\`) and after another
// separator; a colon is always kept. Empty when there is no separator.
JnStringA ExtractFileDir(const char* path);
JnStringW ExtractFileDirW(const char16_t* path);

// True when the path names an existing file that is not a folder.
bool FileExists(const char16_t* path);

// Creates every missing folder level of the path (an absolute path starts at
// the root); true when the whole path is a folder at the end.
bool ForceDirectories(const char16_t* path);
