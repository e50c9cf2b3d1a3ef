// Error information: per session, and per thread for session 0; parameter positions.
#include "engine.h"

namespace ivistandin {

ErrorInfo& threadErrorInfo() {
    thread_local ErrorInfo info;
    return info;
}

void setErrorInfo(ErrorInfo& info, bool overwrite, ViStatus primary, ViStatus secondary, const char* elaboration) {
    // Without overwrite the set-code rule decides: an error replaces nothing or a warning, a
    // warning replaces only nothing.
    const bool taken = overwrite || (info.primary == 0 && primary != 0) || (info.primary > 0 && primary < 0);
    if (!taken) return;
    info.primary = primary;
    info.secondary = secondary;
    info.elaboration = elaboration == nullptr ? "" : elaboration;
    if (info.elaboration.size() > IVI_STANDIN_MAX_ELABORATION) info.elaboration.resize(IVI_STANDIN_MAX_ELABORATION);
}

namespace {

template <typename Body>
ViStatus withErrorInfo(ViSession vi, Body body) {
    if (vi == 0) return body(threadErrorInfo());
    return withSession(vi, [&](Session& session) { return body(session.error); });
}

}  // namespace

}  // namespace ivistandin

using namespace ivistandin;

extern "C" {

ViStatus Ivi_SetErrorInfo(ViSession vi, ViBoolean overwrite, ViStatus primary, ViStatus secondary,
                          ViConstString elaboration) {
    return withErrorInfo(vi, [&](ErrorInfo& info) {
        setErrorInfo(info, overwrite != VI_FALSE, primary, secondary, elaboration);
        return VI_SUCCESS;
    });
}

// Returns the information and clears it; each pointer may be null. The elaboration buffer
// takes at most IVI_STANDIN_MAX_ELABORATION characters and the NUL.
ViStatus Ivi_GetErrorInfo(ViSession vi, ViStatus* primary, ViStatus* secondary, ViChar* elaboration) {
    return withErrorInfo(vi, [&](ErrorInfo& info) {
        if (primary != nullptr) *primary = info.primary;
        if (secondary != nullptr) *secondary = info.secondary;
        if (elaboration != nullptr) copyBounded(info.elaboration, elaboration, IVI_STANDIN_MAX_ELABORATION + 1);
        info = ErrorInfo();
        return VI_SUCCESS;
    });
}

ViStatus Ivi_ClearErrorInfo(ViSession vi) {
    return withErrorInfo(vi, [](ErrorInfo& info) {
        info = ErrorInfo();
        return VI_SUCCESS;
    });
}

ViStatus Ivi_ParamPositionError(ViInt32 position) {
    if (position < 1 || position > 9) return IVI_STANDIN_VALUE_OUT_OF_RANGE;
    return IVI_STANDIN_PARAMETER_POSITION(position);
}

}  // extern "C"
