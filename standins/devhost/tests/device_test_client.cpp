// A client process for the device-host tests: opens the device, maps its state copy (a thread
// stays blocked in the mapping request), says "ready" and waits to be killed.
#include <windows.h>

#include <cstdio>
#include <unistd.h>

#include "mapping_helper.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HANDLE device = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) return 3;
  auto* mapping = new devhost_test::MappingThread(device, 4096);  // never released: the process is killed
  if (mapping->view() == nullptr) return 4;
  mapping->view()[0] = 0x5A;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
