// Unix sockets at any path. A socket address holds a path of at most 107 bytes, a machine root may
// be longer: a longer path is reached through this process's descriptor of the socket's folder
// ("/proc/self/fd/N/devhost.sock"). That is the socket's own folder, so its permissions keep other
// users out as before, and no name outside it is made or shared.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

namespace standin::devdb {

// The most bytes of a path that a socket address holds (its terminator takes the 108th).
inline constexpr std::size_t kSocketAddressPathBytes = 107;

// 0, or the errno value of the failure; ENAMETOOLONG when the path is longer than a socket address
// holds and the folder cannot be reached through /proc/self/fd either.
int bindSocket(int socket, const std::filesystem::path& path);
int connectSocket(int socket, const std::filesystem::path& path);

// What a failed bindSocket or connectSocket answered, with the path: for ENAMETOOLONG, the limit.
std::string socketFailureText(const std::filesystem::path& path, int error);

}  // namespace standin::devdb
