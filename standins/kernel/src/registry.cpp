// Registry keys of devices and the Zw* calls, over a backend shared with the Win32 stand-in.
#include <map>
#include <mutex>

#include <standin/kernel_power.h>

#include "internal.h"

using namespace standin::kernel;
using namespace standin::kernel::detail;

namespace {

// Used until the host installs the shared store (unit tests of the kernel alone).
class MemoryRegistry final : public RegistryBackend {
 public:
  // An existing key keeps its values, because emplace does not replace an entry; created is then
  // false. Keys form a flat map of full paths, and parents get no entry of their own.
  NTSTATUS createKey(const std::u16string& path, bool, bool& created) override {
    std::lock_guard guard(lock_);
    created = keys_.emplace(upper(path), Values{}).second;
    return STATUS_SUCCESS;
  }
  NTSTATUS keyExists(const std::u16string& path) override {
    std::lock_guard guard(lock_);
    return keys_.contains(upper(path)) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
  }
  NTSTATUS deleteKey(const std::u16string& path) override {
    std::lock_guard guard(lock_);
    const std::u16string key = upper(path);
    // Takes the key and everything below it. The added backslash spares siblings: deleting A\B
    // removes A\B\C but leaves A\BC. A key that is absent also counts as success.
    std::erase_if(keys_, [&](const auto& entry) {
      return entry.first == key || entry.first.starts_with(key + u"\\");
    });
    return STATUS_SUCCESS;
  }
  NTSTATUS setValue(const std::u16string& path, const std::u16string& name, ULONG type, const void* data,
                    ULONG size) override {
    std::lock_guard guard(lock_);
    auto found = keys_.find(upper(path));
    if (found == keys_.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The bytes are copied and replace any earlier value of that name, type included. Names are
    // stored in upper case, as paths are, so lookups ignore case.
    found->second[upper(name)] = {type, std::vector<std::uint8_t>(bytes, bytes + size)};
    return STATUS_SUCCESS;
  }

 private:
  using Values = std::map<std::u16string, std::pair<ULONG, std::vector<std::uint8_t>>>;
  static std::u16string upper(std::u16string text) {
    for (auto& c : text) c = RtlUpcaseUnicodeChar(c);
    return text;
  }
  std::mutex lock_;
  std::map<std::u16string, Values> keys_;
};

struct RegistryState {
  // Guards the backend pointer, the handle table and the counter, but is not held during calls
  // into the backend.
  std::mutex lock;
  std::shared_ptr<RegistryBackend> backend = std::make_shared<MemoryRegistry>();
  std::map<ULONG_PTR, std::u16string> handles;  // open key handle -> path below HKLM
  ULONG_PTR nextHandle = 0x1000;
};
RegistryState& state() {
  static RegistryState* s = new RegistryState();
  return *s;
}

// Hands out a shared copy, so a call in progress keeps its store alive even if setRegistryBackend
// swaps it meanwhile.
std::shared_ptr<RegistryBackend> backend() {
  std::lock_guard guard(state().lock);
  return state().backend;
}

HANDLE newHandle(const std::u16string& path) {
  std::lock_guard guard(state().lock);
  // Advanced before use, so the first handle is 0x1004 and the next 0x1008. Closing a handle does
  // not give its value back for reuse.
  const ULONG_PTR value = state().nextHandle += 4;
  state().handles.emplace(value, path);
  return reinterpret_cast<HANDLE>(value);
}

// Copies the path out so that callers can work without the lock; returns false for a handle that
// is closed or was not issued here.
bool pathOfHandle(HANDLE handle, std::u16string& path) {
  std::lock_guard guard(state().lock);
  auto found = state().handles.find(reinterpret_cast<ULONG_PTR>(handle));
  if (found == state().handles.end()) return false;
  path = found->second;
  return true;
}

// The full key path below HKLM named by object attributes, or an error.
NTSTATUS resolve(POBJECT_ATTRIBUTES attributes, std::u16string& path) {
  if (attributes == nullptr || attributes->ObjectName == nullptr) return STATUS_INVALID_PARAMETER;
  std::u16string name = fromCounted(attributes->ObjectName);
  while (!name.empty() && name.back() == u'\\') name.pop_back();
  if (attributes->RootDirectory != nullptr) {
    std::u16string parent;
    if (!pathOfHandle(attributes->RootDirectory, parent)) return STATUS_INVALID_HANDLE;
    if (name.empty() || name.front() == u'\\') return STATUS_OBJECT_PATH_SYNTAX_BAD;
    path = parent + u"\\" + name;
    return STATUS_SUCCESS;
  }
  const std::u16string machine = u"\\Registry\\Machine\\";
  // The length test also turns away the hive root itself, which would leave an empty path.
  // \registry\machine\SOFTWARE\X passes, since case is ignored, and becomes SOFTWARE\X.
  if (name.size() <= machine.size() || !equalNoCase(name.substr(0, machine.size()), machine)) {
    return STATUS_OBJECT_NAME_NOT_FOUND;  // only the machine hive is served
  }
  path = name.substr(machine.size());
  return STATUS_SUCCESS;
}

}  // namespace

namespace standin::kernel {

RegistryBackend::~RegistryBackend() = default;

// Open handles stay valid, as they hold only paths; from now on those paths are looked up in the
// new store.
void setRegistryBackend(std::shared_ptr<RegistryBackend> newBackend) {
  std::lock_guard guard(state().lock);
  state().backend = std::move(newBackend);
}

std::u16string hardwareKeyPath(const std::u16string& instanceId) {
  return u"SYSTEM\\CurrentControlSet\\Enum\\" + instanceId + u"\\Device Parameters";
}

// A key that already exists is not an error, and whether it was new is dropped.
// IoOpenDeviceRegistryKey only opens this key, so this has to run first for a device.
NTSTATUS createHardwareKey(const std::u16string& instanceId) {
  bool created = false;
  return backend()->createKey(hardwareKeyPath(instanceId), false, created);
}

}  // namespace standin::kernel

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG keyType, ACCESS_MASK, PHANDLE key) {
  *key = nullptr;
  if (keyType != PLUGPLAY_REGKEY_DEVICE) return STATUS_INVALID_PARAMETER;  // driver keys: not provided
  const std::u16string instance = instanceIdOf(device);
  // Empty for a device that is not a physical device object, or one described without an instance
  // id.
  if (instance.empty()) return STATUS_INVALID_DEVICE_REQUEST;
  const std::u16string path = hardwareKeyPath(instance);
  const NTSTATUS status = backend()->keyExists(path);
  if (!NT_SUCCESS(status)) return status;
  *key = newHandle(path);
  return STATUS_SUCCESS;
}

NTSTATUS IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING symbolicLink, ACCESS_MASK, PHANDLE key) {
  *key = nullptr;
  const std::u16string link = fromCounted(symbolicLink);
  bool registered = false;
  // The link must match a known interface, ignoring case; otherwise any string could create a key
  // in the store below.
  for (const auto& state : deviceInterfaces()) registered = registered || equalNoCase(state.symbolicLink, link);
  if (!registered) return STATUS_OBJECT_NAME_NOT_FOUND;
  // The interface's own key, in the shared store; it outlives the host like the device keys.
  const std::u16string path = interfaceKeyPath(link);
  bool created = false;
  // Creates the key when it is missing, unlike the device key, which must already exist.
  const NTSTATUS status = backend()->createKey(path, false, created);
  if (!NT_SUCCESS(status)) return status;
  *key = newHandle(path);
  return STATUS_SUCCESS;
}

// Opens only: a missing key gives the backend's error and leaves the caller's handle null.
NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK, POBJECT_ATTRIBUTES attributes) {
  *key = nullptr;
  std::u16string path;
  NTSTATUS status = resolve(attributes, path);
  if (!NT_SUCCESS(status)) return status;
  status = backend()->keyExists(path);
  if (!NT_SUCCESS(status)) return status;
  *key = newHandle(path);
  return STATUS_SUCCESS;
}

NTSTATUS ZwCreateKey(PHANDLE key, ACCESS_MASK, POBJECT_ATTRIBUTES attributes, ULONG, PUNICODE_STRING, ULONG options,
                     PULONG disposition) {
  *key = nullptr;
  std::u16string path;
  NTSTATUS status = resolve(attributes, path);
  if (!NT_SUCCESS(status)) return status;
  bool created = false;
  // Only the volatile bit of the options reaches the backend.
  status = backend()->createKey(path, (options & REG_OPTION_VOLATILE) != 0, created);
  if (!NT_SUCCESS(status)) return status;
  // The caller may pass null when it does not care whether the key is new.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *key = newHandle(path);
  return STATUS_SUCCESS;
}

// The handle stays in the table after the key is gone and still has to be closed with ZwClose.
NTSTATUS ZwDeleteKey(HANDLE key) {
  std::u16string path;
  if (!pathOfHandle(key, path)) return STATUS_INVALID_HANDLE;
  return backend()->deleteKey(path);
}

NTSTATUS ZwSetValueKey(HANDLE key, PUNICODE_STRING valueName, ULONG, ULONG type, PVOID data, ULONG dataSize) {
  std::u16string path;
  if (!pathOfHandle(key, path)) return STATUS_INVALID_HANDLE;
  // Type and bytes go to the backend as given, without checking that they fit each other.
  return backend()->setValue(path, fromCounted(valueName), type, data, dataSize);
}

NTSTATUS ZwClose(HANDLE handle) {
  std::lock_guard guard(state().lock);
  // Only the table entry goes; the key and its values stay in the store. Closing the same handle
  // twice returns STATUS_INVALID_HANDLE the second time.
  return state().handles.erase(reinterpret_cast<ULONG_PTR>(handle)) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}
