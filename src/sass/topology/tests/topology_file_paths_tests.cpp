/*
 * Checks how a topology name turns into file paths below a base directory stored in the registry,
 * then uses those paths on the installed data. The path object keeps the first non-empty base it
 * reads, so a test has to store the value before its first call, and each test gets a new object.
 * The final test loads every installed topology and compares its contents with a table of expected
 * counts.
 */
#include <gtest/gtest.h>
#include <qoerr/exception.h>
#include <qosysq/sysq_wrapper.h>
#include <windows.h>
#include <zr9test/topology_install.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sass/ini_reader.h"
#include "sass/topology_file_paths.h"

namespace {

// Deletes only the value and leaves the key. KEY_WOW64_32KEY selects the 32-bit registry view
// whatever the bitness of the test process. If the key cannot be opened, nothing is changed.
void removeTopologyBase() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek\\RU-Vezava", 0, KEY_WRITE | KEY_WOW64_32KEY, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueW(key, u"QOSwitchPath");
        RegCloseKey(key);
    }
}

class TopologyFilePathsTest : public ::testing::Test {
protected:
    // Declared before paths, which is built from its address and is destroyed first.
    qosysq::SysqWrapper sysq;
    sass::TopologyFilePaths paths{&sysq};
};

TEST_F(TopologyFilePathsTest, BuildsBothPathsFromTheRegisteredBase) {
    zr9test::setTopologyBase("C:\\Data\\Switch");
    EXPECT_EQ(paths.baseDirectory(), "C:\\Data\\Switch");
    // The part before the slash names the folder and the part after it the .top file. The .shw
    // file is named after the folder, so all topologies of one model share it.
    EXPECT_EQ(paths.topologyFilePath("TK21/2-Wire 4x64 Matrix"), "C:\\Data\\Switch\\topology\\TK21\\2-Wire 4x64 Matrix.top");
    EXPECT_EQ(paths.switchNamesFilePath("TK21/2-Wire 4x64 Matrix"), "C:\\Data\\Switch\\topology\\TK21\\TK21.shw");
    EXPECT_EQ(paths.topologyFilePath("TK31/Quad 4x1 Mux"), "C:\\Data\\Switch\\topology\\TK31\\Quad 4x1 Mux.top");
    EXPECT_EQ(paths.switchNamesFilePath("TK31/Quad 4x1 Mux"), "C:\\Data\\Switch\\topology\\TK31\\TK31.shw");
    // Without a slash the one name serves as both folder and file stem.
    EXPECT_EQ(paths.topologyFilePath("Plain"), "C:\\Data\\Switch\\topology\\Plain\\Plain.top");
    EXPECT_EQ(paths.switchNamesFilePath("Plain"), "C:\\Data\\Switch\\topology\\Plain\\Plain.shw");
}

TEST_F(TopologyFilePathsTest, KeepsTheBaseAsStored) {
    zr9test::setTopologyBase("C:\\Data\\Switch\\");
    // The base is joined as it stands, so its own trailing backslash and the added one both appear
    // in the path.
    EXPECT_EQ(paths.topologyFilePath("TK33/16x1 Mux"), "C:\\Data\\Switch\\\\topology\\TK33\\16x1 Mux.top");
}

TEST_F(TopologyFilePathsTest, ReadsTheBaseOnceAndKeepsIt) {
    zr9test::setTopologyBase("C:\\First");
    EXPECT_EQ(paths.baseDirectory(), "C:\\First");
    zr9test::setTopologyBase("C:\\Second");
    // The second value is ignored by this object, and paths built later keep using the first base
    // as well.
    EXPECT_EQ(paths.baseDirectory(), "C:\\First");
    EXPECT_EQ(paths.topologyFilePath("M/T"), "C:\\First\\topology\\M\\T.top");
}

TEST_F(TopologyFilePathsTest, MissingOrEmptyValueIsReadAgainLater) {
    // A failed read must leave nothing behind, or the later calls on the same object could not
    // succeed.
    removeTopologyBase();
    try {
        paths.topologyFilePath("TK33/16x1 Mux");
        FAIL() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52006);
        EXPECT_NE(std::string(e.what()).find("qoapalerr_resourceNotFound"), std::string::npos) << e.what();
    }
    zr9test::setTopologyBase("");
    // An empty value is returned without an error but is not kept, which is why the next call sees
    // the new base.
    EXPECT_EQ(paths.baseDirectory(), "");
    zr9test::setTopologyBase("C:\\Later");
    EXPECT_EQ(paths.baseDirectory(), "C:\\Later");
}

TEST_F(TopologyFilePathsTest, NamesThatWouldLeaveTheTopologyFolderAreRefused) {
    zr9test::setTopologyBase("C:\\Data");
    // Covers a parent step in either part, a backslash in either part, a second slash, and a colon
    // both as a drive prefix and inside the stem.
    for (const char* name : {"../TK21/x", "TK21/../../Windows/win", "TK21/..\\x", "TK21\\x/y", "TK21/a/b", "C:/x",
                             "TK21/x:y", "..", "TK21/.."}) {
        SCOPED_TRACE(name);
        try {
            paths.topologyFilePath(name);
            ADD_FAILURE() << "accepted";
        } catch (const qoerr::Exception& e) {
            EXPECT_EQ(e.status().code, static_cast<std::int32_t>(0xBFFA0010));
            EXPECT_NE(std::string(e.what()).find("kUsageTypeTopology"), std::string::npos);
        }
        // Both path builders have to refuse the name, as each puts parts of it into a path.
        EXPECT_THROW(paths.switchNamesFilePath(name), qoerr::Exception);
    }
    EXPECT_THROW(paths.topologyFilePath(nullptr), qoerr::Exception);
}

TEST_F(TopologyFilePathsTest, ConcurrentFirstReadsAgree) {
    zr9test::setTopologyBase("C:\\Shared\\Base");
    std::vector<std::thread> threads;
    // The threads share one object whose base has not been read yet, so their first reads can
    // overlap. Mismatches among the 400 reads are summed in an atomic and judged once, after all
    // threads have ended.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (paths.baseDirectory() != "C:\\Shared\\Base") ++mismatches;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// The installed set: every topology of the capability tables, with its channel count C, pair
// count R and relay count X.
struct InstalledTopology {
    const char* name;
    std::uint32_t channels;
    std::uint32_t pairs;
    std::uint32_t relays;
};

// The counts follow from the names. "Dual 64x1" has 2 * 64 = 128 pairs and 128 inputs plus 2
// commons, 130 channels. A 4x64 matrix has 4 + 64 = 68 channels and 4 * 64 = 256 pairs.
const InstalledTopology kInstalled[] = {
    {"TK11/1-Wire 128x1 Mux", 129, 128, 111},       {"TK11/1-Wire Dual 64x1 Mux", 130, 128, 111},
    {"TK11/1-Wire Octal 16x1 Mux", 136, 128, 111},  {"TK11/1-Wire Quad 32x1 Mux", 132, 128, 111},
    {"TK11/1-Wire Sixteen 8x1 Mux", 144, 128, 111}, {"TK12/2-Wire 64x1 Mux", 65, 64, 79},
    {"TK12/2-Wire Dual 32x1 Mux", 66, 64, 79},      {"TK12/2-Wire Octal 8x1 Mux", 72, 64, 79},
    {"TK12/2-Wire Quad 16x1 Mux", 68, 64, 79},      {"TK12/2-Wire Sixteen 4x1 Mux", 80, 64, 79},
    {"TK13/1-Wire 158x1 Mux", 159, 158, 82},        {"TK13/2-Wire 79x1 Mux", 80, 79, 82},
    {"TK21/2-Wire 4x64 Matrix", 68, 256, 256},      {"TK22/2-Wire 8x32 Matrix", 40, 256, 256},
    {"TK23/2-Wire 16x16 Matrix", 32, 256, 256},     {"TK31/Quad 4x1 Mux", 20, 16, 12},
    {"TK32/Dual 8x1 Mux", 18, 16, 14},              {"TK33/16x1 Mux", 17, 16, 15},
};

// Counts the places where a name starts, so "a, b,,c" gives 3 and an empty list 0. Blanks separate
// names here, so a channel name containing one would count twice.
std::size_t countNames(const std::string& list) {
    std::size_t count = 0;
    bool inName = false;
    for (char c : list) {
        const bool separator = c == ',' || c == ' ' || c == '\t';
        if (!separator && !inName) ++count;
        inName = !separator;
    }
    return count;
}

TEST(InstalledTopologyData, EveryTopologyResolvesUnderTheRegisteredBaseAndLoads) {
    // Installs the data before the path object exists, so its first read already finds this base.
    const std::string base = zr9test::installTopologyData();
    qosysq::SysqWrapper sysq;
    sass::TopologyFilePaths paths(&sysq);
    ASSERT_EQ(paths.baseDirectory(), base);
    for (const auto& t : kInstalled) {
        SCOPED_TRACE(t.name);
        const std::string topPath = paths.topologyFilePath(t.name);
        // rfind with position 0 can match only at the very start, which makes this a test for the
        // prefix.
        EXPECT_EQ(topPath.rfind(base + "\\topology\\", 0), 0u);
        sass::IniReader top(topPath.c_str());
        EXPECT_EQ(countNames(top.getItem<std::string>("ChannelList", "Names")), t.channels);
        EXPECT_TRUE(top.sectionExists("InitialState"));
        EXPECT_TRUE(top.itemExists("InitialState", "Open"));
        EXPECT_EQ(top.getItemCount("ConnectionList"), t.pairs);
        EXPECT_FALSE(top.sectionExists("InitiallyConnectedChannelState"));

        sass::IniReader shw(paths.switchNamesFilePath(t.name).c_str());
        const auto relays = shw.getSection<std::uint16_t>("SwitchNames");
        ASSERT_EQ(relays.size(), t.relays);
        for (std::size_t n = 0; n < relays.size(); ++n) {
            // Relay names are numbered in file order, so the index of a relay equals the number in
            // its name.
            EXPECT_EQ(relays[n].first, "K" + std::to_string(n));
            // The relay factory refuses ids above 1023, so an entry of 1024 or more would keep the
            // topology from loading.
            EXPECT_LT(relays[n].second, 1024);
        }
    }
}

}  // namespace
