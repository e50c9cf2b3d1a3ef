#include "sass/auto_switch_state_buffer_lock.h"

#include <qoapal/status.h>
#include <qoapal/throwing_status.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <thread>

namespace sass {

AutoSwitchStateBufferLock::AutoSwitchStateBufferLock(qozr9::iInterfaceProxy_switch& proxy, bool byReset,
                                                     const LockRetryPolicy& retry)
    : proxy_(proxy) {
    using std::chrono::milliseconds;
    milliseconds delay = std::max(retry.firstDelay, milliseconds(1));
    milliseconds slept{0};
    for (;;) {
        nQOAPALS100::tStatus status;
        if (byReset) {
            proxy_.reset(status);
        } else {
            proxy_.acquireSwitchStateBuffer(status);
        }
        // The module's wait was interrupted: it wants the same request again. Back off a little
        // so a module that keeps interrupting is not hammered, and give up after the bound.
        if (status.code == nQOAPALS100::tStatus::kWaitInterrupted && slept + delay <= retry.totalDelay) {
            std::this_thread::sleep_for(delay);
            slept += delay;
            delay = std::min(delay * 2, std::max(retry.maxDelay, milliseconds(1)));
            continue;
        }
        qoerr::throwIfApalError(status);
        break;
    }
    held_ = true;
}

AutoSwitchStateBufferLock::~AutoSwitchStateBufferLock() noexcept(false) {
    if (!held_) return;
    if (std::uncaught_exceptions() > uncaughtAtStart_) {
        try {
            release();
        } catch (...) {
            // The exception already leaving the scope is the operation's report.
        }
        return;
    }
    release();
}

void AutoSwitchStateBufferLock::addCommands(const std::vector<std::uint32_t>& words) {
    send_ = false;
    // The module takes the count as u32.
    if (words.size() > std::numeric_limits<std::uint32_t>::max() - words_.size()) {
        throw std::length_error("too many relay command words for one switch transaction");
    }
    words_.insert(words_.end(), words.begin(), words.end());
}

void AutoSwitchStateBufferLock::setSend() noexcept { send_ = true; }

void AutoSwitchStateBufferLock::release() {
    if (!held_) return;
    held_ = false;
    nQOAPALS100::tStatus status;
    const std::uint32_t* first = words_.empty() ? nullptr : words_.data();
    proxy_.releaseSwitchStateBuffer(first, static_cast<std::uint32_t>(words_.size()), send_, status);
    const bool commit = send_;
    words_.clear();
    words_.shrink_to_fit();
    if (!commit && status.code == kErrWordsWithoutCommit) return;
    qoerr::throwIfApalError(status);
}

}  // namespace sass
