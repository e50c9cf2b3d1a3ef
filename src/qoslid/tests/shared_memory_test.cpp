// Shared mappings between real processes: zero fill by the first opener only.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "helper_process.h"
#include "qoslid/SharedMemory.h"
#include "qoslid/folders.h"
#include "qosysq/utf.h"
#include "shared_object_tree.h"

namespace {

using qoslid::test::HelperProcess;

class SharedMemory : public qoslid::test::FreshSharedObjectTree {};

std::uint32_t wordAt(qoslid::SharedMemory& memory, std::uint32_t offset) {
    return *reinterpret_cast<std::uint32_t*>(static_cast<char*>(memory.data()) + offset);
}

TEST_F(SharedMemory, FirstOpenerZeroFillsAndLaterOpenersShareTheBytes) {
    HelperProcess other;
    ASSERT_EQ(other.call("shm Table 64"), "ok");
    EXPECT_EQ(other.call("read Table 60"), "0");
    ASSERT_EQ(other.call("write Table 60 4660"), "ok");
    {
        qoerr::Status status;
        qoslid::SharedMemory memory("Table", 64, status);
        ASSERT_EQ(status.code, 0) << status.text();
        EXPECT_EQ(memory.size(), 64u);
        EXPECT_EQ(wordAt(memory, 60), 4660u);
        *reinterpret_cast<std::uint32_t*>(static_cast<char*>(memory.data()) + 4) = 99;
        EXPECT_EQ(other.call("read Table 4"), "99");
        ASSERT_EQ(other.call("close Table"), "ok");
    }
    // Both have closed: the file keeps the old bytes, the next opener starts from zeros.
    qoerr::Status status;
    const std::string file = qoslid::sharedObjectFolder(qoslid::kShmSubfolder, status) + "\\TableSharedMemory";
    HANDLE handle = CreateFileW(qosysq::utf8ToUtf16(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::uint32_t onDisk[16] = {};
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(handle, onDisk, sizeof onDisk, &done, nullptr));
    CloseHandle(handle);
    EXPECT_EQ(onDisk[15], 4660u);

    ASSERT_EQ(other.call("shm Table 64"), "ok");
    EXPECT_EQ(other.call("read Table 60"), "0");
    EXPECT_EQ(other.call("read Table 4"), "0");
}

// Two processes open fresh mappings at the same moment and each writes its word as soon as its
// open returns: a second zero fill would wipe the first one's word.
TEST_F(SharedMemory, ConcurrentOpenersNeverBothZeroIt) {
    HelperProcess first;
    HelperProcess second;
    for (int round = 0; round < 20; ++round) {
        const std::string name = "Race" + std::to_string(round);
        first.send("shm " + name + " 8");
        second.send("shm " + name + " 8");
        first.send("write " + name + " 0 11");
        second.send("write " + name + " 4 22");
        ASSERT_EQ(first.answer(), "ok");
        ASSERT_EQ(second.answer(), "ok");
        ASSERT_EQ(first.answer(), "ok");
        ASSERT_EQ(second.answer(), "ok");
        EXPECT_EQ(first.call("read " + name + " 4"), "22") << name;
        EXPECT_EQ(second.call("read " + name + " 0"), "11") << name;
    }
}

TEST_F(SharedMemory, AnErrorAlreadyHeldOpensNothing) {
    qoerr::Status status;
    status.setCodeIfMoreSevere(-1);
    qoslid::SharedMemory memory("Never", 16, status);
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(memory.data(), nullptr);
    EXPECT_EQ(memory.size(), 0u);
    qoerr::Status later;
    memory.lock(later);
    EXPECT_EQ(later.code, -52008);  // an OS fault: there is no mutex to take (ERROR_INVALID_HANDLE)
    const std::string details = later.json != nullptr ? later.json : "";
    EXPECT_NE(details.find("\"api\":\"win32\",\"code\":6"), std::string::npos) << details;
    memory.unlock();
}

}  // namespace
