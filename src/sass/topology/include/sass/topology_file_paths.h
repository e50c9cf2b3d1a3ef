// Where the topology files (.top) and relay-name files (.shw) of a topology name lie:
// B\topology\<model>\<topology>.top and B\topology\<model>\<model>.shw, with the base folder B
// read once per instance from the registry value "QOSwitchPath" (32-bit view).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace qosysq {
class SysqWrapper;
}

namespace sass {

class TopologyFilePathsInterface {
public:
    virtual ~TopologyFilePathsInterface() = default;
    virtual std::string topologyFilePath(const char* topologyName) = 0;
    virtual std::string switchNamesFilePath(const char* topologyName) = 0;
};

inline constexpr const char* kTopologyBaseKey = "SOFTWARE\\Tarvek\\RU-Vezava\\";
inline constexpr const char* kTopologyBaseValue = "QOSwitchPath";

class TopologyFilePaths : public TopologyFilePathsInterface {
public:
    // sysq must outlive this object.
    explicit TopologyFilePaths(qosysq::SysqWrapper* sysq);
    TopologyFilePaths(const TopologyFilePaths&) = delete;
    TopologyFilePaths& operator=(const TopologyFilePaths&) = delete;

    // Refuses (qoerr::Exception) a name whose model or topology part holds "\", "/", ":" or "..",
    // so that no name leads out of the model's folder.
    std::string topologyFilePath(const char* topologyName) override;
    std::string switchNamesFilePath(const char* topologyName) override;

    // The registry value as stored; read at the first call that finds it non-empty and kept.
    std::string baseDirectory();

private:
    struct NameParts {
        std::string model;
        std::string topology;
    };
    static NameParts splitName(const char* topologyName);
    std::string modelFolder(const std::string& model);

    qosysq::SysqWrapper* sysq_;
    std::mutex baseLock_;
    std::atomic<bool> baseKnown_{false};
    std::string base_;  // written once under baseLock_ before baseKnown_ is set
};

// The process-wide instance shared by the topology and relay-information factories.
TopologyFilePaths& processTopologyFilePaths();

}  // namespace sass
