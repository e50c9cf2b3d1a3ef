/*
 * Tells whether the facade's session has an attribute with both the given id and the given name;
 * each check runs only if the one before it passed.
 */
#include <cstring>

#include "hxivi/IviWrapper.h"

namespace hxivi {

bool IviWrapper::attributeExistsWithName(IviWrapperInterface& facade, uint32_t id, const char* name) {
    if (facade.getSession() == 0) return false;
    if (facade.SessionIsAvailable() != 1) return false;
    if (facade.AttributeIsAvailable(id) != 1) return false;
    ViChar engineName[256] = {};
    if (facade.GetAttributeName(id, engineName, sizeof engineName, 1) < 0) return false;
    engineName[sizeof engineName - 1] = 0;
    return name != nullptr && std::strcmp(engineName, name) == 0;
}

}  // namespace hxivi
