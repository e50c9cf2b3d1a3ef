// A file on this test process's machine root owned by the test that writes it: removed when the
// owner goes, however the test ends, so no later test of the program reads what it wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace zr9test {

class OwnedFile {
 public:
  OwnedFile(std::filesystem::path path, const std::string& content) : path_(std::move(path)) { write(content); }
  ~OwnedFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;

  // Replaces what the file holds.
  void write(const std::string& content) const {
    std::filesystem::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zr9test
