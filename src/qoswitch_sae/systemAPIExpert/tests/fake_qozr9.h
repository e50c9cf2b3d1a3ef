// Steering the fake core libraries of the tests: which one LoadLibrary finds first, what reset
// and self test answer, and which calls reached it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace fake_qozr9 {

// Puts the fake variant ("complete", "withoutLast", "withoutFirstTwo") first on the library path
// and keeps it loaded while the object lives, so its answers and call log persist between the
// expert's loads.
class Library {
public:
    explicit Library(const char* variant = "complete") {
        ::setenv("STANDIN_LIBRARY_PATH", (std::string(FAKE_QOZR9_DIR) + "/" + variant).c_str(), 1);
        module_ = LoadLibraryW(u"qozr9.dll");
        answer_ = reinterpret_cast<void (*)(std::int32_t, const char*)>(GetProcAddress(module_, "fake_qozr9_answer"));
        take_ = reinterpret_cast<void (*)(char*, std::uint64_t)>(GetProcAddress(module_, "fake_qozr9_takeCalls"));
        answer(0, "{}");
        calls();
    }
    ~Library() {
        if (module_ != nullptr) FreeLibrary(module_);
        ::unsetenv("STANDIN_LIBRARY_PATH");
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return answer_ != nullptr && take_ != nullptr; }
    void answer(std::int32_t code, const char* details) const { answer_(code, details); }
    // The calls since the last look, one line each.
    std::string calls() const {
        char buffer[4096];
        take_(buffer, sizeof buffer);
        return buffer;
    }

private:
    HMODULE module_ = nullptr;
    void (*answer_)(std::int32_t, const char*) = nullptr;
    void (*take_)(char*, std::uint64_t) = nullptr;
};

}  // namespace fake_qozr9
