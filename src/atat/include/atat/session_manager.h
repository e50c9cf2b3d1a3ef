// The process-wide registry of open sessions: hands out handles (never 0, unique among open
// sessions), allows one session per resource name, and holds one reference on each session.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "atat/session.h"

namespace atat {

template <typename Handle, typename S>
class SessionManager {
public:
    using HandleType = Handle;
    using SessionType = S;
    using Ptr = SessionPtr<S>;

    SessionManager() = default;
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Held only for short bookkeeping, never while a session is built or called.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

    // The caller holds the lock. Returns the new handle, or 0 (nothing registered) when the
    // registry is full or a session with the same resource name is registered.
    Handle add(const Ptr& session) {
        const Handle handle = reserve(session->getResourceName());
        if (handle != 0) {
            publish(handle, session);
        }
        return handle;
    }

    // The caller holds the lock. Takes a handle and the resource name for a session still being
    // built, so the lock need not be held while it is built: no other open takes the name, no
    // lookup finds the handle. Returns 0 (nothing reserved) when the registry is full or the name
    // is registered or reserved. Each reservation ends with publish or drop.
    Handle reserve(const char* name) {
        if (entries_.size() >= kMaxEntries || name == nullptr || isResourceOpen(name)) {
            return 0;
        }
        if (nextHandle_ == 0) {
            // The counter stopped when the registry was last full; a handle has been freed since.
            advanceToFreeHandle();
        }
        const Handle handle = nextHandle_;
        entries_.push_back(Entry{handle, nullptr, name});
        latestReserved_ = handle;
        if (entries_.size() >= kMaxEntries) {
            nextHandle_ = 0;
        } else {
            advanceToFreeHandle();
        }
        return handle;
    }

    // The caller holds the lock. Makes the reserved handle name the built session.
    void publish(Handle handle, const Ptr& session) {
        const std::size_t index = indexOf(handle);
        if (index != entries_.size() && !entries_[index].session) {
            entries_[index].session = session;
            entries_[index].reservedName.clear();
        }
    }

    // The caller holds the lock. Ends a reservation whose session was not built.
    void drop(Handle handle) {
        const std::size_t index = indexOf(handle);
        if (index != entries_.size() && !entries_[index].session) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
            if (handle == latestReserved_) {
                // Nobody saw the handle: the next open gets it, as if this one never ran.
                nextHandle_ = handle;
                latestReserved_ = 0;
            }
        }
    }

    // The caller holds the lock. Case-insensitive, otherwise exact (no trimming).
    bool isResourceOpen(const char* name) const {
        return std::any_of(entries_.begin(), entries_.end(), [name](const Entry& entry) {
            return sameName(entry.session ? entry.session->getResourceName() : entry.reservedName.c_str(), name);
        });
    }

    // The caller holds the lock. Takes the entry out and hands its session (and the registry's
    // reference) to the caller; empty when no entry has the handle or it is only reserved.
    void remove(Handle handle, Ptr& out) {
        const std::size_t index = indexOf(handle);
        if (index == entries_.size() || !entries_[index].session) {
            out.reset();
            return;
        }
        out = std::move(entries_[index].session);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    }

    // Takes the lock itself; out names the session (one more reference) or is empty (also for a
    // reserved handle).
    void find(Handle handle, Ptr& out) {
        std::lock_guard guard(*this);
        const std::size_t index = indexOf(handle);
        if (index == entries_.size()) {
            out.reset();
        } else {
            out = entries_[index].session;
        }
    }

    // The caller holds the lock.
    std::size_t size() const noexcept { return entries_.size(); }

private:
    struct Entry {
        Handle handle;
        Ptr session;               // empty while reserved
        std::string reservedName;  // the name while reserved
    };

    // Every non-zero handle value can name one session at most.
    static constexpr std::uint64_t kMaxEntries = std::numeric_limits<Handle>::max();

    // Next non-zero handle that no entry has; the caller ensures one exists.
    void advanceToFreeHandle() noexcept {
        do {
            ++nextHandle_;
            if (nextHandle_ == 0) {
                ++nextHandle_;
            }
        } while (indexOf(nextHandle_) != entries_.size());
    }

    std::size_t indexOf(Handle handle) const noexcept {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].handle == handle) {
                return i;
            }
        }
        return entries_.size();
    }

    static bool sameName(const char* a, const char* b) noexcept {
        if (a == nullptr || b == nullptr) {
            return a == b;
        }
        const std::size_t length = std::strlen(a);
        if (length != std::strlen(b)) {
            return false;
        }
        for (std::size_t i = 0; i < length; ++i) {
            if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
                return false;
            }
        }
        return true;
    }

    std::recursive_mutex mutex_;
    Handle nextHandle_ = 1;
    Handle latestReserved_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace atat
