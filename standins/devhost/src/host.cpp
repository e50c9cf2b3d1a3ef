/*
 * Loads a kernel driver, gives it simulated PCI devices and serves clients over a Unix socket,
 * each accepted connection on a thread of its own. run() drives the whole life: driver, modules,
 * socket, accept loop, then the teardown and the leak report. The first packet of a connection
 * decides whether it is an open handle, a request channel to such a handle, or one control
 * command. pnpLock_ serialises adding and removing modules, lock_ guards the lists and the
 * database; where both are needed, pnpLock_ is taken first.
 */
#include "host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "devhost_wire.h"
#include "channel_requestor.h"
#include "registry_backend.h"
#include "socket_address.h"
#include "win32_glue.h"

namespace devhost {

namespace wire = standin::devwire;
namespace kernel = standin::kernel;

namespace {

// Each byte becomes one UTF-16 unit without any decoding, so only ASCII comes through as the same
// text.
std::u16string toU16(const std::string& text) { return std::u16string(text.begin(), text.end()); }
// A unit outside ASCII turns into '?', so the result has one character per unit, but different
// names can come out equal.
std::string toNarrow(const std::u16string& text) {
  std::string result;
  for (char16_t c : text) result += c < 0x80 ? static_cast<char>(c) : '?';
  return result;
}

// STATUS_UNSUCCESSFUL gives "0xC0000001": ten characters and the terminator, which fit the buffer.
std::string statusText(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

std::uint64_t randomToken() {
  std::uint64_t value = 0;
  // An interrupted or short read is repeated, so a partly filled token is not returned.
  while (getrandom(&value, sizeof value, 0) != sizeof value) {
  }
  return value;
}

// "\\?\" form of an interface's symbolic link without its reference string.
std::string devicePathOf(const kernel::InterfaceState& state) {
  std::u16string link = state.symbolicLink.substr(4);  // drop "\??\"
  // A reference string "ch0" takes four characters off the end: the name and the backslash before
  // it.
  if (!state.referenceString.empty()) link.resize(link.size() - state.referenceString.size() - 1);
  return "\\\\?\\" + toNarrow(link);
}

}  // namespace

DeviceHost::DeviceHost(Options options) : options_(std::move(options)) {
  // A pipe makes the stop request something poll can wait for, next to the listening socket.
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("cannot create the stop pipe");
  const auto folder = standin::devdb::hostFolder(options_.root);
  std::filesystem::create_directories(folder);
  struct stat info {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
  // test too.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    throw std::runtime_error("the host folder " + folder.string() + " is not a folder of this user");
  }
  ::chmod(folder.c_str(), 0700);
  // The descriptor stays open until the destructor, and holding it keeps a second host off this
  // root. It has to be taken before the volatile keys are cleared and the old socket file is
  // unlinked, which would otherwise hit a host that is still running.
  hostLock_ = standin::devdb::holdHostLock(options_.root);
  if (hostLock_ < 0) throw std::runtime_error("another device host runs on " + options_.root.string());
  threadFailures_.store(options_.limits.failThreads);
  static std::mutex logLock;
  const std::string logPath = (folder / "devhost.log").string();
  // The sink captures the path by value and uses a static mutex, so it holds no pointer to this
  // object and works after the host is destroyed. The file is opened anew for each line.
  kernel::setLogSink([logPath](const std::string& line) {
    std::lock_guard guard(logLock);
    std::ofstream(logPath, std::ios::app) << line << '\n';
    std::fprintf(stderr, "devhost: %s\n", line.c_str());
  });
  // A new host is a restart of the machine: volatile keys are gone.
  win32::clearVolatileKeys();
  if (win32::registryAvailable()) {
    kernel::setRegistryBackend(makeWin32RegistryBackend());
  } else {
    kernel::log("the Win32 registry is not available: device keys stay inside the host");
  }
  kernel::setInterfaceListener([this] { publish(); });
}

DeviceHost::~DeviceHost() {
  // The listener captured this object, so it is taken out before anything else is torn down.
  kernel::setInterfaceListener(nullptr);
  if (listen_ >= 0) ::close(listen_);
  if (hostLock_ >= 0) ::close(hostLock_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

// Rebuilds the interface list from the kernel's state instead of patching it, so it can follow any
// change. It takes lock_ itself, which is why callers leave their own locked block before they
// call it.
void DeviceHost::publish() {
  std::lock_guard guard(lock_);
  addPlatformNodes(database_);
  database_.interfaces.clear();
  for (const auto& state : kernel::deviceInterfaces()) {
    const std::string instance = toNarrow(state.instanceId);
    std::string path = devicePathOf(state);
    // Puts back the reference string that devicePathOf cut off; serveHandle splits the path at the
    // same place when a client opens it.
    if (!state.referenceString.empty()) path += "\\" + toNarrow(state.referenceString);
    // The presence of the device counts as well: after a surprise removal the node is already
    // marked absent, so its interfaces are published as disabled even while the kernel still has
    // them enabled.
    database_.interfaces.push_back({instance, toNarrow(kernel::guidToText(state.classGuid)), path,
                                    state.enabled && database_.isPresent(instance)});
  }
  // This counts rewrites, not changes: it goes up even when the list came out the same.
  database_.generation++;
  // A failed write is only logged. The copy in memory stays complete, and the next publish writes
  // all of it again.
  if (!standin::devdb::save(standin::devdb::databasePath(options_.root), database_)) {
    kernel::log("cannot write the device database");
  }
}

// Call with lock_ held. The pointer outlives the lock, since list elements do not move, and stays
// good until finishRemoval erases the device. A serial number is compared exactly, an instance id
// without regard to case; an empty serial is skipped so that an empty key does not match a module
// without one.
DeviceHost::Device* DeviceHost::findDevice(const std::string& key) {
  for (auto& device : devices_) {
    if (standin::devdb::equalNoCase(device.instanceId, key) || (!device.spec.serial.empty() && device.spec.serial == key)) {
      return &device;
    }
  }
  return nullptr;
}

// Returns an empty string on success and the reason otherwise. Conflicts are checked and the
// device is listed under lock_, then the driver is called without it, because its interface
// changes come back through publish. pnpLock_ is held across both, so no removal can take the new
// entry away in between.
std::string DeviceHost::addModule(const ModuleSpec& spec) {
  // Read before the locks that serve clients: a slow image stalls nobody but its own module.
  std::string error;
  auto seeds = readFlashSeeds(spec, error);
  if (!seeds) return error;
  std::lock_guard pnp(pnpLock_);
  Device* device = nullptr;
  {
    std::lock_guard guard(lock_);
    const std::string id = instanceId(spec);
    // One module per slot, whatever its model (the model is part of the instance id).
    for (const auto& present : devices_) {
      // Compared by place and not by instance id, since two different models in chassis 1 slot 2
      // would have different ids.
      if (present.spec.chassis == spec.chassis && present.spec.slot == spec.slot) {
        return "a module is already in chassis " + std::to_string(spec.chassis) + " slot " +
               std::to_string(spec.slot) + ": " + present.instanceId;
      }
    }
    if (findDevice(id) != nullptr) return "a module is already in chassis " + std::to_string(spec.chassis) +
                                          " slot " + std::to_string(spec.slot);
    // Also a surprise-removed module whose handles are still open keeps its files.
    for (const auto& present : devices_) {
      if (folderNumber(present.spec) != folderNumber(spec)) continue;
      return (spec.serial.empty() ? "the folder " + standin::pxie::moduleFolderName("", spec.chassis, spec.slot) +
                                        " of a module without a serial number"
                                  : "serial number " + spec.serial) +
             " is already used by the running module " + present.instanceId +
             ": two modules never share one folder and its files";
    }
    // The seeds are moved into the hardware here, so nothing further down may read them.
    auto hardware = makeModuleHardware(options_.root, spec, std::move(*seeds), error);
    if (!hardware) return error;
    addModuleNodes(database_, spec);
    devices_.push_back({spec, id, nullptr, std::move(hardware)});
    device = &devices_.back();
  }
  // The device's hardware key exists before its driver is asked to add it.
  kernel::createHardwareKey(toU16(device->instanceId));
  kernel::PhysicalDeviceDescription description;
  description.instanceId = toU16(device->instanceId);
  description.hardwareIds = {toU16(hardwareId(spec))};
  description.enumeratorName = u"PCI";
  description.busNumber = moduleBusNumber(spec);
  description.address = moduleAddress(spec);
  device->pdo = kernel::createPhysicalDevice(description);
  if (device->pdo == nullptr) return "cannot create the physical device";
  // The simulated hardware is attached before AddDevice hands the physical device to the driver.
  kernel::attachPciFunction(device->pdo, device->hardware);
  {
    char bar0[32];
    std::snprintf(bar0, sizeof bar0, "0x%llX", static_cast<unsigned long long>(device->hardware->bar0PhysicalAddress()));
    kernel::log("module " + device->instanceId + ": BAR0 at " + bar0 + ", folder " +
                device->hardware->module().folder().string());
  }
  // The first publish puts the new node in the database before the driver runs; the one after
  // startDevice records the interfaces as the start left them.
  publish();
  PDRIVER_OBJECT driver = driver_->object();
  // A driver without an AddDevice routine takes the same failure path as one whose routine fails.
  NTSTATUS status = driver->DriverExtension->AddDevice
                        ? driver->DriverExtension->AddDevice(driver, device->pdo)
                        : STATUS_NOT_SUPPORTED;
  if (!NT_SUCCESS(status)) {
    kernel::log("add-device of " + device->instanceId + " failed with " + statusText(status));
    return "add-device failed with " + statusText(status);
  }
  status = startDevice(*device);
  publish();
  if (!NT_SUCCESS(status)) return "start failed with " + statusText(status);
  return {};
}

void DeviceHost::finishRemoval(Device& device) {
  // Called with pnpLock_ held and no file of the device open.
  const NTSTATUS status = kernel::sendPnp(device.pdo, IRP_MN_REMOVE_DEVICE);
  if (!NT_SUCCESS(status)) kernel::log("remove of " + device.instanceId + " answered " + statusText(status));
  // When the physical device is the top of its own stack, everything above it has detached.
  // Otherwise it is kept, since the driver's device still sits on it.
  if (kernel::topOfStack(device.pdo) != device.pdo) kernel::log("the driver left its device attached after removal");
  else kernel::deletePhysicalDevice(device.pdo);
  kernel::forgetInterfaces(toU16(device.instanceId));
  // Copied because remove_if destroys the object that the parameter refers to, while the lambda
  // and the log line still need the name.
  const std::string id = device.instanceId;
  {
    std::lock_guard guard(lock_);
    // The node stays in the database and is only marked absent; just the running device is erased.
    if (auto* node = database_.find(id)) node->present = false;
    devices_.remove_if([&](const Device& d) { return d.instanceId == id; });
  }
  publish();
  kernel::log("removed " + id);
}

// There are three ways through. A module that is not started is removed at once, without a query.
// An orderly removal asks the driver first and gives up when it refuses or a file is open. A
// surprise removal cannot be refused, but its final step waits for the last open handle.
std::string DeviceHost::removeModule(const std::string& key, bool surprise) {
  std::lock_guard pnp(pnpLock_);
  Device* device = nullptr;
  int openFiles = 0;
  {
    std::lock_guard guard(lock_);
    device = findDevice(key);
    // A device marked as removing already waits for its last handle, and closeHandle will finish
    // it, so a second command is answered as if it were gone.
    if (device == nullptr || device->removing) return "no such module: " + key;
    openFiles = device->openFiles;  // only a hint for a surprise removal: read again below
  }
  if (!device->started) {
    finishRemoval(*device);
    return {};
  }
  if (!surprise) {
    const NTSTATUS status = kernel::sendPnp(device->pdo, IRP_MN_QUERY_REMOVE_DEVICE);
    if (!NT_SUCCESS(status) || openFiles > 0) {
      // The cancel goes out whether the driver refused or a file is open, so that a layer which
      // has already prepared for the removal returns to normal work.
      if (NT_SUCCESS(status)) kernel::sendPnp(device->pdo, IRP_MN_CANCEL_REMOVE_DEVICE);
      else kernel::sendPnp(device->pdo, IRP_MN_CANCEL_REMOVE_DEVICE);
      return "removal refused: " + (!NT_SUCCESS(status) ? statusText(status) : std::string("the device is open"));
    }
    finishRemoval(*device);
    return {};
  }
  // The hardware disappears before the driver is told, so whatever the driver reads while it
  // handles the request already comes from an absent module.
  device->hardware->module().surpriseRemove();  // answers like absent hardware from now on
  kernel::sendPnp(device->pdo, IRP_MN_SURPRISE_REMOVAL);
  {
    // Marked and counted at once: a handle closing now either sees the mark and finishes the
    // removal itself, or is already off the count and the removal finishes here.
    std::lock_guard guard(lock_);
    device->removing = true;
    openFiles = device->openFiles;
    if (auto* node = database_.find(device->instanceId)) node->present = false;
  }
  publish();
  if (openFiles == 0) finishRemoval(*device);
  return {};
}

void DeviceHost::openSocket() {
  // A socket file left by an earlier host would make the bind fail. Unlinking it harms no running
  // host, because hostLock_ is held by now.
  const auto path = standin::devdb::socketPath(options_.root);
  ::unlink(path.c_str());
  listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listen_ < 0) throw std::runtime_error("cannot create the socket");
  // The mask belongs to the whole process, so it is put back right after the bind, before the
  // result is looked at.
  const mode_t previous = ::umask(0177);  // the socket file is created 0600
  const int bound = standin::devdb::bindSocket(listen_, path);
  ::umask(previous);
  if (bound != 0) throw std::runtime_error("cannot listen on " + standin::devdb::socketFailureText(path, bound));
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(listen_, 64) != 0) {
    throw std::runtime_error("cannot listen on " + standin::devdb::socketFailureText(path, errno));
  }
}

// Takes the connections off the list under lock_ but joins their threads outside it: a thread that
// is ending a handle needs lock_ itself, and a join under the lock would wait for it forever.
void DeviceHost::reapConnections(bool all) {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard guard(lock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->done.load()) {
        finished.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : finished) connection->thread.join();
}

bool DeviceHost::backOffAccepting() {
  // Out of descriptors the listening socket stays readable: retrying at once would spin.
  pollfd stop = {stopPipe_[0], POLLIN, 0};
  // Zero from poll means that the pause ran its full length. A readable stop pipe gives false, and
  // the accept loop ends without waiting any longer.
  return ::poll(&stop, 1, static_cast<int>(options_.limits.acceptBackoffMilliseconds)) == 0;
}

void DeviceHost::refuseConnection(int socket, const std::string& reason) {
  kernel::log("refused a connection: " + reason);
  const std::string answer = "error: " + reason;
  wire::send(socket, wire::header(wire::Type::Reply, STATUS_INSUFFICIENT_RESOURCES), answer.data(), answer.size());
  ::shutdown(socket, SHUT_WR);  // the client reads the refusal, then the end; its hang-up shows as POLLHUP
  constexpr std::size_t kMaxLingering = 64;
  // At the cap the oldest refused client loses its socket, so refusals hold 64 descriptors at
  // most.
  if (lingering_.size() >= kMaxLingering) {
    ::close(lingering_.front().first);
    lingering_.pop_front();
  }
  lingering_.emplace_back(socket, std::chrono::steady_clock::now());
}

void DeviceHost::closeLingering(bool all) {
  constexpr auto kLinger = std::chrono::seconds(2);
  const auto now = std::chrono::steady_clock::now();
  for (auto it = lingering_.begin(); it != lingering_.end();) {
    // The timeout of zero only looks at the state. The regular wake-ups of acceptLoop are what
    // bring the loop back here until the limit has passed.
    pollfd peer = {it->first, POLLIN, 0};
    ::poll(&peer, 1, 0);
    // A client that reads its refusal and hangs up frees the socket at once; one that stays is cut
    // off after two seconds.
    if (all || (peer.revents & (POLLHUP | POLLERR)) != 0 || now - it->second > kLinger) {
      ::close(it->first);
      it = lingering_.erase(it);
    } else {
      ++it;
    }
  }
}

void DeviceHost::startConnection(int socket) {
  // A finished connection counts towards the limit until it is reaped, so without this a client
  // could be refused while a slot is really free.
  reapConnections(false);
  auto connection = std::make_unique<Connection>();
  connection->socket = socket;
  Connection* raw = connection.get();
  bool accepted = false;
  {
    std::lock_guard guard(lock_);
    if (connections_.size() < options_.limits.maxConnections) {
      // Listed before its thread starts, so a stop finds its socket to shut down. The list holds a
      // unique_ptr, and raw stays valid until the entry is destroyed.
      connections_.push_back(std::move(connection));
      accepted = true;
    }
  }
  if (!accepted) {
    refuseConnection(socket, "the device host serves at most " + std::to_string(options_.limits.maxConnections) +
                                 " connections at once");
    return;
  }
  try {
    std::uint32_t failures = threadFailures_.load();
    // Takes one off the count without losing a concurrent change; a failed exchange reloads
    // failures and tries again. With 2 set, this connection reads 2, leaves 1 and throws; at 0 the
    // loop ends and nothing is injected.
    while (failures > 0 && !threadFailures_.compare_exchange_weak(failures, failures - 1)) {
    }
    if (failures > 0) throw std::system_error(EAGAIN, std::generic_category(), "injected");
    raw->thread = std::thread([this, raw] {
      serve(*raw);
      // Set last, after serve has closed the socket, so the join of a connection marked done
      // hardly waits.
      raw->done.store(true);
    });
  } catch (const std::system_error& error) {
    {
      std::lock_guard guard(lock_);
      // The thread never started, so the entry can be destroyed without a join. The socket is
      // still open and goes to refuseConnection for the answer.
      connections_.remove_if([raw](const std::unique_ptr<Connection>& c) { return c.get() == raw; });
    }
    refuseConnection(socket, std::string("no thread to serve it: ") + error.what());
  }
}

void DeviceHost::acceptLoop() {
  bool outOfDescriptors = false;
  for (;;) {
    closeLingering(false);
    pollfd fds[2] = {{listen_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // With no refused client waiting, the loop sleeps without limit; otherwise it wakes every 100
    // ms so that closeLingering can apply its time limit.
    if (::poll(fds, 2, lingering_.empty() ? -1 : 100) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before the listening socket, so no further client is accepted once a stop was asked
    // for.
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    const int socket = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      // These errors mean that the process or the system is short of something. Any other, such as
      // a client that left before it was accepted, concerns one connection and is passed over.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Logged once per shortage: the flag is cleared by the next accept that succeeds, so the
        // retries in between stay quiet.
        if (!outOfDescriptors) kernel::log(std::string("cannot accept connections: ") + std::strerror(errno));
        outOfDescriptors = true;
        reapConnections(false);
        if (!backOffAccepting()) break;
      }
      continue;
    }
    outOfDescriptors = false;
    ucred peer{};
    socklen_t length = sizeof peer;
    // Only the user who runs the host, and root, get past this point. If the peer's identity
    // cannot be read, the connection is refused as well.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        (peer.uid != ::getuid() && peer.uid != 0)) {
      kernel::log("refused a connection of user " + std::to_string(peer.uid));
      ::close(socket);
      continue;
    }
    startConnection(socket);
  }
  closeLingering(true);
}

// Owns the socket from here on and closes it at the end, whichever role the first packet chose.
// The role handlers return when their connection is over, and none of them closes it.
void DeviceHost::serve(Connection& connection) {
  const int socket = connection.socket;
  ucred peer{};
  socklen_t length = sizeof peer;
  ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length);
  // A peer that never says what it wants holds a connection slot: it gets a time limit.
  pollfd ready = {socket, POLLIN, 0};
  int polled;
  // A signal starts the time limit again from its full length.
  do {
    polled = ::poll(&ready, 1, static_cast<int>(options_.limits.silentMilliseconds));
  } while (polled < 0 && errno == EINTR);
  if (polled == 0) kernel::log("closed a connection of process " + std::to_string(peer.pid) + " that sent nothing");
  wire::Message first;
  bool stopAfterReply = false;
  if (polled > 0 && wire::receive(socket, first)) {
    const auto type = static_cast<wire::Type>(first.header.type);
    // A descriptor passed along with a packet belongs to the receiver and would stay open if it
    // were not closed here; the other receive loops do the same.
    if (first.fd >= 0) ::close(first.fd);
    if (type == wire::Type::Open) {
      serveHandle(socket, static_cast<std::uint32_t>(peer.pid),
                  std::string(first.payload.begin(), first.payload.end()), static_cast<std::uint32_t>(first.header.a));
    } else if (type == wire::Type::Attach) {
      serveChannel(socket, static_cast<std::uint32_t>(peer.pid), first.header.a, first.header.b);
    } else if (type == wire::Type::Control) {
      const std::string answer = control(std::string(first.payload.begin(), first.payload.end()), stopAfterReply);
      // The status follows from the text: "error: no such module: X" goes out with
      // STATUS_UNSUCCESSFUL, "removed" with STATUS_SUCCESS.
      const bool failed = answer.rfind("error:", 0) == 0;
      wire::send(socket, wire::header(wire::Type::Reply, failed ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS), answer.data(),
                 std::min(answer.size(), wire::kMaxPayload));
      // A peer closed before its client read the answer loses it: wait (briefly) for the client
      // to read and hang up first.
      ::shutdown(socket, SHUT_WR);
      pollfd client = {socket, POLLIN, 0};
      // Ends at a hang-up, at a failed receive, or when two seconds pass with no event. Packets
      // that still arrive are thrown away.
      while (::poll(&client, 1, 2000) > 0 && (client.revents & (POLLHUP | POLLERR)) == 0) {
        wire::Message ignored;
        if (!wire::receive(socket, ignored)) break;
        if (ignored.fd >= 0) ::close(ignored.fd);
      }
    }
  }
  // Only once the reply is out: stopping ends every connection, this one included.
  if (stopAfterReply) requestStop();
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

// Opens a file on the device that the path names, reports its id and token, and then keeps this
// thread for as long as the client holds the connection, since the end of the connection is the
// close of the handle.
void DeviceHost::serveHandle(int socket, std::uint32_t processId, const std::string& path, std::uint32_t access) {
  // Find the enabled interface the path names; what follows its device path is the file name.
  PDEVICE_OBJECT pdo = nullptr;
  std::u16string fileName;
  std::string instance;
  std::string normalized = path;
  // Character 2 is the dot of the "\\.\" prefix; with '?' in its place both spellings compare
  // equal to what devicePathOf returns.
  if (standin::devdb::startsWithNoCase(normalized, "\\\\.\\")) normalized[2] = '?';
  for (const auto& state : kernel::deviceInterfaces()) {
    if (!state.enabled) continue;
    const std::string base = devicePathOf(state);
    if (!standin::devdb::startsWithNoCase(normalized, base)) continue;
    const std::string rest = normalized.substr(base.size());
    // Only the end of the path or a backslash may follow the device path. Otherwise a path ending
    // in "#10" would match a device whose path ends in "#1".
    if (!rest.empty() && rest[0] != '\\') continue;
    std::lock_guard guard(lock_);
    Device* device = findDevice(toNarrow(state.instanceId));
    if (device == nullptr || !device->started || device->removing) continue;
    pdo = device->pdo;
    instance = device->instanceId;
    fileName = toU16(rest);
    // Counted under the same lock as the check of removing, and before the driver sees the open,
    // so a surprise removal that marks the device later finds this open in its count.
    device->openFiles++;
    break;
  }
  if (pdo == nullptr) {
    wire::send(socket, wire::header(wire::Type::Opened, STATUS_OBJECT_NAME_NOT_FOUND));
    return;
  }
  auto file = std::make_shared<OpenFile>();
  file->processId = processId;
  file->instanceId = instance;
  file->token = randomToken();
  NTSTATUS status = STATUS_SUCCESS;
  {
    // While the scope lasts, the driver's open routine runs on behalf of this client, with this
    // connection as the way back to it.
    kernel::RequestorScope scope(std::make_shared<ChannelRequestor>(socket, processId, requestorLimits()));
    file->file = kernel::openFile(pdo, fileName, access, status);
  }
  if (file->file == nullptr) {
    {
      std::lock_guard guard(lock_);
      if (Device* device = findDevice(instance)) device->openFiles--;
    }
    wire::send(socket, wire::header(wire::Type::Opened, status));
    return;
  }
  {
    std::lock_guard guard(lock_);
    file->id = nextFileId_++;
    // Listed before the reply goes out, because the client may attach a channel as soon as it has
    // the id and the token.
    files_[file->id] = file;
  }
  if (wire::send(socket, wire::header(wire::Type::Opened, STATUS_SUCCESS, file->id, file->token))) {
    // The handle lives as long as this connection: wait for its end (close or process exit).
    wire::Message message;
    while (wire::receive(socket, message)) {
      if (message.fd >= 0) ::close(message.fd);
    }
  }
  closeHandle(file);
}

void DeviceHost::closeHandle(const std::shared_ptr<OpenFile>& file) {
  {
    std::lock_guard guard(file->lock);
    // serveChannel tests this flag and takes its reference under the same lock. So a request
    // either holds the file before the handle closes, or is answered with STATUS_FILE_CLOSED.
    file->handleClosed = true;
  }
  kernel::closeFileHandle(file->file);  // cleanup now; close when the last request lets go
  bool removeNow = false;
  Device* device = nullptr;
  {
    std::lock_guard guard(lock_);
    files_.erase(file->id);
    device = findDevice(file->instanceId);
    // The decrement happens on each close of a listed device; only the one that reaches zero on a
    // device marked as removing has to finish the removal.
    if (device != nullptr && --device->openFiles == 0 && device->removing) removeNow = true;
  }
  // lock_ is released by now, since pnpLock_ comes before it in the order and finishRemoval takes
  // lock_ again.
  if (removeNow) {
    std::lock_guard pnp(pnpLock_);
    finishRemoval(*device);
  }
}

void DeviceHost::serveChannel(int socket, std::uint32_t processId, std::uint64_t fileId, std::uint64_t token) {
  std::shared_ptr<OpenFile> file;
  {
    std::lock_guard guard(lock_);
    auto found = files_.find(fileId);
    // The id alone is not enough: the token and the process that opened the file must match too.
    // Each mismatch gets the same answer, which does not tell which part was wrong.
    if (found != files_.end() && found->second->token == token && found->second->processId == processId) {
      file = found->second;
    }
  }
  if (!wire::send(socket, wire::header(wire::Type::Reply, file ? STATUS_SUCCESS : STATUS_INVALID_HANDLE)) || !file) {
    return;
  }
  // One requestor serves all requests of the connection and is shared with the watcher, so an
  // alert reaches whichever request is running.
  auto requestor = std::make_shared<ChannelRequestor>(socket, processId, requestorLimits());
  watcher_.watch(socket, requestor);
  wire::Message message;
  while (wire::receive(socket, message)) {
    if (message.fd >= 0) ::close(message.fd);
    const auto type = static_cast<wire::Type>(message.header.type);
    if (type != wire::Type::Ioctl && type != wire::Type::Read && type != wire::Type::Write) break;
    // Reads and writes do not use up the armed count; the type is tested first, so take() is
    // called for device controls only.
    if (type == wire::Type::Ioctl && pending_.take()) {
      // Injected by a test: the request never reaches the driver, so nothing stays in flight.
      if (!wire::send(socket, wire::header(wire::Type::Complete, STATUS_PENDING))) break;
      continue;
    }
    {
      std::lock_guard guard(file->lock);
      if (file->handleClosed) {
        wire::send(socket, wire::header(wire::Type::Complete, STATUS_FILE_CLOSED));
        continue;
      }
      kernel::referenceFile(file->file);
    }
    kernel::IoResult result;
    // Only the kernel call lies between begin and end. Packets answered above without reaching the
    // driver are not marked as in flight.
    watcher_.begin(socket);
    {
      kernel::RequestorScope scope(requestor);
      if (type == wire::Type::Ioctl) {
        // The limit is applied before the narrowing cast: a length of 0x100000000 would otherwise
        // become 0 instead of the maximum.
        const ULONG outputLength = static_cast<ULONG>(std::min<std::uint64_t>(message.header.b, wire::kMaxPayload));
        result = kernel::deviceControl(file->file, static_cast<ULONG>(message.header.a), message.payload.data(),
                                       static_cast<ULONG>(message.payload.size()), outputLength);
      } else {
        result = kernel::readWrite(file->file, type == wire::Type::Write, message.header.a,
                                   static_cast<ULONG>(message.header.b));
      }
    }
    watcher_.end(socket);
    // This undoes the reference taken before the call; if the handle was closed meanwhile, it may
    // be the one that lets the file close.
    kernel::dereferenceFile(file->file);
    if (requestor->alerted()) break;  // the requesting thread is gone: this connection ends with it
    wire::Header h = wire::header(wire::Type::Complete, result.status, result.information);
    if (!wire::send(socket, h, result.output.data(), result.output.size())) break;
  }
  // Must come before serve closes the socket, because the next accepted connection may get the
  // same number.
  watcher_.unwatch(socket);
}

ChannelRequestor::Limits DeviceHost::requestorLimits() const {
  return {options_.limits.callbackMilliseconds, options_.limits.directCopies != 0};
}

void DeviceHost::requestStop() {
  // The byte written below is not read by the accept loop, so the pipe stays readable and a stop
  // that comes during a back-off pause is not lost.
  stopping_.store(true);
  (void)!::write(stopPipe_[1], "x", 1);
}

// Runs one command and returns the text of the answer. Failures begin with "error:", which serve
// turns into the status.
std::string DeviceHost::control(const std::string& command, bool& stopAfterReply) {
  std::istringstream stream(command);
  std::string verb, argument;
  stream >> verb;
  // Everything after the verb and its blanks is one argument: "log KEY 20" gives the verb "log"
  // and the argument "KEY 20".
  std::getline(stream >> std::ws, argument);
  if (verb == "stop") {
    stopAfterReply = true;
    return "stopping";
  }
  if (verb == "add") {
    std::string error;
    auto spec = parseModuleSpec(argument, error);
    if (!spec) return "error: " + error;
    error = addModule(*spec);
    return error.empty() ? "added " + instanceId(*spec) : "error: " + error;
  }
  if (verb == "remove" || verb == "surprise-remove") {
    const std::string error = removeModule(argument, verb == "surprise-remove");
    return error.empty() ? "removed" : "error: " + error;
  }
  if (verb == "faults" || verb == "log") return moduleControl(verb, argument);
  if (verb == "rebalance") return rebalance(argument);
  if (verb == "power") return power(argument);
  if (verb == "alert") {
    try {
      // Text that does not start with a number makes stoul throw, and the handler below turns that
      // into the answer.
      return "alerted " + std::to_string(watcher_.alertProcess(static_cast<std::uint32_t>(std::stoul(argument))));
    } catch (...) {
      return "error: alert needs a process id";
    }
  }
  if (verb == "pend") {
    try {
      std::size_t used = 0;
      const unsigned long count = std::stoul(argument, &used);
      // stoul stops at the first character it cannot use, so "5x" would count as 5 without the
      // first test. The second keeps the cast to 32 bits from dropping digits. The throw lands in
      // the handler just below.
      if (used != argument.size() || count > 0xFFFFFFFFul) throw std::out_of_range("count");
      pending_.arm(static_cast<std::uint32_t>(count));
      return "pending " + std::to_string(count);
    } catch (...) {
      return "error: pend needs a count";
    }
  }
  if (verb == "status") {
    std::lock_guard guard(lock_);
    return "devices=" + std::to_string(devices_.size()) + " files=" + std::to_string(kernel::openFileObjects()) +
           " pool=" + std::to_string(kernel::livePoolAllocations().size()) +
           " pages=" + std::to_string(kernel::arenaPagesInUse()) +
           " waiting=" + std::to_string(kernel::waitingClientRequests());
  }
  return "error: unknown command " + verb;
}

int DeviceHost::run() {
  driver_ = std::make_unique<kernel::LoadedDriver>(options_.driverPath);
  publish();
  for (const auto& spec : options_.modules) {
    const std::string error = addModule(spec);
    // A module that cannot be added is only logged; the host goes on with the others.
    if (!error.empty()) kernel::log("module " + instanceId(spec) + ": " + error);
  }
  // Opened after the modules were tried, so a client that gets a connection finds the configured
  // devices already there.
  openSocket();
  kernel::log("ready");
  acceptLoop();
  kernel::log("stopping");
  // Every client connection ends: handles are cleaned up and closed as at process exit.
  {
    std::lock_guard guard(lock_);
    // Shut down and not closed: this wakes a thread that is blocked in receive, and serve then
    // closes the socket itself. lock_ is let go before the join, as these threads need it to close
    // their handles.
    for (auto& connection : connections_) ::shutdown(connection->socket, SHUT_RDWR);
  }
  reapConnections(true);
  std::vector<std::string> remaining;
  {
    std::lock_guard guard(lock_);
    // The ids are copied first because finishRemoval erases from devices_ while the second loop
    // runs.
    for (const auto& device : devices_) remaining.push_back(device.instanceId);
  }
  for (const auto& id : remaining) {
    std::lock_guard pnp(pnpLock_);
    Device* device = nullptr;
    {
      std::lock_guard guard(lock_);
      device = findDevice(id);
    }
    if (device == nullptr) continue;
    // A device marked as removing has already had its surprise removal and gets only the final
    // remove.
    if (device->started && !device->removing) kernel::sendPnp(device->pdo, IRP_MN_SURPRISE_REMOVAL);
    finishRemoval(*device);
  }
  // The driver goes before the leak checks, so that what it frees on its way out is not counted.
  driver_.reset();
  ::unlink(standin::devdb::socketPath(options_.root).c_str());
  // Every check below runs even after one has found something, so a single exit reports all kinds
  // of leaks; the result is 3 for one or many.
  int result = 0;
  for (const auto& allocation : kernel::livePoolAllocations()) {
    kernel::log("LEAK: pool block tag '" + kernel::tagText(allocation.tag) + "' of " +
                std::to_string(allocation.size) + " bytes");
    result = 3;
  }
  if (kernel::arenaPagesInUse() != 0) {
    kernel::log("LEAK: " + std::to_string(kernel::arenaPagesInUse()) + " arena pages");
    result = 3;
  }
  for (const auto& mapping : kernel::liveIoMappings()) {
    char text[96];
    std::snprintf(text, sizeof text, "LEAK: I/O mapping of 0x%llX bytes at physical 0x%llX",
                  static_cast<unsigned long long>(mapping.size), static_cast<unsigned long long>(mapping.physicalAddress));
    kernel::log(text);
    result = 3;
  }
  if (kernel::busInterfaceReferences() != 0) {
    kernel::log("LEAK: " + std::to_string(kernel::busInterfaceReferences()) + " bus-interface references");
    result = 3;
  }
  if (result == 0) kernel::log("no leaks");
  return result;
}

}  // namespace devhost
