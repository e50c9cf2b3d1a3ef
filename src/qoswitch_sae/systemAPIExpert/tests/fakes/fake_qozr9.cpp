// A stand-in core library for tests of the run-time binding: every sessionless export records
// its call; reset and self test answer the code and details a test set through fake_qozr9_answer.
// Built three times: complete, without the last export, and without the first two.
#include <cstdint>
#include <mutex>
#include <string>

#include "qoerr/status.h"

// Exports C functions that do no device work: each sessionless one builds a text line from its
// name and some of its arguments and passes it to record, which logs it and settles the returned
// code. A test steers and inspects them from the other side, setting the answer with one fake_
// export and draining the log with the other. Both sides share the globals below, which last as
// long as the library stays loaded, so a test that wants a clean start sets the answer and drains
// the log first. C linkage and default visibility keep the exports findable by their plain names.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards the three variables below. It is not recursive, so code that holds it must not call
// record or either fake_ export.
std::mutex mutex;
std::int32_t answerCode = 0;
std::string answerDetails = "{}";
std::string calls;

// Logs first, so a call shows up even when its status is null or already holds an error. A null
// status yields 0 whatever answer is set, and an earlier error comes back unchanged. Only callers
// that pass answers as true can receive the set code; the rest return what the status already
// held.
std::int32_t record(const std::string& call, qoerr::Status* status, bool answers) {
    std::lock_guard<std::mutex> lock(mutex);
    calls += call + "\n";
    if (status == nullptr) return 0;
    if (status->isError()) return status->code;
    // The details go in only when setCodeIfMoreSevere returns true, so they are never attached to
    // a code the status did not take.
    if (answers && answerCode != 0 && status->setCodeIfMoreSevere(answerCode)) status->setJson(answerDetails.c_str());
    return status->code;
}

// Building a std::string from a null pointer is undefined, so null is logged as "(null)". An empty
// argument adds nothing, which leaves "reset p " with its trailing space.
std::string text(const char* value) { return value == nullptr ? "(null)" : value; }

}  // namespace

// Makes reset and self test answer code with the given JSON details (0: success).
FAKE_EXPORT void fake_qozr9_answer(std::int32_t code, const char* details) {
    // Code and details change under one lock, so a concurrent record never pairs a new code with
    // old details. The answer stays in force until the next call here and is not used up by a
    // reset or self test.
    std::lock_guard<std::mutex> lock(mutex);
    answerCode = code;
    answerDetails = details == nullptr ? "{}" : details;
}

// The calls since the last take, one line each ("reset <path> <topology>"); clears them.
FAKE_EXPORT void fake_qozr9_takeCalls(char* buffer, std::uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    // With size 0 there is no room even for the terminator, and size - 1 would wrap to a huge
    // value. The log is kept in this case.
    if (size == 0) return;
    // Leaves one byte for the terminator: with size 8, the log "reset p t\n" is cut to the 7
    // characters "reset p".
    const std::string taken = calls.substr(0, static_cast<std::size_t>(size - 1));
    // copy writes no terminator, so the next line adds it.
    taken.copy(buffer, taken.size());
    buffer[taken.size()] = 0;
    // Empties the whole log, including any part that did not fit in the buffer.
    calls.clear();
}

#ifndef FAKE_QOZR9_WITHOUT_FIRST_TWO
FAKE_EXPORT std::int32_t qozr9_sessionless_reset(const char* path, const char* topology, qoerr::Status* status) {
    return record("reset " + text(path) + " " + text(topology), status, true);
}
// Passes false, so an answer set for reset does not affect a soft reset.
FAKE_EXPORT std::int32_t qozr9_sessionless_softReset(const char* path, qoerr::Status* status) {
    return record("softReset " + text(path), status, false);
}
#endif
FAKE_EXPORT std::int32_t qozr9_sessionless_selfTest(const char* path, qoerr::Status* status) {
    return record("selfTest " + text(path), status, true);
}
// The unnamed parameters are not logged, so calls that differ only in them leave identical lines.
FAKE_EXPORT std::int32_t qozr9_sessionless_relayControl(const char* path, const char*, std::uint32_t,
                                                        qoerr::Status* status) {
    return record("relayControl " + text(path), status, false);
}
// The output pointer is never written here or in the other getters; the caller's variable keeps
// its earlier value even when 0 is returned.
FAKE_EXPORT std::int32_t qozr9_sessionless_getRelayCounts(const char* path, const char*, std::uint32_t*,
                                                          qoerr::Status* status) {
    return record("getRelayCounts " + text(path), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_setRelayCounts(const char* path, const char*, const std::uint32_t*,
                                                          qoerr::Status* status) {
    return record("setRelayCounts " + text(path), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_getRelayPosition(const char* path, const char*, std::uint32_t*,
                                                            qoerr::Status* status) {
    return record("getRelayPosition " + text(path), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_connect(const char* path, const char* list, qoerr::Status* status) {
    return record("connect " + text(path) + " " + text(list), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_disconnect(const char* path, const char* list, qoerr::Status* status) {
    return record("disconnect " + text(path) + " " + text(list), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_disconnectAll(const char* path, qoerr::Status* status) {
    return record("disconnectAll " + text(path), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_getRelayName(const char* path, std::uint64_t, std::uint64_t,
                                                        std::uint64_t*, char*, qoerr::Status* status) {
    return record("getRelayName " + text(path), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_waitForSettle(const char* path, std::uint32_t, qoerr::Status* status) {
    return record("waitForSettle " + text(path), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_getChannelName(const char* path, std::uint64_t, std::uint64_t,
                                                          std::uint64_t*, char*, qoerr::Status* status) {
    return record("getChannelName " + text(path), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_getCurrentTopology(const char* path, std::uint64_t, std::uint64_t*, char*,
                                                              qoerr::Status* status) {
    return record("getCurrentTopology " + text(path), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_getAttributeUInt32(const char* path, const char*, std::uint32_t,
                                                              std::uint32_t*, qoerr::Status* status) {
    return record("getAttributeUInt32 " + text(path), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_getAttributeInt32(const char* path, const char*, std::uint32_t,
                                                             std::int32_t*, qoerr::Status* status) {
    return record("getAttributeInt32 " + text(path), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_getAttributeDouble(const char* path, const char*, std::uint32_t, double*,
                                                              qoerr::Status* status) {
    return record("getAttributeDouble " + text(path), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_getAttributeBoolean(const char* path, const char*, std::uint32_t, bool*,
                                                               qoerr::Status* status) {
    return record("getAttributeBoolean " + text(path), status, false);
}
FAKE_EXPORT std::int32_t qozr9_sessionless_getAttributeString(const char* path, const char*, std::uint32_t,
                                                              std::uint64_t, std::uint64_t*, char*,
                                                              qoerr::Status* status) {
    return record("getAttributeString " + text(path), status, false);
}
#ifndef FAKE_QOZR9_WITHOUT_LAST
// Takes no path, so its log line is the bare name. Where the macro leaves it out, a lookup of this
// name fails while the other exports still resolve.
FAKE_EXPORT std::int32_t qozr9_sessionless_getDeviceInterfacePaths(std::uint64_t, std::uint64_t*, char*,
                                                                   qoerr::Status* status) {
    return record("getDeviceInterfacePaths", status, false);
}
#endif
