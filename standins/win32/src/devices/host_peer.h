// Whether the device host at the other end of a connected socket is one this process may trust:
// the host obeys no one, but a client obeys the copy, write, map and event requests its peer sends,
// and a control command tells the host what to do. One check for every client of the host.
#pragma once
#include <filesystem>
#include <string>

namespace standin::devdb {

struct HostPeer {
  enum class Trust {
    kTrusted,
    kAnotherUser,     // the peer runs as neither this process's user nor root (or says not whom)
    kNotHostsSocket,  // the socket's folder is not its host's own: anyone may have put it there
  };
  Trust trust = Trust::kTrusted;
  std::string why;  // what was refused, for a message; empty when trusted
};

// Root is not exempt as a client: it trusts only hosts of root's own.
HostPeer checkHostPeer(int socket, const std::filesystem::path& socketPath);

}  // namespace standin::devdb
