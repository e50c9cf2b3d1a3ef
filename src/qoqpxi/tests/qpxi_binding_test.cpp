/*
 * Checks the ownership rules of the items against a fake library, and the run-time binding against
 * a loadable library. The fake notes which handles are open and closed, so the item tests can
 * count them after copies, assignments, container reads and failures. Tests of the first kind need
 * no module. The loading tests steer which library is found through environment variables and look
 * at the status and at loaded().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qoerr/exception.h"
#include "qoqpxi/items.h"
#include "qoqpxi/qpxi_library.h"

namespace {

using qoqpxi::Handle;

// Records the handle traffic; containers hold a fixed list of item handles.
class FakeLibrary : public qoqpxi::QPXILibrary {
public:
    std::map<Handle, int> open;  // handle -> 1 while open
    // A multiset, so a handle closed twice counts 2 and fails the tests that expect exactly 1.
    std::multiset<Handle> closed;
    std::set<Handle> destroyedContainers;
    std::vector<Handle> containerItems{101, 102, 103};
    // The default of -1 matches no position, since positions start at 0.
    int failNextAt = -1;  // item index whose nextItem fails
    // make() increments first, so the first handle is 1001, well apart from the item handles 101
    // to 103 and the containers 77 and 78.
    Handle next = 1000;

    Handle make() { open[++next] = 1; return next; }
    Handle openPXISession(std::uint32_t, qoerr::Status*) override { return make(); }
    Handle openChassisByNumber(Handle, std::uint32_t, qoerr::Status*) override { return make(); }
    Handle openSlotByNumber(Handle, std::uint32_t, qoerr::Status*) override { return make(); }
    // Fails for every address with an error status and handle 0.
    Handle openDeviceByAddr(Handle, const qoqpxi::PciAddress*, qoerr::Status* status) override {
        status->setCodeIfMoreSevere(-52006);
        return 0;
    }
    Handle openContainingItem(Handle, std::uint32_t, qoerr::Status*) override { return make(); }
    // Echoes the attribute number, so a test can see from the value which attribute was asked for.
    std::uint32_t getU32Attribute(Handle, std::uint32_t attribute, qoerr::Status*) override { return attribute; }
    std::uint64_t getStringAttribute(Handle, std::uint32_t, qoerr::Status*) override { return 0; }
    Handle getItemContainer(Handle, std::uint32_t, qoerr::Status*) override { return 77; }
    Handle duplicateItemContainer(Handle, qoerr::Status*) override { return 78; }
    std::uint64_t iteratorBegin(Handle, qoerr::Status*) override { return 0; }
    // The failure is checked before the position moves, so failNextAt = 1 delivers the first item
    // and fails on the second. A delivered item counts as open until it is closed.
    Handle iteratorNextItem(Handle, std::uint64_t* position, qoerr::Status* status) override {
        if (static_cast<int>(*position) == failNextAt) {
            status->setCodeIfMoreSevere(-52012);
            return 0;
        }
        const Handle item = containerItems[(*position)++];
        open[item] = 1;
        return item;
    }
    std::uint64_t iteratorEnd(Handle, qoerr::Status*) override { return containerItems.size(); }
    void destroyItemContainer(Handle container) override { destroyedContainers.insert(container); }
    Handle duplicate(Handle, qoerr::Status*) override { return make(); }
    // Closing 0 is recorded in closed but changes nothing in open, as make() never hands out 0.
    void close(Handle handle) override {
        closed.insert(handle);
        open.erase(handle);
    }
    std::uint32_t waitForSessionInvalidation(Handle, std::uint32_t, qoerr::Status*) override { return 0; }
    void cancelWaitForInvalidation(Handle) override {}

    std::size_t openCount() const { return open.size(); }
};

// The session takes 1001 and the three duplicates 1002 to 1004, which makes four open handles. The
// iterator's own 101, 102 and 103 must each have been closed once by then.
TEST(QpxiItems, ReadingAContainerKeepsDuplicatesAndClosesTheIteratorsHandles) {
    FakeLibrary library;
    {
        qoqpxi::Session session(library);
        const std::vector<qoqpxi::Chassis> chassis = session.allChassis();
        ASSERT_EQ(chassis.size(), 3u);
        for (Handle item : library.containerItems) EXPECT_EQ(library.closed.count(item), 1u);
        EXPECT_EQ(library.destroyedContainers.count(77), 1u);
        EXPECT_EQ(library.openCount(), 4u);  // the session and three duplicates
    }
    // Checked after the inner block, when the vector and the session have been destroyed.
    EXPECT_EQ(library.openCount(), 0u);
}

// The vectors sit behind unique_ptr so that reset() can destroy one at a chosen moment. The open
// count goes from 7 (one session, three originals, three copies) to 4 and then to 1.
TEST(QpxiItems, CopiedVectorsDuplicateEveryHandleAndEachCopyClosesItsOwn) {
    FakeLibrary library;
    qoqpxi::Session session(library);
    auto original = std::make_unique<std::vector<qoqpxi::Chassis>>(session.allChassis());
    auto copy = std::make_unique<std::vector<qoqpxi::Chassis>>(*original);
    for (std::size_t i = 0; i < original->size(); ++i) EXPECT_NE((*original)[i].handle(), (*copy)[i].handle());
    EXPECT_EQ(library.openCount(), 7u);
    // The handles are noted first because the items are gone after the reset.
    std::vector<Handle> copyHandles;
    for (const auto& item : *copy) copyHandles.push_back(item.handle());
    copy.reset();
    for (Handle h : copyHandles) EXPECT_EQ(library.closed.count(h), 1u);
    EXPECT_EQ(library.openCount(), 4u);
    original.reset();
    EXPECT_EQ(library.openCount(), 1u);
}

// a starts with 1001 and b with 1002. The assignment gives a the duplicate 1003 and closes 1001,
// while b keeps its handle.
TEST(QpxiItems, AssignmentDuplicatesTheSourceAndClosesTheOld) {
    FakeLibrary library;
    qoqpxi::Chassis a(library, library.make());
    qoqpxi::Chassis b(library, library.make());
    const Handle old = a.handle();
    a = b;
    EXPECT_EQ(library.closed.count(old), 1u);
    EXPECT_NE(a.handle(), b.handle());
    qoqpxi::Chassis empty(library, 0);
    qoqpxi::Chassis copyOfEmpty(empty);
    EXPECT_EQ(copyOfEmpty.handle(), 0u);  // an empty item copies as empty, without the library
}

// Item 101 is read and duplicated before the second read fails. The unwinding has to close both
// the iterator's handle and the duplicate in the unfinished vector, leaving just the session open.
TEST(QpxiItems, AFailingReadDestroysTheContainerAndThrowsTheLibrarysStatus) {
    FakeLibrary library;
    library.failNextAt = 1;
    {
        qoqpxi::Session session(library);
        try {
            session.allChassis();
            FAIL() << "no exception";
        } catch (const qoerr::Exception& e) {
            EXPECT_EQ(e.status().code, -52012);
        }
        EXPECT_EQ(library.destroyedContainers.count(77), 1u);
        EXPECT_EQ(library.openCount(), 1u);  // only the session
    }
    EXPECT_EQ(library.openCount(), 0u);
}

// The fake returns the attribute numbers themselves, so the expected values show that bus, device
// and function are not swapped.
TEST(QpxiItems, DeviceAddressReadsTheThreePciAttributes) {
    FakeLibrary library;
    qoqpxi::Device device(library, library.make());
    const qoqpxi::PciAddress address = device.pciAddress();
    EXPECT_EQ(address.reserved, 0u);
    EXPECT_EQ(address.bus, 0x3000u);
    EXPECT_EQ(address.device, 0x3001u);
    EXPECT_EQ(address.function, 0x3002u);
}

// The environment belongs to the whole process, so it is cleared after each test, even one that
// stopped early on a failed assertion and skipped its own unsetenv.
class QpxiLoading : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("STANDIN_HIDDEN_LIBRARIES");
        unsetenv("STANDIN_LIBRARY_PATH");
    }
};

// The address is bus 9, device 9, function 0. The assertions on the status and loaded() end the
// test before a session is opened over a binding that did not load.
TEST_F(QpxiLoading, TheStandInLoadsAndAnswersForAnAddressWithoutAModule) {
    qoerr::Status status;
    qoqpxi::DynamicQPXILibrary library(status);
    ASSERT_EQ(status.code, 0) << (status.text() ? status.text() : "");
    ASSERT_TRUE(library.loaded());
    qoqpxi::Session session(library);
    EXPECT_THROW(session.deviceByAddress({0, 9, 9, 0}), qoerr::Exception);
    EXPECT_TRUE(session.allChassis().empty());
}

// Covers three ways to end up not loaded: no library found, a library lacking one function, and a
// status that already holds an error.
TEST_F(QpxiLoading, AMissingLibraryOrAMissingFunctionCountsAsNotLoaded) {
    setenv("STANDIN_HIDDEN_LIBRARIES", "qoqpxi", 1);
    qoerr::Status hidden;
    qoqpxi::DynamicQPXILibrary absent(hidden);
    EXPECT_EQ(hidden.code, -52005);
    EXPECT_FALSE(absent.loaded());
    unsetenv("STANDIN_HIDDEN_LIBRARIES");

    setenv("STANDIN_LIBRARY_PATH", QOQPXI_WITHOUT_CANCEL_DIR, 1);
    qoerr::Status partial;
    qoqpxi::DynamicQPXILibrary lacking(partial);
    EXPECT_EQ(partial.code, -52005);
    // The error text must name the function that was missing, not just carry the code.
    EXPECT_NE(std::string(partial.text()).find("qoqpxi_cancelWaitForInvalidation"), std::string::npos);
    EXPECT_FALSE(lacking.loaded());
    qoerr::Status call;
    EXPECT_EQ(lacking.openPXISession(1, &call), 0u);  // no address is ever called
    EXPECT_EQ(call.code, -52005);

    // The constructor must leave the earlier -1 in place and not turn it into -52005.
    qoerr::Status already;
    already.setCodeIfMoreSevere(-1);
    qoqpxi::DynamicQPXILibrary skipped(already);
    EXPECT_FALSE(skipped.loaded());
    EXPECT_EQ(already.code, -1);
}

}  // namespace
