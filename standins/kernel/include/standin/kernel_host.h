// What the device host uses of the kernel stand-in: requestor contexts, the shared page arena,
// pool accounting, driver loading, physical devices, plug-and-play and file-object requests.
#pragma once
#include <wdm.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#define STANDIN_HOST_API __attribute__((visibility("default")))

namespace standin::kernel {

// A run of arena pages: byte offset in the arena file and length in bytes.
struct PageRun {
  std::uint64_t offset;
  std::uint64_t length;
};

// The client process a request runs for. The host implements it over the client connection;
// every operation is done by the client in its own process.
class STANDIN_HOST_API Requestor {
 public:
  virtual ~Requestor();
  virtual std::uint32_t processId() const = 0;
  virtual NTSTATUS copyFromUser(void* destination, std::uint64_t userAddress, std::size_t length) = 0;
  virtual NTSTATUS copyToUser(std::uint64_t userAddress, const void* source, std::size_t length) = 0;
  // STATUS_SUCCESS when the handle names an event of the client, else an error.
  virtual NTSTATUS checkEvent(std::uint64_t handle) = 0;
  virtual NTSTATUS setEvent(std::uint64_t handle) = 0;
  // Maps the runs of the arena file (in order, one contiguous view) into the client.
  virtual NTSTATUS mapView(int arenaFd, const std::vector<PageRun>& runs, std::uint64_t& address) = 0;
  virtual NTSTATUS unmapView(std::uint64_t address, std::uint64_t length) = 0;

  // Set when the client connection is gone (or by a test); ends user-mode waits with STATUS_USER_APC.
  bool alerted() const { return alerted_.load(); }
  void alert();

 private:
  std::atomic<bool> alerted_{false};
};

// Makes the requestor current for the calling thread for the scope's life.
class STANDIN_HOST_API RequestorScope {
 public:
  explicit RequestorScope(std::shared_ptr<Requestor> requestor);
  ~RequestorScope();
  RequestorScope(const RequestorScope&) = delete;
  RequestorScope& operator=(const RequestorScope&) = delete;

 private:
  std::shared_ptr<Requestor> previous_;
};
STANDIN_HOST_API std::shared_ptr<Requestor> currentRequestor();

// ---- shared page arena (memfd) ----
STANDIN_HOST_API int arenaFd();
STANDIN_HOST_API std::uint64_t arenaPagesInUse();

// ---- pool ----
struct PoolAllocation {
  ULONG tag;
  POOL_TYPE type;
  std::size_t size;
};
STANDIN_HOST_API std::vector<PoolAllocation> livePoolAllocations();
// Fault injection: the n-th allocation from now (1 = the next) fails; 0 turns it off.
STANDIN_HOST_API void failPoolAllocationAfter(std::uint64_t n);
// Every allocation with this tag fails (0 turns it off).
STANDIN_HOST_API void failPoolAllocationsWithTag(ULONG tag);
STANDIN_HOST_API std::string tagText(ULONG tag);

// ---- log of the kernel side (DbgPrint, bug checks, leaks) ----
using LogSink = std::function<void(const std::string& line)>;
STANDIN_HOST_API void setLogSink(LogSink sink);
STANDIN_HOST_API void log(const std::string& line);

// ---- drivers ----
class STANDIN_HOST_API LoadedDriver {
 public:
  // dlopen()s the library and calls its DriverEntry; throws std::runtime_error on failure.
  explicit LoadedDriver(const std::string& path);
  ~LoadedDriver();  // DriverUnload, then dlclose
  LoadedDriver(const LoadedDriver&) = delete;
  LoadedDriver& operator=(const LoadedDriver&) = delete;
  PDRIVER_OBJECT object() const { return driver_; }

 private:
  void* library_ = nullptr;
  PDRIVER_OBJECT driver_ = nullptr;
};

// ---- physical devices (the bus driver's side) ----
struct PhysicalDeviceDescription {
  std::u16string instanceId;               // "PCI\VEN_...\<unique>"
  std::vector<std::u16string> hardwareIds; // first one "PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssSSSS&REV_rr"
  std::u16string enumeratorName;           // "PCI"
  ULONG busNumber = 0;
  ULONG address = 0;                       // device << 16 | function
};
STANDIN_HOST_API PDEVICE_OBJECT createPhysicalDevice(const PhysicalDeviceDescription& description);
// Deletes the physical device object once the stack above it is gone.
STANDIN_HOST_API void deletePhysicalDevice(PDEVICE_OBJECT pdo);
STANDIN_HOST_API PDEVICE_OBJECT topOfStack(PDEVICE_OBJECT device);
STANDIN_HOST_API std::u16string instanceIdOf(PDEVICE_OBJECT pdo);

// Sends an IRP_MJ_PNP to the top of the device's stack and waits for its completion.
STANDIN_HOST_API NTSTATUS sendPnp(PDEVICE_OBJECT pdo, UCHAR minor);

// ---- device interfaces ----
struct InterfaceState {
  GUID classGuid;
  std::u16string instanceId;       // of the device
  std::u16string referenceString;  // without the separator
  std::u16string symbolicLink;     // "\??\..."
  bool enabled;
};
STANDIN_HOST_API std::vector<InterfaceState> deviceInterfaces();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
STANDIN_HOST_API std::u16string guidToText(const GUID& guid);
// Called (outside kernel locks) after every registration or state change.
STANDIN_HOST_API void setInterfaceListener(std::function<void()> listener);
// Forgets the interfaces of a device that has been removed.
STANDIN_HOST_API void forgetInterfaces(const std::u16string& instanceId);

// ---- registry backend ----
// Paths are below HKEY_LOCAL_MACHINE, separated by backslashes.
class STANDIN_HOST_API RegistryBackend {
 public:
  virtual ~RegistryBackend();
  virtual NTSTATUS createKey(const std::u16string& path, bool isVolatile, bool& created) = 0;
  virtual NTSTATUS keyExists(const std::u16string& path) = 0;
  virtual NTSTATUS deleteKey(const std::u16string& path) = 0;  // the key and what is below it
  virtual NTSTATUS setValue(const std::u16string& path, const std::u16string& name, ULONG type,
                            const void* data, ULONG size) = 0;
};
STANDIN_HOST_API void setRegistryBackend(std::shared_ptr<RegistryBackend> backend);
// Where a device's hardware key lives (the same key SetupDiOpenDevRegKey DIREG_DEV opens).
STANDIN_HOST_API std::u16string hardwareKeyPath(const std::u16string& instanceId);
// Creates the hardware key of a device (kept across restarts, as the Enum keys of Windows).
STANDIN_HOST_API NTSTATUS createHardwareKey(const std::u16string& instanceId);

// ---- file objects: requests of a client handle ----
struct FileObjectDeleter {
  void operator()(PFILE_OBJECT) const;
};
// Builds the file object and sends IRP_MJ_CREATE; null with the status when the create failed
// (no close follows then).
STANDIN_HOST_API PFILE_OBJECT openFile(PDEVICE_OBJECT pdo, const std::u16string& fileName, ACCESS_MASK access,
                                       NTSTATUS& status);
// The last handle is gone: IRP_MJ_CLEANUP now, IRP_MJ_CLOSE when the last reference goes.
STANDIN_HOST_API void closeFileHandle(PFILE_OBJECT file);
STANDIN_HOST_API std::uint64_t openFileObjects();
// Client requests that sleep in a wait of the driver's (a user-mode wait) now.
STANDIN_HOST_API std::uint64_t waitingClientRequests();
// A reference the host holds while it hands a request to the file (an IRP's own reference).
STANDIN_HOST_API void referenceFile(PFILE_OBJECT file);
STANDIN_HOST_API void dereferenceFile(PFILE_OBJECT file);

struct IoResult {
  NTSTATUS status;
  ULONG_PTR information;
  std::vector<std::uint8_t> output;  // min(information, output length) bytes
};
STANDIN_HOST_API IoResult deviceControl(PFILE_OBJECT file, ULONG code, const void* input, ULONG inputLength,
                                        ULONG outputLength);
STANDIN_HOST_API IoResult readWrite(PFILE_OBJECT file, bool write, std::uint64_t userBuffer, ULONG length);

// Runs queued work items to the end (used before unloading a driver).
STANDIN_HOST_API void drainWorkItems();

}  // namespace standin::kernel
