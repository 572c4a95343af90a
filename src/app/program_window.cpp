/*
 * Ties the game window to its platform host and hands the program's start, run and stop calls on
 * to the two. The constructor wires services and the message handler; Create must come before
 * InitGame, since it supplies the display. Window messages flow from the host into
 * CGameWnd::HandleMessage.
 */
#include "app/program_window.h"

#include "platform/display.h"
#include "platform/input.h"
#include "platform/sdl_presenter.h"

ProgramGameWindow::ProgramGameWindow(GameWindowStartup startup) : startup_(std::move(startup)) {
    // The startup record points at a member, and the handler below captures this object, so it
    // must stay at one address for its lifetime.
    startup_.host = &host_;
    GameWindowServices services;
    services.input = &platform::SystemInput();
    services.messages = &host_.Messages();
    services.startup = &startup_;
    window_ = std::make_unique<CGameWnd>(services);
    host_.Window().SetMessageHandler(
        [this](const platform::Message& message) { window_->HandleMessage(message); });
}

ProgramGameWindow::~ProgramGameWindow() {
    window_.reset();  // before the host: the window's parts destroy the system window
}

bool ProgramGameWindow::Create(const JnStringW& mainBase, const JnStringW& scriptBase) {
    // The SDL display is queried on the main thread, once SDL video can run.
    startup_.display = &platform::SdlDisplay();
    return window_->Create(mainBase, scriptBase);
}

void* ProgramGameWindow::Handle() {
    return host_.Handle();
}

bool ProgramGameWindow::InitGame() {
    return window_->InitGame();
}

void ProgramGameWindow::Show() {
    window_->Show();
}

void ProgramGameWindow::StartGame() {
    window_->StartGame();
}

void ProgramGameWindow::Update() {
    // Without a presenter there is nothing to show.
    if (platform::SdlPresenter* presenter = host_.SdlPresenter()) {
        presenter->PresentPending();
    }
}

int ProgramGameWindow::RunModalLoop() {
    return host_.Window().RunModalLoop();
}

void ProgramGameWindow::StopGame() {
    window_->StopGame();
}

void ProgramGameWindow::Shutdown() {
    window_->Shutdown();
}

void ProgramGameWindow::Destroy() {
    host_.Destroy();
}

// Gives the inner game window, not this wrapper.
void* ProgramGameWindow::RegistryObject() {
    return window_.get();
}
