// The PXI chassis query library over the chassis and slots the device host publishes in its
// device database. Handles come from a per-process table; a duplicate is a new handle to the
// same object, and each handle is closed on its own.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <standin/machine_root.h>

#include "devices/device_database.h"
#include "qoqpxi_api.h"

namespace {

using qoqpxi::Handle;
using standin::devdb::PxiLocation;

// Both codes are negative because failed() takes only negative codes for errors.
constexpr std::int32_t kNotFound = -52006;
constexpr std::int32_t kInvalidParameter = -52005;

enum class Kind { Session, Chassis, Slot, Device };

// What a handle stands for. The numbers are taken when the object is made and are not checked
// against the database again, so a handle outlives the removal of its module. Duplicated handles
// share one object, including its wait state.
struct Object {
    Kind kind = Kind::Session;
    std::uint32_t chassis = 0;
    std::uint32_t slot = 0;
    PxiLocation device;
    // Session only: the invalidation wait and its cancellation.
    std::mutex waitLock;
    std::condition_variable waitChanged;
    // A counter rather than a flag: each waiter compares it with the value it saw on entry, so one
    // cancellation releases all current waiters and nothing has to be reset.
    std::uint64_t cancellations = 0;
};

// A snapshot of the items found when it was made; later database changes do not alter it, so
// positions stay valid during an iteration.
struct Container {
    std::vector<std::shared_ptr<Object>> items;
};

// The process's handles. Never destroyed: a library unloaded while the process exits (the
// configuration expert, from the framework's finalisation) still closes its handles after the
// exit handlers have run.
struct Table {
    // Guards both maps and the counter. It is not recursive, so insert() and the look-ups must not
    // be called while it is held.
    std::mutex lock;
    std::map<Handle, std::shared_ptr<Object>> objects;
    std::map<Handle, std::shared_ptr<Container>> containers;
    // Shared by objects and containers, so one number never names both. It is incremented before
    // use: the first handle is 0x5A01.
    Handle nextHandle = 0x5A00;
};

Table& table() {
    // Initialisation of a local static is thread-safe, so first calls from several threads still
    // get one table.
    static auto* instance = new Table();
    return *instance;
}

void fail(qoerr::Status* status, std::int32_t code, const char* what) {
    if (status == nullptr) return;
    // When the status declines the new code, its text is left alone too, so code and text stay
    // together.
    if (!status->setCodeIfMoreSevere(code)) return;
    // The text is inserted without escaping, so it must be free of quotes and backslashes. "no
    // such slot" gives {"qoqpxi_debug":"no such slot"}.
    std::string text = std::string("{\"qoqpxi_debug\":\"") + what + "\"}";
    status->setJson(text.c_str());
}

// Entry points taking a status test this first, so after an error a chain of calls does nothing
// and the first error survives. A null status never counts as failed, and neither does a positive
// code.
bool failed(const qoerr::Status* status) { return status != nullptr && status->code < 0; }

Handle insert(std::shared_ptr<Object> object) {
    std::lock_guard<std::mutex> lock(table().lock);
    const Handle handle = ++table().nextHandle;
    table().objects.emplace(handle, std::move(object));
    return handle;
}

// The answer shares ownership, so the object stays alive for the caller even if another thread
// closes the handle meanwhile. Container handles are in the other map and are invalid here.
std::shared_ptr<Object> lookUp(Handle handle, qoerr::Status* status) {
    std::lock_guard<std::mutex> lock(table().lock);
    auto found = table().objects.find(handle);
    if (found == table().objects.end()) {
        fail(status, kInvalidParameter, "invalid handle");
        return nullptr;
    }
    return found->second;
}

std::shared_ptr<Container> lookUpContainer(Handle handle, qoerr::Status* status) {
    std::lock_guard<std::mutex> lock(table().lock);
    auto found = table().containers.find(handle);
    if (found == table().containers.end()) {
        fail(status, kInvalidParameter, "invalid container");
        return nullptr;
    }
    return found->second;
}

// The PXI locations of the modules present now, in the order the host published them.
std::vector<PxiLocation> presentLocations() {
    const std::filesystem::path root = standin::machineRoot();
    standin::devdb::Database database;
    std::vector<PxiLocation> result;
    // A stopped host and an unreadable database both give an empty list, so callers report "not
    // found" rather than an error of their own. The database is loaded anew on each call, so two
    // calls can see different modules.
    if (!standin::devdb::hostRunning(root) || !standin::devdb::load(standin::devdb::databasePath(root), database)) {
        return result;
    }
    for (const auto& location : database.pxi) {
        if (database.isPresent(location.instanceId)) result.push_back(location);
    }
    return result;
}

// The device field keeps its defaults; newDevice() fills it in.
std::shared_ptr<Object> newObject(Kind kind, std::uint32_t chassis, std::uint32_t slot) {
    auto object = std::make_shared<Object>();
    object->kind = kind;
    object->chassis = chassis;
    object->slot = slot;
    return object;
}

std::shared_ptr<Object> newDevice(const PxiLocation& location) {
    auto object = newObject(Kind::Device, location.chassis, location.slot);
    object->device = location;
    return object;
}

// A chassis is known only through the modules in it, so one without a present module does not
// exist here.
bool chassisExists(std::uint32_t chassis) {
    const auto locations = presentLocations();
    return std::any_of(locations.begin(), locations.end(), [&](const PxiLocation& l) { return l.chassis == chassis; });
}

// As with the chassis, an empty slot is not found.
bool slotExists(std::uint32_t chassis, std::uint32_t slot) {
    const auto locations = presentLocations();
    return std::any_of(locations.begin(), locations.end(),
                       [&](const PxiLocation& l) { return l.chassis == chassis && l.slot == slot; });
}

}  // namespace

QOQPXI_API Handle qoqpxi_openPXISession(std::uint32_t argument, qoerr::Status* status) {
    if (failed(status)) return 0;
    if (argument != qoqpxi::kSessionArgument) {
        fail(status, kInvalidParameter, "unsupported session argument");
        return 0;
    }
    return insert(newObject(Kind::Session, 0, 0));
}

QOQPXI_API Handle qoqpxi_openChassisByNumber(Handle session, std::uint32_t number, qoerr::Status* status) {
    if (failed(status)) return 0;
    auto object = lookUp(session, status);
    if (object == nullptr) return 0;
    // The kind is tested first, so a handle of the wrong kind is refused without loading the
    // database, and with the same code as a missing chassis.
    if (object->kind != Kind::Session || !chassisExists(number)) {
        fail(status, kNotFound, "no such chassis");
        return 0;
    }
    return insert(newObject(Kind::Chassis, number, 0));
}

QOQPXI_API Handle qoqpxi_openSlotByNumber(Handle handle, std::uint32_t number, qoerr::Status* status) {
    if (failed(status)) return 0;
    auto object = lookUp(handle, status);
    if (object == nullptr) return 0;
    if (object->kind != Kind::Chassis || !slotExists(object->chassis, number)) {
        fail(status, kNotFound, "no such slot");
        return 0;
    }
    return insert(newObject(Kind::Slot, object->chassis, number));
}

QOQPXI_API Handle qoqpxi_openDeviceByAddr(Handle session, const qoqpxi::PciAddress* address, qoerr::Status* status) {
    if (failed(status)) return 0;
    auto object = lookUp(session, status);
    if (object == nullptr) return 0;
    // PCI allows device numbers 0 to 31 and functions 0 to 7. The limits also keep the two fields
    // apart in the packed value below.
    if (object->kind != Kind::Session || address == nullptr || address->device > 0x1F || address->function > 7) {
        fail(status, kInvalidParameter, "invalid session or address");
        return 0;
    }
    // Same layout as the database's address field: device 3, function 1 becomes 0x00030001.
    const std::uint32_t packed = address->device << 16 | address->function;
    for (const auto& location : presentLocations()) {
        if (location.bus == address->bus && location.address == packed) return insert(newDevice(location));
    }
    fail(status, kNotFound, "no PXI device at that address");
    return 0;
}

QOQPXI_API Handle qoqpxi_openContainingItem(Handle handle, std::uint32_t kind, qoerr::Status* status) {
    if (failed(status)) return 0;
    auto object = lookUp(handle, status);
    if (object == nullptr) return 0;
    // Built from the numbers stored in the object without asking the database, so this works even
    // after the module has gone. A chassis is not its own container and falls through to the
    // error.
    if (kind == qoqpxi::kContainingChassis && (object->kind == Kind::Device || object->kind == Kind::Slot)) {
        return insert(newObject(Kind::Chassis, object->chassis, 0));
    }
    if (kind == qoqpxi::kContainingSlot && object->kind == Kind::Device) {
        return insert(newObject(Kind::Slot, object->chassis, object->slot));
    }
    fail(status, kNotFound, "no containing item of that kind");
    return 0;
}

QOQPXI_API std::uint32_t qoqpxi_getU32Attribute(Handle handle, std::uint32_t attribute, qoerr::Status* status) {
    if (failed(status)) return 0;
    auto object = lookUp(handle, status);
    if (object == nullptr) return 0;
    // A session holds chassis 0 only as a filler, which must not be reported as a number.
    const bool located = object->kind != Kind::Session;
    if (attribute == qoqpxi::kAttributeChassisNumber && located) return object->chassis;
    if (attribute == qoqpxi::kAttributeSlotNumber && (object->kind == Kind::Slot || object->kind == Kind::Device)) {
        return object->slot;
    }
    if (object->kind == Kind::Device) {
        if (attribute == qoqpxi::kAttributePciBus) return object->device.bus;
        // Undoes the packing used in qoqpxi_openDeviceByAddr: 0x00030001 gives device 3 here and
        // function 1 below.
        if (attribute == qoqpxi::kAttributePciDevice) return object->device.address >> 16;
        if (attribute == qoqpxi::kAttributePciFunction) return object->device.address & 0xFFFF;
    }
    fail(status, kInvalidParameter, "attribute not provided");
    return 0;
}

// The handle is checked first, so a bad handle is reported as such; with a good one the call still
// fails for every attribute.
QOQPXI_API std::uint64_t qoqpxi_getStringAttribute(Handle handle, std::uint32_t, qoerr::Status* status) {
    if (failed(status)) return 0;
    if (lookUp(handle, status) == nullptr) return 0;
    fail(status, kInvalidParameter, "string attributes are not provided");
    return 0;
}

QOQPXI_API Handle qoqpxi_getItemContainer(Handle handle, std::uint32_t kind, qoerr::Status* status) {
    if (failed(status)) return 0;
    auto object = lookUp(handle, status);
    if (object == nullptr) return 0;
    auto container = std::make_shared<Container>();
    const auto locations = presentLocations();
    if (object->kind == Kind::Session && kind == qoqpxi::kContainerChassisOfSession) {
        // The set removes repeats and sorts: modules in chassis 2, 1 and 2 give the items 1 and 2.
        std::set<std::uint32_t> chassis;
        for (const auto& l : locations) chassis.insert(l.chassis);
        for (std::uint32_t c : chassis) container->items.push_back(newObject(Kind::Chassis, c, 0));
    } else if (object->kind == Kind::Chassis && kind == qoqpxi::kContainerSlotsOfChassis) {
        std::set<std::uint32_t> slots;
        for (const auto& l : locations) {
            if (l.chassis == object->chassis) slots.insert(l.slot);
        }
        for (std::uint32_t s : slots) container->items.push_back(newObject(Kind::Slot, object->chassis, s));
    } else if (object->kind == Kind::Chassis && kind == qoqpxi::kContainerTriggerBridgesOfChassis) {
        // The simulated chassis have no trigger bridges.
    } else if (object->kind == Kind::Slot && kind == qoqpxi::kContainerDevicesOfSlot) {
        // Devices are not merged or sorted; they keep the order in which the host published them.
        for (const auto& l : locations) {
            if (l.chassis == object->chassis && l.slot == object->slot) container->items.push_back(newDevice(l));
        }
    } else {
        fail(status, kInvalidParameter, "no container of that kind");
        return 0;
    }
    // Taken only now, because lookUp() above locks the same mutex and the database should not be
    // read while holding it.
    std::lock_guard<std::mutex> lock(table().lock);
    const Handle result = ++table().nextHandle;
    table().containers.emplace(result, std::move(container));
    return result;
}

QOQPXI_API Handle qoqpxi_duplicateItemContainer(Handle container, qoerr::Status* status) {
    if (failed(status)) return 0;
    auto found = lookUpContainer(container, status);
    if (found == nullptr) return 0;
    std::lock_guard<std::mutex> lock(table().lock);
    const Handle result = ++table().nextHandle;
    // Copies the list but shares the objects in it, so either container can be destroyed without
    // affecting the other.
    table().containers.emplace(result, std::make_shared<Container>(*found));
    return result;
}

QOQPXI_API std::uint64_t qoqpxi_ItemIterator_begin(Handle container, qoerr::Status* status) {
    if (failed(status)) return 0;
    // Called only to report a bad handle; the answer is 0 either way, so the caller has to look at
    // the status.
    lookUpContainer(container, status);
    return 0;
}

QOQPXI_API Handle qoqpxi_ItemIterator_nextItem(Handle container, std::uint64_t* position, qoerr::Status* status) {
    if (failed(status)) return 0;
    auto found = lookUpContainer(container, status);
    if (found == nullptr) return 0;
    // The position belongs to the caller and moves only on success; at the end it stays where it
    // is.
    if (position == nullptr || *position >= found->items.size()) {
        fail(status, kNotFound, "iterator at its end");
        return 0;
    }
    // Each call makes a new handle, even for an item handed out before, and the caller closes each
    // one. The handle stays valid after the container is destroyed.
    return insert(found->items[(*position)++]);
}

QOQPXI_API std::uint64_t qoqpxi_ItemIterator_end(Handle container, qoerr::Status* status) {
    if (failed(status)) return 0;
    auto found = lookUpContainer(container, status);
    // The position just past the last item. With two items, iteration takes positions 0 and 1 and
    // stops at 2.
    return found == nullptr ? 0 : found->items.size();
}

QOQPXI_API void qoqpxi_destroyItemContainer(Handle container) {
    std::lock_guard<std::mutex> lock(table().lock);
    // Erasing an unknown handle, 0 included, does nothing.
    table().containers.erase(container);
}

QOQPXI_API Handle qoqpxi_duplicate(Handle handle, qoerr::Status* status) {
    if (failed(status)) return 0;
    auto object = lookUp(handle, status);
    return object == nullptr ? 0 : insert(std::move(object));
}

QOQPXI_API void qoqpxi_close(Handle handle) {
    std::lock_guard<std::mutex> lock(table().lock);
    // Drops only this handle's share; the object lives on while a duplicate, a container or a
    // running call holds it. Closing does not wake a waiter.
    table().objects.erase(handle);
}

QOQPXI_API std::uint32_t qoqpxi_waitForSessionInvalidation(Handle session, std::uint32_t timeout,
                                                           qoerr::Status* status) {
    if (failed(status)) return 0;
    auto object = lookUp(session, status);
    if (object == nullptr) return 0;
    std::unique_lock<std::mutex> lock(object->waitLock);
    // Only cancellations after this point count; one made before the wait began is not remembered.
    const std::uint64_t seen = object->cancellations;
    // The timeout is in milliseconds. The predicate sends spurious wake-ups back to waiting for
    // the rest of it.
    const bool cancelled = object->waitChanged.wait_for(lock, std::chrono::milliseconds(timeout),
                                                        [&] { return object->cancellations != seen; });
    // 1 means cancelled, 0 means the time ran out. Errors also answer 0 and differ only in the
    // status.
    return cancelled ? 1 : 0;
}

#ifndef QOQPXI_WITHOUT_CANCEL
QOQPXI_API void qoqpxi_cancelWaitForInvalidation(Handle session) {
    // There is no status to report into, so an unknown handle is silently ignored.
    auto object = lookUp(session, nullptr);
    if (object == nullptr) return;
    // Counting under the waiter's lock means no wake-up falls between its check and its sleep.
    // Duplicates share the object, so this also ends waits begun through another handle to the
    // same session.
    std::lock_guard<std::mutex> lock(object->waitLock);
    ++object->cancellations;
    object->waitChanged.notify_all();
}
#endif
