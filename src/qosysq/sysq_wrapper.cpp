/*
 * Forwards each virtual operation to the free function of the same purpose and turns a reported
 * error into an exception. The return statement runs even after a failure, but the status is
 * destroyed after it and throws, so the caller never receives the empty or zero result. The class
 * holds no state, so calls do not depend on each other.
 */
#include "qosysq/sysq_wrapper.h"

#include <qoerr/status.h>

#include "qosysq/qosysq.h"

namespace qosysq {

SysqWrapper::~SysqWrapper() = default;

// Each operation runs its status-style function on a record that throws at the end of scope.
std::string SysqWrapper::getCommonAppDataDirectory() {
    // The call below is qualified because the member of the same name hides the namespace function
    // inside the class.
    qoerr::ThrowingStatus status;
    return qosysq::getCommonAppDataDirectory(status);
}

std::string SysqWrapper::getCommonAppDataMakerDirectory() {
    qoerr::ThrowingStatus status;
    // Calls the free function, not the virtual getCommonAppDataDirectory, so a subclass that
    // replaces one must replace the other as well.
    return qosysq::getCommonAppDataDirectory(status);
}

std::string SysqWrapper::getSharedDirectory64() {
    qoerr::ThrowingStatus status;
    return qosysq::getSharedDirectory64(status);
}

std::string SysqWrapper::getSharedDirectory() {
    qoerr::ThrowingStatus status;
    return qosysq::getSharedDirectory(status);
}

std::string SysqWrapper::getTempDirectory() {
    qoerr::ThrowingStatus status;
    return qosysq::getTempDirectory(status);
}

std::string SysqWrapper::getMakerFolder(bool create) {
    qoerr::ThrowingStatus status;
    return qosysq::getMakerFolder(create, status);
}

std::string SysqWrapper::getTempFileName() {
    // Each successful call leaves a new file on disk, which the caller has to remove.
    qoerr::ThrowingStatus status;
    return qosysq::getTempFileName(status);
}

std::string SysqWrapper::readRegistryString(const std::string& subkey, const std::string& name,
                                            std::uint32_t extraAccess) {
    std::string value;
    qoerr::ThrowingStatus status;
    qosysq::readRegistryString(subkey, name, extraAccess, value, status);
    return value;
}

std::u16string SysqWrapper::readRegistryString(const std::u16string& subkey, const std::u16string& name,
                                               std::uint32_t extraAccess) {
    std::u16string value;
    qoerr::ThrowingStatus status;
    qosysq::readRegistryString(subkey, name, extraAccess, value, status);
    return value;
}

std::uint32_t SysqWrapper::getSubkeyCount(const std::string& subkey, std::uint32_t extraAccess) {
    qoerr::ThrowingStatus status;
    // A failure yields 0 here, but the throw keeps it from being taken for a key without subkeys.
    return qosysq::getSubkeyCount(subkey, extraAccess, status);
}

std::uint32_t SysqWrapper::getSubkeyCount(const std::u16string& subkey, std::uint32_t extraAccess) {
    qoerr::ThrowingStatus status;
    return qosysq::getSubkeyCount(subkey, extraAccess, status);
}

std::string SysqWrapper::getSubkeyName(const std::string& subkey, std::uint32_t extraAccess, std::uint32_t index) {
    std::string name;
    qoerr::ThrowingStatus status;
    qosysq::getSubkeyName(subkey, extraAccess, index, name, status);
    return name;
}

std::u16string SysqWrapper::getSubkeyName(const std::u16string& subkey, std::uint32_t extraAccess,
                                          std::uint32_t index) {
    std::u16string name;
    qoerr::ThrowingStatus status;
    qosysq::getSubkeyName(subkey, extraAccess, index, name, status);
    return name;
}

}  // namespace qosysq
