/*
 * Checks the BSTR functions and their two holders, the critical-section lock and the interlocked
 * count release. The string tests compare pointers as well as texts, because ownership (copied,
 * taken over or given up) is what the holders must get right. The lock tests run a second thread
 * against the main one and read its results after join.
 */
#include "snipbin/bstr.h"

#include <gtest/gtest.h>

#include "snipbin/sysapi_strings.h"

#include <cstring>
#include <string>
#include <thread>

#include "snipbin/sync_object.h"

namespace {

TEST(BStr, AllocationLayoutAndNull) {
    BSTR text = sysAllocString(u"abc");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(sysStringLen(text), 3u);
    std::uint32_t bytes = 0;
    // The prefix counts bytes, not units: 3 units of 2 bytes give 6. It lies 4 bytes before the
    // address the BSTR points to.
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - 4, 4);
    EXPECT_EQ(bytes, 6u);  // byte length before the units
    EXPECT_EQ(text[3], 0);  // NUL after them
    sysFreeString(text);
    EXPECT_EQ(sysAllocString(nullptr), nullptr);
    EXPECT_EQ(sysStringLen(nullptr), 0u);
    sysFreeString(nullptr);
    // An empty text is a real allocation, unlike null, so it has to be freed although its length
    // is 0 as well.
    BSTR empty = sysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(sysStringLen(empty), 0u);
    sysFreeString(empty);
}

TEST(BStr, HolderCopiesAttachesAndEmpties) {
    const CqoBStr none;
    EXPECT_EQ(none.Length(), 0u);
    const CqoBStr copyOfNone(none);
    EXPECT_EQ(copyOfNone.get(), nullptr);  // not an empty string

    BSTR owned = sysAllocString(u"hello");
    // With true the holder takes over the pointer, so the test must not free it; with false it
    // allocates a copy and leaves the original to its owner.
    CqoBStr attached(owned, true);
    EXPECT_EQ(attached.get(), owned);
    CqoBStr copied(owned, false);
    EXPECT_NE(copied.get(), owned);
    EXPECT_EQ(copied.Length(), 5u);
    EXPECT_EQ(std::u16string(copied.get()), u"hello");

    CqoBStr assigned;
    assigned = attached;
    EXPECT_NE(assigned.get(), attached.get());
    EXPECT_EQ(assigned.Length(), 5u);
    // The address is compared, not the text: an assignment that freed and copied its own text
    // could still show equal characters.
    const BSTR before = assigned.get();
    CqoBStr& same = assigned;
    assigned = same;  // itself: keeps its text
    EXPECT_EQ(assigned.get(), before);
    assigned = none;
    EXPECT_EQ(assigned.get(), nullptr);

    // Detach hands ownership to the caller, hence the explicit free below.
    BSTR detached = copied.Detach();
    EXPECT_EQ(copied.get(), nullptr);
    sysFreeString(detached);

    CqoBStr out;
    *&out = sysAllocString(u"out");
    EXPECT_EQ(out.Length(), 3u);
    out.Empty();
    EXPECT_EQ(out.get(), nullptr);
}

TEST(SyncObject, CriticalSectionLocksAndReenters) {
    Snipbin::CqoCS section;
    Snipbin::CqoSyncObject& lock = section;
    lock.setFlag(true);
    EXPECT_TRUE(lock.lock());
    EXPECT_TRUE(lock.lock());  // the holder may enter again
    int shared = 0;
    // The thread blocks in lock() until both entries of the main thread are left. Had it entered
    // early, its 2 would be overwritten by the 1 below.
    std::thread other([&] {
        lock.lock();
        shared = 2;
        lock.unlock();
    });
    shared = 1;
    lock.unlock();
    lock.unlock();
    other.join();
    EXPECT_EQ(shared, 2);  // the other thread ran only after both leaves
}

}  // namespace

namespace {

TEST(SyncObject, TimedLockGivesUpWhileAnotherThreadHoldsTheSection) {
    Snipbin::CqoCS section;
    EXPECT_TRUE(section.lock(0));
    EXPECT_TRUE(section.lock(0));  // re-entered by its holder at once
    bool timedOut = false;
    bool lockedAfterRelease = false;
    // Two manual-reset events fix the order: the timed attempt ends first, then the main thread
    // leaves the section, then the second attempt starts.
    HANDLE triedOnce = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        timedOut = !section.lock(20);
        SetEvent(triedOnce);
        WaitForSingleObject(released, INFINITE);
        lockedAfterRelease = section.lock(5000);
        section.unlock();
    });
    // Both entries are kept until the 20 ms attempt is over; leaving sooner could let that attempt
    // succeed.
    WaitForSingleObject(triedOnce, INFINITE);
    section.unlock();
    section.unlock();
    SetEvent(released);
    other.join();
    EXPECT_TRUE(timedOut);
    EXPECT_TRUE(lockedAfterRelease);
    EXPECT_TRUE(section.lock(INFINITE));
    section.unlock();
    CloseHandle(triedOnce);
    CloseHandle(released);
}

TEST(SysapiStrings, BStringHolderAndReferenceRelease) {
    sysapicpp::BString holder;
    EXPECT_EQ(holder.get(), nullptr);
    EXPECT_EQ(holder.length(), 0u);
    *holder.receive() = SysAllocString(u"abc");
    EXPECT_EQ(holder.length(), 3u);
    *holder.receive() = SysAllocString(u"de");  // the earlier text is freed first (ASan sees a leak otherwise)
    EXPECT_EQ(holder.length(), 2u);
    holder.free();
    EXPECT_EQ(holder.get(), nullptr);

    std::uint32_t volatile count = 2;
    // Two references go 2 to 1 to 0; the answer is the new count, so 0 marks the last release.
    EXPECT_EQ(sysapicpp::releaseReference(&count), 1u);
    EXPECT_EQ(sysapicpp::releaseReference(&count), 0u);
}

}  // namespace
