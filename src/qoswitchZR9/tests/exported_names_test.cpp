// libqoswitchZR9.so exports exactly the built names of its export list, its public header declares
// exactly those, and the list holds the whole interface: 62 qoSwitchZR9_* names, 12 GW_* names and
// the four run-time hooks.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "zr9test/library_exports.h"

namespace {

// Compares three sources of names: the export list, the public header and the library. Both tests
// parse the list anew; one counts its entries, the other wants header and library to equal the
// unmarked names exactly, so an extra name fails like a lost one.
struct ExportList {
    std::set<std::string> all;
    std::set<std::string> built;
    int lines = 0;
};

ExportList readExportList() {
    std::ifstream file(QOSWITCHZR9_EXPORT_LIST);
    EXPECT_TRUE(file.is_open());
    ExportList list;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, mark, rest;
        // A field that is not there leaves its string empty, so a name alone on its line counts as
        // built.
        fields >> name >> mark >> rest;
        EXPECT_TRUE(mark.empty() || mark == "pending") << line;
        EXPECT_TRUE(rest.empty()) << line;
        ++list.lines;
        list.all.insert(name);
        if (mark.empty()) list.built.insert(name);
    }
    return list;
}

TEST(PluginExports, TheListHoldsTheWholeInterfaceOnce) {
    const ExportList list = readExportList();
    // The set drops duplicates and lines does not, so 78 in both rules out a repeated name.
    EXPECT_EQ(list.lines, 78);
    EXPECT_EQ(list.all.size(), 78u);
    int plugin = 0, graphical = 0;
    for (const std::string& name : list.all) {
        // rfind from position 0 matches only at the start, so a GW_qoSwitchZR9_ name is not
        // counted here as well. 62, 12 and 4 hooks make 78.
        if (name.rfind("qoSwitchZR9_", 0) == 0) ++plugin;
        if (name.rfind("GW_qoSwitchZR9_", 0) == 0) ++graphical;
    }
    EXPECT_EQ(plugin, 62);
    EXPECT_EQ(graphical, 12);
    for (const char* hook : {"SetGWRTModule", "SetGWRTTLSIndex", "SetGWRTModuleHook", "SetGWRTTLSIndexHook"}) {
        EXPECT_EQ(list.all.count(hook), 1u) << hook;
    }
}

TEST(PluginExports, LibraryAndHeaderHoldExactlyTheBuiltNames) {
    const ExportList list = readExportList();
    EXPECT_EQ(zr9test::declaredNames(QOSWITCHZR9_HEADER, "QOSWITCHZR9_EXPORT"), list.built);
    EXPECT_EQ(zr9test::exportedNames(QOSWITCHZR9_LIBRARY), list.built);
}

}  // namespace
