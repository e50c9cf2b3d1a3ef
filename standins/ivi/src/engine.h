// The engine stand-in's state: sessions with their attributes, channels, error information and
// queues. Every session operation runs under the session's own lock, which is also the lock of
// Ivi_LockSession, so callbacks run with it held and may call back into the engine.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "ivi.h"
#include "ivi_standin.h"

namespace ivistandin {

using Value = std::variant<ViInt32, ViReal64, std::string, ViBoolean, ViSession, ViAddr>;
using Callback = void (*)();

struct Attribute {
    ViAttr id = 0;
    ViInt32 type = 0;
    std::string name;
    ViInt32 flags = 0;
    Value defaultValue;
    Callback read = nullptr;
    Callback write = nullptr;
    bool inherent = false;
    // Cached values per driver channel name ("" for an attribute that is not multi-channel).
    std::map<std::string, Value> cache;
};

struct ErrorInfo {
    ViStatus primary = 0;
    ViStatus secondary = 0;
    std::string elaboration;
};

// Recursive per thread; a callback the engine calls with the lock held can take it again.
class SessionLock {
public:
    void lock();
    void unlock();
    // False when the calling thread does not hold the lock.
    bool tryUnlockOwned();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    unsigned depth_ = 0;
};

struct Session {
    ViSession handle = 0;
    SessionLock lock;
    bool disposed = false;
    std::map<ViAttr, Attribute> attributes;
    std::deque<std::string> channels;  // driver channel names, in table order
    // (virtual name, driver name) of the configuration file for channels of this table.
    std::vector<std::pair<std::string, std::string>> virtualNames;
    ErrorInfo error;
    std::deque<std::string> coercions;
    std::deque<std::string> interchangeWarnings;
    // The text a string read callback hands over through Ivi_SetValInStringCallback.
    bool pendingStringSet = false;
    ViAttr pendingStringAttribute = 0;
    std::string pendingString;
    // Texts handed out by pointer stay valid while the session lives.
    std::set<std::string> texts;

    const char* keep(const std::string& text) { return texts.insert(text).first->c_str(); }
    bool simulating() const;
};

std::shared_ptr<Session> findSession(ViSession handle);
ViSession addSession(std::shared_ptr<Session> session);
void removeSession(ViSession handle);

// Runs body(session) under the session lock; an unknown or disposed session answers the
// invalid-session code.
template <typename Body>
ViStatus withSession(ViSession handle, Body body) {
    auto session = findSession(handle);
    if (!session) return IVI_STANDIN_INVALID_SESSION;
    std::lock_guard<SessionLock> guard(session->lock);
    if (session->disposed) return IVI_STANDIN_INVALID_SESSION;
    return body(*session);
}

// Inherent attributes every session gets.
void addInherentAttributes(Session& session);

// Option strings: "Name=Value" entries separated by ",".
ViStatus applyOptionString(Session& session, const char* options);

// Error information of a session, or of the calling thread for session 0.
ErrorInfo& threadErrorInfo();
void setErrorInfo(ErrorInfo& info, bool overwrite, ViStatus primary, ViStatus secondary, const char* elaboration);

// Channel names: "" (or null) answers "", a driver name itself, a virtual name its driver name.
ViStatus coerceChannel(Session& session, const char* name, const char** driverName);

// The string size protocol: size 0 or a null buffer gives the size needed; a negative size
// copies everything; a short buffer gets what fits and the size needed; a fitting copy gives 0.
ViStatus copyWithSizeProtocol(const std::string& text, ViInt32 size, ViChar* buffer);
// Copies at most capacity-1 characters and the NUL.
void copyBounded(const std::string& text, ViChar* buffer, std::size_t capacity);

// The configuration file (see ivi_standin.h). A missing file is an empty configuration.
struct Configuration {
    struct LogicalName {
        std::string resource;
        std::string options;
    };
    std::map<std::string, LogicalName> logicalNames;
    std::vector<std::pair<std::string, std::string>> virtualChannels;  // in the file's order
};
ViStatus readConfiguration(Configuration& configuration);

}  // namespace ivistandin
