#pragma once

// Waiting for a child process that a test started.

#include <sys/types.h>
#include <sys/wait.h>

namespace testsupport {

// Waits for the child to end; its exit status, or -1 when it ended by a
// signal or cannot be waited for.
inline int WaitExitStatus(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace testsupport
