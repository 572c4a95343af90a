#pragma once

// Starting and waiting for a child process that a test (or a benchmark)
// started. Header-only and free of GoogleTest, so the benchmarks that start
// the program use it too.

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace testsupport {

// Starts `program` with `args` (the first is the child's argv[0]) and
// exactly the environment `env` ("NAME=value" entries); with `errorFd` the
// child's standard error goes to that descriptor. The child's id, or -1 when
// it cannot be started.
inline pid_t SpawnChild(const std::string& program, std::vector<std::string> args,
                        std::vector<std::string> env, int errorFd = -1) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (errorFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    }
    pid_t pid = -1;
    const int result =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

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
