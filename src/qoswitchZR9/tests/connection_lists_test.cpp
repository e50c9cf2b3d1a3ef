// Channel names and connection lists on their way from the exports to qozr9.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ivi_standin.h"
#include "plugin_test_support.h"
#include "qoerr/exception.h"
#include "qoswitchzr9/channel_names.h"

namespace {

using qoswitchzr9test::PluginSessions;

constexpr ViStatus kInvalidConnectionList = static_cast<ViStatus>(0xBFFA4024u);
constexpr ViStatus kInvalidValue = static_cast<ViStatus>(0xBFFA0010u);

class ConnectionLists : public PluginSessions {
protected:
    void SetUp() override { vi_ = open(); }
    const zr9test::EngineConfiguration configuration_{R"({"virtualChannels": {"src": "c0", "dst": "r3"}})"};
    ViSession vi_ = 0;
};

TEST_F(ConnectionLists, ConnectTrimsBothChannelsAndJoinsThem) {
    EXPECT_EQ(qoSwitchZR9_Connect(vi_, " c0 ", "\t r3\n"), 0) << qoswitchzr9test::lastErrorText(vi_);
    EXPECT_EQ(corePath(vi_, "c0", "r3"), "c0->r3");
    EXPECT_EQ(qoSwitchZR9_Disconnect(vi_, " c0", "r3 "), 0);
    EXPECT_EQ(corePath(vi_, "c0", "r3"), "");
}

TEST_F(ConnectionLists, ConnectMultipleAndSetPathCoerceVirtualNamesDisconnectMultiplePassesThemOn) {
    EXPECT_EQ(qoSwitchZR9_ConnectMultiple(vi_, "src->dst"), 0) << qoswitchzr9test::lastErrorText(vi_);
    EXPECT_EQ(corePath(vi_, "c0", "r3"), "c0->r3");

    // qozr9 does not know the virtual names: the list reached it unchanged, and the path stays.
    ViStatus code = 0;
    EXPECT_EQ(qoSwitchZR9_DisconnectMultiple(vi_, "src->dst"), static_cast<ViStatus>(0xBFFA0020u));
    EXPECT_NE(qoswitchzr9test::lastErrorText(vi_, &code).find("src"), std::string::npos);
    EXPECT_EQ(code, static_cast<ViStatus>(0xBFFA0020u));
    EXPECT_EQ(corePath(vi_, "c0", "r3"), "c0->r3");

    EXPECT_EQ(qoSwitchZR9_DisconnectMultiple(vi_, "c0->r3"), 0);
    EXPECT_EQ(qoSwitchZR9_SetPath(vi_, "src->dst"), 0) << qoswitchzr9test::lastErrorText(vi_);
    EXPECT_EQ(corePath(vi_, "c0", "r3"), "c0->r3");
}

TEST_F(ConnectionLists, ListsKeepTheirEntriesOrderAndBrackets) {
    hxivi::IviWrapper engine(vi_);
    struct Case {
        const char* list;
        const char* coerced;
    };
    const Case cases[] = {
        {"src->dst", "c0->r3"},
        {"src->dst,[ src -> r1 ->c2]", "c0->r3,[c0->r1->c2]"},
        {"[]", "[]"},
        {"c0,,r3", "c0,,r3"},
        {"", ""},
        {",", ","},
        {"c0->", "c0->"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qoswitchzr9::normalizeConnectionList(engine, c.list), c.coerced) << c.list;
    }
    EXPECT_EQ(qoswitchzr9::normalizeConnectionList(engine, nullptr), "");
    EXPECT_EQ(qoswitchzr9::toUserConnectionList(engine, "c0->r3,[c0->r1]"), "src->dst,[src->r1]");
}

TEST_F(ConnectionLists, ABracketAfterASpaceIsAChannelNameAndAnOpenBracketIsRefused) {
    hxivi::IviWrapper engine(vi_);
    // The second entry begins with the space: its parts "[c1" and "r2]" go to the engine as names.
    try {
        qoswitchzr9::normalizeConnectionList(engine, "c0->r3, [c1->r2]");
        FAIL() << "no refusal";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, IVI_STANDIN_UNKNOWN_CHANNEL_NAME);
    }
    try {
        qoswitchzr9::normalizeConnectionList(engine, "c0->r3,[c1->r2");
        FAIL() << "no refusal";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, kInvalidConnectionList);
        const std::string json = e.what();
        EXPECT_NE(json.find("\"vori_constants::ERR_INVALID_CONNECTION_LIST\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"usage\":\"kUsageTypeInvalidInput\",\"value\":\"[c1->r2\""), std::string::npos)
            << json;
        EXPECT_NE(json.find("\"component\":\"qoswitchZR9\""), std::string::npos) << json;
    }
    EXPECT_EQ(qoSwitchZR9_ConnectMultiple(vi_, "c0->r3,[c1->r2"), kInvalidConnectionList);
    EXPECT_EQ(corePath(vi_, "c0", "r3"), "");  // nothing was sent
}

TEST_F(ConnectionLists, RelayNamesHoldingACommaAreRefusedBeforeTheCore) {
    ViInt32 count = -1;
    EXPECT_EQ(qoSwitchZR9_GetRelayCount(vi_, "K0,K1", &count), kInvalidValue);
    EXPECT_EQ(count, -1);
    const std::string text = qoswitchzr9test::lastErrorText(vi_);
    EXPECT_NE(text.find("K0,K1"), std::string::npos) << text;
    EXPECT_EQ(qoSwitchZR9_GetRelayPosition(vi_, "K0,K1", &count), kInvalidValue);
    EXPECT_EQ(qoSwitchZR9_GetRelayPosition(vi_, nullptr, &count), kInvalidValue);

    EXPECT_EQ(qoSwitchZR9_RelayControl(vi_, "K0,K1", QOSWITCHZR9_VAL_CLOSE_RELAY), 0);  // several relays are fine here
    EXPECT_EQ(qoSwitchZR9_GetRelayPosition(vi_, "K1", &count), 0);
    EXPECT_EQ(count, 11);  // closed
    EXPECT_EQ(qoSwitchZR9_GetRelayCount(vi_, "K1", &count), 0);
}

TEST_F(PluginSessions, AJapaneseRelayNameIsConvertedToUtf8BeforeTheCore) {
    const ViSession vi = open(qoswitchzr9test::kMatrix, 3);
    // A name in code page 932 that names no relay: it reaches the core, which refuses it as unknown
    // (its report keeps the name in a comment, which translations leave out).
    const ViStatus unknown = qoSwitchZR9_RelayControl(vi, "\x8C\x70\x93\x64\x8A\xED", QOSWITCHZR9_VAL_CLOSE_RELAY);
    EXPECT_LT(unknown, 0);
    EXPECT_NE(unknown, -52027);
    ViStatus code = 0;
    const std::string text = qoswitchzr9test::lastErrorText(vi, &code);
    EXPECT_EQ(code, unknown);
    EXPECT_EQ(text.find("Could not retrieve error description"), std::string::npos) << text;
    // A byte sequence that is no text of code page 932 never reaches the core.
    EXPECT_EQ(qoSwitchZR9_RelayControl(vi, "K\x81", QOSWITCHZR9_VAL_CLOSE_RELAY), -52027);
    ViInt32 count = -1;
    EXPECT_EQ(qoSwitchZR9_GetRelayCount(vi, "K\x81", &count), -52027);
    // ASCII names pass as they are.
    EXPECT_EQ(qoSwitchZR9_RelayControl(vi, "K7", QOSWITCHZR9_VAL_CLOSE_RELAY), 0);
    EXPECT_EQ(qoSwitchZR9_GetRelayPosition(vi, "K7", &count), 0);
    EXPECT_EQ(count, 11);
}

TEST_F(ConnectionLists, DisableOpensEveryPathAsDisconnectAllDoes) {
    ASSERT_EQ(qoSwitchZR9_Connect(vi_, "c0", "r3"), 0);
    ASSERT_EQ(qoSwitchZR9_Connect(vi_, "c5", "r1"), 0);
    EXPECT_EQ(qoSwitchZR9_Disable(vi_), 0);
    EXPECT_EQ(corePath(vi_, "c0", "r3"), "");
    EXPECT_EQ(corePath(vi_, "c5", "r1"), "");
    // Read back at run time: a compiler may take two declared functions for two addresses.
    void* volatile disable = reinterpret_cast<void*>(&qoSwitchZR9_Disable);
    void* volatile disconnectAll = reinterpret_cast<void*>(&qoSwitchZR9_DisconnectAll);
    EXPECT_EQ(disable, disconnectAll);
}

}  // namespace
