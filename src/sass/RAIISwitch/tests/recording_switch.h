// A simulated switch that records every release and can answer like a real module does: words
// released without commit are refused (0xBFFA50B7) and never pushed, a lock request may be
// interrupted (-52025) a given number of times, and a lock or release request may fail.
#pragma once

#include <sass/simulated_interface_proxy_switch.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace locktest {

class RecordingSwitch : public sass::SimulatedInterfaceProxy_switch {
public:
    struct Release {
        std::vector<std::uint32_t> words;
        bool commit;
    };

    explicit RecordingSwitch(nQOAPALS100::tStatus& status, std::uint32_t settlingTime = 3000)
        : SimulatedInterfaceProxy_switch(nullptr, 0, settlingTime, 0, status) {}

    void reset(nQOAPALS100::tStatus& status) override {
        if (answerLockRequest(status, resets)) SimulatedInterfaceProxy_switch::reset(status);
    }
    void acquireSwitchStateBuffer(nQOAPALS100::tStatus& status) override {
        if (answerLockRequest(status, acquires)) SimulatedInterfaceProxy_switch::acquireSwitchStateBuffer(status);
    }
    void releaseSwitchStateBuffer(const std::uint32_t* words, std::uint32_t count, bool commit,
                                  nQOAPALS100::tStatus& status) override {
        std::int32_t failure = 0;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            releases.push_back({std::vector<std::uint32_t>(words, words + count), commit});
            failure = releaseFailure;
        }
        // A failed push or commit leaves the master as it was; the lock is released in any case.
        const bool commits = commit && failure == 0;
        SimulatedInterfaceProxy_switch::releaseSwitchStateBuffer(words, count, commits, status);
        if (failure != 0) {
            status.setCodeIfMoreSevere(failure, "qozr9", "RecordingSwitch", __LINE__);
        } else if (!commit && count != 0) {
            status.setCodeIfMoreSevere(static_cast<std::int32_t>(0xBFFA50B7u), "qozr9", "RecordingSwitch", __LINE__);
        } else if (commits) {
            std::lock_guard<std::mutex> guard(mutex_);
            pushed.insert(pushed.end(), words, words + count);
        }
    }

    std::uint64_t mapMemory(std::uint16_t kind, std::uint32_t size, std::uint8_t flag,
                            nQOAPAL000::tMemoryMapping& mapping, nQOAPALS100::tStatus& status) override {
        if (mapFailure != 0) {
            status.setCodeIfMoreSevere(mapFailure, "qozr9", "RecordingSwitch", __LINE__);
            return 0;
        }
        return SimulatedInterfaceProxy_switch::mapMemory(kind, size, flag, mapping, status);
    }

    // Set before the switch is used by more than one thread.
    std::int32_t mapFailure = 0;      // the answer of every mapping request, when not 0
    int interruptions = 0;            // lock requests answered -52025 before the real one
    std::int32_t lockFailure = 0;     // the answer of the next lock request, when not 0
    std::int32_t releaseFailure = 0;  // the answer of every release, when not 0

    // Read after the threads that use the switch have ended.
    int acquires = 0;
    int resets = 0;
    std::vector<Release> releases;
    std::vector<std::uint32_t> pushed;  // words that reached the command FIFO, in order

private:
    bool answerLockRequest(nQOAPALS100::tStatus& status, int& counter) {
        std::lock_guard<std::mutex> guard(mutex_);
        ++counter;
        if (interruptions > 0) {
            --interruptions;
            status.setCodeIfMoreSevere(nQOAPALS100::tStatus::kWaitInterrupted, "qozr9", "RecordingSwitch", __LINE__);
            return false;
        }
        if (lockFailure != 0) {
            status.setCodeIfMoreSevere(lockFailure, "qozr9", "RecordingSwitch", __LINE__);
            lockFailure = 0;
            return false;
        }
        return true;
    }

    std::mutex mutex_;
};

}  // namespace locktest
