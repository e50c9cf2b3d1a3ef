/*
 * Ties an engine session to the qozr9 cores that do its work. Both constructors obtain a core from
 * the factory and pass it to attachCore, which fills the engine from it and makes it active. The
 * real and simulated slots hold the open cores, while active_ merely points at the one in use.
 * setSimulation moves that pointer between the slots; closeCores clears it and destroys both,
 * after which core() raises.
 */
#include "qoswitchzr9/Session.h"

#include <exception>
#include <utility>

#include "qoerr/exception.h"
#include "qohtl/basic_string.h"
#include "qosstutf8/code_pages.h"
#include "qoswitchzr9/component.h"
#include "qoswitchzr9/switch_attributes.h"

namespace qoswitchzr9 {

namespace {

constexpr int32_t kCannotChangeSimulationState = static_cast<int32_t>(0xBFFA0062u);
constexpr ViAttr kAttrResourceDescriptor = 1050304;

// The UTF-8 text in the 8-bit encoding of the language (0 English ... 5 Simplified Chinese).
std::string toLanguageEncoding(const char* utf8, int32_t language) {
    qoerr::Status status;
    qohtl::BasicString text;
    // The number passed is one above the language index: language 0 is passed as 1 and language 5
    // as 6.
    qosstutf8::utf8ToMbs(utf8, static_cast<uint32_t>(language) + 1, text, status);
    qoerr::Status::throwIfError(status);
    return std::string(text.c_str(), static_cast<std::size_t>(text.size()));
}

}  // namespace

Session::Session(const char* resourceName, hxivi::IviWrapperInterface* engine, std::string devicePath,
                 int32_t language, bool graphicalEnvironment)
    : hxivi::Session<SessionAttributeDefinition>(engine, language, graphicalEnvironment),
      inherentAttributes_(engine),
      simulatedAtInit_(engine->Simulating() != VI_FALSE),
      devicePath_(std::move(devicePath)) {
    const std::string name = toLanguageEncoding(resourceName, language);
    engine->SetAttributeViString("", kAttrResourceDescriptor, 0, name.c_str(), 0);
    // The member is read here because the parameter has already been moved from.
    attachCore(factory_->open(devicePath_.c_str(), simulatedAtInit_));
}

Session::Session(hxivi::IviWrapperInterface* engine, int32_t language, bool graphicalEnvironment,
                 const char* topologyName)
    : hxivi::Session<SessionAttributeDefinition>(engine, language, graphicalEnvironment),
      inherentAttributes_(engine),
      simulatedAtInit_(engine->Simulating() != VI_FALSE) {
    attachCore(factory_->openSimulated(nullptr, topologyName));
}

Session::~Session() {
    try {
        closeCores();
    } catch (const std::exception&) {
        // A destructor cannot pass the failure on; closeCores is the road that reports it.
    }
}

void Session::closeCores() {
    // Cleared before anything is destroyed, so core() raises instead of handing out a dead core,
    // even when a close fails.
    active_ = nullptr;
    std::exception_ptr failure;
    for (Qozr9SessionedWrapperInterface** core : {&realCore_, &simulatedCore_}) {
        try {
            // The exchange empties the slot before the call, so a close that throws leaves no
            // pointer to be destroyed a second time.
            factory_->destroy(std::exchange(*core, nullptr));
        } catch (const std::exception&) {
            // The loop goes on after a failure so that both cores are attempted; a second failure
            // is dropped in favour of the first.
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

Session& Session::of(hxivi::IviWrapperInterface& engine) {
    // The cast is unchecked: the pointer registered for this engine has to be a Session of this
    // plug-in.
    return static_cast<Session&>(*hxivi::SessionBase::getSessionPointer(engine));
}

Qozr9SessionedWrapperInterface& Session::core() const {
    if (active_ == nullptr) {
        // Only after closeCores: the session is being closed.
        qoerr::raiseError(static_cast<int32_t>(0xBFFA1190u), "(-1074130544L)", kComponent);
    }
    return *active_;
}

void Session::attachCore(Qozr9SessionedWrapperInterface* core) {
    // Owned from here on, so that a failure below closes it with the session.
    (simulatedAtInit_ ? simulatedCore_ : realCore_) = core;
    buildChannelTable(engine(), *core);
    // Channel indexes start at 1. The name is needed below, where the settling time is read for
    // this channel.
    firstChannelName_ = getChannelNameByIndex(*core, 1);
    // The old definition goes first. A plain assignment would build the new one while the old one
    // still existed, leaving two on the same engine for a moment.
    switchAttributes_.reset();
    switchAttributes_ = std::make_unique<SessionAttributeDefinition>(engine());
    // Must precede writeInherentValues, which reads the model through active_.
    active_ = core;
    writeInherentValues();
    engine().GetAttributeViReal64(firstChannelName_.c_str(), kAttrSettlingTime, 0, &defaultSettlingTime_, 0);
}

void Session::writeInherentValues() {
    hxivi::IviWrapperInterface& e = engine();
    e.SetAttributeViString("", 1050511, 0, "Tarvek", 0);
    e.SetAttributeViString("", 1050513, 0, "Tarvek", 0);
    e.SetAttributeViInt32("", 1050515, 0, 18, 0);
    e.SetAttributeViInt32("", 1050516, 0, 0, 0);
    e.SetAttributeViString("", 1050327, 0,
                           "QO PXIe-TK11, QO PXIe-TK12, QO PXIe-TK13, QO PXIe-TK21, QO PXIe-TK22, QO PXIe-TK23, "
                           "QO PXIe-TK31, QO PXIe-TK32, QO PXIe-TK33",
                           0);
    char model[20] = {};
    uint64_t needed = 0;
    // The model is the one value asked of the core; the others written here are constants.
    active_->getAttributeString("", 1050512, model, sizeof model, &needed);
    e.SetAttributeViString("", 1050512, 0, model, 0);
    e.SetAttributeViString("", 1050401, 0, "IviSwitchBase", 0);
    e.SetAttributeViString("", 1050514, 0, "Instrument Driver for Tarvek Switch products.", 0);
}

// A session that began simulated has no real core to return to, so switching off raises and
// switching on changes nothing. A device session keeps its real core open while it simulates.
void Session::setSimulation(bool simulate) {
    if (simulatedAtInit_) {
        if (!simulate) {
            qoerr::raiseError(kCannotChangeSimulationState, "ivierrors::ERR_CANNOT_CHANGE_SIMULATION_STATE",
                              kComponent);
        }
        return;
    }
    if (simulate) {
        // Opening again would overwrite the only pointer to the current simulated core. The null
        // test matters after closeCores, when both pointers are null and would compare equal.
        if (active_ != nullptr && active_ == simulatedCore_) return;
        simulatedCore_ = factory_->open(devicePath_.c_str(), true);
        // Set only after open has returned, so a failed open leaves the session on its previous
        // core.
        active_ = simulatedCore_;
        return;
    }
    // The real core becomes active before the simulated one is destroyed, so active_ does not
    // point at a destroyed core even if the close throws.
    active_ = realCore_;
    factory_->destroy(std::exchange(simulatedCore_, nullptr));
}

}  // namespace qoswitchzr9
