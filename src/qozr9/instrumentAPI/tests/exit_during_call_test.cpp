// A process that ends (exit, or a return from main) while other threads are inside qozr9 calls:
// the objects those calls use live until the process is gone, so it ends cleanly.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "qozr9/qozr9.h"
#include "zr9test/topology_install.h"

namespace {

std::atomic<long> gCalls{0};

[[noreturn]] void keepCalling(int worker) {
    for (long round = 0;; ++round) {
        std::string name = "exit-" + std::to_string(worker) + "-" + std::to_string(round);
        uint64_t handle = 0;
        if (qozr9_openSimulated(name.data(), "TK21/2-wire 4x64 matrix", &handle, nullptr) == 0) {
            qozr9_connect(handle, "r0->c5", nullptr);
            qozr9_connect(handle, "no such channel", nullptr);
            char text[256];
            qozr9_getLastErrorJSON(handle, text, sizeof text);
            qozr9_disconnectAll(handle, nullptr);
            qozr9_closeSession(handle, nullptr);
        }
        qozr9_connect(0, "r0->c5", nullptr);
        qozr9_getLastErrorJSON(0, nullptr, 0);
        gCalls++;
    }
}

TEST(ExitDuringCall, TheProcessEndsCleanlyWhileCallsRun) {
    zr9test::installTopologyData();
    for (int run = 0; run < 5; ++run) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("ZR9_KEEP_ROOT", "1", 1);  // the machine root belongs to the parent
            for (int worker = 0; worker < 4; ++worker) std::thread(keepCalling, worker).detach();
            while (gCalls.load() < 4) std::this_thread::yield();
            std::exit(0);  // static destructors run while the workers are inside calls
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "run " << run << ": " << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                             : "status " + std::to_string(WEXITSTATUS(status)));
    }
}

}  // namespace
