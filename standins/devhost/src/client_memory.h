// Direct access to the memory of a verified client process (process_vm_readv/writev), so a
// copy from or to the caller costs a system call instead of a round trip over its connection.
#pragma once
#include <cstddef>
#include <cstdint>

namespace devhost {

class ClientMemory {
 public:
  enum class Outcome {
    Done,         // every byte was moved
    Fault,        // the range is not (wholly) mapped in the client, or the client is gone
    Unavailable,  // the system does not allow direct access: use the round trip
  };

  // processId: the client's process as the socket's peer credentials name it.
  explicit ClientMemory(std::uint32_t processId);
  ~ClientMemory();
  ClientMemory(const ClientMemory&) = delete;
  ClientMemory& operator=(const ClientMemory&) = delete;

  bool available() const { return process_ >= 0; }
  Outcome read(void* destination, std::uint64_t address, std::size_t length);
  Outcome write(std::uint64_t address, const void* source, std::size_t length);

 private:
  // The pid only names the client while the process lives: once it exited the number may be
  // reused, so the process descriptor taken at connection time is asked whether it still runs.
  bool clientAlive() const;
  Outcome failure(int error);

  std::uint32_t processId_;
  int process_ = -1;  // pidfd of the client; -1 when direct access is not possible
};

}  // namespace devhost
