// Requests to the platform test driver and interface paths by class, for its client-process tests.
#pragma once
#include <windows.h>
#include <setupapi.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform_test {

struct Answer {
  BOOL ok;
  DWORD error;
  DWORD bytes;
  std::vector<std::uint8_t> output;
};

inline Answer request(HANDLE device, std::uint32_t code, const void* input, DWORD inputLength, DWORD outputLength = 0) {
  Answer answer{FALSE, 0, 0, std::vector<std::uint8_t>(outputLength)};
  OVERLAPPED overlapped{};
  answer.ok = DeviceIoControl(device, code, const_cast<void*>(input), inputLength,
                              outputLength ? answer.output.data() : nullptr, outputLength, &answer.bytes, &overlapped);
  answer.error = answer.ok ? 0 : GetLastError();
  answer.output.resize(answer.ok ? answer.bytes : 0);
  return answer;
}

template <typename T>
inline Answer request(HANDLE device, std::uint32_t code, const T& input, DWORD outputLength = 0) {
  return request(device, code, &input, sizeof input, outputLength);
}

inline std::vector<std::string> pathsOf(const std::uint8_t (&classBytes)[16]) {
  GUID guid;
  std::memcpy(&guid, classBytes, sizeof guid);
  std::vector<std::string> paths;
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE)) return paths;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) break;
    std::array<char, 256> storage{};
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 256, nullptr, nullptr)) paths.emplace_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

}  // namespace platform_test
