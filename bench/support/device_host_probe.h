// Whether a device host's module can be opened yet: the benchmarks that start a host wait on this.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <array>
#include <string>

#include <zr9/identity.h>

namespace zr9bench {

// The interface path of the first module present; empty when there is none.
inline std::string firstInterfacePath() {
  GUID guid = zr9::interfaceClassAs<GUID>();
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE)) return {};
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  std::string path;
  if (SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data)) {
    std::array<char, 256> storage{};
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 256, nullptr, nullptr)) path = detail->DevicePath;
  }
  SetupDiDestroyDeviceInfoList(set);
  return path;
}

// True when the device host accepts an open of path: it publishes the interface before its
// socket answers, so a listed interface alone does not mean the device can be opened yet.
inline bool opens(const std::string& path) {
  HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  CloseHandle(device);
  return true;
}

}  // namespace zr9bench
