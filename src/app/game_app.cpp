/*
 * Drives the program from start to finish inside one call to `InitInstance`, with the window's
 * modal loop in the middle. Settings are loaded before the command line so that options can
 * override them, and the application record is published before the window is made. A failure is
 * only noted in `startFailed_`, which `ExitInstance` turns into the exit code.
 */
#include "app/game_app.h"

#include "app/command_line.h"
#include "app/settings.h"
#include "engine/globals.h"
#include "engine/path_helpers.h"
#include "platform/instance.h"
#include "platform/message_box.h"

namespace {

// The text the window's own start-up failures show, under its caption.
constexpr const char* kInitFailed = "Initialization failed.";
constexpr const char* kGameErrorCaption = "Game Error";

// An empty folder falls back to the directory of the program file; if that is empty too, the
// current directory stays.
void MakeProgramFolderCurrent(const std::string& folder) {
    if (!folder.empty()) {
        SetCurrentDir(JnStringA(folder.c_str()).CStr());
        return;
    }
    const JnStringA module = GetModulePath();
    const JnStringA dir = ExtractFileDir(module.CStr());
    if (dir.Length() > 0) {
        SetCurrentDir(dir.CStr());
    }
}

}  // namespace

CGameApp::CGameApp(GameAppOptions options) : options_(std::move(options)) {}

CGameApp::~CGameApp() {
    ExitInstance();
}

bool CGameApp::InitInstance() {
    startFailed_ = false;
    // The common controls, the socket library (which always starts here),
    // the registry root and COM have nothing to prepare; conversions never
    // depend on the C locale.
    if (!platform::ClaimSingleInstance()) {
        startFailed_ = true;
        return false;
    }
    LoadWindowSettings();
    ApplyCommandLineOptions();

    appInfo_ = std::make_unique<AppInfo>();
    SetAppInfo(appInfo_.get());
    MakeProgramFolderCurrent(options_.programFolder);

    std::unique_ptr<GameAppWindow> window =
        options_.makeWindow ? options_.makeWindow() : std::unique_ptr<GameAppWindow>();
    if (!window) {
        startFailed_ = true;
        return false;
    }
    UnitRegistry& registry = GetUnitRegistry();
    registry.Set(UnitSlot::kWindow, window->RegistryObject());

    const bool created = window->Create(JnStringW(u"Game"), JnStringW(u"Script"));
    appInfo_->mainWindow = window->Handle();
    appInfo_->active = true;
    appInfo_->quitting = false;
    if (!created) {
        // A window the system refused: the game cannot start on it.
        platform::MessageBox(kInitFailed, kGameErrorCaption, platform::MessageBoxButtons::kOk);
        startFailed_ = true;
    } else {
        // A failed game initialisation still goes on to the loop, which `InitGame` has then asked
        // to end, so the shutdown takes the usual path.
        if (!window->InitGame()) {
            startFailed_ = true;
        }
        window->Show();
        window->StartGame();
        window->Update();
        window->RunModalLoop();
    }

    // This teardown also runs for a window whose creation was refused. The registry slot is
    // cleared last, after the window object is gone.
    window->StopGame();
    window->Shutdown();
    appInfo_->mainWindow = nullptr;
    window->Destroy();
    window.reset();
    registry.ClearSlot(UnitSlot::kWindow);

    SaveWindowMode();
    return false;
}

int CGameApp::ExitInstance() {
    if (appInfo_) {
        // The global pointer is cleared only while it still names this record. A second call, as
        // from the destructor, finds no record and just returns the code.
        if (GetAppInfo() == appInfo_.get()) {
            SetAppInfo(nullptr);
        }
        appInfo_.reset();
    }
    return startFailed_ ? kExitStartFailed : kExitOk;
}
