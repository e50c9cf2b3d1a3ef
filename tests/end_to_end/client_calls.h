// Small helpers over the qozr9 C interface for the end-to-end tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qozr9/qozr9.h"

namespace e2e {

constexpr std::int32_t code(std::uint32_t value) { return static_cast<std::int32_t>(value); }
constexpr std::uint32_t kTemperatureAttribute = 1150019;
constexpr std::uint32_t kRelayCountAttribute = 1150014;
constexpr std::uint32_t kSettlingTimeAttribute = 1250004;
constexpr std::uint32_t kClosed = 11;

// The session's last error (clearing it) or the process's, for failure messages.
std::string lastError(std::uint64_t session = 0);

std::vector<std::string> relayNames(std::uint64_t session);
std::uint32_t position(std::uint64_t session, const std::string& relay);
std::uint32_t count(std::uint64_t session, const std::string& relay);
std::string path(std::uint64_t session, const std::string& from, const std::string& to);
// The relays that are closed now, in index order.
std::vector<std::string> closedRelays(std::uint64_t session);

struct Baselines {
  float temperature = 0;
  std::vector<std::uint32_t> counts;
  std::vector<double> ohms;
};
// The resistance baselines of contact 0 of each of the count relays that relays lists (separated
// by commas) into read; what the call answered.
std::int32_t readBaselines(std::uint64_t session, const char* relays, std::size_t count, Baselines& read);

// Resets the module at path to topology and opens a session on it; either failing fails the test.
std::uint64_t resetAndOpen(const std::string& path, const char* topology);

}  // namespace e2e
