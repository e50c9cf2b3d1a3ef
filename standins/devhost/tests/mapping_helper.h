// Sends 0x22FC00 from a thread of its own, as the user-mode transport does, and waits for the view.
#pragma once
#include <windows.h>

#include <cstdint>
#include <thread>

#include "test_driver_protocol.h"

namespace devhost_test {

// Runs the mapping request on its own thread because the request may stay pending while the view
// is in use; done() tells whether it has returned. The destructor waits for that return, so a view
// still mapped has to be released first.
class MappingThread {
 public:
  MappingThread(HANDLE device, std::uint32_t size, std::uint16_t kind = 1, std::uint8_t flag = 1,
                std::uint64_t resultAddress = 0, HANDLE event = nullptr)
      : device_(device) {
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    request_.resultAddress = resultAddress ? resultAddress : reinterpret_cast<std::uint64_t>(&address_);
    // With a caller's event the request does not carry event_, so the wait below ends only when
    // the request returns or after ten seconds.
    request_.eventHandle = reinterpret_cast<std::uint64_t>(event ? event : event_);
    request_.size = size;
    request_.kind = kind;
    request_.flag = flag;
    thread_ = std::thread([this] {
      OVERLAPPED overlapped{};
      DWORD bytes = 0;
      ok_ = DeviceIoControl(device_, kMapMemory, &request_, sizeof request_, nullptr, 0, &bytes, &overlapped);
      // The last error belongs to the calling thread, so it is read here and kept for error().
      error_ = ok_ ? 0 : GetLastError();
      bytes_ = bytes;
      done_ = true;
      SetEvent(event_);
    });
    WaitForSingleObject(event_, 10000);
  }
  ~MappingThread() {
    join();
    CloseHandle(event_);
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  bool release() {
    std::uint64_t address = address_;
    OVERLAPPED overlapped{};
    DWORD bytes = 0;
    const BOOL ok = DeviceIoControl(device_, kUnmapMemory, &address, sizeof address, nullptr, 0, &bytes, &overlapped);
    // Joined only after a successful unmap: after a refused one the mapping request may still be
    // pending, and the join would not return.
    if (ok) join();
    return ok && bytes == 8;
  }
  unsigned char* view() const { return reinterpret_cast<unsigned char*>(address_); }
  bool done() const { return done_; }
  BOOL ok() const { return ok_; }
  DWORD error() const { return error_; }
  DWORD bytes() const { return bytes_; }

 private:
  HANDLE device_;
  HANDLE event_ = nullptr;
  MapRequest request_{};
  volatile std::uint64_t address_ = 0;
  std::thread thread_;
  volatile bool done_ = false;
  BOOL ok_ = FALSE;
  DWORD error_ = 0;
  DWORD bytes_ = 0;
};

}  // namespace devhost_test
