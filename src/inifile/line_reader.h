// Splits a byte source into lines. A line ends at LF, CR or NUL; a CR LF or LF CR pair ends one
// line only. Lines of any length are accepted.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "byte_source.h"

namespace inifile {

class LineReader {
 public:
  static constexpr std::size_t kChunkSize = 2084;

  explicit LineReader(ByteSource& source) : source_(source) {}

  // 1 and the next line; 0 at the end; -5002 on a read error. Throws std::bad_alloc.
  std::int32_t next(std::string& line);

 private:
  // 1 and a byte, 0 at the end, -5002 on a read error.
  std::int32_t nextByte(char& c);

  ByteSource& source_;
  std::array<char, kChunkSize> chunk_{};
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool atEnd_ = false;
  char lastLineEnd_ = '\0';
};

}  // namespace inifile
