// Where a document's bytes come from: a file, or memory in tests and the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inifile {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `buffer`; `got` is 0 at the end. False on a read error.
  virtual bool read(char* buffer, std::size_t size, std::size_t& got) = 0;
  // Moves to an absolute offset. False when that fails.
  virtual bool seek(std::uint64_t offset) = 0;
};

}  // namespace inifile
