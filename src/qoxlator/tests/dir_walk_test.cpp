// The folder walk on folders of the test's machine root.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qoxlator/dir_walk.h"
#include "standin/machine_root.h"

namespace {

using qoxlator::DirEntry;
using qoxlator::DirState;

std::filesystem::path host(const char16_t* windowsPath) {
    std::filesystem::path result;
    DWORD error = 0;
    EXPECT_TRUE(standin::hostPathOf(windowsPath, result, error));
    return result;
}

struct Listed {
    std::string name;
    std::string path;
    std::string extension;
    int isDirectory;
    int isRegularFile;
};

std::vector<Listed> walk(const char* folder) {
    auto state = std::make_unique<DirState>();  // cleared to zero
    std::vector<Listed> listed;
    EXPECT_EQ(qoxlator::dirOpen(state.get(), folder), 0) << folder;
    while (state->hasNext != 0) {
        auto entry = std::make_unique<DirEntry>();
        EXPECT_EQ(qoxlator::dirReadFile(state.get(), entry.get()), 0);
        listed.push_back({entry->name, entry->path, entry->extension, entry->isDirectory, entry->isRegularFile});
        EXPECT_EQ(qoxlator::dirNext(state.get()), 0);
    }
    errno = 0;
    EXPECT_EQ(qoxlator::dirNext(state.get()), -1);  // nothing current any more
    EXPECT_EQ(errno, WCRT_ENOENT);
    qoxlator::dirClose(state.get());
    qoxlator::dirClose(state.get());
    qoxlator::dirClose(nullptr);
    return listed;
}

TEST(DirWalk, ListsEntriesWithNamesAndKinds) {
    const auto folder = host(u"C:\\Errors\\English");
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(folder / "a.b.txt") << "x";
    std::ofstream(folder / "README") << "x";
    const auto listed = walk("C:\\Errors\\English");
    ASSERT_EQ(listed.size(), 5u);
    struct Expected {
        const char* name;
        const char* extension;
        int isDirectory;
        int isRegularFile;
    } expected[] = {{".", "", 1, 0}, {"..", "", 1, 0}, {"a.b.txt", "txt", 0, 1}, {"README", "", 0, 1}, {"sub", "", 1, 0}};
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].name, expected[i].name);
        EXPECT_EQ(listed[i].extension, expected[i].extension) << listed[i].name;
        EXPECT_EQ(listed[i].isDirectory, expected[i].isDirectory) << listed[i].name;
        EXPECT_EQ(listed[i].isRegularFile, expected[i].isRegularFile) << listed[i].name;
        EXPECT_EQ(listed[i].path, std::string("C:\\Errors\\English\\") + expected[i].name);
    }
}

TEST(DirWalk, EmptyFolderYieldsItselfAndItsParent) {
    std::filesystem::create_directories(host(u"C:\\Empty"));
    const auto listed = walk("C:\\Empty");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, ".");
    EXPECT_EQ(listed[1].name, "..");
    for (const auto& entry : listed) {
        EXPECT_EQ(entry.isDirectory, 1);
        EXPECT_EQ(entry.isRegularFile, 0);
    }
}

TEST(DirWalk, RefusalsWithTheirErrnoNumbers) {
    auto state = std::make_unique<DirState>();
    struct Case {
        std::string folder;
        int error;
    } cases[] = {
        {"C:\\Missing", WCRT_ENOENT},
        {"", WCRT_EINVAL},
        {"C:\\" + std::string(4094 - 3, 'a'), WCRT_ENAMETOOLONG},  // 4,094 bytes: refused
        {"C:\\" + std::string(4093 - 3, 'a'), WCRT_ENOENT},        // 4,093 bytes: attempted
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(qoxlator::dirOpen(state.get(), c.folder.c_str()), -1) << c.folder.size();
        EXPECT_EQ(errno, c.error) << c.folder.size();
        EXPECT_EQ(state->hasNext, 0);
        EXPECT_EQ(state->find, INVALID_HANDLE_VALUE);
    }
    auto entry = std::make_unique<DirEntry>();
    errno = 0;
    EXPECT_EQ(qoxlator::dirOpen(nullptr, "C:\\"), -1);
    EXPECT_EQ(errno, WCRT_EINVAL);
    errno = 0;
    EXPECT_EQ(qoxlator::dirNext(nullptr), -1);
    EXPECT_EQ(errno, WCRT_EINVAL);
    errno = 0;
    EXPECT_EQ(qoxlator::dirReadFile(state.get(), nullptr), -1);
    EXPECT_EQ(errno, WCRT_EINVAL);
    errno = 0;
    EXPECT_EQ(qoxlator::dirReadFile(state.get(), entry.get()), -1);  // no walk open
    EXPECT_EQ(errno, WCRT_ENOENT);
    EXPECT_STREQ(standin_crtErrorText(WCRT_ENAMETOOLONG), "Filename too long");
}

}  // namespace
