/*
 * Opens device paths through the device host and carries each read, write or control call to it as
 * one request. A static initialiser hooks openDevice into the backend; a successful open yields a
 * DeviceHandle that owns the opening connection and a pool of channels attached by file id and
 * token. A request takes a channel, sends one packet and then serves the host's calls into this
 * process until Complete arrives. The pool, the handle's socket and closed_ are shared between
 * threads under lock_; connecting and waiting for the host happen outside it.
 */
#include "device_client.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <standin/machine_root.h>

#include "../device_backend.h"
#include "device_database.h"
#include "devhost_wire.h"
#include "ntstatus_to_win32.h"
#include "socket_address.h"
#include "trusted_host.h"

namespace standin::devices {

namespace wire = standin::devwire;

namespace {

// NTSTATUS errors have the top bit set, so as int32_t they are negative: 0xC0000005 becomes
// -1073741819. The tests for status < 0 below rely on this; kPending is positive and needs a test
// of its own.
constexpr std::int32_t kSuccess = 0;
constexpr std::int32_t kAccessViolation = static_cast<std::int32_t>(0xC0000005);
constexpr std::int32_t kInvalidHandle = static_cast<std::int32_t>(0xC0000008);
constexpr std::int32_t kObjectTypeMismatch = static_cast<std::int32_t>(0xC0000024);
constexpr std::int32_t kNoMemory = static_cast<std::int32_t>(0xC0000017);
constexpr std::int32_t kPending = 0x103;
constexpr std::int32_t kNameNotFound = static_cast<std::int32_t>(0xC0000034);
constexpr DWORD kMapRequestCode = 0x22FC00;

// Copies within this process with system calls, so a bad address is an error, not a crash.
bool readOwn(void* destination, std::uint64_t address, std::size_t length) {
  iovec local{destination, length};
  iovec remote{reinterpret_cast<void*>(address), length};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length);
}
bool writeOwn(std::uint64_t address, const void* source, std::size_t length) {
  iovec local{const_cast<void*>(source), length};
  iovec remote{reinterpret_cast<void*>(address), length};
  return process_vm_writev(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length);
}

bool isEventOfThisProcess(std::uint64_t handle) {
  auto object = lookupHandle(reinterpret_cast<HANDLE>(handle));
  return object && object->kind() == HandleKind::Event;
}

// Lays scattered runs of the file side by side in one new address range. Runs of 0x1000 and 0x2000
// bytes give a total of 0x3000 and land at view + 0 and view + 0x1000. Returns 0 with kNoMemory
// when a mapping fails, the list is empty or there is no descriptor; the caller still owns fd.
std::uint64_t mapRuns(int fd, const std::vector<std::uint8_t>& payload, std::int32_t& status) {
  const std::size_t count = payload.size() / sizeof(wire::Run);
  std::vector<wire::Run> runs(count);
  std::memcpy(runs.data(), payload.data(), count * sizeof(wire::Run));
  std::uint64_t total = 0;
  for (const auto& run : runs) total += run.length;
  status = kNoMemory;
  if (fd < 0 || count == 0 || total == 0) return 0;
  // Reserving the whole range first keeps it contiguous and gives the MAP_FIXED calls below pages
  // of their own to replace.
  void* view = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (view == MAP_FAILED) return 0;
  std::uint64_t at = 0;
  for (const auto& run : runs) {
    if (mmap(static_cast<char*>(view) + at, run.length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd,
             static_cast<off_t>(run.offset)) == MAP_FAILED) {
      munmap(view, total);
      return 0;
    }
    at += run.length;
  }
  status = kSuccess;
  return reinterpret_cast<std::uint64_t>(view);
}

// Serves one request of the host made during a request; false when the connection broke.
bool serveHost(int channel, wire::Message& message) {
  std::int32_t status = kSuccess;
  std::uint64_t value = 0;
  std::vector<std::uint8_t> data;
  switch (static_cast<wire::Type>(message.header.type)) {
    case wire::Type::CopyFromUser:
      // The answer must fit one packet, so the limit of 61440 bytes is checked before the buffer
      // is sized; a longer request ends the connection.
      if (message.header.b > wire::kMaxPayload) return false;
      data.resize(message.header.b);
      if (!readOwn(data.data(), message.header.a, data.size())) {
        data.clear();
        status = kAccessViolation;
      }
      break;
    case wire::Type::CopyToUser:
      if (!writeOwn(message.header.a, message.payload.data(), message.payload.size())) status = kAccessViolation;
      break;
    case wire::Type::CheckEvent: {
      auto object = lookupHandle(reinterpret_cast<HANDLE>(message.header.a));
      status = !object ? kInvalidHandle : object->kind() == HandleKind::Event ? kSuccess : kObjectTypeMismatch;
      break;
    }
    case wire::Type::SetEvent:
      status = isEventOfThisProcess(message.header.a) && SetEvent(reinterpret_cast<HANDLE>(message.header.a))
                   ? kSuccess
                   : kInvalidHandle;
      break;
    case wire::Type::MapView:
      value = mapRuns(message.fd, message.payload, status);
      break;
    case wire::Type::UnmapView:
      if (munmap(reinterpret_cast<void*>(message.header.a), message.header.b) != 0) status = kAccessViolation;
      break;
    default:
      return false;
  }
  // Views made by mapRuns keep the file open on their own, so the descriptor can go. The reset to
  // -1 matters when the send below fails: request then closes message.fd if it is set, and would
  // close the same number twice.
  if (message.fd >= 0) ::close(message.fd);
  message.fd = -1;
  return wire::send(channel, wire::header(wire::Type::Reply, status, value), data.data(), data.size());
}

DeviceOpenResult openDevice(std::u16string_view path, DWORD access, DWORD, DWORD, DWORD) {
  DeviceOpenResult result;
  if (path.size() < 4 || path[0] != u'\\' || path[1] != u'\\' || (path[2] != u'?' && path[2] != u'.') ||
      path[3] != u'\\') {
    return result;  // not in the device namespace: a file path
  }
  // The path goes out one byte per character, prefix included, which is valid UTF-8 only below
  // 0x80. A path with any other character is answered as not found without asking the host.
  std::string narrow;
  for (char16_t c : path) {
    if (c >= 0x80) {
      result.outcome = DeviceOpenResult::Outcome::Failed;
      result.error = ERROR_FILE_NOT_FOUND;
      return result;
    }
    narrow += static_cast<char>(c);
  }
  result.outcome = DeviceOpenResult::Outcome::Failed;
  result.error = ERROR_FILE_NOT_FOUND;
  const auto socketPath = devdb::socketPath(machineRoot());
  const int socket = connectToTrustedHost(socketPath, result.error);
  if (socket < 0) return result;
  wire::Message reply;
  // A refusing host may have answered and closed before the request went out: read its answer anyway.
  const bool sent = wire::send(socket, wire::header(wire::Type::Open, 0, access), narrow.data(), narrow.size());
  const bool answered = wire::receive(socket, reply);
  if (!sent || !answered || reply.header.type != static_cast<std::uint32_t>(wire::Type::Opened)) {
    ::close(socket);
    if (reply.fd >= 0) ::close(reply.fd);
    if (reply.header.type == static_cast<std::uint32_t>(wire::Type::Reply) && reply.header.status < 0) {
      // The host refused the connection (too many, no thread for it) and said why.
      result.error = win32ErrorOf(reply.header.status);
      const std::string why(reply.payload.begin(), reply.payload.end());
      OutputDebugStringA(("device host: " + why + "\n").c_str());
    }
    return result;
  }
  // The test is against 0, not for a negative value, so a positive status such as kPending fails
  // the open too.
  if (reply.header.status != kSuccess) {
    ::close(socket);
    result.error = reply.header.status == kNameNotFound ? ERROR_FILE_NOT_FOUND : win32ErrorOf(reply.header.status);
    return result;
  }
  result.outcome = DeviceOpenResult::Outcome::Opened;
  result.error = ERROR_SUCCESS;
  // From here the DeviceHandle owns the socket. It keeps the path to connect further channels, and
  // the id and token to attach them.
  result.object = std::make_shared<DeviceHandle>(socket, reply.header.a, reply.header.b, socketPath);
  return result;
}

[[maybe_unused]] const bool registered = (setDeviceOpenHook(&openDevice), true);

}  // namespace

int connectToHost(const std::filesystem::path& socketPath) {
  const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  const int failure = devdb::connectSocket(socket, socketPath);
  if (failure != 0) {
    // No host is the usual answer; a path no socket address can reach is worth saying.
    if (failure == ENAMETOOLONG) {
      OutputDebugStringA(("device host: " + devdb::socketFailureText(socketPath, failure) + "\n").c_str());
    }
    ::close(socket);
    return -1;
  }
  return socket;
}

DeviceHandle::DeviceHandle(int socket, std::uint64_t fileId, std::uint64_t token, std::filesystem::path socketPath)
    : HandleObject(HandleKind::Device),
      socket_(socket),
      fileId_(fileId),
      token_(token),
      socketPath_(std::move(socketPath)) {}

DeviceHandle::~DeviceHandle() {
  onLastHandleClosed();
}

// Marks the handle closed and empties the pool in one locked step, then closes the descriptors
// outside the lock; a second call does nothing. A channel still in use is not in idle_, so it
// stays open here and releaseChannel closes it once its request ends.
void DeviceHandle::onLastHandleClosed() {
  std::vector<int> idle;
  int socket = -1;
  {
    std::lock_guard guard(lock_);
    if (closed_) return;
    closed_ = true;
    idle.swap(idle_);
    socket = socket_;
    socket_ = -1;
  }
  // Ending the handle's connection makes the host run the driver's cleanup (and later close).
  if (socket >= 0) ::close(socket);
  for (int channel : idle) ::close(channel);
}

// Returns a connection attached to this file object, or -1 with error set. After a new connection
// error holds 1617 even on success, so callers must test the return value. The channel released
// last is reused first; an empty pool leads to a new connection, so three requests at once use
// three channels.
int DeviceHandle::acquireChannel(DWORD& error) {
  {
    std::lock_guard guard(lock_);
    if (closed_) {
      error = ERROR_INVALID_HANDLE;
      return -1;
    }
    if (!idle_.empty()) {
      const int channel = idle_.back();
      idle_.pop_back();
      return channel;
    }
  }
  // Connecting happens without lock_, so other requests can go on meanwhile. The handle may be
  // closed in between, which releaseChannel notices.
  const int channel = connectToTrustedHost(socketPath_, error);
  if (channel < 0) {
    if (!isHostRefusal(error)) error = 1617;  // ERROR_DEVICE_REMOVED: the host is gone
    return -1;
  }
  error = 1617;
  wire::Message reply;
  if (!wire::send(channel, wire::header(wire::Type::Attach, 0, fileId_, token_)) || !wire::receive(channel, reply) ||
      reply.header.status != kSuccess) {
    if (reply.fd >= 0) ::close(reply.fd);
    ::close(channel);
    return -1;
  }
  return channel;
}

// Callers pass reusable as true only after Complete has ended the exchange. A channel given up
// earlier could still hold packets of its old request, which the next request would take for its
// own.
void DeviceHandle::releaseChannel(int channel, bool reusable) {
  {
    std::lock_guard guard(lock_);
    if (reusable && !closed_) {
      idle_.push_back(channel);
      return;
    }
  }
  ::close(channel);
}

// The channel belongs to this call alone from acquire to release, so answers need no id to match
// them to requests. A connection lost at any stage gives 1617 with returned at 0.
DWORD DeviceHandle::request(std::uint32_t type, std::uint64_t a, std::uint64_t b, const void* in, DWORD inSize,
                            void* out, DWORD outSize, DWORD& returned) {
  returned = 0;
  DWORD error = ERROR_SUCCESS;
  const int channel = acquireChannel(error);
  if (channel < 0) return error;
  if (!wire::send(channel, wire::header(static_cast<wire::Type>(type), 0, a, b), in, inSize)) {
    releaseChannel(channel, false);
    return 1617;
  }
  wire::Message message;
  for (;;) {
    if (!wire::receive(channel, message)) {
      releaseChannel(channel, false);
      return 1617;
    }
    if (message.header.type == static_cast<std::uint32_t>(wire::Type::Complete)) break;
    if (!serveHost(channel, message)) {
      if (message.fd >= 0) ::close(message.fd);
      releaseChannel(channel, false);
      return 1617;
    }
  }
  releaseChannel(channel, true);
  const std::int32_t status = message.header.status;
  // Negative statuses and kPending leave returned at 0 and out untouched; kPending becomes 997.
  // Other positive statuses count as success.
  if (status < 0 || status == kPending) return win32ErrorOf(status);
  returned = static_cast<DWORD>(message.header.a);
  const std::size_t n = std::min<std::size_t>(message.payload.size(), outSize);
  if (n != 0 && out != nullptr) std::memcpy(out, message.payload.data(), n);
  return ERROR_SUCCESS;
}

DWORD DeviceHandle::deviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned,
                                    OVERLAPPED*) {
  returned = 0;
  if ((inSize != 0 && in == nullptr) || (outSize != 0 && out == nullptr)) return 998;  // ERROR_NOACCESS
  // Requests carry their buffers in one packet; larger ones are not provided by this stand-in.
  if (inSize > wire::kMaxPayload || outSize > wire::kMaxPayload) return ERROR_NOT_SUPPORTED;
  if (code == kMapRequestCode && inSize == 24) {
    // The result address and the event are checked here, before anything is mapped.
    std::uint64_t resultAddress = 0;
    std::uint64_t eventHandle = 0;
    std::memcpy(&resultAddress, in, 8);
    std::memcpy(&eventHandle, static_cast<const char*>(in) + 8, 8);
    // Reading 8 bytes and writing the same value back shows that the address can be both read and
    // written, and leaves its content as it was.
    std::uint64_t current = 0;
    if (!readOwn(&current, resultAddress, 8) || !writeOwn(resultAddress, &current, 8) ||
        !isEventOfThisProcess(eventHandle)) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  return request(static_cast<std::uint32_t>(wire::Type::Ioctl), code, outSize, in, inSize, out, outSize, returned);
}

// Only the buffer's address and size travel in the request. The bytes come back in CopyToUser
// packets that serveHost writes to that address, so size is not held to the one-packet limit that
// deviceIoControl applies.
DWORD DeviceHandle::read(void* buffer, DWORD size, DWORD& done, OVERLAPPED*) {
  return request(static_cast<std::uint32_t>(wire::Type::Read), reinterpret_cast<std::uint64_t>(buffer), size, nullptr,
                 0, nullptr, 0, done);
}

DWORD DeviceHandle::write(const void* buffer, DWORD size, DWORD& done, OVERLAPPED*) {
  return request(static_cast<std::uint32_t>(wire::Type::Write), reinterpret_cast<std::uint64_t>(buffer), size,
                 nullptr, 0, nullptr, 0, done);
}

}  // namespace standin::devices
