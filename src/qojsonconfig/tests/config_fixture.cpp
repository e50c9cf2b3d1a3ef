/*
 * Implements the fakes and file helpers that the configuration tests share. makeModule builds the
 * property maps that FakeIterator later searches by name, and a name that is absent raises an
 * error. FakePxi turns a bus and device number into a handle and then answers chassis and slot
 * queries on that handle, reporting failures through the status. The file helpers take Windows
 * paths and map them to the host's file system before touching anything.
 */
#include "config_fixture.h"

#include <standin/machine_root.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "qoerr/exception.h"
#include "qosysq/utf.h"

namespace config_test {

// The resource depends on bus, slot and subsystem id but not on the serial, so a test can call
// this again to get the same entry key. Bus 1 and slot 2 end in "1C:10", from 0x1B + 1 and 2 * 8
// in hexadecimal.
FakeModule makeModule(std::uint32_t bus, std::uint32_t slot, const std::string& serial, std::uint32_t subsystemId) {
    char resource[96];
    std::snprintf(resource, sizeof resource, "PCI:VEN_1A51&DEV_%04X&SUBSYS_1A51%04X&REV_01/0000:00:%02X:%02X",
                  subsystemId, subsystemId, 0x1B + bus, slot * 8);
    FakeModule module;
    module.resource = resource;
    module.bus = {{"pciBusNumber", bus},        {"pciDeviceNumber", slot},      {"pciFunctionNumber", 0},
                  {"pciDeviceID", subsystemId}, {"pciSubsystemID", subsystemId}, {"pcieLinkWidth", 1},
                  {"pcieMaxLinkWidth", 4}};
    module.device = {{"serialNumber", serial}};
    module.interfacePath = "\\\\?\\PCI#" + serial;
    return module;
}

namespace {
// Must not return: the callers go on to dereference the iterator that they have just found to be
// at the end.
[[noreturn]] void missing(const char* name) {
    qoerr::ErrorReport(-52006, "qoapalerr_resourceNotFound", "qoswitch_sae").usage("kUsageTypeToken", name).raise();
}
}  // namespace

void FakeIterator::getBusPropertyU32(const char* name, std::uint32_t* value) {
    // at() throws std::out_of_range once the iterator has moved past the last module.
    const auto& bus = modules_.at(position_).bus;
    auto found = bus.find(name);
    if (found == bus.end()) missing(name);
    *value = found->second;
}
// A FakeModule holds only numbers for the bus and only strings for the device, so this getter and
// the next find nothing whatever the name.
void FakeIterator::getBusPropertyString(const char* name, std::string&) { missing(name); }
void FakeIterator::getDevicePropertyU32(const char* name, std::uint32_t*) { missing(name); }
void FakeIterator::getDevicePropertyString(const char* name, std::string& value) {
    const auto& device = modules_.at(position_).device;
    auto found = device.find(name);
    if (found == device.end()) missing(name);
    value = found->second;
}

qoqpxi::Handle FakePxi::fail(qoerr::Status* status) {
    status->setCodeIfMoreSevere(-52006);
    return 0;
}

qoqpxi::Handle FakePxi::openPXISession(std::uint32_t, qoerr::Status*) {
    // Sessions and devices draw from the same counter. The session handle is not entered in
    // devices_, so asking it for an attribute fails.
    ++openSessions;
    return ++next_;
}

qoqpxi::Handle FakePxi::openDeviceByAddr(qoqpxi::Handle, const qoqpxi::PciAddress* address, qoerr::Status* status) {
    ++queries;
    auto found = places.find({address->bus, address->device});
    if (found == places.end()) return fail(status);
    // The place is copied under a new handle, so later edits of places do not affect a device that
    // is already open. After one session with handle 101 the first device gets 102.
    devices_[++next_] = found->second;
    return next_;
}

std::uint32_t FakePxi::getU32Attribute(qoqpxi::Handle handle, std::uint32_t attribute, qoerr::Status* status) {
    auto found = devices_.find(handle);
    if (found == devices_.end()) return static_cast<std::uint32_t>(fail(status));
    if (attribute == qoqpxi::kAttributeChassisNumber) return found->second.chassis;
    if (attribute == qoqpxi::kAttributeSlotNumber) return found->second.slot;
    return static_cast<std::uint32_t>(fail(status));
}

std::filesystem::path hostPath(const std::string& windowsPath) {
    std::filesystem::path path;
    DWORD error = 0;
    if (!standin::hostPathOf(qosysq::utf8ToUtf16(windowsPath), path, error)) throw std::runtime_error("unmapped path");
    return path;
}

std::string configPath() {
    // Clears what an earlier test may have left; removing a file that does not exist is not an
    // error.
    std::filesystem::create_directories(hostPath("C:\\Cfg"));
    std::filesystem::remove(hostPath("C:\\Cfg\\qoswitch.config"));
    std::filesystem::remove(hostPath("C:\\Cfg\\qoswitch.config.journal"));
    return "C:\\Cfg\\qoswitch.config";
}

std::string readFile(const std::string& windowsPath) {
    // A missing file reads as an empty string, so use fileExists where the difference matters.
    // Binary mode keeps the bytes exact for comparisons.
    std::ifstream in(hostPath(windowsPath), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& windowsPath, const std::string& content) {
    // Replaces the whole content. The stream is closed on return, so the code under test can open
    // the file straight away.
    std::ofstream out(hostPath(windowsPath), std::ios::binary | std::ios::trunc);
    out << content;
}

bool fileExists(const std::string& windowsPath) { return std::filesystem::exists(hostPath(windowsPath)); }

std::string member(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (item == nullptr) return "<none>";
    char* printed = cJSON_PrintUnformatted(item);
    // Copied before the buffer, which belongs to cJSON, is freed.
    std::string text = printed;
    cJSON_free(printed);
    return text;
}

}  // namespace config_test
