// The identity of the switch expert. The identifier is the one the framework registration holds.
#pragma once

#include <windows.h>

namespace qoswitch_sae {

struct SystemAPIExpertInfo {
    // {7C1E5A20-4B3D-4E8F-9A61-5D2C0B7E3F14}
    static constexpr GUID kExpertId = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x5D, 0x2C, 0x0B, 0x7E, 0x3F, 0x14}};
    static constexpr const char16_t* kExpertIdText = u"{7C1E5A20-4B3D-4E8F-9A61-5D2C0B7E3F14}";
    static constexpr const char* kDisplayName = "RU-VEZAVA";
    static constexpr const char* kVersion = "18.1";
    static constexpr const char* kExpertName = "ru-vezava";
    // The module the framework loads, and its one export.
    static constexpr const char16_t* kLibrary = u"qoswitch_sae.dll";
    static constexpr const char* kExportName = "createQoswitchSystemAPIExpert";
};

}  // namespace qoswitch_sae
