// Requests to the platform test driver, interface paths by class and the values the drivers keep
// under a device's hardware key, for the client-process tests of the test drivers.
#pragma once
#include <windows.h>
#include <setupapi.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform_test {

struct Answer {
  BOOL ok;
  DWORD error;
  DWORD bytes;
  std::vector<std::uint8_t> output;
};

// The buffer is allocated at the full requested length before the call and cut to the received
// length after it, so callers compare output.size() with what the driver wrote.
inline Answer request(HANDLE device, std::uint32_t code, const void* input, DWORD inputLength, DWORD outputLength = 0) {
  Answer answer{FALSE, 0, 0, std::vector<std::uint8_t>(outputLength)};
  OVERLAPPED overlapped{};
  answer.ok = DeviceIoControl(device, code, const_cast<void*>(input), inputLength,
                              outputLength ? answer.output.data() : nullptr, outputLength, &answer.bytes, &overlapped);
  // GetLastError has to be read before another API call can replace the value; a success reports 0
  // instead of some older error.
  answer.error = answer.ok ? 0 : GetLastError();
  // A request for 16 bytes that returns 4 leaves 4 bytes here. A failed one leaves none, even
  // though bytes keeps the count the call reported.
  answer.output.resize(answer.ok ? answer.bytes : 0);
  return answer;
}

// Sends the object's own bytes, padding included, so T has to be a plain structure laid out as the
// driver reads it.
template <typename T>
inline Answer request(HANDLE device, std::uint32_t code, const T& input, DWORD outputLength = 0) {
  // The fifth argument selects the pointer overload above, since this template takes at most four.
  return request(device, code, &input, sizeof input, outputLength);
}

inline std::vector<std::string> pathsOf(const std::uint8_t (&classBytes)[16]) {
  GUID guid;
  std::memcpy(&guid, classBytes, sizeof guid);
  std::vector<std::string> paths;
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE)) return paths;
  // The number of interfaces is not known beforehand, so the index rises until the enumeration
  // refuses one.
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) break;
    std::array<char, 256> storage{};
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    // cbSize is the size of the fixed structure, not of the buffer, whose 256 bytes go in as a
    // separate argument. An interface whose path does not fit fails the call and is left out.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 256, nullptr, nullptr)) paths.emplace_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

// The DWORD values of a subkey of the device instance's hardware key, read through SetupAPI
// (other types as 0xDEADBEEF); nullopt when the subkey does not exist.
inline std::optional<std::map<std::string, DWORD>> hardwareValues(const std::string& instance, const char* subkey) {
  HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  std::optional<std::map<std::string, DWORD>> values;
  if (SetupDiOpenDeviceInfoA(set, instance.c_str(), nullptr, 0, &device)) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    HKEY sub = nullptr;
    if (key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) &&
        RegOpenKeyExA(key, subkey, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      // Set before the first value is read, so a subkey that exists without values gives an empty
      // map and not nullopt.
      values.emplace();
      for (DWORD index = 0;; ++index) {
        char name[64];
        // RegEnumValueA overwrites both lengths with the sizes it found, so they are set to the
        // full buffer sizes again on each turn.
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        BYTE data[64];
        DWORD dataLength = sizeof data;
        if (RegEnumValueA(sub, index, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
        DWORD value = 0;
        // A REG_DWORD whose data is not four bytes long stays 0; the type alone decides on
        // 0xDEADBEEF.
        if (type == REG_DWORD && dataLength == sizeof value) std::memcpy(&value, data, sizeof value);
        (*values)[std::string(name, nameLength)] = type == REG_DWORD ? value : 0xDEADBEEF;
      }
      RegCloseKey(sub);
    }
    if (key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) RegCloseKey(key);
  }
  SetupDiDestroyDeviceInfoList(set);
  return values;
}

}  // namespace platform_test
