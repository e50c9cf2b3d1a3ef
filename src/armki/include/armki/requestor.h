// The process that sent a request by name: its memory is reached only through these copies, in
// the thread that sent the request (an inaccessible range gives -52005).
#pragma once

#include <cstdint>

#include "qoapal/status.h"

namespace armki {

class Requestor {
 public:
  virtual void copyFromUser(std::uint64_t address, void* destination, std::uint64_t count,
                            nQOAPALS100::tStatus& status) noexcept = 0;
  virtual void copyToUser(std::uint64_t address, const void* source, std::uint64_t count,
                          nQOAPALS100::tStatus& status) noexcept = 0;

 protected:
  ~Requestor() = default;
};

// The requesting process of one request (its id recorded, not compared).
class ProcessRequestor final : public Requestor {
 public:
  explicit ProcessRequestor(std::uint64_t processId) noexcept : processId_(processId) {}
  void copyFromUser(std::uint64_t address, void* destination, std::uint64_t count,
                    nQOAPALS100::tStatus& status) noexcept override;
  void copyToUser(std::uint64_t address, const void* source, std::uint64_t count,
                  nQOAPALS100::tStatus& status) noexcept override;

 private:
  std::uint64_t processId_;
};

}  // namespace armki
