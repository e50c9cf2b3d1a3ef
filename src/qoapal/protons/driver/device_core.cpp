/*
 * Keeps the bookkeeping a device needs to pause, stop and close while requests still run: a run
 * state, atomic counts of active operations and opens, and lists of queued operations. An
 * operation enters through beginOperation or queuePendingOperation and leaves through endOperation
 * or completePendingOperation, and the last one out signals the drain event. quiesce changes the
 * run state and cancels what is queued; drain then waits for the count to reach zero. A session
 * has its own count and list besides, so closing it waits for its own work alone.
 */
#include "qoapal/kernel/device_core.h"

#include <cstddef>

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/user_memory.h"

namespace nQOAPAL000 {

namespace {

constexpr const char* kSource = "qoapal/protons/driver/tDeviceCore";

// Sequential consistency matters between beginOperation and a quiesce followed by drain: one side
// raises the count and then reads the run state, the other stores the state and then reads the
// count. With weaker ordering each could miss the other's write, and drain could return while an
// operation is under way.
uint32_t load(const uint32_t& value) noexcept { return __atomic_load_n(&value, __ATOMIC_SEQ_CST); }
uint32_t increment(uint32_t& value) noexcept { return __atomic_add_fetch(&value, 1u, __ATOMIC_SEQ_CST); }
uint32_t decrement(uint32_t& value) noexcept { return __atomic_sub_fetch(&value, 1u, __ATOMIC_SEQ_CST); }

void recordNotSupported(nQOAPALS100::tStatus& status, uint32_t line) noexcept {
    recordFailure(status, nQOAPALS100::tStatus::kNotSupported, kSource, line);
}

// Waits (kernel mode, no limit) until count reads zero, then passes the wake-up on.
void waitUntilZero(const uint32_t& count, KEVENT* event) noexcept {
    while (load(count) != 0) KeWaitForSingleObject(event, Executive, KernelMode, FALSE, nullptr);
    KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

}  // namespace

// ---- request record ----

tRequest tRequest::of(PIRP irp) noexcept {
    tRequest request;
    request.irp = irp;
    request.stack = IoGetCurrentIrpStackLocation(irp);
    request.file = request.stack->FileObject;
    // Null for a request without a file object and for a file that has no session stored, so users
    // of the record must test it.
    request.session = request.file != nullptr ? static_cast<tDeviceSession*>(request.file->FsContext) : nullptr;
    return request;
}

// ---- interface ----

tInterface::tInterface(tDeviceCore* device, const GUID& classGuid, tProperty* const* properties) noexcept
    : device_(device), properties_(properties), classGuid_(classGuid) {
    referenceString_.Buffer = referenceBuffer_;
    referenceString_.MaximumLength = sizeof referenceBuffer_;
    setReferenceIndex(0);
}

tInterface::~tInterface() {
    // The buffer comes from IoRegisterDeviceInterface, called in registerInterfaces, and stays
    // null for an interface that was never registered.
    if (symbolicLink_.Buffer != nullptr) RtlFreeUnicodeString(&symbolicLink_);
}

uint64_t tInterface::dispatch(tRequest& request, uint32_t code, void* input, uint64_t inputLength, void* output,
                              uint64_t outputLength, nQOAPALS100::tStatus& status) {
    return device_->deviceControl(request, code, input, inputLength, output, outputLength, status);
}

void tInterface::setReferenceIndex(uint32_t index) noexcept {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    // The low eight bits become two hexadecimal digits: index 26 is 0x1A, so the high nibble gives
    // 1 and the low one A. Length counts bytes without the terminator, here 4.
    referenceBuffer_[0] = kDigits[(index >> 4) & 0xF];
    referenceBuffer_[1] = kDigits[index & 0xF];
    referenceBuffer_[2] = 0;
    referenceString_.Length = 2 * sizeof(WCHAR);
}

// ---- session ----

tDeviceSession::tDeviceSession(tInterface* chosen, nQOAPALS100::tStatus& status) noexcept : interface_(chosen) {
    InitializeListHead(&pending_);
    event_.create(true, status);
    mappings_.initialize(status);
}

uint32_t tDeviceSession::activeCount() const noexcept { return load(activeCount_); }

// ---- DMA ----

void tDMAConfiguration::allocate(MemoryBlock& block, uint64_t size, uint32_t flags, uint64_t alignment,
                                 nQOAPALS100::tStatus& status) {
    if (status.isFatal()) return;
    if (mode_ == 0) {
        recordFailure(status, nQOAPALS100::tStatus::kNotSupported, "qoapal/protons/dma/tDMAConfiguration", __LINE__);
        return;
    }
    // Mode 1 adds the below-4-GiB flag to the caller's flags; any other nonzero mode passes them
    // on unchanged.
    block.allocate(size, mode_ == 1 ? flags | MemoryBlock::kFlagBelow4GiB : flags, alignment, status);
}

void tDMAConfiguration::release(MemoryBlock& block) { block.release(); }

// ---- device core ----

tDeviceCore::tDeviceCore(nQOAPALS100::tStatus& status) noexcept {
    KeInitializeSpinLock(&spinLock_);
    InitializeListHead(&pending_);
    drainEvent_.create(true, status);
    runStateEvent_.create(true, status);
}

tDeviceCore::~tDeviceCore() = default;

tInterface* const* tDeviceCore::getInterfaces() { return nullptr; }
tProperty* const* tDeviceCore::getProperties() { return nullptr; }

tDeviceSession* tDeviceCore::createSession(tRequest&, tInterface*, nQOAPALS100::tStatus& status) {
    recordNotSupported(status, __LINE__);
    return nullptr;
}

void tDeviceCore::cleanupSession(tRequest& request) {
    tDeviceSession* session = request.session;
    if (session == nullptr) return;
    // The lock is given up before the cancel because cancelSessionOperations takes the same spin
    // lock, which its holder cannot take twice.
    acquireSpinLock();
    session->closing_ = 1;
    releaseSpinLock();
    cancelSessionOperations(session);
}

void tDeviceCore::destroySession(tRequest&, tDeviceSession*) {}

uint64_t tDeviceCore::read(tRequest&, tUserBuffer&, nQOAPALS100::tStatus& status) {
    recordNotSupported(status, __LINE__);
    return 0;
}

uint64_t tDeviceCore::write(tRequest&, tUserBuffer&, nQOAPALS100::tStatus& status) {
    recordNotSupported(status, __LINE__);
    return 0;
}

uint64_t tDeviceCore::deviceControl(tRequest&, uint32_t, void*, uint64_t, void*, uint64_t,
                                    nQOAPALS100::tStatus& status) {
    recordNotSupported(status, __LINE__);
    return 0;
}

void tDeviceCore::mapMemory(tRequest&, tUserMemoryMap&, nQOAPALS100::tStatus& status) {
    recordNotSupported(status, __LINE__);
}

void tDeviceCore::unmapMemory(tRequest&, tUserMemoryMap&) {}
void tDeviceCore::start(tRequest&, nQOAPALS100::tStatus&) {}
void tDeviceCore::stop(tRequest&) {}

// The open check comes first, so a refusal leaves the device running untouched. The removal
// reasons set kStopped, which makes beginOperation fail at once; other reasons set kBusy, which
// makes it wait for resume. The state changes before the cancel, so beginOperation admits nothing
// new while the queued operations are being ended.
bool tDeviceCore::quiesce(tRequest&, uint32_t reason, bool refuseIfOpen) {
    if (refuseIfOpen && openCount() != 0) return false;
    setRunState(reason == kQuiesceRemove || reason == kQuiesceSurpriseRemove ? kStopped : kBusy);
    cancelPendingOperations();
    return true;
}

void tDeviceCore::resume(tRequest&) { setRunState(kRunning); }
void tDeviceCore::powerDown(tRequest&) {}
void tDeviceCore::powerUp(tRequest&) {}
void tDeviceCore::setStopped(tRequest&) { setRunState(kStopped); }
void tDeviceCore::setDmaMode(uint32_t mode) { dma_.setMode(mode); }

// Returns true only with the operation counted, and the caller must then call endOperation with
// the same session. On false nothing stays counted and the status is fatal.
bool tDeviceCore::beginOperation(tDeviceSession* session, nQOAPALS100::tStatus& status, uint32_t timeoutMs) {
    if (status.isFatal()) return false;
    for (;;) {
        uint32_t state = runState();
        if (state == kRunning) {
            increment(activeCount_);
            // The state is read again after counting, because a quiesce may have changed it since
            // the first read. If it is still running, a later drain is sure to see this count.
            state = runState();
            if (state == kRunning) {
                if (session != nullptr) increment(session->activeCount_);
                return true;
            }
            // A quiesce came in between: back out so its drain does not wait for us.
            if (decrement(activeCount_) == 0) drainEvent_.signal();
        }
        if (state == kStopped) {
            recordFailure(status, kDeviceStopped, kSource, __LINE__);
            return false;
        }
        if (state == kBusy) {
            waitForEvent(runStateEvent_.get(), timeoutMs, true, status);
            // The loop then reads the state afresh: running is tried again, stopped fails, and
            // still busy waits for another timeoutMs. The timeout therefore bounds one wait, not
            // the whole call.
            if (runState() != kBusy) runStateEvent_.signal();  // wake the next waiter too
            if (status.isFatal()) return false;
        }
    }
}

void tDeviceCore::endOperation(tDeviceSession* session) {
    if (session != nullptr && decrement(session->activeCount_) == 0) session->event_.signal();
    if (decrement(activeCount_) == 0) drainEvent_.signal();
}

void tDeviceCore::acquireSpinLock() {
    KIRQL previous = PASSIVE_LEVEL;
    KeAcquireSpinLock(&spinLock_, &previous);
    // The old IRQL goes through a local and is stored only once the lock is owned; a contending
    // processor writing the member directly would overwrite the holder's value.
    savedIrql_ = previous;
}

void tDeviceCore::releaseSpinLock() { KeReleaseSpinLock(&spinLock_, savedIrql_); }

// Ends reliably only after quiesce has moved the run state away from running, since otherwise new
// operations can keep the count above zero.
void tDeviceCore::drain(nQOAPALS100::tStatus&) noexcept { waitUntilZero(activeCount_, drainEvent_.get()); }

void tDeviceCore::closeSession(tRequest& request) noexcept {
    tDeviceSession* session = request.session;
    // The file lets go of the session first, so a request record built from now on finds none.
    if (request.file != nullptr) request.file->FsContext = nullptr;
    request.session = nullptr;
    if (session == nullptr) return;
    // Never destroyed under a counted request that still runs.
    waitUntilZero(session->activeCount_, session->event_.get());
    countOpen(-1);
    destroySession(request, session);
}

void tDeviceCore::queuePendingOperation(tPendingOperation* operation, tDeviceSession* session) noexcept {
    // Both counts rise before the operation is linked. Once it is listed, a cancel may complete it
    // and take the counts down again, and an unsigned count lowered from 0 would wrap to
    // 0xFFFFFFFF.
    increment(activeCount_);
    if (session != nullptr) increment(session->activeCount_);
    acquireSpinLock();
    operation->session_ = session;
    operation->queued_ = 1;
    InsertTailList(&pending_, &operation->deviceLink_.entry);
    if (session != nullptr) InsertTailList(&session->pending_, &operation->sessionLink_.entry);
    releaseSpinLock();
}

// Takes the operation off both lists without locking; cancelListed calls it with the spin lock
// held. An operation no longer queued is left alone, so a second completion cannot give the counts
// back twice.
void tDeviceCore::completePendingOperation(tPendingOperation* operation) noexcept {
    if (operation->queued_ == 0) return;
    if (operation->session_ != nullptr) RemoveEntryList(&operation->sessionLink_.entry);
    RemoveEntryList(&operation->deviceLink_.entry);
    operation->queued_ = 0;
    // Copied out before complete(), so the operation is not read after that call.
    tDeviceSession* session = operation->session_;
    operation->complete(nullptr);
    uncount(session);
}

void tDeviceCore::uncount(tDeviceSession* session) noexcept {
    if (session != nullptr && decrement(session->activeCount_) == 0) session->event_.signal();
    if (decrement(activeCount_) == 0) drainEvent_.signal();
}

// Holds the spin lock for the whole walk, so cancel() and complete() run at DISPATCH_LEVEL: they
// must not wait, nor call anything that takes this lock again.
void tDeviceCore::cancelListed(LIST_ENTRY& head) noexcept {
    acquireSpinLock();
    for (LIST_ENTRY* entry = head.Flink; entry != &head;) {
        LIST_ENTRY* next = entry->Flink;  // completing unlinks the entry
        tPendingOperation* operation = CONTAINING_RECORD(entry, tPendingLink, entry)->owner;
        if (operation->queued_ == 1 && operation->cancelStarted_ == 0 && operation->noCancel_ == 0) {
            const bool cancelled = operation->cancel();
            // An operation whose cancel() returns false stays queued and counted until it is
            // completed elsewhere; the mark keeps a later walk from cancelling it a second time.
            operation->cancelStarted_ = 1;
            if (cancelled) completePendingOperation(operation);
        }
        entry = next;
    }
    releaseSpinLock();
}

void tDeviceCore::cancelPendingOperations() noexcept { cancelListed(pending_); }

void tDeviceCore::cancelSessionOperations(tDeviceSession* session) noexcept {
    if (session != nullptr) cancelListed(session->pending_);
}

uint32_t tDeviceCore::runState() const noexcept { return load(runState_); }
uint32_t tDeviceCore::openCount() const noexcept { return load(openCount_); }
uint32_t tDeviceCore::activeCount() const noexcept { return load(activeCount_); }

void tDeviceCore::setRunState(uint32_t state) noexcept {
    // Stored before the signal, so a waiter woken in beginOperation reads the new state.
    __atomic_store_n(&runState_, state, __ATOMIC_SEQ_CST);
    runStateEvent_.signal();
}

// Only the sign of delta counts: a positive value adds one, zero or a negative value takes one
// away.
void tDeviceCore::countOpen(int32_t delta) noexcept {
    if (delta > 0) {
        increment(openCount_);
    } else {
        decrement(openCount_);
    }
}

}  // namespace nQOAPAL000
