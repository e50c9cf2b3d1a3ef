// The in-memory property bag: typed values by tag, modified marks, a lock a caller may keep, and
// copies from any bag.
#pragma once

#include <qosysapi.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "sysapicpp/com_object.h"
#include "sysapicpp/property_values.h"

class CvkDynamicPropertyBag : public IvkSysPropertyBag4, public virtual CQOComObjectRootEx<CQOComMultiThreadModelNoCS> {
public:
    static const InterfaceMapEntry* interfaceMap();

    // An empty bag with no reference (the caller takes the first); E_OUTOFMEMORY, E_POINTER.
    static HRESULT create(CQOComObject<CvkDynamicPropertyBag>** out) noexcept;
    // An empty bag with one reference for the caller.
    static HRESULT create(IvkSysPropertyBag4** out) noexcept;

    CvkDynamicPropertyBag() = default;
    ~CvkDynamicPropertyBag() override;

    // Replaces the content by the source's; the marks become the source's marks (none when the
    // source cannot tell them). A failure keeps what was copied so far.
    HRESULT copyFrom(IvkSysPropertyBag* source) noexcept;

    HRESULT STDMETHODCALLTYPE EnumerateTags(IvkSysEnumPropertyTag** tags) override;
    HRESULT STDMETHODCALLTYPE HasTag(ULONG tag) override;
    HRESULT STDMETHODCALLTYPE GetTagType(ULONG tag, ULONG* type) override;
    HRESULT STDMETHODCALLTYPE RemoveTag(ULONG tag) override;
    HRESULT STDMETHODCALLTYPE Clear() override;
    HRESULT STDMETHODCALLTYPE SetBool(ULONG tag, BOOL value) override;
    HRESULT STDMETHODCALLTYPE SetI32(ULONG tag, LONG value) override;
    HRESULT STDMETHODCALLTYPE SetU32(ULONG tag, ULONG value) override;
    HRESULT STDMETHODCALLTYPE SetDouble(ULONG tag, double value) override;
    HRESULT STDMETHODCALLTYPE SetGuid(ULONG tag, const GUID* value) override;
    HRESULT STDMETHODCALLTYPE SetString(ULONG tag, const OLECHAR* value) override;
    HRESULT STDMETHODCALLTYPE SetTimestampFields(ULONG tag, const vkSysAttrTimestampFields* value) override;
    HRESULT STDMETHODCALLTYPE GetBool(ULONG tag, BOOL* value) override;
    HRESULT STDMETHODCALLTYPE GetI32(ULONG tag, LONG* value) override;
    HRESULT STDMETHODCALLTYPE GetU32(ULONG tag, ULONG* value) override;
    HRESULT STDMETHODCALLTYPE GetDouble(ULONG tag, double* value) override;
    HRESULT STDMETHODCALLTYPE GetGuid(ULONG tag, GUID* value) override;
    HRESULT STDMETHODCALLTYPE GetString(ULONG tag, BSTR* value) override;
    HRESULT STDMETHODCALLTYPE GetTimestampFields(ULONG tag, vkSysAttrTimestampFields* value) override;
    HRESULT STDMETHODCALLTYPE Clone(IvkSysPropertyBag** copy) override;
    HRESULT STDMETHODCALLTYPE ClearModifiedTags() override;
    HRESULT STDMETHODCALLTYPE EnumerateModifiedTags(IvkSysEnumPropertyTag** tags) override;
    HRESULT STDMETHODCALLTYPE GetTimestamp(ULONG tag, vkSysAttrTimestampUTC* value) override;
    HRESULT STDMETHODCALLTYPE SetTimestamp(ULONG tag, const vkSysAttrTimestampUTC* value) override;
    HRESULT STDMETHODCALLTYPE Lock() override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE ClearModifiedTag(ULONG tag, BOOL* anyLeft) override;
    HRESULT STDMETHODCALLTYPE MarkTagModified(ULONG tag) override;

private:
    using Guard = std::lock_guard<std::recursive_mutex>;

    template <typename T>
    HRESULT setValue(ULONG tag, T& value) noexcept;
    template <typename T, typename Out>
    HRESULT getValue(ULONG tag, Out* out) noexcept;
    HRESULT enumerate(const std::set<ULONG>& tags, IvkSysEnumPropertyTag** out) noexcept;
    HRESULT copyOneFrom(IvkSysPropertyBag* source, IvkSysPropertyBag2* source2, ULONG tag) noexcept;

    std::recursive_mutex mutex_;
    std::map<ULONG, std::unique_ptr<CvkPropertyValue>> values_;
    std::set<ULONG> modified_;
    // Holds kept by Lock, and the thread that keeps them (only it may Unlock).
    ULONG lockDepth_ = 0;
    std::atomic<std::thread::id> lockOwner_{};
};

namespace sysapicpp {

// Local calendar fields of a timestamp; false (fields untouched) when it has none or no local
// date exists for it.
bool timestampToLocalFields(const vkSysAttrTimestampUTC& time, vkSysAttrTimestampFields& fields) noexcept;
// Whole seconds of local calendar fields; the zero timestamp for a year of 1903 or less, fields
// that name no time, or a time that converts to zero.
vkSysAttrTimestampUTC localFieldsToTimestamp(const vkSysAttrTimestampFields& fields) noexcept;

}  // namespace sysapicpp
