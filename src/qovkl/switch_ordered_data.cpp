/*
 * Binds the general ordered-data lookup to the switch translator's name and initialiser.
 */
#include "qovkl/switch_ordered_data.h"

namespace qoswitch_sae {

qoerr::ElaborationCursor getSwitchOrderedData(qoerr::Status& status) noexcept {
    return qoerr::getOrderedData(status, "vklator_qoSwitch", qoerr::initTranslatorInfo);
}

}  // namespace qoswitch_sae
