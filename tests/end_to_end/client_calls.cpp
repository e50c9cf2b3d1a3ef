/*
 * Turns calls of the qozr9 C interface into plain values that tests can compare or print. The
 * helpers keep no state between calls; the session handle ties them together. closedRelays
 * combines relayNames with position, and resetAndOpen leaves closing its session to the caller.
 */
#include "client_calls.h"

#include <gtest/gtest.h>

namespace e2e {

std::string lastError(std::uint64_t session) {
  std::string text(4096, '\0');
  const auto needed = qozr9_getLastErrorJSON(session, text.data(), text.size());
  qozr9_clearLastError(session);
  // needed counts the terminator, so 120 keeps 119 characters; 0 gives an empty text, and 5000 is
  // cut to 4095.
  text.resize(needed == 0 ? 0 : std::min<std::size_t>(needed - 1, text.size() - 1));
  return text;
}

std::vector<std::string> relayNames(std::uint64_t session) {
  std::int32_t relays = 0;
  qozr9_getAttributeInt32(session, "", kRelayCountAttribute, &relays, nullptr);
  std::vector<std::string> names;
  for (std::int32_t i = 1; i <= relays; ++i) {
    char name[64] = "";
    std::uint64_t needed = 0;
    if (qozr9_getRelayName(session, static_cast<std::uint64_t>(i), sizeof name, &needed, name, nullptr) < 0) break;
    names.emplace_back(name);
  }
  return names;
}

std::uint32_t position(std::uint64_t session, const std::string& relay) {
  std::uint32_t value = 0;
  // A failed read answers 0, which differs from kClosed (11), so closedRelays leaves that relay
  // out.
  return qozr9_getRelayPositions(session, relay.c_str(), &value, nullptr) < 0 ? 0 : value;
}

std::uint32_t count(std::uint64_t session, const std::string& relay) {
  // The status is ignored, so if nothing is written the caller sees this value and not a
  // believable zero.
  std::uint32_t value = 0xFFFFFFFFu;
  qozr9_getRelayCounts(session, relay.c_str(), &value, nullptr);
  return value;
}

std::string path(std::uint64_t session, const std::string& from, const std::string& to) {
  char text[256] = "";
  std::uint64_t needed = 0;
  if (qozr9_getPath(session, from.c_str(), to.c_str(), sizeof text, &needed, text, nullptr) < 0) return "(failed)";
  return text;
}

std::vector<std::string> closedRelays(std::uint64_t session) {
  std::vector<std::string> closed;
  for (const auto& relay : relayNames(session)) {
    if (position(session, relay) == kClosed) closed.push_back(relay);
  }
  return closed;
}

std::int32_t readBaselines(std::uint64_t session, const char* relays, std::size_t count, Baselines& read) {
  // Both vectors are sized before their data pointers are handed over; the call receives no
  // length, so count must match the names in relays.
  read.counts.assign(count, 0);
  read.ohms.assign(count, 0);
  const std::vector<std::uint32_t> contacts(count, 0);
  return qozr9_readResistanceBaselines(session, relays, contacts.data(), &read.temperature, read.counts.data(),
                                       read.ohms.data(), nullptr);
}

// EXPECT is used because gtest's ASSERT macros cannot leave a function that returns a value; the
// open is tried even after a failed reset.
std::uint64_t resetAndOpen(const std::string& path, const char* topology) {
  EXPECT_EQ(qozr9_sessionless_reset(path.c_str(), topology, nullptr), 0) << lastError();
  std::uint64_t session = 0;
  EXPECT_EQ(qozr9_openSession(path.c_str(), &session, nullptr), 0) << lastError();
  return session;
}

}  // namespace e2e
