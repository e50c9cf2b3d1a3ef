// Constructing the configuration file with its guards, and failures at each step.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qoafa/file_lock.h"
#include "qoerr/exception.h"
#include "qojsonconfig/lockable_file.h"
#include "standin/machine_root.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder() : windows("C:\\qojsonconfig-tests\\guards-" + std::to_string(::getpid())) {
        DWORD error = 0;
        standin::hostPathOf(std::u16string(windows.begin(), windows.end()), host, error);
        fs::remove_all(host);
        fs::create_directories(host);
        std::ofstream(host / "qoswitch.config") << "{}";
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(host, ignored);
    }
    std::string file() const { return windows + "\\qoswitch.config"; }
    std::string windows;
    fs::path host;
};

int openDescriptors() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(LockableFileGuards, ConstructsWhileAnotherProcessHoldsTheLock) {
    const Folder folder;
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        std::FILE* file = std::fopen((folder.host / "qoswitch.config").c_str(), "r+b");
        char c = 'E';
        try {
            qoafa::FileLock lock(file);
            lock.lock();
            c = 'L';
        } catch (...) {
        }
        if (::write(ready[1], &c, 1) != 1 || ::read(done[0], &c, 1) != 1) ::_exit(2);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');
    {
        // Nothing is locked by construction, so it does not wait for the child.
        qojsonconfig::LockableFile file(folder.file().c_str());
        EXPECT_NE(file.stream(), nullptr);
    }
    EXPECT_EQ(::write(done[1], "x", 1), 1);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST(LockableFileGuards, EveryFailingStepLeavesNothingOpen) {
    const Folder folder;
    const int before = openDescriptors();
    // The file cannot be opened.
    EXPECT_THROW(qojsonconfig::LockableFile((folder.windows + "\\missing\\qoswitch.config").c_str()), qoerr::Exception);
    EXPECT_EQ(openDescriptors(), before);
    // The critical section is refused.
    qojsonconfig::testing::failNextSectionCreation();
    try {
        qojsonconfig::LockableFile file(folder.file().c_str());
        ADD_FAILURE() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52000);
    }
    EXPECT_EQ(openDescriptors(), before);
    // The file lock cannot create its event.
    qoafa::testing::failEventCreation(1, ERROR_NOT_ENOUGH_MEMORY);
    try {
        qojsonconfig::LockableFile file(folder.file().c_str());
        ADD_FAILURE() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52008);
    }
    EXPECT_EQ(openDescriptors(), before);
    // And with nothing failing, the stream stays open as long as the object lives.
    {
        qojsonconfig::LockableFile file(folder.file().c_str());
        EXPECT_EQ(openDescriptors(), before + 1);
    }
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
