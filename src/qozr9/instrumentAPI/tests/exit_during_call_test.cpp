// A process that ends (exit, or a return from main) while other threads are inside qozr9 calls:
// the objects those calls use live until the process is gone, so it ends cleanly.
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "qozr9/qozr9.h"
#include "zr9test/child_process.h"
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

// A fresh process that starts workers calling qozr9 and ends under them.
const zr9test::ChildBody kExitUnderCalls("ExitDuringCall.exitUnderCalls", [](const zr9test::ChildLink&) -> int {
    // The workers' opens find the test's topology data, so their calls get into a session's work.
    char name[] = "exit-probe";
    uint64_t handle = 0;
    if (qozr9_openSimulated(name, "TK21/2-wire 4x64 matrix", &handle, nullptr) != 0) return 1;
    qozr9_closeSession(handle, nullptr);
    for (int worker = 0; worker < 4; ++worker) std::thread(keepCalling, worker).detach();
    while (gCalls.load() < 4) std::this_thread::yield();
    std::exit(0);  // static destructors run while the workers are inside calls
});

TEST(ExitDuringCall, TheProcessEndsCleanlyWhileCallsRun) {
    zr9test::installTopologyData();
    for (int run = 0; run < 5; ++run) {
        zr9test::ChildProcess child(kExitUnderCalls);
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait(), 0) << "run " << run << " (-1: ended by a signal; its standard error says more)";
    }
}

}  // namespace
