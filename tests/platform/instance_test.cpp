#include "platform/instance.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/user_data_dir.h"

extern char** environ;

namespace {

using platform::InstanceLock;
using Result = InstanceLock::Result;

// Another process on the lock file, through util-linux `flock`: with
// `holdUntilClosed` it takes the lock (waiting), writes one line to its
// output and keeps the lock until its input is closed; otherwise it only
// tries the lock and exits 0 when it got it, 3 when it is taken.
class OtherProcess {
public:
    OtherProcess(const std::string& path, bool holdUntilClosed) {
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {"flock"};
        if (holdUntilClosed) {
            args.insert(args.end(), {path, "sh", "-c", "echo locked; cat >/dev/null"});
        } else {
            args.insert(args.end(), {"-n", "-E", "3", path, "true"});
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        spawned_ = posix_spawnp(&pid_, "flock", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~OtherProcess() { Wait(); }

    bool Spawned() const { return spawned_; }
    // Blocks until the holder has written its line (it holds the lock then).
    bool WaitLocked() {
        char c = 0;
        return ::read(output_, &c, 1) == 1 && c == 'l';
    }
    // Closes its input and returns its exit status (-1 when it did not exit).
    int Wait() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
        if (output_ >= 0) {
            ::close(output_);
            output_ = -1;
        }
        if (!spawned_) {
            return -1;
        }
        spawned_ = false;
        return testsupport::WaitExitStatus(pid_);
    }

private:
    pid_t pid_ = -1;
    bool spawned_ = false;
    int input_ = -1;
    int output_ = -1;
};

int TryFromOtherProcess(const std::string& path) {
    OtherProcess other(path, false);
    EXPECT_TRUE(other.Spawned());
    return other.Wait();
}

TEST(InstanceLock, SecondLockOnTheSameFileIsRefusedUntilTheFirstIsReleased) {
    testsupport::TempDir dir;
    const std::string path = (dir / "app.lock").string();
    InstanceLock first;
    InstanceLock second;
    ASSERT_EQ(first.Acquire(path), Result::kHeld);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(second.Acquire(path), Result::kTaken);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(TryFromOtherProcess(path), 3);

    first.Release();
    EXPECT_FALSE(first.Held());
    EXPECT_EQ(second.Acquire(path), Result::kHeld);
    second.Release();
    EXPECT_EQ(TryFromOtherProcess(path), 0);
}

TEST(InstanceLock, LockHeldByAnotherProcessIsTakenUntilThatProcessEnds) {
    testsupport::TempDir dir;
    const std::string path = (dir / "app.lock").string();
    OtherProcess holder(path, true);
    ASSERT_TRUE(holder.Spawned());
    ASSERT_TRUE(holder.WaitLocked());
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire(path), Result::kTaken);
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(lock.Acquire(path), Result::kHeld);
}

TEST(InstanceLock, FileThatCannotBeMadeIsUnavailable) {
    testsupport::TempDir dir;
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire((dir / "missing/app.lock").string()), Result::kUnavailable);
    EXPECT_EQ(lock.Acquire(dir.Path().string()), Result::kUnavailable);
    EXPECT_FALSE(lock.Held());
}

TEST(SingleInstance, ClaimHoldsTheUserDataFolderLockForTheProcess) {
    testsupport::ScopedUserDataFolder user;
    const std::string path = (user / std::string(platform::kInstanceLockName)).string();
    ASSERT_TRUE(platform::ClaimSingleInstance());
    EXPECT_TRUE(std::filesystem::exists(path));
    // A second claim of this process keeps what it has.
    EXPECT_TRUE(platform::ClaimSingleInstance());
    // A second instance, in this process or another, finds it taken.
    InstanceLock second;
    EXPECT_EQ(second.Acquire(path), Result::kTaken);
    EXPECT_EQ(TryFromOtherProcess(path), 3);

    // Another user data folder does not collide.
    testsupport::ScopedUserDataFolder other;
    EXPECT_TRUE(platform::ClaimSingleInstance());
    EXPECT_EQ(second.Acquire((other / std::string(platform::kInstanceLockName)).string()),
              Result::kTaken);
}

TEST(SingleInstance, ClaimFailsWhileAnotherProcessHoldsTheLock) {
    testsupport::ScopedUserDataFolder user;
    ASSERT_FALSE(platform::UserDataFolder().empty());
    OtherProcess holder((user / std::string(platform::kInstanceLockName)).string(), true);
    ASSERT_TRUE(holder.Spawned());
    ASSERT_TRUE(holder.WaitLocked());
    EXPECT_FALSE(platform::ClaimSingleInstance());
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_TRUE(platform::ClaimSingleInstance());
}

}  // namespace
