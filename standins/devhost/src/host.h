// The device host: plays the kernel, the plug-and-play manager and the PCI bus for one driver,
// and serves client handles over a Unix socket that only its own user (and root) may use.
#pragma once
#include <standin/kernel_host.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel_requestor.h"
#include "connection_limits.h"
#include "device_database.h"
#include "hangup_watcher.h"
#include "module_hardware.h"
#include "modules.h"
#include "pending_injection.h"

namespace devhost {

struct Options {
  std::filesystem::path root;
  std::string driverPath;
  std::vector<ModuleSpec> modules;
  ConnectionLimits limits;
};

class DeviceHost {
 public:
  explicit DeviceHost(Options options);
  ~DeviceHost();
  DeviceHost(const DeviceHost&) = delete;
  DeviceHost& operator=(const DeviceHost&) = delete;

  // Serves until a stop command; answers the exit status (0, or 3 when something leaked).
  int run();

 private:
  struct Device {
    ModuleSpec spec;
    std::string instanceId;
    PDEVICE_OBJECT pdo = nullptr;
    std::shared_ptr<standin::pxie::ModulePciFunction> hardware;
    bool started = false;   // written under pnpLock_ and lock_ both: either lock reads it
    bool removing = false;  // surprise-removed; removed when its last file closes
    int openFiles = 0;
  };
  struct OpenFile {
    std::uint64_t id = 0;
    std::uint64_t token = 0;
    std::uint32_t processId = 0;
    PFILE_OBJECT file = nullptr;
    std::string instanceId;
    std::mutex lock;
    bool handleClosed = false;
  };
  struct Connection {
    int socket = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  // plug and play
  std::string addModule(const ModuleSpec& spec);
  std::string removeModule(const std::string& key, bool surprise);
  void finishRemoval(Device& device);
  // Capabilities query, then start; marks the device started when the start succeeded.
  NTSTATUS startDevice(Device& device);
  void setStarted(Device& device, bool started);
  std::string rebalance(const std::string& key);
  std::string power(const std::string& verb);
  void publish();
  Device* findDevice(const std::string& key);

  // server
  void openSocket();
  void acceptLoop();
  void serve(Connection& connection);
  void startConnection(int socket);
  void refuseConnection(int socket, const std::string& reason);
  bool backOffAccepting();
  void closeLingering(bool all);
  void serveHandle(int socket, std::uint32_t processId, const std::string& path, std::uint32_t access);
  void serveChannel(int socket, std::uint32_t processId, std::uint64_t fileId, std::uint64_t token);
  std::string control(const std::string& command, bool& stopAfterReply);
  std::string moduleControl(const std::string& verb, const std::string& argument);  // faults, log
  void requestStop();
  ChannelRequestor::Limits requestorLimits() const;
  void closeHandle(const std::shared_ptr<OpenFile>& file);
  void reapConnections(bool all);

  Options options_;
  std::unique_ptr<standin::kernel::LoadedDriver> driver_;
  std::mutex pnpLock_;  // plug-and-play requests arrive one at a time
  std::mutex lock_;     // devices_, files_, connections_, database_
  std::list<Device> devices_;
  std::map<std::uint64_t, std::shared_ptr<OpenFile>> files_;
  std::uint64_t nextFileId_ = 1;
  std::list<std::unique_ptr<Connection>> connections_;
  standin::devdb::Database database_;
  HangupWatcher watcher_;
  PendingInjection pending_;  // test hook: device-control requests answered with STATUS_PENDING
  int listen_ = -1;
  int hostLock_ = -1;  // held while the host runs: clients tell a live host's modules from a dead one's
  std::atomic<std::uint32_t> threadFailures_{0};
  // Refused connections, shut down but kept open until their client has read the refusal (a
  // closed peer loses what it has not read yet): closed at the client's hang-up or after a while.
  std::list<std::pair<int, std::chrono::steady_clock::time_point>> lingering_;
  int stopPipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex stopLock_;
  std::condition_variable stopWake_;
};

}  // namespace devhost
