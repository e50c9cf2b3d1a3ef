// Liveness of processes: running, exited and unreaped, gone, and not ours to open.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "helper_process.h"
#include "qoslid/ProcessChecker.h"

namespace {

using qoslid::test::HelperProcess;

TEST(ProcessChecker, RunningExitedAndMissingProcesses) {
    auto& checker = qoslid::ProcessChecker::instance();
    qoerr::Status status;
    EXPECT_EQ(checker.currentProcessId(), static_cast<std::int32_t>(::getpid()));
    EXPECT_TRUE(checker.isProcessAlive(checker.currentProcessId(), status));

    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(checker.isProcessAlive(child, status));  // exited, not reaped
    int ignored = 0;
    ::waitpid(child, &ignored, 0);
    EXPECT_FALSE(checker.isProcessAlive(child, status));  // no such process
    EXPECT_EQ(status.code, 0);

    qoerr::Status failed;
    failed.setCodeIfMoreSevere(-1);
    EXPECT_TRUE(checker.isProcessAlive(child, failed));  // unsure under an error: alive
}

TEST(ProcessChecker, AProcessOfAnotherUserIsAlive) {
    HelperProcess other;
    EXPECT_EQ(other.call("alive 1 drop"), "1");
}

}  // namespace
