// The plug-in session of one engine session: it binds the engine session to one qozr9 session,
// builds the engine's channel table from qozr9's channels, registers the switch attributes, fills
// the engine's inherent attributes, switches a device session into simulation and back, and carries
// the operations behind the exports that need more than one core call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hxivi/erroraccessor/ErrorAccessor.h"
#include "hxivi/erroraccessor/InherentAttributes.h"
#include "hxivi/session/SessionBase.h"
#include "qoswitchzr9/SessionAttributeDefinition.h"
#include "qoswitchzr9/ZR9SessionFactory.h"

namespace qoswitchzr9 {

class Session : public hxivi::Session<SessionAttributeDefinition> {
public:
    // Device form: a qozr9 session on devicePath (a simulated one starting from the device's state
    // when the engine simulates); resourceName (UTF-8) is stored in the engine in the session
    // language's code page. Takes ownership of engine.
    Session(const char* resourceName, hxivi::IviWrapperInterface* engine, std::string devicePath, int32_t language,
            bool graphicalEnvironment);
    // Simulated form: a simulated qozr9 session of topologyName. Takes ownership of engine.
    Session(hxivi::IviWrapperInterface* engine, int32_t language, bool graphicalEnvironment,
            const char* topologyName);
    ~Session() override;

    // Closes the qozr9 sessions now and throws the first close failure; the destructor then has
    // nothing left to close (it drops close failures, since it cannot throw them).
    void closeCores();

    // The plug-in session of an engine session; 0xBFFA1190 when it has none.
    static Session& of(hxivi::IviWrapperInterface& engine);

    hxivi::IviWrapperInterface& engine() const noexcept { return facade(); }
    Qozr9SessionedWrapperInterface& core() const;
    const std::string& firstChannelName() const noexcept { return firstChannelName_; }
    const std::string& devicePath() const noexcept { return devicePath_; }
    bool graphicalEnvironment() const noexcept { return omitParameterPositionSecondary(); }
    hxivi::ErrorAccessorInterface& errorAccessor() const noexcept { return *errorAccessor_; }
    double defaultSettlingTime() const noexcept { return defaultSettlingTime_; }

    // Operations behind the exports.
    int32_t getPath(const char* channel1, const char* channel2, int32_t bufferSize, char* buffer);
    void canConnect(const char* channel1, const char* channel2, int32_t* pathCapability);
    void isDebounced(uint16_t* isDebounced);
    int32_t getChannelName(int32_t index, int32_t bufferSize, char* buffer);
    void reset();
    void selfTest(int32_t language, int16_t* result, char* message);
    void revisionQuery(int32_t language, char* driverRevision, char* instrumentRevision);

    // Behind the engine's simulate attribute (1050005).
    void setSimulation(bool simulate);
    bool simulating() const noexcept { return active_ != nullptr && active_ == simulatedCore_; }

private:
    void attachCore(Qozr9SessionedWrapperInterface* core);
    void writeInherentValues();

    ZR9SessionFactory* factory_ = &ZR9SessionFactory::instance();
    Qozr9SessionedWrapperInterface* active_ = nullptr;
    Qozr9SessionedWrapperInterface* realCore_ = nullptr;
    Qozr9SessionedWrapperInterface* simulatedCore_ = nullptr;
    hxivi::InherentAttributes inherentAttributes_;
    bool simulatedAtInit_;
    std::string firstChannelName_;
    std::unique_ptr<SessionAttributeDefinition> switchAttributes_;
    std::string devicePath_;
    hxivi::ErrorAccessorInterface* errorAccessor_ = &hxivi::ErrorAccessor::instance();
    double defaultSettlingTime_ = 0.0;
};

}  // namespace qoswitchzr9
