// The component object the expert library hands to the framework.
#pragma once

#include "qoswitch_sae/system_api_expert.h"
#include "qoswitch_sae/system_api_expert_info.h"
#include "sysapicpp/delayed_expert.h"
#include "sysapicpp/expert_adapter.h"

namespace qoswitch_sae {

using DelayedSwitchExpert = sysapicpp::DelayedExpert<SystemAPIExpert, SystemAPIExpertInfo>;
using ExpertComponent = CQOComObject<sysapicpp::ExpertAdapter<DelayedSwitchExpert>>;

}  // namespace qoswitch_sae

extern "C" __attribute__((visibility("default"))) HRESULT createQoswitchSystemAPIExpert(void** out);
