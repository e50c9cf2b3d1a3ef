// The shared device-id table and the normalisation of resource names.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "zr9test/fresh_process.h"
#include "helper_process.h"
#include "qoslid/DeviceIdTable.h"
#include "qoslid/MappedFile.h"
#include "qoslid/folders.h"
#include "qoslid/normalizeResourceName.h"

namespace {

using qoslid::test::HelperProcess;
using zr9test::runInFreshProcess;

// Checks the normalisation of resource names against a list of cases, and then the table that
// gives each device identity a number. The table lives in a mapped file that all processes share;
// deviceIdOf returns the stored id for a kind and key, or hands out the next one, starting at 1,
// and 0 means failure. The tests of the table each run in a fresh process because they count on
// that start. Two of them map the file a second time and alter it directly, to see how deviceIdOf
// treats contents it did not write.
TEST(ResourceNames, PrefixAndSuffixAreDroppedIgnoringCase) {
    struct Case {
        const char* name;
        bool strip;
        bool cut;
        const char* expected;
    };
    const Case cases[] = {
        {"DAQ::Switch1::INSTR", true, true, "Switch1"}, {"daq::x", true, true, "x"},
        {"Dev1::instr", true, true, "Dev1"},            {"A:B", true, true, "A:B"},
        {"DAQ:", true, true, "DAQ:"},                  {"DAQ::a::INSTR", false, true, "DAQ::a"},
        {"DAQ::a::INSTR", true, false, "a::INSTR"},     {"a:::INSTR", true, true, "a:"},
        {"a::INSTRx", true, true, "a::INSTRx"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        qoerr::Status status;
        qoslid::normalizeResourceName(c.name, buffer, c.strip, c.cut, status);
        EXPECT_EQ(status.code, 0);
        EXPECT_STREQ(buffer, c.expected) << c.name;
    }
    qoerr::Status status;
    qoslid::normalizeResourceName(nullptr, nullptr, true, true, status);
    EXPECT_EQ(status.code, static_cast<std::int32_t>(0xBFFA0001));
    EXPECT_NE(std::string(status.text()).find("\"kSidlInvalidResourceName\""), std::string::npos);
}

TEST(DeviceIdTable, OneLocationHasOneIdInEveryProcess) {
    runInFreshProcess([] {
        HelperProcess first;
        HelperProcess second;
        // Ids follow the order of the first requests, whichever process makes them: bus 4 gets 1,
        // bus 5 gets 2, and asking again for bus 4 from the other process gives 1.
        EXPECT_EQ(first.call("deviceid 4 0 0"), "1");
        EXPECT_EQ(second.call("deviceid 5 0 0"), "2");
        EXPECT_EQ(second.call("deviceid 4 0 0"), "1");
        qoerr::Status status;
        // This process has not used the table so far and still finds the id that the second helper
        // obtained.
        EXPECT_EQ(qoslid::deviceIdOf(qoslid::kKeyKindPciLocation, qoslid::pciLocationKey(5, 0, 0), status), 2u);
        // A module unplugged and plugged in again at the same place keeps its id; the identifier
        // kind is a different identity even with the same bytes.
        EXPECT_EQ(first.call("deviceid 5 0 0"), "2");
        EXPECT_EQ(qoslid::deviceIdOf(qoslid::kKeyKindIdentifier, qoslid::pciLocationKey(5, 0, 0), status), 3u);
        EXPECT_EQ(status.code, 0);
    });
}

TEST(DeviceIdTable, The513thIdentityFailsAndIdsAreNeverHandedOutTwice) {
    runInFreshProcess([] {
        qoerr::Status status;
        // Fills the table: bus 0 gets id 1 and bus 511 gets id 512, each asked for once.
        for (std::uint32_t bus = 0; bus < 512; ++bus) {
            const qoslid::DeviceKey key = qoslid::pciLocationKey(bus, 1, 2);
            ASSERT_EQ(qoslid::deviceIdOf(qoslid::kKeyKindPciLocation, key, status), bus + 1);
        }
        // A full table still answers for identities it knows, so bus 77 gives 78; only the unknown
        // bus 600 fails.
        EXPECT_EQ(qoslid::deviceIdOf(qoslid::kKeyKindPciLocation, qoslid::pciLocationKey(77, 1, 2), status), 78u);
        EXPECT_EQ(qoslid::deviceIdOf(qoslid::kKeyKindPciLocation, qoslid::pciLocationKey(600, 1, 2), status), 0u);
        EXPECT_EQ(status.code, -52003);
        EXPECT_NE(std::string(status.text()).find("qoapalerr_softwareFaultAPALInternalUseOnly"), std::string::npos);
    });
}

// The table is shared with every process, so its bytes are not trusted: unknown key kinds never
// match, and a nextId that would hand out 0 fails instead.
TEST(DeviceIdTable, ForeignBytesNeverMatchOrHandOutIdZero) {
    runInFreshProcess([] {
        qoerr::Status status;
        // Creates the entry for bus 1, which lands in the first slot and is altered below.
        ASSERT_EQ(qoslid::deviceIdOf(qoslid::kKeyKindPciLocation, qoslid::pciLocationKey(1, 0, 0), status), 1u);
        HelperProcess other;  // keeps the table mapped while it is rewritten here
        ASSERT_EQ(other.call("deviceid 1 0 0"), "1");
        qoslid::MappedFile raw;
        raw.open(qoslid::sharedObjectFolder(qoslid::kShmSubfolder, status) + "\\qoswitchZR9SharedMem", 12296, status);
        ASSERT_EQ(status.code, 0);
        auto* layout = static_cast<qoslid::DeviceIdTableLayout*>(raw.view);
        EXPECT_EQ(layout->version, 1u);
        // The entry now has the kind and key that the lookup below asks for. Comparing the bytes
        // alone would find it and return its id; the kind 9 must be turned down before that.
        layout->entries[0].kind = 9;
        // With no match, the lookup would go on to hand out a new id, and this value would make
        // that id 0.
        layout->nextId = 0;
        EXPECT_EQ(qoslid::deviceIdOf(9, qoslid::pciLocationKey(1, 0, 0), status), 0u);
        EXPECT_EQ(status.code, -52003);
    });
}

TEST(DeviceIdTable, ATableOfAnotherVersionIsRefused) {
    runInFreshProcess([] {
        HelperProcess other;
        // The helper creates the table, and this process does not call deviceIdOf until the
        // version has been changed, so its first use already meets the altered one.
        ASSERT_EQ(other.call("deviceid 1 0 0"), "1");
        qoerr::Status status;
        qoslid::MappedFile raw;
        raw.open(qoslid::sharedObjectFolder(qoslid::kShmSubfolder, status) + "\\qoswitchZR9SharedMem", 12296, status);
        ASSERT_EQ(status.code, 0);
        static_cast<qoslid::DeviceIdTableLayout*>(raw.view)->version = 2;
        // The location is in the table with id 1, yet the answer is 0: the version is checked
        // before any entry is used.
        EXPECT_EQ(qoslid::deviceIdOf(qoslid::kKeyKindPciLocation, qoslid::pciLocationKey(1, 0, 0), status), 0u);
        EXPECT_EQ(status.code, -52003);
    });
}

}  // namespace
