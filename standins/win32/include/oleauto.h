// BSTRs of the automation runtime and the IUnknown interface id.
#pragma once
#include <windows.h>

// A BSTR points at the first UTF-16 unit; the u32 byte length stands just before it and a NUL
// after the text.
typedef WCHAR OLECHAR;
typedef WCHAR* BSTR;

// Null text gives null; the copy ends at the first NUL. Null also when memory runs out.
WINBASEAPI BSTR WINAPI SysAllocString(const OLECHAR* text);
// Exactly units units of text (NULs included) and a NUL after them; a null text gives that many
// zero units. Null when memory runs out.
WINBASEAPI BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT units);
// Null is freed as nothing.
WINBASEAPI void WINAPI SysFreeString(BSTR text);
// Units of the text; 0 for null.
WINBASEAPI UINT WINAPI SysStringLen(BSTR text);

// {00000000-0000-0000-C000-000000000046}
extern "C" STANDIN_WIN32_API const IID IID_IUnknown;
