/*
 * Finds a device by name in the system configuration and derives its numeric ids from the
 * properties of the item found. The public findDevice and findDeviceNoPreset overloads all end in
 * lookup; they differ in converting the name from a code page first and in presetting the claim
 * flag. lookup normalizes the name, fetches the item and reads its properties one after another,
 * with the status carried through so that an error stops the later reads. At the end a missing
 * item is turned into the error code given to the constructor, or into no error when that code is
 * 0.
 */
#include "qoslid/DeviceFinder.h"

#include <qosysapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "../shared/reports.h"
#include "finder_reports.h"
#include "qohtl/basic_string.h"
#include "qoslid/normalizeResourceName.h"
#include "qoslid/sysapi_framework_mgr.h"
#include "qosstutf8/code_pages.h"
#include "qosstutf8/utf8_compare.h"
#include "sysapicpp/com_object.h"
#include "sysapicpp/text.h"

namespace qoslid {
namespace {

constexpr ULONG kTagProductId = 0x103E000;
constexpr ULONG kTagProductIdFallback = 0x1005000;
constexpr ULONG kTagSimulated = 0x1009000;
constexpr ULONG kTagIdentifier = 0x1022000;
constexpr ULONG kTagExpertCount = 0x101C000;
// Base of a run of tags, one for each listed expert: with a count of 2 the names are at 0x101E000
// and 0x101E001.
constexpr ULONG kTagExpertName = 0x101E000;  // + index
constexpr ULONG kTagConnectionKind = 0x1002000;
constexpr ULONG kTagPciBus = 0x1018000;
constexpr ULONG kTagPciDevice = 0x1019000;
constexpr ULONG kTagPciFunction = 0x101A000;
constexpr ULONG kTagSerialNumber = 0x1007000;
constexpr std::uint32_t kConnectionPci = 1;
constexpr const char* kDataAcquisitionExpert = "velqa";
// Also reported when an item has no product id, which is how that case reaches the not-found
// branch at the end of lookup.
constexpr std::int32_t kItemNotFound = static_cast<std::int32_t>(VKSYS_E_ITEM_NOT_FOUND);

// Returns false only after the failure is in the status, so callers can chain reads and simply
// leave.
bool read(HRESULT hr, qoerr::Status& status) {
    if (SUCCEEDED(hr)) return true;
    detail::reportHresult(status, static_cast<std::int32_t>(hr));
    return false;
}

// productId is written only on success; on failure the caller's value stays.
void readProductId(IvkSysPropertyBag* item, std::uint32_t& productId, qoerr::Status& status) {
    ULONG value = 0;
    HRESULT hr = item->GetU32(kTagProductId, &value);
    // Only a missing tag leads to the second one; another failure is kept and reported as it is.
    if (hr == VKSYS_E_TAG_NOT_FOUND) hr = item->GetU32(kTagProductIdFallback, &value);
    if (hr == VKSYS_E_TAG_NOT_FOUND) {
        detail::reportHresult(status, kItemNotFound);
        return;
    }
    if (read(hr, status)) productId = value;
}

// Step of the claim: the item is the data-acquisition driver's when its expert is listed.
bool listedByDataAcquisition(IvkSysPropertyBag* item, qoerr::Status& status) {
    // A count of 0 skips the loop and returns false. False also stands for a failed read, so the
    // caller has to check the status to tell them apart.
    LONG count = 0;
    if (!read(item->GetI32(kTagExpertCount, &count), status)) return false;
    for (LONG index = 0; index < count; ++index) {
        BSTR name = nullptr;
        if (!read(item->GetString(kTagExpertName + static_cast<ULONG>(index), &name), status)) return false;
        const std::string text = sysapicpp::toUtf8(name);
        // The string belongs to this function once GetString has succeeded, so it is freed right
        // after the copy, before the early return below.
        SysFreeString(name);
        const char* expert = kDataAcquisitionExpert;
        if (utf8_compareNoCase(text.data(), text.data() + text.size(), expert, expert + std::strlen(expert)) == 0) {
            return true;
        }
    }
    return false;
}

// "%x" of the serial number property, which must fit 32 bits.
void readSerialNumber(IvkSysPropertyBag* item, std::int32_t& serial, qoerr::Status& status) {
    BSTR value = nullptr;
    if (!read(item->GetString(kTagSerialNumber, &value), status)) return;
    const std::string text = sysapicpp::toUtf8(value);
    SysFreeString(value);
    // From here on an empty or malformed text leaves 0, while a property that could not be read
    // leaves the caller's value. Empty text is not an error.
    serial = 0;
    if (text.empty()) return;
    qohtl::BasicString multibyte;
    // A status of its own, so that a failed conversion is reported as the software fault below
    // instead of with its own code.
    qoerr::Status conversion;
    qosstutf8::utf8ToMbs(text.c_str(), 0, multibyte, conversion);
    if (conversion.isError()) {
        detail::reportSoftwareFault(status, "apalStatusSoftwareFault", "Memory full");
        return;
    }
    // Leading white space is skipped by hand so that the sign test below looks at the first real
    // character.
    const char* digits = multibyte.c_str();
    while (*digits == ' ' || (*digits >= '\t' && *digits <= '\r')) ++digits;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // look like a failure.
    errno = 0;
    const unsigned long long number = std::strtoull(digits, &end, 16);
    // strtoull accepts a minus sign and negates in unsigned arithmetic: "-FFFFFFFFFFFFFFFF" would
    // come out as 1 and pass the range check.
    const bool negative = *digits == '-';
    // Only an empty match is refused, not trailing text: "12G" gives 0x12.
    if (end == digits || errno == ERANGE || negative || number > 0xFFFFFFFFull) {
        detail::reportSoftwareFault(status, "apalStatusSoftwareFault", "Integer not found in string!");
        return;
    }
    // Keeps the 32 bits as they are, so "FFFFFFFF" becomes -1.
    serial = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

// Stands in for the identifier when that is zero, by building the id from where the device sits on
// the bus. It works only for a PCI connection; another kind is a software fault. Returns 0 when a
// read fails.
std::uint32_t pciLocationId(IvkSysPropertyBag* item, qoerr::Status& status) {
    ULONG kind = 0;
    if (!read(item->GetU32(kTagConnectionKind, &kind), status)) return 0;
    if (kind != kConnectionPci) {
        detail::reportSoftwareFault(status, "apalStatusSoftwareFault");
        return 0;
    }
    ULONG bus = 0;
    ULONG device = 0;
    ULONG function = 0;
    if (!read(item->GetU32(kTagPciBus, &bus), status) || !read(item->GetU32(kTagPciDevice, &device), status) ||
        !read(item->GetU32(kTagPciFunction, &function), status)) {
        return 0;
    }
    // The key kind differs from the one used for identifiers, which tells deviceIdOf which sort of
    // key it is given.
    return deviceIdOf(kKeyKindPciLocation, pciLocationKey(bus, device, function), status);
}

// The caller's name, in the code page of language, as UTF-8; false (with the error in the status)
// for a null name or one that does not convert.
bool utf8Name(const char* name, std::int32_t language, qohtl::BasicString& utf8, qoerr::Status& status) {
    if (status.isError()) return false;
    if (name == nullptr) {
        detail::reportInvalidResourceName(status, "kSidlInvalidResourceName");
        return false;
    }
    qosstutf8::mbsToUtf8(name, static_cast<std::uint32_t>(language), utf8, status);
    return !status.isError();
}

}  // namespace

// A code of 0 makes a missing device a quiet result: lookup then returns false with a clear
// status.
DeviceFinder::DeviceFinder(std::int32_t errorCodeIfResourceNotFound, std::u16string expertName)
    : errorCodeIfResourceNotFound_(errorCodeIfResourceNotFound), expertName_(std::move(expertName)) {}

// claimFlag goes both in and out: it becomes 0 when the data-acquisition expert is listed, and 1
// only if it is still -1 at the end, so another incoming value survives. The result says whether
// an item was found, not whether all reads worked: it can be true with an error in the status.
bool DeviceFinder::lookup(const char* name, std::uint32_t& deviceId, std::uint32_t& productId,
                          std::int32_t& claimFlag, qoerr::Status& status, const DeviceLookupExtras& extras) {
    if (status.isError()) return false;
    if (name == nullptr) {
        detail::reportInvalidResourceName(status, "kSidlInvalidResourceName");
        return false;
    }
    deviceId = 0;
    std::vector<char> normalized;
    try {
        // Sized for the input and its NUL, which relies on normalization not making the name
        // longer.
        normalized.resize(std::strlen(name) + 1);
    } catch (const std::bad_alloc&) {
        detail::reportInvalidResourceName(status, "kSidlInitialization");
        return false;
    }
    qoslid::normalizeResourceName(name, normalized.data(), true, true, status);
    if (status.isError()) return false;
    const std::u16string wideName = sysapicpp::toUtf16(normalized.data());

    startFramework(expertName_.c_str(), status);
    IvkSysPropertyBag* found = nullptr;
    findItemByName(wideName.c_str(), &found, status);
    const auto item = sysapicpp::ComPtr<IvkSysPropertyBag>::attach(found);

    if (item) {
        readProductId(item.get(), productId, status);
        if (extras.simulated != nullptr && !status.isError()) {
            BOOL simulated = FALSE;
            // Only the value 1 counts as simulated, not just a nonzero one.
            if (read(item->GetBool(kTagSimulated, &simulated), status)) *extras.simulated = simulated == 1;
        }
        DeviceKey identifier{};
        bool identifierRead = !status.isError();
        if (identifierRead) {
            GUID guid{};
            // A failed read matters only to a caller that asked for the key: it is then reported
            // and the remaining reads are skipped. Otherwise the identifier stays zero and the PCI
            // location is used below.
            const HRESULT hr = item->GetGuid(kTagIdentifier, &guid);
            if (SUCCEEDED(hr)) {
                static_assert(sizeof(GUID) == 16);
                std::memcpy(identifier.data(), &guid, 16);
            } else if (extras.key != nullptr) {
                read(hr, status);
                identifierRead = false;
            }
        }
        if (identifierRead) {
            const bool zero = identifier == DeviceKey{};
            if (!zero) deviceId = deviceIdOf(kKeyKindIdentifier, identifier, status);
            if (extras.key != nullptr) *extras.key = identifier;
            if (!status.isError() && listedByDataAcquisition(item.get(), status)) claimFlag = 0;
            // Runs after the claim check, so a device without an identifier can still be claimed
            // even if its location cannot be read.
            if (zero && !status.isError()) deviceId = pciLocationId(item.get(), status);
            if (extras.serial != nullptr && !status.isError()) readSerialNumber(item.get(), *extras.serial, status);
        }
    }

    // Covers a missing item and an item without a product id. The old code is put into text first,
    // because clear wipes it. In the second case the item exists, so the function goes on, settles
    // the claim flag and returns true.
    if (!item || status.code == kItemNotFound) {
        const std::string original = "Original error: " + std::to_string(status.code);
        status.clear();
        if (errorCodeIfResourceNotFound_ != 0) {
            detail::reportNotFound(status, errorCodeIfResourceNotFound_, original.c_str());
        }
        if (!item) return false;
    }
    // Still -1 means that the expert was not listed or the check was not reached.
    if (claimFlag == -1) claimFlag = 1;
    return true;
}

void DeviceFinder::findDevice(const char* name, std::uint32_t& deviceId, std::uint32_t& productId,
                              std::int32_t& claimFlag, qoerr::Status& status, std::int32_t* found,
                              const DeviceLookupExtras& extras, std::int32_t language) {
    qohtl::BasicString utf8;
    if (!utf8Name(name, language, utf8, status)) return;
    findDevice(utf8.c_str(), deviceId, productId, claimFlag, status, found, extras);
}

void DeviceFinder::findDevice(const char* name, std::uint32_t& deviceId, std::uint32_t& productId,
                              std::int32_t& claimFlag, qoerr::Status& status, std::int32_t* found,
                              const DeviceLookupExtras& extras) {
    if (status.isError()) return;
    // Presets the flag so that lookup settles it as 0 or 1 once an item is found; after a miss it
    // stays -1.
    claimFlag = -1;
    // 0 signals success, and nothing is written on a miss, so the caller can only notice one if it
    // set another value beforehand.
    if (lookup(name, deviceId, productId, claimFlag, status, extras) && found != nullptr) *found = 0;
}

void DeviceFinder::findDeviceNoPreset(const char* name, std::uint32_t& deviceId, std::uint32_t& productId,
                                      std::int32_t& claimFlag, qoerr::Status& status,
                                      const DeviceLookupExtras& extras, std::int32_t language) {
    // Holds the converted name for the whole call, since lookup receives a pointer into it.
    qohtl::BasicString utf8;
    if (!utf8Name(name, language, utf8, status)) return;
    lookup(utf8.c_str(), deviceId, productId, claimFlag, status, extras);
}

bool DeviceFinder::findDeviceNoPreset(const char* name, std::uint32_t& deviceId, std::uint32_t& productId,
                                      std::int32_t& claimFlag, qoerr::Status& status,
                                      const DeviceLookupExtras& extras) {
    // Passes on whether an item was found, which the overload with a language drops.
    return lookup(name, deviceId, productId, claimFlag, status, extras);
}

void DeviceFinder::findDeviceIds(const char* name, std::int32_t& first, std::int32_t& second, std::int32_t& third,
                                 std::int32_t& fourth, qoerr::Status& status) {
    if (status.isError()) return;
    if (name == nullptr) {
        detail::reportInvalidResourceName(status, "kSidlInvalidResourceName");
        return;
    }
    detail::reportNotFound(status, errorCodeIfResourceNotFound_, nullptr);
    first = second = third = fourth = 0;
}

void DeviceFinder::normalizeResourceName(const char* name, char* buffer, bool stripPrefix, bool cutSuffix,
                                         qoerr::Status& status) {
    // The caller supplies the buffer without a size; lookup gives its own one strlen(name) + 1
    // bytes.
    qoslid::normalizeResourceName(name, buffer, stripPrefix, cutSuffix, status);
}

}  // namespace qoslid
