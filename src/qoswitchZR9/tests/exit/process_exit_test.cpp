// A program that used the plug-in by resource name ends by returning from main: whatever order the
// exit takes down libraries and static objects in, the configuration expert the framework loaded
// into it is unloaded soundly and the process ends with status 0 (under the sanitizers too).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <standin/expert_install.h>

#include <string>
#include <vector>

#include "module_host.h"
#include "zr9test/error_texts_install.h"
#include "zr9test/plugin_version_install.h"

extern char** environ;

namespace {

struct Outcome {
    int status = -1;  // the exit status; -1 when the program did not exit normally (a signal, an abort)
    std::string output;
};

// Runs the program to its end, its output and errors captured together.
Outcome run(const std::vector<std::string>& arguments) {
    Outcome outcome;
    int pipe[2];
    if (::pipe(pipe) != 0) return outcome;
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, got);
        int status = 0;
        ::waitpid(pid, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(pipe[0]);
    return outcome;
}

TEST(ProcessExit, AProgramThatOpenedAModuleByResourceNameReturnsFromMainAndEndsCleanly) {
    zr9test::installErrorTexts();
    zr9test::installPluginVersion();
    standin::sysapi::installSwitchExpert();
    e2e::ModuleHost host({{"TK21", 2, "e1a7", "", "", "", ""}});
    // The exit's faults hit at times only in an unsanitized process: a few runs give them their chance.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Outcome outcome = run({EXIT_APPLICATION, "PXI1Slot2", "TK21/2-Wire 4x64 Matrix"});
        EXPECT_EQ(outcome.status, 0) << "run " << attempt << ":\n" << outcome.output;
        EXPECT_EQ(outcome.output, "") << "run " << attempt;
    }
    EXPECT_EQ(host.stop(), 0) << host.log();
}

}  // namespace
