// Reg* calls over the file-backed store. Key handles live in the process handle table; a handle
// names a key by its path, so a key deleted meanwhile answers ERROR_KEY_DELETED.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "handle_table.h"
#include "registry_store.h"
#include "standin/registry_admin.h"
#include "text.h"

namespace standin {
namespace {

// Counted in UTF-16 units for one path component, without a terminator; splitSubkey checks each
// part against it, not the whole path.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;
constexpr REGSAM kAllKeyRights = KEY_ALL_ACCESS;

using KeyPath = std::vector<std::u16string>;

// What a registry handle points at: a path from the hive down and the rights granted when it was
// opened. It holds no pointer into the tree, so each call looks the key up again and notices a
// deletion. Neither field changes after construction.
class RegistryKeyObject final : public HandleObject {
 public:
  RegistryKeyObject(KeyPath path, REGSAM access)
      : HandleObject(HandleKind::RegistryKey), path_(std::move(path)), access_(access) {}
  // Registry handles are closed through RegCloseKey, which first checks that the handle is of the
  // registry kind.
  bool closableByCloseHandle() const override { return false; }
  const KeyPath& path() const { return path_; }
  REGSAM access() const { return access_; }

 private:
  KeyPath path_;
  // Already passed through effectiveAccess, so the rights checks can test specific KEY_ bits and
  // need not consider generic ones.
  REGSAM access_;
};

// A copy of what a handle stands for, taken before the store is entered, so the work that follows
// does not depend on the handle object staying alive.
struct OpenedKey {
  KeyPath path;
  REGSAM access = 0;
};

// Turns a handle into a path and rights without touching the store, so success does not mean that
// the key still exists; keyOf or findKey settles that later, under the lock.
LSTATUS resolveHandle(HKEY key, OpenedKey& opened) {
  const auto value = reinterpret_cast<ULONG_PTR>(key);
  static const char16_t* const kHives[] = {u"HKCR", u"HKCU", u"HKLM", u"HKU"};
  // The four predefined handles are plain numbers rather than table entries. The offset from
  // 0x80000000 indexes kHives: 0x80000002 gives 2, hence HKLM. The order of that array must
  // therefore match the handle values.
  if (value >= 0x80000000u && value <= 0x80000003u) {
    opened.path = {kHives[value - 0x80000000u]};
    opened.access = kAllKeyRights;
    return ERROR_SUCCESS;
  }
  auto object = lookupHandleAs<RegistryKeyObject>(key, HandleKind::RegistryKey);
  if (!object) return ERROR_INVALID_HANDLE;
  opened.path = object->path();
  opened.access = object->access();
  return ERROR_SUCCESS;
}

// Replaces the generic bits by the specific rights they stand for and keeps the other bits as they
// are. GENERIC_READ | KEY_WOW64_32KEY, for example, becomes KEY_READ | KEY_WOW64_32KEY. Without
// this step a key opened with GENERIC_READ would fail the KEY_QUERY_VALUE test in withValue.
REGSAM effectiveAccess(REGSAM access) {
  REGSAM result = access & ~static_cast<REGSAM>(GENERIC_READ | GENERIC_WRITE | GENERIC_ALL | 0x02000000u);
  if ((access & GENERIC_READ) != 0) result |= KEY_READ;
  if ((access & GENERIC_WRITE) != 0) result |= KEY_WRITE;
  if ((access & (GENERIC_ALL | 0x02000000u)) != 0) result |= KEY_ALL_ACCESS;  // also MAXIMUM_ALLOWED
  return result;
}

// Splits "a\b\c"; null or "" is the key itself. A leading or doubled backslash is refused.
LSTATUS splitSubkey(const char16_t* subKey, KeyPath& parts) {
  parts.clear();
  if (subKey == nullptr || *subKey == 0) return ERROR_SUCCESS;
  std::u16string_view rest(subKey);
  if (rest.front() == u'\\') return ERROR_BAD_PATHNAME;
  // One trailing backslash is tolerated, so "a\b\" equals "a\b". With two of them the second
  // survives this line and leaves an empty last part, which the loop refuses.
  if (rest.back() == u'\\') rest.remove_suffix(1);
  std::size_t start = 0;
  // For "a\b" the first round finds the separator at 1, stores "a" and moves start to 2; the
  // second finds no separator, stores "b" and leaves the loop. On an error parts may already hold
  // the earlier components, so callers must not use it then.
  while (start <= rest.size()) {
    const std::size_t end = rest.find(u'\\', start);
    const std::u16string_view part = rest.substr(start, end == std::u16string_view::npos ? rest.npos : end - start);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    parts.emplace_back(part);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// The 32-bit view of HKLM\SOFTWARE lives under HKLM\SOFTWARE\WOW6432Node.
void applyView(KeyPath& path, REGSAM access) {
  // A path that is just a hive has no second component to compare, so it is left alone in either
  // view.
  if ((access & KEY_WOW64_32KEY) == 0 || path.size() < 2) return;
  if (!equalNoCase16(path[0], u"HKLM") || !equalNoCase16(path[1], u"SOFTWARE")) return;
  // A path that already names the node is not redirected twice; this matters for subkeys opened
  // through a handle that was itself opened in the 32-bit view.
  if (path.size() >= 3 && equalNoCase16(path[2], u"WOW6432Node")) return;
  // HKLM\SOFTWARE\Foo becomes HKLM\SOFTWARE\WOW6432Node\Foo. The node is an ordinary path
  // component from here on: openKey fails if it is missing, while createKey makes it on the way.
  path.insert(path.begin() + 2, u"WOW6432Node");
}

// Walks from the root one component at a time, the hive being the first; an empty path yields the
// root itself. The pointer belongs to the tree and must not be kept beyond the store callback that
// supplied the root.
const RegistryKey* findKey(const RegistryKey& root, const KeyPath& path) {
  const RegistryKey* key = &root;
  for (const auto& part : path) {
    key = key->findSubkey(part);
    if (key == nullptr) return nullptr;
  }
  return key;
}
// Shares the walk with the const overload. Casting const away is sound because the root came in as
// non-const.
RegistryKey* findKey(RegistryKey& root, const KeyPath& path) {
  return const_cast<RegistryKey*>(findKey(static_cast<const RegistryKey&>(root), path));
}

// The key of a handle in the tree, or ERROR_KEY_DELETED when it is gone.
template <typename Root>
LSTATUS keyOf(Root& root, const OpenedKey& opened, decltype(findKey(root, opened.path))& key) {
  // Root is const inside RegistryStore::read and non-const inside write; the type of key follows
  // from the matching findKey overload, so a reader cannot obtain a mutable key.
  key = findKey(root, opened.path);
  return key == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// Current time as one 64-bit count of 100-nanosecond units, the form in which lastWrite is kept;
// writeTime splits it again.
ULONGLONG now() {
  FILETIME time;
  GetSystemTimeAsFileTime(&time);
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void writeTime(ULONGLONG time, PFILETIME out) {
  if (out == nullptr) return;
  out->dwLowDateTime = static_cast<DWORD>(time);
  out->dwHighDateTime = static_cast<DWORD>(time >> 32);
}

// The types whose data the A functions convert between the ANSI code page and UTF-16. Data of
// other types passes through byte for byte.
bool isText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Gives null when no handle could be inserted; openKey and createKey turn that into
// ERROR_NO_SYSTEM_RESOURCES.
HKEY newKeyHandle(KeyPath path, REGSAM access) {
  return reinterpret_cast<HKEY>(insertHandle(std::make_shared<RegistryKeyObject>(std::move(path), access)));
}

// Copies data with the size protocol of RegQueryValueEx / RegEnumValue.
LSTATUS deliverData(const std::vector<std::uint8_t>& bytes, LPBYTE data, LPDWORD dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  // With neither buffer nor size the call still succeeds, which lets a caller ask just for the
  // type or for the value's existence.
  if (dataSize == nullptr) return ERROR_SUCCESS;
  const DWORD needed = static_cast<DWORD>(bytes.size());
  if (data == nullptr) {
    *dataSize = needed;
    return ERROR_SUCCESS;
  }
  // Nothing is copied when the buffer is too small, but the caller learns the size to retry with.
  // For 6 stored bytes and a size of 4, the size becomes 6 and the buffer stays untouched.
  if (*dataSize < needed) {
    *dataSize = needed;
    return ERROR_MORE_DATA;
  }
  // An empty vector may have a null data pointer, so memcpy is skipped for zero bytes.
  if (needed != 0) std::memcpy(data, bytes.data(), needed);
  *dataSize = needed;
  return ERROR_SUCCESS;
}

// Copies a name into a character buffer whose size counts the terminator.
template <typename Char>
LSTATUS deliverName(const std::basic_string<Char>& name, Char* buffer, LPDWORD length) {
  if (buffer == nullptr || length == nullptr) return ERROR_INVALID_PARAMETER;
  // On entry the length includes room for the terminator, on return it does not: a name of 3
  // characters needs at least 4 and reports 3. When the buffer is too small the length is left as
  // it was, unlike in deliverData.
  if (*length <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(Char));
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Gives the raw bytes of the units and adds no terminator; a zero at the end is there just when
// the text itself contains it.
std::vector<std::uint8_t> bytesOf(const std::u16string& text) {
  std::vector<std::uint8_t> bytes(text.size() * 2);
  if (!text.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Stored UTF-16 text as the A form delivers it (ANSI code page); other data unchanged.
std::vector<std::uint8_t> ansiData(const RegistryValue& value) {
  if (!isText(value.type)) return value.data;
  // Two bytes make one unit, so an odd byte at the end is dropped: 7 bytes give 3 units. The bytes
  // are copied rather than cast because a byte vector is not an array of char16_t.
  std::u16string wide(value.data.size() / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), value.data.data(), wide.size() * 2);
  return bytesOf(ansiFromUtf16(wide));
}

std::u16string wide(const char* text) { return text == nullptr ? std::u16string() : utf16FromAnsi(text); }
// Restores the difference between null and "" that the conversion in wide() loses; deleteKey, for
// one, refuses null but accepts "". The result points into converted, which must outlive its use,
// hence the named locals in the A functions.
const char16_t* wideOrNull(const char* text, const std::u16string& converted) {
  return text == nullptr ? nullptr : converted.c_str();
}

// The path of subKey below the key's handle, in the view access asks for.
LSTATUS resolveSubkey(HKEY key, const char16_t* subKey, REGSAM access, OpenedKey& parent, KeyPath& path) {
  if (LSTATUS status = resolveHandle(key, parent); status != ERROR_SUCCESS) return status;
  KeyPath parts;
  if (LSTATUS status = splitSubkey(subKey, parts); status != ERROR_SUCCESS) return status;
  path = parent.path;
  path.insert(path.end(), parts.begin(), parts.end());
  applyView(path, access);
  return ERROR_SUCCESS;
}

// Looks the target up under the store's lock, then makes the handle after the callback has
// returned. The result is set to null first, so a failure past the null check never leaves an old
// handle in it.
LSTATUS openKey(HKEY key, const char16_t* subKey, REGSAM access, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenedKey parent;
  KeyPath path;
  if (LSTATUS status = resolveSubkey(key, subKey, access, parent, path); status != ERROR_SUCCESS) return status;
  KeyPath stored;
  const LSTATUS status = RegistryStore::read([&](const RegistryKey& root) -> LSTATUS {
    // Tells a handle whose own key is gone (ERROR_KEY_DELETED) from a subkey that is simply not
    // there (ERROR_FILE_NOT_FOUND).
    if (findKey(root, parent.path) == nullptr) return ERROR_KEY_DELETED;
    const RegistryKey* node = &root;
    for (const auto& part : path) {
      node = node->findSubkey(part);
      if (node == nullptr) return ERROR_FILE_NOT_FOUND;
      // Collects each name as the store spells it, so the handle's path does not depend on the
      // spelling the caller used.
      stored.push_back(node->name);
    }
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS) return status;
  HKEY handle = newKeyHandle(std::move(stored), effectiveAccess(access));
  if (handle == nullptr) return ERROR_NO_SYSTEM_RESOURCES;
  *result = handle;
  return ERROR_SUCCESS;
}

// Opens each component that exists and creates the missing ones below it in a single store write,
// so "a\b\c" may add up to three keys. One newly made level is enough for the disposition to
// report REG_CREATED_NEW_KEY.
LSTATUS createKey(HKEY key, const char16_t* subKey, DWORD options, REGSAM access, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // Volatile is the one option supported; any other bit is refused rather than ignored.
  if ((options & ~static_cast<DWORD>(REG_OPTION_VOLATILE)) != 0) return ERROR_INVALID_PARAMETER;
  OpenedKey parent;
  KeyPath path;
  if (LSTATUS status = resolveSubkey(key, subKey, access, parent, path); status != ERROR_SUCCESS) return status;
  const bool makeVolatile = (options & REG_OPTION_VOLATILE) != 0;
  KeyPath stored;
  bool created = false;
  const LSTATUS status = RegistryStore::write([&](RegistryKey& root) -> LSTATUS {
    if (findKey(root, parent.path) == nullptr) return ERROR_KEY_DELETED;
    RegistryKey* node = &root;
    for (std::size_t i = 0; i < path.size(); ++i) {
      RegistryKey* next = node->findSubkey(path[i]);
      if (next == nullptr) {
        if (i == 0) return ERROR_INVALID_HANDLE;  // no new hives
        // Checked just where a component is missing, so a handle without this right can still open
        // existing keys through the create call. The right tested is the parent handle's, not the
        // access requested for the new one.
        if ((parent.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
        // A lasting key below a volatile one would vanish with it in removeVolatile, so the
        // combination is refused.
        if (node->isVolatile && !makeVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
        next = &node->addSubkey(path[i], makeVolatile);
        next->lastWrite = now();
        // Adding a subkey counts as a change of the parent, which gets the same time as the new
        // key.
        node->lastWrite = next->lastWrite;
        created = true;
      }
      stored.push_back(next->name);
      node = next;
    }
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS) return status;
  // Made after the write has finished: if no handle can be had, the call fails but the keys it
  // created remain.
  HKEY handle = newKeyHandle(std::move(stored), effectiveAccess(access));
  if (handle == nullptr) return ERROR_NO_SYSTEM_RESOURCES;
  *result = handle;
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// Creates or overwrites one value. Both W and A callers arrive here with data in stored form, that
// is, text already in UTF-16; neither the type nor a terminator is checked.
LSTATUS setValue(HKEY key, const char16_t* name, DWORD type, std::vector<std::uint8_t> bytes) {
  OpenedKey opened;
  if (LSTATUS status = resolveHandle(key, opened); status != ERROR_SUCCESS) return status;
  if ((opened.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  // Null and "" both mean the key's unnamed default value, which is stored under the empty name.
  const std::u16string valueName = name == nullptr ? std::u16string() : std::u16string(name);
  if (valueName.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  return RegistryStore::write([&](RegistryKey& root) -> LSTATUS {
    RegistryKey* node = nullptr;
    if (LSTATUS status = keyOf(root, opened, node); status != ERROR_SUCCESS) return status;
    RegistryValue* value = node->findValue(valueName);
    if (value == nullptr) {
      node->values.push_back({valueName, type, {}});
      // Taken after push_back, since growing the vector may move its elements.
      value = &node->values.back();
    }
    // Type and data are replaced but the name is not, so an existing value keeps the spelling it
    // was created with.
    value->type = type;
    // Moves the captured bytes away, so this callback can supply them just once.
    value->data = std::move(bytes);
    node->lastWrite = now();
    return ERROR_SUCCESS;
  });
}

// Reads one value: found() receives it under the lock.
LSTATUS withValue(HKEY key, const char16_t* name, const std::function<LSTATUS(const RegistryValue&)>& found) {
  OpenedKey opened;
  if (LSTATUS status = resolveHandle(key, opened); status != ERROR_SUCCESS) return status;
  if ((opened.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const std::u16string valueName = name == nullptr ? std::u16string() : std::u16string(name);
  return RegistryStore::read([&](const RegistryKey& root) -> LSTATUS {
    const RegistryKey* node = nullptr;
    if (LSTATUS status = keyOf(root, opened, node); status != ERROR_SUCCESS) return status;
    for (const auto& value : node->values) {
      if (equalNoCase16(value.name, valueName)) return found(value);
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

LSTATUS queryValue(HKEY key, const char16_t* name, LPDWORD type, LPBYTE data, LPDWORD dataSize, bool ansi) {
  return withValue(key, name, [&](const RegistryValue& value) -> LSTATUS {
    // Written before the data is delivered, so the type is valid even when the answer is
    // ERROR_MORE_DATA.
    if (type != nullptr) *type = value.type;
    return deliverData(ansi ? ansiData(value) : value.data, data, dataSize);
  });
}

// Enumerates: pick() receives the key under the lock.
LSTATUS withKey(HKEY key, REGSAM needed, const std::function<LSTATUS(const RegistryKey&)>& pick) {
  OpenedKey opened;
  if (LSTATUS status = resolveHandle(key, opened); status != ERROR_SUCCESS) return status;
  // Every bit of needed must be present, so a caller may ask for several rights at once.
  if ((opened.access & needed) != needed) return ERROR_ACCESS_DENIED;
  return RegistryStore::read([&](const RegistryKey& root) -> LSTATUS {
    const RegistryKey* node = nullptr;
    if (LSTATUS status = keyOf(root, opened, node); status != ERROR_SUCCESS) return status;
    return pick(*node);
  });
}

// One body serves both forms: Char is char for the A function and char16_t for the W one, and the
// size of Char selects the conversion at compile time.
template <typename Char>
LSTATUS enumKey(HKEY key, DWORD index, Char* name, LPDWORD nameLength, Char* className, LPDWORD classLength,
                PFILETIME lastWriteTime) {
  return withKey(key, KEY_ENUMERATE_SUB_KEYS, [&](const RegistryKey& node) -> LSTATUS {
    // The index is a position in the current list. Deleting subkey 0 moves the former subkey 1 to
    // position 0, so a loop that deletes as it enumerates must stay at index 0 or run downwards.
    if (index >= node.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    const RegistryKey& subkey = *node.subkeys[index];
    std::basic_string<Char> text;
    if constexpr (sizeof(Char) == 1) {
      text = ansiFromUtf16(subkey.name);
    } else {
      text = subkey.name;
    }
    if (LSTATUS status = deliverName(text, name, nameLength); status != ERROR_SUCCESS) return status;
    if (classLength != nullptr) {
      // No class names are reported: the buffer gets an empty string, if it has room for one, and
      // the length becomes 0.
      if (className != nullptr && *classLength > 0) className[0] = 0;
      *classLength = 0;
    }
    writeTime(subkey.lastWrite, lastWriteTime);
    return ERROR_SUCCESS;
  });
}

template <typename Char>
LSTATUS enumValue(HKEY key, DWORD index, Char* valueName, LPDWORD valueNameLength, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize) {
  return withKey(key, KEY_QUERY_VALUE, [&](const RegistryKey& node) -> LSTATUS {
    if (index >= node.values.size()) return ERROR_NO_MORE_ITEMS;
    const RegistryValue& value = node.values[index];
    std::basic_string<Char> text;
    if constexpr (sizeof(Char) == 1) {
      text = ansiFromUtf16(value.name);
    } else {
      text = value.name;
    }
    // The name goes first, and its failure leaves type and data untouched. If the data buffer is
    // then too small, the name length has already been changed to exclude the terminator, so the
    // caller must set it again before retrying.
    if (LSTATUS status = deliverName(text, valueName, valueNameLength); status != ERROR_SUCCESS) return status;
    if (type != nullptr) *type = value.type;
    return deliverData(sizeof(Char) == 1 ? ansiData(value) : value.data, data, dataSize);
  });
}

// Removes one key together with its values. An empty subKey names the handle's own key; handles
// that still refer to a deleted key then get ERROR_KEY_DELETED.
LSTATUS deleteKey(HKEY key, const char16_t* subKey, REGSAM access) {
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  OpenedKey parent;
  KeyPath path;
  if (LSTATUS status = resolveSubkey(key, subKey, access, parent, path); status != ERROR_SUCCESS) return status;
  if (path.size() < 2) return ERROR_ACCESS_DENIED;  // a hive itself
  return RegistryStore::write([&](RegistryKey& root) -> LSTATUS {
    if (findKey(root, parent.path) == nullptr) return ERROR_KEY_DELETED;
    // The list entry to erase belongs to the parent, so the path is split into the parent and the
    // last component. With at least two components the parent path is never empty.
    KeyPath owner(path.begin(), path.end() - 1);
    RegistryKey* ownerKey = findKey(root, owner);
    RegistryKey* target = ownerKey == nullptr ? nullptr : ownerKey->findSubkey(path.back());
    if (target == nullptr) return ERROR_FILE_NOT_FOUND;
    if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;  // Windows deletes only leaf keys
    // Compares addresses, so exactly the key found above goes. target dangles from here on and
    // must not be used again.
    std::erase_if(ownerKey->subkeys, [&](const auto& k) { return k.get() == target; });
    ownerKey->lastWrite = now();
    return ERROR_SUCCESS;
  });
}

LSTATUS deleteValue(HKEY key, const char16_t* name) {
  OpenedKey opened;
  if (LSTATUS status = resolveHandle(key, opened); status != ERROR_SUCCESS) return status;
  if ((opened.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const std::u16string valueName = name == nullptr ? std::u16string() : std::u16string(name);
  return RegistryStore::write([&](RegistryKey& root) -> LSTATUS {
    RegistryKey* node = nullptr;
    if (LSTATUS status = keyOf(root, opened, node); status != ERROR_SUCCESS) return status;
    // The number of erased entries tells whether the value existed; the time is changed just when
    // something was removed.
    const auto removed = std::erase_if(node->values, [&](const auto& v) { return equalNoCase16(v.name, valueName); });
    if (removed == 0) return ERROR_FILE_NOT_FOUND;
    node->lastWrite = now();
    return ERROR_SUCCESS;
  });
}

template <typename Char>
LSTATUS queryInfo(HKEY key, LPDWORD classLength, LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                  LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                  PFILETIME lastWriteTime) {
  return withKey(key, KEY_QUERY_VALUE, [&](const RegistryKey& node) -> LSTATUS {
    // Lengths are in characters of the caller's form and exclude the terminator. If the longest
    // subkey name has 8 characters, 8 is reported and RegEnumKeyEx needs a buffer length of 9.
    auto length = [](const std::u16string& name) -> DWORD {
      return static_cast<DWORD>(sizeof(Char) == 1 ? ansiFromUtf16(name).size() : name.size());
    };
    DWORD maxSubKey = 0;
    for (const auto& subkey : node.subkeys) maxSubKey = std::max(maxSubKey, length(subkey->name));
    DWORD maxName = 0;
    DWORD maxData = 0;
    for (const auto& value : node.values) {
      maxName = std::max(maxName, length(value.name));
      maxData = std::max(maxData, static_cast<DWORD>(value.data.size()));
    }
    if (classLength != nullptr) *classLength = 0;
    if (subKeys != nullptr) *subKeys = static_cast<DWORD>(node.subkeys.size());
    if (maxSubKeyLength != nullptr) *maxSubKeyLength = maxSubKey;
    if (maxClassLength != nullptr) *maxClassLength = 0;
    if (values != nullptr) *values = static_cast<DWORD>(node.values.size());
    if (maxValueNameLength != nullptr) *maxValueNameLength = maxName;
    if (maxValueLength != nullptr) *maxValueLength = maxData;
    if (securityDescriptorSize != nullptr) *securityDescriptorSize = 0;
    writeTime(node.lastWrite, lastWriteTime);
    return ERROR_SUCCESS;
  });
}

// Erases before descending: a volatile key takes its whole subtree with it, and the recursion
// visits just the survivors. The key passed in is not tested itself.
void removeVolatile(RegistryKey& key) {
  std::erase_if(key.subkeys, [](const auto& k) { return k->isVolatile; });
  for (auto& subkey : key.subkeys) removeVolatile(*subkey);
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return openKey(key, subKey, access, result);
}
LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  // A named local, because the pointer from wideOrNull refers to its buffer until the W call
  // returns.
  const std::u16string converted = wide(subKey);
  return RegOpenKeyExW(key, wideOrNull(subKey, converted), options, access, result);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM access,
                               const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  return createKey(key, subKey, options, access, result, disposition);
}
LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, REGSAM access,
                               const SECURITY_ATTRIBUTES* attributes, PHKEY result, LPDWORD disposition) {
  const std::u16string converted = wide(subKey);
  return RegCreateKeyExW(key, wideOrNull(subKey, converted), reserved, nullptr, options, access, attributes, result,
                         disposition);
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
  const auto value = reinterpret_cast<ULONG_PTR>(key);
  // Predefined keys own no table entry, so closing one succeeds and it stays usable.
  if (value >= 0x80000000u && value <= 0x80000003u) return ERROR_SUCCESS;
  if (!lookupHandleAs<HandleObject>(key, HandleKind::RegistryKey)) return ERROR_INVALID_HANDLE;
  return static_cast<LSTATUS>(removeHandle(key, false));
}

LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  return queryValue(key, valueName, type, data, dataSize, false);
}
LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  const std::u16string converted = wide(valueName);
  // Sizes are those of the converted text: "ab" with its terminator is stored as 6 bytes and
  // delivered as 3.
  return queryValue(key, wideOrNull(valueName, converted), type, data, dataSize, true);
}

LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  // Null data is accepted with size 0 and stores an empty value; the vector is then built from an
  // empty range.
  if (data == nullptr && dataSize != 0) return ERROR_NOACCESS;
  return setValue(key, valueName, type, std::vector<std::uint8_t>(data, data + dataSize));
}
LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (data == nullptr && dataSize != 0) return ERROR_NOACCESS;
  const std::u16string converted = wide(valueName);
  std::vector<std::uint8_t> bytes(data, data + dataSize);
  // The given size, not a terminator, bounds the text, because REG_MULTI_SZ data has zeros inside
  // it. Three bytes holding "ab" and a terminator become 6 stored bytes.
  if (isText(type)) {
    // Text arrives in the ANSI code page and is kept as UTF-16, as Windows keeps it.
    bytes = bytesOf(utf16FromAnsi(std::string_view(reinterpret_cast<const char*>(data), dataSize)));
  }
  return setValue(key, wideOrNull(valueName, converted), type, std::move(bytes));
}

LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR className,
                             LPDWORD classLength, PFILETIME lastWriteTime) {
  return enumKey<char16_t>(key, index, name, nameLength, className, classLength, lastWriteTime);
}
LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPSTR className,
                             LPDWORD classLength, PFILETIME lastWriteTime) {
  return enumKey<char>(key, index, name, nameLength, className, classLength, lastWriteTime);
}

LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD,
                             LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  return enumValue<char16_t>(key, index, valueName, valueNameLength, type, data, dataSize);
}
LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD, LPDWORD type,
                             LPBYTE data, LPDWORD dataSize) {
  return enumValue<char>(key, index, valueName, valueNameLength, type, data, dataSize);
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM access, DWORD) { return deleteKey(key, subKey, access); }
// Access 0 carries no KEY_WOW64_32KEY bit, so the path is taken as given without redirection.
LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return deleteKey(key, subKey, 0); }
LSTATUS WINAPI RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM access, DWORD reserved) {
  const std::u16string converted = wide(subKey);
  return RegDeleteKeyExW(key, wideOrNull(subKey, converted), access, reserved);
}
LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) { return RegDeleteKeyExA(key, subKey, 0, 0); }

LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName) { return deleteValue(key, valueName); }
LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName) {
  const std::u16string converted = wide(valueName);
  return deleteValue(key, wideOrNull(valueName, converted));
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                                LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                                LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                                PFILETIME lastWriteTime) {
  // Has to come before queryInfo, which sets the length to 0 and would hide that the buffer had
  // room for the empty string.
  if (className != nullptr && classLength != nullptr && *classLength > 0) className[0] = 0;
  return queryInfo<char16_t>(key, classLength, subKeys, maxSubKeyLength, maxClassLength, values, maxValueNameLength,
                             maxValueLength, securityDescriptorSize, lastWriteTime);
}
LSTATUS WINAPI RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                                LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                                LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                                PFILETIME lastWriteTime) {
  if (className != nullptr && classLength != nullptr && *classLength > 0) className[0] = 0;
  return queryInfo<char>(key, classLength, subKeys, maxSubKeyLength, maxClassLength, values, maxValueNameLength,
                         maxValueLength, securityDescriptorSize, lastWriteTime);
}

LSTATUS WINAPI RegFlushKey(HKEY key) {
  OpenedKey opened;
  // Just the handle is checked, not whether its key still exists in the tree.
  return resolveHandle(key, opened);  // every change is already on disk
}

// Drops the volatile keys from all hives in one write, as a restart of Windows would. Handles open
// on them remain in the table and answer ERROR_KEY_DELETED when used to read or set values.
LSTATUS standin_registryClearVolatile() {
  return RegistryStore::write([](RegistryKey& root) -> LSTATUS {
    removeVolatile(root);
    return ERROR_SUCCESS;
  });
}

}  // extern "C"
