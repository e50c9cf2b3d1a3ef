// Plug and play, power and publication of a tPCIDevice in process: a physical device of the kernel
// stand-in with a small PCI function of the test's own, the device on top, requests sent the way
// the plug-and-play and power managers send them.
#include <gtest/gtest.h>
#include <standin/kernel_host.h>
#include <standin/kernel_power.h>
#include <standin/pci_bus.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/pci_device.h"
#include "qoapal/kernel/status_conversion.h"

namespace {

using namespace nQOAPAL000;
using nQOAPALS100::tStatus;
namespace kernel = standin::kernel;

// Remembers what was written where, volatile or not.
class RecordingRegistry final : public kernel::RegistryBackend {
public:
    // One registry key as written: the volatility given at creation, and for each value name the
    // type code with its raw bytes.
    struct Key {
        bool isVolatile = false;
        std::map<std::u16string, std::pair<ULONG, std::vector<uint8_t>>> values;
    };
    NTSTATUS createKey(const std::u16string& path, bool isVolatile, bool& created) override {
        std::lock_guard guard(lock_);
        // An existing key is left alone: it keeps its values and first volatility, and the caller
        // learns through created that nothing new was made.
        created = !keys_.contains(path);
        if (created) keys_[path].isVolatile = isVolatile;
        return STATUS_SUCCESS;
    }
    NTSTATUS keyExists(const std::u16string& path) override {
        std::lock_guard guard(lock_);
        return keys_.contains(path) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
    }
    NTSTATUS deleteKey(const std::u16string& path) override {
        std::lock_guard guard(lock_);
        // Removes the key with everything below it. The added backslash matters: deleting A\B
        // takes A\B\C along but leaves A\BC, which merely starts with the same letters.
        std::erase_if(keys_, [&](const auto& entry) { return entry.first == path || entry.first.starts_with(path + u"\\"); });
        return STATUS_SUCCESS;
    }
    NTSTATUS setValue(const std::u16string& path, const std::u16string& name, ULONG type, const void* data,
                      ULONG size) override {
        std::lock_guard guard(lock_);
        auto found = keys_.find(path);
        // Keys are not created on the way, so a write before createKey fails and leaves no trace.
        if (found == keys_.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The bytes are copied, so the caller's buffer may go away. A second write under the same
        // name replaces both type and data.
        found->second.values[name] = {type, std::vector<uint8_t>(bytes, bytes + size)};
        return STATUS_SUCCESS;
    }
    // Returns a copy made under the lock. It stays valid after the key is deleted or re-created,
    // but does not follow later writes, so tests must ask again.
    std::optional<Key> key(const std::u16string& path) {
        std::lock_guard guard(lock_);
        auto found = keys_.find(path);
        return found == keys_.end() ? std::nullopt : std::optional<Key>(found->second);
    }

private:
    std::mutex lock_;
    std::map<std::u16string, Key> keys_;
};

// Type 0, no capability list, BAR0 of 64 KiB at 0xF0000000.
class SmallFunction final : public kernel::PciFunction {
public:
    SmallFunction() {
        // The low half of the first dword is the vendor 0x1A51, the high half the device 0x7A21.
        // Stack uses the same pair in its instance and hardware ids.
        put(0x00, 0x7A211A51);
        put(0x10, 0xF0000000);
    }
    ULONG readConfig(ULONG offset, void* buffer, ULONG length) override {
        // The space has 256 bytes. A 4-byte read at offset 0x100 would end at 260, so it copies
        // nothing and reports 0 bytes.
        if (offset + length > space_.size()) return 0;
        std::memcpy(buffer, space_.data() + offset, length);
        return length;
    }
    ULONG writeConfig(ULONG offset, const void* buffer, ULONG length) override {
        if (offset == 0x10 && length == 4) {
            uint32_t value = 0;
            std::memcpy(&value, buffer, 4);
            // A 64 KiB BAR has its low 16 address bits fixed at zero. Writing 0xFFFFFFFF to size
            // it therefore reads back as 0xFFFF0000, and writing 0xF0000000 restores the address.
            put(0x10, value & 0xFFFF0000u);
        }
        // Writes elsewhere are dropped but reported as complete, so the caller goes on as if they
        // had taken effect.
        return length;
    }
    // Base and length have to agree with the BAR value set in the constructor and with the mask in
    // writeConfig.
    std::vector<Bar> bars() override { return {{0xF0000000, 0x10000}}; }
    kernel::ResourceLayout resourceLayout() override { return kernel::ResourceLayout::Memory; }
    bool hidesDecodeRoutine() override { return false; }
    bool failsPowerUp() override { return false; }

private:
    void put(uint32_t offset, uint32_t value) { std::memcpy(space_.data() + offset, &value, 4); }
    std::array<uint8_t, 256> space_{};
};

const GUID kClass = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

// Logs the device callbacks in calls, in the order they arrive. quiesce, resume, setStopped and
// releaseResources then go on to the base class, so its state handling is what the tests see. The
// other logged callbacks touch no hardware.
class CountingDevice final : public tPCIDevice {
public:
    CountingDevice(const tPCIDeviceInfo& info, tStatus& status, uint32_t interfaceCount, tProperty* const* interfaceProperties)
        : tPCIDevice(info, status) {
        for (uint32_t i = 0; i < interfaceCount; ++i) {
            // Only interface 0 receives the property list. The others get null, so a test can tell
            // that nothing is written for them.
            owned_.push_back(std::make_unique<tInterface>(this, kClass, i == 0 ? interfaceProperties : nullptr));
            list_.push_back(owned_.back().get());
        }
        // Readers of the list get no count, so it ends with a null pointer, as does properties_.
        list_.push_back(nullptr);
    }
    tInterface* const* getInterfaces() override { return list_.data(); }
    tProperty* const* getProperties() override { return properties_; }
    tDeviceSession* createSession(tRequest&, tInterface* chosen, tStatus& status) override {
        // The status appears twice: createObject takes the first for itself and forwards the rest
        // to the session's constructor.
        return createObject<tDeviceSession>(status, chosen, status);
    }
    void destroySession(tRequest&, tDeviceSession* session) override { destroyObject(session); }
    void start(tRequest&, tStatus&) override { calls += "start "; setRunState(kRunning); }
    void stop(tRequest&) override { calls += "stop "; }
    bool quiesce(tRequest& request, uint32_t reason, bool refuseIfOpen) override {
        // The reason becomes part of the log: 1 for a remove query or surprise removal, 2 for
        // powering down, 3 for a stop query. The entry is made before the base class decides, so a
        // refused attempt is logged too.
        calls += "quiesce" + std::to_string(reason) + " ";
        return tPCIDevice::quiesce(request, reason, refuseIfOpen);
    }
    void resume(tRequest& request) override { calls += "resume "; tPCIDevice::resume(request); }
    void powerDown(tRequest&) override { calls += "powerDown "; }
    void powerUp(tRequest&) override { calls += "powerUp "; }
    void setStopped(tRequest& request) override { calls += "setStopped "; tPCIDevice::setStopped(request); }
    void releaseResources() override { calls += "release "; tPCIDevice::releaseResources(); }

    // Each entry ends with a space, and the expected strings in the tests do as well. Tests clear
    // the log after the start to see only what follows.
    std::string calls;
    tProperty startRecord{"started", kTypeUnsigned32, 1, nullptr};
    // Points into this same object, so the device must stay where it was created.
    tProperty* properties_[2] = {&startRecord, nullptr};

private:
    std::vector<std::unique_ptr<tInterface>> owned_;
    std::vector<tInterface*> list_;
};

// The device on a physical device object: extension = the device's address, as the dispatch routines expect.
class Stack {
public:
    explicit Stack(uint32_t interfaceCount = 1, tProperty* const* interfaceProperties = nullptr, bool hardwareKey = true) {
        // The driver object needs its dispatch routines before the first request is sent to the
        // stack.
        installDispatchRoutines(&driver_);
        // Decimal, so no two stacks of the process share an instance, however many a run makes.
        const std::string number = std::to_string(next_++);
        const std::u16string instance = u"PCI\\VEN_1A51&DEV_7A21\\TEST" + std::u16string(number.begin(), number.end());
        // Leaving the hardware key out gives the start nowhere to write its properties, which is
        // the failure one of the tests wants.
        if (hardwareKey) kernel::createHardwareKey(instance);
        kernel::PhysicalDeviceDescription description;
        description.instanceId = instance;
        description.hardwareIds = {u"PCI\\VEN_1A51&DEV_7A21&SUBSYS_7A211A51&REV_01"};
        description.enumeratorName = u"PCI";
        pdo = kernel::createPhysicalDevice(description);
        kernel::attachPciFunction(pdo, std::make_shared<SmallFunction>());
        // The extension is just large enough for one pointer. It is filled with the device's
        // address further down, before any request is sent.
        IoCreateDevice(&driver_, sizeof(void*), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo_);
        tPCIDeviceInfo info{};
        info.busKind = 1;
        info.stack.physical = pdo;
        info.stack.functional = fdo_;
        // The attach returns the device that was on top until now. Requests passed down the stack
        // go there.
        info.stack.lower = IoAttachDeviceToDeviceStack(fdo_, pdo);
        tStatus status;
        // The first status belongs to createObject, the remaining arguments are those of the
        // CountingDevice constructor.
        device = createObject<CountingDevice>(status, info, status, interfaceCount, interfaceProperties);
        device->registerInterfaces(status);
        EXPECT_EQ(status.code, 0);
        *static_cast<tDevice**>(fdo_->DeviceExtension) = device;
        // Cleared last, once the extension points at a finished device, because this flag keeps
        // the device object from being opened while it is being set up.
        fdo_->Flags &= ~DO_DEVICE_INITIALIZING;
        instanceId = instance;
    }
    // The order matters: removal runs through a live device, queued work is drained before that
    // device is destroyed, and the functional device object is detached before either device
    // object is deleted.
    ~Stack() {
        if (!removed) kernel::sendPnp(pdo, IRP_MN_REMOVE_DEVICE);
        kernel::drainWorkItems();
        IoDetachDevice(pdo);
        destroyObject(device);
        IoDeleteDevice(fdo_);
        kernel::forgetInterfaces(instanceId);
        kernel::deletePhysicalDevice(pdo);
    }
    NTSTATUS pnp(UCHAR minor) {
        const NTSTATUS status = kernel::sendPnp(pdo, minor);
        // Remembered whatever the answer was, so the destructor does not send a second removal.
        if (minor == IRP_MN_REMOVE_DEVICE) removed = true;
        return status;
    }
    std::u16string link(uint32_t index = 0) const {
        const UNICODE_STRING& text = device->getInterfaces()[index]->symbolicLink();
        // Length counts bytes, so half of it is the number of UTF-16 units. The copy does not
        // depend on a terminator.
        return std::u16string(text.Buffer, text.Length / 2);
    }
    bool enabled(uint32_t index = 0) const {
        for (const auto& state : kernel::deviceInterfaces()) {
            if (state.symbolicLink == link(index)) return state.enabled;
        }
        // A link that is not in the list counts as disabled.
        return false;
    }

    PDEVICE_OBJECT pdo = nullptr;
    CountingDevice* device = nullptr;
    std::u16string instanceId;
    bool removed = false;

private:
    static inline int next_ = 0;
    DRIVER_OBJECT driver_{};
    PDEVICE_OBJECT fdo_ = nullptr;
};

class KernelPnp : public ::testing::Test {
protected:
    // Each test has its own fixture object and with it an empty registry, so no key written by one
    // test is visible to another.
    void SetUp() override { kernel::setRegistryBackend(registry); }
    // The Stack is a local of the test body and already gone here, so its teardown still used this
    // test's registry. The replacement lets go of the recorded keys.
    void TearDown() override { kernel::setRegistryBackend(std::make_shared<RecordingRegistry>()); }
    std::shared_ptr<RecordingRegistry> registry = std::make_shared<RecordingRegistry>();
};

TEST_F(KernelPnp, StartPublishesVolatileSubkeysAndEnablesTheInterface) {
    Stack stack;
    // Registering the interface in the Stack constructor does not enable it. That takes a
    // successful start.
    EXPECT_FALSE(stack.enabled());
    ASSERT_EQ(stack.pnp(IRP_MN_QUERY_CAPABILITIES), STATUS_SUCCESS);
    ASSERT_EQ(stack.pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(stack.device->calls, "start ");
    EXPECT_EQ(stack.device->pnpState(), tDevice::kPnpStarted);
    EXPECT_EQ(kernel::reportedDevicePowerState(stack.pdo), PowerDeviceD0);
    EXPECT_TRUE(stack.enabled());
    const std::u16string hardware = kernel::hardwareKeyPath(stack.instanceId);
    const auto device = registry->key(hardware + u"\\DeviceProperties");
    const auto bus = registry->key(hardware + u"\\BusProperties");
    // Both lookups are optionals that the lines below dereference, so a missing key has to end the
    // test here.
    ASSERT_TRUE(device && bus);
    EXPECT_TRUE(device->isVolatile && bus->isVolatile);
    EXPECT_EQ(device->values.at(u"started").first, ULONG{REG_DWORD});
    EXPECT_EQ(bus->values.size(), 10u);  // no PCI Express capability
    const auto& bar = stack.device->info().bars[0];
    EXPECT_EQ(bar.found, 0xF0000000u);
    // found is the address before sizing, readBack the answer to writing all ones. Inverting
    // 0xFFFF0000 and adding 1 gives 0x10000, the 64 KiB of the BAR.
    EXPECT_EQ(bar.readBack, 0xFFFF0000u);
    // Whatever reference to the bus interface the start takes has to be given back by the time it
    // completes.
    EXPECT_EQ(kernel::busInterfaceReferences(), 0u);
}

TEST_F(KernelPnp, AStartWithoutAHardwareKeyWritesNothingAndLeavesTheInterfaceDisabled) {
    // The third argument leaves out the hardware key. The failed start must then neither publish
    // the interface nor create the key itself.
    Stack stack(1, nullptr, false);
    EXPECT_EQ(stack.pnp(IRP_MN_START_DEVICE), STATUS_INTERNAL_ERROR);  // -52008
    EXPECT_FALSE(stack.enabled());
    EXPECT_FALSE(registry->key(kernel::hardwareKeyPath(stack.instanceId) + u"\\BusProperties"));
}

TEST_F(KernelPnp, TransitionsCallTheDeviceAsTheStateRequires) {
    // minors and answers are paired by index and need the same length. calls, state and runState
    // describe the device after the last request.
    struct Case {
        const char* name;
        bool startFirst;
        std::vector<UCHAR> minors;
        std::vector<NTSTATUS> answers;
        std::string calls;
        uint32_t state;
        uint32_t runState;
    };
    const Case cases[] = {
        {"query-remove in state 0 calls nothing", false, {IRP_MN_QUERY_REMOVE_DEVICE}, {STATUS_SUCCESS}, "", 0,
         tDeviceCore::kStopped},
        {"stop in state 0 only releases", false, {IRP_MN_STOP_DEVICE}, {STATUS_SUCCESS}, "release ", 0,
         tDeviceCore::kStopped},
        {"cancel-remove resumes", true, {IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_CANCEL_REMOVE_DEVICE},
         {STATUS_SUCCESS, STATUS_SUCCESS}, "quiesce1 resume ", 1, tDeviceCore::kRunning},
        {"cancel-stop resumes", true, {IRP_MN_QUERY_STOP_DEVICE, IRP_MN_CANCEL_STOP_DEVICE},
         {STATUS_SUCCESS, STATUS_SUCCESS}, "quiesce3 resume ", 1, tDeviceCore::kRunning},
        {"stop after query-stop, then a start calls start", true,
         {IRP_MN_QUERY_STOP_DEVICE, IRP_MN_STOP_DEVICE, IRP_MN_START_DEVICE},
         {STATUS_SUCCESS, STATUS_SUCCESS, STATUS_SUCCESS}, "quiesce3 stop release start ", 1, tDeviceCore::kRunning},
        {"cancel-remove without a query changes nothing", true, {IRP_MN_CANCEL_REMOVE_DEVICE}, {STATUS_SUCCESS}, "", 1,
         tDeviceCore::kRunning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stack for each case, so no state carries over from the one before.
        Stack stack;
        if (c.startFirst) {
            ASSERT_EQ(stack.pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
            // Drops the entry of the preparing start, so the expected string holds only what the
            // listed requests cause.
            stack.device->calls.clear();
        }
        for (std::size_t i = 0; i < c.minors.size(); ++i) EXPECT_EQ(stack.pnp(c.minors[i]), c.answers[i]) << i;
        EXPECT_EQ(stack.device->calls, c.calls);
        EXPECT_EQ(stack.device->pnpState(), c.state);
        EXPECT_EQ(stack.device->runState(), c.runState);
    }
}

TEST_F(KernelPnp, QueriesAreRefusedWhileAHandleIsOpen) {
    Stack stack;
    ASSERT_EQ(stack.pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
    // Begins as a failure, so an open that never reports back cannot pass for a success.
    NTSTATUS opened = STATUS_UNSUCCESSFUL;
    // The name is the reference string of interface 0, the same two digits that end its symbolic
    // link.
    PFILE_OBJECT file = kernel::openFile(stack.pdo, u"\\00", FILE_READ_ACCESS, opened);
    ASSERT_EQ(opened, STATUS_SUCCESS);
    stack.device->calls.clear();
    EXPECT_EQ(stack.pnp(IRP_MN_QUERY_STOP_DEVICE), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(stack.pnp(IRP_MN_QUERY_REMOVE_DEVICE), STATUS_DEVICE_NOT_READY);
    // A refused query must leave no trace: the device is still started and running, as if it had
    // not been asked.
    EXPECT_EQ(stack.device->pnpState(), tDevice::kPnpStarted);
    EXPECT_EQ(stack.device->runState(), tDeviceCore::kRunning);
    kernel::closeFileHandle(file);
    // The same query passes once the handle is closed, so the open handle was the reason for the
    // refusal.
    EXPECT_EQ(stack.pnp(IRP_MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(stack.device->pnpState(), tDevice::kPnpQuiesced);
    EXPECT_EQ(stack.device->runState(), tDeviceCore::kStopped);
}

TEST_F(KernelPnp, SurpriseRemovalThenRemovalDisablesTheInterfaceOnce) {
    Stack stack;
    ASSERT_EQ(stack.pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
    const std::u16string link = stack.link();
    stack.device->calls.clear();
    EXPECT_EQ(stack.pnp(IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
    EXPECT_FALSE(stack.device->present());
    EXPECT_EQ(stack.device->pnpState(), tDevice::kPnpRemoved);
    EXPECT_EQ(stack.pnp(IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
    // Both removal requests have to leave the interface disabled, but only one of them may make
    // the call.
    EXPECT_EQ(kernel::interfaceStateCalls(link).disables, 1u);
    // The log spans both requests: quiesce, stop and setStopped appear once each, so the plain
    // removal does not repeat the work of the surprise removal.
    EXPECT_EQ(stack.device->calls, "quiesce1 stop setStopped ");
}

TEST_F(KernelPnp, PowerFollowsTheSystemAndTheCurrentStateIsPassedDown) {
    Stack stack;
    ASSERT_EQ(stack.pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
    stack.device->calls.clear();

    // D0 while in D0: passed down, the device untouched.
    struct Done {
        std::mutex lock;
        bool called = false;
        NTSTATUS status = 0;
    } done;
    POWER_STATE d0;
    d0.DeviceState = PowerDeviceD0;
    // The call answers STATUS_PENDING even when the request is already complete. The checks right
    // after it need the callback to have run by then, and done must outlive that callback.
    ASSERT_EQ(PoRequestPowerIrp(stack.pdo, IRP_MN_SET_POWER, d0,
                                [](PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK io) {
                                    auto* d = static_cast<Done*>(context);
                                    std::lock_guard guard(d->lock);
                                    d->called = true;
                                    // The status is copied out because the status block belongs to
                                    // the request and is not to be read after the callback
                                    // returns.
                                    d->status = io->Status;
                                },
                                &done, nullptr),
              STATUS_PENDING);
    {
        std::lock_guard guard(done.lock);
        EXPECT_TRUE(done.called);
        EXPECT_EQ(done.status, STATUS_SUCCESS);
    }
    // An empty log shows that a request for the current power state never reaches the device's own
    // callbacks.
    EXPECT_EQ(stack.device->calls, "");

    EXPECT_EQ(kernel::sendSystemPower(stack.pdo, PowerSystemSleeping3), STATUS_SUCCESS);
    EXPECT_EQ(kernel::reportedDevicePowerState(stack.pdo), PowerDeviceD3);
    // 4 is the numeric value of PowerSystemSleeping3, as PowerSystemWorking is 1 and the sleeping
    // states follow it.
    EXPECT_EQ(stack.device->systemPowerState(), 4u);
    EXPECT_EQ(stack.device->pnpState(), tDevice::kPnpPoweredDown);
    // Powering down leaves the device busy, not stopped as an accepted remove query does, and the
    // return to D0 sets it running again.
    EXPECT_EQ(stack.device->runState(), tDeviceCore::kBusy);
    EXPECT_EQ(kernel::sendSystemPower(stack.pdo, PowerSystemWorking), STATUS_SUCCESS);
    EXPECT_EQ(kernel::reportedDevicePowerState(stack.pdo), PowerDeviceD0);
    EXPECT_EQ(stack.device->pnpState(), tDevice::kPnpStarted);
    // The whole round trip in order: the device is quiesced before it loses power and resumed only
    // after power is back.
    EXPECT_EQ(stack.device->calls, "quiesce2 powerDown powerUp resume ");
}

// value holds the number itself, the address of a text, or the length of a blob. data is needed
// only for the blob.
tProperty record(const char* name, uint64_t type, uint64_t value, const void* data = nullptr) {
    return {name, type, value, data};
}

TEST_F(KernelPnp, PropertyListsAreWrittenByTypeCodeAndReplaceTheLastWrite) {
    const char text[] = "text";
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    // Two values carry extra high bits to show that only the low 32 count: the signed one is
    // stored as 0xFFFFFFFF, and the blob's length comes out as 5. Type 60 is not one the writer
    // handles, so that record is left out without an error.
    tProperty records[] = {
        record("signed", 50, 0x1FFFFFFFFull),   record("unsigned", 51, 7),
        record("wide", 100, 0x1122334455667788), record("uwide", 101, 9),
        record("name", 85, reinterpret_cast<uintptr_t>(text)), record("skipped", 60, 1),
        record("blob", 187, 0x100000000ull | sizeof bytes, bytes),
    };
    // The one extra slot stays null and ends the list.
    tProperty* list[std::size(records) + 1] = {};
    for (std::size_t i = 0; i < std::size(records); ++i) list[i] = &records[i];
    kernel::createHardwareKey(u"PROPS");
    const std::u16string parent = kernel::hardwareKeyPath(u"PROPS");
    UNICODE_STRING name;
    // The recorded paths are relative to the machine hive, while ZwOpenKey wants the full object
    // path.
    const std::u16string full = u"\\Registry\\Machine\\" + parent;
    name.Buffer = const_cast<char16_t*>(full.c_str());
    // Both lengths are in bytes, two per UTF-16 unit, without a terminator. The string must stay
    // alive until the key is open, as the structure only points at it.
    name.Length = name.MaximumLength = static_cast<USHORT>(full.size() * 2);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE key = nullptr;
    ASSERT_EQ(ZwOpenKey(&key, KEY_ALL_ACCESS, &attributes), STATUS_SUCCESS);

    tStatus status;
    tWinRegistryKey::writeProperties(key, u"Values", list, status);
    EXPECT_EQ(status.code, 0);
    auto written = registry->key(parent + u"\\Values");
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->isVolatile);
    const auto& v = written->values;
    // Seven records minus the skipped one leave six values.
    EXPECT_EQ(v.size(), 6u);
    EXPECT_FALSE(v.contains(u"skipped"));
    const auto dword = [](uint32_t x) { std::vector<uint8_t> b(4); std::memcpy(b.data(), &x, 4); return b; };
    EXPECT_EQ(v.at(u"signed"), std::make_pair(ULONG{REG_DWORD}, dword(0xFFFFFFFF)));
    EXPECT_EQ(v.at(u"unsigned"), std::make_pair(ULONG{REG_DWORD}, dword(7)));
    EXPECT_EQ(v.at(u"wide").first, ULONG{REG_QWORD});
    EXPECT_EQ(v.at(u"wide").second.size(), 8u);
    EXPECT_EQ(v.at(u"uwide").first, ULONG{REG_QWORD});
    // Text is widened to UTF-16 and stored with its terminator: four characters and a null make 10
    // bytes.
    const std::vector<uint8_t> wideText = {'t', 0, 'e', 0, 'x', 0, 't', 0, 0, 0};
    EXPECT_EQ(v.at(u"name"), std::make_pair(ULONG{REG_SZ}, wideText));
    EXPECT_EQ(v.at(u"blob"), std::make_pair(ULONG{REG_BINARY}, std::vector<uint8_t>(bytes, bytes + 5)));

    // An empty list leaves the subkey re-created and empty.
    tProperty* empty[] = {nullptr};
    // Writing to the same name again first clears the subkey, so the six values from above must be
    // gone and not merged with the new list.
    tWinRegistryKey::writeProperties(key, u"Values", empty, status);
    // The earlier result is a copy and would still show the old values, so the key is read again.
    written = registry->key(parent + u"\\Values");
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->values.empty());
    ZwClose(key);
}

TEST_F(KernelPnp, ReferenceStringsFollowTheIndexAndPropertiesGoUnderTheInterfaceKey) {
    tProperty one = record("one", 51, 1);
    tProperty* properties[] = {&one, nullptr};
    // Eleven interfaces reach index 10, the first one where hexadecimal and decimal differ: its
    // link ends in 0A, not 10. No start is sent, so the properties checked below were written at
    // registration.
    Stack stack(11, properties);
    EXPECT_EQ(stack.link(10).substr(stack.link(10).size() - 3), u"\\0A");
    EXPECT_EQ(stack.link(0).substr(stack.link(0).size() - 3), u"\\00");
    const auto first = registry->key(kernel::interfaceKeyPath(stack.link(0)) + u"\\Properties");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->values.contains(u"one"));
    // Interface 1 was created without a property list, so not even an empty key may appear.
    EXPECT_FALSE(registry->key(kernel::interfaceKeyPath(stack.link(1)) + u"\\Properties"));
}

TEST_F(KernelPnp, DescriptorsBeyondSixAreIgnoredAndInterruptsAreNeverConnected) {
    Stack stack;
    constexpr ULONG kCount = 16;
    // CM_RESOURCE_LIST already contains one descriptor, so this leaves room for one more than the
    // 16 used.
    std::vector<uint8_t> storage(sizeof(CM_RESOURCE_LIST) + kCount * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
    auto* list = reinterpret_cast<PCM_RESOURCE_LIST>(storage.data());
    list->Count = 1;
    list->List[0].PartialResourceList.Count = kCount;
    CM_PARTIAL_RESOURCE_DESCRIPTOR* descriptors = &list->List[0].PartialResourceList.PartialDescriptors[0];
    for (ULONG i = 0; i < kCount; ++i) {
        auto& d = descriptors[i];
        // Even indices are memory and odd ones ports, eight of each, so two of either kind lie
        // beyond the six that are kept.
        d.Type = i % 2 ? CmResourceTypePort : CmResourceTypeMemory;
        // Memory and port descriptors share the layout of start and length, so the memory member
        // fills both. The sixth memory entry has i = 10 and starts at 0xB000, the sixth port has i
        // = 11 and starts at 0xC000.
        d.u.Memory.Start.QuadPart = 0x1000 * (i + 1);
        d.u.Memory.Length = 0x100;
    }
    IO_STACK_LOCATION location{};
    location.Parameters.StartDevice.AllocatedResources = list;
    location.Parameters.StartDevice.AllocatedResourcesTranslated = list;
    tRequest request;
    request.stack = &location;
    tStatus status;
    // Called directly, without the dispatch routines, so the request needs nothing but its stack
    // location.
    stack.device->acquireResources(request, status);
    // Surplus descriptors are dropped without being treated as an error.
    EXPECT_EQ(status.code, 0);
    const tPCIDeviceInfo& info = stack.device->info();
    ASSERT_EQ(info.memoryCount, 6u);
    ASSERT_EQ(info.portCount, 6u);
    EXPECT_EQ(info.memory[5].start, 0xB000u);  // the sixth memory descriptor, listed eleventh
    EXPECT_EQ(info.ports[5].start, 0xC000u);

    tStatus attach;
    // A null handler is a bad argument and gives -52005. The valid handler below is refused too,
    // but with -52008, so callers can tell the two apart.
    EXPECT_EQ(stack.device->attachInterruptHandler(nullptr, attach), nullptr);
    EXPECT_EQ(attach.code, -52005);
    struct Handler final : iInterruptHandler {
        BOOLEAN onInterrupt(iInterruptHandler*, tPCIDevice*) override { return TRUE; }
    } handler;
    tStatus refused;
    EXPECT_EQ(stack.device->attachInterruptHandler(&handler, refused), nullptr);
    EXPECT_EQ(refused.code, -52008);
}

}  // namespace
