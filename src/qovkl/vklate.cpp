/*
 * Turns an error status into text by asking a formatter again and again, each time for less.
 * vklateToString makes a session, hands vklate the raw-text formatter and throws what failed;
 * vklate lets runLadder work in a separate buffer and then delivers the result. The same error
 * object runs through the attempts, and its being clear is the sign that the last one succeeded.
 */
#include "qovkl/vklate.h"

#include <exception>
#include <memory>

#include "qoerr/exception.h"
#include "qoxlator/json1.h"

#ifndef ZR9_COMPONENT_NAME
#error "qovkl is built once per deliverable (zr9_component_copies)"
#endif

namespace qovkl {

namespace {

using qoxlator::json1::kNested;
using qoxlator::json1::kStatic;

// Has both the nested and the static bit, so the full ladder applies: 11, 3, 1, then 1 on the bare
// code.
constexpr std::uint32_t kFullFlags = 11;

// The bare code of status, to ask for its static description alone.
void makeFallback(const qoerr::Status& status, qoerr::Status& fallback) noexcept {
    qoerr::ErrorReport report(status.code, "statusin.code", ZR9_COMPONENT_NAME, "qovkl\\vklate", 214);
    fallback.takeFrom(report.status());
}

struct SessionOwner {
    qoxlator::Session* session;
    ~SessionOwner() { qoxlator::destroySession(session); }
};

// Stays silent while another exception unwinds the stack, since a second one escaping a destructor
// then would end the program.
void throwUnlessUnwinding(const qoerr::Status& error) {
    if (error.isError() && std::uncaught_exceptions() == 0) qoerr::Status::throwIfError(error);
}

}  // namespace

void runLadder(qoxlator::Session* session, const qoerr::Status& status, std::uint32_t language, std::uint32_t flags,
               Formatter formatter, qohtl::BasicString& buffer, qoerr::Status& error) noexcept {
    formatter(session, status, language, flags, &buffer, error);
    // Both are emptied first: a formatter may leave partial text in buffer, and a leftover error
    // would make a success look like a failure.
    const auto retry = [&](const qoerr::Status& subject, std::uint32_t retryFlags) {
        error.clear();
        buffer.clear();
        formatter(session, subject, language, retryFlags, &buffer, error);
    };
    if (error.isError() && (flags & kNested) != 0) retry(status, flags & ~kNested);
    if (error.isError() && (flags & kStatic) != 0) retry(status, kStatic);
    // Without the static bit the ladder ends earlier: flags 10 give attempts 10 and 2, and the
    // error of the second remains.
    if (error.isError() && (flags & kStatic) != 0) {
        qoerr::Status fallback;
        makeFallback(status, fallback);
        retry(fallback, kStatic);
    }
}

void appendTranslationError(const qoerr::Status& error, qohtl::BasicString& text) noexcept {
    if (!error.isError()) return;
    qoerr::Status scratch;  // memory exhaustion here is ignored
    if (!text.empty()) text.append("\n\n", scratch);
    text.append(error.text() == nullptr ? "{}" : error.text(), scratch);
}

void vklate(qoxlator::Session* session, const qoerr::Status& status, std::uint32_t language, std::uint32_t flags,
            Formatter formatter, qohtl::BasicString* text, qoerr::Status& error) noexcept {
    if (status.code == 0 || error.isError()) return;
    qohtl::BasicString buffer;
    runLadder(session, status, language, flags, formatter, buffer, error);
    // After a failure text keeps what it held, and the next step adds the error behind it.
    text->assign(buffer.begin(), buffer.end(), error);
    appendTranslationError(error, *text);
}

void vklateToString(const qoerr::Status& status, std::uint32_t language, std::uint32_t /*flags*/, std::string& text) {
    qoerr::Status created;
    SessionOwner owner{qoxlator::createSession(created)};
    throwUnlessUnwinding(created);
    // No session and nothing thrown: text stays as the caller passed it.
    if (owner.session == nullptr) return;
    qohtl::BasicString buffer;
    qoerr::Status error;
    vklate(owner.session, status, language, kFullFlags, &qoxlator::json1::translateErrStatusToRawText, &buffer, error);
    throwUnlessUnwinding(error);
    text.assign(buffer.begin(), buffer.end());
}

}  // namespace qovkl
