// Helpers of the expert's tests: the installed expert's configuration file, the threads of this
// process by name, and entries of a hand-written configuration.
#pragma once

#include <dirent.h>

#include <standin/expert_install.h>
#include <standin/machine_root.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace expert_test {

inline std::filesystem::path hostPath(const std::u16string& windowsPath) {
    std::filesystem::path path;
    DWORD error = 0;
    standin::hostPathOf(windowsPath, path, error);
    return path;
}

inline std::filesystem::path configFile() {
    return hostPath(standin::sysapi::switchExpertFolder() + u"\\qoswitch.config");
}

inline std::string readConfig() {
    std::ifstream in(configFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeConfig(const std::string& content) {
    std::ofstream out(configFile(), std::ios::binary | std::ios::trunc);
    out << content;
}

// A file of the given "devices" members.
inline void writeDevices(const std::string& members) {
    writeConfig(R"({"version":1,"oldest_compatible_version":1,"devices":{)" + members + "}}");
}

// The key of an entry that no module backs.
inline std::string absentKey(unsigned slot) {
    char key[96];
    std::snprintf(key, sizeof key, "PCI:VEN_1A51&DEV_7A21&SUBSYS_1A517A21&REV_01/0000:00:30:%02X", slot);
    return key;
}

inline std::string itemName(std::string key) {
    const auto slash = key.find('/');
    if (slash != std::string::npos) key[slash] = '-';
    return key;
}

// An absent TK21 entry with its alias.
inline std::string absentEntry(const std::string& key, const std::string& alias, bool simulated) {
    return "\"" + key + "\":{\"alias\":\"" + alias + "\",\"simulated\":" + (simulated ? "true" : "false") +
           ",\"serial_number\":\"S\",\"device_id\":31265,\"subsystem_id\":31265,\"pxi_chassis_number\":1,"
           "\"pxi_slot_number\":4,\"configured_topology\":\"TK21/2-Wire 4x64 Matrix\"}";
}

// Threads of this process whose name is exactly name (names are cut at 15 characters).
inline int threadsNamed(const std::string& name) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        if (line == name.substr(0, 15)) ++count;
    }
    closedir(tasks);
    return count;
}

// The count of threadsNamed(name) once it reached wanted, or the last count after a minute (a
// joined thread leaves the process's list a moment after its function returned; a loaded machine
// may take long).
inline int threadsNamedSettled(const std::string& name, int wanted) {
    int count = threadsNamed(name);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (count != wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = threadsNamed(name);
    }
    return count;
}

inline int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace expert_test
