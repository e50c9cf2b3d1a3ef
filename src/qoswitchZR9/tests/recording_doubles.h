// Core wrappers that record the calls they receive as text ("connect c0->r3") and answer what the
// test sets; a failure planned for one operation is thrown as qozr9 would report it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qoerr/exception.h"
#include "qoswitchzr9/Qozr9SessionedWrapperInterface.h"
#include "qoswitchzr9/Qozr9SessionlessWrapperInterface.h"
#include "sass/system_api_helper.h"

namespace qoswitchzr9test {

// Stands in for the two qozr9 wrapper interfaces so that calling code can be tested without a
// device. A test sets the answers and, if wanted, a planned failure, runs the code and compares
// the logged calls in order. Every wrapper override logs through CallLog before it does anything
// else, so a planned failure leaves the outputs unwritten. Apart from the sessionless string
// attribute and the resistance measurement, output arguments are never filled in. LookupStub keeps
// no log and returns set values, and thrownCode turns a thrown status into a number to compare.
inline constexpr int32_t kPlannedFailure = static_cast<int32_t>(0xBFFA4020u);

// Shared base of both recorders. The log and the planned failure stay in force until the test
// changes them; nothing here resets them.
class CallLog {
public:
    std::vector<std::string> calls;
    std::string failing;  // the operation that throws

    void record(const std::string& call) {
        // Logged before the failure check, so a call that throws still appears in the list.
        calls.push_back(call);
        // Matches at the start of the call text only: "connect" hits "connect c0->r3" but not
        // "disconnect c0->r3". It is a prefix, though, so "disconnect" also hits "disconnectAll".
        // An empty prefix would match everything, hence the first condition.
        if (!failing.empty() && call.rfind(failing, 0) == 0) {
            qoerr::ErrorReport(kPlannedFailure, "planned failure", "qozr9").raise();
        }
    }
};

// A string attribute value served with qozr9's size-needed rule.
inline void serveString(const std::string& value, uint64_t size, uint64_t* needed, char* buffer) {
    *needed = value.size() + 1;
    // The needed size is already set, so a pure size query may pass a null buffer.
    if (size == 0) return;
    // Never copies more than the caller's size. With size 8, "TK21/2-Wire 4x64 Matrix" gives n =
    // 8, and the last byte then becomes the terminator, leaving "TK21/2-".
    const std::size_t n = std::min<std::size_t>(value.size() + 1, static_cast<std::size_t>(size));
    std::memcpy(buffer, value.c_str(), n);
    // Size is at least 1 here, so n - 1 cannot wrap. When the whole value fits, this just rewrites
    // its own terminator.
    buffer[n - 1] = '\0';
}

// Logs most arguments along with the operation, so tests can check what was passed on as well as
// the order. String arguments must not be null, except the channel of getAttributeString.
class SessionlessRecorder : public qoswitchzr9::Qozr9SessionlessWrapperInterface, public CallLog {
public:
    // Returned whatever the channel or id, so a test has to check the log to know which attribute
    // was asked for.
    std::string attribute;  // the value of every string attribute

    void reset(const char* topology) override { record(std::string("reset ") + topology); }
    void softReset() override { record("softReset"); }
    void selfTest() override { record("selfTest"); }
    void relayControl(const char* names, uint32_t action) override {
        record("relayControl " + std::string(names) + " " + std::to_string(action));
    }
    // The count output is left alone, so the caller sees whatever its array held before.
    void getRelayCounts(const char* names, uint32_t*) override { record("getRelayCounts " + std::string(names)); }
    void setRelayCounts(const char* names, const uint32_t* counts) override {
        // Only the first count is logged, so the array needs at least one element: names "k0" and
        // a first count of 5 give "setRelayCounts k0 5".
        record("setRelayCounts " + std::string(names) + " " + std::to_string(counts[0]));
    }
    void getRelayPosition(const char* names, uint32_t*) override { record("getRelayPosition " + std::string(names)); }
    void connect(const char* list) override { record("connect " + std::string(list)); }
    void disconnect(const char* list) override { record("disconnect " + std::string(list)); }
    void disconnectAll() override { record("disconnectAll"); }
    // Neither the index nor the size is logged, and the needed size is not written, so a caller
    // that sizes a buffer from it reads its own initial value.
    void getRelayName(uint64_t, uint64_t, uint64_t*, char*) override { record("getRelayName"); }
    void waitForSettle(uint32_t ms) override { record("waitForSettle " + std::to_string(ms)); }
    void getChannelName(uint64_t, uint64_t, uint64_t*, char*) override { record("getChannelName"); }
    void getCurrentTopology(uint64_t, uint64_t*, char*) override { record("getCurrentTopology"); }
    // The numeric and boolean getters log no channel or id and leave the output as the caller
    // initialized it.
    void getAttributeUInt32(const char*, uint32_t, uint32_t*) override { record("getAttributeUInt32"); }
    void getAttributeInt32(const char*, uint32_t, int32_t*) override { record("getAttributeInt32"); }
    void getAttributeDouble(const char*, uint32_t, double*) override { record("getAttributeDouble"); }
    void getAttributeBoolean(const char*, uint32_t, bool*) override { record("getAttributeBoolean"); }
    void getAttributeString(const char* channel, uint32_t id, uint64_t size, uint64_t* needed, char* buffer) override {
        // The size is part of the text, so the size query and the read that follows show up as two
        // different entries. A null channel is logged as "(null)", while an empty one leaves two
        // spaces in a row.
        record("getAttributeString " + std::string(channel == nullptr ? "(null)" : channel) + " " +
               std::to_string(id) + " " + std::to_string(size));
        serveString(attribute, size, needed, buffer);
    }
    void getDeviceInterfacePaths(uint64_t, uint64_t*, char*) override { record("getDeviceInterfacePaths"); }
};

// Logs bare operation names, except for the test port selector, so it suits checks of call order
// rather than of arguments. Its getters leave their outputs alone, measureResistance aside.
class SessionedRecorder : public qoswitchzr9::Qozr9SessionedWrapperInterface, public CallLog {
public:
    // What measureResistance writes, unless measurementWrites is false.
    double measured = std::numeric_limits<double>::infinity();
    bool measurementWrites = true;

    void relayControl(const char*, uint32_t) override { record("relayControl"); }
    void getRelayName(uint64_t, uint64_t, uint64_t*, char*) override { record("getRelayName"); }
    void getRelayPositions(const char*, uint32_t*) override { record("getRelayPositions"); }
    void getRelayCounts(const char*, uint32_t*) override { record("getRelayCounts"); }
    void setRelayCounts(const char*, const uint32_t*) override { record("setRelayCounts"); }
    void connect(const char*) override { record("connect"); }
    // Without arguments in the text, no prefix can single this call out: a planned "disconnect"
    // failure also stops disconnectAll.
    void disconnect(const char*) override { record("disconnect"); }
    void disconnectAll() override { record("disconnectAll"); }
    void getChannelName(uint64_t, uint64_t, uint64_t*, char*) override { record("getChannelName"); }
    void canConnect(const char*, const char*, uint32_t*) override { record("canConnect"); }
    void waitForSettle(uint32_t) override { record("waitForSettle"); }
    void initializeResistanceMeasurements() override { record("initializeResistanceMeasurements"); }
    void configureResistanceMeasurementsTestPorts(uint32_t selector) override {
        // The logged name is shorter than the method's, and a planned failure has to use the
        // logged form. Selector 2 gives "configureTestPorts 2".
        record("configureTestPorts " + std::to_string(selector));
    }
    void measureResistance(double* ohms) override {
        record("measureResistance");
        // With writes turned off the call still returns normally and *ohms keeps the caller's
        // value, which lets a test see how the caller initialized it.
        if (measurementWrites) *ohms = measured;
    }
    void readResistanceBaselines(const char*, const uint32_t*, float*, uint32_t*, double*) override {
        record("readResistanceBaselines");
    }
    void writeResistanceBaselines(const char*, const uint32_t*, float, const uint32_t*, const double*) override {
        record("writeResistanceBaselines");
    }
    void getAttributeUInt32(const char*, uint32_t, uint32_t*) override { record("getAttributeUInt32"); }
    void setAttributeUInt32(const char*, uint32_t, uint32_t) override { record("setAttributeUInt32"); }
    void getAttributeInt32(const char*, uint32_t, int32_t*) override { record("getAttributeInt32"); }
    void setAttributeInt32(const char*, uint32_t, int32_t) override { record("setAttributeInt32"); }
    void getAttributeDouble(const char*, uint32_t, double*) override { record("getAttributeDouble"); }
    void setAttributeDouble(const char*, uint32_t, double) override { record("setAttributeDouble"); }
    // Here the buffer comes before the size, unlike in the sessionless interface, and no value is
    // served.
    void getAttributeString(const char*, uint32_t, char*, uint64_t, uint64_t*) override {
        record("getAttributeString");
    }
    void setAttributeString(const char*, uint32_t, const char*) override { record("setAttributeString"); }
    void getAttributeBoolean(const char*, uint32_t, bool*) override { record("getAttributeBoolean"); }
    void setAttributeBoolean(const char*, uint32_t, bool) override { record("setAttributeBoolean"); }
    void getPath(const char*, const char*, uint64_t, uint64_t*, char*) override { record("getPath"); }
    void setPath(const char*) override { record("setPath"); }
};

// Only the configured topology is meant to vary between tests; the other answers are constants.
class LookupStub : public sass::SystemAPIHelperInterface {
public:
    std::string configured = "TK31/Quad 4x1 Mux";

    std::string getDeviceInterfacePath() const override { return "path"; }
    std::string getConfiguredTopology() const override { return configured; }
    uint32_t getSubsystemId() const override { return 0; }
    std::string getDeviceKind() const override { return {}; }
    bool getFlagC() const override { return false; }
    bool getFlagB() const override { return false; }
};

// The code of the status exception that call throws (0 when it throws none).
template <typename Call>
int32_t thrownCode(Call&& call) {
    // Only qoerr::Exception is caught; any other exception passes through to the test. With a
    // planned failure the result is kPlannedFailure.
    try {
        call();
    } catch (const qoerr::Exception& e) {
        return e.status().code;
    }
    return 0;
}

}  // namespace qoswitchzr9test
