#pragma once

// `CGameApp`: the program's whole life on the main thread. `InitInstance`
// prepares the process, refuses a second instance, reads the window
// settings and the command line, makes the game window, starts the game,
// runs the window's modal loop until the game ends, shuts everything down in
// order and writes the window mode back; `ExitInstance` then releases the
// application record and gives the process's exit code.
//
// The window is reached through `GameAppWindow`, which the program fills
// with the real game window and tests with a recording fake.
//
// Thread rule: the main thread (the window thread) only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/strings.h"

struct AppInfo;

// The game window as the application drives it, in the order of the calls.
class GameAppWindow {
public:
    virtual ~GameAppWindow() = default;
    // Makes the system window and the device objects for the main data base
    // name and the script base name; false when the window was refused.
    virtual bool Create(const JnStringW& mainBase, const JnStringW& scriptBase) = 0;
    // The system window's handle (null before `Create` or when it failed).
    virtual void* Handle() = 0;
    // Game initialisation; it reports its own failures and then asks the
    // loop to end. False when it failed.
    virtual bool InitGame() = 0;
    virtual void Show() = 0;
    virtual void StartGame() = 0;
    // Paints once.
    virtual void Update() = 0;
    // Dispatches window messages until the loop is ended or a quit arrives.
    virtual int RunModalLoop() = 0;
    virtual void StopGame() = 0;
    virtual void Shutdown() = 0;
    // Destroys the system window.
    virtual void Destroy() = 0;
    // What registry slot 2 holds while the window exists (the window object).
    virtual void* RegistryObject() = 0;
};

struct GameAppOptions {
    // Makes the window object; null (or a null result) ends the start-up.
    std::function<std::unique_ptr<GameAppWindow>()> makeWindow;
    // The folder made the current directory; empty: the program file's folder.
    std::string programFolder;
};

class CGameApp {
public:
    // Exit codes of the process.
    static constexpr int kExitOk = 0;
    static constexpr int kExitStartFailed = 1;

    explicit CGameApp(GameAppOptions options);
    ~CGameApp();
    CGameApp(const CGameApp&) = delete;
    CGameApp& operator=(const CGameApp&) = delete;

    // Runs the program's life; always false (the framework runs no loop of
    // its own afterwards).
    bool InitInstance();
    // Deletes the application record; the process's exit code: 0, or 1 when
    // the start-up failed (a second instance, no window, a failed window or
    // game initialisation).
    int ExitInstance();

    bool StartFailed() const { return startFailed_; }

private:
    GameAppOptions options_;
    std::unique_ptr<AppInfo> appInfo_;
    bool startFailed_ = false;
};
