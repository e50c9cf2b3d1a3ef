// Connecting to the device host only when it is the one this process may trust (host_peer.h).
#pragma once
#include <windows.h>

#include <filesystem>

namespace standin::devices {

// A connected socket, or -1 with error set: ERROR_FILE_NOT_FOUND when no host listens;
// ERROR_ACCESS_DENIED when the peer runs as another user than this process's or root;
// ERROR_UNTRUSTED_MOUNT_POINT when the socket's folder is not that user's own (owned by it and
// writable by no one else), so the socket may not be the host's. A refusal's reason goes to the
// debug output.
int connectToTrustedHost(const std::filesystem::path& socketPath, DWORD& error);

// Whether error is one of connectToTrustedHost's refusals of a host that does listen.
bool isHostRefusal(DWORD error);

}  // namespace standin::devices
