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
  // A callback into a client during its request (a copy from or to its memory, an event, a
  // view) that it does not answer in this time fails, and the client's connection ends.
  std::uint32_t callbackMilliseconds = 10000;
  // Copies from and to a client's memory go straight to the verified client process where the
  // system allows it; 0 makes every copy a round trip over the connection.
  std::uint32_t directCopies = 1;
};

// "connections=N,silent-ms=N,backoff-ms=N,fail-threads=N,callback-ms=N,direct-copies=0|1", any subset. Nullopt with the reason in
// error when the text is not valid.
std::optional<ConnectionLimits> parseConnectionLimits(const std::string& text, std::string& error);

}  // namespace devhost
