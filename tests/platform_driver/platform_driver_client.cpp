// A client process for the platform driver's tests.
//   map PATH   maps the device memory (a thread stays in the mapping request), says "ready", waits to be killed
//   hold PATH  says "ready", then sends a held operation that waits while the device is busy;
//              exits with the request's Win32 error (0 on success)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "mapping_helper.h"
#include "platform_driver_protocol.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  HANDLE device = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) return 3;
  if (std::strcmp(argv[1], "map") == 0) {
    auto* mapping = new devhost_test::MappingThread(device, 4096);  // never released: the process is killed
    if (mapping->view() == nullptr) return 4;
    mapping->view()[0] = 0x5A;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  if (std::strcmp(argv[1], "hold") == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
    const std::uint32_t forever = 0xFFFFFFFF;
    OVERLAPPED overlapped{};
    DWORD bytes = 0;
    const BOOL ok = DeviceIoControl(device, platform_driver::kHold, const_cast<std::uint32_t*>(&forever),
                                    sizeof forever, nullptr, 0, &bytes, &overlapped);
    return ok ? 0 : static_cast<int>(GetLastError() & 0x7F);
  }
  return 2;
}
