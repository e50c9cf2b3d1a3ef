// Owning wrappers of the library's objects. Copying an item duplicates its handle through the
// library (0 copies as 0), assigning duplicates the source and closes the old handle, and
// destroying closes the handle. Every call that fails throws qoerr::Exception with the status
// the library filled in.
#pragma once

#include <cstdint>
#include <vector>

#include "qoqpxi/qpxi_library.h"

namespace qoqpxi {

class Chassis;
class Device;
class Slot;
class TriggerBridge;

class Item {
public:
    // Takes ownership of handle.
    Item(QPXILibrary& library, Handle handle) noexcept : library_(&library), handle_(handle) {}
    Item(const Item& other);
    Item(Item&& other) noexcept : library_(other.library_), handle_(other.handle_) { other.handle_ = 0; }
    Item& operator=(const Item& other);
    Item& operator=(Item&& other) noexcept;
    virtual ~Item();

    virtual std::uint64_t stringAttribute(std::uint32_t attribute);
    virtual std::uint32_t u32Attribute(std::uint32_t attribute);
    virtual std::vector<Item> items(std::uint32_t containerKind);

    Handle handle() const noexcept { return handle_; }
    QPXILibrary& library() const noexcept { return *library_; }

protected:
    template <typename T>
    std::vector<T> readContainer(std::uint32_t containerKind);
    Handle openContaining(std::uint32_t kind);

private:
    QPXILibrary* library_;
    Handle handle_;
};

class Session : public Item {
public:
    // Opens a session with argument 1.
    explicit Session(QPXILibrary& library);
    Device deviceByAddress(const PciAddress& address);
    Chassis chassisByNumber(std::uint32_t number);
    std::vector<Chassis> allChassis();
    std::uint32_t waitForInvalidation(std::uint32_t timeout);
    void cancelWait();
};

class Device : public Item {
public:
    using Item::Item;
    Slot containingSlot();
    Chassis containingChassis();
    PciAddress pciAddress();
};

class Chassis : public Item {
public:
    using Item::Item;
    std::vector<Slot> slots();
    std::vector<TriggerBridge> triggerBridges();
};

class Slot : public Item {
public:
    using Item::Item;
    std::vector<Device> devices();
    Chassis containingChassis();
};

class TriggerBridge : public Item {
public:
    using Item::Item;
    Chassis containingChassis();
};

}  // namespace qoqpxi
