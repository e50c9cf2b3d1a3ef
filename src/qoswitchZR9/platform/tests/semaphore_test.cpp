// The plug-in's named semaphore, across real processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "qoswitchzr9/platform.h"
#include "zr9test/child_process.h"

namespace {

using qoswitchzr9::nQOAPAL000::tSemaphore;
using nQOAPALS100::tStatus;

// The name is visible to the whole machine, so the process id keeps simultaneous test runs apart.
std::string uniqueName(const char* stem) { return stem + std::to_string(::getpid()); }

// A fresh process that opens the named semaphore and posts 3.
const zr9test::ChildBody kPoster("PluginSemaphore.poster", [](const zr9test::ChildLink& link) -> int {
    tStatus own;
    tSemaphore same(link.argument(0).c_str(), own);
    // The status is tested first so that nothing is posted on a null handle. The exit code carries
    // the outcome back to the parent.
    const bool posted = own.code == 0 && ReleaseSemaphore(same.handle(), 3, nullptr) != FALSE;
    return posted ? 0 : 1;
});

TEST(PluginSemaphore, TwoProcessesShareOneCountThatStartsAtZero) {
    const std::string name = uniqueName("qoswitchZR9-test-");
    tStatus status;
    tSemaphore semaphore(name.c_str(), status);
    ASSERT_EQ(status.code, 0);
    ASSERT_NE(semaphore.handle(), nullptr);

    EXPECT_FALSE(semaphore.wait(0, status));  // count 0
    EXPECT_EQ(status.code, -52007);
    EXPECT_STREQ(status.component, "qoswitchZ");  // the record keeps 9 characters

    // The parent keeps its handle open while the child runs, so the semaphore and the three posts
    // outlive the child's own handle.
    zr9test::ChildProcess child(kPoster, {name});
    ASSERT_EQ(child.wait(), 0);

    for (int i = 0; i < 3; ++i) {
        // Each wait needs a fresh status: the one used above still holds the time-out, and a wait
        // with it would return false at once.
        tStatus waited;
        EXPECT_TRUE(semaphore.wait(1000, waited));
        EXPECT_EQ(waited.code, 0);
    }
    // The three waits have used up the three posts, so a fourth finds the count at 0 again.
    tStatus empty;
    EXPECT_FALSE(semaphore.wait(0, empty));
    EXPECT_EQ(empty.code, -52007);

    // Nothing is waited on under an error.
    EXPECT_TRUE(ReleaseSemaphore(semaphore.handle(), 1, nullptr));
    // The count is 1 here. The wait under an error must leave it untouched, otherwise the last
    // wait, with a good status, would time out.
    tStatus failed;
    failed.setCodeIfMoreSevere(-52005, "x", "y", 1);
    EXPECT_FALSE(semaphore.wait(0, failed));
    tStatus good;
    EXPECT_TRUE(semaphore.wait(0, good));
}

TEST(PluginSemaphore, CreationFailuresMapToPlatformCodes) {
    struct Case {
        std::string name;
        int32_t code;
    };
    const Case cases[] = {
        {"bad\\name", -52005},                       // no such namespace: path not found
        {std::string(300, 'x'), -52008},             // the system refuses the length
    };
    for (const Case& c : cases) {
        // Only 20 characters are traced, which keeps the 300-character name out of the failure
        // output.
        SCOPED_TRACE(c.name.substr(0, 20));
        tStatus status;
        tSemaphore semaphore(c.name.c_str(), status);
        EXPECT_EQ(status.code, c.code);
        EXPECT_EQ(semaphore.handle(), nullptr);
        EXPECT_STREQ(status.component, "qoswitchZ");  // the record keeps 9 characters
        // The status still holds the creation error, so wait returns without using the null
        // handle.
        EXPECT_FALSE(semaphore.wait(0, status));
    }
    // An error present beforehand makes the constructor return before it creates anything.
    tStatus already;
    already.setCodeIfMoreSevere(-52000, "x", "y", 1);
    tSemaphore none("never", already);
    EXPECT_EQ(none.handle(), nullptr);
}

}  // namespace
