// Test control of the framework stand-in (libqosysapi.so): fixture experts and their items, the
// framework's flag of an item, and planned answers of the entry points and FindItems.
#pragma once

#include <qosysapi.h>

#define STANDIN_SYSAPI_API extern "C" __attribute__((visibility("default")))

// What a planned answer replaces.
enum : ULONG {
    kStandinSysapiInstantiation = 1,  // both entry points
    kStandinSysapiFindItems = 2,
};

// Forgets every fixture expert, item, planned answer and call count.
STANDIN_SYSAPI_API void standin_sysapi_reset();
// Declares a fixture expert: the second entry point starts for it and FindItems serves its items.
STANDIN_SYSAPI_API HRESULT standin_sysapi_declareExpert(const char16_t* expertName);
// Adds a copy of bag as an item of the expert, declaring the name; *item (optional) receives the
// item's number for standin_sysapi_setItemFlag.
STANDIN_SYSAPI_API HRESULT standin_sysapi_addItem(const char16_t* expertName, IvkSysPropertyBag* bag, ULONG* item);
// The framework's boolean 0x12000000 of an item (false until set).
STANDIN_SYSAPI_API HRESULT standin_sysapi_setItemFlag(const char16_t* expertName, ULONG item, BOOL flag);
// The next count calls of the kind answer result without doing anything (no object, no items).
STANDIN_SYSAPI_API void standin_sysapi_planAnswer(ULONG kind, ULONG count, HRESULT result);
// Calls of the kind since the last reset, planned answers included.
STANDIN_SYSAPI_API ULONG standin_sysapi_callCount(ULONG kind);
