/*
 * Binds the library's functions at run time and forwards each interface call to the address found
 * for it. The constructor loads the module and resolves the names in table order, keeping either
 * all addresses or none. Each method then fetches its address by a fixed index through function(),
 * which also reports an unloaded binding in the caller's status. Methods that return a value
 * answer 0 in that case, and those without a status do nothing.
 */
#include "qoqpxi/qpxi_library.h"

#include "qodynlib/dynload.h"

namespace qoqpxi {

// The position of a name is its index in functions_ and the number each method passes to
// function(). Reordering the table without changing those numbers would call an address with the
// wrong signature.
const char* const kFunctionNames[kFunctionCount] = {
    "qoqpxi_openPXISession",        "qoqpxi_openChassisByNumber",     "qoqpxi_openSlotByNumber",
    "qoqpxi_openDeviceByAddr",      "qoqpxi_openContainingItem",      "qoqpxi_getU32Attribute",
    "qoqpxi_getStringAttribute",    "qoqpxi_getItemContainer",        "qoqpxi_duplicateItemContainer",
    "qoqpxi_ItemIterator_begin",    "qoqpxi_ItemIterator_nextItem",   "qoqpxi_ItemIterator_end",
    "qoqpxi_destroyItemContainer",  "qoqpxi_duplicate",               "qoqpxi_close",
    "qoqpxi_waitForSessionInvalidation", "qoqpxi_cancelWaitForInvalidation"};

DynamicQPXILibrary::DynamicQPXILibrary(qoerr::Status& ownerStatus) {
    // Returning here leaves module_ and all addresses null, so the earlier error stays as it is
    // and the object still answers calls with -52005.
    if (ownerStatus.isError()) return;
    module_ = qodynlib_load("qoqpxi.dll", 0, ownerStatus);
    if (module_ == nullptr) return;
    // After the first missing name the status holds the error and every later lookup yields none.
    for (std::size_t i = 0; i < kFunctionCount; ++i) functions_[i] = qodynlib_symbol(module_, kFunctionNames[i], ownerStatus);
    // One missing name rejects the whole module. If only the last of the 17 is absent, the 16
    // addresses already found are dropped too, and even openPXISession then answers 0 with -52005.
    if (ownerStatus.isError()) {
        // The addresses point into the module and would dangle once it is freed.
        for (void*& address : functions_) address = nullptr;
        FreeLibrary(module_);
        // Makes loaded() answer false and keeps the destructor from freeing the module again.
        module_ = nullptr;
    }
}

DynamicQPXILibrary::~DynamicQPXILibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
}

// A binding that did not load answers every call with -52005 instead of calling nothing.
template <typename F>
F DynamicQPXILibrary::function(std::size_t index, qoerr::Status* status) const noexcept {
    F address = reinterpret_cast<F>(functions_[index]);
    // The status may be null, as it is for the three calls that cannot report. An error already in
    // the status is replaced only by a more severe one.
    if (address == nullptr && status != nullptr) status->setCodeIfMoreSevere(-52005);
    return address;
}

// The pattern of all calls with a status: the same status goes to the lookup and to the library
// function, so the caller finds either kind of failure in one place. The 0 returned without an
// address equals an empty handle.
Handle DynamicQPXILibrary::openPXISession(std::uint32_t argument, qoerr::Status* status) {
    auto f = function<qoqpxi_openPXISession_t>(0, status);
    return f == nullptr ? 0 : f(argument, status);
}
Handle DynamicQPXILibrary::openChassisByNumber(Handle session, std::uint32_t number, qoerr::Status* status) {
    auto f = function<qoqpxi_openChassisByNumber_t>(1, status);
    return f == nullptr ? 0 : f(session, number, status);
}
Handle DynamicQPXILibrary::openSlotByNumber(Handle handle, std::uint32_t number, qoerr::Status* status) {
    auto f = function<qoqpxi_openSlotByNumber_t>(2, status);
    return f == nullptr ? 0 : f(handle, number, status);
}
Handle DynamicQPXILibrary::openDeviceByAddr(Handle session, const PciAddress* address, qoerr::Status* status) {
    auto f = function<qoqpxi_openDeviceByAddr_t>(3, status);
    return f == nullptr ? 0 : f(session, address, status);
}
Handle DynamicQPXILibrary::openContainingItem(Handle handle, std::uint32_t kind, qoerr::Status* status) {
    auto f = function<qoqpxi_openContainingItem_t>(4, status);
    return f == nullptr ? 0 : f(handle, kind, status);
}
// An attribute can itself be 0, so only the status tells a real value from a binding that did not
// load.
std::uint32_t DynamicQPXILibrary::getU32Attribute(Handle handle, std::uint32_t attribute, qoerr::Status* status) {
    auto f = function<qoqpxi_getU32Attribute_t>(5, status);
    return f == nullptr ? 0 : f(handle, attribute, status);
}
std::uint64_t DynamicQPXILibrary::getStringAttribute(Handle handle, std::uint32_t attribute, qoerr::Status* status) {
    auto f = function<qoqpxi_getStringAttribute_t>(6, status);
    return f == nullptr ? 0 : f(handle, attribute, status);
}
Handle DynamicQPXILibrary::getItemContainer(Handle handle, std::uint32_t kind, qoerr::Status* status) {
    auto f = function<qoqpxi_getItemContainer_t>(7, status);
    return f == nullptr ? 0 : f(handle, kind, status);
}
Handle DynamicQPXILibrary::duplicateItemContainer(Handle container, qoerr::Status* status) {
    auto f = function<qoqpxi_duplicateItemContainer_t>(8, status);
    return f == nullptr ? 0 : f(container, status);
}
// Without a loaded module both this and iteratorEnd answer 0. The two compare equal and look like
// an empty container, so a caller has to check the status before comparing.
std::uint64_t DynamicQPXILibrary::iteratorBegin(Handle container, qoerr::Status* status) {
    auto f = function<qoqpxi_ItemIterator_begin_t>(9, status);
    return f == nullptr ? 0 : f(container, status);
}
// When there is no address the position is left as it was, so a loop that ignored the status would
// not advance.
Handle DynamicQPXILibrary::iteratorNextItem(Handle container, std::uint64_t* position, qoerr::Status* status) {
    auto f = function<qoqpxi_ItemIterator_nextItem_t>(10, status);
    return f == nullptr ? 0 : f(container, position, status);
}
std::uint64_t DynamicQPXILibrary::iteratorEnd(Handle container, qoerr::Status* status) {
    auto f = function<qoqpxi_ItemIterator_end_t>(11, status);
    return f == nullptr ? 0 : f(container, status);
}
// A null status makes a missing address a silent no-op, which suits a call made from a guard's
// destructor.
void DynamicQPXILibrary::destroyItemContainer(Handle container) {
    if (auto f = function<qoqpxi_destroyItemContainer_t>(12, nullptr)) f(container);
}
Handle DynamicQPXILibrary::duplicate(Handle handle, qoerr::Status* status) {
    auto f = function<qoqpxi_duplicate_t>(13, status);
    return f == nullptr ? 0 : f(handle, status);
}
// Silent without an address, so items built over a binding that did not load can still be
// destroyed.
void DynamicQPXILibrary::close(Handle handle) {
    if (auto f = function<qoqpxi_close_t>(14, nullptr)) f(handle);
}
// The 0 returned for a missing address is no wait result; the status then holds -52005.
std::uint32_t DynamicQPXILibrary::waitForSessionInvalidation(Handle session, std::uint32_t timeout,
                                                             qoerr::Status* status) {
    auto f = function<qoqpxi_waitForSessionInvalidation_t>(15, status);
    return f == nullptr ? 0 : f(session, timeout, status);
}
// Uses the last index, 16, which is kFunctionCount - 1.
void DynamicQPXILibrary::cancelWaitForInvalidation(Handle session) {
    if (auto f = function<qoqpxi_cancelWaitForInvalidation_t>(16, nullptr)) f(session);
}

}  // namespace qoqpxi
