// Every binding function, callable with zero arguments (generated binding_calls.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace hxivitest {

struct BindingCall {
    const char* name;
    const char* group;  // status, query, avail, specific, special, dispose, hook, message
    bool required;
    int64_t (*call)();  // the answer widened; a pointer answer as its address
};

inline constexpr std::size_t kBindingCallCount = 238;
extern const BindingCall bindingCalls[kBindingCallCount];

}  // namespace hxivitest
