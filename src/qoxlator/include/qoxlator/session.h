// One translation: finds translators by name (registry first, then the optional system
// translator library), caches every translator it creates and releases them all at its end. A
// session belongs to one thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "qoerr/status.h"
#include "qohtl/basic_string.h"
#include "qoxlator/translator.h"

namespace qoxlator {

class Session;

class DestroyXlator {
public:
    virtual ~DestroyXlator() = default;
    virtual void destroy(Xlator* translator) noexcept = 0;
};

// Translators of the registry: their own destroy.
class DestroyLocalXlator final : public DestroyXlator {
public:
    void destroy(Xlator* translator) noexcept override;
};

// Translators of the system library: the manager's destroyXlator.
class DestroyExportedXlator final : public DestroyXlator {
public:
    explicit DestroyExportedXlator(Session* session) noexcept : session_(session) {}
    void destroy(Xlator* translator) noexcept override;

private:
    Session* session_;
};

// The system translator library's four functions.
using MgrCreateSession = void* (*)(qoerr::Status* status);
using MgrDestroySession = void (*)(void* handle);
using MgrCreateXlator = Xlator* (*)(void* handle, const char* name, qoerr::Status* status, std::uint32_t reserved);
using MgrDestroyXlator = void (*)(void* handle, Xlator* translator);

struct SystemXlatorManager {
    HMODULE module = nullptr;
    qoerr::Status saved;  // why loading failed; code 0 while no attempt failed
    MgrCreateSession createSession = nullptr;
    MgrDestroySession destroySession = nullptr;
    MgrCreateXlator createXlator = nullptr;
    MgrDestroyXlator destroyXlator = nullptr;
    void* handle = nullptr;

    // destroySession when bound with a handle, clears the functions, frees the library.
    void unload() noexcept;
};

// Loads qoxlator.dll from the system folder and binds its functions; a failure is saved and
// re-reported to every later call of the same manager.
void loadSystemTranslatorManager(SystemXlatorManager& manager, qoerr::Status& status) noexcept;

class Session {
public:
    Session() noexcept;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The cached translator of that name, else a new one from the registry or the system library.
    Xlator* findXlator(const char* name, qoerr::Status& status) noexcept;
    // The translator's static description (free it with free), or null.
    char* requestStaticDesc(std::int32_t code, const char* translatorName, std::uint32_t language,
                            qoerr::Status& status) noexcept;
    // The dynamic description by the translator that the status JSON's "translator" names.
    char* requestDynamicDesc(const char* statusJson, std::uint32_t language, const char* format,
                             qoerr::Status& status) noexcept;

    SystemXlatorManager& manager() noexcept { return manager_; }
    std::uint64_t cachedCount() const noexcept { return count_; }
    std::uint64_t cacheCapacity() const noexcept { return capacity_; }
    // Room for the first entries; false after reporting into status.
    bool reserveCache(std::uint64_t n, qoerr::Status& status) noexcept;

private:
    struct CacheEntry {
        qohtl::BasicString name;
        Xlator* translator = nullptr;
        DestroyXlator* destroyer = nullptr;
    };

    Xlator* findCached(const char* name) const noexcept;
    // Adds {name, translator, destroyer}; when it fails, destroys the translator through the
    // destroyer and returns false.
    bool addToCache(const char* name, Xlator* translator, DestroyXlator* destroyer, qoerr::Status& status) noexcept;

    SystemXlatorManager manager_;
    DestroyLocalXlator localDestroyer_;
    DestroyExportedXlator exportedDestroyer_;
    std::uint64_t capacity_ = 0;
    std::uint64_t count_ = 0;
    CacheEntry* entries_ = nullptr;
};

// Null on failure or when status already holds an error.
Session* createSession(qoerr::Status& status) noexcept;
// Releases the cached translators in order, then the system library; null is ignored.
void destroySession(Session* session) noexcept;

}  // namespace qoxlator
