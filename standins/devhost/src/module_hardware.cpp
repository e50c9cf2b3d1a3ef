/*
 * Prepares the simulated hardware of a module and renders its access log. The work is split in
 * two: flash contents are loaded first, then handed to the step that builds the module in its
 * folder and wraps it as a PCI function. Both steps turn exceptions into an empty result with the
 * text in `error`, so callers test the result instead of catching.
 */
#include "module_hardware.h"

#include "standin/pxie/factory_flash.h"

#include <utility>
#include <vector>

namespace devhost {

std::optional<FlashSeeds> readFlashSeeds(const ModuleSpec& spec, std::string& error) {
  namespace pxie = standin::pxie;
  try {
    FlashSeeds seeds;
    // The factory image gets folderNumber(), not the raw serial, so a module without a serial
    // still has a number of its own: chassis 1, slot 2 gives 258.
    seeds.quill = spec.quillSeed.empty() ? pxie::factoryQuillImage(spec.subsystemId, folderNumber(spec))
                                         : pxie::readFlashImage(spec.quillSeed);
    seeds.fpga = spec.fpgaSeed.empty() ? pxie::factoryFpgaImage(spec.subsystemId) : pxie::readFlashImage(spec.fpgaSeed);
    return seeds;
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

std::shared_ptr<standin::pxie::ModulePciFunction> makeModuleHardware(const std::filesystem::path& root,
                                                                     const ModuleSpec& spec, FlashSeeds seeds,
                                                                     std::string& error) {
  namespace pxie = standin::pxie;
  try {
    pxie::SimModuleConfig config;
    config.deviceId = spec.deviceId;
    config.revision = spec.revision;
    config.chassis = spec.chassis;
    config.slot = spec.slot;
    config.folder = root / "devhost" / "modules" / pxie::moduleFolderName(spec.serial, spec.chassis, spec.slot);
    config.faults = spec.faults;
    // Used only where a flash file is first created on this root; existing files are kept.
    config.flashSeed = std::move(seeds.quill);
    config.fpgaFlashSeed = std::move(seeds.fpga);
    return std::make_shared<pxie::ModulePciFunction>(std::make_shared<pxie::SimModule>(std::move(config)));
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

// Walks from the newest event back, so that when space runs out the oldest are dropped, then
// reverses the lines for output.
std::string accessLogText(const standin::pxie::SimModule& module, std::size_t count, std::size_t limit) {
  const auto events = module.log(count);
  std::vector<std::string> lines;
  std::size_t size = 0;
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    std::string line = it->line();
    // 64 bytes stay reserved for the "left out" line, and the + 1 counts the newline. The limit
    // must be above 64, since the unsigned subtraction would wrap.
    if (size + line.size() + 1 > limit - 64) {
      // Counted before the note itself is added: with 100 events and 40 lines kept it says 60. It
      // is pushed last, so it comes out first.
      lines.push_back("(" + std::to_string(events.size() - lines.size()) + " older events left out)");
      break;
    }
    size += line.size() + 1;
    lines.push_back(std::move(line));
  }
  std::string text;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) text += (text.empty() ? "" : "\n") + *it;
  return text;
}

}  // namespace devhost
