#include "qoslid/ProcessChecker.h"

#include <windows.h>

#include <unistd.h>

namespace qoslid {
namespace {

constexpr DWORD kQueryLimitedInformation = 0x1000;
static_assert(kQueryLimitedInformation == PROCESS_QUERY_LIMITED_INFORMATION);

// Only "no such file" and "invalid parameter" (no such process) prove a process gone.
bool aliveAfterFailure(DWORD error) { return error != ERROR_FILE_NOT_FOUND && error != ERROR_INVALID_PARAMETER; }

}  // namespace

bool ProcessChecker::isProcessAlive(std::int32_t processId, qoerr::Status& status) {
    if (status.isError()) return true;
    HANDLE process = OpenProcess(kQueryLimitedInformation, FALSE, static_cast<DWORD>(processId));
    if (process != nullptr) {
        DWORD exitCode = 0;
        const BOOL read = GetExitCodeProcess(process, &exitCode);
        const DWORD error = GetLastError();
        CloseHandle(process);
        if (read) return exitCode == STILL_ACTIVE;
        return aliveAfterFailure(error);
    }
    return aliveAfterFailure(GetLastError());
}

std::int32_t ProcessChecker::currentProcessId() { return static_cast<std::int32_t>(::getpid()); }

ProcessChecker& ProcessChecker::instance() {
    // Never destroyed: the registry's purge at unload runs after the function-local statics are gone.
    static auto* checker = new ProcessChecker();
    return *checker;
}

}  // namespace qoslid
