// Device interfaces: registration per physical device, enable and disable, and the listener
// through which the host publishes them to client processes.
#include <cstring>
#include <mutex>

#include <map>

#include <standin/kernel_power.h>

#include "io_internal.h"

using namespace standin::kernel;
using namespace standin::kernel::detail;

namespace {

// Keeps the list of device interfaces and, apart from it, how often each symbolic link was enabled
// or disabled. Drivers register a link and then switch it on or off; the host reads copies of the
// list and is told of changes through one listener. One mutex guards all of this state, and it is
// released before the listener is called.
struct InterfaceRegistry {
  std::mutex lock;
  std::vector<InterfaceState> interfaces;
  std::function<void()> listener;
  std::map<std::u16string, InterfaceStateCalls> calls;  // by upper-cased symbolic link
};

// Gives the key of the calls map, so that links differing only in case share one entry.
std::u16string upperText(std::u16string text) {
  for (auto& c : text) c = RtlUpcaseUnicodeChar(c);
  return text;
}
InterfaceRegistry& registry() {
  static InterfaceRegistry* r = new InterfaceRegistry();
  return *r;
}

void notify() {
  std::function<void()> listener;
  {
    std::lock_guard guard(registry().lock);
    // Copied under the lock but called outside it: the mutex is not recursive, so a listener that
    // called deviceInterfaces while it was held would deadlock.
    listener = registry().listener;
  }
  if (listener) listener();
}

std::u16string linkFor(const std::u16string& instanceId, const GUID& guid, const std::u16string& reference) {
  std::u16string link = u"\\??\\";
  for (char16_t c : instanceId) link += c == u'\\' ? u'#' : c;
  link += u'#';
  link += guidText(guid);
  if (!reference.empty()) link += u'\\' + reference;
  return link;
}

}  // namespace

namespace standin::kernel {

std::vector<InterfaceState> deviceInterfaces() {
  std::lock_guard guard(registry().lock);
  return registry().interfaces;
}

void setInterfaceListener(std::function<void()> listener) {
  std::lock_guard guard(registry().lock);
  registry().listener = std::move(listener);
}

InterfaceStateCalls interfaceStateCalls(const std::u16string& symbolicLink) {
  std::lock_guard guard(registry().lock);
  // Uses find rather than the index operator, so asking about an unknown link adds no entry.
  const auto found = registry().calls.find(upperText(symbolicLink));
  return found == registry().calls.end() ? InterfaceStateCalls{} : found->second;
}

std::u16string interfaceKeyPath(const std::u16string& symbolicLink) {
  // "\??\<instance with #>#{guid}[\ref]" -> DeviceClasses\{guid}\##?#<...>#{guid}\#[ref]\Device Parameters
  std::u16string link = symbolicLink;
  std::u16string reference;
  const std::size_t slash = link.find(u'\\', 4);
  if (slash != std::u16string::npos) {
    reference = link.substr(slash + 1);
    link.resize(slash);
  }
  // Searches from the end because the class GUID comes last, and an instance id may contain braces
  // too.
  const std::size_t brace = link.rfind(u'{');
  const std::u16string guid = brace == std::u16string::npos ? std::u16string() : link.substr(brace);
  std::u16string name = link;
  // A backslash separates registry keys, so the prefix is rewritten to let the whole link serve as
  // one key name.
  if (name.size() >= 4) name.replace(0, 4, u"##?#");
  return u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" + guid + u"\\" + name + u"\\#" + reference +
         u"\\Device Parameters";
}

void forgetInterfaces(const std::u16string& instanceId) {
  {
    std::lock_guard guard(registry().lock);
    // A device that comes back under the same instance starts with counts of its own.
    for (const auto& s : registry().interfaces) {
      // Has to run before the erase below, which removes the entries that tell which links belong
      // to this instance.
      if (s.instanceId == instanceId) registry().calls.erase(upperText(s.symbolicLink));
    }
    std::erase_if(registry().interfaces, [&](const InterfaceState& s) { return s.instanceId == instanceId; });
  }
  notify();
}

}  // namespace standin::kernel

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT pdo, const GUID* interfaceClassGuid, PUNICODE_STRING referenceString,
                                   PUNICODE_STRING symbolicLinkName) {
  const std::u16string instance = instanceIdOf(pdo);
  if (instance.empty()) return STATUS_INVALID_DEVICE_REQUEST;
  const std::u16string reference = fromCounted(referenceString);
  const std::u16string link = linkFor(instance, *interfaceClassGuid, reference);
  const std::size_t bytes = link.size() * sizeof(WCHAR);
  auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes + sizeof(WCHAR), kStringTag));
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(buffer, link.data(), bytes);
  buffer[link.size()] = 0;
  symbolicLinkName->Buffer = buffer;
  // Length leaves out the terminating zero and MaximumLength includes it: a link of 40 characters
  // gives 80 and 82.
  symbolicLinkName->Length = static_cast<USHORT>(bytes);
  symbolicLinkName->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
  {
    std::lock_guard guard(registry().lock);
    bool known = false;
    for (const auto& s : registry().interfaces) known = known || equalNoCase(s.symbolicLink, link);
    // Registering a known link again keeps its entry and enabled state; the caller still gets the
    // name and success.
    if (!known) registry().interfaces.push_back({*interfaceClassGuid, instance, reference, link, false});
  }
  notify();
  return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING symbolicLinkName, BOOLEAN enable) {
  const std::u16string link = fromCounted(symbolicLinkName);
  NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
  bool changed = false;
  {
    std::lock_guard guard(registry().lock);
    // The index operator creates a missing entry, so calls are counted even for links that were
    // never registered and for calls that change nothing.
    auto& calls = registry().calls[upperText(link)];
    ++(enable ? calls.enables : calls.disables);
    for (auto& s : registry().interfaces) {
      if (!equalNoCase(s.symbolicLink, link)) continue;
      if (s.enabled == (enable != 0)) {
        // Windows: enabling twice says the name exists; disabling a disabled one finds no name.
        status = enable ? static_cast<NTSTATUS>(0x40000000) : STATUS_OBJECT_NAME_NOT_FOUND;
      } else {
        s.enabled = enable != 0;
        status = STATUS_SUCCESS;
        changed = true;
      }
    }
  }
  // Runs after the block has released the lock, which notify takes itself.
  if (changed) notify();
  return status;
}
