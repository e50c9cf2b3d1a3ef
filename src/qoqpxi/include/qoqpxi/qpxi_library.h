// The PXI chassis query library as an interface (one operation per library function, each
// forwarding its arguments unchanged) and its implementation over the loaded "qoqpxi.dll".
#pragma once

#include <windows.h>

#include <cstdint>

#include "qoerr/status.h"
#include "qoqpxi_api.h"

namespace qoqpxi {

// Results come back as return values and failures through the status pointer.
// destroyItemContainer, close and cancelWaitForInvalidation take no status, so a caller cannot
// learn that they failed. Item and its derived classes call the library only through this
// interface, which lets a test put its own implementation beneath them.
class QPXILibrary {
public:
    virtual ~QPXILibrary() = default;
    virtual Handle openPXISession(std::uint32_t argument, qoerr::Status* status) = 0;
    virtual Handle openChassisByNumber(Handle session, std::uint32_t number, qoerr::Status* status) = 0;
    virtual Handle openSlotByNumber(Handle handle, std::uint32_t number, qoerr::Status* status) = 0;
    virtual Handle openDeviceByAddr(Handle session, const PciAddress* address, qoerr::Status* status) = 0;
    virtual Handle openContainingItem(Handle handle, std::uint32_t kind, qoerr::Status* status) = 0;
    virtual std::uint32_t getU32Attribute(Handle handle, std::uint32_t attribute, qoerr::Status* status) = 0;
    virtual std::uint64_t getStringAttribute(Handle handle, std::uint32_t attribute, qoerr::Status* status) = 0;
    virtual Handle getItemContainer(Handle handle, std::uint32_t kind, qoerr::Status* status) = 0;
    virtual Handle duplicateItemContainer(Handle container, qoerr::Status* status) = 0;
    virtual std::uint64_t iteratorBegin(Handle container, qoerr::Status* status) = 0;
    // Takes the position from iteratorBegin and moves it on through the pointer.
    // Item::readContainer compares it with iteratorEnd before each call, and closes the returned
    // handle itself.
    virtual Handle iteratorNextItem(Handle container, std::uint64_t* position, qoerr::Status* status) = 0;
    virtual std::uint64_t iteratorEnd(Handle container, qoerr::Status* status) = 0;
    virtual void destroyItemContainer(Handle container) = 0;
    virtual Handle duplicate(Handle handle, qoerr::Status* status) = 0;
    virtual void close(Handle handle) = 0;
    virtual std::uint32_t waitForSessionInvalidation(Handle session, std::uint32_t timeout, qoerr::Status* status) = 0;
    virtual void cancelWaitForInvalidation(Handle session) = 0;

protected:
    // Copying is deleted because a copied binding would hold the same module handle and free it a
    // second time.
    QPXILibrary() = default;
    QPXILibrary(const QPXILibrary&) = delete;
    QPXILibrary& operator=(const QPXILibrary&) = delete;
};

// Sizes both the name table and the address array. The methods use fixed indices 0 to 16 into
// them, so a new function needs a new count, a name and an index that agree.
inline constexpr std::size_t kFunctionCount = 17;
// The names resolved, in resolution order.
extern const char* const kFunctionNames[kFunctionCount];

class DynamicQPXILibrary final : public QPXILibrary {
public:
    // Loads "qoqpxi.dll" and resolves all 17 names; a failure sets -52005 in the owner's status
    // and leaves every address cleared. Does nothing when the owner's status holds an error.
    explicit DynamicQPXILibrary(qoerr::Status& ownerStatus);
    // Frees the module, so the binding must outlive every item made from it: an item's destructor
    // still calls close through it.
    ~DynamicQPXILibrary() override;

    // True only when the constructor ended without an error in the owner's status, because any
    // failed lookup sets module_ back to null.
    bool loaded() const noexcept { return module_ != nullptr; }

    Handle openPXISession(std::uint32_t argument, qoerr::Status* status) override;
    Handle openChassisByNumber(Handle session, std::uint32_t number, qoerr::Status* status) override;
    Handle openSlotByNumber(Handle handle, std::uint32_t number, qoerr::Status* status) override;
    Handle openDeviceByAddr(Handle session, const PciAddress* address, qoerr::Status* status) override;
    Handle openContainingItem(Handle handle, std::uint32_t kind, qoerr::Status* status) override;
    std::uint32_t getU32Attribute(Handle handle, std::uint32_t attribute, qoerr::Status* status) override;
    std::uint64_t getStringAttribute(Handle handle, std::uint32_t attribute, qoerr::Status* status) override;
    Handle getItemContainer(Handle handle, std::uint32_t kind, qoerr::Status* status) override;
    Handle duplicateItemContainer(Handle container, qoerr::Status* status) override;
    std::uint64_t iteratorBegin(Handle container, qoerr::Status* status) override;
    Handle iteratorNextItem(Handle container, std::uint64_t* position, qoerr::Status* status) override;
    std::uint64_t iteratorEnd(Handle container, qoerr::Status* status) override;
    void destroyItemContainer(Handle container) override;
    Handle duplicate(Handle handle, qoerr::Status* status) override;
    void close(Handle handle) override;
    std::uint32_t waitForSessionInvalidation(Handle session, std::uint32_t timeout, qoerr::Status* status) override;
    void cancelWaitForInvalidation(Handle session) override;

private:
    // Casts the address at index to F without any check, so the index and the function type must
    // name the same entry of kFunctionNames.
    template <typename F>
    F function(std::size_t index, qoerr::Status* status) const noexcept;

    qoerr::Status status_;
    HMODULE module_ = nullptr;
    // Held in the order of kFunctionNames. The entries start as null, so a binding whose load was
    // skipped answers with an error instead of calling through a wild pointer.
    void* functions_[kFunctionCount] = {};
};

}  // namespace qoqpxi
