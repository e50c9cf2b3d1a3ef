// Sessions: creation with an option string, disposal, validation, the session lock and the
// inherent attributes.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine.h"

namespace ivistandin {

namespace {

// Creates, finds, locks and disposes sessions, and gives each its inherent attributes and option
// settings. Handles map to shared pointers in one process-wide registry, whose mutex is held only
// for the map access itself; work on a session then runs under that session's own lock. A new
// session is filled completely before addSession makes it reachable. Disposal marks the session
// and removes its handle, while threads that had already found it keep it alive and notice the
// mark once they get the lock.
struct Registry {
    // Guards both the map and the next handle. Disposal takes it while holding a session lock, so
    // never wait for a session lock while holding this mutex: the opposite order could deadlock.
    std::mutex mutex;
    std::map<ViSession, std::shared_ptr<Session>> sessions;
    // Starts at 1 because 0 means no session.
    ViSession next = 1;
};

// The language makes this initialization happen once even with concurrent first calls. As the
// object is never destroyed, calls made during static destruction still find a valid registry.
Registry& registry() {
    static auto* instance = new Registry();  // lives until the process ends
    return *instance;
}

// One row of the constant table below; addInherentAttributes turns each row into an Attribute of
// the session.
struct InherentAttribute {
    ViAttr id;
    ViInt32 type;
    ViInt32 flags;
    const char* name;
};

constexpr ViInt32 kReadOnly = IVI_VAL_NOT_USER_WRITABLE;

// The inherent attributes, with the flags the plug-in's callbacks rely on.
constexpr InherentAttribute kInherent[] = {
    // The channel table sets the count; callers only read it.
    {IVI_ATTR_CHANNEL_COUNT, IVI_VAL_INT32, kReadOnly, "IVI_ATTR_CHANNEL_COUNT"},
    {1050519, IVI_VAL_INT32, 0, "IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION"},
    {1050520, IVI_VAL_INT32, 0, "IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION"},
    {1050505, IVI_VAL_INT32, 0, "IVI_ATTR_GROUP_CAPABILITIES_MAJOR"},
    {1050506, IVI_VAL_INT32, 0, "IVI_ATTR_GROUP_CAPABILITIES_MINOR"},
    {1050501, IVI_VAL_INT32, 0, "IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION"},
    {1050502, IVI_VAL_INT32, 0, "IVI_ATTR_SPECIFIC_DRIVER_MINOR_VERSION"},
    {IVI_ATTR_PRIMARY_ERROR, IVI_VAL_INT32, kReadOnly, "IVI_ATTR_PRIMARY_ERROR"},
    {IVI_ATTR_SECONDARY_ERROR, IVI_VAL_INT32, kReadOnly, "IVI_ATTR_SECONDARY_ERROR"},
    {1050515, IVI_VAL_INT32, 0, "IVI_ATTR_CLASS_DRIVER_CLASS_SPEC_MAJOR_VERSION"},
    {1050516, IVI_VAL_INT32, 0, "IVI_ATTR_CLASS_DRIVER_CLASS_SPEC_MINOR_VERSION"},
    {1050503, IVI_VAL_INT32, 0, "IVI_ATTR_CLASS_DRIVER_MAJOR_VERSION"},
    {1050504, IVI_VAL_INT32, 0, "IVI_ATTR_CLASS_DRIVER_MINOR_VERSION"},
    {1050325, IVI_VAL_INT32, 0, "IVI_ATTR_ENGINE_MAJOR_VERSION"},
    {1050327, IVI_VAL_STRING, 0, "IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS"},
    {1050511, IVI_VAL_STRING, 0, "IVI_ATTR_SPECIFIC_DRIVER_VENDOR"},
    {1050512, IVI_VAL_STRING, 0, "IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION"},
    {1050518, IVI_VAL_STRING, 0, "IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_REVISION"},
    {1050301, IVI_VAL_STRING, 0, "IVI_ATTR_IO_RESOURCE_DESCRIPTOR"},
    {1050552, IVI_VAL_STRING, 0, "IVI_ATTR_CLASS_DRIVER_REVISION"},
    {1050517, IVI_VAL_STRING, 0, "IVI_ATTR_CLASS_DRIVER_CLASS_SPEC_REVISION"},
    {IVI_ATTR_DRIVER_SETUP, IVI_VAL_STRING, kReadOnly, "IVI_ATTR_DRIVER_SETUP"},
    {1050553, IVI_VAL_STRING, 0, "IVI_ATTR_ENGINE_REVISION"},
    {IVI_ATTR_ERROR_ELABORATION, IVI_VAL_STRING, kReadOnly, "IVI_ATTR_ERROR_ELABORATION"},
    {1050402, IVI_VAL_STRING, 0, "IVI_ATTR_GROUP_CAPABILITIES"},
    {1050401, IVI_VAL_STRING, 0, "IVI_ATTR_FUNCTION_CAPABILITIES"},
    {1050510, IVI_VAL_STRING, 0, "IVI_ATTR_INSTRUMENT_MANUFACTURER"},
    {1050304, IVI_VAL_STRING, 0, "IVI_ATTR_IO_SESSION_TYPE"},
    {1050324, IVI_VAL_STRING, 0, "IVI_ATTR_LOGICAL_NAME"},
    {1050305, IVI_VAL_STRING, 0, "IVI_ATTR_SPECIFIC_DRIVER_PREFIX"},
    {1050303, IVI_VAL_STRING, 0, "IVI_ATTR_SPECIFIC_DRIVER_LOCATOR"},
    {1050302, IVI_VAL_STRING, 0, "IVI_ATTR_CLASS_DRIVER_PREFIX"},
    {IVI_ATTR_SPECIFIC_DRIVER_REVISION, IVI_VAL_STRING,
     kReadOnly | IVI_VAL_NEVER_CACHE | IVI_VAL_USE_CALLBACKS_FOR_SIMULATION, "IVI_ATTR_SPECIFIC_DRIVER_REVISION"},
    {1050513, IVI_VAL_STRING, 0, "IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION"},
    {1050514, IVI_VAL_STRING, 0, "IVI_ATTR_INSTRUMENT_MODEL"},
    {1050603, IVI_VAL_ADDR, 0, "IVI_ATTR_SYSTEM_IO_SESSION"},
    {1050602, IVI_VAL_ADDR, 0, "IVI_ATTR_OPC_CALLBACK"},
    {1050801, IVI_VAL_ADDR, 0, "IVI_ATTR_CONFIG_STORE_HANDLE"},
    {IVI_ATTR_CACHE, IVI_VAL_BOOLEAN, 0, "IVI_ATTR_CACHE"},
    {1050051, IVI_VAL_BOOLEAN, 0, "IVI_ATTR_SPYING"},
    {IVI_ATTR_INTERCHANGE_CHECK, IVI_VAL_BOOLEAN, 0, "IVI_ATTR_INTERCHANGE_CHECK"},
    {IVI_ATTR_QUERY_INSTRUMENT_STATUS, IVI_VAL_BOOLEAN, 0, "IVI_ATTR_QUERY_INSTRUMENT_STATUS"},
    {IVI_ATTR_RANGE_CHECK, IVI_VAL_BOOLEAN, 0, "IVI_ATTR_RANGE_CHECK"},
    {IVI_ATTR_RECORD_COERCIONS, IVI_VAL_BOOLEAN, 0, "IVI_ATTR_RECORD_COERCIONS"},
    {1050052, IVI_VAL_BOOLEAN, 0, "IVI_ATTR_USE_SPECIFIC_SIMULATION"},
    {IVI_ATTR_SIMULATE, IVI_VAL_BOOLEAN, IVI_VAL_USE_CALLBACKS_FOR_SIMULATION, "IVI_ATTR_SIMULATE"},
    {1050022, IVI_VAL_BOOLEAN, 0, "IVI_ATTR_INTERCHANGE_CHECK_MODE"},
    {1050704, IVI_VAL_BOOLEAN, 0, "IVI_ATTR_OPC_TIMEOUT_ENABLED"},
    {1050708, IVI_VAL_BOOLEAN, 0, "IVI_ATTR_DEFER_UPDATE"},
    {1050023, IVI_VAL_BOOLEAN, 0, "IVI_ATTR_SPECIFIC_DRIVER_CHECKS_RANGE"},
    {1050321, IVI_VAL_SESSION, 0, "IVI_ATTR_IO_SESSION"},
    {1050322, IVI_VAL_SESSION, 0, "IVI_ATTR_ENGINE_SESSION"},
};
// Stops the build when a row is lost or added unnoticed; change the number together with the
// table.
static_assert(std::size(kInherent) == 52);

// The variant alternative chosen here must fit the attribute's type, because readers such as
// cachedBoolean ask for one exact alternative. Types not listed become booleans, of which only
// range checking and caching start as true.
Value defaultOf(ViAttr id, ViInt32 type) {
    switch (type) {
        case IVI_VAL_INT32: return ViInt32{0};
        case IVI_VAL_STRING: return std::string();
        case IVI_VAL_ADDR: return ViAddr{nullptr};
        case IVI_VAL_SESSION: return ViSession{0};
        default: return ViBoolean{(id == IVI_ATTR_RANGE_CHECK || id == IVI_ATTR_CACHE) ? VI_TRUE : VI_FALSE};
    }
}

// Comparing lengths first keeps a mere prefix from matching. The casts to unsigned char are needed
// because tolower is undefined for negative values other than EOF.
bool equalNoCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Strips spaces and tabs at both ends and keeps inner ones: for " a b" plus a tab, first is 1, the
// last kept position is 3, and 3 - 1 + 1 gives the three characters "a b". Blank text gives an
// empty string.
std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The cached boolean of an inherent attribute (its default when never set).
ViBoolean cachedBoolean(const Session& session, ViAttr id) {
    // Reads the attribute map without locking, so the caller must hold the session lock.
    const auto it = session.attributes.find(id);
    if (it == session.attributes.end()) return VI_FALSE;
    const auto cached = it->second.cache.find("");
    // A stored value takes precedence over the default, so an explicit false can switch off an
    // attribute that defaults to true.
    const Value& value = cached == it->second.cache.end() ? it->second.defaultValue : cached->second;
    // Null when the value is not a boolean; the answer is then VI_FALSE, as for an attribute that
    // does not exist.
    const ViBoolean* flag = std::get_if<ViBoolean>(&value);
    return flag != nullptr && *flag != VI_FALSE ? VI_TRUE : VI_FALSE;
}

// The status of withSession is dropped, so an invalid session answers VI_FALSE, even for
// attributes whose default is true.
ViBoolean booleanQuery(ViSession vi, ViAttr id) {
    ViBoolean answer = VI_FALSE;
    withSession(vi, [&](Session& session) {
        answer = cachedBoolean(session, id);
        return VI_SUCCESS;
    });
    return answer;
}

}  // namespace

// mutex_ protects only the owner and the depth and is released on return. The session counts as
// locked as long as depth_ is above zero, which lets other threads wait on the condition variable.
void SessionLock::lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    const auto self = std::this_thread::get_id();
    // The owning thread passes at once and only deepens the count; others sleep until the depth is
    // back to zero.
    released_.wait(guard, [&] { return depth_ == 0 || owner_ == self; });
    owner_ = self;
    ++depth_;
}

// std::lock_guard needs this plain form; code that must know whether the thread owned the lock
// calls tryUnlockOwned.
void SessionLock::unlock() { (void)tryUnlockOwned(); }

bool SessionLock::tryUnlockOwned() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
    // Only the outermost release frees the lock: after two lock calls the first unlock leaves
    // depth 1 and the owner in place, the second reaches 0 and wakes the waiting threads.
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        released_.notify_all();
    }
    return true;
}

// Takes no lock itself; call it with the session lock held.
bool Session::simulating() const { return cachedBoolean(*this, IVI_ATTR_SIMULATE) != VI_FALSE; }

// Returns a shared pointer so that the session, including the lock a thread may be waiting on,
// outlives its removal from the registry. The session may be disposed between this call and taking
// its lock, so callers check the disposed flag afterwards.
std::shared_ptr<Session> findSession(ViSession handle) {
    if (handle == 0) return nullptr;
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    const auto it = r.sessions.find(handle);
    return it == r.sessions.end() ? nullptr : it->second;
}

// The loop passes over 0 and handles still in use, which matters once the counter has wrapped
// around. A removed handle is not given out again before that.
ViSession addSession(std::shared_ptr<Session> session) {
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    while (r.next == 0 || r.sessions.count(r.next) != 0) ++r.next;
    // The handle is set before the map entry exists, so whoever finds the session sees its final
    // handle.
    session->handle = r.next++;
    r.sessions.emplace(session->handle, session);
    return session->handle;
}

// Drops only the registry's reference; the session is destroyed when the last thread using it lets
// go. An unknown handle changes nothing.
void removeSession(ViSession handle) {
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.sessions.erase(handle);
}

// The caches stay empty and the callbacks null, so an attribute answers its default until
// something is stored. This must run before applyOptionString, whose at() calls throw for a
// missing attribute.
void addInherentAttributes(Session& session) {
    for (const auto& inherent : kInherent) {
        Attribute attribute;
        attribute.id = inherent.id;
        attribute.type = inherent.type;
        attribute.name = inherent.name;
        attribute.flags = inherent.flags;
        attribute.defaultValue = defaultOf(inherent.id, inherent.type);
        attribute.inherent = true;
        session.attributes.emplace(inherent.id, std::move(attribute));
    }
}

// Entries take effect one by one from left to right, so an error leaves the earlier ones applied.
// Ivi_SpecificDriverNew can accept that because it discards the session on failure.
ViStatus applyOptionString(Session& session, const char* options) {
    static constexpr struct {
        const char* name;
        ViAttr id;
    } kBooleanOptions[] = {
        {"Simulate", IVI_ATTR_SIMULATE},          {"RangeCheck", IVI_ATTR_RANGE_CHECK},
        {"QueryInstrStatus", IVI_ATTR_QUERY_INSTRUMENT_STATUS}, {"Cache", IVI_ATTR_CACHE},
        {"RecordCoercions", IVI_ATTR_RECORD_COERCIONS}, {"InterchangeCheck", IVI_ATTR_INTERCHANGE_CHECK},
    };
    const std::string text = options == nullptr ? std::string() : options;
    std::size_t start = 0;
    // With <= a start equal to the size is still allowed, where substr gives an empty piece. For
    // "Cache=1," the size is 8: start goes from 0 to 8, the empty piece is skipped, and 9 ends the
    // loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string entry = trim(text.substr(start, end - start));
        // Advanced before the checks below, because their continue statements would otherwise
        // repeat the same entry forever.
        start = end + 1;
        if (entry.empty()) continue;
        // Only the first "=" separates name and value, so "DriverSetup=Model=X" stores "Model=X".
        // A comma always ends the entry, also inside a setup text.
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) return IVI_STANDIN_UNKNOWN_OPTION_NAME;
        const std::string name = trim(entry.substr(0, equals));
        const std::string value = trim(entry.substr(equals + 1));
        if (equalNoCase(name, "DriverSetup")) {
            // Written straight into the cache, so the attribute's read-only flag plays no part
            // here.
            session.attributes.at(IVI_ATTR_DRIVER_SETUP).cache[""] = value;
            continue;
        }
        const auto option = std::find_if(std::begin(kBooleanOptions), std::end(kBooleanOptions),
                                         [&](const auto& o) { return equalNoCase(name, o.name); });
        if (option == std::end(kBooleanOptions)) return IVI_STANDIN_UNKNOWN_OPTION_NAME;
        ViBoolean flag = VI_FALSE;
        // Words match in any case, digits exactly. Everything else is refused, including the empty
        // value of "Cache=".
        if (equalNoCase(value, "True") || value == "1") {
            flag = VI_TRUE;
        } else if (!equalNoCase(value, "False") && value != "0") {
            return IVI_STANDIN_BAD_OPTION_VALUE;
        }
        // Overrides the default that cachedBoolean would otherwise use; a repeated option keeps
        // its last value.
        session.attributes.at(option->id).cache[""] = flag;
    }
    return VI_SUCCESS;
}

}  // namespace ivistandin

using namespace ivistandin;

extern "C" {

// The first parameter is not used. The handle is zeroed early, so after a bad option string the
// caller holds 0 and not a stale value.
ViStatus Ivi_SpecificDriverNew(ViConstString, ViConstString options, ViSession* newVi) {
    if (newVi == nullptr) return IVI_STANDIN_NULL_POINTER;
    *newVi = 0;
    auto session = std::make_shared<Session>();
    addInherentAttributes(*session);
    // The session is not registered yet, so returning here simply destroys it.
    if (const ViStatus status = applyOptionString(*session, options); status != VI_SUCCESS) return status;
    *newVi = addSession(std::move(session));
    return VI_SUCCESS;
}

ViStatus Ivi_Dispose(ViSession vi) {
    return withSession(vi, [&](Session& session) {
        // Set under the session lock, so a thread already waiting for that lock finds the flag
        // when its turn comes and gets the invalid-session code.
        session.disposed = true;
        // The session cannot vanish here: withSession still holds a shared pointer, and its guard
        // releases the lock before that pointer goes.
        removeSession(vi);
        return VI_SUCCESS;
    });
}

// The empty body leaves just the checks of withSession. That includes taking the lock, so the call
// waits while another thread holds the session.
ViStatus Ivi_ValidateSession(ViSession vi) {
    return withSession(vi, [](Session&) { return VI_SUCCESS; });
}

ViBoolean Ivi_SessionIsAvailable(ViSession vi) {
    return Ivi_ValidateSession(vi) == VI_SUCCESS ? VI_TRUE : VI_FALSE;
}

ViStatus Ivi_ApplyDefaultSetup(ViSession vi) { return Ivi_ValidateSession(vi); }

ViBoolean Ivi_Simulating(ViSession vi) { return booleanQuery(vi, IVI_ATTR_SIMULATE); }
ViBoolean Ivi_RangeChecking(ViSession vi) { return booleanQuery(vi, IVI_ATTR_RANGE_CHECK); }
ViBoolean Ivi_QueryInstrStatus(ViSession vi) { return booleanQuery(vi, IVI_ATTR_QUERY_INSTRUMENT_STATUS); }
ViBoolean Ivi_InterchangeCheck(ViSession vi) { return booleanQuery(vi, IVI_ATTR_INTERCHANGE_CHECK); }

// With the caller's flag the engine locks only when the flag is 0 and unlocks only when it is 1;
// without a flag, one level each.
ViStatus Ivi_LockSession(ViSession vi, ViBoolean* callerHasLock) {
    auto session = findSession(vi);
    if (!session) return IVI_STANDIN_INVALID_SESSION;
    // The flag says this caller already has its level, so no further one is taken and a single
    // unlock with the same flag is enough.
    if (callerHasLock != nullptr && *callerHasLock != VI_FALSE) return VI_SUCCESS;
    session->lock.lock();
    // Tested after the wait, since the previous holder may have disposed the session meanwhile.
    // The level just taken is given back before the refusal.
    if (session->disposed) {
        session->lock.unlock();
        return IVI_STANDIN_INVALID_SESSION;
    }
    // Records ownership for the matching unlock: starting from 0, the first call locks and sets 1,
    // a second call with the same flag does nothing, and one unlock frees that level.
    if (callerHasLock != nullptr) *callerHasLock = VI_TRUE;
    return VI_SUCCESS;
}

ViStatus Ivi_UnlockSession(ViSession vi, ViBoolean* callerHasLock) {
    auto session = findSession(vi);
    if (!session) return IVI_STANDIN_INVALID_SESSION;
    // The flag says that this caller took no level, so there is nothing to release, even if the
    // thread holds the lock through another caller.
    if (callerHasLock != nullptr && *callerHasLock == VI_FALSE) return VI_SUCCESS;
    // Unlocking a lock the thread does not hold is refused rather than corrupting the count.
    if (!session->lock.tryUnlockOwned()) return IVI_STANDIN_VALUE_OUT_OF_RANGE;
    // Cleared only after a successful release, so a refused unlock leaves the caller's flag as it
    // was.
    if (callerHasLock != nullptr) *callerHasLock = VI_FALSE;
    return VI_SUCCESS;
}

}  // extern "C"
