// The folder tree of the cross-process objects lives in the machine root, which every test of a
// process shares: a test of these objects starts without the tree and leaves none behind.
#pragma once

#include <gtest/gtest.h>
#include <standin/machine_root.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "qosysq/qosysq.h"
#include "qosysq/utf.h"

namespace qoslid::test {

// Removes "<common app data>\Shared Memory" at set-up and tear-down. By tear-down the test's
// helpers have ended and its mappings and mutexes are closed, so nothing of the tree is open.
class FreshSharedObjectTree : public ::testing::Test {
protected:
    void SetUp() override { removeTree(); }
    void TearDown() override { removeTree(); }

private:
    static void removeTree() {
        qoerr::Status status;
        const std::string tree = qosysq::getCommonAppDataDirectory(status) + "\\Shared Memory";
        ASSERT_EQ(status.code, 0) << status.text();
        std::filesystem::path host;
        DWORD error = 0;
        ASSERT_TRUE(standin::hostPathOf(qosysq::utf8ToUtf16(tree), host, error)) << tree << ": " << error;
        std::error_code removal;
        std::filesystem::remove_all(host, removal);
        ASSERT_FALSE(removal) << host << ": " << removal.message();
    }
};

}  // namespace qoslid::test
