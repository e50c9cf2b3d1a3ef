// GUIDs as registry-style text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
#pragma once
#include <windows.h>

#include <string>

namespace standin {

std::string guidText(const GUID& guid);
// The whole text must be one GUID in braces; false leaves guid as it was.
bool parseGuidText(const std::string& text, GUID& guid);

}  // namespace standin
