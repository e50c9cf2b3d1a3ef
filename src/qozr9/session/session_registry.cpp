#include "qozr9/session_registry.h"

namespace qozr9 {

namespace {
// Both are created during static initialisation, the store first: it is destroyed after the
// registry, whose remaining sessions are released at unload.
atat::ErrorStore& gProcessStore = processErrorStore();
SessionRegistry& gRegistry = sessionRegistry();
}  // namespace

SessionRegistry& sessionRegistry() {
    static SessionRegistry registry;
    return registry;
}

atat::ErrorStore& processErrorStore() {
    static atat::ErrorStore store;
    return store;
}

}  // namespace qozr9
