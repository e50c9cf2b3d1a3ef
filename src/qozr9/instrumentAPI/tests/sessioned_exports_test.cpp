// The sessioned exports on simulated sessions, called through the built library.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "qozr9/qozr9.h"
#include "zr9test/fresh_process.h"
#include "zr9test/installed_topology_names.h"
#include "zr9test/machine_root.h"
#include "zr9test/topology_install.h"

namespace {

// The codes are written as unsigned hex and cast because the top bit is set: as int32_t they are
// negative, which SwitchReportsCarryTheirFixedLocations relies on when it takes a result below 0
// as a failure.
constexpr int32_t kNullPointer = static_cast<int32_t>(0xBFFA0058u);
constexpr int32_t kInvalidHandle = static_cast<int32_t>(0xBFFA1190u);
constexpr int32_t kAlreadyOpen = static_cast<int32_t>(0xBFFA4001u);
constexpr int32_t kInvalidTopology = static_cast<int32_t>(0xBFFA400Du);
// Closing a handle that is not registered has its own code; a call such as qozr9_connect on the
// same handle returns kInvalidHandle instead.
constexpr int32_t kCloseUnknown = static_cast<int32_t>(0xBFFA5041u);
constexpr int32_t kNoSuchPath = static_cast<int32_t>(0xBFFA2008u);
// Returned when the attribute does not belong to what was addressed: a channel mark asked of the
// whole device (""), or the settling time asked of a channel. A channel name that does not exist
// gives kUnknownChannel.
constexpr int32_t kAttributeNotFound = static_cast<int32_t>(0xBFFA0012u);
constexpr int32_t kUnknownChannel = static_cast<int32_t>(0xBFFA0020u);
constexpr uint32_t kSettlingTime = 1250004;
constexpr uint32_t kIsDebounced = 1250002;
constexpr uint32_t kInfinitePowerBudget = 1200247;
constexpr uint32_t kIsSourceChannel = 1250001;
constexpr uint32_t kIsConfigurationChannel = 1250003;
constexpr int32_t kInvalidValue = static_cast<int32_t>(0xBFFA0010u);
constexpr int32_t kNotSettable = static_cast<int32_t>(0xBFFA000Du);
constexpr int32_t kInUse = static_cast<int32_t>(0xBFFA2003u);
constexpr int32_t kWrongType = static_cast<int32_t>(0xBFFA0015u);
constexpr const char* kMatrix = "tk21/2-wire 4x64 matrix";  // any letter case
constexpr const char* kMux = "TK31/Quad 4x1 Mux";

// The session registry, the last-error store and the topology caches live as long as the
// process: checks of their first state run in a fresh one (zr9test::runInFreshProcess).

// A status record that comes in holding an error (the layout of qozr9_Status).
struct IncomingError {
    // The tests pass this record through a reinterpret_cast to qozr9_Status*, so the order and
    // types of the fields must stay those of the public struct. A negative code marks the error
    // that came in.
    int32_t code;
    uint32_t capacity;
    void* realloc;
    char* json;
};

// Reads the stored error in two calls: the first, with no buffer, returns the size including the
// terminator, the second fills the text. "{}" thus has size 3 and comes back as 2 characters. A
// size of 0 gives an empty string. Handle 0 addresses the process-wide store.
std::string lastError(uint64_t handle) {
    const uint64_t size = qozr9_getLastErrorJSON(handle, nullptr, 0);
    std::string text(size, '\0');
    qozr9_getLastErrorJSON(handle, text.data(), size);
    return text.empty() ? text : text.substr(0, size - 1);
}

// The mux as installed, with two initially connected pairs added (the installed topologies have
// none).
void installMuxWithInitialConnections() {
    // The file has to be there already, so this runs after installTopologyData, and before a
    // session opens the mux, because a process reads a topology once.
    const std::filesystem::path file = zr9test::machineRoot() / "C" / "Program Files (x86)" / "Tarvek" /
                                       "RU-Vezava" / "topology" / "TK31" / "Quad 4x1 Mux.top";
    std::string text;
    {
        // The inner scope closes the reader before the same file is truncated and rewritten below.
        // Binary mode on both sides keeps the line ends as they were.
        std::ifstream source(file, std::ios::binary);
        // ASSERT returns from this function on failure, so a missing file is reported and not
        // replaced by one holding just the added section.
        ASSERT_TRUE(source.good()) << file;
        text.assign(std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>());
    }
    // The section is appended on each call, so call this once per installed file. The pairs are
    // the keys; InitialChannelStateNamesTheTopologysInitiallyConnectedPairs expects them back in
    // this order.
    text += "\n[InitiallyConnectedChannelState]\nch1->com0 = \"\"\nch6->com1 = \"\"\n";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Fixture for tests on simulated sessions. The suite installs the topology data once; each test
// then opens sessions through open(), or opens them itself and hands the handle to
// closedAfterTheTest(), and TearDown closes what was collected. Error stores keep their first
// error until cleared, so the process-wide one is emptied before and after each test.
class SessionedExports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zr9test::installTopologyData();
        installMuxWithInitialConnections();
    }
    void SetUp() override { qozr9_clearLastError(0); }
    // Sessions stay registered under their names until closed; the next test may open the same.
    void TearDown() override {
        // Closing a handle a second time fails with kCloseUnknown and leaves an error in the
        // process-wide store, which is why that store is cleared after this loop and not before
        // it.
        for (const uint64_t handle : opened_) {
            qozr9_closeSession(handle, nullptr);  // the test may have closed it already
        }
        qozr9_clearLastError(0);
    }

    // The export takes a writable name and fills in a generated one when it is empty, hence the
    // copy. Pass a non-empty name: the copy of an empty one has no room for the 37 bytes. A failed
    // open is recorded as a test failure and the returned handle is not usable.
    uint64_t open(const char* name, const char* topology = kMatrix) {
        std::string buffer(name);
        uint64_t handle = 0;
        EXPECT_EQ(qozr9_openSimulated(buffer.data(), topology, &handle, nullptr), 0) << lastError(0);
        return closedAfterTheTest(handle);
    }
    // For a session the test opened itself.
    uint64_t closedAfterTheTest(uint64_t handle) {
        // Handle 0 means that the open failed. It addresses the process-wide error store in other
        // calls and is no session to close.
        if (handle != 0) opened_.push_back(handle);
        return handle;
    }
    // Asks for the size first, then for the text. The size counts the terminator, so "r0->c5"
    // needs 7 bytes and the last one is cut off before returning. A missing path is recorded as a
    // test failure, so tests that expect none call qozr9_getPath directly.
    std::string path(uint64_t h, const char* a, const char* b) {
        uint64_t needed = 0;
        EXPECT_EQ(qozr9_getPath(h, a, b, 0, &needed, nullptr, nullptr), 0) << lastError(h);
        std::string text(needed, '\0');
        EXPECT_EQ(qozr9_getPath(h, a, b, needed, &needed, text.data(), nullptr), 0);
        return text.substr(0, needed - 1);
    }

private:
    // Handles in the order they were opened; one may stay here after the test has closed it.
    std::vector<uint64_t> opened_;
};

TEST_F(SessionedExports, ConnectReadsPathRelaysAndCountsThenDisconnects) {
    const uint64_t h = open("matrix");
    ASSERT_NE(h, 0u);
    ASSERT_EQ(qozr9_connect(h, "r0->c5", nullptr), 0) << lastError(h);
    // The ends are given in the other order and in another letter case, yet the path comes back as
    // it was connected.
    EXPECT_EQ(path(h, "c5", "R0"), "r0->c5");

    uint32_t capability = 0;
    EXPECT_EQ(qozr9_canConnect(h, "r0", "r0", &capability, nullptr), 0);
    EXPECT_EQ(capability, 3u);  // the same channel twice

    uint64_t needed = 0;
    // Relay numbers start at 1; number 0 is refused, as SwitchReportsCarryTheirFixedLocations
    // shows.
    EXPECT_EQ(qozr9_getRelayName(h, 1, 0, &needed, nullptr, nullptr), 0);
    std::string relay(needed, '\0');
    EXPECT_EQ(qozr9_getRelayName(h, 1, needed, &needed, relay.data(), nullptr), 0);
    relay.resize(needed - 1);
    EXPECT_EQ(relay, "K0");
    uint32_t positions[2] = {};
    // Positions follow the order of the list, not the relay numbers: index 0 is K5 and index 1 is
    // K0, which this connection does not use.
    EXPECT_EQ(qozr9_getRelayPositions(h, "K5,K0", positions, nullptr), 0) << lastError(h);
    EXPECT_EQ(positions[0], 11u);  // the crosspoint of r0 and c5 is closed
    EXPECT_EQ(positions[1], 10u);

    // A simulated module counts no actuations and refuses to be given counts.
    uint32_t counts[1] = {7};
    EXPECT_EQ(qozr9_getRelayCounts(h, relay.c_str(), counts, nullptr), 0) << lastError(h);
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(qozr9_setRelayCounts(h, relay.c_str(), counts, nullptr), static_cast<int32_t>(0xBFFA0011u));
    EXPECT_EQ(qozr9_waitForSettle(h, 100, nullptr), 0) << lastError(h);

    EXPECT_EQ(qozr9_disconnect(h, "r0->c5", nullptr), 0) << lastError(h);
    uint64_t size = 0;
    // The same query that succeeded while connected now reports no path, so the disconnect really
    // took the route away.
    EXPECT_EQ(qozr9_getPath(h, "r0", "c5", 0, &size, nullptr, nullptr), kNoSuchPath);
    // setPath accepts the text that getPath returned for this route.
    EXPECT_EQ(qozr9_setPath(h, "r0->c5", nullptr), 0) << lastError(h);
    EXPECT_EQ(qozr9_disconnectAll(h, nullptr), 0) << lastError(h);
    EXPECT_EQ(qozr9_getChannelName(h, 1, 0, &size, nullptr, nullptr), 0);
    // A size of 1 would be the terminator alone, that is, an empty name.
    EXPECT_GT(size, 1u);
    EXPECT_EQ(qozr9_closeSession(h, nullptr), 0);
}

TEST_F(SessionedExports, HandlesStartAtOneAndSkipHandlesInUse) {
    // Handle numbers run on for the life of the process, so sessions opened by earlier tests would
    // shift the numbers expected here.
    zr9test::runInFreshProcess([&] {
        EXPECT_EQ(open("a"), 1u);
        EXPECT_EQ(open("b"), 2u);
        EXPECT_EQ(open("c", kMux), 3u);
        EXPECT_EQ(qozr9_closeSession(2, nullptr), 0);
        // Number 2 is free again but not handed out: numbering goes on after 3. A stale handle
        // therefore does not reach the newly opened session.
        EXPECT_EQ(open("d"), 4u);
        EXPECT_EQ(qozr9_closeSession(2, nullptr), kCloseUnknown);
        EXPECT_NE(lastError(0).find("internalSoftwareErrorInvalidSessionHandle"), std::string::npos);
        // The store keeps its first error, so without this the message of the failed close would
        // hide that of the connect below.
        qozr9_clearLastError(0);
        // No session exists to hold this error, so it is looked up in the process-wide store,
        // handle 0.
        EXPECT_EQ(qozr9_connect(2, "r0->c1", nullptr), kInvalidHandle);
        EXPECT_NE(lastError(0).find("Errors::invalidSessionHandleError"), std::string::npos);
    });
}

TEST_F(SessionedExports, SecondSessionOfTheSameNameFails) {
    open("MySim");
    std::string name = "mysim";
    // A value other than 0, so that the check below proves the failed open reset it.
    uint64_t handle = 99;
    // "mysim" meets the open "MySim": session names are compared without regard to letter case.
    EXPECT_EQ(qozr9_openSimulated(name.data(), kMatrix, &handle, nullptr), kAlreadyOpen);
    EXPECT_EQ(handle, 0u);
    name = "MySim ";  // a trailing blank makes another name
    EXPECT_EQ(qozr9_openSimulated(name.data(), kMatrix, &handle, nullptr), 0);
    closedAfterTheTest(handle);
}

// A topology or relay-name file that is no regular file (a FIFO nobody writes, a link to an
// endless device) fails the open with the unopenable-file code instead of hanging it. A topology
// is read once a process, so the opens run where no other test has read these files.
TEST_F(SessionedExports, DataFilesThatAreNoFilesFailTheOpen) {
    zr9test::runInFreshProcess([&] {
        const std::filesystem::path topology = zr9test::machineRoot() / "C" / "Program Files (x86)" / "Tarvek" /
                                               "RU-Vezava" / "topology";
        // One way for a data file to be unreadable: the topology to open, the file that is
        // replaced, and whether a FIFO or a link to an endless device takes its place. The first
        // case breaks the topology file itself, the second the model's relay-name file.
        struct Case {
            const char* topologyName;
            std::filesystem::path file;
            bool fifo;
        } cases[] = {
            {"TK11/1-Wire 128x1 Mux", topology / "TK11" / "1-Wire 128x1 Mux.top", true},
            {"TK12/2-Wire 64x1 Mux", topology / "TK12" / "TK12.shw", false},
        };
        for (const auto& c : cases) {
            // Neither mkfifo nor create_symlink replaces an existing file, so the installed one
            // has to go first.
            std::filesystem::remove(c.file);
            if (c.fifo) {
                ASSERT_EQ(::mkfifo(c.file.c_str(), 0600), 0);
            } else {
                std::filesystem::create_symlink("/dev/zero", c.file);
            }
            // A name of its own for each case keeps the open from failing with kAlreadyOpen
            // instead.
            std::string name = std::string("special ") + c.topologyName;
            uint64_t handle = 7;
            EXPECT_EQ(qozr9_openSimulated(name.data(), c.topologyName, &handle, nullptr), -5001) << c.topologyName;
            EXPECT_EQ(handle, 0u);
            EXPECT_NE(lastError(0).find("IniReadFromFile failed."), std::string::npos) << lastError(0);
            // Restores the installed file from the generated data, under the same path relative to
            // the topology folder. The fresh process has its own memory but shares the disk, and
            // later tests open topologies of each installed model. The special file is removed
            // first because copy_file refuses an existing target.
            std::filesystem::remove(c.file);
            std::filesystem::copy_file(std::filesystem::path(zr9test::generatedTopologyDataDir()) /
                                           std::filesystem::relative(c.file, topology),
                                       c.file);
        }
    });
}

TEST_F(SessionedExports, FailedOpensRegisterNothing) {
    zr9test::runInFreshProcess([&] {
        uint64_t handle = 5;
        std::string name = "x";
        EXPECT_EQ(qozr9_openSimulated(name.data(), "No Such Topology", &handle, nullptr), kInvalidTopology);
        EXPECT_EQ(handle, 0u);
        // With nowhere to return the handle the open is refused, and it must not leave a session
        // behind that nobody could close.
        EXPECT_EQ(qozr9_openSimulated(name.data(), kMatrix, nullptr, nullptr), kNullPointer);
        EXPECT_EQ(open("x"), 1u);  // the name is free, and no handle was used up
    });
}

TEST_F(SessionedExports, EmptyNameReceivesOnlyTheGeneratedNameAndTerminator) {
    char buffer[64];
    // Fills the buffer with a marker so that a write past the generated name shows up; the first
    // byte then makes the name empty.
    std::memset(buffer, 'x', sizeof buffer);
    buffer[0] = '\0';
    uint64_t handle = 0;
    ASSERT_EQ(qozr9_openSimulated(buffer, kMatrix, &handle, nullptr), 0);
    closedAfterTheTest(handle);
    EXPECT_EQ(std::strlen(buffer), 36u);
    for (int i = 0; i < 36; ++i) {
        const char c = buffer[i];
        // Groups of 8, 4, 4, 4 and 12 lowercase hex digits: the hyphens stand at 8, 13, 18 and 23,
        // which makes 36 characters.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(hyphen ? c == '-' : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) << buffer;
    }
    EXPECT_EQ(buffer[QOZR9_GENERATED_NAME_SIZE], 'x');  // nothing beyond the 37 bytes
    uint64_t second = 0;
    // A null name is accepted too; the session gets a name that the caller does not see. Two opens
    // without a name do not collide.
    EXPECT_EQ(qozr9_openSimulated(nullptr, kMatrix, &second, nullptr), 0);
    closedAfterTheTest(second);
    EXPECT_NE(second, handle);
}

TEST_F(SessionedExports, AttributesOfEveryTypeAndTheirErrors) {
    const uint64_t h = open("attrs");
    int32_t channels = 0;
    EXPECT_EQ(qozr9_getAttributeInt32(h, "", 1050203, &channels, nullptr), 0) << lastError(h);
    // The matrix has 4 rows and 64 columns, and each is a channel: 4 + 64 = 68.
    EXPECT_EQ(channels, 68);
    EXPECT_EQ(qozr9_getAttributeInt32(h, "", 1050203, nullptr, nullptr), kNullPointer);

    double temperature = -1;
    // A null channel name addresses the whole device, as "" does.
    EXPECT_EQ(qozr9_getAttributeDouble(h, nullptr, 1150019, &temperature, nullptr), 0) << lastError(h);
    EXPECT_EQ(temperature, 0.0);  // a simulated sensor reads 0

    char serial[4] = {};
    uint64_t needed = 0;
    EXPECT_EQ(qozr9_getAttributeString(h, "", 1150015, serial, sizeof serial, &needed, nullptr), 0);
    // The needed size counts the terminator: "0" takes 2 bytes.
    EXPECT_EQ(needed, 2u);
    EXPECT_STREQ(serial, "0");  // a simulated module has serial number "0"

    char model[4] = {};
    // A buffer that is too small is no error for this call: it returns 0, stores 3 characters and
    // a terminator in the 4 bytes, and reports the full size in needed.
    EXPECT_EQ(qozr9_getAttributeString(h, "", 1050512, model, sizeof model, &needed, nullptr), 0);
    EXPECT_GT(needed, 4u);
    EXPECT_EQ(std::strlen(model), 3u);  // truncated and terminated

    uint32_t wrongType = 0;
    EXPECT_EQ(qozr9_getAttributeUInt32(h, "", 1050203, &wrongType, nullptr), static_cast<int32_t>(0xBFFA0015u));
    // The type is checked before write access: this Int32 attribute gives kWrongType through the
    // UInt32 setter but kNotSettable through the Int32 setter below.
    EXPECT_EQ(qozr9_setAttributeUInt32(h, "", 1050203, 3, nullptr), kWrongType);
    // A null value is refused before write access is looked at; the same attribute with a real
    // string gives kNotSettable.
    EXPECT_EQ(qozr9_setAttributeString(h, "", 1150015, nullptr, nullptr), kNullPointer);
    bool flag = false;
    EXPECT_EQ(qozr9_getAttributeBoolean(h, "", 1050203, &flag, nullptr), kWrongType);
    EXPECT_EQ(qozr9_setAttributeBoolean(h, "", 1050203, true, nullptr), kWrongType);
    // Device attributes of the module are read-only.
    EXPECT_EQ(qozr9_setAttributeString(h, "", 1150015, "1", nullptr), kNotSettable);
    EXPECT_EQ(qozr9_setAttributeInt32(h, "", 1050203, 1, nullptr), kNotSettable);
    EXPECT_EQ(qozr9_setAttributeDouble(h, "", 1150019, 1.0, nullptr), kNotSettable);
    // The first failure of the session stays until it is cleared.
    EXPECT_NE(lastError(h).find("QOZR9_ERR_NULL_POINTER"), std::string::npos);
    // A failure on a valid session is stored with that session and does not reach the process-wide
    // store.
    EXPECT_EQ(lastError(0).find("QOZR9_ERR_NULL_POINTER"), std::string::npos);
    qozr9_clearLastError(h);
    // A cleared store reads "{}", while one that has not held an error yet reads as an empty
    // string.
    EXPECT_EQ(lastError(h), "{}");
}


// Returns the settling time in seconds. The start value of -1 keeps a failed read from passing for
// a real time.
double settlingTime(uint64_t h) {
    double value = -1;
    EXPECT_EQ(qozr9_getAttributeDouble(h, "", kSettlingTime, &value, nullptr), 0) << lastError(h);
    return value;
}

// Reads a boolean attribute; "" as channel addresses the whole device. A failed read returns false
// but is also recorded as a test failure, so EXPECT_FALSE on the result cannot pass unnoticed on
// an error.
bool flag(uint64_t h, const char* channel, uint32_t id) {
    bool value = false;
    EXPECT_EQ(qozr9_getAttributeBoolean(h, channel, id, &value, nullptr), 0) << lastError(h);
    return value;
}

TEST_F(SessionedExports, SettlingTimeReadsTheModuleAndKeepsWithinTheModelMinimumAndTenSeconds) {
    const uint64_t h = open("settling");
    EXPECT_DOUBLE_EQ(settlingTime(h), 0.003);  // the TK21's default, 3000 us
    // The rows run in order on one session and build on each other: the refused 10.5 reads 10.0
    // because the row before it set that value. Reordering them changes the expected readings.
    struct Case {
        double requested;
        int32_t result;
        double reads;
    } cases[] = {
        {0.5, 0, 0.5},
        {0.001, 0, 0.003},  // below the model's minimum: raised to it
        {10.0, 0, 10.0},
        {10.5, kInvalidValue, 10.0},  // refused; the module keeps its value
        {0.0042, 0, 0.0042},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(qozr9_setAttributeDouble(h, "", kSettlingTime, c.requested, nullptr), c.result);
        EXPECT_DOUBLE_EQ(settlingTime(h), c.reads);
    }
    EXPECT_NE(lastError(h).find("1250004"), std::string::npos);  // the refusal names the attribute
    int32_t wrongType = 0;
    EXPECT_EQ(qozr9_getAttributeInt32(h, "", kSettlingTime, &wrongType, nullptr), kWrongType);
    // The settling time belongs to the device, so asking for it on a channel finds no such
    // attribute.
    EXPECT_EQ(qozr9_setAttributeDouble(h, "r0", kSettlingTime, 1.0, nullptr), static_cast<int32_t>(0xBFFA0012u));
}

TEST_F(SessionedExports, DebounceIsReadOnly) {
    const uint64_t h = open("debounce");
    EXPECT_TRUE(flag(h, "", kIsDebounced));
    ASSERT_EQ(qozr9_connect(h, "r0->c5", nullptr), 0) << lastError(h);
    EXPECT_TRUE(flag(h, "", kIsDebounced));  // a simulated module settles at once
    EXPECT_EQ(qozr9_setAttributeBoolean(h, "", kIsDebounced, false, nullptr), kNotSettable);
    EXPECT_TRUE(flag(h, "", kIsDebounced));
}

TEST_F(SessionedExports, InfinitePowerBudgetLiftsTheDriveLimitOfASimulatedSession) {
    const uint64_t h = open("budget");
    EXPECT_FALSE(flag(h, "", kInfinitePowerBudget));
    // One relay per crosspoint: r0 to 64 columns and r1 to 27 more drive 91 relays, one above the
    // TK21's limit of 90.
    std::string routes;
    for (int column = 0; column < 64; ++column) {
        // The first route goes without a leading comma; the r1 routes below can add one without
        // checking because the list is no longer empty.
        routes += (routes.empty() ? "" : ",") + std::string("r0->c") + std::to_string(column);
    }
    for (int column = 0; column < 27; ++column) {
        routes += ",r1->c" + std::to_string(column);
    }
    // The list is judged as a whole: 64 + 27 = 91 relays against the limit of 90.
    EXPECT_EQ(qozr9_connect(h, routes.c_str(), nullptr), static_cast<int32_t>(0xBFFA4023u));
    EXPECT_EQ(qozr9_setAttributeBoolean(h, "", kInfinitePowerBudget, true, nullptr), 0) << lastError(h);
    EXPECT_TRUE(flag(h, "", kInfinitePowerBudget));
    EXPECT_EQ(qozr9_connect(h, routes.c_str(), nullptr), 0) << lastError(h);
    // Releases the 91 relays before the limit comes back, so that the last connect asks for them
    // again from an empty matrix and meets the limit.
    EXPECT_EQ(qozr9_disconnectAll(h, nullptr), 0) << lastError(h);
    EXPECT_EQ(qozr9_setAttributeBoolean(h, "", kInfinitePowerBudget, false, nullptr), 0);
    EXPECT_FALSE(flag(h, "", kInfinitePowerBudget));
    EXPECT_EQ(qozr9_connect(h, routes.c_str(), nullptr), static_cast<int32_t>(0xBFFA4023u));
}

TEST_F(SessionedExports, SourceAndConfigurationMarksAreChangedOnlyOnFreeChannelsNotOfTheOtherKind) {
    const uint64_t h = open("marks");
    // One row and one column, the latter being the last of the 64, to show that both kinds of
    // channel carry both marks and start unmarked.
    for (const char* channel : {"r0", "c63"}) {
        EXPECT_FALSE(flag(h, channel, kIsSourceChannel));
        EXPECT_FALSE(flag(h, channel, kIsConfigurationChannel));
    }
    // Source: settable on a free channel, then refused as a configuration channel.
    ASSERT_EQ(qozr9_setAttributeBoolean(h, "r0", kIsSourceChannel, true, nullptr), 0) << lastError(h);
    EXPECT_TRUE(flag(h, "R0", kIsSourceChannel));
    EXPECT_FALSE(flag(h, "r0", kIsConfigurationChannel));
    // The two marks exclude each other: a source channel has to be unmarked before it can become a
    // configuration channel, although nothing is connected to it.
    EXPECT_EQ(qozr9_setAttributeBoolean(h, "r0", kIsConfigurationChannel, true, nullptr), kInUse);
    EXPECT_FALSE(flag(h, "r0", kIsConfigurationChannel));
    // Setting the value a mark already has succeeds and changes nothing.
    EXPECT_EQ(qozr9_setAttributeBoolean(h, "r0", kIsSourceChannel, true, nullptr), 0);  // unchanged
    EXPECT_EQ(qozr9_setAttributeBoolean(h, "r0", kIsSourceChannel, false, nullptr), 0);
    EXPECT_FALSE(flag(h, "r0", kIsSourceChannel));

    // A connected channel keeps its marks.
    ASSERT_EQ(qozr9_connect(h, "r1->c7", nullptr), 0) << lastError(h);
    // Both ends of the route r1->c7 count as in use: the source mark is refused on c7 and the
    // configuration mark on r1.
    EXPECT_EQ(qozr9_setAttributeBoolean(h, "c7", kIsSourceChannel, true, nullptr), kInUse);
    EXPECT_NE(lastError(h).find("vori_constants::ERR_RSRC_IN_USE"), std::string::npos);
    EXPECT_FALSE(flag(h, "c7", kIsSourceChannel));
    EXPECT_EQ(qozr9_setAttributeBoolean(h, "r1", kIsConfigurationChannel, true, nullptr), kInUse);

    // Every channel has both marks; a name of no channel has none, nor has the whole device.
    bool value = false;
    // Columns run from c0 to c63, so c64 is the first name past the end.
    EXPECT_EQ(qozr9_getAttributeBoolean(h, "c64", kIsSourceChannel, &value, nullptr), kUnknownChannel);
    EXPECT_EQ(qozr9_getAttributeBoolean(h, "", kIsConfigurationChannel, &value, nullptr), kAttributeNotFound);
}

TEST_F(SessionedExports, AConfigurationChannelCarriesARouteBetweenTwoChannels) {
    const uint64_t h = open("config");
    // A hop through a channel that is not a configuration channel is refused.
    EXPECT_EQ(qozr9_connect(h, "[c0->r3->c1]", nullptr), static_cast<int32_t>(0xBFFA200Au));
    ASSERT_EQ(qozr9_setAttributeBoolean(h, "r3", kIsConfigurationChannel, true, nullptr), 0) << lastError(h);
    ASSERT_EQ(qozr9_connect(h, "[c0->r3->c1]", nullptr), 0) << lastError(h);
    // The path is reported hop by hop, with the configuration channel r3 as the end of the first
    // hop and the start of the second.
    EXPECT_EQ(path(h, "c0", "c1"), "c0->r3,r3->c1");
    // In use now: the mark stays.
    EXPECT_EQ(qozr9_setAttributeBoolean(h, "r3", kIsConfigurationChannel, false, nullptr), kInUse);
    EXPECT_TRUE(flag(h, "r3", kIsConfigurationChannel));
    EXPECT_EQ(qozr9_disconnectAll(h, nullptr), 0) << lastError(h);
}

TEST_F(SessionedExports, SourceChannelsAreNotConnectedToEachOther) {
    const uint64_t h = open("sources");
    ASSERT_EQ(qozr9_setAttributeBoolean(h, "r0", kIsSourceChannel, true, nullptr), 0) << lastError(h);
    ASSERT_EQ(qozr9_setAttributeBoolean(h, "c5", kIsSourceChannel, true, nullptr), 0) << lastError(h);
    uint32_t capability = 0;
    // canConnect itself succeeds here; the verdict is in capability. The connect below turns the
    // same verdict into an error.
    EXPECT_EQ(qozr9_canConnect(h, "r0", "c5", &capability, nullptr), 0) << lastError(h);
    EXPECT_EQ(capability, 5u);  // different sources
    EXPECT_EQ(qozr9_connect(h, "r0->c5", nullptr), static_cast<int32_t>(0xBFFA200Bu));
    // One source on a route is fine: r0 is still marked, but c6 is not.
    EXPECT_EQ(qozr9_connect(h, "r0->c6", nullptr), 0) << lastError(h);
}

TEST_F(SessionedExports, InitialChannelStateNamesTheTopologysInitiallyConnectedPairs) {
    const uint64_t mux = open("initial mux", kMux);
    uint64_t needed = 0;
    char text[64] = {};
    ASSERT_EQ(qozr9_getAttributeString(mux, "", 1151001, text, sizeof text, &needed, nullptr), 0) << lastError(mux);
    EXPECT_STREQ(text, "ch1->com0,ch6->com1");
    // Two pairs of 9 characters and a comma make 19, plus the terminator.
    EXPECT_EQ(needed, 20u);
    EXPECT_EQ(path(mux, "com1", "ch6"), "ch6->com1");  // and they are connected

    const uint64_t matrix = open("initial matrix");
    ASSERT_EQ(qozr9_getAttributeString(matrix, "", 1151001, text, sizeof text, &needed, nullptr), 0);
    // Just the terminator: the matrix topology lists no initial pairs.
    EXPECT_EQ(needed, 1u);  // none
}

TEST_F(SessionedExports, DisconnectAllRestoresAnInitiallyConnectedPairWhoseChannelWasMarked) {
    const uint64_t mux = open("marked mux", kMux);
    // Free the initially connected pairs and mark one channel of each.
    ASSERT_EQ(qozr9_disconnect(mux, "ch1->com0, ch6->com1", nullptr), 0) << lastError(mux);
    ASSERT_EQ(qozr9_setAttributeBoolean(mux, "ch1", kIsConfigurationChannel, true, nullptr), 0) << lastError(mux);
    ASSERT_EQ(qozr9_setAttributeBoolean(mux, "com1", kIsSourceChannel, true, nullptr), 0) << lastError(mux);
    // A mark elsewhere is not part of the initial state and stays.
    ASSERT_EQ(qozr9_setAttributeBoolean(mux, "ch9", kIsSourceChannel, true, nullptr), 0) << lastError(mux);

    // Going back to the initial state means reconnecting ch1->com0 and ch6->com1. A configuration
    // mark on ch1 or a source mark on com1 would differ from that state, so both marks are taken
    // off as the pairs return.
    ASSERT_EQ(qozr9_disconnectAll(mux, nullptr), 0) << lastError(mux);
    EXPECT_EQ(path(mux, "ch1", "com0"), "ch1->com0");
    EXPECT_EQ(path(mux, "com1", "ch6"), "ch6->com1");
    EXPECT_FALSE(flag(mux, "ch1", kIsConfigurationChannel));
    EXPECT_FALSE(flag(mux, "com1", kIsSourceChannel));
    EXPECT_TRUE(flag(mux, "ch9", kIsSourceChannel));
    // Calling it when the initial pairs are already connected has to succeed and leave them in
    // place.
    EXPECT_EQ(qozr9_disconnectAll(mux, nullptr), 0) << lastError(mux);  // and again from there
    EXPECT_EQ(path(mux, "ch1", "com0"), "ch1->com0");
}

TEST_F(SessionedExports, AChannelNamedTwiceInAnyCaseOrSpacingIsRefused) {
    const uint64_t h = open("repeats");
    // With c5 allowed as a hop, the bracketed routes below can fail for the repeated channel alone
    // and not for passing through an unmarked one.
    ASSERT_EQ(qozr9_setAttributeBoolean(h, "c5", kIsConfigurationChannel, true, nullptr), 0) << lastError(h);
    // A connect list, the code it is refused with, and the name of the constant that the stored
    // error must mention.
    const struct {
        const char* list;
        int32_t code;
        const char* constant;
    } cases[] = {
        {"[r0->c5->R0]", static_cast<int32_t>(0xBFFA2010u), "ERR_CHANNEL_DUPLICATED_IN_PATH"},
        {"[r0->c5-> r0]", static_cast<int32_t>(0xBFFA2010u), "ERR_CHANNEL_DUPLICATED_IN_PATH"},
        {"R0->r0", static_cast<int32_t>(0xBFFA2015u), "ERR_CANNOT_CONNECT_TO_ITSELF"},
        {"r1->c7, c7 -> C7", static_cast<int32_t>(0xBFFA2015u), "ERR_CANNOT_CONNECT_TO_ITSELF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // The session keeps its first error, so without clearing, each row would find the message
        // of the row before.
        qozr9_clearLastError(h);
        EXPECT_EQ(qozr9_connect(h, c.list, nullptr), c.code);
        EXPECT_NE(lastError(h).find(c.constant), std::string::npos) << lastError(h);
    }
    // Nothing was stored: no route from r0 back to itself, and r1->c7 was not made either.
    uint64_t size = 0;
    EXPECT_EQ(qozr9_getPath(h, "r0", "c5", 0, &size, nullptr, nullptr), kNoSuchPath);
    // In "r1->c7, c7 -> C7" the first route is valid by itself, but the bad second one makes the
    // call fail before anything is connected.
    EXPECT_EQ(qozr9_getPath(h, "r1", "c7", 0, &size, nullptr, nullptr), kNoSuchPath);
    // An overlong spelling of "r0" names no channel.
    EXPECT_EQ(qozr9_connect(h, "\xC1\xB2" "0->c6", nullptr), static_cast<int32_t>(0xBFFA0020u));
    EXPECT_EQ(qozr9_getPath(h, "r0", "c6", 0, &size, nullptr, nullptr), kNoSuchPath);
}

// The "file" and "line" members of the last error of h.
std::string reportLocation(uint64_t h) {
    const std::string json = lastError(h);
    const std::size_t file = json.find("\"file\":");
    const std::size_t line = json.find(",\"line\":");
    // Returns the whole JSON in a marker text, so that a failed comparison shows what was stored.
    if (file == std::string::npos || line == std::string::npos) return "<none in " + json + ">";
    // The match begins with a comma, so the search for the end of the number has to start one
    // character later. The offsets 7 and 8 are the lengths of the two search texts.
    const std::size_t lineEnd = json.find_first_of(",}", line + 1);
    return json.substr(file + 7, line - file - 7) + " " + json.substr(line + 8, lineEnd - line - 8);
}

TEST_F(SessionedExports, SwitchReportsCarryTheirFixedLocations) {
    const uint64_t h = open("locations");
    uint64_t size = 0;
    // The calls are stored here and run in the loop below, after the connect. The captured h and
    // size must therefore outlive the table.
    const struct {
        const char* what;
        std::function<int32_t()> call;
        const char* location;
    } cases[] = {
        {"no such path", [&] { return qozr9_getPath(h, "r0", "c5", 0, &size, nullptr, nullptr); }, "\"ChannelAPI\" 90"},
        {"channel number", [&] { return qozr9_getChannelName(h, 69, 0, &size, nullptr, nullptr); }, "\"ChannelAPI\" 117"},
        {"null capability", [&] { return qozr9_canConnect(h, "r0", "c5", nullptr, nullptr); }, "\"ChannelAPI\" 156"},
        {"relay number", [&] { return qozr9_getRelayName(h, 0, 0, &size, nullptr, nullptr); }, "\"RelayAPI\" 67"},
        {"null positions", [&] { return qozr9_getRelayPositions(h, "K0", nullptr, nullptr); }, "\"RelayAPI\" 80"},
        {"null counts", [&] { return qozr9_getRelayCounts(h, "K0", nullptr, nullptr); }, "\"RelayCountAPI\" 67"},
        {"settling time", [&] { return qozr9_setAttributeDouble(h, "", kSettlingTime, 11.0, nullptr); },
         "\"atat/ranges/ContinuousRange\" 135"},
        {"source mark", [&] { return qozr9_setAttributeBoolean(h, "c7", kIsSourceChannel, true, nullptr); },
         "\"ChannelUsageGetterAndSetter\" 102"},
        {"configuration mark", [&] { return qozr9_setAttributeBoolean(h, "c7", kIsConfigurationChannel, true, nullptr); },
         "\"ChannelUsageGetterAndSetter\" 118"},
    };
    // Puts c7 in use, which the two mark cases need in order to fail. r0 and c5 stay free for the
    // missing path.
    ASSERT_EQ(qozr9_connect(h, "r1->c7", nullptr), 0) << lastError(h);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qozr9_clearLastError(h);
        EXPECT_LT(c.call(), 0);
        EXPECT_EQ(reportLocation(h), c.location);
    }
}

TEST_F(SessionedExports, ReportFilesAreRelativeToTheRepositoryRoot) {
    // Whatever machine built the library, a report names its source from the repository root.
    const uint64_t h = open("relative");
    double ohms = 0;
    // Measuring before the measurements are initialized fails, which is an easy way to get a
    // report from this source file.
    EXPECT_EQ(qozr9_measureResistance(h, &ohms, nullptr), static_cast<int32_t>(0xBFFA5046u));
    // rfind with position 0 matches at the start of the text and nowhere else, so a path with a
    // build folder in front fails. The line number is left out of the comparison because it moves
    // with edits to that source.
    EXPECT_EQ(reportLocation(h).rfind("\"src/qozr9/instrument/resistance_measurements_api.cpp\" ", 0), 0u)
        << reportLocation(h);
}

TEST_F(SessionedExports, ResistanceMeasuresInfinityOnASimulatedModuleOfEveryModel) {
    // The simulation reads the top of the range on both calibration ports: the scale is infinite.
    std::set<std::string> models;
    for (const std::string& topology : zr9test::installedTopologyNames()) {
        // The model is the part before the slash: "TK31/Quad 4x1 Mux" gives "TK31".
        const std::string model = topology.substr(0, topology.find('/'));
        // insert reports false in second when the model is already in the set, so one topology per
        // model is measured.
        if (!models.insert(model).second) continue;
        SCOPED_TRACE(topology);
        const uint64_t h = open(("ohms " + model).c_str(), topology.c_str());
        double ohms = 0;
        EXPECT_EQ(qozr9_measureResistance(h, &ohms, nullptr), static_cast<int32_t>(0xBFFA5046u));  // not yet
        qozr9_clearLastError(h);
        // The order matters: initialize, configure the test ports, then measure. The same
        // measurement failed above without the first two steps.
        EXPECT_EQ(qozr9_initializeResistanceMeasurements(h, nullptr), 0) << lastError(h);
        EXPECT_EQ(qozr9_configureResistanceMeasurementsTestPorts(h, 3, nullptr), 0) << lastError(h);
        EXPECT_EQ(qozr9_measureResistance(h, &ohms, nullptr), 0) << lastError(h);
        EXPECT_EQ(ohms, std::numeric_limits<double>::infinity());
        EXPECT_EQ(qozr9_closeSession(h, nullptr), 0);
    }
    // Guards against a loop that ran over too few topologies; installing data for another model
    // means changing this number.
    EXPECT_EQ(models.size(), 9u);
}

TEST_F(SessionedExports, BaselinesOnASimulatedModule) {
    const uint64_t h = open("ohms");
    uint64_t needed = 0;
    qozr9_getRelayName(h, 1, 0, &needed, nullptr, nullptr);
    std::string relay(needed, '\0');
    qozr9_getRelayName(h, 1, needed, &needed, relay.data(), nullptr);
    relay.resize(needed - 1);
    // The list names one relay, so the arrays of contacts, counts and resistances hold one
    // element.
    const uint32_t contacts[1] = {1};
    const uint32_t counts[1] = {12};
    const double resistances[1] = {0.25};
    ASSERT_EQ(qozr9_writeResistanceBaselines(h, relay.c_str(), contacts, 24.5f, counts, resistances, nullptr), 0)
        << lastError(h);
    float temperature = 0;
    uint32_t readCounts[1] = {};
    double readResistances[1] = {};
    ASSERT_EQ(qozr9_readResistanceBaselines(h, relay.c_str(), contacts, &temperature, readCounts, readResistances,
                                            nullptr),
              0)
        << lastError(h);
    EXPECT_FLOAT_EQ(temperature, 24.5f);
    EXPECT_EQ(readCounts[0], 12u);
    // Allows a small difference for the resistance, while the temperature and the count have to
    // come back as written.
    EXPECT_NEAR(readResistances[0], 0.25, 0.001);
}

TEST_F(SessionedExports, IncomingErrorIsReturnedAndNothingIsDone) {
    const uint64_t h = open("guarded");
    uint64_t handle = 0;
    std::string name = "other";
    // A record holding an error: the call returns it and touches nothing.
    IncomingError record{-5, 0, nullptr, nullptr};
    auto* status = reinterpret_cast<qozr9_Status*>(&record);
    EXPECT_EQ(qozr9_connect(h, "r0->c5", status), -5);
    EXPECT_EQ(qozr9_openSimulated(name.data(), kMatrix, &handle, status), -5);
    // The session must survive this call: the path query below still answers kNoSuchPath for h,
    // where a closed handle would give kInvalidHandle.
    EXPECT_EQ(qozr9_closeSession(h, status), -5);
    uint64_t size = 0;
    EXPECT_EQ(qozr9_getPath(h, "r0", "c5", 0, &size, nullptr, nullptr), kNoSuchPath);  // no connection was made
    EXPECT_EQ(handle, 0u);
}

TEST_F(SessionedExports, CloseWaitsForACallInProgress) {
    const uint64_t h = open("busy");
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    // Keeps calling into the session while the main thread closes it. Once the close is through,
    // connect fails and the loop goes on harmlessly until stop is set.
    std::thread worker([&] {
        while (!stop) {
            if (qozr9_connect(h, "r0->c5", nullptr) == 0) {
                qozr9_disconnect(h, "r0->c5", nullptr);
            }
            ++calls;
        }
    });
    // Waits until the worker has finished a few calls, so that the close meets a session under
    // load and not a thread that has yet to start.
    while (calls < 3) {
        std::this_thread::yield();
    }
    EXPECT_EQ(qozr9_closeSession(h, nullptr), 0);
    // Set after the close has returned, so that the worker is still calling during it. The join
    // has to come before stop and calls go out of scope, because the worker holds references to
    // both.
    stop = true;
    worker.join();
    EXPECT_EQ(qozr9_connect(h, "r0->c5", nullptr), kInvalidHandle);
}

}  // namespace

namespace {

constexpr int32_t kNoModule = static_cast<int32_t>(0xBFFA4002u);

// No device host runs here: no module is present, so every call that opens one fails first.
TEST(SessionlessExports, WithoutModulesPathsAreEmptyAndOpensFail) {
    qozr9_clearLastError(0);  // an error an earlier test left would stay first
    uint64_t needed = 0;
    // Starts as "x" so that the empty string below must have been written by the call.
    char buffer[8] = "x";
    EXPECT_EQ(qozr9_sessionless_getDeviceInterfacePaths(sizeof buffer, &needed, buffer, nullptr), 0)
        << lastError(0);
    // No paths still need 1 byte for the terminator.
    EXPECT_EQ(needed, 1u);
    EXPECT_STREQ(buffer, "");

    // In C++ escapes; the text itself begins with two backslashes, a question mark and one more
    // backslash.
    const char* path = "\\\\?\\pci#no_such_module";
    uint32_t value = 0;
    EXPECT_EQ(qozr9_sessionless_reset(path, "TK31/Quad 4x1 Mux", nullptr), kNoModule);
    EXPECT_EQ(qozr9_sessionless_selfTest(path, nullptr), kNoModule);
    EXPECT_EQ(qozr9_sessionless_connect(path, "ch1->com0", nullptr), kNoModule);
    EXPECT_EQ(qozr9_sessionless_getAttributeUInt32(path, "", 1050203, &value, nullptr), kNoModule);
    // Asks for a size with no buffer; the missing module is reported before any size is worked
    // out.
    EXPECT_EQ(qozr9_sessionless_getCurrentTopology(path, 0, &needed, nullptr, nullptr), kNoModule);
    EXPECT_EQ(qozr9_sessionless_getAttributeString(path, "", 1050512, 0, &needed, nullptr, nullptr), kNoModule);
    // The first error stays in the process-wide store.
    EXPECT_NE(lastError(0).find("kUsageTypeInvalidIdentifier"), std::string::npos);
    qozr9_clearLastError(0);
}

// The process-wide store has never held an error in a fresh process, and the calls put none in.
TEST(SessionlessExports, IncomingErrorIsReturnedWithoutOpeningTheModule) {
    zr9test::runInFreshProcess([] {
        IncomingError record{-7, 0, nullptr, nullptr};
        auto* status = reinterpret_cast<qozr9_Status*>(&record);
        uint64_t needed = 0;
        EXPECT_EQ(qozr9_sessionless_reset("x", "y", status), -7);
        EXPECT_EQ(qozr9_sessionless_disconnectAll("x", status), -7);
        EXPECT_EQ(qozr9_sessionless_getDeviceInterfacePaths(0, &needed, nullptr, status), -7);
        // The size stays untouched as well; without the incoming error, an empty list would set it
        // to 1.
        EXPECT_EQ(needed, 0u);
        // Empty and not "{}": reading "{}" here would mean that a call had touched the store.
        EXPECT_EQ(lastError(0), "");
    });
}

}  // namespace
