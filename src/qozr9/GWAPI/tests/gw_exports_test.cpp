// The graphical-environment exports on simulated sessions, called through the built library with
// the stand-in run time loaded, as a Graphwell process calls them.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gwrt.h"
#include "qoerr/json_details.h"
#include "qozr9/qozr9.h"
#include "qozr9/qozr9_gw.h"
#include "zr9test/topology_install.h"

namespace {

// The codes have their top bit set, so the cast makes them negative: 0xBFFA0058 becomes
// -1074134952. The call frame relies on that sign when it decides whether to deliver error
// details.
constexpr int32_t kNullPointer = static_cast<int32_t>(0xBFFA0058u);
constexpr int32_t kInvalidHandle = static_cast<int32_t>(0xBFFA1190u);
constexpr int32_t kNotSettable = static_cast<int32_t>(0xBFFA000Du);
constexpr int32_t kWrongType = static_cast<int32_t>(0xBFFA0015u);
constexpr int32_t kPrettyPrintFailed = static_cast<int32_t>(0xBFFA0010u);
constexpr const char* kMatrix = "tk21/2-wire 4x64 matrix";
// Each attribute answers to one value type. The tests read the count as int32, the model and
// serial number as strings, temperature and settling time as doubles, and the source flag as a
// boolean of one channel.
constexpr uint32_t kChannelCount = 1050203;
constexpr uint32_t kInstrumentModel = 1050512;
constexpr uint32_t kSerialNumber = 1150015;
constexpr uint32_t kTemperature = 1150019;
constexpr uint32_t kSettlingTime = 1250004;
constexpr uint32_t kIsSourceChannel = 1250001;

// The stand-in run time, reached by name as the library reaches it.
struct Runtime {
    // Declared first so that the module is loaded before the constructor body looks up the
    // functions. It is not released, so the pointers stay valid until the process ends.
    HMODULE module = LoadLibraryA("gwrt.dll");
    MgErr (*lstrFromPtr)(LStrHandle*, int32_t, const char*) = nullptr;
    MgErr (*disposeHandle)(void*) = nullptr;
    uint64_t (*liveHandleCount)() = nullptr;

    // When the module does not load, the function pointers stay null; the fixture's SetUp asserts
    // on module before any of them is called.
    Runtime() {
        if (module == nullptr) return;
        // Casting to decltype of the member keeps each signature in one place: changing the
        // declaration changes the cast with it.
        lstrFromPtr = reinterpret_cast<decltype(lstrFromPtr)>(GetProcAddress(module, "LStrFromPtr"));
        disposeHandle = reinterpret_cast<decltype(disposeHandle)>(GetProcAddress(module, "DSDisposeHandle"));
        liveHandleCount = reinterpret_cast<decltype(liveHandleCount)>(GetProcAddress(module, "GWRTStandinLiveHandleCount"));
    }
    // A function-local static is initialised once, even when several threads arrive together,
    // which the threaded test's Handle objects may rely on.
    static const Runtime& get() {
        static const Runtime runtime;
        return runtime;
    }
};

// A string handle owned by the test; holds bytes in the system code page (1252).
class Handle {
public:
    // Starts without a handle. Its address is then a valid pointer to a null handle, which the
    // exports accept, unlike a null pointer.
    Handle() = default;
    explicit Handle(const std::string& systemBytes) {
        Runtime::get().lstrFromPtr(&handle_, static_cast<int32_t>(systemBytes.size()), systemBytes.data());
    }
    // Copying is ruled out because two owners would dispose the same handle twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Disposes whatever handle is held now, which may be one the library put there in place of the
    // original.
    ~Handle() {
        if (handle_ != nullptr) Runtime::get().disposeHandle(handle_);
    }
    // Overloaded so that &name can be passed straight to an export as LStrHandle*. The library may
    // replace the handle through it, and this object then owns the new one.
    LStrHandle* operator&() { return &handle_; }
    LStrHandle get() const { return handle_; }
    // "<none>" without a handle or block.
    std::string bytes() const {
        // A handle is a pointer to a pointer to the block, so both levels are tested before the
        // count is read.
        if (handle_ == nullptr || *handle_ == nullptr) return "<none>";
        const auto* block = reinterpret_cast<const char*>(*handle_);
        // The length comes from cnt and not from a terminator, so zero bytes inside the text are
        // kept.
        return std::string(block + offsetof(LStr, str), static_cast<std::size_t>((*handle_)->cnt));
    }

private:
    LStrHandle handle_ = nullptr;
};

// A member of the root object of JSON details, "" when absent.
std::string member(const std::string& json, const char* key) {
    const char* value = qoerr::jsonFindKey(json.c_str(), key);
    qoerr::JsonValue parsed;
    // An absent key and a value that does not parse both give the empty text, so comparing with an
    // expected constant fails for either.
    if (value == nullptr || qoerr::jsonParseValue(value, &parsed) == nullptr) return "";
    // The parsed range of a string includes its quotes, so one character is cut from each end:
    // "qozr9" with quotes gives the five letters. Escape sequences stay as they are in the JSON.
    if (parsed.kind == qoerr::JsonKind::String) return std::string(parsed.begin + 1, parsed.end - 1);
    return std::string(parsed.begin, parsed.end);
}

// Asks for the size with a null buffer, then fetches the text. The size includes the terminator,
// which is cut off: 3 gives the two characters {}, while 0 gives an empty string.
std::string lastError(uint64_t handle) {
    const uint64_t size = qozr9_getLastErrorJSON(handle, nullptr, 0);
    std::string text(size, '\0');
    qozr9_getLastErrorJSON(handle, text.data(), size);
    return text.empty() ? text : text.substr(0, size - 1);
}

// Every test is framed by a count of live run-time handles. The Handle objects in a test body are
// locals, gone before TearDown compares, so a difference means a handle was not disposed.
class GWExports : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zr9test::installTopologyData(); }
    void SetUp() override {
        ASSERT_NE(Runtime::get().module, nullptr) << "gwrt.dll did not load";
        // The module choice and the last-error store for handle 0 outlive a test, so both are
        // reset to keep results independent of test order.
        SetGWRTModule(nullptr);
        qozr9_clearLastError(0);
        liveBefore_ = Runtime::get().liveHandleCount();
    }
    void TearDown() override {
        // Closing must succeed for each session opened through open(), so a test must not close
        // one itself.
        for (uint64_t h : sessions_) EXPECT_EQ(qozr9_closeSession(h, nullptr), 0);
        EXPECT_EQ(Runtime::get().liveHandleCount(), liveBefore_) << "string handles leaked";
    }

    uint64_t open(const char* name) {
        std::string buffer(name);
        uint64_t handle = 0;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to return the handle.
        EXPECT_EQ(qozr9_openSimulated(buffer.data(), kMatrix, &handle, nullptr), 0) << lastError(0);
        sessions_.push_back(handle);
        return handle;
    }

private:
    std::vector<uint64_t> sessions_;
    uint64_t liveBefore_ = 0;
};

TEST_F(GWExports, ReadsAttributesOfTheWholeDeviceForEmptyNullAndBlankNames) {
    const uint64_t h = open("gwread");
    // None passes a pointer to a null handle, which counts as an empty name; a null pointer in its
    // place would fail with kNullPointer.
    Handle empty(""), blank("  "), none, error;
    for (LStrHandle* channel : {&empty, &blank, &none}) {
        int32_t channels = 0;
        EXPECT_EQ(qozr9_GW_getAttributeInt32(h, channel, kChannelCount, &channels, &error), 0) << error.bytes();
        // The count 68 equals 4 + 64, the two sizes in the matrix name.
        EXPECT_EQ(channels, 68);
    }
    // The two start values differ, so a getter that reported success without writing would show up
    // in the comparison.
    double temperature = -1;
    double expected = -2;
    EXPECT_EQ(qozr9_GW_getAttributeDouble(h, &empty, kTemperature, &temperature, &error), 0) << error.bytes();
    // The plain export serves as the reference, so the test needs no fixed temperature.
    ASSERT_EQ(qozr9_getAttributeDouble(h, "", kTemperature, &expected, nullptr), 0);
    EXPECT_DOUBLE_EQ(temperature, expected);

    // The string getter replaces the caller's handle and disposes the one it held.
    Handle value("stale");
    // The value holds a handle already. If the getter only overwrote it, the old one would be
    // missed by the destructor and show up in the TearDown count.
    EXPECT_EQ(qozr9_GW_getAttributeString(h, &empty, kSerialNumber, &value, &error), 0) << error.bytes();
    EXPECT_EQ(value.bytes(), "0");
    uint64_t needed = 0;
    char model[64] = {};
    ASSERT_EQ(qozr9_getAttributeString(h, "", kInstrumentModel, model, sizeof model, &needed, nullptr), 0);
    EXPECT_EQ(qozr9_GW_getAttributeString(h, &empty, kInstrumentModel, &value, &error), 0) << error.bytes();
    EXPECT_EQ(value.bytes(), model);
    EXPECT_EQ(error.bytes(), "<none>");  // untouched on success
}

TEST_F(GWExports, WritesThroughTheValuePointerAndReadsBack) {
    const uint64_t h = open("gwwrite");
    Handle device(""), error;
    const double settling = 0.0125;
    EXPECT_EQ(qozr9_GW_setAttributeDouble(h, &device, kSettlingTime, &settling, &error), 0) << error.bytes();
    EXPECT_DOUBLE_EQ(settling, 0.0125);
    double readBack = 0;
    EXPECT_EQ(qozr9_GW_getAttributeDouble(h, &device, kSettlingTime, &readBack, &error), 0) << error.bytes();
    EXPECT_DOUBLE_EQ(readBack, 0.0125);

    // A per-channel attribute, the channel named in any letter case.
    Handle channel("R0");
    const bool source = true;
    // Set as R0, read back below as R0 and then as r0 through the plain export, which shows that
    // both export families work on the same session state.
    EXPECT_EQ(qozr9_GW_setAttributeBoolean(h, &channel, kIsSourceChannel, &source, &error), 0) << error.bytes();
    bool isSource = false;
    EXPECT_EQ(qozr9_GW_getAttributeBoolean(h, &channel, kIsSourceChannel, &isSource, &error), 0) << error.bytes();
    EXPECT_TRUE(isSource);
    EXPECT_EQ(qozr9_getAttributeBoolean(h, "r0", kIsSourceChannel, &isSource, nullptr), 0) << lastError(h);
    EXPECT_TRUE(isSource);
    EXPECT_EQ(error.bytes(), "<none>");
}

TEST_F(GWExports, UnknownSessionReportsIntoTheErrorHandleOnly) {
    Handle device(""), error("previous");
    uint32_t value = 7;
    // No session has this number, so the call fails before the operation runs and value keeps its
    // 7. The error handle starts filled, so this also covers replacing an old text on failure.
    EXPECT_EQ(qozr9_GW_getAttributeUInt32(987654, &device, kChannelCount, &value, &error), kInvalidHandle);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(member(error.bytes(), "error_constant"), "Errors::invalidSessionHandleError");
    EXPECT_EQ(member(error.bytes(), "component"), "qozr9");
    // The failure must not reach the store of handle 0 nor the one asked for under the unknown
    // number.
    EXPECT_EQ(lastError(0), "{}");
    EXPECT_EQ(lastError(987654), "{}");
}

TEST_F(GWExports, AttributeErrorsLeaveTheValueAndTheLastErrorStoresAlone) {
    const uint64_t h = open("gwerrors");
    Handle device(""), error;

    const int32_t channels = 3;
    // Refused because the attribute is read-only; the value type is right, so the code differs
    // from the kWrongType cases below.
    EXPECT_EQ(qozr9_GW_setAttributeInt32(h, &device, kChannelCount, &channels, &error), kNotSettable);
    EXPECT_FALSE(member(error.bytes(), "error_constant").empty()) << error.bytes();
    const double tooLong = 11.0;  // beyond the 10 s the module can settle
    EXPECT_LT(qozr9_GW_setAttributeDouble(h, &device, kSettlingTime, &tooLong, &error), 0);
    EXPECT_DOUBLE_EQ(tooLong, 11.0);

    // The u64 and time forms reach the same typed registry: another type is refused.
    uint64_t wide = 42;
    EXPECT_EQ(qozr9_GW_getAttributeUInt64(h, &device, kChannelCount, &wide, &error), kWrongType);
    EXPECT_EQ(wide, 42u);
    EXPECT_EQ(member(error.bytes(), "error_constant"), "errorWrongAttributeType");
    EXPECT_NE(error.bytes().find("kUsageTypeAttributeIdentifier"), std::string::npos) << error.bytes();
    // Both fields are non-zero, so an overwrite of either shows in the memcmp. The seconds are
    // 43829 whole days and the fraction is about 0.00444 s.
    qozr9_AbsoluteTime time{0x0123456789ABCDEFull, 3786825600};
    const qozr9_AbsoluteTime before = time;
    EXPECT_EQ(qozr9_GW_getAttributeTime(h, &device, kChannelCount, &time, &error), kWrongType);
    EXPECT_EQ(std::memcmp(&time, &before, sizeof time), 0);
    EXPECT_EQ(qozr9_GW_setAttributeTime(h, &device, kChannelCount, &time, &error), kWrongType);
    EXPECT_EQ(qozr9_GW_setAttributeUInt64(h, &device, kChannelCount, &wide, &error), kWrongType);
    Handle channel("r0");
    // The attribute is a boolean, so this call has two faults: a null pointer and a wrong type.
    // The null pointer is reported, which fixes the order of the checks.
    EXPECT_EQ(qozr9_GW_getAttributeUInt32(h, &channel, kIsSourceChannel, nullptr, &error), kNullPointer);
    uint32_t narrow = 0;
    EXPECT_EQ(qozr9_GW_getAttributeUInt32(h, &channel, kIsSourceChannel, &narrow, &error), kWrongType);
    EXPECT_NE(error.bytes().find("kUsageTypeChannelName"), std::string::npos) << error.bytes();

    // A size of 0 means nothing was stored for this session, although the calls above failed
    // repeatedly.
    EXPECT_EQ(qozr9_getLastErrorJSON(h, nullptr, 0), 0u);  // the session's store never held an error
    EXPECT_EQ(lastError(0), "{}");
}

TEST_F(GWExports, TheUInt32SetterReachesTheSessionsTypedAttributesByChannel) {
    const uint64_t h = open("gwuint32");
    // No attribute of the session is a u32: each case is refused by the session itself, with its
    // own error in the error handle, and nothing changes.
    struct Case {
        const char* what;
        const char* channel;
        uint32_t id;
        int32_t code;
        const char* constant;
        const char* usage;  // a usage key the details carry, or null
    };
    // The two rows differ in where the attribute lives, and the details follow: the device case
    // must mention the attribute identifier, the channel case the channel name.
    const Case cases[] = {
        {"an i32 of the device", "", kChannelCount, kWrongType, "errorWrongAttributeType", "kUsageTypeAttributeIdentifier"},
        {"a boolean of a channel", "R0", kIsSourceChannel, kWrongType, "errorWrongAttributeType", "kUsageTypeChannelName"},
    };
    for (const Case& c : cases) {
        // Fresh handles for each case, so an error text left by the previous row cannot satisfy
        // the checks.
        Handle channel(c.channel), error;
        const uint32_t value = 3;
        EXPECT_EQ(qozr9_GW_setAttributeUInt32(h, &channel, c.id, &value, &error), c.code) << c.what;
        EXPECT_EQ(member(error.bytes(), "error_constant"), c.constant) << c.what << ": " << error.bytes();
        EXPECT_NE(error.bytes().find(c.usage), std::string::npos) << c.what << ": " << error.bytes();
        EXPECT_EQ(value, 3u);
    }
    Handle device(""), error;
    // The template dereferences the value before calling the session, so null is reported although
    // the type would be refused as well.
    EXPECT_EQ(qozr9_GW_setAttributeUInt32(h, &device, kChannelCount, nullptr, &error), kNullPointer);
    const uint32_t value = 3;
    EXPECT_EQ(qozr9_GW_setAttributeUInt32(987654, &device, kChannelCount, &value, &error), kInvalidHandle);
    EXPECT_EQ(member(error.bytes(), "error_constant"), "Errors::invalidSessionHandleError");
    // The attributes kept their values, and the session's own store never held an error.
    int32_t channels = 0;
    EXPECT_EQ(qozr9_getAttributeInt32(h, "", kChannelCount, &channels, nullptr), 0);
    EXPECT_EQ(channels, 68);
    // Starts as true, so the false expected below can only come from the getter.
    bool source = true;
    EXPECT_EQ(qozr9_getAttributeBoolean(h, "r0", kIsSourceChannel, &source, nullptr), 0);
    EXPECT_FALSE(source);
    EXPECT_EQ(qozr9_getLastErrorJSON(h, nullptr, 0), 0u);
}

TEST_F(GWExports, NonAsciiTextRoundTripsThroughTheSystemCodePage) {
    const uint64_t h = open("gwtext");
    // "Kanäl €" in code page 1252: an unknown channel whose name comes back in the error details.
    Handle channel("Kan\xE4l \x80"), error;
    bool flag = false;
    EXPECT_LT(qozr9_GW_getAttributeBoolean(h, &channel, kIsSourceChannel, &flag, &error), 0);
    // The name makes a round trip: code page to UTF-8 on the way in, then back when the error
    // details are delivered. On the way 0xE4 becomes C3 A4 and 0x80 becomes E2 82 AC.
    EXPECT_NE(error.bytes().find("Kan\xE4l \x80"), std::string::npos) << error.bytes();

    // The string setter reads the handle's text and leaves the handle as it was.
    Handle device(""), serial("S\xFC" "d");
    EXPECT_EQ(qozr9_GW_setAttributeString(h, &device, kSerialNumber, &serial, &error), kNotSettable);
    // The literal is split because d is a hex digit and would otherwise be taken into the \xFC
    // escape.
    EXPECT_EQ(serial.bytes(), "S\xFC" "d");

    // Pretty-printed JSON with UTF-8 text arrives in the system code page.
    Handle out;
    ASSERT_EQ(qozr9_GW_prettyPrintJSON("{\"name\":\"Kan\xC3\xA4l \xE2\x82\xAC\"}", &out), 0);
    EXPECT_EQ(out.bytes(), "{\n\t\"name\":\t\"Kan\xE4l \x80\"\n}");
}

TEST_F(GWExports, NullPointersFailWithoutTouchingAnything) {
    const uint64_t h = open("gwnull");
    Handle device(""), error;
    int32_t value = 5;
    // Here the pointer to the channel handle is itself null, unlike a null handle, which addresses
    // the whole device.
    EXPECT_EQ(qozr9_GW_getAttributeInt32(h, nullptr, kChannelCount, &value, &error), kNullPointer);
    EXPECT_EQ(member(error.bytes(), "error_constant"), "QOZR9_ERR_NULL_POINTER");
    EXPECT_EQ(value, 5);
    EXPECT_EQ(qozr9_GW_setAttributeDouble(h, &device, kSettlingTime, nullptr, &error), kNullPointer);
    EXPECT_EQ(qozr9_GW_getAttributeString(h, &device, kSerialNumber, nullptr, &error), kNullPointer);
    EXPECT_EQ(qozr9_GW_setAttributeString(h, &device, kSerialNumber, nullptr, &error), kNullPointer);
    // Without an error handle the code alone tells.
    EXPECT_EQ(qozr9_GW_getAttributeInt32(h, &device, kChannelCount, nullptr, nullptr), kNullPointer);
    // A null error handle is allowed on success as well as on failure; it only means that no
    // details are delivered.
    EXPECT_EQ(qozr9_GW_getAttributeInt32(h, &device, kChannelCount, &value, nullptr), 0);
    EXPECT_EQ(value, 68);
}

TEST_F(GWExports, PrettyPrintsJsonIntoAHandle) {
    Handle out;
    ASSERT_EQ(qozr9_GW_prettyPrintJSON("{\"a\":1}", &out), 0);
    EXPECT_EQ(out.bytes(), "{\n\t\"a\":\t1\n}");
    ASSERT_EQ(qozr9_GW_prettyPrintJSON("{\"o\":{\"b\":[true]}}", &out), 0);
    // Each nested object adds one tab, while the array stays on its member's line.
    EXPECT_EQ(out.bytes(), "{\n\t\"o\":\t{\n\t\t\"b\":\t[true]\n\t}\n}");

    // The cast gives the null entry the same type as the two literals; a bare nullptr would keep
    // the list's element type from being deduced.
    for (const char* bad : {"{\"a\":", "not json", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(qozr9_GW_prettyPrintJSON(bad, &out), kPrettyPrintFailed) << (bad ? bad : "null");
        // The text of the last successful call must survive each failure, since the handle is
        // replaced only after parsing and printing worked.
        EXPECT_EQ(out.bytes(), "{\n\t\"o\":\t{\n\t\t\"b\":\t[true]\n\t}\n}");  // unchanged
    }
    EXPECT_EQ(qozr9_GW_prettyPrintJSON("{}", nullptr), kNullPointer);
    EXPECT_EQ(lastError(0), "{}");
}

TEST_F(GWExports, ConcurrentCallsOnOneSession) {
    const uint64_t h = open("gwthreads");
    std::vector<std::thread> threads;
    // One counter per thread, sized before the threads start, so no two threads write the same
    // element and no lock is needed.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop goes on changing t while the threads
        // run.
        threads.emplace_back([&, t] {
            // Each thread owns its handles; only the session is shared. They are disposed when the
            // thread's function returns, in time for the leak count.
            Handle device(""), error, text;
            for (int i = 0; i < 50; ++i) {
                int32_t channels = 0;
                if (qozr9_GW_getAttributeInt32(h, &device, kChannelCount, &channels, &error) != 0 || channels != 68)
                    ++failures[t];
                // Replaces the handle in text on each of the 50 rounds, so a missed disposal would
                // add up in the TearDown count.
                if (qozr9_GW_getAttributeString(h, &device, kSerialNumber, &text, &error) != 0 || text.bytes() != "0")
                    ++failures[t];
            }
        });
    }
    // Joining comes before the counters are read, which makes the threads' writes visible here and
    // ends their calls before the session is closed.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
