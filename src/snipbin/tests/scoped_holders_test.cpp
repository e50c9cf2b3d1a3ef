/*
 * Checks that the scope holders give up their resource during stack unwinding and leave it alone
 * once released. The results are observed from outside: the section's initialised flag and whether
 * the pipe descriptor behind the stream is still open.
 */
#include "snipbin/scoped_holders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace {

TEST(ScopedHolders, ReleaseOnException) {
    nQOAPAL000::tCriticalSectionHolder holder{};
    nQOAPALS100::tStatus status;
    nQOAPAL000::createCriticalSection(holder, status);
    ASSERT_EQ(holder.initialised, 1u);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[1]);
    // The stream takes over the read descriptor, so closing the stream closes it too; the write
    // end is closed separately.
    std::FILE* stream = ::fdopen(pipeFds[0], "r");
    ASSERT_NE(stream, nullptr);

    void* buffer = LocalAlloc(0, 16);
    ASSERT_NE(buffer, nullptr);
    try {
        const Snipbin::ScopedCriticalSection section(holder);
        const Snipbin::ScopedFile file(stream);
        const Snipbin::ScopedLocalFree text(buffer);
        // Unwinding destroys text, file and section in that order before the handler is entered.
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(holder.initialised, 0u);
    EXPECT_EQ(::fcntl(pipeFds[0], F_GETFD), -1);  // the stream's descriptor is closed
    // The buffer went to LocalFree: ASan reports a leak otherwise.
}

TEST(ScopedHolders, ReleasedHoldersLeaveTheirResource) {
    nQOAPAL000::tCriticalSectionHolder holder{};
    nQOAPALS100::tStatus status;
    nQOAPAL000::createCriticalSection(holder, status);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::FILE* stream = ::fdopen(pipeFds[0], "r");
    {
        Snipbin::ScopedCriticalSection section(holder);
        Snipbin::ScopedFile file(stream);
        section.release();
        EXPECT_EQ(file.release(), stream);
        const Snipbin::ScopedFile none(nullptr);  // a null stream is left alone
    }
    EXPECT_EQ(holder.initialised, 1u);
    EXPECT_NE(::fcntl(pipeFds[0], F_GETFD), -1);
    // After release() the test owns the section and the stream again and must free them itself.
    nQOAPAL000::destroyCriticalSection(holder);
    std::fclose(stream);
    ::close(pipeFds[1]);
}

}  // namespace
