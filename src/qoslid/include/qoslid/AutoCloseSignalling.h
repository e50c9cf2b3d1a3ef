// The objects through which one process asks another to close a session: per session a request
// word in a shared mapping, a semaphore that wakes the owner's listener and a reciprocal one
// that acknowledges. A listener waits in the owner; a signaller stops it or requests a close.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "qoslid/AutoCloseManagerInterface.h"
#include "qoslid/CrossProcessSemaphore.h"
#include "qoslid/SharedMemoryInterface.h"
#include "qoswitchzr9/platform.h"

namespace qoslid {

// Values of the request word.
inline constexpr std::int32_t kRequestClose = 1;
inline constexpr std::int32_t kListenerWaiting = 2;
inline constexpr std::int32_t kStopOrTaken = 3;
inline constexpr std::uint32_t kAcknowledgeTimeoutMs = 1000;

template <class Session>
class CrossProcessAutoCloseSharedObjectsInterface {
public:
    virtual ~CrossProcessAutoCloseSharedObjectsInterface() = default;
    virtual SharedMemoryInterface& requestWord() = 0;
    virtual SemaphoreInterface& semaphore() = 0;
    virtual SemaphoreInterface& reciprocalSemaphore() = 0;
};

template <class Session>
class CrossProcessAutoCloseSharedObjects : public CrossProcessAutoCloseSharedObjectsInterface<Session> {
public:
    // R + "CrossProcessAutoCloseThread{SharedMemory,Semaphore,ReciprocalSemaphore}_" + vi in
    // signed decimal; other processes rely on these names.
    CrossProcessAutoCloseSharedObjects(const std::string& registrationName, Session vi, std::uint32_t mappingSize,
                                       qoerr::Status& status);
    ~CrossProcessAutoCloseSharedObjects() override;

    SharedMemoryInterface& requestWord() override { return *word_; }
    SemaphoreInterface& semaphore() override { return *semaphore_; }
    SemaphoreInterface& reciprocalSemaphore() override { return *reciprocal_; }

private:
    std::unique_ptr<SharedMemoryInterface> word_;
    std::unique_ptr<SemaphoreInterface> semaphore_;
    std::unique_ptr<SemaphoreInterface> reciprocal_;
};

template <class Session>
class CrossProcessAutoCloseSharedObjectsFactoryInterface {
public:
    virtual ~CrossProcessAutoCloseSharedObjectsFactoryInterface() = default;
    // None (and the error in status) when the objects cannot be made.
    virtual std::unique_ptr<CrossProcessAutoCloseSharedObjectsInterface<Session>> create(Session vi,
                                                                                         qoerr::Status& status) = 0;
};

template <class Session>
class CrossProcessAutoCloseSharedObjectsFactory : public CrossProcessAutoCloseSharedObjectsFactoryInterface<Session> {
public:
    CrossProcessAutoCloseSharedObjectsFactory(std::string registrationName, std::uint32_t mappingSize)
        : registrationName_(std::move(registrationName)), mappingSize_(mappingSize) {}
    std::unique_ptr<CrossProcessAutoCloseSharedObjectsInterface<Session>> create(Session vi,
                                                                                 qoerr::Status& status) override;

private:
    std::string registrationName_;
    std::uint32_t mappingSize_;
};

// The listener: serves one request for its session, or is stopped.
template <class Session, class Process>
class CrossProcessAutoCloseThreadInterface : public qoswitchzr9::nQOAPAL000::iThread {
public:
    // Woken from its wait (served or stopped): it ends without waiting again.
    virtual bool woken() const noexcept = 0;
    // Stops it through the objects it already holds, as a signaller does, for an owner whose
    // signaller did not wake it (none could be made, it could not take the request word, or a
    // request in flight held the word). A request in flight is left to the count its requester
    // released, which wakes the listener to answer without closing; when even the request word
    // cannot be had, it is woken to end without serving.
    virtual void end() noexcept = 0;
};

template <class Session, class Process>
class CrossProcessAutoCloseThread : public CrossProcessAutoCloseThreadInterface<Session, Process> {
public:
    // Writes "listener waiting" into the request word.
    CrossProcessAutoCloseThread(std::unique_ptr<CrossProcessAutoCloseSharedObjectsInterface<Session>> objects,
                                Session vi, CloseFunction close, qoerr::Status& status);
    void run() override;
    bool woken() const noexcept override { return woken_.load(); }
    void end() noexcept override;

private:
    std::unique_ptr<CrossProcessAutoCloseSharedObjectsInterface<Session>> objects_;
    Session vi_;
    CloseFunction close_;
    std::atomic<bool> woken_{false};
    std::atomic<bool> ending_{false};
};

template <class Session, class Process>
class CrossProcessAutoCloseThreadSignallerInterface {
public:
    virtual ~CrossProcessAutoCloseThreadSignallerInterface() = default;
    // True only when a waiting listener was woken.
    virtual bool stop(qoerr::Status& status) = 0;
    // -52007 when the owner does not acknowledge in time.
    virtual void requestClose(qoerr::Status& status) = 0;
};

template <class Session, class Process>
class CrossProcessAutoCloseThreadSignaller : public CrossProcessAutoCloseThreadSignallerInterface<Session, Process> {
public:
    explicit CrossProcessAutoCloseThreadSignaller(
        std::unique_ptr<CrossProcessAutoCloseSharedObjectsInterface<Session>> objects)
        : objects_(std::move(objects)) {}
    bool stop(qoerr::Status& status) override;
    void requestClose(qoerr::Status& status) override;

private:
    std::unique_ptr<CrossProcessAutoCloseSharedObjectsInterface<Session>> objects_;
    std::uint32_t timeoutMs_ = kAcknowledgeTimeoutMs;
};

template <class Session, class Process>
class CrossProcessAutoCloseThreadFactoryInterface {
public:
    virtual ~CrossProcessAutoCloseThreadFactoryInterface() = default;
    virtual void setCloseFunction(CloseFunction close) = 0;
    virtual std::shared_ptr<CrossProcessAutoCloseThreadInterface<Session, Process>> create(Session vi,
                                                                                          qoerr::Status& status) = 0;
};

template <class Session, class Process>
class CrossProcessAutoCloseThreadFactory : public CrossProcessAutoCloseThreadFactoryInterface<Session, Process> {
public:
    CrossProcessAutoCloseThreadFactory(std::string registrationName,
                                       CrossProcessAutoCloseSharedObjectsFactoryInterface<Session>& objects)
        : registrationName_(std::move(registrationName)), objects_(objects) {}
    void setCloseFunction(CloseFunction close) override { close_ = std::move(close); }
    std::shared_ptr<CrossProcessAutoCloseThreadInterface<Session, Process>> create(Session vi,
                                                                                  qoerr::Status& status) override;

private:
    std::string registrationName_;
    CrossProcessAutoCloseSharedObjectsFactoryInterface<Session>& objects_;
    CloseFunction close_;
};

template <class Session, class Process>
class CrossProcessAutoCloseThreadSignallerFactoryInterface {
public:
    virtual ~CrossProcessAutoCloseThreadSignallerFactoryInterface() = default;
    virtual std::unique_ptr<CrossProcessAutoCloseThreadSignallerInterface<Session, Process>> create(
        Session vi, qoerr::Status& status) = 0;
};

template <class Session, class Process>
class CrossProcessAutoCloseThreadSignallerFactory
    : public CrossProcessAutoCloseThreadSignallerFactoryInterface<Session, Process> {
public:
    explicit CrossProcessAutoCloseThreadSignallerFactory(CrossProcessAutoCloseSharedObjectsFactoryInterface<Session>& objects)
        : objects_(objects) {}
    std::unique_ptr<CrossProcessAutoCloseThreadSignallerInterface<Session, Process>> create(
        Session vi, qoerr::Status& status) override;

private:
    CrossProcessAutoCloseSharedObjectsFactoryInterface<Session>& objects_;
};

}  // namespace qoslid
