/*
 * Forwards translation to vklateWithSession behind virtual methods; the one shared object is
 * created on first use and never deleted, so late calls still find it.
 */
#include "hxivi/session/VklWrapper.h"

#include "qovkl/vklate_with_session.h"

namespace hxivi {

void VklWrapper::translate(const qoerr::Status& status, std::uint32_t language, std::uint32_t flags,
                           qohtl::BasicString* text, qoerr::Status& error) {
    qovkl::vklateWithSession(status, language, flags, text, error);
}

void VklWrapper::prepare(qoerr::Status& /*status*/) {}

VklWrapper& VklWrapper::instance() {
    static VklWrapper* const translator = new VklWrapper();
    return *translator;
}

}  // namespace hxivi
