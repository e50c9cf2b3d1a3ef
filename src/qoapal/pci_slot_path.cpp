// The PCI slot path of a device: the index of its PCI host bridge among the ACPI root's children,
// then device * 8 + function of every PCI level from the host bridge down to the device.
#include "component_name.h"
#include <cfgmgr32.h>

#include <cstdio>
#include <cstring>

#include "qoapal/device_interface_iterator.h"
#include "qoapal/win32_status.h"

namespace nQOAPAL000 {

namespace {

using S = nQOAPALS100::tStatus;

// Every id and enumerator name read during the walk goes through one scratch buffer of this size,
// so each read overwrites the one before.
constexpr std::size_t kScratchCharacters = 200;  // device ids and enumerator names
constexpr int kMaximumDepth = 64;                // PCI levels; a deeper tree is not a real one
constexpr int kMaximumSiblings = 4096;

void fail(S& status, std::int32_t code, std::uint32_t line) noexcept {
  status.setCodeIfMoreSevere(code, ZR9_COMPONENT_NAME, __FILE__, line);
}

// Folds only the ASCII letters a to z, independent of locale. Strings of different length differ
// at the shorter one's terminator, so neither is read past its end.
bool equalNoCase(const char* a, const char* b) noexcept {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// The bounded length check rejects a text shorter than the prefix, so the loop never reads beyond
// the text's terminator.
bool startsWithNoCase(const char* text, const char* prefix) noexcept {
  const std::size_t length = std::strlen(prefix);
  if (::strnlen(text, length) < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char x = text[i], y = prefix[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The device's enumerator name ("PCI", "ACPI", ...) into the scratch buffer.
bool readEnumerator(const tDeviceInfo& device, tBasicString& scratch) noexcept {
  // The setup call takes a non-const pointer, so it gets a copy and the caller's record stays
  // untouched.
  SP_DEVINFO_DATA data = device.data;
  DWORD required = 0;
  scratch.clear();
  if (!SetupDiGetDeviceRegistryPropertyA(device.set, &data, SPDRP_ENUMERATOR_NAME, nullptr,
                                         reinterpret_cast<PBYTE>(scratch.data()),
                                         static_cast<DWORD>(scratch.capacity()), &required)) {
    return false;
  }
  // The system wrote directly into the string's storage, so the string must take up that text
  // before it is read as a string.
  scratch.adoptBufferText();
  return true;
}

bool readAddress(const tDeviceInfo& device, DWORD& address) noexcept {
  SP_DEVINFO_DATA data = device.data;
  DWORD type = 0;
  DWORD required = 0;
  return SetupDiGetDeviceRegistryPropertyA(device.set, &data, SPDRP_ADDRESS, &type, reinterpret_cast<PBYTE>(&address),
                                           sizeof address, &required) != FALSE;
}

bool readDeviceId(DEVINST device, tBasicString& scratch) noexcept {
  scratch.clear();
  if (CM_Get_Device_IDA(device, scratch.data(), static_cast<ULONG>(scratch.capacity()), 0) != CR_SUCCESS) {
    return false;
  }
  scratch.adoptBufferText();
  return true;
}

// How many host bridges ("ACPI\PNP0A03", "ACPI\PNP0A08") come before the device among its siblings.
bool hostBridgeIndex(DEVINST device, tBasicString& scratch, unsigned& index) noexcept {
  index = 0;
  DEVINST parent = 0;
  DEVINST child = 0;
  if (CM_Get_Parent(&parent, device, 0) != CR_SUCCESS || CM_Get_Child(&child, parent, 0) != CR_SUCCESS) return false;
  // With siblings PNP0A08, PNP0C0C and then the device, the index is 1. The device is compared
  // before it is counted, so it never counts itself. Running out of siblings before reaching it is
  // a failure, not an index.
  for (int i = 0; i < kMaximumSiblings; ++i) {
    if (child == device) return true;
    if (!readDeviceId(child, scratch)) return false;
    if (startsWithNoCase(scratch.c_str(), "ACPI\\PNP0A03") || startsWithNoCase(scratch.c_str(), "ACPI\\PNP0A08")) {
      ++index;
    }
    if (CM_Get_Sibling(&child, child, 0) != CR_SUCCESS) return false;
  }
  return false;
}

void computeSlotPath(const tDeviceInfo& device, tBasicString& path, S& status) {
  tBasicString scratch;
  if (!scratch.reserve(kScratchCharacters)) {
    fail(status, S::kMemoryFull, __LINE__);
    return;
  }
  if (!readEnumerator(device, scratch) || !equalNoCase(scratch.c_str(), "PCI")) {
    fail(status, S::kResourceNotFound, __LINE__);  // not on the PCI bus: no slot path
    return;
  }
  // Filled from the device upwards, so the last entry is the level closest to the host bridge.
  unsigned parts[kMaximumDepth];
  int depth = 0;
  char root[16] = {};
  tDeviceInfo level = device;
  for (;;) {
    if (!readEnumerator(level, scratch)) {
      fail(status, S::kResourceNotFound, __LINE__);
      return;
    }
    if (!equalNoCase(scratch.c_str(), "PCI")) {
      // The root of the PCI hierarchy: which host bridge it is.
      unsigned index = 0;
      // The enumerator is compared before hostBridgeIndex overwrites scratch. A parent that is
      // neither PCI nor ACPI keeps index 0.
      if (equalNoCase(scratch.c_str(), "ACPI") && !hostBridgeIndex(level.data.DevInst, scratch, index)) {
        fail(status, S::kResourceNotFound, __LINE__);
        return;
      }
      std::snprintf(root, sizeof root, "%04X:%02X", 0u, index & 0xFFu);
      break;
    }
    // Checked before the write below, so parts never overflows.
    if (depth == kMaximumDepth) {
      fail(status, S::kResourceNotFound, __LINE__);
      return;
    }
    DWORD address = 0;
    if (!readAddress(level, address)) {
      fail(status, S::kResourceNotFound, __LINE__);
      return;
    }
    // The address holds the device number in its high word and the function in its low word:
    // 0x001F0003 is device 31, function 3, giving 31 * 8 + 3 = 251, printed as FB.
    parts[depth++] = ((address >> 16) & 31u) * 8u | (address & 7u);
    DEVINST parent = 0;
    const CONFIGRET parentResult = CM_Get_Parent(&parent, level.data.DevInst, 0);
    if (parentResult == CR_NO_SUCH_DEVNODE) break;  // no parent: no root part
    SP_DEVINFO_DATA parentData{};
    parentData.cbSize = sizeof parentData;
    // The parent is reopened by its id in the same device set, because the property reads need an
    // SP_DEVINFO_DATA belonging to level.set and not just a DEVINST.
    if (parentResult != CR_SUCCESS || !readDeviceId(parent, scratch) ||
        !SetupDiOpenDeviceInfoA(device.set, scratch.c_str(), nullptr, 0, &parentData)) {
      fail(status, S::kResourceNotFound, __LINE__);
      return;
    }
    level.data = parentData;
  }
  // The path is touched only after the whole walk has succeeded. Parts are written in reverse to
  // run from the root down: root "0000:00" with parts 00, E0 becomes "0000:00:E0:00".
  path.clear();
  path.append(root);
  for (int i = depth - 1; i >= 0; --i) {
    char part[8];
    std::snprintf(part, sizeof part, ":%02X", parts[i] & 0xFFu);
    path.append(part);
  }
  // The appends report nothing themselves, so one check after the last covers them all and
  // discards a partial path.
  if (path.allocationFailed()) {
    path.clear();
    fail(status, S::kMemoryFull, __LINE__);
  }
}

}  // namespace

// An empty cache means the path is not computed yet; later calls with the same cache skip the
// device walk. A status that is already fatal on entry leaves everything unchanged.
void getPCISlotPath(const tDeviceInfo& device, tBasicString& cache, char* buffer, std::uint32_t size,
                    std::uint32_t* sizeNeeded, S& status) {
  if (status.isFatal()) return;
  if (cache.empty()) {
    computeSlotPath(device, cache, status);
    if (status.isFatal()) {
      // Leaves the cache empty so that the next call computes again.
      cache.clear();
      return;
    }
  }
  const std::uint64_t needed = cache.length() + 1;
  // Stored before the size check, so a call without a buffer still learns the size.
  // "0000:00:E0:00" has 13 characters and needs 14 bytes with its terminator.
  if (sizeNeeded != nullptr) *sizeNeeded = static_cast<std::uint32_t>(needed);
  if (buffer == nullptr || size < needed) {
    fail(status, S::kBufferTooSmall, __LINE__);
    return;
  }
  std::memcpy(buffer, cache.c_str(), needed);
}

}  // namespace nQOAPAL000
