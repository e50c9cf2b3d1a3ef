#include "qoswitch_sae/qozr9_sessionless_library.h"

#include <cstdio>
#include <exception>

#include "qodynlib/dynload.h"
#include "qoerr/exception.h"

namespace qozr9_wrapper {

const char* const kSessionlessExportNames[kSessionlessExportCount] = {
#define QOZR9_NAME(shortName, exportName, params, args) #exportName,
    QOZR9_SESSIONLESS_EXPORTS(QOZR9_NAME)
#undef QOZR9_NAME
};

namespace {

// Resolves prefix + name + suffix (both empty here) into entry; every name is tried, and the
// caller's status keeps the first failure.
template <typename Entry>
void resolve(HMODULE module, const char* name, Entry& entry, qoerr::Status& status) noexcept {
    char symbol[256];
    std::snprintf(symbol, sizeof symbol, "%s%s%s", "", name, "");
    qoerr::Status local;
    local.clear();
    entry = reinterpret_cast<Entry>(qodynlib_symbol(module, symbol, local));
    status.mergeFrom(local);
}

}  // namespace

QOZR9SessionlessLibrary::QOZR9SessionlessLibrary(HMODULE module, qoerr::Status& status) noexcept {
    if (status.isError()) return;
#define QOZR9_RESOLVE(shortName, exportName, params, args) resolve(module, #exportName, exportName##_, status);
    QOZR9_SESSIONLESS_EXPORTS(QOZR9_RESOLVE)
#undef QOZR9_RESOLVE
}

namespace {

// Throws the status at the end of a wrapper call when it holds an error, unless an exception is
// already on its way out.
class StatusThrower {
public:
    StatusThrower() noexcept = default;
    StatusThrower(const StatusThrower&) = delete;
    StatusThrower& operator=(const StatusThrower&) = delete;
    ~StatusThrower() noexcept(false) {
        if (status.isError() && std::uncaught_exceptions() == uncaught_) qoerr::Status::throwIfError(status);
    }
    qoerr::Status status;

private:
    int uncaught_ = std::uncaught_exceptions();
};

}  // namespace

#define QOZR9_DEFINE_WRAPPER(shortName, exportName, params, args)                  \
    std::int32_t QOZR9SessionlessDelayLoadWrapper::shortName params {               \
        StatusThrower thrower;                                                      \
        qoerr::Status* status = &thrower.status;                                    \
        return library_.exportName QOZR9_ARGS_WITH_STATUS args;                     \
    }
QOZR9_SESSIONLESS_EXPORTS(QOZR9_DEFINE_WRAPPER)
#undef QOZR9_DEFINE_WRAPPER

}  // namespace qozr9_wrapper

namespace qodynlib {

AutoLib::AutoLib(const char* fileName) {
    qoerr::Status status;
    module_ = qodynlib_load(fileName, 0, status);
    if (status.isError() && std::uncaught_exceptions() == 0) qoerr::Status::throwIfError(status);
}

AutoLib::~AutoLib() {
    if (module_ != nullptr) FreeLibrary(module_);
}

}  // namespace qodynlib
