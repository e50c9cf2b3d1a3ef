#include "qozr9/session.h"

#include <mutex>

namespace qozr9 {

Session::Session(const char* resourceName) : resourceName_(resourceName != nullptr ? resourceName : "") {}

Session::~Session() = default;

const char* Session::getResourceName() {
    std::lock_guard guard(mutex());
    return resourceName_.c_str();
}

}  // namespace qozr9
