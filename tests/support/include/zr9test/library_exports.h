// What a built library exports and what its public header declares, for the tests that hold the
// two to the interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace zr9test {

// The functions of the header at path declared with the export macro (e.g. "QOZR9_EXPORT").
inline std::set<std::string> declaredNames(const char* path, const std::string& exportMacro) {
    std::ifstream header(path);
    EXPECT_TRUE(header.is_open()) << path;
    std::stringstream text;
    text << header.rdbuf();
    const std::string content = text.str();
    const std::regex declaration(exportMacro + R"(\s+\w+\s+(\w+)\s*\()");
    std::set<std::string> names;
    for (std::sregex_iterator it(content.begin(), content.end(), declaration), end; it != end; ++it) {
        names.insert((*it)[1].str());
    }
    return names;
}

// The dynamic symbols the shared library at path defines.
inline std::set<std::string> exportedNames(const char* path) {
    const std::string command = std::string("nm -D --defined-only '") + path + "'";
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

}  // namespace zr9test
