/*
 * Keeps the device tree as a tab-separated text file and tells whether the host that publishes it
 * is alive. save turns a Database into text and swaps it in for the old file; load parses the same
 * lines back, so the two must agree on field order, field count and number base. The host's life
 * shows in a lock on a separate file, which holdHostLock takes and hostRunning only queries.
 * markHostGone then adjusts a loaded copy in memory, not the file.
 */
#include "device_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace standin::devdb {
namespace {

// getline yields no field after a final separator, so that one is added by hand: an "a" followed
// by the separator gives "a" and an empty field. A node without hardware ids ends in a tab and
// needs this to reach its 7 fields. An empty line gives no fields.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(line);
  while (std::getline(stream, field, separator)) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

// The format has no escapes: tabs part fields, line ends part records and | parts hardware ids, so
// text holding one of them would read back differently.
bool clean(const std::string& text) {
  return text.find_first_of("\t\r\n|") == std::string::npos;
}

}  // namespace

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && equalNoCase(text.substr(0, prefix.size()), prefix);
}

const Node* Database::find(const std::string& instanceId) const {
  for (const auto& node : nodes) {
    if (equalNoCase(node.instanceId, instanceId)) return &node;
  }
  return nullptr;
}

Node* Database::find(const std::string& instanceId) {
  return const_cast<Node*>(static_cast<const Database*>(this)->find(instanceId));
}

bool Database::isPresent(const std::string& instanceId) const {
  const Node* node = find(instanceId);
  return node != nullptr && node->present;
}

std::filesystem::path hostFolder(const std::filesystem::path& machineRoot) { return machineRoot / "devhost"; }
std::filesystem::path databasePath(const std::filesystem::path& machineRoot) {
  return hostFolder(machineRoot) / "devices.db";
}
std::filesystem::path socketPath(const std::filesystem::path& machineRoot) {
  return hostFolder(machineRoot) / "devhost.sock";
}

namespace {
std::filesystem::path hostLockPath(const std::filesystem::path& machineRoot) {
  return hostFolder(machineRoot) / "devhost.lock";
}
// Start and length stay 0, which with SEEK_SET covers the whole file at any size; l_pid must be 0
// for the F_OFD commands.
struct flock wholeFileLock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}
}  // namespace

int holdHostLock(const std::filesystem::path& machineRoot) {
  const int fd = ::open(hostLockPath(machineRoot).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  struct flock lock = wholeFileLock(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool hostRunning(const std::filesystem::path& machineRoot) {
  const int fd = ::open(hostLockPath(machineRoot).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock lock = wholeFileLock(F_WRLCK);
  // F_OFD_GETLK takes no lock: it sets l_type to F_UNLCK if the write lock could be had, and
  // otherwise describes the lock in the way.
  const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

void markHostGone(Database& database) {
  for (auto& node : database.nodes) {
    // The parent's enumerator decides, not the node's own, so a PCI bridge whose parent is not a
    // PCI node stays present while the devices below it go.
    const Node* parent = database.find(node.parent);
    if (parent != nullptr && parent->enumerator == "PCI") node.present = false;
  }
  for (auto& interface : database.interfaces) interface.enabled = false;
}

bool load(const std::filesystem::path& file, Database& database) {
  std::ifstream in(file);
  if (!in) return false;
  // Parsing fills a local copy, so a file rejected halfway leaves the caller's database as it was.
  // One line with an unknown tag or a wrong number of fields rejects the whole file.
  Database result;
  std::string line;
  while (std::getline(in, line)) {
    const auto fields = split(line, '\t');
    if (fields.empty()) continue;
    if (fields[0] == "generation" && fields.size() == 2) {
      result.generation = std::stoull(fields[1]);
    } else if (fields[0] == "node" && fields.size() == 7) {
      Node node;
      node.instanceId = fields[1];
      node.parent = fields[2];
      node.enumerator = fields[3];
      node.hasAddress = !fields[4].empty();
      // Hexadecimal, as save writes it: 1f0003 is device 31, function 3. An empty field means no
      // address, which hasAddress keeps apart from address 0.
      node.address = node.hasAddress ? static_cast<std::uint32_t>(std::stoul(fields[4], nullptr, 16)) : 0;
      node.present = fields[5] == "1";
      if (!fields[6].empty()) node.hardwareIds = split(fields[6], '|');
      result.nodes.push_back(std::move(node));
    } else if (fields[0] == "interface" && fields.size() == 5) {
      result.interfaces.push_back({fields[1], fields[2], fields[3], fields[4] == "1"});
    } else if (fields[0] == "pxi" && fields.size() == 6) {
      result.pxi.push_back({fields[1], static_cast<std::uint32_t>(std::stoul(fields[2])),
                            static_cast<std::uint32_t>(std::stoul(fields[3], nullptr, 16)),
                            static_cast<std::uint32_t>(std::stoul(fields[4])),
                            static_cast<std::uint32_t>(std::stoul(fields[5]))});
    } else {
      return false;
    }
  }
  database = std::move(result);
  return true;
}

bool save(const std::filesystem::path& file, const Database& database) {
  std::ostringstream out;
  out << "generation\t" << database.generation << '\n';
  for (const auto& node : database.nodes) {
    if (!clean(node.instanceId) || !clean(node.parent) || !clean(node.enumerator)) return false;
    out << "node\t" << node.instanceId << '\t' << node.parent << '\t' << node.enumerator << '\t';
    if (node.hasAddress) out << std::hex << node.address << std::dec;
    out << '\t' << (node.present ? "1" : "0") << '\t';
    for (std::size_t i = 0; i < node.hardwareIds.size(); ++i) {
      if (!clean(node.hardwareIds[i])) return false;
      out << (i ? "|" : "") << node.hardwareIds[i];
    }
    out << '\n';
  }
  for (const auto& interface : database.interfaces) {
    if (!clean(interface.instanceId) || !clean(interface.path) || !clean(interface.classGuid)) return false;
    out << "interface\t" << interface.instanceId << '\t' << interface.classGuid << '\t' << interface.path << '\t'
        << (interface.enabled ? "1" : "0") << '\n';
  }
  for (const auto& location : database.pxi) {
    if (!clean(location.instanceId)) return false;
    // std::hex sticks to the stream; without std::dec, chassis 16 would be written as 10 and load
    // would read it as ten.
    out << "pxi\t" << location.instanceId << '\t' << location.bus << '\t' << std::hex << location.address << std::dec
        << '\t' << location.chassis << '\t' << location.slot << '\n';
  }
  const std::string text = out.str();
  // The temporary file sits in the same folder, so rename can replace the old one in a single step
  // and a reader finds either the old text or the new. A short write returns before that and
  // leaves the old file in place.
  const std::filesystem::path temporary = file.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) return false;
  return ::rename(temporary.c_str(), file.c_str()) == 0;
}

}  // namespace standin::devdb
