// Small helpers of the session tests: the error information of a call, and a probe that tells
// whether engine sessions were left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hxivi/IviWrapper.h"
#include "qoSwitchZR9.h"

namespace sessiontest {

inline constexpr const char* kMatrixTopology = "TK21/2-Wire 4x64 Matrix";
inline constexpr ViStatus kInvalidValue = static_cast<ViStatus>(0xBFFA0010u);
inline constexpr ViStatus kBadOptionValue = static_cast<ViStatus>(0xBFFA004Cu);
inline constexpr ViStatus kNullPointer = static_cast<ViStatus>(0xBFFA0058u);
inline constexpr ViStatus kInvalidSession = static_cast<ViStatus>(0xBFFA1190u);
inline constexpr ViStatus kResourceInUse = static_cast<ViStatus>(0xBFFA4001u);
inline constexpr ViStatus kInvalidResource = static_cast<ViStatus>(0xBFFA4002u);
inline constexpr ViStatus kInvalidTopology = static_cast<ViStatus>(0xBFFA400Du);
inline constexpr ViStatus kResetNeeded = static_cast<ViStatus>(0xBFFA401Au);

// The code and text qoSwitchZR9_GetError gives for vi (0: the error information of no session).
struct ErrorInfo {
    ViStatus code = 0;
    std::string text;
};

inline ErrorInfo lastError(ViSession vi) {
    ErrorInfo info;
    const ViStatus size = qoSwitchZR9_GetError(vi, &info.code, 0, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    EXPECT_EQ(qoSwitchZR9_GetError(vi, &info.code, static_cast<ViInt32>(text.size()), text.data()), 0);
    info.text = text.c_str();
    return info;
}

// The engine hands out increasing session numbers: every number between two probe sessions belongs
// to a session made in between, which must be gone again.
class EngineSessionProbe {
public:
    EngineSessionProbe() : first_(newSession()) {}

    bool noSessionLeftSinceStart() const {
        const ViSession last = newSession();
        for (ViSession vi = first_ + 1; vi < last; ++vi) {
            if (hxivi::IviWrapper(vi).SessionIsAvailable() != VI_FALSE) return false;
        }
        return true;
    }

private:
    static ViSession newSession() {
        ViSession vi = 0;
        EXPECT_EQ(hxivi::IviWrapper(0).SpecificDriverNew("probe", "", &vi, 0), 0);
        hxivi::IviWrapper(vi).Dispose(0);
        return vi;
    }

    ViSession first_;
};

}  // namespace sessiontest
