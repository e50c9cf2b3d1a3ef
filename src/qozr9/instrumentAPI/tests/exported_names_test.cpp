// The built library exports exactly the functions declared in its public header.
#include <set>
#include <string>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "zr9test/library_exports.h"

namespace {

// Both public headers: the C interface and its graphical-environment variant.
std::set<std::string> headerNames() {
    std::set<std::string> names = zr9test::declaredNames(QOZR9_HEADER, "QOZR9_EXPORT");
    names.merge(zr9test::declaredNames(QOZR9_GW_HEADER, "QOZR9_EXPORT"));
    return names;
}

TEST(ExportedNames, AreExactlyTheHeadersFunctions) {
    const std::set<std::string> declared = headerNames();
    EXPECT_EQ(declared.size(), 70u);  // 34 sessioned, 20 sessionless, 15 graphical environment, SetGWRTModule
    EXPECT_EQ(zr9test::declaredNames(QOZR9_GW_HEADER, "QOZR9_EXPORT").size(), 16u);
    EXPECT_EQ(zr9test::exportedNames(QOZR9_LIBRARY), declared);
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
