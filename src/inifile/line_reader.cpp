/*
 * Bytes come from a chunk that is refilled once used up, and are gathered into a line until an end
 * byte arrives. The last end byte is kept between calls, so a pair split over two chunks still
 * counts once. Text left at the end of the source without an end byte is returned as a line.
 */
#include "line_reader.h"

#include "inifile/inifile.h"

namespace inifile {
namespace {

constexpr bool isLineEnd(char c) noexcept { return c == '\n' || c == '\r' || c == '\0'; }

}  // namespace

std::int32_t LineReader::nextByte(char& c) {
  if (position_ == length_) {
    if (atEnd_) {
      return 0;
    }
    std::size_t got = 0;
    if (!source_.read(chunk_.data(), chunk_.size(), got)) {
      return kIniErrorRead;
    }
    position_ = 0;
    length_ = got;
    if (got == 0) {
      atEnd_ = true;
      return 0;
    }
  }
  c = chunk_[position_++];
  return 1;
}

std::int32_t LineReader::next(std::string& line) {
  line.clear();
  bool first = true;
  for (;;) {
    char c = '\0';
    const std::int32_t r = nextByte(c);
    if (r < 0) {
      return r;
    }
    if (r == 0) {
      return line.empty() ? 0 : 1;
    }
    if (isLineEnd(c)) {
      // With "a" CR LF CR LF, the second call skips the LF and then ends an empty line at the CR,
      // so blank lines are kept.
      if (first && c != lastLineEnd_) {
        first = false;  // second half of a CR LF or LF CR pair
        continue;
      }
      lastLineEnd_ = c;
      return 1;
    }
    first = false;
    line.push_back(c);
  }
}

}  // namespace inifile
