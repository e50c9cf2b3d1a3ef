// The topology helper over a sessionless wrapper and a device lookup that the test controls, and the
// channel table built from a core of three channels a, b and c.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hxivi/IviWrapper.h"
#include "qoerr/exception.h"
#include "qoswitchzr9/TopologyHelper.h"
#include "qoswitchzr9/switch_attributes.h"

namespace {

// Answers the current-topology attribute and records resets; every other operation is unused here.
class SessionlessDouble : public qoswitchzr9::Qozr9SessionlessWrapperInterface {
public:
    std::string current;
    std::vector<std::string> resets;

    // The text is copied into resets, so the pointer need only stay valid during the call. current
    // is left as it is: a reset here does not give the device a topology, and a test that wants
    // one sets current itself.
    void reset(const char* topology) override { resets.emplace_back(topology); }
    // Follows a two-step size protocol: needed gets the length with its terminator on every call,
    // and size 0 asks for that alone. An empty current therefore reports 1, which is how a device
    // without a topology looks to the helper.
    void getAttributeString(const char* channel, uint32_t id, uint64_t size, uint64_t* needed, char* buffer) override {
        // These expectations do not stop the call; a wrong channel or id is reported as a test
        // failure and the text is answered all the same.
        EXPECT_EQ(channel, nullptr);
        EXPECT_EQ(id, 1151005u);
        *needed = current.size() + 1;
        if (size == 0) return;
        // A buffer that is too small gets a cut text instead of an error. With 40 characters in
        // current and size 32, n is min(41, 32) = 32: 32 characters are copied and the last one is
        // then overwritten by the terminator, leaving 31.
        const std::size_t n = std::min<std::size_t>(current.size() + 1, static_cast<std::size_t>(size));
        std::memcpy(buffer, current.c_str(), n);
        // Needed for the cut case, where the copied bytes hold no terminator; when the whole text
        // fits, this writes a zero over a zero.
        buffer[n - 1] = '\0';
    }
    void softReset() override { unused(); }
    void selfTest() override { unused(); }
    void relayControl(const char*, uint32_t) override { unused(); }
    void getRelayCounts(const char*, uint32_t*) override { unused(); }
    void setRelayCounts(const char*, const uint32_t*) override { unused(); }
    void getRelayPosition(const char*, uint32_t*) override { unused(); }
    void connect(const char*) override { unused(); }
    void disconnect(const char*) override { unused(); }
    void disconnectAll() override { unused(); }
    void getRelayName(uint64_t, uint64_t, uint64_t*, char*) override { unused(); }
    void waitForSettle(uint32_t) override { unused(); }
    void getChannelName(uint64_t, uint64_t, uint64_t*, char*) override { unused(); }
    void getCurrentTopology(uint64_t, uint64_t*, char*) override { unused(); }
    void getAttributeUInt32(const char*, uint32_t, uint32_t*) override { unused(); }
    void getAttributeInt32(const char*, uint32_t, int32_t*) override { unused(); }
    void getAttributeDouble(const char*, uint32_t, double*) override { unused(); }
    void getAttributeBoolean(const char*, uint32_t, bool*) override { unused(); }
    void getDeviceInterfacePaths(uint64_t, uint64_t*, char*) override { unused(); }

private:
    // Records a failure and returns normally, so the calling code runs on with its output
    // arguments unwritten. That makes any device access beyond reset and the string attribute
    // visible in the test result.
    static void unused() { ADD_FAILURE() << "not expected"; }
};

class LookupDouble : public sass::SystemAPIHelperInterface {
public:
    std::string getDeviceInterfacePath() const override { return "path"; }
    // The one answer the tests below depend on; it differs from the other topologies they use, so
    // a result shows whether it came from the lookup or from the request.
    std::string getConfiguredTopology() const override { return "TK31/Quad 4x1 Mux"; }
    uint32_t getSubsystemId() const override { return 0; }
    std::string getDeviceKind() const override { return {}; }
    bool getFlagC() const override { return false; }
    bool getFlagB() const override { return false; }
};

TEST(TopologyHelper, TheConfiguredTopologyInAnyLetterCaseOrNoneMeansTheConfiguredOne) {
    SessionlessDouble device;
    const LookupDouble lookup;
    struct Case {
        const char* requested;
        const char* meant;
    };
    // The match with the words "Configured Topology" ignores letter case but covers the whole
    // text: with a trailing space it is no longer special and is passed on as an ordinary topology
    // name. An empty request counts as the configured one.
    for (const Case c : {Case{"Configured Topology", "TK31/Quad 4x1 Mux"}, Case{"cONFIGURED tOPOLOGY", "TK31/Quad 4x1 Mux"},
                         Case{"", "TK31/Quad 4x1 Mux"}, Case{"TK31/Dual 8x1 Mux", "TK31/Dual 8x1 Mux"},
                         Case{"Configured Topology ", "Configured Topology "}}) {
        // The helper is given pointers to the device and the lookup, which are declared outside
        // the loop and so outlive each helper.
        const qoswitchzr9::TopologyHelper helper(c.requested, &device, &lookup);
        EXPECT_EQ(helper.requestedTopology(), c.meant) << c.requested;
    }
    // Longer than the helper's result may be: 40 characters go in and 31 are expected back, which
    // is what the double leaves in a buffer of 32 bytes.
    device.current = std::string(40, 't');
    EXPECT_EQ(qoswitchzr9::TopologyHelper("", &device, &lookup).currentTopology(), std::string(31, 't'));
}

TEST(TopologyHelper, OnlyADeviceWithoutTopologyIsResetToItsConfiguredOne) {
    SessionlessDouble device;
    const LookupDouble lookup;
    // current is still empty here, so one reset is due, and its argument must be the lookup's
    // topology.
    qoswitchzr9::TopologyHelper::ensureTopology(device, lookup);
    EXPECT_EQ(device.resets, std::vector<std::string>{"TK31/Quad 4x1 Mux"});
    // Set by hand because the double's reset does not change current. The topology deliberately
    // differs from the configured one: a device that has any topology keeps it.
    device.current = "TK31/Dual 8x1 Mux";
    qoswitchzr9::TopologyHelper::ensureTopology(device, lookup);
    // The list still holds the reset of the first call alone, so the second call added none.
    EXPECT_EQ(device.resets.size(), 1u);
}

// A core of named channels for the channel table; qozr9's size-needed protocol.
class ChannelsDouble : public qoswitchzr9::Qozr9SessionedWrapperInterface {
public:
    // Takes the names by value and moves them in; their order in the vector is the channel order
    // the core reports.
    explicit ChannelsDouble(std::vector<std::string> names) : names_(std::move(names)) {}

    // Answers the channel count. The channel is expected as an empty string here, whereas the
    // sessionless double expects a null pointer.
    void getAttributeInt32(const char* channel, uint32_t id, int32_t* value) override {
        EXPECT_STREQ(channel, "");
        EXPECT_EQ(id, 1050203u);
        *value = static_cast<int32_t>(names_.size());
    }
    // Indexes start at 1: index 2 of a, b, c reads names_.at(1), which is "b", with 2 bytes
    // needed. Index 0 or one past the count makes at() throw std::out_of_range, so a loop with
    // wrong bounds ends the test with an error.
    void getChannelName(uint64_t index, uint64_t size, uint64_t* needed, char* buffer) override {
        const std::string& name = names_.at(static_cast<std::size_t>(index - 1));
        *needed = name.size() + 1;
        if (size != 0) std::memcpy(buffer, name.c_str(), std::min<uint64_t>(size, name.size() + 1));
    }
    // From here on the operations do nothing and report nothing, unlike those of the sessionless
    // double: a call to one of them goes unnoticed and leaves its outputs unwritten.
    void relayControl(const char*, uint32_t) override {}
    void getRelayName(uint64_t, uint64_t, uint64_t*, char*) override {}
    void getRelayPositions(const char*, uint32_t*) override {}
    void getRelayCounts(const char*, uint32_t*) override {}
    void setRelayCounts(const char*, const uint32_t*) override {}
    void connect(const char*) override {}
    void disconnect(const char*) override {}
    void disconnectAll() override {}
    void canConnect(const char*, const char*, uint32_t*) override {}
    void waitForSettle(uint32_t) override {}
    void initializeResistanceMeasurements() override {}
    void configureResistanceMeasurementsTestPorts(uint32_t) override {}
    void measureResistance(double*) override {}
    void readResistanceBaselines(const char*, const uint32_t*, float*, uint32_t*, double*) override {}
    void writeResistanceBaselines(const char*, const uint32_t*, float, const uint32_t*, const double*) override {}
    void getAttributeUInt32(const char*, uint32_t, uint32_t*) override {}
    void setAttributeUInt32(const char*, uint32_t, uint32_t) override {}
    void setAttributeInt32(const char*, uint32_t, int32_t) override {}
    void getAttributeDouble(const char*, uint32_t, double*) override {}
    void setAttributeDouble(const char*, uint32_t, double) override {}
    void getAttributeString(const char*, uint32_t, char*, uint64_t, uint64_t*) override {}
    void setAttributeString(const char*, uint32_t, const char*) override {}
    void getAttributeBoolean(const char*, uint32_t, bool*) override {}
    void setAttributeBoolean(const char*, uint32_t, bool) override {}
    void getPath(const char*, const char*, uint64_t, uint64_t*, char*) override {}
    void setPath(const char*) override {}

private:
    std::vector<std::string> names_;
};

TEST(ChannelTable, TheEngineGetsTheCoresChannelsInOrder) {
    // The empty list checks that a core without channels leaves the engine's table empty as well.
    for (const std::vector<std::string>& names : {std::vector<std::string>{"a", "b", "c"}, std::vector<std::string>{}}) {
        ViSession vi = 0;
        // Each pass needs an engine session of its own, since the table is built into it and must
        // not carry over channels from the pass before.
        ASSERT_EQ(hxivi::IviWrapper(0).SpecificDriverNew("qoSwitchZR9", "Simulate=True", &vi, 0), 0);
        hxivi::IviWrapper engine(vi);
        ChannelsDouble core(names);
        qoswitchzr9::buildChannelTable(engine, core);
        for (std::size_t i = 0; i < names.size(); ++i) {
            ViConstString name = nullptr;
            EXPECT_EQ(engine.GetNthChannelString(static_cast<ViInt32>(i + 1), &name, 0), 0);
            EXPECT_STREQ(name, names[i].c_str());
        }
        ViConstString beyond = nullptr;
        // One past the end must fail: index 4 for three names, index 1 for none. This catches
        // surplus entries, which the loop above would not see.
        EXPECT_LT(engine.GetNthChannelString(static_cast<ViInt32>(names.size() + 1), &beyond, 1), 0);
        // With no names, index 2 would make the double's at() throw, so this check runs for the
        // filled list alone.
        if (!names.empty()) {
            EXPECT_EQ(qoswitchzr9::getChannelNameByIndex(core, 2), "b");
        }
        engine.Dispose(0);
    }
}

}  // namespace
