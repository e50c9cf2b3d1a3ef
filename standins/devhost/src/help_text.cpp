/*
 * Builds the usage text as one string from fixed literals and a few computed parts. The model and
 * knob names come from the tables that define them and pass through a small word wrapper, and the
 * bracketed defaults come from a default-constructed ConnectionLimits, so these follow the code by
 * themselves. The descriptions, the flash knobs and the control commands are typed in by hand and
 * have to be changed together with the code that accepts them.
 */
#include "help_text.h"

#include <standin/pxie/command_engine_fpga_side.h>
#include <standin/pxie/fault_knobs.h>
#include <zr9/identity.h>

#include <string>
#include <vector>

#include "connection_limits.h"

namespace devhost {
namespace {

// Names joined by ", ", wrapped before 100 columns under the given indent.
std::string wrapped(const std::vector<std::string>& names, const std::string& indent) {
  // column counts the characters of the current line. While it equals the indent's width, the line
  // holds no name yet, and both branches below rely on that.
  std::string text = indent;
  std::size_t column = indent.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The comma is part of the item, so it counts towards the width and cannot slip to the start
    // of the next line. The last name gets none.
    const std::string item = names[i] + (i + 1 < names.size() ? "," : "");
    // The 1 is the space before the item: at column 90 an item of 9 characters ends at exactly 100
    // and stays, one of 10 wraps. The first condition keeps a name that is too long by itself from
    // leaving an empty line before it; it is printed whole and sticks out.
    if (column > indent.size() && column + 1 + item.size() > 100) {
      text += "\n" + indent;
      column = indent.size();
    } else if (column > indent.size()) {
      // Only a name that follows another on the same line gets a space, so lines carry no trailing
      // blanks after a wrap.
      text += " ";
      ++column;
    }
    text += item;
    column += item.size();
  }
  // The text ends in its own newline, so the literal that follows a call starts a fresh line. An
  // empty list gives the indent alone and a newline.
  return text + "\n";
}

}  // namespace

std::string helpText() {
  // This object holds the member initialisers, so the brackets show the built-in values, such as
  // [256] for connections, and not what a running host was given with --limits.
  const ConnectionLimits defaults;
  std::vector<std::string> models;
  // The names are taken in the table's order, so a model added there appears here without an edit.
  for (const auto& model : zr9::kModels) models.push_back(model.name);

  // Adjacent literals merge before any + is applied, and the first + has the std::string from
  // wrapped() on its right, so the whole chain is string concatenation. A number has to go through
  // std::to_string to join it.
  std::string text =
      "usage: devhost [--root DIR] --driver LIB [--module SPEC]... [--limits LIMITS]\n"
      "       devhost [--root DIR] --control COMMAND\n"
      "       devhost --help\n"
      "\n"
      "Runs the kernel driver LIB on simulated modules and serves its clients, or sends COMMAND to\n"
      "the device host running on the machine root. --root DIR sets the machine root (else\n"
      "STANDIN_ROOT).\n"
      "\n"
      "--module SPEC: one simulated module, KEY=VALUE items joined by ',' (model= or device= needed):\n"
      "  model=NAME        the module's model:\n" +
      wrapped(models, "                      ") +
      "  device=N          another PCI device id instead of a model (e.g. 0x7A00)\n"
      "  chassis=N         PXI chassis, 1..8 (default 1)\n"
      "  slot=N            PXI slot, 1..31 (default 2)\n"
      "  serial=HEX        serial number, 1 to 8 hexadecimal digits; also names the module's folder\n"
      "                    (one a running module has is refused)\n"
      "  revision=N        PCI revision, 0..255 (default 1)\n"
      "  faults=KNOBS      fault knobs the module starts with (below)\n"
      "  quill=FILE        image that fills a new timing-chip flash instead of the factory content\n"
      "  fpga=FILE         image that fills a new FPGA flash instead of the factory content\n"
      "                    (each a regular file of 131072 bytes)\n"
      "  pxi=none          the module gives the PXI query library no chassis and slot\n"
      "\n"
      "Fault knobs: NAME or NAME=VALUE, several joined by '+', parts of a value joined by ':';\n"
      "\"none\" clears them (with --control \"faults KEY none\").\n"
      "  chip side:\n" +
      wrapped(standin::pxie::ChipKnobs::names(), "    ") +
      "  FPGA side:\n" +
      wrapped(standin::pxie::commandEngineKnobNames(), "    ") +
      "  the flashes:\n"
      "    spi-busy-reads=N|stuck   after a program or erase the timing chip's flash is busy until N\n"
      "                             status reads were taken (default 2; stuck: it never clears) ...\n"
      "    spi-busy-us=N            ... or N microseconds passed on the module's clock, whichever comes\n"
      "                             first (default 1000)\n"
      "    spi-fail=OP[:N]          OP program or erase: the Nth one (default 1) from the knob's setting\n"
      "                             fails: a program leaves its byte, an erase has erased, and the chip\n"
      "                             stays busy until the write-protect line goes low\n"
      "    flash-fail=OP[:N]        the same on the module's FPGA flash: the failing command never\n"
      "                             completes (until the next command)\n"
      "\n"
      "--limits LIMITS: NAME=N items joined by ',', any subset (defaults in brackets):\n"
      "  connections=N     connections served at once; one more is refused with the reason [" +
      std::to_string(defaults.maxConnections) +
      "]\n"
      "  silent-ms=N       a connection whose first packet does not come in this time is closed [" +
      std::to_string(defaults.silentMilliseconds) +
      "]\n"
      "  backoff-ms=N      pause between accepts while the process is out of descriptors [" +
      std::to_string(defaults.acceptBackoffMilliseconds) +
      "]\n"
      "  callback-ms=N     a client that does not answer a callback in this time loses its connection [" +
      std::to_string(defaults.callbackMilliseconds) +
      "]\n"
      "  direct-copies=0|1 copies to and from client memory go straight to the client process [" +
      std::to_string(defaults.directCopies) +
      "]\n"
      "  fail-threads=N    test hook: the next N connection threads fail to start [" +
      std::to_string(defaults.failThreads) +
      "]\n"
      "\n"
      "Control commands (--control COMMAND); KEY is a module's instance id or serial number. A command\n"
      "goes only to a host that this user (or root) runs in a folder of its own, as a device open does:\n"
      "  stop                  stops the host\n"
      "  status                counts of devices, open files, pool allocations and pages\n"
      "  add SPEC              adds a module (SPEC as for --module)\n"
      "  remove KEY            removes a module in order\n"
      "  surprise-remove KEY   removes a module as if pulled out\n"
      "  rebalance KEY         query-stop, stop and start of a module with new resources\n"
      "  power sleep|wake      a system power change to every started module\n"
      "  faults KEY KNOBS      sets a running module's fault knobs\n"
      "  log KEY [COUNT]       the module's last COUNT register accesses (default 100)\n"
      "  alert PID             test hook: alerts every request in flight of process PID\n"
      "  pend COUNT            the next COUNT device-control requests pend\n";
  return text;
}

}  // namespace devhost
