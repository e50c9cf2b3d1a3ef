// Small helpers over the qozr9 C interface for the end-to-end tests.
#pragma once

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

}  // namespace e2e
