// Run-time binding of the core library's sessionless exports: the abstract binding (a presence
// query and a call per export), its implementation over a loaded module, the module holders and
// the throwing wrapper the switch items call.
#pragma once

#include <windows.h>

#include <cstdint>

#include "qoerr/status.h"
#include "qoswitch_sae/qozr9_exports.h"

#define QOZR9_WITH_STATUS(...) (__VA_ARGS__, qoerr::Status* status)
#define QOZR9_ARGS_WITH_STATUS(...) (__VA_ARGS__, status)

namespace qozr9_wrapper {

// Per export, in table order: has_<export>() (the export was resolved) and the call itself,
// whose arguments (status last) are forwarded unchanged.
class QOZR9SessionlessLibraryInterface {
public:
    virtual ~QOZR9SessionlessLibraryInterface() = default;
#define QOZR9_DECLARE_BINDING(shortName, exportName, params, args) \
    virtual bool has_##exportName() const noexcept = 0;           \
    virtual std::int32_t exportName QOZR9_WITH_STATUS params = 0;
    QOZR9_SESSIONLESS_EXPORTS(QOZR9_DECLARE_BINDING)
#undef QOZR9_DECLARE_BINDING
};

// The entry points of one loaded module; it does not own the module. Construction resolves all
// 20 names (nothing when status already holds an error) and reports the first missing one.
class QOZR9SessionlessLibrary : public QOZR9SessionlessLibraryInterface {
public:
    QOZR9SessionlessLibrary(HMODULE module, qoerr::Status& status) noexcept;

#define QOZR9_DECLARE_IMPLEMENTATION(shortName, exportName, params, args)                         \
    bool has_##exportName() const noexcept override { return exportName##_ != nullptr; }         \
    std::int32_t exportName QOZR9_WITH_STATUS params override {                                  \
        return exportName##_ QOZR9_ARGS_WITH_STATUS args;                                         \
    }
    QOZR9_SESSIONLESS_EXPORTS(QOZR9_DECLARE_IMPLEMENTATION)
#undef QOZR9_DECLARE_IMPLEMENTATION

private:
#define QOZR9_DECLARE_ENTRY(shortName, exportName, params, args) \
    std::int32_t(*exportName##_) QOZR9_WITH_STATUS params = nullptr;
    QOZR9_SESSIONLESS_EXPORTS(QOZR9_DECLARE_ENTRY)
#undef QOZR9_DECLARE_ENTRY
};

// Throwing calls of the exports over a binding it does not own: an error status leaves as
// qoerr::Exception carrying it unchanged; warnings come back as the result.
class QOZR9SessionlessWrapperInterface {
public:
    virtual ~QOZR9SessionlessWrapperInterface() = default;
#define QOZR9_DECLARE_WRAPPER(shortName, exportName, params, args) virtual std::int32_t shortName params = 0;
    QOZR9_SESSIONLESS_EXPORTS(QOZR9_DECLARE_WRAPPER)
#undef QOZR9_DECLARE_WRAPPER
};

class QOZR9SessionlessDelayLoadWrapper : public QOZR9SessionlessWrapperInterface {
public:
    explicit QOZR9SessionlessDelayLoadWrapper(QOZR9SessionlessLibraryInterface& library) noexcept
        : library_(library) {}
    QOZR9SessionlessDelayLoadWrapper(const QOZR9SessionlessDelayLoadWrapper&) = delete;
    QOZR9SessionlessDelayLoadWrapper& operator=(const QOZR9SessionlessDelayLoadWrapper&) = delete;

#define QOZR9_DECLARE_WRAPPER_IMPLEMENTATION(shortName, exportName, params, args) \
    std::int32_t shortName params override;
    QOZR9_SESSIONLESS_EXPORTS(QOZR9_DECLARE_WRAPPER_IMPLEMENTATION)
#undef QOZR9_DECLARE_WRAPPER_IMPLEMENTATION

private:
    QOZR9SessionlessLibraryInterface& library_;
};

}  // namespace qozr9_wrapper

namespace qodynlib {

// One module, loaded by UTF-8 file name at construction (a failure throws qoerr::Exception with
// qodynlib_load's report) and freed at destruction.
class AutoLib {
public:
    explicit AutoLib(const char* fileName);
    ~AutoLib();
    AutoLib(const AutoLib&) = delete;
    AutoLib& operator=(const AutoLib&) = delete;

    HMODULE module() const noexcept { return module_; }

private:
    HMODULE module_ = nullptr;
};

// A loaded module with a binding built over it; a binding that cannot be completed throws, after
// the binding and then the module have been released.
template <typename Library>
class AutoLibWithInterface : private AutoLib {
public:
    explicit AutoLibWithInterface(const char* fileName) : AutoLib(fileName), library_(module(), status_) {
        qoerr::Status::throwIfError(status_);
    }
    Library& library() noexcept { return library_; }

private:
    // Declared before the library so it exists while the library is built.
    qoerr::Status status_;
    Library library_;
};

}  // namespace qodynlib
