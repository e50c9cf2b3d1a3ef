// The registry's file-backed tree: <machine root>/registry/store, read and written whole under a
// lock on <machine root>/registry/lock (flock: shared for readers, exclusive for writers), so
// every process and thread sees each change whole and none is lost.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace standin {

struct RegistryValue {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

struct RegistryKey {
  std::u16string name;
  bool isVolatile = false;
  ULONGLONG lastWrite = 0;
  std::vector<RegistryValue> values;                    // in creation order
  std::vector<std::unique_ptr<RegistryKey>> subkeys;    // sorted without regard to case

  RegistryKey* findSubkey(std::u16string_view name) const;
  RegistryKey& addSubkey(std::u16string name, bool isVolatile);  // keeps the order
  RegistryValue* findValue(std::u16string_view name);
};

// Runs an operation on the tree. Readers get the tree as stored; a writer's changes are saved
// only when it returns ERROR_SUCCESS. A damaged store fails every operation with ERROR_BADKEY and
// is never overwritten.
class RegistryStore {
 public:
  template <typename Operation>
  static LSTATUS read(Operation operation) {
    return run(false, [&](RegistryKey& root) { return operation(static_cast<const RegistryKey&>(root)); });
  }
  template <typename Operation>
  static LSTATUS write(Operation operation) {
    return run(true, [&](RegistryKey& root) { return operation(root); });
  }

 private:
  template <typename Operation>
  static LSTATUS run(bool exclusive, Operation&& operation) {
    struct Adapter {
      static LSTATUS call(void* context, RegistryKey& root) { return (*static_cast<Operation*>(context))(root); }
    };
    return runWith(exclusive, &Adapter::call, &operation);
  }
  static LSTATUS runWith(bool exclusive, LSTATUS (*call)(void*, RegistryKey&), void* context);
};

// Serialised form (little-endian), exposed for tests of damaged files.
std::vector<std::uint8_t> serializeRegistry(const RegistryKey& root);
bool parseRegistry(const std::vector<std::uint8_t>& bytes, RegistryKey& root);

}  // namespace standin
