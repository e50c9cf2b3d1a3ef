// Interfaces of the system-configuration framework qosysapi, shared by the framework, the switch
// plug-in and the configuration expert. Interfaces are abstract structs without a virtual
// destructor: the operations follow QueryInterface, AddRef and Release in this exact order.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>

// ---- Results -------------------------------------------------------------------------------------
#define VKSYS_E_TYPE_MISMATCH ((HRESULT)0x80040370L)   // a tag stored under another type
#define VKSYS_E_TAG_NOT_FOUND ((HRESULT)0x80040371L)   // no value under the tag
#define VKSYS_E_ITEM_NOT_FOUND ((HRESULT)0x80040375L)  // no (single) item of the name
#define VKSYS_E_INVALID_MODE ((HRESULT)0x80040376L)    // a mode the item does not accept
#define VKSYS_E_REFRESH_PENDING ((HRESULT)0x80040377L) // an asynchronous update was queued
#define VKSYS_E_ITEM_PRESENT ((HRESULT)0x8004038FL)    // a present item cannot be deleted
#define VKSYS_S_MODE_FALLBACK ((HRESULT)0x00040370L)   // self test ran with mode 0 instead
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)

// ---- Values --------------------------------------------------------------------------------------
// Type codes of property values.
enum vkSysPropertyType : ULONG {
    vkSysTypeBool = 1,
    vkSysTypeI32 = 2,
    vkSysTypeU32 = 3,
    vkSysTypeDouble = 4,
    vkSysTypeGuid = 5,
    vkSysTypeString = 6,
    vkSysTypeTimestamp = 7,
};

// 64.64 fixed-point time: fraction of a second in units of 2^-64, then seconds since
// 1904-01-01 00:00 UTC. All zero: no time.
struct vkSysAttrTimestampUTC {
    std::uint64_t fraction;
    std::int64_t seconds;
};
static_assert(sizeof(vkSysAttrTimestampUTC) == 16);

// The calendar form of a timestamp, in local time: month 1-12. 0xFFFFFFFF in every field: no time.
struct vkSysAttrTimestampFields {
    ULONG year;
    ULONG month;
    ULONG day;
    ULONG hour;
    ULONG minute;
    ULONG second;
};
static_assert(sizeof(vkSysAttrTimestampFields) == 24);

// The framework's own boolean on every item it hands out.
inline constexpr ULONG kVkSysTagFrameworkFlag = 0x12000000u;

// ---- Interface identifiers -------------------------------------------------------------------------
// {3E2F201D-CABE-466F-93AE-502244C18DDE}
inline constexpr IID IID_IvkSysPropertyBag = {0x3E2F201D, 0xCABE, 0x466F, {0x93, 0xAE, 0x50, 0x22, 0x44, 0xC1, 0x8D, 0xDE}};
// {E275E061-297B-4463-A5F1-5D2D9D8F3898}
inline constexpr IID IID_IvkSysPropertyBag2 = {0xE275E061, 0x297B, 0x4463, {0xA5, 0xF1, 0x5D, 0x2D, 0x9D, 0x8F, 0x38, 0x98}};
// {B122AAB9-2F03-4E75-A0D1-A0F7C7DF2838}
inline constexpr IID IID_IvkSysPropertyBag3 = {0xB122AAB9, 0x2F03, 0x4E75, {0xA0, 0xD1, 0xA0, 0xF7, 0xC7, 0xDF, 0x28, 0x38}};
// {9F3973B1-2DAD-4ED7-98E5-DF0BDA39414C}
inline constexpr IID IID_IvkSysPropertyBag4 = {0x9F3973B1, 0x2DAD, 0x4ED7, {0x98, 0xE5, 0xDF, 0x0B, 0xDA, 0x39, 0x41, 0x4C}};
// The identifiers below are this framework's own; they never change.
inline constexpr IID IID_IvkSysEnumPropertyTag = {0x5A0C7E01, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x01}};
inline constexpr IID IID_IvkSysEnumStringList = {0x5A0C7E02, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x02}};
inline constexpr IID IID_IvkSysNotificationHandler = {0x5A0C7E03, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x03}};
inline constexpr IID IID_IvkSysFramework = {0x5A0C7E04, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x04}};
inline constexpr IID IID_IvkSysItemCollection = {0x5A0C7E05, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x05}};
inline constexpr IID IID_IvkSysEnumItems = {0x5A0C7E06, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x06}};
inline constexpr IID IID_IvkSysExpertInfo = {0x5A0C7E10, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x10}};
inline constexpr IID IID_IvkSysExpert = {0x5A0C7E11, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x11}};
inline constexpr IID IID_IvkSysExpert2 = {0x5A0C7E12, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x12}};
inline constexpr IID IID_IvkSysExpertPlugPlay = {0x5A0C7E13, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x13}};
inline constexpr IID IID_IvkSysExpertDiagnostic = {0x5A0C7E14, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x14}};
inline constexpr IID IID_IvkSysExpertDiagnostic2 = {0x5A0C7E15, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x15}};
inline constexpr IID IID_IvkSysExpertCreateDelete = {0x5A0C7E16, 0x3D2B, 0x4F61, {0x9B, 0x10, 0x62, 0x7A, 0x01, 0x5C, 0x33, 0x16}};

struct IvkSysEnumPropertyTag;

// ---- Property bags -----------------------------------------------------------------------------------
struct IvkSysPropertyBag : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE EnumerateTags(IvkSysEnumPropertyTag** tags) = 0;
    virtual HRESULT STDMETHODCALLTYPE HasTag(ULONG tag) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTagType(ULONG tag, ULONG* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveTag(ULONG tag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBool(ULONG tag, BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetI32(ULONG tag, LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetU32(ULONG tag, ULONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDouble(ULONG tag, double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGuid(ULONG tag, const GUID* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetString(ULONG tag, const OLECHAR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTimestampFields(ULONG tag, const vkSysAttrTimestampFields* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBool(ULONG tag, BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetI32(ULONG tag, LONG* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetU32(ULONG tag, ULONG* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDouble(ULONG tag, double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGuid(ULONG tag, GUID* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(ULONG tag, BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTimestampFields(ULONG tag, vkSysAttrTimestampFields* value) = 0;

protected:
    ~IvkSysPropertyBag() = default;
};

struct IvkSysPropertyBag2 : IvkSysPropertyBag {
    virtual HRESULT STDMETHODCALLTYPE Clone(IvkSysPropertyBag** copy) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearModifiedTags() = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumerateModifiedTags(IvkSysEnumPropertyTag** tags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTimestamp(ULONG tag, vkSysAttrTimestampUTC* value) = 0;

protected:
    ~IvkSysPropertyBag2() = default;
};

struct IvkSysPropertyBag3 : IvkSysPropertyBag2 {
    virtual HRESULT STDMETHODCALLTYPE SetTimestamp(ULONG tag, const vkSysAttrTimestampUTC* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Lock() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;

protected:
    ~IvkSysPropertyBag3() = default;
};

struct IvkSysPropertyBag4 : IvkSysPropertyBag3 {
    // anyLeft (optional): whether any mark remains afterwards.
    virtual HRESULT STDMETHODCALLTYPE ClearModifiedTag(ULONG tag, BOOL* anyLeft) = 0;
    virtual HRESULT STDMETHODCALLTYPE MarkTagModified(ULONG tag) = 0;

protected:
    ~IvkSysPropertyBag4() = default;
};

// ---- Enumerators and notifications ---------------------------------------------------------------------
struct IvkSysEnumPropertyTag : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, ULONG* tags, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IvkSysEnumPropertyTag** copy) = 0;

protected:
    ~IvkSysEnumPropertyTag() = default;
};

// Item names; every name handed out is a BSTR that the caller frees.
struct IvkSysEnumStringList : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, BSTR* names, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IvkSysEnumStringList** copy) = 0;

protected:
    ~IvkSysEnumStringList() = default;
};

struct IvkSysNotificationHandler : IUnknown {
    // kind: 1 added, 2 removed, 3 changed; context: what the registration passed.
    virtual HRESULT STDMETHODCALLTYPE OnItemsChanged(void* context, ULONG kind, IvkSysEnumStringList* names) = 0;

protected:
    ~IvkSysNotificationHandler() = default;
};

// ---- Framework -----------------------------------------------------------------------------------------
// Items handed out carry one reference each for the caller.
struct IvkSysEnumItems : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IvkSysPropertyBag** items, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IvkSysEnumItems** copy) = 0;

protected:
    ~IvkSysEnumItems() = default;
};

// What an expert fills when the framework lists its items; Add takes a reference.
struct IvkSysItemCollection : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Add(IvkSysPropertyBag* item) = 0;

protected:
    ~IvkSysItemCollection() = default;
};

struct IvkSysFramework : IUnknown {
    // A new empty bag that answers IvkSysPropertyBag4.
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyBag(IvkSysPropertyBag** bag) = 0;
    // Items under path ("//localhost/" and the expert name) that match the filter; S_FALSE: none.
    virtual HRESULT STDMETHODCALLTYPE FindItems(const OLECHAR* path, ULONG mode, IvkSysPropertyBag* filter,
                                                IvkSysEnumItems** items) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNotificationHandler(const OLECHAR* path, IvkSysNotificationHandler* handler,
                                                             void* context) = 0;

protected:
    ~IvkSysFramework() = default;
};

inline constexpr const char16_t* kVkSysLocalPathPrefix = u"//localhost/";
inline constexpr const char* kVkSysLocalPathPrefixUtf8 = "//localhost/";

// Entry points of the framework library; the caller owns one reference to the object.
typedef HRESULT (*qosysInstantiateFramework2Function)(ULONG version, ULONG flags, IvkSysFramework** framework);
typedef HRESULT (*qosysInstantiateFramework3Function)(ULONG version, ULONG flags, ULONG kind, const OLECHAR* expertName,
                                                      IvkSysFramework** framework);

// ---- Experts -------------------------------------------------------------------------------------------
// Names come in as NUL-terminated UTF-16; texts go out as BSTRs the caller frees.
struct IvkSysExpertInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetExpertId(GUID* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDisplayName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVersion(BSTR* version) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExpertName(BSTR* name) = 0;

protected:
    ~IvkSysExpertInfo() = default;
};

struct IvkSysExpert : IvkSysExpertInfo {
    virtual HRESULT STDMETHODCALLTYPE Initialize() = 0;
    virtual HRESULT STDMETHODCALLTYPE Uninitialize() = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumerateItems(IvkSysItemCollection* collection) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItemNames(IvkSysEnumStringList** names) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItemPropertyBag(const OLECHAR* name, IvkSysPropertyBag** bag) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItemProperties(const OLECHAR* name, ULONG count, const ULONG* tags,
                                                        LONG allowAsync, IvkSysPropertyBag** bag) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLocale(ULONG lcid) = 0;

protected:
    ~IvkSysExpert() = default;
};

struct IvkSysExpert2 : IvkSysExpert {
    virtual HRESULT STDMETHODCALLTYPE RenameItem(const OLECHAR* name, const OLECHAR* newName, ULONG force,
                                                 ULONG* changed, BSTR* resultName) = 0;
    virtual HRESULT STDMETHODCALLTYPE ApplyItemPropertyBag(const OLECHAR* name, IUnknown* bag,
                                                           IvkSysEnumPropertyTag** tags, BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE RunItemOperation(const OLECHAR* name, IUnknown* bag, ULONG* result) = 0;

protected:
    ~IvkSysExpert2() = default;
};

struct IvkSysExpertPlugPlay : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetNotificationSink(IvkSysNotificationHandler* sink) = 0;

protected:
    ~IvkSysExpertPlugPlay() = default;
};

struct IvkSysExpertDiagnostic : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reset(const OLECHAR* name, ULONG mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE SelfTest(const OLECHAR* name, ULONG mode, BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE RunDiagnosticOperation(const OLECHAR* name, BSTR* text) = 0;

protected:
    ~IvkSysExpertDiagnostic() = default;
};

struct IvkSysExpertDiagnostic2 : IvkSysExpertDiagnostic {
    virtual HRESULT STDMETHODCALLTYPE ResetEx(const OLECHAR* name, ULONG mode, ULONG* flag, BSTR* text) = 0;

protected:
    ~IvkSysExpertDiagnostic2() = default;
};

struct IvkSysExpertCreateDelete : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateItem(IUnknown* bag, IvkSysEnumPropertyTag** tags, BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateItemEx(IUnknown* bag, BSTR* text, IUnknown** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteItem(const OLECHAR* name, LONG mode, ULONG* flag, BSTR* text) = 0;

protected:
    ~IvkSysExpertCreateDelete() = default;
};

// The expert library's export.
typedef HRESULT (*createQoswitchSystemAPIExpertFunction)(void** expert);
