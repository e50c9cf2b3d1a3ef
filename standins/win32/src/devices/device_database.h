// The device database: the device tree and device interfaces that the device host publishes
// and every client process reads (SetupAPI, configuration manager, device opens).
// A text file under the machine root, replaced atomically by the host at every change.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace standin::devdb {

struct Node {
  std::string instanceId;
  std::string parent;  // empty for the root of the tree
  std::string enumerator;
  bool hasAddress = false;
  std::uint32_t address = 0;  // device << 16 | function
  bool present = true;
  std::vector<std::string> hardwareIds;
};

struct Interface {
  std::string instanceId;  // of its device
  std::string classGuid;   // "{XXXXXXXX-...}"
  std::string path;        // "\\?\...\{guid}\00"
  bool enabled = false;
};

// Where a module sits in a PXI chassis, as the host publishes it for the PXI query library;
// a module outside a chassis has none.
struct PxiLocation {
  std::string instanceId;  // of its device
  std::uint32_t bus = 0;
  std::uint32_t address = 0;  // device << 16 | function
  std::uint32_t chassis = 0;
  std::uint32_t slot = 0;
};

struct Database {
  std::uint64_t generation = 0;
  std::vector<Node> nodes;  // parents before children; siblings in their order
  std::vector<Interface> interfaces;
  std::vector<PxiLocation> pxi;

  const Node* find(const std::string& instanceId) const;  // without regard to letter case
  Node* find(const std::string& instanceId);
  bool isPresent(const std::string& instanceId) const;
};

// <machine root>/devhost: the host's folder (mode 0700) with the socket and the database.
std::filesystem::path hostFolder(const std::filesystem::path& machineRoot);
std::filesystem::path databasePath(const std::filesystem::path& machineRoot);
std::filesystem::path socketPath(const std::filesystem::path& machineRoot);

// The host holds a lock on <host folder>/devhost.lock while it runs; the system drops it when
// the host ends, however abruptly. holdHostLock answers the descriptor that holds it (kept open
// for the host's life), or -1 when it cannot be taken (another host holds it).
int holdHostLock(const std::filesystem::path& machineRoot);
// True while a host holds that lock: what the database lists is only there while its host runs.
bool hostRunning(const std::filesystem::path& machineRoot);
// Marks every module (a device on a bus below a PCI bridge) not present and every interface disabled.
void markHostGone(Database& database);

// False when there is no database (no host ever ran) or it cannot be read.
bool load(const std::filesystem::path& file, Database& database);
// Writes a new file and renames it over the old one. Fields must not hold tabs or line ends.
bool save(const std::filesystem::path& file, const Database& database);

bool equalNoCase(const std::string& a, const std::string& b);
bool startsWithNoCase(const std::string& text, const std::string& prefix);

}  // namespace standin::devdb
