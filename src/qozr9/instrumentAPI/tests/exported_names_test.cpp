// The built library exports exactly the functions declared in its public header.
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

std::set<std::string> headerNames(const char* path) {
    std::ifstream header(path);
    EXPECT_TRUE(header.is_open()) << path;
    std::stringstream text;
    text << header.rdbuf();
    const std::string content = text.str();
    const std::regex declaration(R"(QOZR9_EXPORT\s+\w+\s+(\w+)\s*\()");
    std::set<std::string> names;
    for (std::sregex_iterator it(content.begin(), content.end(), declaration), end; it != end; ++it) {
        names.insert((*it)[1].str());
    }
    return names;
}

// Both public headers: the C interface and its graphical-environment variant.
std::set<std::string> headerNames() {
    std::set<std::string> names = headerNames(QOZR9_HEADER);
    names.merge(headerNames(QOZR9_GW_HEADER));
    return names;
}

std::set<std::string> exportedNames() {
    const std::string command = std::string("nm -D --defined-only '") + QOZR9_LIBRARY + "'";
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

TEST(ExportedNames, AreExactlyTheHeadersFunctions) {
    const std::set<std::string> declared = headerNames();
    EXPECT_EQ(declared.size(), 70u);  // 34 sessioned, 20 sessionless, 15 graphical environment, SetGWRTModule
    EXPECT_EQ(headerNames(QOZR9_GW_HEADER).size(), 16u);
    EXPECT_EQ(exportedNames(), declared);
}

TEST(ExportedNames, ResolveByNameAfterLoading) {
    void* library = dlopen(QOZR9_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : headerNames()) {
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    }
    EXPECT_EQ(dlsym(library, "_ZN5qozr915sessionRegistryEv"), nullptr);  // internals stay hidden
    dlclose(library);
}

}  // namespace
