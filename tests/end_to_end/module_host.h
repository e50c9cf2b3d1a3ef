// A device host that runs the built driver on simulated modules, for tests whose clients are real
// processes using libqozr9: it starts on the test's machine root, waits for the modules'
// interfaces, reads the host's log, restarts on the same root (the flash files stay) and stops
// with the host's leak check.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device_test_support.h"

namespace e2e {

struct ModuleSpec {
  std::string model;       // "TK21"; empty when a device id is given
  std::uint32_t slot = 2;  // chassis 1
  std::string serial;      // hexadecimal digits
  std::string faults;      // knobs joined by '+', may be empty
  std::string device;      // another PCI device id, e.g. "0x7A00"
  std::string quill;       // image files that seed the flash files
  std::string fpga;
  // The device host's module text.
  std::string text() const;
};

class ModuleHost {
 public:
  // Installs the topology data on the machine root (once per process) and starts the host;
  // readySeconds bounds the wait for the modules' interfaces; hostArguments go to the host's
  // command line (e.g. "--limits", "connections=2").
  explicit ModuleHost(std::vector<ModuleSpec> modules, int readySeconds = 60,
                      std::vector<std::string> hostArguments = {});
  ~ModuleHost();

  // The interface path of the module in this slot; throws when it is not published.
  std::string path(std::uint32_t slot) const;
  std::string pathOf(const std::string& serial) const;
  std::string log() const;
  // Log text written since the given length of the log (log().size() taken before).
  std::string logSince(std::size_t length) const;
  // Stops the host (answering its exit status: 0 when it reported no leak) and starts it again on
  // the same root with the same modules.
  int restart();
  // Unplugs the module in this slot and plugs in one fresh from the factory in its place (never
  // reset, factory flash, the same interface path): a test of a module's first use on a host that
  // outlives the test. Throws when the host refuses (a session still holds the module open).
  void replaceWithNew(std::uint32_t slot);
  int stop();
  devhost_test::HostProcess& process() { return *host_; }

  // The module's flash folder; deleting it returns the module to its factory state.
  static std::filesystem::path moduleFolder(const std::string& serial);

 private:
  std::vector<ModuleSpec> modules_;
  int readySeconds_;
  std::vector<std::string> hostArguments_;
  std::unique_ptr<devhost_test::HostProcess> host_;
};

}  // namespace e2e
