// Any bytes as the configuration file's content: parsing, the version check and a merge without
// modules end in a loaded configuration or one of the reader's own errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>

#include "qoerr/exception.h"
#include "qojsonconfig/alias_factory.h"
#include "qojsonconfig/configuration.h"
#include "qojsonconfig/device_iterator_interface.h"
#include "qojsonconfig/lockable_file.h"
#include "qoswitch_sae/expert_configuration.h"

namespace {

// An iterator that is at its end from the start. Each other call aborts, so a merge that asks for
// a device although there is none shows up as a crash.
class NoModules : public qojsonconfig::DeviceIteratorInterface {
public:
    void getBusPropertyU32(const char*, std::uint32_t*) override { std::abort(); }
    void getBusPropertyString(const char*, std::string&) override { std::abort(); }
    void getDevicePropertyU32(const char*, std::uint32_t*) override { std::abort(); }
    void getDevicePropertyString(const char*, std::string&) override { std::abort(); }
    std::string getInterfacePath() override { std::abort(); }
    std::string getResourceString() override { std::abort(); }
    std::string getDeviceMatchingToken() override { std::abort(); }
    void next() override { std::abort(); }
    bool atEnd() override { return true; }
};

// Lists the status codes with which the reader may refuse a file. Comparing as unsigned lets the
// negative decimal codes and the hexadecimal ones, which exceed the signed 32-bit range, stand in
// one switch.
bool knownCode(std::int32_t code) {
    switch (static_cast<std::uint32_t>(code)) {
        case static_cast<std::uint32_t>(-52004):
        case static_cast<std::uint32_t>(-52005):
        case static_cast<std::uint32_t>(-52006):
        case static_cast<std::uint32_t>(-52013):
        case 0xBFFA917Eu:
        case 0xBFFA917Du: return true;
        default: return false;
    }
}

}  // namespace

// Each input becomes the whole file and goes through one transaction. An exception of another type
// is not caught and ends the run, just as an unexpected code does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Runs once per process. The variable has to be set before the first LockableFile is opened,
    // so that the Windows path used below and the host folder written here name the same file. An
    // empty variable counts as unset.
    static const std::filesystem::path root = [] {
        const char* given = std::getenv("STANDIN_ROOT");
        std::filesystem::path folder = given != nullptr && *given != 0 ? given : "/tmp/qojsonconfig-reader-fuzz";
        setenv("STANDIN_ROOT", folder.c_str(), 1);
        std::filesystem::create_directories(folder / "C" / "Fuzz");
        return folder;
    }();
    const std::string path = "C:\\Fuzz\\qoswitch.config";
    static qojsonconfig::PXIAliasFactory aliases(nullptr, "Switch");
    static qoswitch_sae::AttributeProvider provider(aliases, nullptr);
    {
        // Truncation removes what the previous input left, and the enclosing block closes the
        // stream, so all bytes are in the file before it is opened for reading.
        std::ofstream content(root / "C" / "Fuzz" / "qoswitch.config", std::ios::binary | std::ios::trunc);
        content.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    qojsonconfig::LockableFile file(path.c_str());
    NoModules modules;
    try {
        qojsonconfig::Configuration configuration(file, modules, provider);
    } catch (const qoerr::Exception& e) {
        if (!knownCode(e.status().code)) std::abort();
    } catch (const std::bad_cast&) {
        // the numeric-conversion error of a version that does not fit
    }
    return 0;
}
