// The coercion and interchange-warning records: queues read with the string size protocol.
#include "engine.h"

namespace ivistandin {

namespace {

// The oldest record leaves the queue once it has been copied whole; an empty queue answers "".
ViStatus nextRecord(std::deque<std::string>& queue, ViInt32 size, ViChar* buffer) {
    const std::string record = queue.empty() ? std::string() : queue.front();
    const ViStatus status = copyWithSizeProtocol(record, size, buffer);
    if (status == VI_SUCCESS && !queue.empty()) queue.pop_front();
    return status;
}

}  // namespace

}  // namespace ivistandin

using namespace ivistandin;

extern "C" {

ViStatus Ivi_GetNextCoercionString(ViSession vi, ViInt32 size, ViChar* buffer) {
    return withSession(vi, [&](Session& session) { return nextRecord(session.coercions, size, buffer); });
}

ViStatus Ivi_GetNextInterchangeCheckString(ViSession vi, ViInt32 size, ViChar* buffer) {
    return withSession(vi, [&](Session& session) { return nextRecord(session.interchangeWarnings, size, buffer); });
}

ViStatus Ivi_ClearInterchangeWarnings(ViSession vi) {
    return withSession(vi, [](Session& session) {
        session.interchangeWarnings.clear();
        return VI_SUCCESS;
    });
}

ViStatus Ivi_ResetInterchangeCheck(ViSession vi) { return Ivi_ValidateSession(vi); }

}  // extern "C"
