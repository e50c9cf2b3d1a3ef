// A byte source over a block of memory that the caller keeps alive.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "byte_source.h"

namespace inifile {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}

  bool read(char* buffer, std::size_t size, std::size_t& got) override {
    got = std::min(size, bytes_.size() - position_);
    if (got != 0) {
      std::memcpy(buffer, bytes_.data() + position_, got);
    }
    position_ += got;
    return true;
  }

  bool seek(std::uint64_t offset) override {
    if (offset > bytes_.size()) {
      return false;
    }
    position_ = static_cast<std::size_t>(offset);
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

}  // namespace inifile
