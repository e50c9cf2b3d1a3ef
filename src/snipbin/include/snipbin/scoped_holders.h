// Holders that release a critical section, a stream and a system-allocated buffer when a scope
// is left, by an exception too.
#pragma once

#include <windows.h>

#include <cstdio>

#include "qoapal/critical_section.h"

namespace Snipbin {

// Deletes the section of the holder when it is initialised (and clears the flag), unless released.
class ScopedCriticalSection {
public:
    explicit ScopedCriticalSection(nQOAPAL000::tCriticalSectionHolder& holder) noexcept : holder_(&holder) {}
    ~ScopedCriticalSection() {
        if (holder_ != nullptr) {
            nQOAPAL000::destroyCriticalSection(*holder_);
        }
    }
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;
    void release() noexcept { holder_ = nullptr; }

private:
    nQOAPAL000::tCriticalSectionHolder* holder_;
};

// Closes the stream unless it is null or released.
class ScopedFile {
public:
    explicit ScopedFile(std::FILE* file) noexcept : file_(file) {}
    ~ScopedFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    std::FILE* get() const noexcept { return file_; }
    std::FILE* release() noexcept {
        std::FILE* file = file_;
        file_ = nullptr;
        return file;
    }

private:
    std::FILE* file_;
};

// Passes the buffer (a FormatMessage text) to LocalFree.
class ScopedLocalFree {
public:
    ScopedLocalFree() noexcept = default;
    explicit ScopedLocalFree(void* buffer) noexcept : buffer_(buffer) {}
    ~ScopedLocalFree() {
        if (buffer_ != nullptr) {
            LocalFree(buffer_);
        }
    }
    ScopedLocalFree(const ScopedLocalFree&) = delete;
    ScopedLocalFree& operator=(const ScopedLocalFree&) = delete;
    // For out-parameters of FormatMessage with FORMAT_MESSAGE_ALLOCATE_BUFFER.
    void** out() noexcept { return &buffer_; }
    void* get() const noexcept { return buffer_; }

private:
    void* buffer_ = nullptr;
};

}  // namespace Snipbin
