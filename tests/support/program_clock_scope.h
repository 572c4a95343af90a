#pragma once

// Installs a program clock for one test and puts the system clock back.

#include "platform/clock.h"

namespace testsupport {

class ProgramClockScope {
public:
    explicit ProgramClockScope(platform::Clock& clock) { platform::SetProgramClock(clock); }
    ~ProgramClockScope() { platform::SetProgramClock(platform::SystemClock()); }
    ProgramClockScope(const ProgramClockScope&) = delete;
    ProgramClockScope& operator=(const ProgramClockScope&) = delete;
};

}  // namespace testsupport
