/*
 * Wraps the library's raw handles in items that each own one handle and close it on destruction.
 * Copying an item asks the library for a duplicate handle, while moving passes the handle on and
 * leaves 0 behind. Lists of chassis, slots, devices and trigger bridges all go through
 * readContainer, which walks a library container and returns items holding their own duplicates.
 * Each library call that can fail gets a fresh ThrowingStatus, which turns a reported error into
 * an exception. The library is held by address only and has to outlive the items.
 */
#include "qoqpxi/items.h"

#include <utility>

namespace qoqpxi {

namespace {

// Destroys a container when the read ends, however it ends.
class ContainerGuard {
public:
    ContainerGuard(QPXILibrary& library, Handle container) noexcept : library_(library), container_(container) {}
    ~ContainerGuard() { library_.destroyItemContainer(container_); }
    ContainerGuard(const ContainerGuard&) = delete;
    ContainerGuard& operator=(const ContainerGuard&) = delete;

private:
    QPXILibrary& library_;
    Handle container_;
};

// Handle 0 means an empty item and is answered without asking the library, so copying an empty
// item cannot fail.
Handle duplicateHandle(QPXILibrary& library, Handle handle) {
    if (handle == 0) return 0;
    qoerr::ThrowingStatus status;
    return library.duplicate(handle, &status);
}

}  // namespace

Item::Item(const Item& other) : library_(other.library_), handle_(duplicateHandle(*other.library_, other.handle_)) {}

Item& Item::operator=(const Item& other) {
    // The duplicate is made before the old handle is closed. If duplicating throws, this item is
    // unchanged, and self-assignment works because the source handle is still open. With a holding
    // 5 and b holding 6, a = b obtains say 7, closes 5 and leaves b with 6.
    const Handle copy = duplicateHandle(*other.library_, other.handle_);
    library_->close(handle_);
    library_ = other.library_;
    handle_ = copy;
    return *this;
}

Item& Item::operator=(Item&& other) noexcept {
    // Without this test a self-move would close the handle and then store the closed value again.
    if (this != &other) {
        library_->close(handle_);
        library_ = other.library_;
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

// Also runs for empty and moved-from items, so an implementation of close has to accept 0.
Item::~Item() { library_->close(handle_); }

std::uint64_t Item::stringAttribute(std::uint32_t attribute) {
    qoerr::ThrowingStatus status;
    return library_->getStringAttribute(handle_, attribute, &status);
}

std::uint32_t Item::u32Attribute(std::uint32_t attribute) {
    qoerr::ThrowingStatus status;
    return library_->getU32Attribute(handle_, attribute, &status);
}

std::vector<Item> Item::items(std::uint32_t containerKind) { return readContainer<Item>(containerKind); }

// Walks the container from iteratorBegin until the position equals iteratorEnd. With items 101,
// 102 and 103 and an end of 3, positions 0, 1 and 2 each yield a handle that is duplicated for the
// result and then closed, and the fourth round returns.
template <typename T>
std::vector<T> Item::readContainer(std::uint32_t containerKind) {
    Handle container = 0;
    {
        qoerr::ThrowingStatus status;
        container = library_->getItemContainer(handle_, containerKind, &status);
    }
    // Created only after getItemContainer has succeeded, so a failed call leads to no destroy.
    // From here on a return or an exception destroys the container.
    ContainerGuard guard(*library_, container);
    std::vector<T> result;
    std::uint64_t position = 0;
    {
        qoerr::ThrowingStatus status;
        position = library_->iteratorBegin(container, &status);
    }
    for (;;) {
        // The end is asked for again in every round, not kept from before the loop.
        std::uint64_t end = 0;
        {
            qoerr::ThrowingStatus status;
            end = library_->iteratorEnd(container, &status);
        }
        if (position == end) return result;
        Item item(*library_, 0);  // closes the iterator's handle once its duplicate is held
        {
            qoerr::ThrowingStatus status;
            item = Item(*library_, library_->iteratorNextItem(container, &position, &status));
        }
        // The result gets its own duplicate because item closes the iterator's handle at the end
        // of this round. If duplicating throws, item still closes that handle and the vector
        // closes the duplicates gathered so far.
        result.push_back(T(*library_, duplicateHandle(*library_, item.handle())));
    }
}

Handle Item::openContaining(std::uint32_t kind) {
    qoerr::ThrowingStatus status;
    return library_->openContainingItem(handle_, kind, &status);
}

namespace {
// A free function because the handle is needed before the Item base exists. If opening fails, the
// exception leaves before there is a session to close.
Handle openSession(QPXILibrary& library) {
    qoerr::ThrowingStatus status;
    return library.openPXISession(kSessionArgument, &status);
}
}  // namespace

Session::Session(QPXILibrary& library) : Item(library, openSession(library)) {}

// An address the library cannot open ends in an exception, not in an empty Device.
Device Session::deviceByAddress(const PciAddress& address) {
    qoerr::ThrowingStatus status;
    const Handle device = library().openDeviceByAddr(handle(), &address, &status);
    return Device(library(), device);
}

Chassis Session::chassisByNumber(std::uint32_t number) {
    qoerr::ThrowingStatus status;
    const Handle chassis = library().openChassisByNumber(handle(), number, &status);
    return Chassis(library(), chassis);
}

std::vector<Chassis> Session::allChassis() { return readContainer<Chassis>(kContainerChassisOfSession); }

std::uint32_t Session::waitForInvalidation(std::uint32_t timeout) {
    qoerr::ThrowingStatus status;
    return library().waitForSessionInvalidation(handle(), timeout, &status);
}

void Session::cancelWait() { library().cancelWaitForInvalidation(handle()); }

// The handle from openContaining passes straight to the new item, which closes it. The same holds
// for the other containing lookups below.
Slot Device::containingSlot() { return Slot(library(), openContaining(kContainingSlot)); }
Chassis Device::containingChassis() { return Chassis(library(), openContaining(kContainingChassis)); }
PciAddress Device::pciAddress() {
    // Three separate reads, in the order bus, device, function; an error in one of them throws and
    // no partial address is returned. The leading 0 fills the reserved field.
    return {0, u32Attribute(kAttributePciBus), u32Attribute(kAttributePciDevice), u32Attribute(kAttributePciFunction)};
}

std::vector<Slot> Chassis::slots() { return readContainer<Slot>(kContainerSlotsOfChassis); }
std::vector<TriggerBridge> Chassis::triggerBridges() {
    return readContainer<TriggerBridge>(kContainerTriggerBridgesOfChassis);
}

std::vector<Device> Slot::devices() { return readContainer<Device>(kContainerDevicesOfSlot); }
Chassis Slot::containingChassis() { return Chassis(library(), openContaining(kContainingChassis)); }

Chassis TriggerBridge::containingChassis() { return Chassis(library(), openContaining(kContainingChassis)); }

}  // namespace qoqpxi
