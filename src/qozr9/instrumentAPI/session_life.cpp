// qozr9_openSession, qozr9_openSimulated, qozr9_openSimulatedWithDeviceState, qozr9_closeSession.
#include <cstring>
#include <mutex>
#include <string>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "devicewindow/user_mode_device_window.h"
#include "qoapal/throwing_status.h"
#include "qoerr/exception.h"
#include "qozr9/device_identity.h"
#include "qozr9/interface_proxy_factory.h"
#include "qozr9/qozr9.h"
#include "qozr9/session_registry.h"
#include "qozr9/session_reservation.h"
#include "qozr9/simulated_flash_window.h"
#include "qozr9/topology_names.h"

namespace {

using qozr9::qozr9ErrorCodes;

// Called before anything is written through the handle pointer. raise() leaves by exception, so
// the opens can dereference the pointer on the next line without another check.
void requireHandlePointer(const std::uint64_t* sessionHandle) {
    if (sessionHandle == nullptr) {
        qoerr::ErrorReport(qozr9ErrorCodes::asStatus(qozr9ErrorCodes::kNullPointer),
                           qozr9ErrorCodes::kNullPointerConstant)
            .comment("Null Pointer - variable name: sessionHandlePtr")
            .raise();
    }
}

// Gives the 36-character text form of a random UUID, used where the caller supplies no session
// name.
std::string generatedName() {
    // One generator per thread: boost's random generator is not safe to share.
    thread_local boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

// Both simulated opens use this window, where the real open builds a UserModeDeviceWindow on its
// proxy. The status is needed only during construction and ends with this function.
std::unique_ptr<devicewindow::DeviceWindow> simulatedFlashWindow() {
    qoerr::ThrowingApalStatus status;
    return std::make_unique<qozr9::SimulatedFlashWindow>(status);
}

}  // namespace

// Opens a session on a real device, with the interface path as the session's name. The handle is
// zeroed before any step that can fail, so a failed open leaves 0 in it, and it gets its value
// only from publish, once the session is fully built.
extern "C" QOZR9_EXPORT int32_t qozr9_openSession(const char* deviceInterfacePath, uint64_t* sessionHandle,
                                                  qozr9_Status* status) {
    return qozr9::callWithoutSession(status, [&] {
        requireHandlePointer(sessionHandle);
        *sessionHandle = 0;
        if (deviceInterfacePath == nullptr) {
            qoerr::ErrorReport(qozr9ErrorCodes::asStatus(qozr9ErrorCodes::kNullPointer),
                               qozr9ErrorCodes::kNullPointerConstant)
                .comment("Null Pointer - variable name: deviceInterfacePath")
                .raise();
        }
        // Taken before the slow device work: while this open still waits on the device, a second
        // open of the same path is refused with 0xBFFA4001 instead of waiting too.
        qozr9::SessionReservation reservation(deviceInterfacePath);
        const ascapsu::CapabilitiesInterface& capabilities = qozr9::capabilitiesOfDevice(deviceInterfacePath);
        qozr9::AutoInterfaceProxyPtr proxy = qozr9::InterfaceProxyFactory::create(deviceInterfacePath);
        std::unique_ptr<devicewindow::DeviceWindow> window;
        {
            qoerr::ThrowingApalStatus windowStatus;
            // Built from *proxy, so it has to come before proxy is moved into the Session below.
            // The window is declared outside this block because it outlives windowStatus.
            window = std::make_unique<devicewindow::UserModeDeviceWindow>(*proxy, "quillFlashWindow", windowStatus);
        }
        const std::string serial = qozr9::serialNumber(deviceInterfacePath);
        qozr9::SessionRef session(new qozr9::Session(std::move(proxy), capabilities, deviceInterfacePath,
                                                     serial.c_str(), false, std::move(window)));
        *sessionHandle = reservation.publish(session);
    });
}

// Opens a session without a device. deviceName is both input and output: a non-empty name is used
// as given, an empty one is replaced in the caller's buffer by the generated name, and null also
// gets a generated name, which is then not handed back.
extern "C" QOZR9_EXPORT int32_t qozr9_openSimulated(char* deviceName, const char* topologyName,
                                                    uint64_t* sessionHandle, qozr9_Status* status) {
    return qozr9::callWithoutSession(status, [&] {
        requireHandlePointer(sessionHandle);
        *sessionHandle = 0;
        std::string name;
        if (deviceName != nullptr && deviceName[0] != '\0') {
            name = deviceName;
        } else {
            name = generatedName();
            // A generated name is 36 characters, so a caller passing an empty string must provide
            // at least 37 bytes.
            if (deviceName != nullptr) {
                // Only the name and its terminator: the caller's buffer size is not known here.
                std::memcpy(deviceName, name.c_str(), name.size() + 1);
            }
        }
        qozr9::SessionReservation reservation(name);
        // The canonical topology name leads to a product id, and that to the capabilities. The
        // simulated proxy gets the same canonical text, so both describe one topology however the
        // caller spelled it.
        const std::string canonical = qozr9::coerceTopologyName(topologyName);
        const std::uint32_t productId = qozr9::processTopologyToPIDResolver().resolve(canonical.c_str());
        const ascapsu::CapabilitiesInterface& capabilities = qozr9::capabilitiesOfProductId(productId);
        std::unique_ptr<devicewindow::DeviceWindow> window = simulatedFlashWindow();
        qozr9::AutoInterfaceProxyPtr proxy =
            qozr9::InterfaceProxyFactory::createSimulated(capabilities, canonical.c_str());
        qozr9::SessionRef session(
            new qozr9::Session(std::move(proxy), capabilities, name.c_str(), "0", true, std::move(window)));
        *sessionHandle = reservation.publish(session);
    });
}

// Opens a simulated session that starts from a real device. The session goes by a generated name,
// which is not returned, and the device path itself is not reserved by this call.
extern "C" QOZR9_EXPORT int32_t qozr9_openSimulatedWithDeviceState(const char* deviceInterfacePath,
                                                                   uint64_t* sessionHandle, qozr9_Status* status) {
    return qozr9::callWithoutSession(status, [&] {
        requireHandlePointer(sessionHandle);
        *sessionHandle = 0;
        const std::string name = generatedName();
        qozr9::SessionReservation reservation(name);
        const ascapsu::CapabilitiesInterface& capabilities = qozr9::capabilitiesOfDevice(deviceInterfacePath);
        // Serves only as the source for the simulated proxy. It is not passed to the Session and
        // goes away when this lambda ends.
        qozr9::AutoInterfaceProxyPtr realProxy = qozr9::InterfaceProxyFactory::create(deviceInterfacePath);
        std::unique_ptr<devicewindow::DeviceWindow> window = simulatedFlashWindow();
        qozr9::AutoInterfaceProxyPtr proxy = qozr9::InterfaceProxyFactory::createSimulatedFromDevice(*realProxy);
        qozr9::SessionRef session(
            new qozr9::Session(std::move(proxy), capabilities, name.c_str(), "0", true, std::move(window)));
        *sessionHandle = reservation.publish(session);
    });
}

// Runs through callWithoutSession so that the local session is the one reference this call holds;
// a second one of its own would keep the wait below from ending.
extern "C" QOZR9_EXPORT int32_t qozr9_closeSession(uint64_t sessionHandle, qozr9_Status* status) {
    return qozr9::callWithoutSession(status, [&] {
        qozr9::SessionRef session;
        {
            // The lock covers only the removal. Held during the wait below, it would stall calls
            // on other sessions for as long as this session's calls run.
            std::lock_guard registryLock(qozr9::sessionRegistry());
            qozr9::sessionRegistry().remove(sessionHandle, session);
        }
        if (!session) {
            qoerr::raiseError(qozr9ErrorCodes::asStatus(qozr9ErrorCodes::kCloseInvalidSessionHandle),
                              qozr9ErrorCodes::kCloseInvalidSessionHandleConstant);
        }
        // Calls already running keep their references; the last one out is ours.
        session->waitUntilRefCountIsOne();
        // As the last reference, this destroys the Session here, still inside the call frame and
        // outside the registry lock.
        session.reset();
    });
}
