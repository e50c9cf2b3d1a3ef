// The switch attributes and their callbacks on simulated sessions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ivi_standin.h"
#include "plugin_test_support.h"
#include "qoswitchzr9/switch_attributes.h"

namespace {

using qoswitchzr9test::PluginSessions;

// Gives each test a fresh session in which "src" is an alias of channel c0.
class PluginAttributes : public PluginSessions {
protected:
    void SetUp() override { vi_ = open(); }
    // As a member it is constructed before SetUp runs, so the alias is already configured when the
    // session opens.
    const zr9test::EngineConfiguration configuration_{R"({"virtualChannels": {"src": "c0"}})"};
    ViSession vi_ = 0;
};

TEST_F(PluginAttributes, DeviceLevelIdsReachTheCoreWithoutAChannelOthersWithTheCoercedOne) {
    // qozr9 refuses a channel name for an attribute of the whole device: these reads succeed only
    // when the plug-in drops the channel.
    ViReal64 bandwidth = -1;
    EXPECT_EQ(qoSwitchZR9_GetAttributeViReal64(vi_, "c5", QOSWITCH_ATTR_BANDWIDTH, &bandwidth), 0)
        << qoswitchzr9test::lastErrorText(vi_);
    // The two start values differ, so the comparison below cannot pass when neither read writes
    // anything.
    double coreBandwidth = -2;
    session(vi_).core().getAttributeDouble(nullptr, QOSWITCH_ATTR_BANDWIDTH, &coreBandwidth);
    EXPECT_EQ(bandwidth, coreBandwidth);
    ViInt32 wireMode = -1;
    EXPECT_EQ(qoSwitchZR9_GetAttributeViInt32(vi_, "", QOSWITCH_ATTR_WIRE_MODE, &wireMode), 0);

    // A channel attribute read through the alias reaches the core as c0.
    session(vi_).core().setAttributeBoolean("c0", QOSWITCH_ATTR_IS_SOURCE_CHANNEL, true);
    ViBoolean source = VI_FALSE;
    EXPECT_EQ(qoSwitchZR9_GetAttributeViBoolean(vi_, "src", QOSWITCH_ATTR_IS_SOURCE_CHANNEL, &source), 0)
        << qoswitchzr9test::lastErrorText(vi_);
    EXPECT_EQ(source, VI_TRUE);
    // The variable still holds VI_TRUE from the alias read, so VI_FALSE here must come from this
    // call. It also shows that the write to c0 did not spread to c1.
    EXPECT_EQ(qoSwitchZR9_GetAttributeViBoolean(vi_, "c1", QOSWITCH_ATTR_IS_SOURCE_CHANNEL, &source), 0);
    EXPECT_EQ(source, VI_FALSE);
}

// ViBoolean is a 16-bit integer, so callers can pass more than 0 and 1; here 2 and 0xFFFF must
// both arrive in the core as false.
TEST_F(PluginAttributes, ABooleanWriteIsTrueOnlyForOne) {
    struct Case {
        ViBoolean written;
        bool core;
    };
    // The expected values alternate, so each write after the first has to flip the core's state
    // and a dropped write would show.
    for (const Case c : {Case{1, true}, Case{2, false}, Case{1, true}, Case{0xFFFF, false}}) {
        EXPECT_EQ(qoSwitchZR9_SetAttributeViBoolean(vi_, "src", QOSWITCH_ATTR_IS_SOURCE_CHANNEL, c.written), 0)
            << qoswitchzr9test::lastErrorText(vi_);
        // Starts as the opposite of the expected value, so a read that writes nothing fails the
        // test.
        bool value = !c.core;
        session(vi_).core().getAttributeBoolean("c0", QOSWITCH_ATTR_IS_SOURCE_CHANNEL, &value);
        EXPECT_EQ(value, c.core) << c.written;
    }
}

// Reads the number once from the core and once through the export, each time asking for the size
// first, and expects the same size and text from both.
TEST_F(PluginAttributes, TheSerialNumberIsHandedOverWhole) {
    uint64_t needed = 0;
    session(vi_).core().getAttributeString(nullptr, QOSWITCH_ATTR_SERIAL_NUMBER, nullptr, 0, &needed);
    // The size includes the terminator, so this string ends in a zero character of its own; the
    // comparison below therefore goes through c_str().
    std::string core(static_cast<std::size_t>(needed), '\0');
    session(vi_).core().getAttributeString(nullptr, QOSWITCH_ATTR_SERIAL_NUMBER, core.data(), needed, &needed);
    // A size of 1 would be an empty text, and comparing two empty texts would prove nothing.
    ASSERT_GT(needed, 1u);

    // With a size of 0 and no buffer the export answers with the size needed, a positive status
    // rather than an error.
    const ViStatus size = qoSwitchZR9_GetAttributeViString(vi_, "", QOSWITCH_ATTR_SERIAL_NUMBER, 0, nullptr);
    EXPECT_EQ(size, static_cast<ViStatus>(needed));
    // The buffer is filled with 'x' beyond the reported size, so a missing terminator would make
    // the string comparison run into the filler and fail.
    std::vector<ViChar> value(static_cast<std::size_t>(size) + 8, 'x');
    EXPECT_EQ(qoSwitchZR9_GetAttributeViString(vi_, "", QOSWITCH_ATTR_SERIAL_NUMBER, size, value.data()), 0);
    EXPECT_STREQ(value.data(), core.c_str());
}

TEST_F(PluginAttributes, TheSettlingTimeWithoutAChannelMeansTheFirstChannelForGetAndSetOnly) {
    ViReal64 settling = -1;
    EXPECT_EQ(qoSwitchZR9_GetAttributeViReal64(vi_, "", QOSWITCH_ATTR_SETTLING_TIME, &settling), 0)
        << qoswitchzr9test::lastErrorText(vi_);
    EXPECT_EQ(settling, session(vi_).defaultSettlingTime());
    // A null channel must be accepted just as "" is.
    EXPECT_EQ(qoSwitchZR9_GetAttributeViReal64(vi_, nullptr, QOSWITCH_ATTR_SETTLING_TIME, &settling), 0);
    EXPECT_EQ(qoSwitchZR9_SetAttributeViReal64(vi_, "", QOSWITCH_ATTR_SETTLING_TIME, 0.02), 0)
        << qoswitchzr9test::lastErrorText(vi_);
    // Read from the core itself, to show that the write got past the engine.
    double core = 0;
    session(vi_).core().getAttributeDouble(nullptr, QOSWITCH_ATTR_SETTLING_TIME, &core);
    EXPECT_DOUBLE_EQ(core, 0.02);
    // Check passes "" on: the engine wants a channel for this multi-channel attribute.
    EXPECT_EQ(qoSwitchZR9_CheckAttributeViReal64(vi_, "", QOSWITCH_ATTR_SETTLING_TIME, 0.02),
              IVI_STANDIN_CHANNEL_NAME_REQUIRED);
    EXPECT_EQ(qoSwitchZR9_CheckAttributeViReal64(vi_, "c0", QOSWITCH_ATTR_SETTLING_TIME, 0.02), 0);
}

// Calls the callbacks directly with a null value pointer. The refusal must come back as a status,
// not as an exception, and must also be recorded as the session's last error.
TEST_F(PluginAttributes, ANullValuePointerIsRefusedByTheReadCallbacks) {
    const ViStatus status = qoswitchzr9::readViReal64Callback(vi_, 0, "", QOSWITCH_ATTR_BANDWIDTH, nullptr);
    EXPECT_EQ(status, static_cast<ViStatus>(0xBFFA0058u));
    EXPECT_EQ(qoswitchzr9::readViBooleanCallback(vi_, 0, "c0", QOSWITCH_ATTR_IS_SOURCE_CHANNEL, nullptr), status);
    EXPECT_EQ(qoswitchzr9::readViInt32Callback(vi_, 0, "", QOSWITCH_ATTR_WIRE_MODE, nullptr), status);
    ViStatus code = 0;
    qoswitchzr9test::lastErrorText(vi_, &code);
    EXPECT_EQ(code, status);
}

// The channel names GetChannelName hands out, from index 1 until it refuses.
std::vector<std::string> channelNames(ViSession vi) {
    std::vector<std::string> names;
    // The upper limit only keeps the loop finite if the export never refuses an index.
    for (ViInt32 index = 1; index <= 1000; ++index) {
        ViChar name[64] = {};
        // Any nonzero answer ends the walk, also a positive size for a name that does not fit in
        // 64 bytes; such a name would cut the list short.
        if (qoSwitchZR9_GetChannelName(vi, index, sizeof name, name) != 0) break;
        names.emplace_back(name);
    }
    return names;
}

// Opens one session per topology and compares the channel count attribute with the names the
// session really hands out, then shows that a refused write leaves the count as it was.
TEST_F(PluginSessions, TheChannelCountOfEveryModelIsTheNumberOfItsChannelNames) {
    struct Model {
        const char* topology;
        ViInt32 channels;  // 0: only the names tell
    };
    // The multiplexer counts agree with the inputs plus one further channel per bank: Quad 4x1
    // gives 4 * (4 + 1) = 20, and Dual 32x1 gives 2 * (32 + 1) = 66.
    const Model models[] = {
        {"TK11/1-Wire 128x1 Mux", 0},   {"TK12/2-Wire 64x1 Mux", 65},     {"TK12/2-Wire Dual 32x1 Mux", 66},
        {"TK13/1-Wire 158x1 Mux", 0},
        {qoswitchzr9test::kMatrix, 68}, {"TK22/2-Wire 8x32 Matrix", 0}, {"TK23/2-Wire 16x16 Matrix", 0},
        {"TK31/Quad 4x1 Mux", 20},      {"TK32/Dual 8x1 Mux", 0},       {"TK33/16x1 Mux", 17},
    };
    for (const Model& model : models) {
        const ViSession vi = open(model.topology);
        ViInt32 count = -1;
        EXPECT_EQ(qoSwitchZR9_GetAttributeViInt32(vi, "", qoswitchzr9::kAttrChannelCount, &count), 0)
            << qoswitchzr9test::lastErrorText(vi);
        const std::vector<std::string> names = channelNames(vi);
        EXPECT_EQ(static_cast<std::size_t>(count), names.size()) << model.topology;
        if (model.channels != 0) {
            EXPECT_EQ(count, model.channels) << model.topology;
        }
        // The topology sets it; an application only reads it.
        EXPECT_EQ(qoSwitchZR9_SetAttributeViInt32(vi, "", qoswitchzr9::kAttrChannelCount, count + 1),
                  IVI_STANDIN_NOT_USER_WRITABLE)
            << model.topology;
        // The refused write asked for count + 1, so a value stored in spite of the error would be
        // seen here.
        ViInt32 after = -1;
        EXPECT_EQ(qoSwitchZR9_GetAttributeViInt32(vi, "", qoswitchzr9::kAttrChannelCount, &after), 0);
        EXPECT_EQ(after, count) << model.topology;
        close(vi);
    }
}

// The value read back must be the one the core settled on, not the one the caller wrote: after
// writing 0.0, a cached 0.0 would fail.
TEST_F(PluginAttributes, ASettlingTimeTheCoreRaisesReadsBackRaised) {
    ASSERT_EQ(qoSwitchZR9_SetAttributeViReal64(vi_, "", QOSWITCH_ATTR_SETTLING_TIME, 0.0), 0)
        << qoswitchzr9test::lastErrorText(vi_);
    double core = 0;
    session(vi_).core().getAttributeDouble(nullptr, QOSWITCH_ATTR_SETTLING_TIME, &core);
    ASSERT_GT(core, 0.0) << "the core keeps the module's minimum";
    ViReal64 settling = -1;
    EXPECT_EQ(qoSwitchZR9_GetAttributeViReal64(vi_, "", QOSWITCH_ATTR_SETTLING_TIME, &settling), 0);
    EXPECT_EQ(settling, core);
    // A value the core takes as it is reads back as written.
    ASSERT_EQ(qoSwitchZR9_SetAttributeViReal64(vi_, "c3", QOSWITCH_ATTR_SETTLING_TIME, 0.25), 0);
    EXPECT_EQ(qoSwitchZR9_GetAttributeViReal64(vi_, "c3", QOSWITCH_ATTR_SETTLING_TIME, &settling), 0);
    EXPECT_EQ(settling, 0.25);
}

// Takes the plug-in session away from under a living engine session and checks each attribute
// before and after. The first loop is the control: without it, an id that never existed would pass
// the second one.
TEST_F(PluginSessions, AfterCloseNoSwitchAttributeRemains) {
    const ViSession vi = open();
    hxivi::IviWrapper engine(vi);
    const ViAttr ids[] = {1250001, 1250003, 1250002, 1200247, 1250004, 1150019, 1250005, 1250006,
                          1250007, 1250009, 1250008, 1250011, 1250010, 1250013, 1250012, 1250015,
                          1250014, 1250016, 1250018, 1250019, 1150014, 1250017, 1150015, 1200246};
    for (ViAttr id : ids) EXPECT_EQ(engine.AttributeIsAvailable(id), VI_TRUE) << id;

    // The pointer is fetched while the session can still be looked up, and the cores are closed
    // before the object is deleted.
    qoswitchzr9::Session* plugin = &session(vi);
    plugin->closeCores();
    // Deleting the plug-in session removes its attributes; the engine session stays.
    delete plugin;
    forget(vi);
    for (ViAttr id : ids) EXPECT_EQ(engine.AttributeIsAvailable(id), VI_FALSE) << id;
    // The handle still names an engine session but no longer a plug-in session, so the export must
    // answer with an error status.
    EXPECT_EQ(qoSwitchZR9_DisconnectAll(vi), static_cast<ViStatus>(0xBFFA1190u));
    // Comes last because the availability checks above still need the engine session.
    engine.Dispose(0);
}

}  // namespace
