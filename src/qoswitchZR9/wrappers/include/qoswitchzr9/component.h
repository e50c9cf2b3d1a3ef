// The name this plug-in writes as "component" into the error details it raises.
#pragma once

namespace qoswitchzr9 {

inline constexpr const char* kComponent = "qoswitchZR9";

}  // namespace qoswitchzr9
