/*
 * Answers with the language of the session object when the facade's session carries the pointer
 * attribute, and otherwise with a process-wide value guarded by a mutex.
 */
#include "hxivi/session/LanguageAccessor.h"

#include <mutex>

#include "hxivi/IviWrapper.h"
#include "hxivi/session/SessionBase.h"

namespace hxivi {

std::int32_t LanguageAccessor::getLanguage(IviWrapperInterface& facade) {
    if (IviWrapper::attributeExistsWithName(facade, attributeId_, attributeName_)) {
        return static_cast<SessionBase*>(SessionBase::getAttributePointer(facade, attributeId_, attributeName_))
            ->language();
    }
    // What setLanguage stores is read only here; with the attribute present, the session object is
    // asked instead.
    std::lock_guard<boost::timed_mutex> lock(mutex_);
    return language_;
}

void LanguageAccessor::setLanguage(std::int32_t language) {
    std::lock_guard<boost::timed_mutex> lock(mutex_);
    language_ = language;
}

LanguageAccessor& LanguageAccessor::instance() {
    // Never destroyed: exports may still run while the process ends.
    static LanguageAccessor* const accessor = new LanguageAccessor(kSessionPointerAttribute, kSessionPointerAttributeName);
    return *accessor;
}

}  // namespace hxivi
