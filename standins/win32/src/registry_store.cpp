/*
 * Keeps a tree of keys and values in one binary file and runs each operation on a fresh copy of it
 * under a file lock. runWith is the path everything takes: it locks, parses the file, adds the
 * missing hives, calls the operation and, after a successful exclusive call, replaces the file.
 * Writer and Reader mirror each other field by field, so a change to the format has to be made in
 * both. Subkeys stay sorted without regard to case from insertion through saving and loading,
 * because lookups use a binary search.
 */
#include "registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host_errors.h"
#include "standin/machine_root.h"
#include "text.h"

namespace standin {
namespace {

constexpr char kMagic[8] = {'Z', 'R', '9', 'R', 'E', 'G', 1, 0};
// Bounds the recursion of Reader::key, so a damaged file cannot exhaust the stack. The root is
// depth 0; depth 512 is still accepted and 513 fails the parse.
constexpr int kMaxDepth = 512;  // Windows' own limit of key depth

class Writer {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // The length counts UTF-16 units, not bytes: "HKLM" is written as 04 00 00 00 followed by eight
  // bytes, low byte of each unit first.
  void text(const std::u16string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    for (char16_t c : s) {
      bytes_.push_back(static_cast<std::uint8_t>(c));
      bytes_.push_back(static_cast<std::uint8_t>(c >> 8));
    }
  }
  void raw(const std::vector<std::uint8_t>& data) {
    u32(static_cast<std::uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  // Writes depth first, each list preceded by its count. Subkeys go out in their sorted order,
  // which Reader::key relies on, since it appends them without sorting.
  void key(const RegistryKey& k) {
    text(k.name);
    u8(k.isVolatile ? 1 : 0);
    u64(k.lastWrite);
    u32(static_cast<std::uint32_t>(k.values.size()));
    for (const auto& v : k.values) {
      text(v.name);
      u32(v.type);
      raw(v.data);
    }
    u32(static_cast<std::uint32_t>(k.subkeys.size()));
    for (const auto& s : k.subkeys) key(*s);
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Each read checks left() before it touches the bytes and returns false when they run out, perhaps
// with its output half filled. It refers to the caller's vector, which must outlive it.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  bool u8(std::uint8_t& v) {
    if (left() < 1) return false;
    v = bytes_[pos_++];
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (left() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[pos_++]) << (8 * i);
    return true;
  }
  bool u64(std::uint64_t& v) {
    if (left() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(bytes_[pos_++]) << (8 * i);
    return true;
  }
  bool text(std::u16string& s) {
    std::uint32_t n = 0;
    // Halving left() avoids n * 2, which in 32 bits would wrap to 0 for n = 0x80000000. Checking
    // before resize also keeps a damaged length from causing a huge allocation.
    if (!u32(n) || left() / 2 < n) return false;
    s.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      s[i] = static_cast<char16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
      pos_ += 2;
    }
    return true;
  }
  bool raw(std::vector<std::uint8_t>& data) {
    std::uint32_t n = 0;
    if (!u32(n) || left() < n) return false;
    data.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return true;
  }
  bool key(RegistryKey& k, int depth) {
    std::uint8_t flags = 0;
    std::uint32_t count = 0;
    if (depth > kMaxDepth || !text(k.name) || !u8(flags) || flags > 1 || !u64(k.lastWrite) || !u32(count)) return false;
    k.isVolatile = flags == 1;
    // No space is reserved from count: a false count simply fails once the bytes run out.
    for (std::uint32_t i = 0; i < count; ++i) {
      RegistryValue v;
      if (!text(v.name) || !u32(v.type) || !raw(v.data)) return false;
      k.values.push_back(std::move(v));
    }
    if (!u32(count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      auto sub = std::make_unique<RegistryKey>();
      if (!key(*sub, depth + 1)) return false;
      k.subkeys.push_back(std::move(sub));
    }
    return true;
  }
  bool atEnd() const { return pos_ == bytes_.size(); }
  std::size_t left() const { return bytes_.size() - pos_; }
  void skip(std::size_t n) { pos_ += n; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
};

// A scoped flock on the registry's lock file.
class FileLock {
 public:
  // Each lock opens the file anew because flock belongs to the open file description; that way two
  // threads of one process exclude each other too. On failure fd_ stays or becomes -1 and held()
  // is false.
  FileLock(const std::filesystem::path& path, bool exclusive) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    int result;
    do {
      result = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Fills in whichever hives the loaded tree lacks. For a reader they exist in memory only; the next
// successful write saves them.
void addHives(RegistryKey& root) {
  for (const char16_t* hive : {u"HKCR", u"HKCU", u"HKLM", u"HKU"}) {
    if (root.findSubkey(hive) == nullptr) root.addSubkey(hive, false);
  }
}

}  // namespace

RegistryKey* RegistryKey::findSubkey(std::u16string_view wanted) const {
  // lower_bound gives the first subkey not less than the wanted name, which may be a different key
  // or the end, hence the equality test below.
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), wanted, [](const auto& key, std::u16string_view n) {
    return compareNoCase16(key->name, n) < 0;
  });
  return it != subkeys.end() && equalNoCase16((*it)->name, wanted) ? it->get() : nullptr;
}

// Does not look for an existing key of that name, so callers try findSubkey first, as addHives
// does. The returned reference survives later insertions, which move the unique_ptrs but not the
// keys.
RegistryKey& RegistryKey::addSubkey(std::u16string subkeyName, bool makeVolatile) {
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), subkeyName, [](const auto& key, const std::u16string& n) {
    return compareNoCase16(key->name, n) < 0;
  });
  auto key = std::make_unique<RegistryKey>();
  key->name = std::move(subkeyName);
  key->isVolatile = makeVolatile;
  return **subkeys.insert(it, std::move(key));
}

RegistryValue* RegistryKey::findValue(std::u16string_view wanted) {
  for (auto& value : values) {
    if (equalNoCase16(value.name, wanted)) return &value;
  }
  return nullptr;
}

std::vector<std::uint8_t> serializeRegistry(const RegistryKey& root) {
  Writer writer;
  for (char c : kMagic) writer.u8(static_cast<std::uint8_t>(c));
  writer.key(root);
  return writer.take();
}

bool parseRegistry(const std::vector<std::uint8_t>& bytes, RegistryKey& root) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
  Reader reader(bytes);
  reader.skip(sizeof kMagic);
  // Parsed into a local tree so that root is untouched on failure. Bytes left over after the root
  // key also count as damage.
  RegistryKey parsed;
  if (!reader.key(parsed, 0) || !reader.atEnd()) return false;
  root = std::move(parsed);
  return true;
}

LSTATUS RegistryStore::runWith(bool exclusive, LSTATUS (*call)(void*, RegistryKey&), void* context) {
  const std::filesystem::path folder = machineRoot() / "registry";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The lock has its own file because the store is replaced by rename: a lock on the store would
  // stay with the old file. It is held until return, so it covers load, call and save.
  FileLock lock(folder / "lock", exclusive);
  if (!lock.held()) return static_cast<LSTATUS>(win32ErrorOf(errno));

  RegistryKey root;
  const std::filesystem::path storePath = folder / "store";
  {
    std::ifstream in(storePath, std::ios::binary);
    if (in) {
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!parseRegistry(bytes, root)) return ERROR_BADKEY;
    }
  }
  addHives(root);
  const LSTATUS status = call(context, root);
  // After a failed write the changed tree is simply dropped, and the file keeps its former
  // content.
  if (!exclusive || status != ERROR_SUCCESS) return status;

  // Write a new file and move it over the old one: a crash leaves one whole version.
  const std::vector<std::uint8_t> bytes = serializeRegistry(root);
  // In the same folder, so the rename stays within one file system. One fixed name is enough, as
  // only the holder of the exclusive lock gets here, and trunc clears any leftover.
  const std::filesystem::path temporary = folder / "store.new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out a write error while the old store is still in place; any such failure is
    // reported as a full disk.
    if (!out.flush()) return ERROR_DISK_FULL;
  }
  if (::rename(temporary.c_str(), storePath.c_str()) != 0) return static_cast<LSTATUS>(win32ErrorOf(errno));
  return ERROR_SUCCESS;
}

}  // namespace standin
