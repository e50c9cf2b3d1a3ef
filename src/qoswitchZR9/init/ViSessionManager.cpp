// The init core: every step that follows the engine session's creation is undone by a guard when a
// later one fails, in the reverse order of the steps.
#include "qoswitchzr9/ViSessionManager.h"

#include <array>
#include <optional>
#include <string>

#include "hxivi/NewSessionGuard.h"
#include "hxivi/session/LanguageAccessor.h"
#include "hxivi/session/splitResourceAndOptions.h"
#include "qoerr/exception.h"
#include "qoslid/AutoCloseRegistration.h"
#include "qoslid/DeviceFinder.h"
#include "qoslid/MutexCrossProcessLock.h"
#include "qoslid/SessionInformationManagerSingleton.h"
#include "qoswitchzr9/SessionDeleteGuard.h"
#include "qoswitchzr9/close_function.h"
#include "qoswitchzr9/component.h"

namespace qoswitchzr9 {

namespace {

constexpr const char* kEngineDriverName = "qoSwitch";
constexpr std::int32_t kNullPointer = static_cast<std::int32_t>(0xBFFA0058u);

// The finder is built on the first call and lives until the process ends, so its address can be
// handed to every registration.
qoslid::DeviceFinder& deviceFinder() {
    static qoslid::DeviceFinder finder(qoslid::DeviceFinder::kResourceNotFound, qoslid::DeviceFinder::kExpertName);
    return finder;
}

}  // namespace

void ViSessionManager::init(const char* resourceName, ViBoolean reset, const char* optionString,
                            std::int32_t language, bool graphicalEnvironment, ViSession* newVi) {
    // Checked before anything is created. From the next step on, the output is 0, so a failed open
    // leaves the caller with no session number.
    if (newVi == nullptr) {
        qoerr::ErrorReport(kNullPointer, "ivierrors::ERR_NULL_POINTER", kComponent)
            .usage("kUsageTypeParameterName", "newVi")
            .raise();
    }
    *newVi = 0;
    if (resourceName == nullptr) resourceName = "";

    // Set ahead of the steps that can fail, because the accessor answers this language while there
    // is no session.
    hxivi::LanguageAccessor::instance().setLanguage(language);

    // Inits and closes of every process follow one another from here on.
    qoerr::Status status;
    qoslid::SessionManager* registry = qoslid::SessionInformationManagerSingleton::getInstance(status);
    qoerr::Status::throwIfError(status);
    // Declared before the guards and so destroyed after them: a failing open is still undone under
    // the lock.
    const qoslid::MutexCrossProcessLock registryLock(registry, status);
    qoerr::Status::throwIfError(status);

    hxivi::IviWrapper noSession(0);
    std::string resourceUtf8;
    std::string engineOptions;
    bool logicalName = false;
    hxivi::splitResourceAndOptions(resourceName, optionString, language, &noSession, resourceUtf8, engineOptions,
                                   logicalName);

    ViSession vi = 0;
    // Session 0 stands in as the caller here, since the new session exists only once this call has
    // filled vi. The guard follows at once, so any later throw disposes it.
    noSession.SpecificDriverNew(kEngineDriverName, engineOptions.c_str(), &vi, 0);
    hxivi::NewSessionGuard newSessionGuard(vi);
    hxivi::IviWrapper engine(vi);
    const bool simulated = engine.Simulating() != VI_FALSE;

    // An older session of the module in this process is closed here; a live one elsewhere refuses.
    std::optional<qoslid::AutoCloseRegistration> registration;
    registration.emplace(registryLock, resourceUtf8.c_str(), vi, simulated, registry, &closeSessionCallback,
                         &deviceFinder(), std::array<std::uint8_t, 16>{});

    // A second wrapper on the same vi, because setUpSession takes ownership of the one it gets,
    // while engine is still needed below.
    auto sessionEngine = std::make_unique<hxivi::IviWrapper>(vi);
    // Armed before the setup, since the plug-in session attaches itself during it. If the setup
    // fails earlier, the guard finds no session attribute and deletes nothing.
    SessionDeleteGuard sessionDeleteGuard(vi);
    setUpSession(resourceUtf8, reset, std::move(sessionEngine), language, graphicalEnvironment);

    // Runs while the guards are still armed, so a failure here also undoes the finished setup.
    if (logicalName) engine.ApplyDefaultSetup(0);

    sessionDeleteGuard.disarm();
    registration->commit();
    newSessionGuard.disarm();
    *newVi = vi;
}

std::string ViSessionManager::topologyOptionString(const char* topology, ViBoolean simulate) {
    // With topology "abcd/x" and simulate VI_TRUE the result is
    // "Simulate=True,DriverSetup=Topology:abcd/x"; with a null or empty topology the DriverSetup
    // part is left out.
    std::string options = simulate != VI_FALSE ? "Simulate=True" : "Simulate=False";
    if (topology != nullptr && *topology != '\0') {
        options += ",DriverSetup=Topology:";
        options += topology;
    }
    return options;
}

void ViSessionManager::initWithTopology(const char* resourceName, const char* topology, ViBoolean simulate,
                                        ViBoolean reset, std::int32_t language, bool graphicalEnvironment,
                                        ViSession* newVi) {
    const std::string options = topologyOptionString(topology, simulate);
    init(resourceName, reset, options.c_str(), language, graphicalEnvironment, newVi);
}

}  // namespace qoswitchzr9
