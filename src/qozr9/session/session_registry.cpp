#include "qozr9/session_registry.h"

namespace qozr9 {

namespace {
// Both are created during static initialisation and live until the process ends (never
// destroyed), so calls that run while the process exits find them.
atat::ErrorStore& gProcessStore = processErrorStore();
SessionRegistry& gRegistry = sessionRegistry();
}  // namespace

SessionRegistry& sessionRegistry() {
    // Never destroyed: a call still running while the process exits may use it.
    static SessionRegistry& registry = *new SessionRegistry;
    return registry;
}

atat::ErrorStore& processErrorStore() {
    static atat::ErrorStore& store = *new atat::ErrorStore;
    return store;
}

}  // namespace qozr9
