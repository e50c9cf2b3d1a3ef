// The operations of the exports by device name over a recording sessionless core, and those
// exports in a process that is no graphical-environment process.
#include <gtest/gtest.h>
#include <standin/sysapi_control.h>

#include <cstring>
#include <string>
#include <vector>

#include "hxivi/IviWrapper.h"
#include "qoSwitchZR9.h"
#include "qoswitchzr9/Sessionless.h"
#include "qoswitchzr9/graphical_operations.h"
#include "recording_doubles.h"
#include "standin/win32_testing.h"
#include "sysapicpp/framework.h"

namespace {

using qoswitchzr9::Sessionless;
using qoswitchzr9test::LookupStub;
using qoswitchzr9test::SessionlessRecorder;
using qoswitchzr9test::thrownCode;
using Calls = std::vector<std::string>;
namespace graphical = qoswitchzr9::graphical;

constexpr int32_t kNullPointer = static_cast<int32_t>(0xBFFA0058u);
constexpr int32_t kNoSuchDevice = static_cast<int32_t>(0xBFFA4002u);

TEST(SessionlessOperations, ChannelNamesReachQozr9AsTheCallerTypedThem) {
    EXPECT_EQ(Sessionless::makeConnectionSpec(" c 0 ", "r3 "), " c 0 ->r3 ");
    // Empty names are joined like others, leaving just the arrow; a null pointer is refused on
    // either side.
    EXPECT_EQ(Sessionless::makeConnectionSpec("", ""), "->");
    EXPECT_EQ(thrownCode([] { Sessionless::makeConnectionSpec(nullptr, "r3"); }), kNullPointer);
    EXPECT_EQ(thrownCode([] { Sessionless::makeConnectionSpec("c0", nullptr); }), kNullPointer);

    SessionlessRecorder device;
    graphical::connect(device, " c0", "r3 ", 0);
    graphical::disconnect(device, " c0", "r3 ", 0);
    // The recorder puts one space between the operation and its argument, so the second space is
    // the channel name's own and shows that nothing was trimmed. Flag 0 adds no wait.
    EXPECT_EQ(device.calls, (Calls{"connect  c0->r3 ", "disconnect  c0->r3 "}));
}

TEST(SessionlessOperations, TheWaitForSettlingComesOnlyWhenItsFlagAsks) {
    struct Case {
        const char* name;
        void (*run)(SessionlessRecorder&, uint16_t);
        const char* operation;
    };
    const Case cases[] = {
        {"connect", [](SessionlessRecorder& d, uint16_t w) { graphical::connect(d, "c0", "r3", w); }, "connect c0->r3"},
        {"disconnect", [](SessionlessRecorder& d, uint16_t w) { graphical::disconnect(d, "c0", "r3", w); },
         "disconnect c0->r3"},
        {"disconnectAll", [](SessionlessRecorder& d, uint16_t w) { graphical::disconnectAll(d, w); }, "disconnectAll"},
        {"relayControl", [](SessionlessRecorder& d, uint16_t w) { graphical::relayControl(d, "K1,K2", 21, w); },
         "relayControl K1,K2 21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A flag other than 1 must ask for the wait too: 0xFFFF stands for a 16-bit true with all
        // bits set.
        for (const uint16_t wait : {uint16_t{0}, uint16_t{1}, uint16_t{0xFFFF}}) {
            SessionlessRecorder device;
            c.run(device, wait);
            if (wait == 0) {
                EXPECT_EQ(device.calls, Calls{c.operation});
            } else {
                EXPECT_EQ(device.calls, (Calls{c.operation, "waitForSettle 15000"}));
            }
        }
        // The flag is 1 here, so a wait would be recorded if the operation's failure did not end
        // the sequence. The failed call itself is in the record, since it is noted before the
        // failure is thrown.
        SessionlessRecorder failing;
        failing.failing = c.operation;
        EXPECT_EQ(thrownCode([&] { c.run(failing, 1); }), qoswitchzr9test::kPlannedFailure);
        EXPECT_EQ(failing.calls, Calls{c.operation}) << "no wait after a failed operation";
    }
    SessionlessRecorder device;
    graphical::waitForDebounce(device);
    EXPECT_EQ(device.calls, Calls{"waitForSettle 15000"});
}

TEST(SessionlessOperations, ResetWithTopologyResetsToTheRequestedOneWithoutLookingAtTheCurrentOne) {
    const LookupStub lookup;
    struct Case {
        const char* requested;
        std::string reset;
    };
    // An empty name and "configured topology" are both replaced by the topology the lookup holds.
    // Other text goes on unchanged: the leading space in the last row is kept, neither trimmed nor
    // refused.
    const Case cases[] = {{"", lookup.configured},
                          {"configured topology", lookup.configured},
                          {"TK21/2-Wire 4x64 Matrix", "TK21/2-Wire 4x64 Matrix"},
                          {" TK21/2-Wire 4x64 Matrix", " TK21/2-Wire 4x64 Matrix"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        SessionlessRecorder device;
        graphical::resetWithTopology(device, lookup, c.requested);
        EXPECT_EQ(device.calls, Calls{"reset " + c.reset});
    }
    SessionlessRecorder device;
    EXPECT_EQ(thrownCode([&] { graphical::resetWithTopology(device, lookup, nullptr); }), kNullPointer);
    EXPECT_TRUE(device.calls.empty());
}

TEST(SessionlessOperations, SetRelayCountHandsOneNameAndOneCount) {
    SessionlessRecorder device;
    graphical::setRelayCount(device, "K7", 123456);
    EXPECT_EQ(device.calls, Calls{"setRelayCounts K7 123456"});
}

TEST(SessionlessOperations, TheAttributeReadFollowsTheSizeProtocol) {
    SessionlessRecorder device;
    device.attribute = "TK21/2-Wire 4x64 Matrix";
    Sessionless sessionless(device);
    // The size pointer is required even when the buffer is null, and it is checked before the core
    // is asked.
    EXPECT_EQ(thrownCode([&] { sessionless.getAttributeString(1151005, "", nullptr, nullptr); }), kNullPointer);
    EXPECT_TRUE(device.calls.empty());

    // Size 0 only asks: the value has 23 characters, so 24 comes back with the terminator counted,
    // and the buffer keeps its '#'.
    uint32_t size = 0;
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    sessionless.getAttributeString(1151005, "", &size, buffer);
    EXPECT_EQ(size, device.attribute.size() + 1);
    EXPECT_EQ(buffer[0], '#');
    // Too small a buffer is no error here: five bytes take "TK21" and its terminator, while size
    // is still set to the full 24 so that the caller can tell the value was cut.
    size = 5;
    sessionless.getAttributeString(1151005, "c0", &size, buffer);
    EXPECT_EQ(size, device.attribute.size() + 1);
    EXPECT_STREQ(buffer, "TK21");
    size = sizeof buffer;
    sessionless.getAttributeString(1151005, "", &size, buffer);
    EXPECT_EQ(std::string(buffer), device.attribute);
    // The caller's size reaches the core unchanged as 0, 5 and 32. The double space comes from an
    // empty channel name.
    EXPECT_EQ(device.calls, (Calls{"getAttributeString  1151005 0", "getAttributeString c0 1151005 5",
                                   "getAttributeString  1151005 32"}));
}

// A process that is no graphical-environment process: no run time is found, texts are dropped.
class OutsideTheGraphicalEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        standin_sysapi_reset();
        sysapicpp::testing::forgetFrameworkHandle();
    }
    void TearDown() override {
        sysapicpp::testing::forgetFrameworkHandle();
        standin_sysapi_reset();
    }
};

TEST_F(OutsideTheGraphicalEnvironment, AFailingCallReturnsItsCodeAndDropsItsText) {
    standin::DebugOutputCapture output;
    // The handle points at a local int instead of a real string handle; as long as the int stays
    // 0, nothing was written through it.
    int handleTarget = 0;
    auto errorText = reinterpret_cast<LStrHandle>(&handleTarget);  // never touched: no run time
    EXPECT_EQ(GW_qoSwitchZR9_DisconnectAll("Nobody", 1, errorText), kNoSuchDevice);
    EXPECT_EQ(GW_qoSwitchZR9_Connect("Nobody", "c0", "r3", 0, errorText), kNoSuchDevice);
    EXPECT_EQ(GW_qoSwitchZR9_ResetWithTopology(nullptr, "", errorText), kNullPointer);
    EXPECT_EQ(handleTarget, 0);
    EXPECT_NE(output.text().find("graphwellv.lib was not called from a Graphwell process."), std::string::npos);
}

TEST_F(OutsideTheGraphicalEnvironment, AFrameworkFailureIsAnInternalErrorOfEachExportsCodeSet) {
    int handleTarget = 0;
    auto errorText = reinterpret_cast<LStrHandle>(&handleTarget);
    // The same failure, E_FAIL from the item search, must come out as 0xBFFA4019 from the one
    // export and as 0xBFFA0000 from the other, so it is planned again before the second call.
    standin_sysapi_planAnswer(kStandinSysapiFindItems, 1, static_cast<HRESULT>(0x80004005));
    EXPECT_EQ(GW_qoSwitchZR9_WaitForDebounce("Switch", errorText), static_cast<int32_t>(0xBFFA4019u));
    standin_sysapi_planAnswer(kStandinSysapiFindItems, 1, static_cast<HRESULT>(0x80004005));
    uint32_t size = 0;
    // A size of 0 with a null buffer is a valid question for the size, so the error comes from the
    // planned failure and not from the arguments.
    EXPECT_EQ(qoSwitchZR9_SessionlessGetAttributeString("Switch", 1151005, "", &size, nullptr),
              static_cast<int32_t>(0xBFFA0000u));
    EXPECT_EQ(standin_sysapi_callCount(kStandinSysapiFindItems), 2u);
}

TEST_F(OutsideTheGraphicalEnvironment, AValueThatCannotBeWrittenGivesResourceNotFound) {
    standin::DebugOutputCapture output;
    SessionlessRecorder device;
    device.attribute = "TK21/2-Wire 4x64 Matrix";
    int handleTarget = 0;
    auto value = reinterpret_cast<LStrHandle>(&handleTarget);
    // Reading the value succeeds; putting it into the handle needs the run time, and its lack
    // gives -52006.
    EXPECT_EQ(thrownCode([&] { Sessionless(device).getAttributeStringToHandle(1151005, "", &value); }), -52006);
    EXPECT_EQ(handleTarget, 0);
    // An empty value needs no run time.
    device.attribute = "";
    EXPECT_EQ(thrownCode([&] { Sessionless(device).getAttributeStringToHandle(1151005, "", &value); }), 0);
}

TEST_F(OutsideTheGraphicalEnvironment, TheCAttributeReadLeavesTheEnginesErrorInformationAlone) {
    hxivi::IviWrapper noSession(0);
    // A code that the failing read does not produce itself: finding it afterwards proves that the
    // earlier error was neither replaced nor cleared.
    constexpr ViStatus kMarker = static_cast<ViStatus>(0xBFFA1234u);
    noSession.SetErrorInfo(false, kMarker, 0, "left by an earlier call", 0);
    uint32_t size = 16;
    char value[16] = {};
    EXPECT_EQ(qoSwitchZR9_SessionlessGetAttributeString("Nobody", 1151005, "", &size, value), kNoSuchDevice);
    EXPECT_EQ(size, 16u);
    ViStatus code = 0;
    char text[256] = {};
    EXPECT_EQ(qoSwitchZR9_GetError(0, &code, sizeof text, text), 0);
    EXPECT_EQ(code, kMarker);
    EXPECT_NE(std::string(text).find("left by an earlier call"), std::string::npos) << text;
}

}  // namespace

namespace {

// A core that answers a size at the first read and no value at all (size 0) at the second.
class EmptiedBetweenReads : public SessionlessRecorder {
public:
    void getAttributeString(const char* channel, uint32_t id, uint64_t size, uint64_t* needed, char* buffer) override {
        SessionlessRecorder::getAttributeString(channel, id, size, needed, buffer);
        // The base class has recorded the call and answered by now; just the answered size is
        // overwritten, and only for a read with a real size. The question for the size, made with
        // 0, still gets 24.
        if (size != 0) *needed = 0;
    }
};

TEST_F(OutsideTheGraphicalEnvironment, AValueEmptiedBetweenTheTwoReadsWritesNothing) {
    EmptiedBetweenReads device;
    device.attribute = "TK21/2-Wire 4x64 Matrix";
    int handleTarget = 0;
    auto value = reinterpret_cast<LStrHandle>(&handleTarget);
    // Nothing to write, so the missing run time is never asked for.
    EXPECT_EQ(thrownCode([&] { Sessionless(device).getAttributeStringToHandle(1151005, "", &value); }), 0);
    EXPECT_EQ(handleTarget, 0);
    // The second read asks with exactly the size the first one gave: 23 characters and the
    // terminator make 24.
    EXPECT_EQ(device.calls, (Calls{"getAttributeString  1151005 0", "getAttributeString  1151005 24"}));
}

}  // namespace
