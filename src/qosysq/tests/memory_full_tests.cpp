// A failed allocation inside a status-style function becomes the memory-full report in the status;
// std::bad_alloc never escapes. The test binary's operator new can refuse one allocation of a
// chosen size, which reaches the function's own buffers and nothing before them.
#include <gtest/gtest.h>
#include <qoerr/exception.h>
#include <shlobj.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "qosysq/qosysq.h"
#include "qosysq/sysq_wrapper.h"
#include "registry_fixture.h"

namespace {
std::atomic<std::size_t> refusedSize{0};  // 0: refuse nothing
}  // namespace

namespace {
void* allocate(std::size_t size) noexcept {
    std::size_t expected = size;
    if (size != 0 && refusedSize.compare_exchange_strong(expected, 0)) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}
void* allocateOrThrow(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Every unaligned form, so that all of them pair malloc with free.
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using qosysqtest::member;
using qosysqtest::memberNames;

// Refuses the next allocation of exactly size bytes while in scope.
struct RefuseAllocation {
    explicit RefuseAllocation(std::size_t size) { refusedSize = size; }
    ~RefuseAllocation() { refusedSize = 0; }
    RefuseAllocation(const RefuseAllocation&) = delete;
    RefuseAllocation& operator=(const RefuseAllocation&) = delete;
};

void expectMemoryFull(const qoerr::Status& status) {
    EXPECT_EQ(status.code, -52000);
    EXPECT_EQ(member(status, "error_constant"), "\"qoapalerr_memoryFull\"");
    EXPECT_EQ(member(status, "component"), "\"qozr9\"");
    EXPECT_EQ(memberNames(status), (std::vector<std::string>{"error_constant", "file", "line", "component"}));
}

TEST(MemoryFull, RegistryBufferThatCannotBeAllocatedIsReportedInTheStatus) {
    qosysqtest::setString(u"SOFTWARE\\QosysqTest", u"Plain", u"v");
    qoerr::Status status;
    std::u16string value = u"old";
    {
        RefuseAllocation refuse(256 * sizeof(char16_t));  // the first 512-byte value buffer
        EXPECT_NO_THROW(qosysq::readRegistryString(u"SOFTWARE\\QosysqTest", u"Plain", 0, value, status));
    }
    expectMemoryFull(status);
    EXPECT_EQ(value, u"old");
}

TEST(MemoryFull, FolderBufferThatCannotBeAllocatedIsReportedAndTheWrapperThrowsIt) {
    qoerr::Status status;
    std::u16string folder;
    {
        RefuseAllocation refuse(260 * sizeof(char16_t));
        EXPECT_NO_THROW(qosysq::getFolderPath(CSIDL_COMMON_APPDATA, folder, status));
    }
    expectMemoryFull(status);

    qosysq::SysqWrapper sysq;
    try {
        RefuseAllocation refuse(260 * sizeof(char16_t));
        sysq.getCommonAppDataDirectory();
        FAIL() << "no exception";
    } catch (const qoerr::Exception& e) {
        expectMemoryFull(e.status());
    }
}

}  // namespace
