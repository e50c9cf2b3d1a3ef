// A byte source over a file opened by its Windows path.
#pragma once

#include <windows.h>

#include "byte_source.h"

namespace inifile {

class Win32FileSource final : public ByteSource {
 public:
  // Takes ownership of an open file handle.
  explicit Win32FileSource(HANDLE file) noexcept : file_(file) {}
  ~Win32FileSource() override;
  Win32FileSource(const Win32FileSource&) = delete;
  Win32FileSource& operator=(const Win32FileSource&) = delete;

  bool read(char* buffer, std::size_t size, std::size_t& got) override;
  bool seek(std::uint64_t offset) override;

 private:
  HANDLE file_;
};

}  // namespace inifile
