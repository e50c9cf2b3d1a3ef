// The scoped switch transaction: holds the module's switch-state buffer lock, collects the relay
// command words of one operation and, at the end, hands them to the module with a commit flag.
//
//   sass::AutoSwitchStateBufferLock lock(proxy, false);   // waits for the module lock
//   writer.write(actions, lock);                          // changes the mapped copy, adds words
//   lock.setSend();                                       // after the last step that can fail
//   lock.release();                                       // or leave the scope
//
// When the operation throws before setSend, the release goes without commit: the module keeps
// its committed state and pushes no word.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <vector>

#include "qozr9_driver_codegen/interfaces.h"
#include "sass/auto_switch_state_buffer_lock_interface.h"

namespace sass {

// The module's refusal of words released without commit: expected, and ignored.
inline constexpr std::int32_t kErrWordsWithoutCommit = static_cast<std::int32_t>(0xBFFA50B7u);

// How long a lock request answered "wait interrupted" (-52025) is repeated: after a sleep that
// starts at firstDelay and doubles up to maxDelay, as long as the sleeps add up to no more than
// totalDelay. A module that keeps interrupting its waiters must not hang the caller.
struct LockRetryPolicy {
    std::chrono::milliseconds firstDelay{1};
    std::chrono::milliseconds maxDelay{50};
    std::chrono::milliseconds totalDelay{3000};
};

class AutoSwitchStateBufferLock {
public:
    // byReset: take the lock by resetting the module (the reset road); otherwise acquire it.
    // Repeats the request, backing off, while the module answers "wait interrupted" (-52025);
    // after the policy's bound that answer is thrown. Any other failure is thrown at once. When
    // the constructor throws, no lock is held.
    AutoSwitchStateBufferLock(qozr9::iInterfaceProxy_switch& proxy, bool byReset,
                              const LockRetryPolicy& retry = LockRetryPolicy{});
    // Releases when still held. A failed release throws like release() unless an exception is
    // already leaving the scope (the operation has failed anyway; the release failure is dropped).
    ~AutoSwitchStateBufferLock() noexcept(false);
    AutoSwitchStateBufferLock(const AutoSwitchStateBufferLock&) = delete;
    AutoSwitchStateBufferLock& operator=(const AutoSwitchStateBufferLock&) = delete;

    // Appends the words and clears send, so words added after setSend need another setSend.
    void addCommands(const std::vector<std::uint32_t>& words);
    void setSend() noexcept;

    // Hands the words and the send flag (as commit) to the module and gives the lock back. Runs
    // once; later calls do nothing. Throws the module's status when a commit failed, and when a
    // release without commit failed with anything but kErrWordsWithoutCommit: a transaction
    // whose words or state did not reach the module is never reported as success.
    void release();

    bool held() const noexcept { return held_; }
    bool send() const noexcept { return send_; }
    const std::vector<std::uint32_t>& commands() const noexcept { return words_; }

    // The view the relay and channel writers take.
    AutoSwitchStateBufferLockInterface& writerView() noexcept { return writerView_; }
    operator AutoSwitchStateBufferLockInterface&() noexcept { return writerView_; }  // NOLINT

private:
    // The destructor of the writers' interface cannot throw, so the lock is not one itself but
    // lends this view of itself.
    class WriterView final : public AutoSwitchStateBufferLockInterface {
    public:
        explicit WriterView(AutoSwitchStateBufferLock& owner) noexcept : owner_(owner) {}
        void addCommands(const std::vector<std::uint32_t>& words) override { owner_.addCommands(words); }
        void setSend() override { owner_.setSend(); }

    private:
        AutoSwitchStateBufferLock& owner_;
    };

    qozr9::iInterfaceProxy_switch& proxy_;
    std::vector<std::uint32_t> words_;
    bool send_ = false;
    bool held_ = false;
    int uncaughtAtStart_ = std::uncaught_exceptions();
    WriterView writerView_{*this};
};

}  // namespace sass
