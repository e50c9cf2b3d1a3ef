/*
 * Each registry call goes straight to the matching win32 function, and the Win32 error it returns
 * is turned into an NTSTATUS on the way back. The adapter keeps no state, so what one call stores
 * is seen by the next only through the registry itself.
 */
#include "registry_backend.h"

#include "win32_glue.h"

namespace devhost {
namespace {

NTSTATUS toNtStatus(std::uint32_t error) {
  switch (error) {
    case win32::kSuccess: return STATUS_SUCCESS;
    // A missing key and a missing parent path give the same status, so callers cannot tell 2 from
    // 3.
    case win32::kFileNotFound:
    case win32::kPathNotFound: return STATUS_OBJECT_NAME_NOT_FOUND;
    case win32::kAccessDenied: return STATUS_ACCESS_DENIED;
    case win32::kInvalidParameter: return STATUS_INVALID_PARAMETER;
    default: return STATUS_UNSUCCESSFUL;
  }
}

class Win32Registry final : public standin::kernel::RegistryBackend {
 public:
  NTSTATUS createKey(const std::u16string& path, bool isVolatile, bool& created) override {
    return toNtStatus(win32::createKey(path, isVolatile, created));
  }
  NTSTATUS keyExists(const std::u16string& path) override { return toNtStatus(win32::keyExists(path)); }
  NTSTATUS deleteKey(const std::u16string& path) override { return toNtStatus(win32::deleteTree(path)); }
  NTSTATUS setValue(const std::u16string& path, const std::u16string& name, ULONG type, const void* data,
                    ULONG size) override {
    return toNtStatus(win32::setValue(path, name, type, data, size));
  }
};

}  // namespace

std::shared_ptr<standin::kernel::RegistryBackend> makeWin32RegistryBackend() { return std::make_shared<Win32Registry>(); }

}  // namespace devhost
