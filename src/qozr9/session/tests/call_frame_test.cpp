/*
 * Exercises the wrappers that run a callable for an API call and turn what it throws into a status
 * code. The tests follow where the error details go: into the caller's record if one is passed,
 * otherwise into the session's store, or into the process-wide store when there is no session. The
 * fixture clears the process-wide store around each test and removes the sessions opened through
 * it, because both outlive a single test.
 */
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qoerr/exception.h"
#include "qozr9/last_error.h"
#include "qozr9/session_registry.h"

namespace {

constexpr std::int32_t kInvalidHandle = static_cast<std::int32_t>(0xBFFA1190u);
constexpr std::int32_t kInternal = static_cast<std::int32_t>(0xBFFA4019u);
constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(0xBFFA0056u);
constexpr std::int32_t kFailure = -52006;

// A record without details has a null text, from which a std::string must not be built.
std::string textOf(const qoerr::Status& status) { return status.text() != nullptr ? status.text() : ""; }

// Asks for the size first, then fetches the text. A size of 0 gives "", which is what a session
// without any error so far reports; a cleared store gives "{}" instead, so the tests can tell the
// two apart.
std::string lastErrorJSON(std::uint64_t handle) {
    const std::uint64_t size = qozr9_getLastErrorJSON(handle, nullptr, 0);
    if (size == 0) {
        return "";
    }
    std::string text(size, '\0');
    EXPECT_EQ(qozr9_getLastErrorJSON(handle, text.data(), size), size);
    // The reported size counts the terminator, which must not stay in the string or comparisons
    // with "{}" would fail.
    text.resize(size - 1);
    return text;
}

[[noreturn]] void fail(const char* what) {
    qoerr::ErrorReport(kFailure, "qoapalerr_invalidParameter").comment(what).raise();
}

// Sessions registered in the process-wide registry for one test, removed at its end.
class CallFrameTest : public ::testing::Test {
protected:
    void SetUp() override { qozr9_clearLastError(0); }
    void TearDown() override {
        for (std::uint64_t handle : handles_) {
            // Declared before the guard, so it is destroyed after the unlock: if this is the last
            // reference, the session is deleted outside the registry lock.
            qozr9::SessionRef session;
            std::lock_guard guard(qozr9::sessionRegistry());
            qozr9::sessionRegistry().remove(handle, session);
        }
        qozr9_clearLastError(0);
    }
    std::uint64_t open(const char* name) {
        qozr9::SessionRef session(new qozr9::Session(name));
        std::lock_guard guard(qozr9::sessionRegistry());
        const std::uint64_t handle = qozr9::sessionRegistry().add(session);
        // 0 is no handle: add returns it when it refuses, for example because the name is already
        // open.
        EXPECT_NE(handle, 0u);
        handles_.push_back(handle);
        return handle;
    }

private:
    std::vector<std::uint64_t> handles_;
};

TEST_F(CallFrameTest, SuccessReturnsTheIncomingCodeAndTouchesNothing) {
    const std::uint64_t handle = open("dev0");
    // A positive incoming code is a warning: it does not stop the call and comes back unchanged,
    // so 5 in gives 5 out.
    for (std::int32_t incoming : {0, 5}) {
        qoerr::Status status;
        status.code = incoming;
        qozr9::Session* seen = nullptr;
        EXPECT_EQ(qozr9::callWithSession(handle, &status, [&](qozr9::Session& s) { seen = &s; }), incoming);
        EXPECT_STREQ(seen->getResourceName(), "dev0");
        EXPECT_EQ(status.code, incoming);
        EXPECT_EQ(status.json, nullptr);
    }
    // With no record there is no incoming code to hand back, so success is plain 0.
    EXPECT_EQ(qozr9::callWithSession(handle, nullptr, [](qozr9::Session&) {}), 0);
}

TEST_F(CallFrameTest, IncomingErrorReturnsAtOnce) {
    const std::uint64_t handle = open("dev0");
    qoerr::Status status;
    status.code = -1;
    bool called = false;
    // 999 is not registered, yet the result is -1 and not kInvalidHandle: the incoming error is
    // checked before the handle is looked up.
    EXPECT_EQ(qozr9::callWithSession(999, &status, [&](qozr9::Session&) { called = true; }), -1);
    EXPECT_EQ(qozr9::callWithSession(handle, &status, [&](qozr9::Session&) { called = true; }), -1);
    EXPECT_EQ(qozr9::callWithoutSession(&status, [&] { called = true; }), -1);
    EXPECT_FALSE(called);
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(status.json, nullptr);
    EXPECT_EQ(lastErrorJSON(0), "{}");
    EXPECT_EQ(lastErrorJSON(handle), "");
}

TEST_F(CallFrameTest, UnknownHandleGoesToTheRecordOrTheProcessStore) {
    qoerr::Status status;
    EXPECT_EQ(qozr9::callWithSession(77, &status, [](qozr9::Session&) { FAIL(); }), kInvalidHandle);
    EXPECT_EQ(status.code, kInvalidHandle);
    const std::string details = textOf(status);
    EXPECT_NE(details.find(R"("error_constant":"Errors::invalidSessionHandleError")"), std::string::npos);
    EXPECT_NE(details.find(R"("component":"qozr9","translator":"vklator_qoSwitch")"), std::string::npos);
    EXPECT_NE(details.find(R"("ordered_data":[])"), std::string::npos) << details;
    // The details went into the caller's record, so the process-wide store stays empty until the
    // next call, which passes no record.
    EXPECT_EQ(lastErrorJSON(0), "{}");

    EXPECT_EQ(qozr9::callWithSession(77, nullptr, [](qozr9::Session&) {}), kInvalidHandle);
    EXPECT_EQ(lastErrorJSON(0), details);
    EXPECT_EQ(lastErrorJSON(77), details);  // unknown handle reads the process-wide store
}

TEST_F(CallFrameTest, FailureFillsTheCallersRecordOverAWarning) {
    const std::uint64_t handle = open("dev0");
    qoerr::Status status;
    // A warning already in the record may be overwritten by an error; an earlier error may not, as
    // the call would then not run.
    status.code = 5;
    EXPECT_EQ(qozr9::callWithSession(handle, &status, [](qozr9::Session&) { fail("first"); }), kFailure);
    EXPECT_EQ(status.code, kFailure);
    EXPECT_NE(textOf(status).find(R"("comment":"first")"), std::string::npos);
    EXPECT_EQ(lastErrorJSON(handle), "");
}

TEST_F(CallFrameTest, WithoutRecordTheSessionStoreKeepsTheFirstError) {
    const std::uint64_t handle = open("dev0");
    EXPECT_EQ(qozr9::callWithSession(handle, nullptr, [](qozr9::Session&) { fail("first"); }), kFailure);
    // The second call still returns its own code, kInternal; only the stored details stay those of
    // the first error until they are cleared.
    EXPECT_EQ(qozr9::callWithSession(handle, nullptr, [](qozr9::Session&) { throw std::runtime_error("second"); }),
              kInternal);
    const std::string stored = lastErrorJSON(handle);
    EXPECT_NE(stored.find(R"("comment":"first")"), std::string::npos) << stored;
    EXPECT_EQ(lastErrorJSON(0), "{}");

    qozr9_clearLastError(handle);
    // Two characters of "{}" plus the terminator.
    EXPECT_EQ(qozr9_getLastErrorJSON(handle, nullptr, 0), 3u);
    EXPECT_EQ(lastErrorJSON(handle), "{}");
}

TEST_F(CallFrameTest, ClearOfUnknownHandleClearsNothing) {
    EXPECT_EQ(qozr9::callWithoutSession(nullptr, [] { fail("kept"); }), kFailure);
    // Reading with an unknown handle falls back to the process-wide store, but clearing with one
    // does not, so a stale handle cannot wipe an error kept there.
    qozr9_clearLastError(1234);
    EXPECT_NE(lastErrorJSON(0).find(R"("comment":"kept")"), std::string::npos);
    qozr9_clearLastError(0);
    EXPECT_EQ(lastErrorJSON(0), "{}");
}

TEST_F(CallFrameTest, ShortBufferGetsATruncatedTerminatedText) {
    EXPECT_EQ(qozr9::callWithoutSession(nullptr, [] { fail("x"); }), kFailure);
    const std::string full = lastErrorJSON(0);
    // The filler shows whether the last byte is really written: four bytes take three characters
    // and the terminator, while the return value still tells the full size needed.
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(qozr9_getLastErrorJSON(0, buffer, sizeof buffer), full.size() + 1);
    EXPECT_EQ(std::string(buffer, 3), full.substr(0, 3));
    EXPECT_EQ(buffer[3], '\0');
    EXPECT_EQ(qozr9_getLastErrorJSON(0, nullptr, 0), full.size() + 1);
}

TEST_F(CallFrameTest, EveryKindOfExceptionBecomesAStatus) {
    struct Case {
        const char* name;
        // A plain function pointer suffices because none of the lambdas below captures anything.
        void (*thrower)();
        std::int32_t code;
        const char* expected;
    };
    const Case cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, kOutOfMemory, R"("error_constant":"Errors::outOfMemoryError")"},
        {"runtime_error", [] { throw std::runtime_error("boom"); }, kInternal, R"("std_exception_what":"boom")"},
        {"int", [] { throw 42; }, kInternal, R"("error_constant":"Errors::internalSoftwareError")"},
        {"library", [] { fail("lib"); }, kFailure, R"("comment":"lib")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qoerr::Status status;
        EXPECT_EQ(qozr9::callWithoutSession(&status, c.thrower), c.code);
        EXPECT_EQ(status.code, c.code);
        EXPECT_NE(textOf(status).find(c.expected), std::string::npos) << textOf(status);
        EXPECT_NE(textOf(status).find(R"("component":"qozr9")"), std::string::npos);
    }
}

TEST_F(CallFrameTest, ExceptionCarryingAWarningDeliversNothing) {
    qoerr::Status status;
    // The code 3 is positive, so it is no error even though it arrives as an exception: the call
    // returns 0, not 3, and neither the record nor the store receives it.
    EXPECT_EQ(qozr9::callWithoutSession(&status, [] { qoerr::raiseError(3, "warning"); }), 0);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(qozr9::callWithoutSession(nullptr, [] { qoerr::raiseError(3, "warning"); }), 0);
    EXPECT_EQ(lastErrorJSON(0), "{}");
}

// A record made by another module: its buffer is managed by its own callback only.
int gForeignAllocations = 0;
// Capacity 0 frees the buffer, a capacity already covered changes nothing, and a larger one moves
// the text to a new buffer. When allocation fails the old buffer and its text stay as they were.
bool foreignRealloc(qoerr::Status* record, std::uint32_t capacity) {
    if (capacity == 0) {
        std::free(record->json);
        record->json = nullptr;
        record->capacity = 0;
        return true;
    }
    if (capacity <= record->capacity) {
        return true;
    }
    auto* buffer = static_cast<char*>(std::malloc(capacity));
    if (buffer == nullptr) {
        return false;
    }
    ++gForeignAllocations;
    const char* old = record->json != nullptr ? record->json : "{}";
    // The old text may live in the buffer freed next, so it has to be copied first.
    qoerr::jsonInitBuffer(buffer, capacity, old);
    std::free(record->json);
    record->json = buffer;
    record->capacity = capacity;
    return true;
}

TEST_F(CallFrameTest, ForeignRecordReceivesACopyThroughItsOwnCallback) {
    qoerr::Status foreign;
    foreign.realloc = foreignRealloc;
    gForeignAllocations = 0;
    EXPECT_EQ(qozr9::callWithoutSession(&foreign, [] { fail("copied"); }), kFailure);
    EXPECT_GT(gForeignAllocations, 0);
    // The record must keep its own callback, since a buffer allocated by one module has to be
    // freed by that same module.
    EXPECT_EQ(foreign.realloc, &foreignRealloc);
    EXPECT_NE(textOf(foreign).find(R"("comment":"copied")"), std::string::npos);
}

TEST_F(CallFrameTest, HandlerDropsItsReferenceAfterTheCall) {
    const std::uint64_t handle = open("dev0");
    qozr9::SessionRef session;
    qozr9::sessionRegistry().find(handle, session);
    // This test's own reference is already counted here, so the difference seen during the call is
    // what the call itself adds.
    const std::uint32_t before = session->getRefCount();
    std::uint32_t during = 0;
    qozr9::callWithSession(handle, nullptr, [&](qozr9::Session& s) { during = s.getRefCount(); });
    EXPECT_EQ(during, before + 2);  // the handler's and the call's
    EXPECT_EQ(session->getRefCount(), before);
}

TEST_F(CallFrameTest, SessionClosedDuringTheCallLivesUntilItEnds) {
    const std::uint64_t handle = open("dev0");
    EXPECT_EQ(qozr9::callWithSession(handle, nullptr,
                                     [&](qozr9::Session& s) {
                                         qozr9::SessionRef removed;
                                         {
                                             std::lock_guard guard(qozr9::sessionRegistry());
                                             qozr9::sessionRegistry().remove(handle, removed);
                                         }
                                         // The registry's reference is already gone and this
                                         // releases the one it handed out, so only the references
                                         // held by the running call keep s valid below.
                                         removed.reset();
                                         EXPECT_STREQ(s.getResourceName(), "dev0");
                                         fail("after close");
                                     }),
              kFailure);
    // The handle left the registry during the first call, so a second call with it finds no
    // session.
    EXPECT_EQ(qozr9::callWithSession(handle, nullptr, [](qozr9::Session&) {}), kInvalidHandle);
}

}  // namespace
