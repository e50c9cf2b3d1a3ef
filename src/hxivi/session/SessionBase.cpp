/*
 * Keeps the address of a session object in an engine attribute, so that code holding only the
 * facade can find the object again. SessionPointerAttribute adds and removes the attribute, and
 * getAttributePointer reads it back.
 */
#include "hxivi/session/SessionBase.h"

#include "hxivi/frame.h"
#include "qoerr/exception.h"

namespace hxivi {

SessionBase::~SessionBase() { delete facade_; }

void* SessionBase::getAttributePointer(IviWrapperInterface& facade, std::uint32_t id, const char* name) {
    if (!IviWrapper::attributeExistsWithName(facade, id, name)) {
        qoerr::ErrorReport report(static_cast<std::int32_t>(0xBFFA1190u), "(-1074130544L)", kComponent);
        qoerr::getOrderedData(report.status(), qoerr::kTranslatorName);
        report.raise();
    }
    ViAddr pointer = nullptr;
    facade.GetAttributeViAddr(nullptr, id, 0, &pointer, 0);
    return pointer;
}

SessionBase* SessionBase::getSessionPointer(IviWrapperInterface& facade) {
    // The attribute holds an untyped address, so the owner it was given must have been a
    // SessionBase pointer for this cast to be valid.
    return static_cast<SessionBase*>(getAttributePointer(facade, kSessionPointerAttribute, kSessionPointerAttributeName));
}

SessionPointerAttribute::SessionPointerAttribute(IviWrapperInterface& facade, std::uint32_t id, const char* name,
                                                 void* owner)
    : facade_(facade), id_(id) {
    facade_.AddAttributeViAddr(id_, name, nullptr, kSessionPointerFlags, nullptr, nullptr, 0);
    // A constructor that throws gets no destructor call, so the attribute added above has to be
    // removed here.
    try {
        facade_.SetAttributeViAddr(nullptr, id_, 4, owner, 0);
    } catch (...) {
        (void)facade_.DeleteAttribute(id_, 1);
        throw;
    }
}

SessionPointerAttribute::~SessionPointerAttribute() {
    try {
        facade_.DeleteAttribute(id_, 0);
    } catch (const std::exception&) {
        // the engine session may already be gone; nothing is left to remove
    } catch (const qoerr::ExceptionBase&) {
    }
}

}  // namespace hxivi
