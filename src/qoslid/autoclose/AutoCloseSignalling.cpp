/*
 * Lets one process ask the thread that listens for a session in another process to close it, or to
 * stop listening. Both sides open the same named objects: a locked shared word saying what is
 * wanted, a semaphore that wakes the listener, and a reciprocal semaphore that carries its answer.
 * The listener writes the waiting value, sleeps, and after one wake reads the word, closes if
 * asked and answers. A signaller writes the word, releases the first semaphore, unlocks, and then
 * waits a limited time on the second.
 */
#include "qoslid/AutoCloseSignalling.h"

#include <cstring>
#include <new>
#include <optional>

#include "qoslid/SharedMemory.h"

namespace qoslid {
namespace {

// The caller must hold the word's lock, as for writeWord, because other processes change the same
// memory.
std::int32_t readWord(SharedMemoryInterface& word) {
    std::int32_t value = 0;
    std::memcpy(&value, word.data(), sizeof value);
    return value;
}

void writeWord(SharedMemoryInterface& word, std::int32_t value) { std::memcpy(word.data(), &value, sizeof value); }

// Stops the listener of these objects. A waiting one is told to stop and woken, and its answer
// awaited. A request in flight is taken: the count its requester released wakes the listener,
// which answers the requester without closing. Answers the word found, none when it could not
// be had.
template <class Session>
std::optional<std::int32_t> stopListener(CrossProcessAutoCloseSharedObjectsInterface<Session>& objects,
                                         std::uint32_t timeoutMs, qoerr::Status& status) {
    SharedMemoryInterface& word = objects.requestWord();
    // A status of its own keeps a failed lock out of the caller's status; the caller sees it as a
    // missing value.
    qoerr::Status locking;
    word.lock(locking);
    if (locking.isError()) return std::nullopt;
    const std::int32_t value = readWord(word);
    // Overwriting a close request is what cancels it: the listener wakes on the requester's count,
    // no longer finds kRequestClose, and answers without closing. Any other value is left alone.
    if (value == kRequestClose || value == kListenerWaiting) writeWord(word, kStopOrTaken);
    const bool wasWaiting = value == kListenerWaiting;
    if (wasWaiting) objects.semaphore().release();
    // The word is released before the wait below. The listener needs this lock to read the word
    // and answer, so waiting with it held would run into the timeout.
    word.unlock();
    // A timeout shows only in the status; the value returned is still the word found above.
    if (wasWaiting) objects.reciprocalSemaphore().timedWait(timeoutMs, status);
    return value;
}

}  // namespace

template <class Session>
CrossProcessAutoCloseSharedObjects<Session>::CrossProcessAutoCloseSharedObjects(const std::string& registrationName,
                                                                                 Session vi, std::uint32_t mappingSize,
                                                                                 qoerr::Status& status) {
    if (status.isError()) return;
    // Both processes must build the same names to meet. The number is written as signed, so vi 5
    // gives "5" and 0xFFFFFFFF gives "-1".
    const std::string number = std::to_string(static_cast<std::int32_t>(vi));
    word_ = std::make_unique<SharedMemory>(registrationName + "CrossProcessAutoCloseThreadSharedMemory_" + number,
                                           mappingSize, status);
    semaphore_ = std::make_unique<CrossProcessSemaphore>(
        registrationName + "CrossProcessAutoCloseThreadSemaphore_" + number, status);
    reciprocal_ = std::make_unique<CrossProcessSemaphore>(
        registrationName + "CrossProcessAutoCloseThreadReciprocalSemaphore_" + number, status);
}

template <class Session>
CrossProcessAutoCloseSharedObjects<Session>::~CrossProcessAutoCloseSharedObjects() {
    // Released in the reverse order of their creation.
    reciprocal_.reset();
    semaphore_.reset();
    word_.reset();
}

template <class Session>
std::unique_ptr<CrossProcessAutoCloseSharedObjectsInterface<Session>> CrossProcessAutoCloseSharedObjectsFactory<Session>::create(
    Session vi, qoerr::Status& status) {
    if (status.isError()) return nullptr;
    auto objects = std::make_unique<CrossProcessAutoCloseSharedObjects<Session>>(registrationName_, vi, mappingSize_, status);
    // Objects opened before the failure are released here with the unique_ptr, so a caller gets a
    // complete set or none.
    if (status.isError()) return nullptr;
    return objects;
}

template <class Session, class Process>
CrossProcessAutoCloseThread<Session, Process>::CrossProcessAutoCloseThread(
    std::unique_ptr<CrossProcessAutoCloseSharedObjectsInterface<Session>> objects, Session vi, CloseFunction close,
    qoerr::Status& status)
    : objects_(std::move(objects)), vi_(vi), close_(std::move(close)) {
    if (status.isError()) return;
    SharedMemoryInterface& word = objects_->requestWord();
    word.lock(status);
    if (status.isError()) return;
    // Written before the thread is started, so a signaller finds a waiting listener even if run()
    // has not begun. It also replaces whatever an earlier listener left in the word.
    writeWord(word, kListenerWaiting);
    word.unlock();
}

template <class Session, class Process>
void CrossProcessAutoCloseThread<Session, Process>::run() {
    qoerr::Status status;
    // Waits once, so a listener serves a single wake and then ends. A count released before this
    // line is reached is kept by the semaphore and not lost.
    objects_->semaphore().wait(status);
    // Set even when the wait failed. The manager reads it to replace a listener that has ended
    // instead of taking it for one still serving.
    woken_.store(true);
    if (status.isError() || ending_.load()) return;
    SharedMemoryInterface& word = objects_->requestWord();
    word.lock(status);
    if (status.isError()) return;
    if (readWord(word) == kRequestClose) {
        word.unlock();
        // The close function re-enters the registry and this manager.
        if (close_) close_(static_cast<std::uint32_t>(vi_));
        word.lock(status);
    }
    // The answer goes out even if the word could not be locked again, so the requester need not
    // wait for its timeout. The unlock below is skipped in that case because the lock is not held.
    objects_->reciprocalSemaphore().release();
    if (!status.isError()) word.unlock();
}

template <class Session, class Process>
void CrossProcessAutoCloseThread<Session, Process>::end() noexcept {
    qoerr::Status status;
    const auto found = stopListener(*objects_, kAcknowledgeTimeoutMs, status);
    // Stopped and answered, or a count is on its way (from the requester whose word was taken, or
    // from the stop that wrote 3): waking it once more would leave a count behind and end it
    // before it answers.
    if (found == kListenerWaiting || found == kRequestClose || found == kStopOrTaken) return;
    // The word cannot be had (or holds no value of ours): wake it all the same, to end unserved.
    ending_.store(true);
    objects_->semaphore().release();
}

template <class Session, class Process>
bool CrossProcessAutoCloseThreadSignaller<Session, Process>::stop(qoerr::Status& status) {
    if (status.isError()) return false;
    // True only if a waiting listener was found and woken, even when its answer then timed out. A
    // request taken in flight gives false, and the manager then keeps its entry.
    return stopListener(*objects_, timeoutMs_, status) == kListenerWaiting;
}

template <class Session, class Process>
void CrossProcessAutoCloseThreadSignaller<Session, Process>::requestClose(qoerr::Status& status) {
    if (status.isError()) return;
    SharedMemoryInterface& word = objects_->requestWord();
    word.lock(status);
    if (status.isError()) return;
    writeWord(word, kRequestClose);
    // Released while the word is still locked: the listener may wake at once but cannot read the
    // word until the unlock.
    objects_->semaphore().release();
    word.unlock();
    // The listener answers after its close function has returned, so the timeout has to cover the
    // close itself.
    objects_->reciprocalSemaphore().timedWait(timeoutMs_, status);
}

template <class Session, class Process>
std::shared_ptr<CrossProcessAutoCloseThreadInterface<Session, Process>>
CrossProcessAutoCloseThreadFactory<Session, Process>::create(Session vi, qoerr::Status& status) {
    auto objects = objects_.create(vi, status);
    if (!objects) return nullptr;
    // The listener receives the close function set at this moment, so setCloseFunction has to come
    // before create.
    auto listener = std::make_shared<CrossProcessAutoCloseThread<Session, Process>>(std::move(objects), vi, close_, status);
    if (status.isError()) return nullptr;
    return listener;
}

template <class Session, class Process>
std::unique_ptr<CrossProcessAutoCloseThreadSignallerInterface<Session, Process>>
CrossProcessAutoCloseThreadSignallerFactory<Session, Process>::create(Session vi, qoerr::Status& status) {
    // The signaller opens its own set of the named objects, so it needs no access to the
    // listener's object and works from another process.
    auto objects = objects_.create(vi, status);
    if (!objects) return nullptr;
    return std::make_unique<CrossProcessAutoCloseThreadSignaller<Session, Process>>(std::move(objects));
}

// The template bodies are in this source file, so other sources can link only against the types
// instantiated here.
template class CrossProcessAutoCloseSharedObjects<std::uint32_t>;
template class CrossProcessAutoCloseSharedObjectsFactory<std::uint32_t>;
template class CrossProcessAutoCloseThread<std::uint32_t, std::int32_t>;
template class CrossProcessAutoCloseThreadSignaller<std::uint32_t, std::int32_t>;
template class CrossProcessAutoCloseThreadFactory<std::uint32_t, std::int32_t>;
template class CrossProcessAutoCloseThreadSignallerFactory<std::uint32_t, std::int32_t>;

}  // namespace qoslid
