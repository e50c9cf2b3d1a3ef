// The status record and versions as the driver builds them (no Win32, no exceptions).
#include <gtest/gtest.h>

#include "qoapal/kernel/component.h"
#include "qoregitools/version.h"

namespace {

// The first negative code wins: -52000 replaces the positive 240000, while the later -52005 is
// refused and leaves file and line as they were. The return value tells whether the record was
// taken.
TEST(KernelStatus, RecordsTheDriverComponentByTheSetCodeRule) {
    nQOAPALS100::tStatus status;
    EXPECT_TRUE(nQOAPAL000::recordFailure(status, 240000, "qoRegiTools/Registration", 10));
    EXPECT_TRUE(nQOAPAL000::recordFailure(status, -52000, "qohtl/apal/Allocator", 20));
    EXPECT_FALSE(nQOAPAL000::recordFailure(status, -52005, "other", 30));
    EXPECT_EQ(status.code, -52000);
    EXPECT_STREQ(status.component, "qozr9_dri");  // 9 characters and a NUL
    EXPECT_STREQ(status.file, "qohtl/apal/Allocator");
    EXPECT_EQ(status.line, 20u);

    nQOAPALS100::tStatus bulk;
    nQOAPALS100::tStatus perRegister;
    perRegister.extension[0] = 7;
    nQOAPAL000::recordFailure(perRegister, -52022, "driver", 5);
    // Set again after recording, so the merge check does not depend on what recording does to the
    // extension.
    perRegister.extension[0] = 7;
    // The target still holds no failure, so the merge takes over both the code and the extension
    // word.
    EXPECT_TRUE(bulk.merge(perRegister));
    EXPECT_EQ(bulk.code, -52022);
    EXPECT_EQ(bulk.extension[0], 7u);
}

TEST(KernelStatus, VersionsParsePrintAndCompare) {
    nQOAPALS100::tStatus status;
    const qoregitools::Version version("18.1.0f0", status, nQOAPAL000::kDriverComponent);
    EXPECT_EQ(status.code, 0);
    EXPECT_STREQ(qoregitools::toString(version).text, "18.1.0f0");
    EXPECT_LT(qoregitools::Version("1.0.0d1", status), version);
    EXPECT_TRUE(qoregitools::Version(nullptr, status).isEmpty());

    // The status still has code 0 here, so the malformed text can record its own code under the
    // component passed in. The version itself ends up empty.
    const qoregitools::Version bad("1.x", status, nQOAPAL000::kDriverComponent);
    EXPECT_TRUE(bad.isEmpty());
    EXPECT_EQ(status.code, qoregitools::kMalformedVersion);
    EXPECT_STREQ(status.component, "qozr9_dri");
}

}  // namespace
