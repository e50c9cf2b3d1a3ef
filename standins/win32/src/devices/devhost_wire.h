// Messages between a client process and the device host over a Unix SEQPACKET socket.
// Each message is one packet: a fixed header, then up to kMaxPayload bytes; a mapping message
// carries the arena file descriptor (SCM_RIGHTS).
#pragma once
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace standin::devwire {

enum class Type : std::uint32_t {
  // client -> host, first packet of a connection
  Open = 1,     // a: desired access; payload: UTF-8 interface path. Answer: Opened.
  Attach = 2,   // a: file id, b: token. Answer: Reply. The connection then carries requests.
  Control = 3,  // payload: command text. Answer: Reply with text.
  // client -> host, requests on an attached connection
  Ioctl = 10,   // a: control code, b: output length; payload: input. Answer: Complete.
  Read = 11,    // a: user buffer, b: length. Answer: Complete.
  Write = 12,   // a: user buffer, b: length. Answer: Complete.
  // host -> client
  Opened = 20,    // status; a: file id, b: token
  Complete = 21,  // status; a: information; payload: min(information, output length) bytes
  Reply = 22,     // status; a: value; payload: data
  // host -> client during a request; the client answers each with Reply
  CopyFromUser = 30,  // a: address, b: length. Reply payload: the bytes.
  CopyToUser = 31,    // a: address; payload: bytes
  CheckEvent = 32,    // a: handle
  SetEvent = 33,      // a: handle
  MapView = 34,       // fd; payload: runs {u64 offset, u64 length}. Reply a: address.
  UnmapView = 35,     // a: address, b: length
};

struct Header {
  std::uint32_t type;
  std::int32_t status;  // NTSTATUS
  std::uint64_t a;
  std::uint64_t b;
  std::uint32_t length;  // payload bytes that follow
  std::uint32_t reserved;
};
static_assert(sizeof(Header) == 32);
static_assert(offsetof(Header, a) == 8 && offsetof(Header, b) == 16 && offsetof(Header, length) == 24);

struct Run {
  std::uint64_t offset;
  std::uint64_t length;
};
static_assert(sizeof(Run) == 16);

inline constexpr std::size_t kMaxPayload = 60 * 1024;

struct Message {
  Header header{};
  std::vector<std::uint8_t> payload;
  int fd = -1;  // owned by the receiver when set
};

inline Header header(Type type, std::int32_t status = 0, std::uint64_t a = 0, std::uint64_t b = 0) {
  Header h{};
  h.type = static_cast<std::uint32_t>(type);
  h.status = status;
  h.a = a;
  h.b = b;
  return h;
}

// Sends one packet; false when the peer is gone or the payload is too large.
inline bool send(int socket, Header h, const void* payload = nullptr, std::size_t length = 0, int fd = -1) {
  if (length > kMaxPayload) return false;
  h.length = static_cast<std::uint32_t>(length);
  iovec parts[2] = {{&h, sizeof h}, {const_cast<void*>(payload), length}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = length ? 2 : 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (fd >= 0) {
    std::memset(control, 0, sizeof control);
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  for (;;) {
    const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(sizeof h + length)) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

// Receives one packet; false at end of connection or on a malformed packet.
inline bool receive(int socket, Message& out) {
  // One uninitialised landing buffer per thread: sizing the payload to the largest packet on every
  // request would allocate and zero 60 KiB per round trip.
  thread_local const std::unique_ptr<std::uint8_t[]> landing(new std::uint8_t[kMaxPayload]);
  out.fd = -1;
  iovec parts[2] = {{&out.header, sizeof out.header}, {landing.get(), kMaxPayload}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&out.fd, CMSG_DATA(c), sizeof(int));
  }
  if (got < static_cast<ssize_t>(sizeof(Header)) || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) ||
      out.header.length != static_cast<std::size_t>(got) - sizeof(Header)) {
    if (out.fd >= 0) ::close(out.fd);
    out.fd = -1;
    return false;
  }
  out.payload.assign(landing.get(), landing.get() + out.header.length);
  return true;
}

}  // namespace standin::devwire
