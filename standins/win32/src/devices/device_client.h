// Client side of device handles: a handle is a connection to the device host (its file object);
// each request in flight uses its own connection attached to that file object, and on that
// connection the client does the kernel's work in its own process when the host asks (copies
// from and to the caller's memory, the caller's event, mapping and unmapping shared views).
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "../handle_table.h"

namespace standin::devices {

class DeviceHandle final : public HandleObject {
 public:
  DeviceHandle(int socket, std::uint64_t fileId, std::uint64_t token, std::filesystem::path socketPath);
  ~DeviceHandle() override;

  void onLastHandleClosed() override;
  DWORD deviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned,
                        OVERLAPPED* overlapped) override;
  DWORD read(void* buffer, DWORD size, DWORD& done, OVERLAPPED* overlapped) override;
  DWORD write(const void* buffer, DWORD size, DWORD& done, OVERLAPPED* overlapped) override;

 private:
  int acquireChannel(DWORD& error);
  void releaseChannel(int channel, bool reusable);
  DWORD request(std::uint32_t type, std::uint64_t a, std::uint64_t b, const void* in, DWORD inSize, void* out,
                DWORD outSize, DWORD& returned);

  std::mutex lock_;
  int socket_;  // the handle: its end is the cleanup of the file object
  std::uint64_t fileId_;
  std::uint64_t token_;
  std::filesystem::path socketPath_;
  std::vector<int> idle_;
  bool closed_ = false;
};

// Connects to the device host of this machine root; -1 when there is none.
int connectToHost(const std::filesystem::path& socketPath);

}  // namespace standin::devices
