/*
 * Reads a comma-separated list of key=value limits over the defaults of ConnectionLimits. The
 * first bad item ends the parse with a message in error; an empty text leaves the defaults.
 */
#include "connection_limits.h"

#include <sstream>

namespace devhost {

std::optional<ConnectionLimits> parseConnectionLimits(const std::string& text, std::string& error) {
  ConnectionLimits limits;
  std::istringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    const auto equals = item.find('=');
    const std::string key = item.substr(0, equals);
    std::uint32_t* field = key == "connections"    ? &limits.maxConnections
                           : key == "silent-ms"    ? &limits.silentMilliseconds
                           : key == "backoff-ms"   ? &limits.acceptBackoffMilliseconds
                           : key == "fail-threads" ? &limits.failThreads
                           : key == "callback-ms"  ? &limits.callbackMilliseconds
                           : key == "direct-copies" ? &limits.directCopies
                                                   : nullptr;
    unsigned long value = 0;
    std::size_t used = 0;
    try {
      if (equals != std::string::npos) value = std::stoul(item.substr(equals + 1), &used);
    } catch (...) {
      // stoul throws on text without a number or out of range; used = 0 sends both to the check
      // below.
      used = 0;
    }
    // The number must fill the whole value: "silent-ms=20x" uses 2 of 3 characters and is refused.
    // The upper bound keeps each limit within a signed 32-bit int.
    if (field == nullptr || equals == std::string::npos || used == 0 || used != item.size() - equals - 1 ||
        value > 0x7FFFFFFFul) {
      error = "unknown or malformed limit: " + item;
      return std::nullopt;
    }
    *field = static_cast<std::uint32_t>(value);
  }
  // Checked after the loop because a repeated key overwrites the earlier value, so only the last
  // one counts.
  if (limits.directCopies > 1) {
    error = "direct-copies must be 0 or 1";
    return std::nullopt;
  }
  if (limits.maxConnections == 0) {
    error = "connections must be at least 1";
    return std::nullopt;
  }
  return limits;
}

}  // namespace devhost
