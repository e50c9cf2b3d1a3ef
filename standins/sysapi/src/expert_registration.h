// Experts registered with the framework: HKLM SOFTWARE\Tarvek\qosysapi\Experts\<name> holds
// "Library" (the module name) and "ExpertId" (the expert's identifier as GUID text).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace standin::sysapi {

inline constexpr const char16_t* kExpertsKey = u"SOFTWARE\\Tarvek\\qosysapi\\Experts\\";

struct ExpertRegistration {
    std::u16string library;
    std::u16string expertId;
};

// The registration of the expert, or nothing when it has none (or an incomplete one).
std::optional<ExpertRegistration> readRegistration(const std::u16string& expertName);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capitals.
std::u16string guidText(const GUID& id);

}  // namespace standin::sysapi
