// A fresh folder of the stand-in machine for one test, removed afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "standin/machine_root.h"

namespace qoafa::test {

class TestFolder {
public:
    // The process id in the name keeps test processes that run at the same time apart. Within one
    // process each living folder needs its own name, since a second one of the same name would
    // empty the first.
    explicit TestFolder(const std::string& name)
        : windows_("C:\\qoafa-tests\\" + name + "-" + std::to_string(::getpid())) {
        DWORD error = 0;
        const std::u16string wide(windows_.begin(), windows_.end());  // ASCII names
        standin::hostPathOf(wide, host_, error);
        // An earlier process with the same id may have left files here, and the test must start
        // empty.
        std::filesystem::remove_all(host_);
        std::filesystem::create_directories(host_);
    }
    ~TestFolder() {
        // The overload with an error code does not throw; an exception leaving a destructor would
        // end the program.
        std::error_code ignored;
        std::filesystem::remove_all(host_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const char* windows() const noexcept { return windows_.c_str(); }
    const std::filesystem::path& host() const noexcept { return host_; }

private:
    std::string windows_;
    std::filesystem::path host_;
};

}  // namespace qoafa::test
