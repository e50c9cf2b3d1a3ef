/*
 * Connects to the device host's socket and lets checkHostPeer judge the peer before the caller
 * gets the descriptor; a refused connection is closed and its reason put in error.
 */
#include "trusted_host.h"

#include <unistd.h>

#include <string>

#include "device_client.h"
#include "host_peer.h"

namespace standin::devices {

int connectToTrustedHost(const std::filesystem::path& socketPath, DWORD& error) {
  // Set up front as the answer for a failed connect. It remains after a success too, so callers
  // must go by the return value.
  error = ERROR_FILE_NOT_FOUND;
  const int socket = connectToHost(socketPath);
  if (socket < 0) return -1;
  const devdb::HostPeer peer = devdb::checkHostPeer(socket, socketPath);
  if (peer.trust == devdb::HostPeer::Trust::kTrusted) return socket;
  OutputDebugStringA(("device host refused: " + peer.why + "\n").c_str());
  ::close(socket);
  error = peer.trust == devdb::HostPeer::Trust::kAnotherUser ? ERROR_ACCESS_DENIED : ERROR_UNTRUSTED_MOUNT_POINT;
  return -1;
}

bool isHostRefusal(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_UNTRUSTED_MOUNT_POINT; }

}  // namespace standin::devices
