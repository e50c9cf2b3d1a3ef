// Opening and closing sessions: the init exports, close, the host-driver pair IviInit/IviClose,
// and the replacement of the auto-close function.
#include <exception>
#include <memory>
#include <string>

#include "hxivi/erroraccessor/SessionLock.h"
#include "qoSwitchZR9.h"
#include "qoslid/MutexCrossProcessLock.h"
#include "qoslid/SessionInformationManagerSingleton.h"
#include "qoslid/driver_setup_string.h"
#include "qosstutf8/code_pages.h"
#include "qoswitchzr9/ViSessionManager.h"
#include "qoswitchzr9/close_function.h"
#include "qoswitchzr9/export_frame.h"
#include "sass/switch_driver_setup_parser.h"

using qoswitchzr9::runForNoSession;
using qoswitchzr9::Session;
using qoswitchzr9::ViSessionManager;

namespace {

// Deletes the plug-in session of vi under vi's engine lock. A failure to close its qozr9 sessions is
// recorded for vi (in the session's language) before the session goes; the session goes anyway.
ViStatus deleteSessionOf(ViSession vi) {
    qoerr::Status status;
    hxivi::IviWrapper engine(vi);
    if (!qoswitchzr9::lockEngine(engine, status)) return status.code;
    const hxivi::SessionLock guard(engine, nullptr);
    Session* session = nullptr;
    try {
        session = &Session::of(engine);
        session->closeCores();
    } catch (const std::exception&) {
        qoswitchzr9::recordError(status, engine);
    }
    delete session;
    return status.code;
}

// An 8-bit resource name of the given language in UTF-8.
std::string resourceNameInUtf8(const char* resourceName, std::int32_t language) {
    return qosstutf8::mbsToUtf8String(resourceName == nullptr ? "" : resourceName,
                                      static_cast<std::uint32_t>(language) + 1);
}

}  // namespace

extern "C" {

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_init(ViRsrc resourceName, ViBoolean, ViBoolean resetDevice, ViSession* vi) {
    return runForNoSession([&] { ViSessionManager::init(resourceName, resetDevice, "", 0, false, vi); });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_InitWithOptions(ViRsrc resourceName, ViBoolean, ViBoolean resetDevice,
                                                        ViConstString optionString, ViSession* newVi) {
    if (newVi != nullptr) *newVi = 0;
    return runForNoSession([&] {
        // A bad DriverSetup value fails the call before any engine session exists.
        const std::string driverSetup = qoslid::getDriverSetupString(optionString);
        const std::int32_t language = sass::SwitchDriverSetupParser::parse(driverSetup.c_str()).language;
        ViSessionManager::init(resourceName, resetDevice, optionString, language, false, newVi);
    });
}

// One entry point under two names.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_InitWithOptionsForQOSE(ViRsrc resourceName, ViBoolean idQuery,
                                                               ViBoolean resetDevice, ViConstString optionString,
                                                               ViSession* newVi)
    __attribute__((alias("qoSwitchZR9_InitWithOptions")));

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_InitWithTopology(ViRsrc resourceName, ViConstString topology,
                                                         ViBoolean simulate, ViBoolean resetDevice, ViSession* vi) {
    return runForNoSession(
        [&] { ViSessionManager::initWithTopology(resourceName, topology, simulate, resetDevice, 0, false, vi); });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_close(ViSession vi) {
    qoerr::Status status;
    qoslid::SessionManager* registry = qoslid::SessionInformationManagerSingleton::getInstance(status);
    if (registry == nullptr) return status.code;
    // Neither the lock nor the unregistration is reported: the session is closed all the same.
    const qoslid::MutexCrossProcessLock registryLock(registry, status);
    qoerr::Status unregistration;
    if (registryLock.locked()) registry->unregisterSession(registryLock, vi, unregistration);
    const ViStatus code = deleteSessionOf(vi);
    try {
        hxivi::IviWrapper(vi).Dispose(1);
    } catch (const std::exception&) {
        // not reported
    }
    return code;
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_IviInit(ViRsrc resourceName, ViBoolean, ViBoolean resetDevice, ViSession vi) {
    qoerr::Status status;
    hxivi::IviWrapper engine(vi);
    if (!qoswitchzr9::lockEngine(engine, status)) return status.code;
    const hxivi::SessionLock guard(engine, nullptr);
    try {
        ViSessionManager::setUpSession(resourceNameInUtf8(resourceName, 0), resetDevice,
                                       std::make_unique<hxivi::IviWrapper>(vi), 0, false);
    } catch (const std::exception&) {
        qoswitchzr9::recordError(status, engine);
    }
    return status.code;
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_IviClose(ViSession vi) { return deleteSessionOf(vi); }

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetCloseFunctionPointer(qoSwitchZR9_CloseFunction closeFunction) {
    qoswitchzr9::setCloseFunction(closeFunction);
    return VI_SUCCESS;
}

}  // extern "C"
