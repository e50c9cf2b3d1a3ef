/*
 * Carries out what a driver asks of its client process. Copies first try direct access to the
 * client's memory and, where the system refuses that, turn into messages; events and views go by
 * message from the start. Each message passes through roundTrip, which allows one exchange at a
 * time and waits a limited time for the reply. A client that misses the limit is alerted and its
 * socket shut down, after which further copies and round trips fail at once.
 */
#include "channel_requestor.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "devhost_wire.h"

namespace devhost {

namespace wire = standin::devwire;

ChannelRequestor::ChannelRequestor(int socket, std::uint32_t processId, Limits limits)
    : socket_(socket), processId_(processId), limits_(limits) {
  if (limits.directCopies) {
    memory_ = std::make_unique<ClientMemory>(processId);
    // From here on a null memory_ is the one sign that copies must go over the connection.
    if (!memory_->available()) memory_.reset();
  }
}

void ChannelRequestor::abandon() {
  standin::kernel::log("process " + std::to_string(processId_) + " did not answer a callback within " +
                       std::to_string(limits_.callbackMilliseconds) + " ms: its connection ends");
  // alert() comes before the shutdown, so calls that check alerted() already fail by the time the
  // connection breaks. The socket is only shut down and not closed, so its descriptor number stays
  // taken.
  alert();  // its waits end as if it had gone
  ::shutdown(socket_, SHUT_RDWR);
}

namespace {

// Waits for the client's answer; false when none came within the limit. The limit is never cut
// short: the time left is rounded up, and a poll that ends early (a signal, or the coarser clock
// poll uses) is resumed until the deadline has passed by the steady clock.
bool answered(int socket, std::uint32_t milliseconds) {
  pollfd ready = {socket, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // With a limit of 10000 ms and a signal after 3999.5 ms, 6000.5 ms are left and the next poll
    // gets 6001.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A time left below zero is raised to 0, because a negative timeout makes poll wait without
    // end.
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (polled > 0 || (polled < 0 && errno != EINTR)) return true;  // an error shows in the receive
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace

// Sends one request and reads its reply under lock_, so replies cannot be mixed up between
// threads. ok says only that a reply came; whether the client succeeded is in status, and callers
// have to check both.
ChannelRequestor::Answer ChannelRequestor::roundTrip(std::uint32_t type, std::uint64_t a, std::uint64_t b,
                                                     const void* payload, std::size_t length, int fd) {
  std::lock_guard guard(lock_);
  Answer answer{false, STATUS_UNSUCCESSFUL, 0, {}};
  // Tested after taking the lock, because the exchange this call waited for may have just
  // abandoned the client.
  if (alerted()) return answer;  // the client is gone
  wire::Header h = wire::header(static_cast<wire::Type>(type), 0, a, b);
  if (!wire::send(socket_, h, payload, length, fd)) return answer;
  if (!answered(socket_, limits_.callbackMilliseconds)) {
    abandon();
    return answer;
  }
  wire::Message reply;
  if (!wire::receive(socket_, reply) || reply.header.type != static_cast<std::uint32_t>(wire::Type::Reply)) {
    // No caller uses a descriptor that comes with a reply, so it is closed on both paths;
    // otherwise each such reply would leak one.
    if (reply.fd >= 0) ::close(reply.fd);
    return answer;
  }
  if (reply.fd >= 0) ::close(reply.fd);
  answer.ok = true;
  answer.status = reply.header.status;
  answer.value = reply.header.a;
  answer.payload = std::move(reply.payload);
  return answer;
}

NTSTATUS ChannelRequestor::copyFromUser(void* destination, std::uint64_t userAddress, std::size_t length) {
  if (alerted()) return STATUS_ACCESS_VIOLATION;  // the client is gone
  {
    std::lock_guard guard(memoryLock_);
    if (memory_) {
      // Read into a scratch buffer first, so a fault leaves the destination as it was.
      std::array<std::uint8_t, 512> small;
      // Up to 512 bytes fit the stack buffer and the vector stays empty; a length of 513 is the
      // first to allocate.
      std::vector<std::uint8_t> large(length > small.size() ? length : 0);
      std::uint8_t* scratch = length > small.size() ? large.data() : small.data();
      switch (memory_->read(scratch, userAddress, length)) {
        case ClientMemory::Outcome::Done:
          std::memcpy(destination, scratch, length);
          return STATUS_SUCCESS;
        case ClientMemory::Outcome::Fault:
          return STATUS_ACCESS_VIOLATION;
        case ClientMemory::Outcome::Unavailable:
          // Direct access is given up for good: this copy goes on with round trips below, and
          // later ones skip the attempt.
          memory_.reset();
          break;
      }
    }
  }
  // Collects the chunks apart from the destination, so a failure in a late chunk leaves the
  // destination unchanged here too.
  std::vector<std::uint8_t> scratch(length);
  for (std::size_t done = 0; done < length;) {
    // A length of two full payloads plus one byte takes three round trips, the last for a single
    // byte. A length of 0 sends nothing and succeeds.
    const std::size_t chunk = std::min(length - done, wire::kMaxPayload);
    const Answer answer = roundTrip(static_cast<std::uint32_t>(wire::Type::CopyFromUser), userAddress + done, chunk,
                                    nullptr, 0);
    if (!answer.ok) return STATUS_ACCESS_VIOLATION;
    if (!NT_SUCCESS(answer.status)) return answer.status;
    // A reply of another size would leave a gap in the result or run past the scratch buffer.
    if (answer.payload.size() != chunk) return STATUS_ACCESS_VIOLATION;
    std::memcpy(scratch.data() + done, answer.payload.data(), chunk);
    done += chunk;
  }
  std::memcpy(destination, scratch.data(), length);
  return STATUS_SUCCESS;
}

// Unlike copyFromUser this is not all or nothing: when a later chunk fails, the chunks before it
// are already written in the client.
NTSTATUS ChannelRequestor::copyToUser(std::uint64_t userAddress, const void* source, std::size_t length) {
  if (alerted()) return STATUS_ACCESS_VIOLATION;
  {
    std::lock_guard guard(memoryLock_);
    if (memory_) {
      switch (memory_->write(userAddress, source, length)) {
        case ClientMemory::Outcome::Done:
          return STATUS_SUCCESS;
        case ClientMemory::Outcome::Fault:
          return STATUS_ACCESS_VIOLATION;
        case ClientMemory::Outcome::Unavailable:
          memory_.reset();
          break;
      }
    }
  }
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  for (std::size_t done = 0; done < length;) {
    const std::size_t chunk = std::min(length - done, wire::kMaxPayload);
    const Answer answer =
        roundTrip(static_cast<std::uint32_t>(wire::Type::CopyToUser), userAddress + done, 0, bytes + done, chunk);
    if (!answer.ok) return STATUS_ACCESS_VIOLATION;
    if (!NT_SUCCESS(answer.status)) return answer.status;
    done += chunk;
  }
  return STATUS_SUCCESS;
}

NTSTATUS ChannelRequestor::checkEvent(std::uint64_t handle) {
  const Answer answer = roundTrip(static_cast<std::uint32_t>(wire::Type::CheckEvent), handle, 0, nullptr, 0);
  return answer.ok ? answer.status : STATUS_INVALID_HANDLE;
}

NTSTATUS ChannelRequestor::setEvent(std::uint64_t handle) {
  const Answer answer = roundTrip(static_cast<std::uint32_t>(wire::Type::SetEvent), handle, 0, nullptr, 0);
  return answer.ok ? answer.status : STATUS_INVALID_HANDLE;
}

NTSTATUS ChannelRequestor::mapView(int arenaFd, const std::vector<standin::kernel::PageRun>& runs,
                                   std::uint64_t& address) {
  std::vector<wire::Run> wireRuns;
  for (const auto& run : runs) wireRuns.push_back({run.offset, run.length});
  // The run list has to fit one message, since it is not split as the copies are.
  if (wireRuns.size() * sizeof(wire::Run) > wire::kMaxPayload) return STATUS_INSUFFICIENT_RESOURCES;
  const Answer answer = roundTrip(static_cast<std::uint32_t>(wire::Type::MapView), 0, 0, wireRuns.data(),
                                  wireRuns.size() * sizeof(wire::Run), arenaFd);
  if (!answer.ok) return STATUS_INSUFFICIENT_RESOURCES;
  // Set whenever a reply came, so the address means something only together with a success status.
  address = answer.value;
  return answer.status;
}

NTSTATUS ChannelRequestor::unmapView(std::uint64_t address, std::uint64_t length) {
  const Answer answer = roundTrip(static_cast<std::uint32_t>(wire::Type::UnmapView), address, length, nullptr, 0);
  return answer.ok ? answer.status : STATUS_SUCCESS;  // a client that is gone has no view left
}

}  // namespace devhost
