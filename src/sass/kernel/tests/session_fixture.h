// A running module device in process with the lock and buffers of its controller set, sessions
// opened through the open body, and lock attempts on threads of their own.
#pragma once

#include <gtest/gtest.h>
#include <standin/kernel_host.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "in_process_requestor.h"
#include "sass/kernel/session_operations.h"

namespace sasstest {

using nQOAPALS100::tStatus;
using namespace sass::kernel;

class TestDevice final : public nQOAPAL000::tDeviceCore, public KernelSessionHost {
public:
    explicit TestDevice(tStatus& status) : tDeviceCore(status), buffers(status) { setRunState(kRunning); }
    void acquireResources(nQOAPAL000::tRequest&, tStatus&) override {}
    void releaseResources() override {}
    const std::atomic<uint32_t>& generationCounter() const noexcept override { return generation; }
    KernelResourceLock* currentResourceLock() noexcept override {
        return hasLock ? &buffers.resourceLock() : nullptr;
    }
    void halt() { setRunState(kStopped); }

    std::atomic<uint32_t> generation{7};
    bool hasLock = true;
    SwitchStateBufferController buffers;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        poolBefore = standin::kernel::livePoolAllocations().size();
        device = std::make_unique<TestDevice>(status);
        ASSERT_EQ(status.code, 0);
    }
    void TearDown() override {
        device.reset();
        EXPECT_EQ(standin::kernel::livePoolAllocations().size(), poolBefore) << "pool blocks left behind";
    }

    KernelSession* open() {
        tStatus openStatus;
        KernelSession* session = createSession(*device, *device, nullptr, openStatus);
        EXPECT_EQ(openStatus.code, 0);
        return session;
    }

    // The lock request of a client thread; its code when it ends.
    static std::future<int32_t> lockAsync(KernelSession* session,
                                          std::shared_ptr<standin::kernel::Requestor> requestor =
                                              std::make_shared<InProcessRequestor>()) {
        return std::async(std::launch::async, [session, requestor] {
            standin::kernel::RequestorScope scope(requestor);
            tStatus lockStatus;
            session->lock(lockStatus);
            return lockStatus.code;
        });
    }
    static bool stillWaiting(std::future<int32_t>& request) {
        return request.wait_for(std::chrono::milliseconds(30)) == std::future_status::timeout;
    }
    // Ends a request that must finish now (bounded, so a fault fails instead of hanging).
    static int32_t finished(std::future<int32_t>& request) {
        if (request.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the lock request did not end";
            return 1;
        }
        return request.get();
    }
    static int32_t checkLocked(KernelSession* session) {
        tStatus check;
        session->checkLocked(check);
        return check.code;
    }

    size_t poolBefore = 0;
    tStatus status;
    std::unique_ptr<TestDevice> device;
};

}  // namespace sasstest
