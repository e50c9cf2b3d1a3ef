/*
 * Reads or clears the stored errors of one session, or of the process when the handle is 0.
 */
#include "qozr9/last_error.h"

#include "qozr9/session_registry.h"

extern "C" QOZR9_API std::uint64_t qozr9_getLastErrorJSON(std::uint64_t sessionHandle, char* buffer,
                                                         std::uint64_t bufferSize) {
    qozr9::SessionRef session;
    if (sessionHandle != 0) {
        qozr9::sessionRegistry().find(sessionHandle, session);
    }
    // The local session reference is held until the text is copied, because store may lie inside
    // that session.
    atat::ErrorStore& store = session ? session->getErrorStore() : qozr9::processErrorStore();
    return store.getErrorJSON(buffer, bufferSize);
}

extern "C" QOZR9_API void qozr9_clearLastError(std::uint64_t sessionHandle) {
    if (sessionHandle == 0) {
        qozr9::processErrorStore().clearError();
        return;
    }
    // Unlike the read, there is no fallback to the process-wide store here.
    qozr9::SessionRef session;
    qozr9::sessionRegistry().find(sessionHandle, session);
    if (session) {
        session->getErrorStore().clearError();
    }
}
