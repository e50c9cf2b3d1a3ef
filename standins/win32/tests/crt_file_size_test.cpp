// _chsize and _commit on the descriptor of a binary-mode stream.
#include <io.h>
#include <share.h>
#include <unistd.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_paths.h"
#include "standin/machine_root.h"

namespace {

TEST(Win32CrtFileSize, CutExtendAndCommitABinaryStream) {
    const standin_test::ScratchPath scratch(u"C:\\crt-size");
    const std::u16string folder = scratch.windows();
    std::filesystem::path host;
    DWORD error = 0;
    // The host path lets the test check sizes through std::filesystem, independently of the calls
    // under test.
    ASSERT_TRUE(standin::hostPathOf(folder, host, error));
    std::filesystem::create_directories(host);
    // The temporary stream closes at the end of this statement, so all ten bytes are written
    // before the file is opened again.
    std::ofstream(host / "data.bin") << "0123456789";
    // Mode r+b needs an existing file, keeps its contents and does no newline translation.
    std::FILE* stream = _wfsopen((folder + u"\\data.bin").c_str(), u"r+b", _SH_DENYNO);
    ASSERT_NE(stream, nullptr);
    const int descriptor = _fileno(stream);
    ASSERT_GE(descriptor, 0);
    // The size goes from 10 to 4 and then to 6, each time read back while the stream is still
    // open.
    EXPECT_EQ(_chsize(descriptor, 4), 0);
    EXPECT_EQ(std::filesystem::file_size(host / "data.bin"), 4u);
    EXPECT_EQ(_chsize(descriptor, 6), 0);  // extended with zero bytes
    EXPECT_EQ(std::filesystem::file_size(host / "data.bin"), 6u);
    EXPECT_EQ(_commit(descriptor), 0);
    EXPECT_EQ(_chsize(descriptor, -1), -1);
    // 22 is EINVAL: a negative size is refused as a bad argument, though the descriptor is valid.
    EXPECT_EQ(errno, 22);
    std::fclose(stream);

    EXPECT_EQ(_chsize(-1, 0), -1);
    // 9 is EBADF. A bad descriptor is reported both through errno and as a Win32 last error.
    EXPECT_EQ(errno, 9);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(_commit(-1), -1);
    EXPECT_EQ(errno, 9);
}

TEST(Win32CrtFileSize, CreateNewRefusesAnExistingFile) {
    const standin_test::ScratchPath scratch(u"C:\\crt-size-new.bin");
    const std::u16string path = scratch.windows();
    HANDLE created = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FlushFileBuffers(created));
    // Closed before the second attempt, so that the refusal comes from the file's existence and
    // not from the first handle's share mode of 0.
    EXPECT_TRUE(CloseHandle(created));
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

}  // namespace
