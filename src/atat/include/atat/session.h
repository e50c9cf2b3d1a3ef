// Base of every instrument session: the session mutex, an intrusive reference count held by the
// session registry and by every running call, and the wait that lets a close proceed only when
// no call uses the session any more.
#pragma once

#include <cstdint>
#include <mutex>

#include <boost/intrusive_ptr.hpp>

namespace atat {

// One interlocked operation each; return the new value.
std::uint32_t atomicIncrement(std::uint32_t& counter) noexcept;
std::uint32_t atomicDecrement(std::uint32_t& counter) noexcept;

class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    virtual ~Session() = default;

    // The name under which the session was opened.
    virtual const char* getResourceName() = 0;

    // Returns when at most one reference is left; polls every 5 ms without a time limit and
    // traces a warning about every 1,000 polls.
    void waitUntilRefCountIsOne();

    std::uint32_t getRefCount() const noexcept;

    // Derived sessions take it around their own work.
    std::mutex& mutex() noexcept { return mutex_; }

    friend void intrusive_ptr_add_ref(Session* session) noexcept { atomicIncrement(session->refCount_); }
    // The holder that drops the count to 0 destroys the session.
    friend void intrusive_ptr_release(Session* session) noexcept {
        if (atomicDecrement(session->refCount_) == 0) {
            delete session;
        }
    }

private:
    std::mutex mutex_;
    std::uint32_t refCount_ = 0;
};

// A counted reference to a session (of type S, derived from atat::Session).
template <typename S>
using SessionPtr = boost::intrusive_ptr<S>;

}  // namespace atat
