// Helper process of the cross-process tests. Reads commands line by line and answers each with
// one line: "ok", "err <code>", or a value.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <vector>
#include <memory>
#include <sstream>
#include <string>

#include "qoslid/DeviceIdTable.h"
#ifdef QOSLID_HELPER_FINDER
#include "../fixture_items.h"
#include "qoslid/DeviceFinder.h"
#endif
#include "qoslid/MutexCrossProcess.h"
#include "qoslid/ProcessChecker.h"
#include "qoslid/SessionInformationManager.h"
#ifdef QOSLID_HELPER_AUTOCLOSE
#include "qoslid/SessionInformationManagerSingleton.h"
#endif
#include "qoslid/SharedMemory.h"
#include "../direct_auto_close.h"

namespace {

// Runs one command at a time on the main thread and keeps what the commands make in the globals
// here, so a test can take a lock with one command and release it with a later one. Mutexes and
// mappings are found again by name. There are two routes to the session registry: "registry"
// builds a manager that closes directly, while "single" uses the process-wide one, whose listener
// threads call closeSession. A command that fails or throws still yields one line of answer, which
// keeps the test and the helper in step.
std::map<std::string, std::unique_ptr<qoslid::MutexCrossProcess>> mutexes;
std::map<std::string, std::unique_ptr<qoslid::SharedMemory>> mappings;

// Declared before registry, which is given a pointer to it, so at the end of the process the
// registry is destroyed first.
std::unique_ptr<qoslid::SharedMemory> registryMemory;
qoslid::test::DirectAutoClose directClose;
std::unique_ptr<qoslid::SessionManager> registry;

#ifdef QOSLID_HELPER_AUTOCLOSE
// Guards closedSessions, which is filled from listener threads and read by the "closed" command on
// the main thread.
std::mutex closedLock;
std::vector<std::uint32_t> closedSessions;

// The plug-in's close: the session leaves the registry.
std::int32_t closeSession(std::uint32_t vi) {
    qoerr::Status status;
    qoslid::SessionManager* manager = qoslid::SessionInformationManagerSingleton::getInstance(status);
    if (manager != nullptr) {
        // The registry lock ends with this block, so it is never held together with closedLock.
        qoslid::MutexCrossProcessLock held(manager, status);
        manager->unregisterSession(held, vi, status);
    }
    std::lock_guard<std::mutex> guard(closedLock);
    // The vi is noted even if removing the record failed, so the list tells which closes were
    // requested; the error goes back through the return value.
    closedSessions.push_back(vi);
    return status.code;
}
#endif

std::string outcome(const qoerr::Status& status) {
    return status.isError() ? "err " + std::to_string(status.code) : "ok";
}

// The offset counts bytes, hence the step through char. An unknown name or a mapping without
// memory gives null, which the caller answers with "err none".
std::uint32_t* word(const std::string& name, std::uint32_t offset) {
    auto found = mappings.find(name);
    if (found == mappings.end() || found->second->data() == nullptr) return nullptr;
    return reinterpret_cast<std::uint32_t*>(static_cast<char*>(found->second->data()) + offset);
}

std::string run(std::istringstream& in, const std::string& command) {
    qoerr::Status status;
    std::string name;
    if (command == "mutex") {
        in >> name;
        // Using a name again replaces the earlier mutex object of that name.
        mutexes[name] = std::make_unique<qoslid::MutexCrossProcess>(name, status);
        return outcome(status);
    }
    if (command == "lock" || command == "unlock") {
        in >> name;
        if (command == "lock") {
            // An unknown name makes at throw, and main turns that into an "err" answer.
            mutexes.at(name)->lock(status);
        } else {
            mutexes.at(name)->unlock();
        }
        return outcome(status);
    }
    if (command == "lockfor") {
        std::uint32_t ms = 0;
        in >> name >> ms;
        // lockFor returns false both for a timeout and for an error; the status decides which of
        // the two is answered.
        return mutexes.at(name)->lockFor(ms, status) ? "locked" : status.isError() ? outcome(status) : "timeout";
    }
    if (command == "shm") {
        std::uint32_t size = 0;
        in >> name >> size;
        mappings[name] = std::make_unique<qoslid::SharedMemory>(name, size, status);
        return outcome(status);
    }
    if (command == "close") {
        in >> name;
        // Destroys this process's mapping object, so a test can see what becomes of the memory
        // without it.
        mappings.erase(name);
        return "ok";
    }
    if (command == "read" || command == "write") {
        std::uint32_t offset = 0;
        // Stays 0 for "read", which is sent without a value.
        std::uint32_t value = 0;
        in >> name >> offset >> value;
        std::uint32_t* target = word(name, offset);
        if (target == nullptr) return "err none";
        if (command == "read") return std::to_string(*target);
        *target = value;
        return "ok";
    }
    if (command == "alive") {
        std::int32_t pid = 0;
        // The word is optional. Without it the string stays empty and the process keeps its user;
        // once dropped, the user stays changed for later commands as well.
        std::string drop;
        in >> pid >> drop;
        // Asked as another user, the process cannot be opened (access denied).
        if (drop == "drop" && ::geteuid() == 0 && ::setuid(65534) != 0) return "err setuid";
        return qoslid::ProcessChecker::instance().isProcessAlive(pid, status) ? "1" : "0";
    }
    if (command == "registry") {
        registryMemory = std::make_unique<qoslid::SharedMemory>(qoslid::kSessionRegistrationName,
                                                                qoslid::kSessionRegistrationBytes, status);
        registry = std::make_unique<qoslid::SessionManager>(registryMemory.get(), &directClose,
                                                            &qoslid::ProcessChecker::instance(), status);
        return outcome(status);
    }
    if (command == "register") {
        // The braces zero the fields that the command does not supply.
        qoslid::SessionInformation record{};
        in >> record.deviceId >> record.vi >> record.autoCloseMode;
        record.kind = qoslid::kPluginReservationKind;
        record.mask = qoslid::kAllResources;
        std::strcpy(record.resourceName, "Helper");
        // Taking the lock first is required, since registerSession wants the lock object as proof.
        // It is released when the answer is returned.
        qoslid::MutexCrossProcessLock held(registry.get(), status);
        registry->registerSession(held, record, status);
        return outcome(status);
    }
    if (command == "deviceid") {
        std::uint32_t bus = 0;
        std::uint32_t device = 0;
        std::uint32_t function = 0;
        in >> bus >> device >> function;
        const std::uint32_t id = qoslid::deviceIdOf(qoslid::kKeyKindPciLocation, qoslid::pciLocationKey(bus, device, function), status);
        return status.isError() ? outcome(status) : std::to_string(id);
    }
#ifdef QOSLID_HELPER_AUTOCLOSE
    if (command == "single") {
        qoslid::SessionManager* manager = qoslid::SessionInformationManagerSingleton::getInstance(status);
        if (manager == nullptr) return outcome(status);
        qoslid::MutexCrossProcessLock held(manager, status);
        // Must come before "listen": the auto-close manager refuses to start a listener while it
        // has no close function.
        manager->setCloseFunction(held, closeSession, status);
        return outcome(status);
    }
    if (command == "listen") {
        qoslid::SessionInformation record{};
        in >> record.deviceId >> record.vi;
        // With this mode, registering the session also starts a listener that other processes can
        // reach.
        record.autoCloseMode = qoslid::kAutoCloseAnyProcess;
        record.kind = qoslid::kPluginReservationKind;
        record.mask = qoslid::kAllResources;
        std::strcpy(record.resourceName, "Listened");
        qoslid::SessionManager* manager = qoslid::SessionInformationManagerSingleton::getInstance(status);
        if (manager == nullptr) return outcome(status);
        qoslid::MutexCrossProcessLock held(manager, status);
        manager->registerSession(held, record, status);
        return outcome(status);
    }
    if (command == "closed") {
        std::lock_guard<std::mutex> guard(closedLock);
        std::string list;
        // The blank goes in front of every vi except the first, so sessions 7 and 9 give "7 9".
        for (std::uint32_t vi : closedSessions) list += (list.empty() ? "" : " ") + std::to_string(vi);
        return list.empty() ? "none" : list;
    }
#endif
#ifdef QOSLID_HELPER_FINDER
    if (command == "finddevice") {
        std::uint32_t bus = 0;
        std::uint32_t device = 0;
        std::uint32_t function = 0;
        in >> name >> bus >> device >> function;
        // Each character is widened as it is, which is right for the ASCII names the tests send.
        qoslid::test::addFixtureItem({std::u16string(name.begin(), name.end()), true, bus, device, function});
        qoslid::DeviceFinder finder;
        std::uint32_t id = 0;
        std::uint32_t product = 0;
        std::int32_t claim = -1;
        // Passes null for the found output, so a failed search can be told only from the status.
        finder.findDevice(name.c_str(), id, product, claim, status, nullptr, {});
        return status.isError() ? outcome(status) : std::to_string(id);
    }
#endif
    if (command == "pid") return std::to_string(::getpid());
    return "err unknown";
}

}  // namespace

int main() {
    std::string line;
    // End of input ends the loop too, so the helper does not outlive a test that closes its side.
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        // Leaves without an answer and returns from main, so static objects are destroyed in the
        // normal way and the registry's manager stops its listeners.
        if (command == "exit") break;
        std::string answer;
        try {
            answer = run(in, command);
        } catch (const std::exception& failure) {
            answer = std::string("err ") + failure.what();
        }
        // endl flushes the line; left in the buffer, it would keep the test waiting for an answer.
        std::cout << answer << std::endl;
    }
    return 0;
}
