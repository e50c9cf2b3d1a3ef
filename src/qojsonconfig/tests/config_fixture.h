// Modules of our own for configuration tests: an in-memory device iterator and its factory, a
// configuration file in the test's machine root, and helpers to read what was written.
#pragma once

#include <cjson/cJSON.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qojsonconfig/device_iterator_factory.h"
#include "qojsonconfig/device_iterator_interface.h"
#include "qoqpxi/qpxi_library.h"

namespace config_test {

// One device as the iterator shows it. A test can erase a key from either map to make that
// property fail as not found.
struct FakeModule {
    std::string resource;
    std::map<std::string, std::uint32_t> bus;
    std::map<std::string, std::string> device;
    std::string interfacePath;
};

// A module of a known model (TK21 unless given), in PCI bus/device = chassis/slot.
FakeModule makeModule(std::uint32_t bus, std::uint32_t slot, const std::string& serial,
                      std::uint32_t subsystemId = 0x7A21);

// Walks its modules in order, starting at the first. Check atEnd before calling a getter that
// reads the current module, because the position is not checked until then.
class FakeIterator : public qojsonconfig::DeviceIteratorInterface {
public:
    explicit FakeIterator(std::vector<FakeModule> modules) : modules_(std::move(modules)) {}
    void getBusPropertyU32(const char* name, std::uint32_t* value) override;
    void getBusPropertyString(const char* name, std::string& value) override;
    void getDevicePropertyU32(const char* name, std::uint32_t* value) override;
    void getDevicePropertyString(const char* name, std::string& value) override;
    std::string getInterfacePath() override { return modules_.at(position_).interfacePath; }
    std::string getResourceString() override { return modules_.at(position_).resource; }
    // The same for every module, so it cannot tell two of them apart.
    std::string getDeviceMatchingToken() override { return "token"; }
    void next() override { ++position_; }
    // True at once for an empty list, and still true if next is called beyond the end.
    bool atEnd() override { return position_ >= modules_.size(); }

private:
    std::vector<FakeModule> modules_;
    std::size_t position_ = 0;
};

// Gives each iterator its own copy of modules. A test can therefore edit the list between two
// loads to make devices appear or vanish, without disturbing an iterator already handed out.
class FakeFactory : public qojsonconfig::DeviceIteratorFactoryInterface {
public:
    // The caller owns the result and must delete it, as SynchronizedConfiguration::reload does
    // through its unique_ptr.
    qojsonconfig::DeviceIteratorInterface* createIterator() override { return new FakeIterator(modules); }
    std::vector<FakeModule> modules;
};

// A PXI library that knows devices by PCI bus and device number.
class FakePxi : public qoqpxi::QPXILibrary {
public:
    struct Place {
        std::uint32_t chassis;
        std::uint32_t slot;
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, Place> places;  // (bus, device) -> place
    // Counts openings only; close does not lower it, so a test can check how many sessions were
    // asked for in total.
    int openSessions = 0;
    // Counts lookups by address, including those that find nothing.
    int queries = 0;

    qoqpxi::Handle openPXISession(std::uint32_t, qoerr::Status*) override;
    // This fake knows neither chassis nor slots as objects of their own, so such lookups fail with
    // the status set and a zero handle.
    qoqpxi::Handle openChassisByNumber(qoqpxi::Handle, std::uint32_t, qoerr::Status* s) override { return fail(s); }
    qoqpxi::Handle openSlotByNumber(qoqpxi::Handle, std::uint32_t, qoerr::Status* s) override { return fail(s); }
    qoqpxi::Handle openDeviceByAddr(qoqpxi::Handle, const qoqpxi::PciAddress* address, qoerr::Status* status) override;
    qoqpxi::Handle openContainingItem(qoqpxi::Handle, std::uint32_t, qoerr::Status* s) override { return fail(s); }
    std::uint32_t getU32Attribute(qoqpxi::Handle handle, std::uint32_t attribute, qoerr::Status* status) override;
    std::uint64_t getStringAttribute(qoqpxi::Handle, std::uint32_t, qoerr::Status* s) override { return fail(s); }
    qoqpxi::Handle getItemContainer(qoqpxi::Handle, std::uint32_t, qoerr::Status* s) override { return fail(s); }
    qoqpxi::Handle duplicateItemContainer(qoqpxi::Handle, qoerr::Status* s) override { return fail(s); }
    std::uint64_t iteratorBegin(qoqpxi::Handle, qoerr::Status* s) override { return fail(s); }
    qoqpxi::Handle iteratorNextItem(qoqpxi::Handle, std::uint64_t*, qoerr::Status* s) override { return fail(s); }
    std::uint64_t iteratorEnd(qoqpxi::Handle, qoerr::Status* s) override { return fail(s); }
    void destroyItemContainer(qoqpxi::Handle) override {}
    // Handing back the same handle works because close does nothing, so closing one of the two
    // leaves the other usable.
    qoqpxi::Handle duplicate(qoqpxi::Handle handle, qoerr::Status*) override { return handle; }
    void close(qoqpxi::Handle) override {}
    std::uint32_t waitForSessionInvalidation(qoqpxi::Handle, std::uint32_t, qoerr::Status* s) override {
        return static_cast<std::uint32_t>(fail(s));
    }
    void cancelWaitForInvalidation(qoqpxi::Handle) override {}

private:
    // Sets an error in the status and returns 0, which callers with a numeric result pass on as
    // their value.
    static qoqpxi::Handle fail(qoerr::Status* status);
    // Filled by openDeviceByAddr and not emptied, so a device handle stays valid as long as the
    // fake lives.
    std::map<qoqpxi::Handle, Place> devices_;
    // Raised before use, so the first handle is 101 and none of the early ones can be mistaken for
    // the 0 of a failure.
    qoqpxi::Handle next_ = 100;
};

// "C:\Cfg\qoswitch.config" in the test's machine root: its folder exists, the file and its journal do not.
std::string configPath();
// Throws std::runtime_error when the path has no counterpart on the host, and the three helpers
// below do so too.
std::filesystem::path hostPath(const std::string& windowsPath);
std::string readFile(const std::string& windowsPath);
void writeFile(const std::string& windowsPath, const std::string& content);
bool fileExists(const std::string& windowsPath);

// Parsed JSON that deletes itself.
struct Json {
    // Null when the text does not parse, which tests use to check that a file holds valid JSON.
    // Deleting null is harmless.
    cJSON* root;
    explicit Json(const std::string& text) : root(cJSON_Parse(text.c_str())) {}
    ~Json() { cJSON_Delete(root); }
    // A copy would delete the same tree a second time.
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
    // cJSON returns null for a null object, so this and entry can be called on a failed parse or a
    // missing member. The pointers belong to the tree and end with this object.
    const cJSON* devices() const { return cJSON_GetObjectItemCaseSensitive(root, "devices"); }
    const cJSON* entry(const std::string& key) const { return cJSON_GetObjectItemCaseSensitive(devices(), key.c_str()); }
};

// A string value keeps its quotation marks, so an alias Switch2 is returned with quotes around it,
// while the marker for absence has none.
std::string member(const cJSON* object, const char* name);  // printed value, "<none>" when absent

}  // namespace config_test
