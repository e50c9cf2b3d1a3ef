// A run-time module a test loads, unloaded again when the test ends. The numbered copies carry the
// run time's own soname, so a copy left loaded answers GetModuleHandle("gwrt.dll") for every test
// after it, as a left gwrt.dll does: a test that wants a process without a run time would find one.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>

namespace qoswitchzr9::testing {

class LoadedModule {
public:
    LoadedModule() = default;
    explicit LoadedModule(const std::string& name) : module_(LoadLibraryA(name.c_str())) {}
    LoadedModule(LoadedModule&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
    LoadedModule& operator=(LoadedModule&& other) noexcept {
        if (this != &other) {
            unload();
            module_ = std::exchange(other.module_, nullptr);
        }
        return *this;
    }
    ~LoadedModule() { unload(); }

    HMODULE get() const { return module_; }

    template <typename Function>
    Function function(const char* name) const {
        return module_ != nullptr ? reinterpret_cast<Function>(GetProcAddress(module_, name)) : nullptr;
    }

    // Frees the module; false when the loader refused. A module still loaded afterwards is reported,
    // since the tests after this one would run with it.
    bool unload() {
        const HMODULE module = std::exchange(module_, nullptr);
        if (module == nullptr) return true;
        if (!FreeLibrary(module)) return false;
        char name[MAX_PATH];
        if (GetModuleFileNameA(module, name, MAX_PATH) != 0) ADD_FAILURE() << name << " stayed loaded";
        return true;
    }

private:
    HMODULE module_ = nullptr;
};

// A TLS slot of the test's own, freed when the test ends.
class TlsSlot {
public:
    TlsSlot() : index_(TlsAlloc()) {}
    TlsSlot(const TlsSlot&) = delete;
    TlsSlot& operator=(const TlsSlot&) = delete;
    ~TlsSlot() {
        if (index_ != TLS_OUT_OF_INDEXES) TlsFree(index_);
    }
    DWORD index() const { return index_; }

private:
    DWORD index_;
};

}  // namespace qoswitchzr9::testing
