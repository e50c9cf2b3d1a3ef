// The session's operations on paths and channel names.
#include <cstring>
#include <string>
#include <vector>

#include "qoerr/exception.h"
#include "qoswitchzr9/Session.h"
#include "qoswitchzr9/channel_names.h"
#include "qoswitchzr9/component.h"
#include "qoswitchzr9/size_protocol.h"

namespace qoswitchzr9 {

namespace {

constexpr int32_t kInvalidParameter = static_cast<int32_t>(0xBFFA000Fu);
constexpr int32_t kInvalidValue = static_cast<int32_t>(0xBFFA0010u);

// A null name counts as "", which is also what coercion makes of it, so null compares as
// unchanged.
bool sameText(const char* given, const std::string& coerced) {
    return coerced == (given == nullptr ? "" : given);
}

}  // namespace

// The names the caller used decide the form of the answer. If coercion changed neither, the core
// writes its path straight into the caller's buffer. If it changed one, even by trimming a space,
// the path is fetched into a local buffer and rewritten in the user's names, as from "c0->r3" to
// "src->dst" when those aliases are configured.
int32_t Session::getPath(const char* channel1, const char* channel2, int32_t bufferSize, char* buffer) {
    const std::string name1 = coerceChannelName(engine(), channel1);
    const std::string name2 = coerceChannelName(engine(), channel2);
    uint64_t needed = 0;
    if (sameText(channel1, name1) && sameText(channel2, name2)) {
        core().getPath(name1.c_str(), name2.c_str(), widenSize(bufferSize), &needed, buffer);
    } else {
        // The first call only asks for the size and the second fetches the text. The vector holds
        // one zero byte more than that size, so the text is terminated in any case.
        core().getPath(name1.c_str(), name2.c_str(), 0, &needed, nullptr);
        std::vector<char> driverPath(static_cast<std::size_t>(needed) + 1, '\0');
        core().getPath(name1.c_str(), name2.c_str(), needed, &needed, driverPath.data());
        const std::string userPath = toUserConnectionList(engine(), driverPath.data());
        copyToCaller(userPath, bufferSize, &needed, buffer);
    }
    // For "c0->r3" the size needed is 7: a buffer size of 4 returns 7, while 7 or -1 returns 0.
    return requiredSizeOrZero(needed, bufferSize);
}

void Session::canConnect(const char* channel1, const char* channel2, int32_t* pathCapability) {
    const std::string name1 = coerceChannelName(engine(), channel1);
    const std::string name2 = coerceChannelName(engine(), channel2);
    uint32_t capability = 0;
    // A null result pointer is passed on as null, so the core decides what that means; the local
    // variable stands in only for a real one.
    core().canConnect(name1.c_str(), name2.c_str(), pathCapability == nullptr ? nullptr : &capability);
    if (pathCapability != nullptr) *pathCapability = static_cast<int32_t>(capability);
}

void Session::isDebounced(uint16_t* isDebounced) {
    if (isDebounced == nullptr) {
        qoerr::ErrorReport(kInvalidParameter, "ivierrors::ERR_INVALID_PARAMETER", kComponent)
            .comment("Null parameter received.")
            .raise();
    }
    // The core writes a bool while the caller's value has 16 bits. The local also keeps the
    // caller's value unchanged if the read throws.
    bool settled = false;
    core().getAttributeBoolean(nullptr, kAttrIsDebounced, &settled);
    *isDebounced = settled ? 1 : 0;
}

int32_t Session::getChannelName(int32_t index, int32_t bufferSize, char* buffer) {
    ViConstString driverName = nullptr;
    ViConstString userName = nullptr;
    // The order matters: the driver name is valid for the second lookup only once the first has
    // succeeded.
    if (engine().GetNthChannelString(index, &driverName, 1) < 0 ||
        engine().GetUserChannelName(driverName, &userName, 1) < 0 || userName == nullptr) {
        qoerr::ErrorReport(kInvalidValue, "vori_constants::ERR_INVALID_VALUE", kComponent)
            .usage("kUsageTypeInvalidValue", index)
            .raise();
    }
    const uint64_t needed = std::strlen(userName) + 1;
    // No partial name is written. "c0" needs 3 bytes, so a size of 2 or a negative size returns 3
    // and leaves the buffer alone. A null buffer is therefore accepted for a size query and
    // refused only when the name would be copied.
    if (bufferSize < 0 || needed > static_cast<uint64_t>(bufferSize)) return static_cast<int32_t>(needed);
    if (buffer == nullptr) raiseNullBuffer();
    std::memcpy(buffer, userName, static_cast<std::size_t>(needed));
    return 0;
}

}  // namespace qoswitchzr9
