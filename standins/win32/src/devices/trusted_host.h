// Connecting to the device host only when it is the one this process may trust: the host obeys
// no one, but a client obeys the copy, write, map and event requests its peer sends.
#pragma once
#include <windows.h>

#include <filesystem>

namespace standin::devices {

// A connected socket, or -1 with error set: ERROR_FILE_NOT_FOUND when no host listens,
// ERROR_ACCESS_DENIED (and the reason in the debug output) when the peer runs as another user
// than this process's or root, or the socket's folder is not that user's own (owned by it and
// writable by no one else).
int connectToTrustedHost(const std::filesystem::path& socketPath, DWORD& error);

}  // namespace standin::devices
