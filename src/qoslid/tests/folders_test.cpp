// The folder tree of the cross-process objects.
#include <gtest/gtest.h>

#include <windows.h>

#include "qoslid/folders.h"
#include "qosysq/qosysq.h"
#include "qosysq/utf.h"
#include "shared_object_tree.h"

namespace {

// Both cases need the tree absent: one makes "Shared Memory" itself, the other puts a file
// where the "shm" folder would go.
class SharedObjectFolders : public qoslid::test::FreshSharedObjectTree {};

// A missing path must be ruled out first: INVALID_FILE_ATTRIBUTES has all its bits set, so the
// test of the directory bit alone would take it for a folder.
bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(qosysq::utf8ToUtf16(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TEST_F(SharedObjectFolders, TheTreeGrowsBelowAnExistingSharedMemoryFolder) {
    qoerr::Status status;
    const std::string maker = qosysq::getCommonAppDataDirectory(status);
    ASSERT_EQ(status.code, 0);
    // CreateDirectoryW makes one level at a time, so each parent is made in turn, cut off before
    // each backslash. Results are ignored, since a level that exists already makes the call fail.
    for (std::size_t at = maker.find('\\'); at != std::string::npos; at = maker.find('\\', at + 1)) {
        CreateDirectoryW(qosysq::utf8ToUtf16(maker.substr(0, at)).c_str(), nullptr);
    }
    CreateDirectoryW(qosysq::utf8ToUtf16(maker).c_str(), nullptr);
    // Here the result does count: the folder must be new, or the test would not start from the
    // state it describes.
    ASSERT_TRUE(CreateDirectoryW(qosysq::utf8ToUtf16(maker + "\\Shared Memory").c_str(), nullptr));

    const std::string shm = qoslid::sharedObjectFolder(qoslid::kShmSubfolder, status);
    ASSERT_EQ(status.code, 0) << status.text();
    EXPECT_EQ(shm, maker + "\\Shared Memory\\slid\\ru-vezava\\shm");
    EXPECT_TRUE(isFolder(shm));
    // A null subfolder gives the common parent of "shm" and "lock".
    EXPECT_EQ(qoslid::sharedObjectFolder(nullptr, status), maker + "\\Shared Memory\\slid\\ru-vezava");
    EXPECT_EQ(qoslid::sharedObjectFolder(qoslid::kLockSubfolder, status), maker + "\\Shared Memory\\slid\\ru-vezava\\lock");
    EXPECT_EQ(status.code, 0);
}

TEST_F(SharedObjectFolders, AFileWhereAFolderBelongsFails) {
    qoerr::Status status;
    // Makes the parent folders, without which the file below could not be created.
    const std::string base = qoslid::sharedObjectFolder("", status);
    HANDLE file = CreateFileW(qosysq::utf8ToUtf16(base + "\\shm").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Only the file's presence matters, so its handle need not stay open.
    CloseHandle(file);
    EXPECT_EQ(qoslid::sharedObjectFolder(qoslid::kShmSubfolder, status), "");
    EXPECT_EQ(status.code, -52013);
}

}  // namespace
