/*
 * Writes a list of typed properties as values of a registry subkey that is deleted and created
 * anew on each call. writeProperties opens the subkey and passes the records one by one to
 * writeRecord, which chooses the registry type and converts names and texts to UTF-16 through
 * tWideText. The first failure is put in the shared status and ends the list, while values written
 * before it remain.
 */
#include <cstring>

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/property.h"
#include "qoapal/kernel/status_conversion.h"

namespace nQOAPAL000 {

namespace {

constexpr const char* kSource = "qoapal/protons/driver/tWinRegistryKey";

// A counted UTF-16 copy of an 8-bit text, NUL included in the buffer; freed by the holder.
class tWideText {
public:
    // TRUE makes the conversion allocate the buffer that the destructor frees. Call it once per
    // object, since a second call would overwrite the pointer to the first buffer.
    bool convert(const char* text) noexcept {
        ANSI_STRING narrow;
        RtlInitAnsiString(&narrow, text);
        return NT_SUCCESS(RtlAnsiStringToUnicodeString(&wide_, &narrow, TRUE));
    }
    ~tWideText() {
        if (wide_.Buffer != nullptr) RtlFreeUnicodeString(&wide_);
    }
    UNICODE_STRING& get() noexcept { return wide_; }

private:
    UNICODE_STRING wide_{};
};

// Writes one record; false when the list must stop (status set).
bool writeRecord(HANDLE key, const tProperty& record, nQOAPALS100::tStatus& status) noexcept {
    ULONG type = REG_NONE;
    switch (record.typeCode) {
        case kTypeSigned32:
        case kTypeUnsigned32: type = REG_DWORD; break;
        case kTypeSigned64:
        case kTypeUnsigned64: type = REG_QWORD; break;
        case kTypeText: type = REG_SZ; break;
        case kTypeBinary: type = REG_BINARY; break;
        default: return true;  // a type this writer does not know is skipped
    }
    tWideText name;
    // A null name is reported with the same code as a failed conversion.
    if (record.name == nullptr || !name.convert(record.name)) {
        recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, __LINE__);
        return false;
    }
    NTSTATUS result = STATUS_SUCCESS;
    if (type == REG_DWORD) {
        // Keeps the low 32 bits: 0x100000005 is stored as 5.
        ULONG value = static_cast<ULONG>(record.value);
        result = ZwSetValueKey(key, &name.get(), 0, type, &value, sizeof value);
    } else if (type == REG_QWORD) {
        uint64_t value = record.value;
        result = ZwSetValueKey(key, &name.get(), 0, type, &value, sizeof value);
    } else if (type == REG_SZ) {
        tWideText text;
        // For text, value carries the address of the string rather than a number.
        const char* narrow = reinterpret_cast<const char*>(static_cast<uintptr_t>(record.value));
        if (narrow == nullptr || !text.convert(narrow)) {
            recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, __LINE__);
            return false;
        }
        // Length counts bytes without the terminator, which REG_SZ data should include: "abc" has
        // Length 6 and is written as 8 bytes.
        result = ZwSetValueKey(key, &name.get(), 0, type, text.get().Buffer,
                               static_cast<ULONG>(text.get().Length + sizeof(WCHAR)));
    } else {
        // For binary, data points to the bytes and the low 32 bits of value give their count.
        result = ZwSetValueKey(key, &name.get(), 0, type, const_cast<void*>(record.data),
                               static_cast<ULONG>(record.value & 0xFFFFFFFFu));
    }
    if (!NT_SUCCESS(result)) {
        setStatusFromNtStatus(result, status, kSource, __LINE__);
        return false;
    }
    return true;
}

}  // namespace

void tWinRegistryKey::writeProperties(HANDLE parent, const char16_t* name, tProperty* const* list,
                                      nQOAPALS100::tStatus& status) noexcept {
    UNICODE_STRING subkeyName;
    RtlInitUnicodeString(&subkeyName, name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &subkeyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, parent, nullptr);

    // The subkey is re-created, so nothing of an earlier write stays; failures here do not count.
    HANDLE old = nullptr;
    if (NT_SUCCESS(ZwOpenKey(&old, KEY_ALL_ACCESS, &attributes))) {
        // The key disappears when its last handle is closed, so the close has to come before
        // ZwCreateKey.
        ZwDeleteKey(old);
        ZwClose(old);
    }
    // Checked after the deletion, so a call that arrives with a fatal status still removes the old
    // subkey but writes nothing.
    if (status.isFatal()) return;
    HANDLE key = nullptr;
    // A volatile key is kept in memory and does not survive a restart.
    const NTSTATUS created =
        ZwCreateKey(&key, KEY_WRITE, &attributes, 0, nullptr, REG_OPTION_VOLATILE, nullptr);
    if (!NT_SUCCESS(created)) {
        setStatusFromNtStatus(created, status, kSource, __LINE__);
        return;
    }
    // A null entry ends the list; a null list leaves the new subkey empty.
    for (tProperty* const* at = list; at != nullptr && *at != nullptr && status.isNotFatal(); ++at) {
        if (!writeRecord(key, **at, status)) break;
    }
    ZwClose(key);
}

}  // namespace nQOAPAL000
