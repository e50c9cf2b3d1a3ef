// devhost: runs a driver on simulated modules, or sends a control command to a running host.
//   devhost [--root DIR] --driver LIB [--module SPEC]...
//   devhost [--root DIR] --control "stop" | "add SPEC" | "remove KEY" | "surprise-remove KEY" | "status"
//                                  | "alert PID" | "pend COUNT" (the next COUNT device-control requests pend)
//                                  | "rebalance KEY" | "power sleep|wake" | "faults KEY KNOBS" | "log KEY [COUNT]"
//   --limits "connections=N,silent-ms=N,backoff-ms=N,fail-threads=N,callback-ms=N,direct-copies=0|1":
//            see connection_limits.h
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "devhost_wire.h"
#include "device_database.h"
#include "help_text.h"
#include "host_peer.h"
#include "host.h"
#include "socket_address.h"
#include "win32_glue.h"

namespace {

// Returns 2, the exit status for command-line mistakes, so a caller can do `return usage();` and
// scripts can tell them from failures at run time, which give 1.
int usage() {
  std::fprintf(stderr,
               "usage: devhost [--root DIR] --driver LIB [--module model=TK11,chassis=1,slot=2,serial=HEX]...\n"
               "               [--limits connections=256,silent-ms=10000,backoff-ms=100]\n"
               "       devhost [--root DIR] --control COMMAND\n"
               "       devhost --help (lists the module keys, fault knobs, limits and control commands)\n");
  return 2;
}

// Sends one command as one message, waits for one reply and prints it. Gives 0 only when the host
// answered with status 0; a missing host, a refused peer, a lost reply or an error status all give
// 1.
int sendControl(const std::filesystem::path& root, const std::string& command) {
  namespace wire = standin::devwire;
  const auto path = standin::devdb::socketPath(root);
  const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // Holds an errno value from either step, or 0. When socket() itself failed there is no
  // descriptor, which is why the close below is conditional.
  const int failure = socket < 0 ? errno : standin::devdb::connectSocket(socket, path);
  if (failure != 0) {
    if (socket >= 0) ::close(socket);
    std::fprintf(stderr, "devhost: no device host at %s\n", standin::devdb::socketFailureText(path, failure).c_str());
    return 1;
  }
  // The command goes only to a host this user may trust, as a device open does.
  const standin::devdb::HostPeer peer = standin::devdb::checkHostPeer(socket, path);
  if (peer.trust != standin::devdb::HostPeer::Trust::kTrusted) {
    ::close(socket);
    std::fprintf(stderr, "devhost: refused to send to the device host: %s\n", peer.why.c_str());
    return 1;
  }
  wire::Message reply;
  const bool ok = wire::send(socket, wire::header(wire::Type::Control), command.data(), command.size()) &&
                  wire::receive(socket, reply);
  ::close(socket);
  if (!ok) {
    std::fprintf(stderr, "devhost: the device host did not answer\n");
    return 1;
  }
  // The payload is counted bytes with no terminating zero, so the precision bounds what printf
  // reads.
  std::printf("%.*s\n", static_cast<int>(reply.payload.size()), reinterpret_cast<const char*>(reply.payload.data()));
  return reply.header.status == 0 ? 0 : 1;
}

}  // namespace

// Reads the options left to right and then acts as control client or as host. `--module` adds up
// over repeats; for the other options the last one given counts.
int main(int argc, char** argv) {
  devhost::Options options;
  std::string controlCommand;
  bool control = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(devhost::helpText().c_str(), stdout);
      return 0;
    }
    // Every option from here on takes a value, so a trailing one without it is a usage error. The
    // help test must stay above this, or a lone `--help` would be rejected. The next word is taken
    // as the value whatever it looks like: `--root --help` names a root.
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (argument == "--root") {
      ::setenv("STANDIN_ROOT", value.c_str(), 1);
    } else if (argument == "--driver") {
      options.driverPath = value;
    } else if (argument == "--module") {
      std::string error;
      auto spec = devhost::parseModuleSpec(value, error);
      if (!spec) {
        std::fprintf(stderr, "devhost: bad module '%s': %s\n", value.c_str(), error.c_str());
        return 2;
      }
      options.modules.push_back(*spec);
    } else if (argument == "--limits") {
      std::string error;
      auto limits = devhost::parseConnectionLimits(value, error);
      if (!limits) {
        std::fprintf(stderr, "devhost: bad limits '%s': %s\n", value.c_str(), error.c_str());
        return 2;
      }
      options.limits = *limits;
    } else if (argument == "--control") {
      control = true;
      controlCommand = value;
    } else {
      return usage();
    }
  }
  // Read only after the loop, because `--root` works through the STANDIN_ROOT environment
  // variable. This way its place among the options does not matter.
  options.root = devhost::win32::machineRoot();
  // `--control` wins over `--driver`: no host is started even when both are given.
  if (control) return sendControl(options.root, controlCommand);
  if (options.driverPath.empty()) return usage();
  try {
    // Both the constructor and run() are inside the try, so an exception from starting or serving
    // ends as a message and status 1.
    devhost::DeviceHost host(options);
    return host.run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "devhost: %s\n", error.what());
    return 1;
  }
}
