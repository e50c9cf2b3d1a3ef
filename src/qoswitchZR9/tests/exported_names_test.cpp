// libqoswitchZR9.so exports exactly the built names of its export list, its public header declares
// exactly those, and the list holds the whole interface: 62 qoSwitchZR9_* names, 12 GW_* names and
// the four run-time hooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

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
        fields >> name >> mark >> rest;
        EXPECT_TRUE(mark.empty() || mark == "pending") << line;
        EXPECT_TRUE(rest.empty()) << line;
        ++list.lines;
        list.all.insert(name);
        if (mark.empty()) list.built.insert(name);
    }
    return list;
}

std::set<std::string> headerNames() {
    std::ifstream header(QOSWITCHZR9_HEADER);
    EXPECT_TRUE(header.is_open());
    std::stringstream text;
    text << header.rdbuf();
    const std::string content = text.str();
    const std::regex declaration(R"(QOSWITCHZR9_EXPORT\s+\w+\s+(\w+)\s*\()");
    std::set<std::string> names;
    for (std::sregex_iterator it(content.begin(), content.end(), declaration), end; it != end; ++it) {
        names.insert((*it)[1].str());
    }
    return names;
}

std::set<std::string> exportedNames() {
    const std::string command = std::string("nm -D --defined-only '") + QOSWITCHZR9_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        names.insert(name);
    }
    if (pipe != nullptr) {
        EXPECT_EQ(pclose(pipe), 0);
    }
    return names;
}

TEST(PluginExports, TheListHoldsTheWholeInterfaceOnce) {
    const ExportList list = readExportList();
    EXPECT_EQ(list.lines, 78);
    EXPECT_EQ(list.all.size(), 78u);
    int plugin = 0, graphical = 0;
    for (const std::string& name : list.all) {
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
    EXPECT_EQ(headerNames(), list.built);
    EXPECT_EQ(exportedNames(), list.built);
}

}  // namespace
