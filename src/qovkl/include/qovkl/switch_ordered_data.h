// The expert's ordered-data cursor of the switch translator.
#pragma once

#include "qoerr/json_details.h"

namespace qoswitch_sae {

// getOrderedData of "vklator_qoSwitch" with initTranslatorInfo; a null cursor when the status
// names another translator.
qoerr::ElaborationCursor getSwitchOrderedData(qoerr::Status& status) noexcept;

}  // namespace qoswitch_sae
