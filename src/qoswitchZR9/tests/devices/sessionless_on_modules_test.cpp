// The exports by device name and the relay-test exports on device-host modules, found through
// framework items that carry their interface paths, in a graphical-environment process.
#include <gtest/gtest.h>
#include <standin/sysapi_control.h>

#include <cstring>
#include <string>
#include <vector>

#include "gwrt.h"
#include "module_host.h"
#include "qoSwitchZR9.h"
#include "qozr9/qozr9.h"
#include "sysapicpp/com_object.h"
#include "sysapicpp/dynamic_property_bag.h"
#include "sysapicpp/framework.h"
#include "sysapicpp/property_bag_handle.h"
#include "zr9test/error_texts_install.h"

namespace {

// These tests make calls by device name, then mostly ask qozr9 directly, by interface path, what
// the module did. Each test publishes one item with addItem, which ties a name to the path of its
// slot, and passes the fixture's string handle for error text. Items and the framework handle are
// dropped around each test, but the modules and their state live on until the global environment
// stops the host.
constexpr const char* kConfigured = "TK21/2-Wire 4x64 Matrix";
constexpr int32_t kNullPointer = static_cast<int32_t>(0xBFFA0058u);
constexpr uint32_t kCurrentTopology = 1151005;

// One device host for the whole program (starts are slow): a TK21 module per slot, each used by
// one test; a test that needs a module never reset puts a new one in its slot.
e2e::ModuleHost& modules() {
    // The host is held by a pointer that is never deleted, so no static destructor ends it.
    // ModuleHostStop stops it while a failure can still be reported.
    static e2e::ModuleHost* const host = new e2e::ModuleHost({{"TK21", 2, "c21a2", "", "", "", ""},
                                                               {"TK21", 3, "c21a3", "", "", "", ""},
                                                               {"TK21", 4, "c21a4", "", "", "", ""},
                                                               {"TK21", 5, "c21a5", "", "", "", ""},
                                                               {"TK21", 6, "c21a6", "", "", "", ""}});
    return *host;
}

// Global environments are torn down after the last test, when no test needs a module any more, and
// a failed expectation here still fails the run.
class ModuleHostStop : public ::testing::Environment {
public:
    void TearDown() override { EXPECT_EQ(modules().stop(), 0) << "the device host reported a leak"; }
};
// googletest takes ownership of the environment, so nothing here deletes it. Initializing this
// constant registers it before the tests run.
const auto* const kStop = ::testing::AddGlobalTestEnvironment(new ModuleHostStop);

// An item as the switch expert publishes it: user name, PCI location (the bus number stands for the
// slot, so each module has a device id of its own), interface path and configured topology.
void addItem(const std::u16string& userName, const std::string& path, uint32_t bus = 0) {
    IvkSysPropertyBag4* raw = nullptr;
    ASSERT_EQ(CvkDynamicPropertyBag::create(&raw), S_OK);
    // attach takes over the reference that create handed out, and the ComPtr releases it at the
    // end of the function.
    const auto bag = sysapicpp::ComPtr<IvkSysPropertyBag4>::attach(raw);
    // Each byte becomes one UTF-16 unit, so the path has to be plain ASCII.
    const std::u16string widePath(path.begin(), path.end());
    bag->SetString(sysapicpp::SystemAPIPropertyBagAccessor::kUserName, userName.c_str());
    bag->SetString(sysapicpp::HexalinePropertyBagAccessor::kDeviceInterfacePath, widePath.c_str());
    // This is the text of kConfigured in UTF-16. The two must change together, because the tests
    // compare the module's topology with kConfigured.
    bag->SetString(sysapicpp::HexalinePropertyBagAccessor::kConfiguredTopology, u"TK21/2-Wire 4x64 Matrix");
    bag->SetI32(sysapicpp::SystemAPIPropertyBagAccessor::kPresent, 1);
    bag->SetU32(0x103E000, 0x7021);  // product id
    bag->SetString(0x101E000, u"ru-vezava");
    bag->SetI32(0x101C000, 1);
    bag->SetU32(0x1002000, 1);  // on PCI
    // The two values after this one are the same for every item, so items that must differ in
    // location need different bus numbers.
    bag->SetU32(0x1018000, bus);
    bag->SetU32(0x1019000, 0);
    bag->SetU32(0x101A000, 0);
    ASSERT_EQ(standin_sysapi_addItem(u"ru-vezava", bag.get(), nullptr), S_OK);
}

// qozr9's own answer, not the plug-in's: the topology the module was last reset to.
std::string currentTopology(const std::string& path) {
    // The buffer starts zeroed, so it is a valid empty string even when the call fails. EXPECT
    // records such a failure and the function still returns.
    char text[64] = {};
    uint64_t needed = 0;
    EXPECT_EQ(qozr9_sessionless_getAttributeString(path.c_str(), nullptr, kCurrentTopology, sizeof text, &needed,
                                                   text, nullptr),
              0);
    return text;
}

// Reaches the run-time's string functions by export name. Each object loads the library and never
// frees it, so the looked-up addresses stay valid.
struct RunTime {
    HMODULE module = LoadLibraryA("gwrt.dll");
    template <typename F>
    F function(const char* name) const {
        // The callers call the result at once and nothing checks the cast, so the export must
        // exist and F must match its signature.
        return reinterpret_cast<F>(GetProcAddress(module, name));
    }
    LStrHandle newString(const std::string& text) const {
        LStrHandle handle = nullptr;
        // The length is passed, so the text needs no terminator. The caller owns the new handle
        // and gives it back through dispose.
        function<MgErr (*)(LStrHandle*, int32_t, const char*)>("LStrFromPtr")(
            &handle, static_cast<int32_t>(text.size()), text.data());
        return handle;
    }
    void dispose(LStrHandle handle) const { function<MgErr (*)(void*)>("DSDisposeHandle")(handle); }
    void setLanguage(const char* name) const { function<void (*)(const char*)>("GWRTStandinSetLanguage")(name); }
};

// Takes the length from cnt and relies on no terminating NUL. The handle is dereferenced twice, so
// neither it nor the pointer it holds may be null.
std::string textOf(LStrHandle handle) {
    return std::string(reinterpret_cast<const char*>((*handle)->str), static_cast<std::size_t>((*handle)->cnt));
}

// TearDown also takes back the language, so a test may set one without restoring it, even when an
// assertion ends the test early.
class SessionlessOnModules : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Called for its side effect: the first use starts the host.
        modules();
        zr9test::installErrorTexts();
    }
    void SetUp() override {
        // Leaves SetUp at once when the library is not there, before newString would call a
        // function looked up in it.
        ASSERT_NE(runTime_.module, nullptr);
        standin_sysapi_reset();
        sysapicpp::testing::forgetFrameworkHandle();
        errorText_ = runTime_.newString("");
    }
    void TearDown() override {
        runTime_.dispose(errorText_);
        runTime_.setLanguage(nullptr);
        sysapicpp::testing::forgetFrameworkHandle();
        standin_sysapi_reset();
    }
    std::string error() const { return textOf(errorText_); }

    RunTime runTime_;
    LStrHandle errorText_ = nullptr;
};

// Shows the reset from both sides: qozr9 reports no topology before the first call by name and the
// configured one after it.
TEST_F(SessionlessOnModules, AModuleNeverResetIsFirstResetToItsConfiguredTopology) {
    // A new module has no topology yet, which the ASSERT below confirms before any call by name.
    modules().replaceWithNew(2);
    const std::string path = modules().path(2);
    addItem(u"Fresh", path);
    ASSERT_EQ(currentTopology(path), "");
    // The 1 is the wait flag. The call returns only after the relays have settled, so the
    // debounced state can be read below without a wait.
    EXPECT_EQ(GW_qoSwitchZR9_Connect("Fresh", "c0", "r3", 1, errorText_), 0) << error();
    EXPECT_EQ(currentTopology(path), kConfigured);
    QOZR9_BOOL debounced = 0;
    EXPECT_EQ(qozr9_sessionless_getAttributeBoolean(path.c_str(), nullptr, 1250002, &debounced, nullptr), 0);
    EXPECT_EQ(debounced, 1) << "the wait flag waited for settling";

    LStrHandle value = runTime_.newString("");
    EXPECT_EQ(GW_qoSwitchZR9_GetAttributeString("Fresh", kCurrentTopology, "", value, errorText_), 0) << error();
    EXPECT_EQ(textOf(value), kConfigured);
    runTime_.dispose(value);
    // Here the wait flag is 0, so settling is left to the WaitForDebounce call that follows.
    EXPECT_EQ(GW_qoSwitchZR9_Disconnect("Fresh", "c0", "r3", 0, errorText_), 0) << error();
    EXPECT_EQ(GW_qoSwitchZR9_WaitForDebounce("Fresh", errorText_), 0) << error();
    EXPECT_EQ(error(), "");
}

// The request that fails has to come first. Had the export applied the configured topology before
// it, the module would now report kConfigured instead of an empty name.
TEST_F(SessionlessOnModules, ResetWithTopologyDoesNotResetToTheConfiguredOneFirst) {
    modules().replaceWithNew(3);
    const std::string path = modules().path(3);
    addItem(u"Fresh", path);
    ASSERT_EQ(currentTopology(path), "");
    EXPECT_LT(GW_qoSwitchZR9_ResetWithTopology("Fresh", "TK21/No Such Topology", errorText_), 0);
    EXPECT_NE(error(), "");
    EXPECT_EQ(currentTopology(path), "") << "no reset before the requested one";
    // "Configured Topology" names no topology of the module. It stands for the one in the item, so
    // the module ends on kConfigured.
    EXPECT_EQ(GW_qoSwitchZR9_ResetWithTopology("Fresh", "Configured Topology", errorText_), 0) << error();
    EXPECT_EQ(currentTopology(path), kConfigured);
}

// No reset is asked for here: the read by name itself puts the module on its configured topology,
// so kConfigured can be expected.
TEST_F(SessionlessOnModules, TheCAttributeReadFollowsTheSizeProtocol) {
    const std::string path = modules().path(4);
    addItem(u"Fresh", path);
    // The size is input and output at once, so a null pointer for it is an error.
    EXPECT_EQ(qoSwitchZR9_SessionlessGetAttributeString("Fresh", kCurrentTopology, "", nullptr, nullptr),
              kNullPointer);
    uint32_t size = 0;
    char value[64];
    std::memset(value, '#', sizeof value);
    // Size 0 only asks for the size. kConfigured has 23 characters, so 24 comes back with the NUL
    // counted, and the '#' in the buffer stays.
    EXPECT_EQ(qoSwitchZR9_SessionlessGetAttributeString("Fresh", kCurrentTopology, "", &size, value), 0);
    EXPECT_EQ(size, std::strlen(kConfigured) + 1);
    EXPECT_EQ(value[0], '#');
    // Five bytes hold "TK21" and the NUL. The call still returns 0, so a caller notices the cut
    // only because the size comes back as 24, more than the 5 passed in.
    size = 5;
    EXPECT_EQ(qoSwitchZR9_SessionlessGetAttributeString("Fresh", kCurrentTopology, "", &size, value), 0);
    EXPECT_STREQ(value, "TK21");
    EXPECT_EQ(size, std::strlen(kConfigured) + 1);
    // The last call left 24 in size, so it is set again to the buffer's real size.
    size = sizeof value;
    EXPECT_EQ(qoSwitchZR9_SessionlessGetAttributeString("Fresh", kCurrentTopology, "", &size, value), 0);
    EXPECT_STREQ(value, kConfigured);
}

// The item holds the name in UTF-16 and the calls pass it in Shift-JIS, so they find the module
// only if the bytes are converted by the code page of the language set.
TEST_F(SessionlessOnModules, AJapaneseDeviceNameAndRelayNameReachTheModule) {
    const std::string path = modules().path(5);
    addItem(u"スイッチ", path);
    // Has to come before the first call that passes the Shift-JIS name.
    runTime_.setLanguage("Japanese");
    const char* const shiftJisName = "\x83\x58\x83\x43\x83\x62\x83\x60";
    // Starts the count at a known value, so the one closing below must give exactly 4322.
    EXPECT_EQ(GW_qoSwitchZR9_SetRelayCount(shiftJisName, "K7", 4321, errorText_), 0) << error();
    EXPECT_EQ(GW_qoSwitchZR9_RelayControl(shiftJisName, "K7", QOSWITCHZR9_VAL_CLOSE_RELAY, 1, errorText_), 0)
        << error();
    uint32_t counts[1] = {};
    EXPECT_EQ(qozr9_sessionless_getRelayCounts(path.c_str(), "K7", counts, nullptr), 0);
    EXPECT_EQ(counts[0], 4322u) << "set, then one closing";
    // K7 was closed on its own and not as part of a path, and DisconnectAll is expected to open it
    // too.
    EXPECT_EQ(GW_qoSwitchZR9_DisconnectAll(shiftJisName, 1, errorText_), 0) << error();
    // Starts at 7, so a call that wrote nothing could not pass for the expected 10.
    uint32_t positions[1] = {7};
    EXPECT_EQ(qozr9_sessionless_getRelayPosition(path.c_str(), "K7", positions, nullptr), 0);
    EXPECT_EQ(positions[0], 10u) << "open";
}

TEST_F(SessionlessOnModules, BaselinesRoundTripThroughTheModuleInAGraphicalSession) {
    const std::string path = modules().path(6);
    addItem(u"Baselines", path, 6);
    ASSERT_EQ(GW_qoSwitchZR9_ResetWithTopology("Baselines", "", errorText_), 0) << error();
    char openError[1024] = {};
    ViSession vi = 0;
    ASSERT_EQ(GW_qoSwitchZR9_init(const_cast<ViRsrc>("Baselines"), VI_FALSE, VI_FALSE, &vi, sizeof openError,
                                  openError),
              0)
        << openError;

    // Entry i of each array belongs to the i-th relay in the list "K0,K1,K2", so all of them need
    // three entries.
    const ViUInt32 contacts[3] = {0, 0, 0};
    const ViUInt32 counts[3] = {7, 80000, 9};
    // The middle value shows the rounding: 1.2345 is 1234.5 milliohms and comes back as 1234,
    // while 0.1 and 0.05 are whole numbers, 100 and 50, and survive.
    const ViReal64 written[3] = {0.1, 1.2345, 0.05};
    ASSERT_EQ(qoSwitchZR9_RelayTest_WriteResistanceBaselines(vi, "K0,K1,K2", contacts, 30.5f, counts, written), 0);
    float temperature = 0;
    ViUInt32 readCounts[3] = {};
    ViReal64 readOhms[3] = {};
    ASSERT_EQ(qoSwitchZR9_RelayTest_ReadResistanceBaselines(vi, "K0,K1,K2", contacts, &temperature, readCounts,
                                                            readOhms),
              0);
    EXPECT_EQ(temperature, 30.5f);
    EXPECT_EQ(std::vector<ViUInt32>(readCounts, readCounts + 3), std::vector<ViUInt32>(counts, counts + 3));
    EXPECT_DOUBLE_EQ(readOhms[0], 0.1);
    EXPECT_DOUBLE_EQ(readOhms[1], 1.234);  // stored in whole milliohms
    EXPECT_DOUBLE_EQ(readOhms[2], 0.05);

    // A connected path measures a finite resistance, so it is detected.
    ASSERT_EQ(qoSwitchZR9_RelayTest_InitializeForRelayTest(vi), 0);
    ASSERT_EQ(qoSwitchZR9_Connect(vi, "r0", "c5"), 0);
    // Detection measures the path, so the relays must have settled first. 15000 is the longest
    // wait, not a fixed delay.
    ASSERT_EQ(qoSwitchZR9_WaitForDebounce(vi, 15000), 0);
    ViBoolean detected = 0;
    EXPECT_EQ(qoSwitchZR9_RelayTest_IsPathDetected(vi, &detected), 0);
    EXPECT_EQ(detected, 1);
    // The session has to be closed before the global TearDown stops the host, which reports leaks.
    EXPECT_EQ(GW_qoSwitchZR9_close(vi, sizeof openError, openError), 0) << openError;
}

}  // namespace
