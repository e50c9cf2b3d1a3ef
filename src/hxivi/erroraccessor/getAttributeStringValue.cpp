/*
 * Reads a string attribute in two engine calls, the first without a buffer to learn the size, the
 * second for the text.
 */
#include <memory>

#include "hxivi/IviWrapper.h"
#include "hxivi/erroraccessor/InherentAttributes.h"
#include "hxivi/erroraccessor/SessionLock.h"

namespace hxivi {

void IviWrapper::getAttributeStringValue(IviWrapperInterface& facade, uint32_t id, std::string& value) {
    facade.LockSession(nullptr, 0);
    // Made only after LockSession has returned, so a lock that throws is not followed by an
    // unlock.
    const SessionLock lock(facade, nullptr);  // size and value read under one lock
    const ViStatus size = facade.GetAttributeViString(nullptr, id, 0, 0, nullptr, 0);
    if (size <= 0) {
        value.clear();
        return;
    }
    const std::unique_ptr<ViChar[]> buffer(new ViChar[static_cast<std::size_t>(size)]());
    facade.GetAttributeViString(nullptr, id, 0, size, buffer.get(), 0);
    // The size includes the NUL, so this is the last element.
    buffer[static_cast<std::size_t>(size) - 1] = 0;
    value.assign(buffer.get());
}

std::string StringAttributeReader::read(const Accessor& accessor) {
    std::string value;
    IviWrapper::getAttributeStringValue(*accessor.facade, accessor.attributeId, value);
    return value;
}

}  // namespace hxivi
