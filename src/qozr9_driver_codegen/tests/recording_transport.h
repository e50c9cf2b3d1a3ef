// A transport that records every device-control request and answers from a script.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "qoapal/status.h"
#include "qozr9_driver_codegen/interface_proxy_requests.h"

namespace zr9test {

// ioctl records a request before it consults the script, so a request that is made to fail still
// appears in sent. The scripted answer stays in force for later requests until a test changes it.
// The other overrides are inert: they return 0 or nothing and leave the status as it was.
class RecordingTransport : public qozr9::tInterfaceProxyRequests_qozr9 {
 public:
  struct Sent {
    std::uint32_t code;
    std::vector<std::uint8_t> input;
    // Size the caller offered for the output; the output bytes themselves are not kept.
    std::uint32_t outputLength;
  };

  std::vector<Sent> sent;
  // The reply: output bytes written at the start of the output, the byte count reported and the
  // transport's own status code.
  std::vector<std::uint8_t> reply;
  // Set apart from reply so that a test can report a short or overlong transfer while the bytes
  // copied stay the same.
  std::optional<std::uint64_t> reportedBytes;  // default: the output length
  // Any nonzero value makes ioctl put this code in the status and return 0 without touching the
  // output.
  std::int32_t transportCode = 0;

  // Lays out a result at offset 0 and a driver status at statusOffset, with zeros in between. For
  // example replyWith(5, 4, 0, 4) gives the eight bytes 05 00 00 00 00 00 00 00. resultSize must
  // not exceed 8 or statusOffset + 4.
  void replyWith(std::uint64_t result, std::uint32_t resultSize, std::int32_t driverStatus,
                 std::uint32_t statusOffset) {
    reply.assign(statusOffset + 4, 0);
    std::memcpy(reply.data(), &result, resultSize);
    std::memcpy(reply.data() + statusOffset, &driverStatus, 4);
  }

  void close() override {}
  std::uint64_t ioctl(std::uint32_t code, const void* input, std::uint32_t inputLength, void* output,
                      std::uint32_t outputLength, nQOAPALS100::tStatus& status) override {
    const auto* bytes = static_cast<const std::uint8_t*>(input);
    // The input is copied because the caller's request record may be gone by the time the test
    // looks at it.
    sent.push_back({code, std::vector<std::uint8_t>(bytes, bytes + inputLength), outputLength});
    if (transportCode != 0) {
      status.setCodeIfMoreSevere(transportCode, "qozr9", "transport.cpp", 11);
      return 0;
    }
    // The copy is cut to the caller's buffer. A shorter reply leaves the rest of the output as the
    // caller had it, and an empty reply leaves all of it.
    if (!reply.empty()) std::memcpy(output, reply.data(), reply.size() < outputLength ? reply.size() : outputLength);
    return reportedBytes.value_or(outputLength);
  }
  std::uint64_t read(void*, std::uint32_t, nQOAPALS100::tStatus&) override { return 0; }
  std::uint64_t write(const void*, std::uint32_t, nQOAPALS100::tStatus&) override { return 0; }
  std::uint64_t mapMemory(std::uint16_t, std::uint32_t, std::uint8_t, nQOAPAL000::tMemoryMapping&,
                          nQOAPALS100::tStatus&) override {
    return 0;
  }
  void unmapMemory(nQOAPAL000::tMemoryMapping&) override {}
};

// Makes a status that already carries a code, for tests that call with an earlier result in hand.
inline nQOAPALS100::tStatus statusWithCode(std::int32_t code) {
  nQOAPALS100::tStatus status;
  status.setCodeIfMoreSevere(code, "caller", "caller.cpp", 1);
  return status;
}

// Least significant byte first: 0x80022000 becomes 00 20 02 80.
inline std::vector<std::uint8_t> le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

}  // namespace zr9test
