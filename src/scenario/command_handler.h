#pragma once

// What the command handler sources (script_commands.cpp, sound_commands.cpp,
// stage_commands.cpp) share: calling a command's host service when its
// outcome asks for one.

#include "scenario/command_effects.h"
#include "scenario/script_host.h"

namespace cmdhandler {

// Calls `service` with the host when the outcome's `service` is set and a
// host is given (`ScriptEngine::Services()` gives none in state-only mode).
template <class F>
void Serve(ScriptHost* host, const cmdeffect::CommandOutcome& outcome, F&& service) {
    if (outcome.service && host != nullptr) {
        service(*host);
    }
}

}  // namespace cmdhandler
