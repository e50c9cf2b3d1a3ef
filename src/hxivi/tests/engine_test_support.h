// Shared pieces of the binding's tests: engine placement on the library search path, isolated
// runs (the loaded engine stays for the life of a process, so every loader case runs in a fresh
// process), and the engine's configuration file.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zr9test/machine_root.h"

namespace hxivitest {

// Copies an engine build into a fresh folder under the module name given ("qoivi", "ivi") and
// puts that folder first on the library search path. A copy, not a link: the loader must see
// a library of its own, distinct from the build's libivi.so.
inline std::filesystem::path placeEngine(const char* builtFile, const char* moduleName) {
    const auto folder = zr9test::machineRoot() / ("engines-" + std::string(moduleName));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::filesystem::path(IVI_ENGINE_DIR) / builtFile,
                               folder / ("lib" + std::string(moduleName) + ".so"),
                               std::filesystem::copy_options::overwrite_existing);
    const char* previous = std::getenv("STANDIN_LIBRARY_PATH");
    const std::string path = folder.string() + (previous != nullptr ? ":" + std::string(previous) : "");
    ::setenv("STANDIN_LIBRARY_PATH", path.c_str(), 1);
    return folder;
}

inline void hideEngines(const char* names) { ::setenv("STANDIN_HIDDEN_LIBRARIES", names, 1); }

// Runs body with every check's result caught, prints the failed ones on the standard error
// (which the parent shows) and tells whether any failed.
template <typename Body>
bool runCatchingFailures(Body body) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (!result.failed()) continue;
        failed = true;
        std::fprintf(stderr, "%s:%d: %s\n", result.file_name() == nullptr ? "?" : result.file_name(),
                     result.line_number(), result.summary());
    }
    return failed;
}

// Runs body in a new process of this test program; the test fails when any check in it fails.
#define HXIVI_RUN_ISOLATED(body)                                                      \
    do {                                                                              \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                               \
        EXPECT_EXIT(                                                                  \
            {                                                                         \
                const bool failed = hxivitest::runCatchingFailures(body);             \
                std::error_code ignored;                                              \
                std::filesystem::remove_all(zr9test::machineRoot(), ignored);         \
                std::_Exit(failed ? 1 : 0);                                           \
            },                                                                        \
            ::testing::ExitedWithCode(0), "");                                        \
    } while (0)

}  // namespace hxivitest
