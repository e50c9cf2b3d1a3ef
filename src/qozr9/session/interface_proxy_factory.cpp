/*
 * Builds the three kinds of proxy and hands each out under one owning pointer whose deleter closes
 * it before deleting it. A real proxy is opened on a checked path, and a refused open becomes one
 * error code with the platform's answer in the details. Both simulated kinds go through
 * makeSimulated: one starts empty and is filled by a topology reset, the other starts from bytes
 * read out of a real module while its switch-state lock is held.
 */
#include "qozr9/interface_proxy_factory.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "atut/auto_memory_map.h"
#include "qoapal/status.h"
#include "qoapal/throwing_status.h"
#include "qoapal/win32_status.h"
#include "qoerr/exception.h"
#include "qozr9/interface_proxy.h"
#include "qozr9/sessionless_reset.h"
#include "qozr9_driver_codegen/simulated_interface_proxy_qozr9.h"
#include "sass/auto_switch_state_buffer_lock.h"
#include "sass/simulated_interface_proxy_switch.h"

namespace qozr9 {

namespace {

constexpr std::int32_t asCode(std::uint32_t code) { return static_cast<std::int32_t>(code); }

// Kind and flag of the session's view of the handle's switch-state copy.
constexpr std::uint16_t kSwitchStateMemoryKind = 1;
constexpr std::uint8_t kSwitchStateMapFlag = 1;

// Null bytes with a count of 0 give a module without switch state, which the caller must then
// reset to a topology. The settling time comes before the secondary time; both are plain uint32
// values, so the compiler would not notice a swap.
AutoInterfaceProxyPtr makeSimulated(const std::uint8_t* initialBytes, std::uint32_t byteCount,
                                    std::uint32_t settlingTime, std::uint32_t secondaryTime) {
    std::unique_ptr<sass::SimulatedInterfaceProxy_switch> switchPart;
    {
        qoerr::ThrowingApalStatus status;
        switchPart = std::make_unique<sass::SimulatedInterfaceProxy_switch>(initialBytes, byteCount, settlingTime,
                                                                             secondaryTime, status);
    }
    // Wrapped by hand because make_unique cannot produce a pointer with the ProxyCloser deleter.
    return AutoInterfaceProxyPtr(new qozr9_driver_codegen::SimulatedInterfaceProxy_qozr9(std::move(switchPart)));
}

// "-52000 qoapalerr_memoryFull: <the system's text of the error>", as far as each part is known.
std::string platformAnswer(std::int32_t code, DWORD systemError) {
    std::string text = std::to_string(code);
    // A code without a known name leaves just the number, so -52000 with no name and no system
    // error gives "-52000".
    if (const char* name = nQOAPALS100::errorConstantName(code)) text += std::string(" ") + name;
    const std::string message = systemError != ERROR_SUCCESS ? nQOAPAL000::win32ErrorMessage(systemError) : std::string();
    if (!message.empty()) text += ": " + message;
    return text;
}

}  // namespace

void InterfaceProxyFactory::ProxyCloser::operator()(iInterfaceProxy_qozr9* proxy) const noexcept {
    if (proxy == nullptr) {
        return;
    }
    // Closing needs the live object, so it comes before the delete.
    proxy->close();
    delete proxy;
}

AutoInterfaceProxyPtr InterfaceProxyFactory::create(const char* interfacePath) {
    if (interfacePath == nullptr) {
        qoerr::ErrorReport(asCode(0xBFFA0058u), "QOZR9_ERR_NULL_POINTER")
            .comment("Null Pointer - variable name: interfacePath")
            .raise();
    }
    // The limit is inclusive: 256 characters pass, 257 are refused before any proxy is made.
    if (std::strlen(interfacePath) > kMaxInterfacePathLength) {
        qoerr::ErrorReport(asCode(kErrInvalidResourceDescriptor), "QOZR9_ERR_INVALID_RESOURCE_DESCRIPTOR")
            .usage("kUsageTypeMaxIdentifierLength", static_cast<std::int32_t>(kMaxInterfacePathLength))
            .raise();
    }
    // Held with the default deleter until the open succeeds, so a proxy that failed to open is
    // destroyed without a call to close().
    auto proxy = std::make_unique<tInterfaceProxy_qozr9>();
    // A plain status, since the failure has to be inspected and translated here.
    nQOAPALS100::tStatus openStatus;
    proxy->open(interfacePath, openStatus);
    if (openStatus.isFatal()) {
        // The error of the system call that refused the open, none when no call did; read
        // before the release below can change it.
        const DWORD systemError = GetLastError();
        proxy.reset();
        qoerr::ErrorReport report(asCode(kErrInvalidResourceDescriptor), "QOZR9_ERR_INVALID_RESOURCE_DESCRIPTOR");
        report.usage("kUsageTypeInvalidIdentifier", interfacePath);
        // A path that names a module can still fail to open (a host at its connection limit, no
        // resources): the code stays, and the details say what the system answered, so that a
        // caller can tell "try again" from "no such module".
        if (openStatus.code != nQOAPALS100::tStatus::kResourceNotFound) {
            report.usage("kUsageTypePlatformStatus", platformAnswer(openStatus.code, systemError));
            if (systemError != ERROR_SUCCESS) {
                const std::string message = nQOAPAL000::win32ErrorMessage(systemError);
                // The system may have no text for the error; null is then passed in place of an
                // empty message.
                report.addWin32Error(systemError, message.empty() ? nullptr : message.c_str());
            }
        }
        report.raise();
    }
    // Ownership moves to the pointer type that closes the proxy as well as deleting it.
    return AutoInterfaceProxyPtr(proxy.release());
}

AutoInterfaceProxyPtr InterfaceProxyFactory::createSimulated(const ascapsu::CapabilitiesInterface& capabilities,
                                                             const char* topologyName) {
    const ascapsu::TimingCaps& timing = capabilities.getTimingCaps();
    AutoInterfaceProxyPtr proxy = makeSimulated(nullptr, 0, timing.settlingTimeUs, timing.secondaryTimeUs);
    // The new module has no switch-state buffer until this reset allocates and fills it. If the
    // topology name is refused, the exception leaves through proxy, which closes and deletes the
    // module.
    sessionlessResetToTopology(*proxy, capabilities, topologyName);
    return proxy;
}

AutoInterfaceProxyPtr InterfaceProxyFactory::createSimulatedFromDevice(iInterfaceProxy_switch& realSwitch) {
    // Taken before the size is read and held until the copy is made, so that size, bytes and times
    // belong to one state of the module.
    sass::AutoSwitchStateBufferLock lock(realSwitch, false);
    std::uint32_t size = 0;
    {
        qoerr::ThrowingApalStatus status;
        size = realSwitch.getSwitchStateBufferSize(status);
    }
    if (size == 0) {
        qoerr::ErrorReport(asCode(kErrNotInitialized), "QOZR9_ERR_NOT_INITIALIZED")
            .comment("Failed - SwitchState should be allocated before opening a simulated session to this device.")
            .raise();
    }
    // Declared outside the block so that it outlives the view, which must be gone before the lock
    // is released.
    AutoInterfaceProxyPtr simulated;
    {
        atut::AutoMemoryMap view(realSwitch, kSwitchStateMemoryKind, size, kSwitchStateMapFlag);
        std::uint32_t secondaryTime = 0;
        std::uint32_t settlingTime = 0;
        {
            qoerr::ThrowingApalStatus status;
            secondaryTime = realSwitch.getSecondaryTime(status);
        }
        {
            qoerr::ThrowingApalStatus status;
            settlingTime = realSwitch.getSettlingTime(status);
        }
        // The simulated module has to take its copy here, while the view is still mapped. No
        // topology reset follows, as that would replace the copied state.
        simulated = makeSimulated(static_cast<const std::uint8_t*>(view.data()), size, settlingTime, secondaryTime);
    }
    lock.release();
    return simulated;
}

}  // namespace qozr9
