#include "channel_requestor.h"

#include <cstring>

#include "devhost_wire.h"

namespace devhost {

namespace wire = standin::devwire;

ChannelRequestor::Answer ChannelRequestor::roundTrip(std::uint32_t type, std::uint64_t a, std::uint64_t b,
                                                     const void* payload, std::size_t length, int fd) {
  std::lock_guard guard(lock_);
  Answer answer{false, STATUS_UNSUCCESSFUL, 0, {}};
  if (alerted()) return answer;  // the client is gone
  wire::Header h = wire::header(static_cast<wire::Type>(type), 0, a, b);
  if (!wire::send(socket_, h, payload, length, fd)) return answer;
  wire::Message reply;
  if (!wire::receive(socket_, reply) || reply.header.type != static_cast<std::uint32_t>(wire::Type::Reply)) {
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
  // Read into a scratch buffer first, so a fault leaves the destination as it was.
  std::vector<std::uint8_t> scratch(length);
  for (std::size_t done = 0; done < length;) {
    const std::size_t chunk = std::min(length - done, wire::kMaxPayload);
    const Answer answer = roundTrip(static_cast<std::uint32_t>(wire::Type::CopyFromUser), userAddress + done, chunk,
                                    nullptr, 0);
    if (!answer.ok) return STATUS_ACCESS_VIOLATION;
    if (!NT_SUCCESS(answer.status)) return answer.status;
    if (answer.payload.size() != chunk) return STATUS_ACCESS_VIOLATION;
    std::memcpy(scratch.data() + done, answer.payload.data(), chunk);
    done += chunk;
  }
  std::memcpy(destination, scratch.data(), length);
  return STATUS_SUCCESS;
}

NTSTATUS ChannelRequestor::copyToUser(std::uint64_t userAddress, const void* source, std::size_t length) {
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
  if (wireRuns.size() * sizeof(wire::Run) > wire::kMaxPayload) return STATUS_INSUFFICIENT_RESOURCES;
  const Answer answer = roundTrip(static_cast<std::uint32_t>(wire::Type::MapView), 0, 0, wireRuns.data(),
                                  wireRuns.size() * sizeof(wire::Run), arenaFd);
  if (!answer.ok) return STATUS_INSUFFICIENT_RESOURCES;
  address = answer.value;
  return answer.status;
}

NTSTATUS ChannelRequestor::unmapView(std::uint64_t address, std::uint64_t length) {
  const Answer answer = roundTrip(static_cast<std::uint32_t>(wire::Type::UnmapView), address, length, nullptr, 0);
  return answer.ok ? answer.status : STATUS_SUCCESS;  // a client that is gone has no view left
}

}  // namespace devhost
