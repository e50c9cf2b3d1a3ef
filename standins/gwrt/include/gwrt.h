// The graphical environment's run time as this system sees it: memory handles, counted strings
// {i32 count; bytes} in the system code page, UTF-8 conversion and the user-interface language.
// The system binds these by name at run time; only the stand-in and tests link them.
#pragma once

#include <cstddef>
#include <cstdint>

#define GWRT_API extern "C" __attribute__((visibility("default")))

typedef std::int32_t MgErr;

// Results of the run time's calls.
enum : MgErr {
  mgNoErr = 0,
  mgArgErr = 1,   // a bad argument (null out pointer, negative length, text that is not UTF-8)
  mFullErr = 2,   // memory is full
  mZoneErr = 3,   // not a handle of this run time (never allocated, or already disposed)
};

// A relocatable block reached through a master pointer.
typedef std::uint8_t** UHandle;

// Counted string: the byte count, then that many bytes (no terminator).
struct LStr {
  std::int32_t cnt;
  std::uint8_t str[1];
};
static_assert(offsetof(LStr, cnt) == 0);
static_assert(offsetof(LStr, str) == 4);
typedef LStr* LStrPtr;
typedef LStr** LStrHandle;

// Short counted string: one length byte, then the bytes.
typedef std::uint8_t* PStr;
typedef const std::uint8_t* ConstPStr;

// Size of the buffer GetLangStr fills.
inline constexpr std::size_t kGWRTLanguageBufferSize = 264;

// Version of the run time; its presence marks a module as the run time.
GWRT_API const std::uint32_t gGWRTVersion;

// New handle with a block of size bytes (contents undefined); null when memory is full.
GWRT_API UHandle DSNewHandle(std::size_t size);
// The application-zone form of DSNewHandle.
GWRT_API UHandle AZNewHandle(std::size_t size);
// Frees the handle and its block.
GWRT_API MgErr DSDisposeHandle(void* handle);
// *destination (a handle, or null for a new one) receives a copy of source's block.
GWRT_API MgErr DSCopyHandle(void* destination, const void* source);

// *out (a string handle, or null for a new one) receives length bytes.
GWRT_API MgErr LStrFromPtr(LStrHandle* out, std::int32_t length, const char* bytes);
// *out (a string handle, or null for a new one) receives in's text converted between UTF-8 and the
// system code page. A null in gives an empty *out, or leaves a null *out without a block.
GWRT_API MgErr ConvertUTF8StringToSystem(LStrHandle in, LStrHandle* out);
GWRT_API MgErr ConvertSystemStringToUTF8(LStrHandle in, LStrHandle* out);

// Fills buffer (kGWRTLanguageBufferSize bytes) with the user-interface language, e.g. "English".
GWRT_API void GetLangStr(PStr buffer);
// 0 when both short strings are equal; otherwise their byte-wise order (<0 or >0).
GWRT_API std::int32_t PStrCmp(ConstPStr left, ConstPStr right);

// Stand-in controls for tests.
// Sets the language GetLangStr reports; null restores the start value (STANDIN_GWRT_LANGUAGE, else
// "English"). Names longer than 255 bytes are cut.
GWRT_API void GWRTStandinSetLanguage(const char* name);
// Handles allocated and not yet disposed.
GWRT_API std::uint64_t GWRTStandinLiveHandleCount();
