#!/usr/bin/env python3
"""Checks the include rules of docs/ARCHITECTURE.md over every #include of the repository.

Every file has a kind: product code (src/ and standins/, outside tests/ and fuzz/ folders), test
code (tests/, and the tests/ and fuzz/ folders of components), benchmarks (bench/) and examples
(examples/). Product code belongs to a unit (the longest prefix in UNITS), which has a layer and a
side; a file may have a side of its own (SIDES). Headers generated at build time belong to the unit
whose folder generates them (the build tree mirrors the source tree).

For each #include, the included header (resolved as the compiler would: beside the including file
first, relative paths included) must obey:
  product code:
    1. a header of product code, never of tests, benchmarks or examples;
    2. of the same or a lower layer;
    3. in the system's own code (src/), a stand-in only through its platform headers
       (standins/<name>/include), never the simulated hardware or the device host, and no stand-in
       extension header (standin/...) beyond ALLOWED_EXTENSIONS;
  every kind:
    4. code of the kernel side, or built for both sides, includes no user-side header;
  test code: anything but benchmarks and examples;
  benchmarks: product code, the cross-component tests' support (tests/) and bench/; not the unit
    tests of a component, not examples;
  examples: only the deliverables' public C interfaces (PUBLIC_INTERFACES), as an application does.

usage: check_layers.py [--build BUILD] [REPOSITORY]   exit 1 and one line per broken include
       check_layers.py --self-test                    proves that each planted break is refused
"""
import argparse
import os
import re
import sys
import tempfile
from collections import defaultdict

# Layers, bottom to top.
PLATFORM, BASE, PLATFORM_LAYER, SERVICES, COMPONENTS, DELIVERABLES = range(6)
LAYER_NAMES = ["platform", "base", "platform layer", "services", "components", "deliverables"]
# Sides: kernel code, user code, code built for both, and stand-in implementations (either).
KERNEL, USER, BOTH, ANY = "kernel", "user", "both", "any"

UNITS = {
    # Platform interfaces: what the system includes from the platform it was written for.
    "standins/kernel/include": (PLATFORM, KERNEL),
    "standins/win32/include": (PLATFORM, USER),
    "standins/sysapi/include": (PLATFORM, USER),
    "standins/ivi/include": (PLATFORM, USER),
    "standins/qpxi/include": (PLATFORM, USER),
    "standins/gwrt/include": (PLATFORM, USER),
    "standins/ivi/generated": (PLATFORM, USER),  # the IVI-C header, generated with the engine
    "standins/pxie/include": (PLATFORM, ANY),
    # Stand-in implementations may use the system's base and service libraries.
    "standins/kernel": (SERVICES, ANY),
    "standins/win32": (SERVICES, ANY),
    "standins/sysapi": (SERVICES, ANY),
    "standins/ivi": (SERVICES, ANY),
    "standins/qpxi": (SERVICES, ANY),
    "standins/gwrt": (SERVICES, ANY),
    "standins/pxie": (SERVICES, ANY),
    "standins/devhost": (SERVICES, ANY),
    # Base libraries.
    "src/zr9common": (BASE, BOTH),
    "src/qoerr": (BASE, BOTH),
    "src/dsc": (BASE, USER),
    "src/qohtl": (BASE, USER),
    "src/qosstutf8": (BASE, USER),
    "src/qojsonlh": (BASE, USER),
    "src/qocheckname": (BASE, USER),
    "src/inifile": (BASE, USER),
    "src/ascapsu": (BASE, USER),
    "src/qoxlatorlua": (BASE, USER),
    "src/sass/utility": (BASE, USER),
    # The platform layer (its user side; the kernel side is protons/ and quarks/) and the services
    # next to it.
    "src/qoapal": (PLATFORM_LAYER, USER),
    "src/qoapal/protons": (PLATFORM_LAYER, KERNEL),
    "src/qoapal/quarks": (PLATFORM_LAYER, KERNEL),
    "src/qosysq": (PLATFORM_LAYER, USER),
    "src/qodynlib": (PLATFORM_LAYER, USER),
    "src/snipbin": (PLATFORM_LAYER, USER),
    "src/qoafa": (PLATFORM_LAYER, USER),
    "src/gwdataconv": (PLATFORM_LAYER, USER),
    "src/atat": (PLATFORM_LAYER, USER),
    # Device access shared by the core library and the driver, and the driver's own hardware access.
    "src/qozr9_driver_codegen": (SERVICES, BOTH),
    "src/qozr9/registration": (SERVICES, BOTH),
    "src/qozr9/deviceWindow": (SERVICES, BOTH),
    "src/qozr9/simulatedTransport": (SERVICES, USER),
    "src/storageMap": (SERVICES, BOTH),
    "src/qozr9_storageMaps": (SERVICES, BOTH),
    "src/atut": (SERVICES, BOTH),
    "src/armki": (SERVICES, KERNEL),
    "src/deviceWindow": (SERVICES, KERNEL),
    "src/brakmoTools": (SERVICES, KERNEL),
    "src/sass/kernel": (SERVICES, KERNEL),
    # User-mode services: translator, engine binding, framework client, configuration file.
    "src/qoxlator": (SERVICES, USER),
    "src/qovkl": (SERVICES, USER),
    "src/hxivi": (SERVICES, USER),
    "src/sysapicpp": (SERVICES, USER),
    "src/qoqpxi": (SERVICES, USER),
    "src/qojsonconfig": (SERVICES, USER),
    # Components the deliverables are made of.
    "src/sass": (COMPONENTS, USER),
    "src/sass/driverSetupParser": (COMPONENTS, USER),
    "src/sass/systemAPIHelper": (COMPONENTS, USER),
    "src/qoslid": (COMPONENTS, USER),
    "src/qoswitchZR9/platform": (COMPONENTS, USER),
    "src/qoswitchZR9/gwrt": (COMPONENTS, USER),
    # The deliverables' own code.
    "src/qozr9": (DELIVERABLES, USER),
    "src/qozr9_driver": (DELIVERABLES, KERNEL),
    "src/qoswitchZR9": (DELIVERABLES, USER),
    "src/qoswitch_sae": (DELIVERABLES, USER),
}

# Files whose side differs from their unit's (a folder or a file): what a unit built for both sides
# compiles only into user-mode libraries, what a user-side unit shares with the kernel, and the
# test drivers that the device host loads as kernel code. Test code has no side unless listed.
def _files(folder, side, *names):
    return {f"{folder}/{name}": side for name in names}


SIDES = {
    # Compiled again into the kernel platform layer (qoapal_kernel_base).
    **_files("src/qoapal", BOTH, "platform_status.cpp", "number_format.cpp", "debug_line.cpp", "debug_line.h",
             "debug_print_hooks.cpp", "debug_print_hooks.h", "trace_header.cpp", "trace_line.cpp",
             "component_name.h"),
    **_files("src/qoapal/include/qoapal", BOTH, "status.h", "number_format.h", "debug_print.h", "trace_header.h",
             "trace_line.h"),
    **_files("src/dsc", BOTH, "clock_calibration.cpp", "include/dsc/clock.h", "include/dsc/absolute_time.h"),
    # The kernel-side checks, poller and I2C access of atut; its user side is the memory map holder.
    **_files("src/atut", KERNEL, "deviceCheck", "i2c", "poller", "signatureCheck", "simpleSignatureChecker",
             "storageMapChecks"),
    **_files("src/atut", USER, "auto_memory_map.cpp", "include/atut/auto_memory_map.h"),
    # The request layer's user-side proxy, transport and simulated-module stubs.
    **_files("src/qozr9_driver_codegen", USER, "request_transport.cpp",
             "include/qozr9_driver_codegen/request_transport.h"),
    **_files("src/qozr9_driver_codegen/generated/qozr9_driver_codegen", USER, "interfaces.h",
             "interface_proxy_requests.h", "interface_proxy_requests.cpp", "stub_interface_proxies.h",
             "stub_interface_proxies.cpp"),
    # The core library's device windows and storage maps over the driver and over simulated modules.
    **_files("src/qozr9/deviceWindow", USER, "user_mode_device_window.cpp", "user_mode_device_window_dispatcher.cpp",
             "simulated_interface_proxy_device_window.cpp", "include/devicewindow/user_mode_device_window.h",
             "include/devicewindow/user_mode_device_window_dispatcher.h",
             "include/devicewindow/simulated_interface_proxy_device_window.h"),
    **_files("src/storageMap", USER, "user_mode_storage_map_dispatcher.cpp", "simulated_interface_proxy_storage_map.cpp",
             "include/storagemap/user_mode_storage_map_dispatcher.h",
             "include/storagemap/simulated_interface_proxy_storage_map.h"),
    # The kernel drivers of the cross-component tests, and the protocols they share with their clients.
    **_files("tests/devhost_driver", KERNEL, "test_driver.cpp"),
    **_files("tests/devhost_driver", BOTH, "test_driver_protocol.h"),
    **_files("tests/platform_driver", KERNEL, "platform_driver.cpp", "bringup_driver.cpp"),
    **_files("tests/platform_driver", BOTH, "platform_driver_protocol.h", "bringup_driver_protocol.h"),
    **_files("tests/support/bringup", KERNEL, "module_bringup.cpp", "include"),
}

# Includes that break a rule on purpose: (including file, header) -> why.
EXCEPTIONS = {
    ("standins/sysapi/src/expert_install.cpp", "qoswitch_sae/system_api_expert_info.h"):
        "the install step writes the expert's registration, as an installer would",
    ("standins/qpxi/include/qoqpxi_api.h", "qoerr/status.h"):
        "the PXI query library reports into the same status record as the system",
}
# Stand-in extension headers the system's code may include, with what each stands for.
ALLOWED_EXTENSIONS = {
    "standin/modules.h": "a loaded module's image version, which a Windows module header holds",
}
# Stand-ins the system's code never sees: it reaches the hardware and the host only through the platform.
HIDDEN_STANDINS = ("standins/pxie/", "standins/devhost/")
# Generated code that only tests compile (its place does not say so).
GENERATED_TEST_CODE = ("src/hxivi/generated/binding_calls.cpp",)
# What an application includes of the deliverables: their public C interfaces.
PUBLIC_INTERFACES = (
    "src/qozr9/include/qozr9/qozr9.h",
    "src/qozr9/GWAPI/include/qozr9/qozr9_gw.h",
    "src/qoswitchZR9/include/qoSwitchZR9.h",
)

PRODUCT, TEST, BENCH, EXAMPLE = "product code", "test code", "a benchmark", "an example"
TOPS = ("src", "standins", "tests", "bench", "examples")
HEADER_SUFFIXES = (".h", ".hpp", ".inc")
SOURCE_SUFFIXES = HEADER_SUFFIXES + (".c", ".cpp")
# Folders of the build tree that hold no generated code.
BUILD_SKIP = {"CMakeFiles", "Testing", "_deps", "run-root", "tsan-reports"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def longest_prefix(table, path):
    best = None
    for prefix in table:
        if (path == prefix or path.startswith(prefix + "/")) and (best is None or len(prefix) > len(best)):
            best = prefix
    return best


def unit_of(path):
    return longest_prefix(UNITS, path)


def side_of(path):
    own = longest_prefix(SIDES, path)
    if own is not None:
        return SIDES[own]
    unit = unit_of(path)
    return UNITS[unit][1] if unit is not None and kind_of(path) == PRODUCT else ANY


def kind_of(path):
    if path in GENERATED_TEST_CODE:
        return TEST
    parts = path.split("/")
    if parts[0] == "examples":
        return EXAMPLE
    if parts[0] == "bench":
        return BENCH
    if parts[0] == "tests" or "tests" in parts or "fuzz" in parts:
        return TEST
    return PRODUCT


def is_component_test(path):
    """A component's own unit tests (src/<unit>/.../tests), as against the cross-component tests/."""
    return kind_of(path) == TEST and path.split("/")[0] in ("src", "standins")


class Tree:
    """The repository's headers and sources, and those the build generated (by their place in the
    source tree that the build tree mirrors)."""

    def __init__(self, root, build=None):
        self.root = root
        self.headers = defaultdict(list)   # file name -> paths
        self.files = {}                    # path -> file on disk
        self.generated = set()
        for top in TOPS:
            self._walk(root, os.path.join(root, top), generated=False)
        if build is not None:
            for top in TOPS:
                self._walk(build, os.path.join(build, top), generated=True)

    def _walk(self, base, start, generated):
        for folder, subfolders, names in os.walk(start):
            subfolders[:] = sorted(s for s in subfolders if s not in BUILD_SKIP and not s.startswith("."))
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), base).replace(os.sep, "/")
                if path in self.files:
                    continue  # a source file keeps its place; the build never shadows it
                self.files[path] = os.path.join(folder, name)
                if generated:
                    self.generated.add(path)
                if name.endswith(HEADER_SUFFIXES):
                    self.headers[name].append(path)

    def describe(self, path):
        return f"{path} (generated)" if path in self.generated else path

    def resolve(self, including, name, quoted):
        """The headers an include can name: beside the including file first (quoted), then every
        header whose path ends with the name (the compiler's search path is not known here)."""
        if quoted:
            beside = os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, "/")
            if beside in self.files:
                return [beside]
        parts = [p for p in os.path.normpath(name).replace(os.sep, "/").split("/") if p not in ("", ".")]
        while parts and parts[0] == "..":
            parts.pop(0)  # relative to an include folder that is not known here
        if not parts:
            return []
        tail = "/".join(parts)
        found = [h for h in self.headers.get(parts[-1], []) if h == tail or h.endswith("/" + tail)]
        own = [h for h in found if unit_of(h) is not None and unit_of(h) == unit_of(including)]
        return own or found


def problems(tree, path, name, header):
    kind, header_kind = kind_of(path), kind_of(header)
    where = tree.describe(header)
    found = []
    if kind == PRODUCT:
        found += product_problems(path, name, header, where, header_kind)
    elif kind == TEST:
        if header_kind in (BENCH, EXAMPLE):
            found.append(f"{path}: test code includes {name} from {header_kind} ({where})")
    elif kind == BENCH:
        if header_kind == EXAMPLE or is_component_test(header):
            found.append(f"{path}: a benchmark includes {name} from {header_kind} ({where}); "
                         "it may use product code, tests/ and bench/")
    elif kind == EXAMPLE:
        if header_kind != EXAMPLE and header not in PUBLIC_INTERFACES:
            found.append(f"{path}: an example includes {name} ({where}), which is no public interface "
                         "of a deliverable")
    side, header_side = side_of(path), side_of(header)
    if side in (KERNEL, BOTH) and header_side == USER and (path, name) not in EXCEPTIONS:
        what = "kernel-side" if side == KERNEL else "built for both sides,"
        found.append(f"{path}: {what} includes {name} from the user side ({where})")
    return found


def product_problems(path, name, header, where, header_kind):
    source_unit, header_unit = unit_of(path), unit_of(header)
    if source_unit is None:
        return [f"{path}: its folder has no unit in tools/check_layers.py"]
    if header_kind != PRODUCT:
        return [f"{path}: includes {name} from {header_kind} ({where})"]
    if header_unit is None:
        return [f"{path}: includes {name} ({where}), whose folder has no unit in tools/check_layers.py"]
    if source_unit == header_unit or (path, name) in EXCEPTIONS:
        return []
    found = []
    source_layer, header_layer = UNITS[source_unit][0], UNITS[header_unit][0]
    if header_layer > source_layer:
        found.append(f"{path}: includes {name} from {header_unit} ({LAYER_NAMES[header_layer]}), "
                     f"above {source_unit} ({LAYER_NAMES[source_layer]})")
    if path.startswith("src/") and header.startswith("standins/"):
        if header.startswith(HIDDEN_STANDINS):
            found.append(f"{path}: includes {name} from {header_unit}, which the system reaches only "
                         "through the platform")
        elif "/include/standin/" in header and name not in ALLOWED_EXTENSIONS:
            found.append(f"{path}: includes the stand-in extension {name}")
    return found


def check(root, build=None):
    tree = Tree(root, build)
    broken = []
    for path in sorted(tree.files):
        with open(tree.files[path], encoding="utf-8", errors="replace") as text:
            for line in text:
                match = INCLUDE.match(line)
                if not match:
                    continue
                quoted, name = match.group(1) == '"', match.group(2)
                options = tree.resolve(path, name, quoted)
                if not options:
                    continue  # a system or outside header
                # A name several files carry is fine when one of them may be included.
                results = [problems(tree, path, name, header) for header in options]
                if all(results):
                    broken.extend(results[0])
    return broken


# ---- self-test ------------------------------------------------------------------------------------

# A small tree with the real folder names, which passes as it is.
FIXTURE = {
    "src/qoerr/include/qoerr/status.h": "",
    "src/qoerr/status.cpp": '#include "qoerr/status.h"\n',
    "src/qoapal/include/qoapal/status.h": '#include "qoerr/status.h"\n',
    "src/qoapal/include/qoapal/device_interface_proxy.h": "#include <windows.h>\n",
    "src/qoapal/platform_status.cpp": '#include "qoapal/status.h"\n',
    "src/qoapal/protons/include/qoapal/kernel/device.h": "#include <wdm.h>\n",
    "src/qoapal/protons/driver/device.cpp": '#include "qoapal/kernel/device.h"\n#include "qoapal/status.h"\n',
    "src/sass/include/sass/route.h": "",
    "src/qozr9/session/include/qozr9/session.h": '#include "sass/route.h"\n',
    "src/qozr9/session/session.cpp": '#include "qozr9/session.h"\n#include "qoapal/device_interface_proxy.h"\n',
    "src/qozr9/session/tests/session_fixture.h": '#include "qozr9/session.h"\n',
    "src/qozr9/session/tests/session_test.cpp": '#include "session_fixture.h"\n#include "zr9test/machine_root.h"\n',
    "src/qozr9/include/qozr9/qozr9.h": "",
    "src/qozr9_driver/include/qozr9_driver/device.h": '#include "qoapal/kernel/device.h"\n',
    "src/qozr9_driver/operations/operations.cpp": ('#include "qozr9_driver/device.h"\n'
                                                  '#include "qozr9_driver_codegen/request_records.h"\n'),
    "src/hxivi/session/session.cpp": '#include "hxivi/IviWrapper.h"\n',
    "standins/win32/include/windows.h": "",
    "standins/kernel/include/wdm.h": "",
    "standins/win32/include/standin/machine_root.h": "",
    "standins/pxie/include/standin/pxie/sim_module.h": '#include <wdm.h>\n',
    "standins/devhost/src/host.cpp": '#include "standin/pxie/sim_module.h"\n',
    "tests/support/include/zr9test/machine_root.h": "",
    "tests/devhost_driver/test_driver.cpp": "#include <wdm.h>\n",
    "bench/support/include/zr9bench/device_host.h": '#include "zr9test/machine_root.h"\n',
    "bench/session/connect_bench.cpp": '#include "zr9bench/device_host.h"\n#include "qozr9/session.h"\n',
    "examples/device_session.c": '#include <stdio.h>\n#include "qozr9/qozr9.h"\n',
}
# Written by the build: the engine facade of the plug-in and the request layer's two sides.
FIXTURE_GENERATED = {
    "src/hxivi/generated/hxivi/IviWrapper.h": "#include <windows.h>\n",
    "src/qozr9_driver_codegen/generated/qozr9_driver_codegen/request_records.h": "",
    "src/qozr9_driver_codegen/generated/qozr9_driver_codegen/interface_proxy_requests.h":
        '#include "qozr9_driver_codegen/request_records.h"\n',
}

# (name, file, text appended to it (created when new), fragment the refusal must contain)
CASES = [
    ("a layer break written as a relative path", "src/qoerr/status.cpp",
     '#include "../sass/include/sass/route.h"\n', "from src/sass (components), above src/qoerr (base)"),
    ("a kernel break written as a relative path", "src/qozr9_driver/operations/operations.cpp",
     '#include "../../qozr9/session/include/qozr9/session.h"\n', "kernel-side includes ../../qozr9"),
    ("a user-side generated header included by the driver", "src/qozr9_driver/operations/operations.cpp",
     '#include "hxivi/IviWrapper.h"\n', "src/hxivi/generated/hxivi/IviWrapper.h (generated)"),
    ("the request layer's user-side proxy included by the driver", "src/qozr9_driver/operations/operations.cpp",
     '#include "qozr9_driver_codegen/interface_proxy_requests.h"\n', "kernel-side includes qozr9_driver_codegen"),
    ("a generated header above its includer", "src/qoerr/status.cpp",
     '#include "hxivi/IviWrapper.h"\n', "from src/hxivi (services), above src/qoerr (base)"),
    ("the kernel half of qoapal on the Win32 platform", "src/qoapal/protons/driver/device.cpp",
     "#include <windows.h>\n", "kernel-side includes windows.h"),
    ("the kernel half of qoapal on qoapal's user side", "src/qoapal/quarks/memory/pool.cpp",
     '#include "qoapal/device_interface_proxy.h"\n', "kernel-side includes qoapal/device_interface_proxy.h"),
    ("code qoapal shares with the kernel on the user side", "src/qoapal/platform_status.cpp",
     '#include "qoapal/device_interface_proxy.h"\n', "built for both sides, includes qoapal/device_interface"),
    ("product code on a unit test's fixture", "src/qozr9/session/session.cpp",
     '#include "session_fixture.h"\n', "includes session_fixture.h from test code"),
    ("product code on the benchmarks' support", "src/qozr9/session/session.cpp",
     '#include "zr9bench/device_host.h"\n', "from a benchmark"),
    ("the system's code on the simulated module", "src/qozr9/session/session.cpp",
     '#include "standin/pxie/sim_module.h"\n', "which the system reaches only through the platform"),
    ("the system's code on a stand-in extension", "src/qozr9/session/session.cpp",
     '#include "standin/machine_root.h"\n', "includes the stand-in extension standin/machine_root.h"),
    ("a product folder without a unit", "src/newcomponent/thing.cpp",
     '#include "qoerr/status.h"\n', "src/newcomponent/thing.cpp: its folder has no unit"),
    ("a test driver on the Win32 platform", "tests/devhost_driver/test_driver.cpp",
     "#include <windows.h>\n", "kernel-side includes windows.h"),
    ("a test on the benchmarks' support", "src/qozr9/session/tests/session_test.cpp",
     '#include "zr9bench/device_host.h"\n', "test code includes zr9bench/device_host.h from a benchmark"),
    ("a benchmark on a component's unit-test fixture", "bench/session/connect_bench.cpp",
     '#include "session_fixture.h"\n', "a benchmark includes session_fixture.h from test code"),
    ("an example on an internal header", "examples/device_session.c",
     '#include "qozr9/session.h"\n', "which is no public interface"),
    ("an example on the platform", "examples/device_session.c",
     "#include <windows.h>\n", "an example includes windows.h"),
]


def write_tree(root, files):
    for path, text in files.items():
        target = os.path.join(root, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "a", encoding="utf-8") as out:
            out.write(text)


def run_case(case):
    with tempfile.TemporaryDirectory() as scratch:
        root, build = os.path.join(scratch, "repo"), os.path.join(scratch, "repo", "build")
        write_tree(root, FIXTURE)
        write_tree(build, FIXTURE_GENERATED)
        if case is not None:
            _, path, text, _ = case
            write_tree(root, {path: text})
        return check(root, build)


def self_test():
    failures = []
    baseline = run_case(None)
    if baseline:
        failures.append("the valid fixture is refused: " + "; ".join(baseline))
    for case in CASES:
        name, _, _, fragment = case
        broken = run_case(case)
        if not any(fragment in line for line in broken):
            failures.append(f"{name}: expected a refusal with '{fragment}', got {broken}")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    print(f"self-test: {len(CASES) + 1 - len(failures)} of {len(CASES) + 1} cases behave")
    return 1 if failures else 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--build", help="build folder whose generated headers and sources are checked too")
    parser.add_argument("repository", nargs="?",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args(argv[1:])
    if args.self_test:
        return self_test()
    broken = check(os.path.abspath(args.repository), os.path.abspath(args.build) if args.build else None)
    for line in broken:
        print(line)
    if broken:
        print(f"check_layers.py: {len(broken)} include(s) break the rules of docs/ARCHITECTURE.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
