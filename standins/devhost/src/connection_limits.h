// What one device host takes on from its clients, so that a flood of connections or a silent
// peer costs it a bounded amount of threads, descriptors and time.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace devhost {

struct ConnectionLimits {
  // Connections served at once; a client beyond it gets a refusal with the reason.
  std::uint32_t maxConnections = 256;
  // A connection whose first packet does not arrive in this time is closed.
  std::uint32_t silentMilliseconds = 10000;
  // While the process is out of descriptors, accepting pauses this long between tries.
  std::uint32_t acceptBackoffMilliseconds = 100;
  // Test hook: the next N connection threads fail to start, as when the system has none left.
  std::uint32_t failThreads = 0;
};

// "connections=N,silent-ms=N,backoff-ms=N,fail-threads=N", any subset. Nullopt with the reason in
// error when the text is not valid.
std::optional<ConnectionLimits> parseConnectionLimits(const std::string& text, std::string& error);

}  // namespace devhost
