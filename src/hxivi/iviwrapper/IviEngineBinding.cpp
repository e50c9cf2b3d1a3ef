#include "hxivi/IviEngineBinding.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine_table.h"

namespace hxivi {

std::atomic<uint32_t> IviEngineBinding::loaded_{0};

namespace {

// The engine library of the current or last attempt; guarded by the named mutex.
HMODULE engineModule = nullptr;
std::atomic<uint32_t> openedCount{0};

// Holds the per-process load lock for one attempt: released and closed on every way out.
class LoadLock {
public:
    LoadLock() noexcept {
        char name[64];
        std::snprintf(name, sizeof name, "Tarvek Benchloom IVI Engine Library %d",
                      static_cast<int>(GetCurrentProcessId()));
        handle_ = CreateMutexA(nullptr, FALSE, name);
        if (handle_ == nullptr) return;
        // A lock left by a thread that ended during an attempt is taken over like a free one.
        const DWORD wait = WaitForSingleObject(handle_, INFINITE);
        owned_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    ~LoadLock() {
        if (owned_) ReleaseMutex(handle_);
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    LoadLock(const LoadLock&) = delete;
    LoadLock& operator=(const LoadLock&) = delete;

    bool owned() const noexcept { return owned_; }

private:
    HANDLE handle_ = nullptr;
    bool owned_ = false;
};

}  // namespace

uint32_t IviEngineBinding::librariesOpened() noexcept { return openedCount.load(std::memory_order_relaxed); }

int32_t IviEngineBinding::loadSlow() noexcept {
    LoadLock lock;
    if (!lock.owned()) return kEngineUnavailable;
    if (loaded_.load(std::memory_order_acquire) != 0) return 0;  // another thread finished meanwhile

    // Once "qoivi" has loaded, "ivi" is not tried, even when "qoivi" lacks a name.
    engineModule = LoadLibraryA("qoivi.dll");
    if (engineModule == nullptr) engineModule = LoadLibraryA("ivi.dll");
    if (engineModule == nullptr) return kEngineUnavailable;
    openedCount.fetch_add(1, std::memory_order_relaxed);

    for (const uint16_t index : binding::requiredOrder) {
        binding::entries[index] = GetProcAddress(engineModule, binding::names[index]);
        if (binding::entries[index] == nullptr) {
            FreeLibrary(engineModule);
            engineModule = nullptr;
            return kEngineFunctionMissing;
        }
    }
    for (const uint16_t index : binding::optionalOrder) {
        binding::entries[index] = GetProcAddress(engineModule, binding::names[index]);
    }
    loaded_.store(1, std::memory_order_release);
    return 0;
}

namespace binding {

ViReal64 zeroValue = 0.0;

ViStatus unavailableMessage(ViStatus code, ViChar* buffer, ViStatus loadStatus) noexcept {
    if (code != kEngineUnavailable || buffer == nullptr) return loadStatus;
    std::memcpy(buffer, kEngineUnavailableMessage, std::strlen(kEngineUnavailableMessage) + 1);
    return 0;
}

}  // namespace binding

}  // namespace hxivi
