// Test control of the framework stand-in (libqosysapi.so): fixture experts and their items, the
// framework's flag of an item, changes delivered to clients' notification handlers, planned answers of the entry points and FindItems, and the
// registered experts it loads (their interfaces and the notifications they sent).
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
// Delivers a change (kind, count item names) to the notification handler a client registered for
// the item path, with the context it registered: the handler's answer, S_FALSE when none is.
STANDIN_SYSAPI_API HRESULT standin_sysapi_notifyHandler(const char16_t* path, ULONG kind, const char16_t* const* names,
                                                        ULONG count);
// The next count calls of the kind answer result without doing anything (no object, no items).
STANDIN_SYSAPI_API void standin_sysapi_planAnswer(ULONG kind, ULONG count, HRESULT result);
// Calls of the kind since the last reset, planned answers included.
STANDIN_SYSAPI_API ULONG standin_sysapi_callCount(ULONG kind);

// Loads, initialises and gives the recording sink to a registered expert (S_OK when it already
// is loaded); REGDB_E_CLASSNOTREG without registration, else the failing step's HRESULT.
STANDIN_SYSAPI_API HRESULT standin_sysapi_loadExpert(const char16_t* expertName);
// Clears the sink, uninitialises, releases and frees the expert; S_FALSE when it was not loaded.
// No other call on the expert may run meanwhile.
STANDIN_SYSAPI_API HRESULT standin_sysapi_unloadExpert(const char16_t* expertName);
// Unloads every loaded expert, as the library's unload does: their threads, which watch folders of
// the machine root and write into it, have ended when this returns.
STANDIN_SYSAPI_API void standin_sysapi_unloadExperts();
// An interface of the loaded expert (one reference for the caller); E_UNEXPECTED when not loaded.
STANDIN_SYSAPI_API HRESULT standin_sysapi_expertInterface(const char16_t* expertName, REFIID iid, void** out);
// Notifications the loaded expert sent to the stand-in's sink since it was loaded.
STANDIN_SYSAPI_API ULONG standin_sysapi_notificationCount(const char16_t* expertName);
// Notification number index (0 first), waiting up to timeoutMs: its kind and its item names
// joined by '\n' (a BSTR the caller frees). S_FALSE when it did not come in time.
STANDIN_SYSAPI_API HRESULT standin_sysapi_waitNotification(const char16_t* expertName, ULONG index, ULONG timeoutMs,
                                                            ULONG* kind, BSTR* names);
