// The frame of the exports that name a module instead of a session: the module's framework item
// found by its user name, a sessionless core wrapper on its interface path and, unless the export
// sets the topology itself, the module reset to its configured topology when it has none. The
// graphical environment's form decodes the name in its language and hands a failure back as
// translated UTF-8 text in the caller's string handle.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "gwrt.h"
#include "qoerr/status.h"
#include "qoerr/translate_exception.h"
#include "qosstutf8/code_pages.h"
#include "qoswitchzr9/Qozr9SessionlessWrapper.h"
#include "qoswitchzr9/TopologyHelper.h"
#include "qoswitchzr9/component.h"
#include "sass/system_api_helper.h"

namespace qoswitchzr9 {

enum class TopologyCheck { Ensure, Skip };

// Translation flags of the graphical environment's error texts: static, dynamic and nested, in UTF-8.
inline constexpr uint32_t kGraphicalErrorFlags = 11;

// The process language, probed from the graphical environment on the first call of the process.
int32_t processLanguage() noexcept;
// The conversion kind of the graphical environment's language (translator index 1 to 6), probed
// on every call.
uint32_t graphicalLanguageKind() noexcept;

// operation(Qozr9SessionlessWrapperInterface&, const sass::SystemAPIHelperInterface&) on the module
// whose user name is nameUtf8 (null gives 0xBFFA0058). Failures are thrown.
template <typename Operation>
void onNamedDevice(const char* nameUtf8, TopologyCheck check, Operation&& operation) {
    const sass::SystemAPIHelper lookup(nameUtf8, sass::kSwitchExpertName);
    Qozr9SessionlessWrapper device(lookup.getDeviceInterfacePath());
    if (check == TopologyCheck::Ensure) TopologyHelper::ensureTopology(device, lookup);
    operation(static_cast<Qozr9SessionlessWrapperInterface&>(device),
              static_cast<const sass::SystemAPIHelperInterface&>(lookup));
}

// The status's text in the process language (graphical-environment hint, flags 11) into the
// caller's handle; a failing translation adds its status by the set-code rule. Text the run time
// cannot take is dropped (the binding reports it); the status keeps its code.
void reportToGraphicalHandle(qoerr::Status& status, LStrHandle* errorHandle) noexcept;

// The graphical environment's exports by device name: operation(device, lookup, languageKind)
// where languageKind decodes the caller's other 8-bit names. Returns the status code: a status
// exception's own, 0xBFFA0056 out of memory, 0xBFFA4019 for another standard exception.
template <typename Operation>
int32_t runGraphicalSessionless(const char* deviceName, LStrHandle* errorHandle, TopologyCheck check,
                                Operation&& operation) {
    qoerr::Status status;
    try {
        const uint32_t kind = graphicalLanguageKind();
        const char* name = nullptr;
        std::string nameUtf8;
        if (deviceName != nullptr) {
            nameUtf8 = qosstutf8::mbsToUtf8String(deviceName, kind);
            name = nameUtf8.c_str();
        }
        onNamedDevice(name, check,
                      [&](Qozr9SessionlessWrapperInterface& device, const sass::SystemAPIHelperInterface& lookup) {
                          operation(device, lookup, kind);
                      });
    } catch (const std::exception&) {
        atat::translateException(&status, atat::kInstrumentTranslation, kComponent);
        reportToGraphicalHandle(status, errorHandle);
    }
    return status.code;
}

}  // namespace qoswitchzr9
