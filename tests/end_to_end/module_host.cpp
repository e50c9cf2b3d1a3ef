/*
 * Runs a device host process on simulated modules and finds their interfaces for the tests. The
 * module specs are kept for the object's whole life, since they are turned into host arguments at
 * each start, searched by slot or serial, and counted to tell when a replaced module is back.
 * Control commands and the log go through the one host process, which a restart exchanges for a
 * new one.
 */
#include "module_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include <zr9test/machine_root.h>
#include <zr9test/topology_install.h>

namespace e2e {

std::string ModuleSpec::text() const {
  // The slot always follows, so this comma never ends the text: model TK21, slot 2, serial F64A
  // gives "model=TK21,chassis=1,slot=2,serial=F64A".
  std::string text = model.empty() ? std::string() : "model=" + model + ",";
  text += "chassis=1,slot=" + std::to_string(slot);
  if (!serial.empty()) text += ",serial=" + serial;
  if (!device.empty()) text += ",device=" + device;
  if (!faults.empty()) text += ",faults=" + faults;
  if (!quill.empty()) text += ",quill=" + quill;
  if (!fpga.empty()) text += ",fpga=" + fpga;
  return text;
}

namespace {
std::vector<std::string> texts(const std::vector<ModuleSpec>& modules) {
  std::vector<std::string> result;
  for (const auto& m : modules) result.push_back(m.text());
  return result;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}
}  // namespace

ModuleHost::ModuleHost(std::vector<ModuleSpec> modules, int readySeconds, std::vector<std::string> hostArguments)
    : modules_(std::move(modules)), readySeconds_(readySeconds), hostArguments_(std::move(hostArguments)) {
  // A function-local static runs the installation for the first ModuleHost only, and before that
  // host starts.
  static const bool installed = (zr9test::installTopologyData(), true);
  (void)installed;
  host_ = std::make_unique<devhost_test::HostProcess>(texts(modules_), hostArguments_, readySeconds_);
}

ModuleHost::~ModuleHost() = default;

std::string ModuleHost::path(std::uint32_t slot) const {
  // The instance id ends in the function's bus address: slot × 8, two hexadecimal digits.
  char suffix[16];
  // Slot 2 gives "&10#" and slot 20 gives "&a0#"; the hexadecimal letters are lower case, so the
  // path is lowered for the search but returned as it was.
  std::snprintf(suffix, sizeof suffix, "&%02x#", slot * 8);
  for (const auto& p : devhost_test::interfacePaths()) {
    if (lower(p).find(suffix) != std::string::npos) return p;
  }
  throw std::runtime_error("no interface for slot " + std::to_string(slot));
}

std::string ModuleHost::pathOf(const std::string& serial) const {
  for (const auto& m : modules_) {
    if (lower(m.serial) == lower(serial)) return path(m.slot);
  }
  throw std::runtime_error("no module with serial " + serial);
}

std::string ModuleHost::log() const { return host_->log(); }

std::string ModuleHost::logSince(std::size_t length) const {
  const std::string text = log();
  return length < text.size() ? text.substr(length) : std::string();
}

int ModuleHost::stop() { return host_->stop(); }

int ModuleHost::restart() {
  const int status = host_->stop();
  // This needs the old host object, so it comes before the reset; the new host then takes over the
  // folders.
  auto before = host_->keepModuleFolders();  // the flash files stay for the next host
  host_.reset();
  host_ = std::make_unique<devhost_test::HostProcess>(texts(modules_), hostArguments_, readySeconds_);
  host_->ownModuleFoldersSince(std::move(before));
  return status;
}

void ModuleHost::replaceWithNew(std::uint32_t slot) {
  const auto spec = std::find_if(modules_.begin(), modules_.end(), [&](const ModuleSpec& m) { return m.slot == slot; });
  if (spec == modules_.end()) throw std::runtime_error("no module in slot " + std::to_string(slot));
  // The serial names both the module to remove and its folder; an empty one would make
  // moduleFolder yield the parent of all module folders, and the deletion below would take them
  // all.
  if (spec->serial.empty()) throw std::runtime_error("the module in slot " + std::to_string(slot) + " has no serial");
  bool ok = false;
  const std::string removed = host_->control("remove " + spec->serial, &ok);
  if (!ok) throw std::runtime_error("cannot remove the module in slot " + std::to_string(slot) + ": " + removed);
  std::error_code ignored;
  // The deletion sits between remove and add so that the new module does not start on the old
  // one's flash files.
  std::filesystem::remove_all(moduleFolder(spec->serial), ignored);
  const std::string added = host_->control("add " + spec->text(), &ok);
  if (!ok) throw std::runtime_error("cannot add a module in slot " + std::to_string(slot) + ": " + added);
  // The count is compared with all of modules_, so the wait ends only when the other modules are
  // published too.
  if (!devhost_test::eventually([&] { return devhost_test::interfacePaths().size() == modules_.size(); }, readySeconds_)) {
    throw std::runtime_error("the new module in slot " + std::to_string(slot) + " was not published");
  }
}

std::filesystem::path ModuleHost::moduleFolder(const std::string& serial) {
  return zr9test::machineRoot() / "devhost" / "modules" / serial;
}

}  // namespace e2e
