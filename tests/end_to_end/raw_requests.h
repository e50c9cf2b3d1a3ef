// The module's requests as raw device-control calls, built from the generated request table: a
// record of zeros with the caller's code at its place, and the status the output record brings
// back. For checks that run over every request code.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qozr9_driver_codegen/request_records.h"

namespace e2e {

using RequestInfo = qozr9_driver_codegen::tRequestInfo;

// A request the device host has served: its completion and the output record.
struct RawReply {
  BOOL ok = FALSE;
  DWORD error = 0;
  DWORD bytes = 0;
  std::vector<std::uint8_t> output;

  // The status field of the output record.
  std::int32_t status(const RequestInfo& info) const {
    for (std::uint32_t f = 0; f < info.outputFieldCount; ++f) {
      if (info.outputFields[f].kind != qozr9_driver_codegen::tFieldKind::status) continue;
      std::int32_t value = 0;
      std::memcpy(&value, output.data() + info.outputFields[f].offset, sizeof value);
      return value;
    }
    return 0;
  }
};

// Sends the request with every argument 0 (null names and buffers, so nothing on the module can
// change) and the caller's code.
inline RawReply sendZeroed(HANDLE device, const RequestInfo& info, std::int32_t caller = 0) {
  std::vector<std::uint8_t> input(info.inputSize, 0);
  for (std::uint32_t f = 0; f < info.inputFieldCount; ++f) {
    if (info.inputFields[f].kind == qozr9_driver_codegen::tFieldKind::status) {
      std::memcpy(input.data() + info.inputFields[f].offset, &caller, sizeof caller);
    }
  }
  RawReply reply;
  reply.output.assign(info.outputSize, 0xEE);
  OVERLAPPED overlapped{};
  DWORD bytes = 0;
  reply.ok = DeviceIoControl(device, info.code, input.data(), info.inputSize, reply.output.data(), info.outputSize,
                             &bytes, &overlapped);
  reply.error = reply.ok ? 0 : GetLastError();
  reply.bytes = bytes;
  return reply;
}

// The two requests that rebuild the module rather than use it.
inline bool isReset(const RequestInfo& info) {
  return info.code == static_cast<std::uint32_t>(qozr9_driver_codegen::tRequestCode::reset) ||
         info.code == static_cast<std::uint32_t>(qozr9_driver_codegen::tRequestCode::resetWithBitstream);
}

}  // namespace e2e
