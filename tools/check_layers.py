#!/usr/bin/env python3
"""Checks the include rules of docs/ARCHITECTURE.md over the sources of src/ and standins/.

Every folder belongs to a unit (the longest prefix in UNITS); every unit has a layer and a side.
For each #include in code that goes into a library or program (tests and fuzz harnesses are left
out), the included header must belong to
  1. a unit of the same or a lower layer;
  2. if the including unit is kernel-side, a kernel-side unit or one built for both sides;
and, for the system's own code under src/,
  3. a stand-in only through its platform headers (standins/<name>/include), never the simulated
     hardware or the device host, and no stand-in extension header (standin/...) beyond ALLOWED.

usage: check_layers.py [REPOSITORY]   (exit 1 and one line per broken include when a rule fails)
"""
import os
import re
import sys
from collections import defaultdict

# Layers, bottom to top.
PLATFORM, BASE, PLATFORM_LAYER, SERVICES, COMPONENTS, DELIVERABLES = range(6)
LAYER_NAMES = ["platform", "base", "platform layer", "services", "components", "deliverables"]
KERNEL, USER, BOTH = "kernel", "user", "both"

UNITS = {
    # Platform interfaces: what the system includes from the platform it was written for.
    "standins/kernel/include": (PLATFORM, KERNEL),
    "standins/win32/include": (PLATFORM, USER),
    "standins/sysapi/include": (PLATFORM, USER),
    "standins/ivi/include": (PLATFORM, USER),
    "standins/qpxi/include": (PLATFORM, USER),
    "standins/gwrt/include": (PLATFORM, USER),
    "standins/pxie/include": (PLATFORM, BOTH),
    # Stand-in implementations may use the system's base and service libraries.
    "standins/kernel": (SERVICES, BOTH),
    "standins/win32": (SERVICES, BOTH),
    "standins/sysapi": (SERVICES, BOTH),
    "standins/ivi": (SERVICES, BOTH),
    "standins/qpxi": (SERVICES, BOTH),
    "standins/gwrt": (SERVICES, BOTH),
    "standins/pxie": (SERVICES, BOTH),
    "standins/devhost": (SERVICES, BOTH),
    # Base libraries.
    "src/zr9common": (BASE, BOTH),
    "src/qoerr": (BASE, BOTH),
    "src/dsc": (BASE, BOTH),
    "src/qohtl": (BASE, USER),
    "src/qosstutf8": (BASE, USER),
    "src/qojsonlh": (BASE, USER),
    "src/qocheckname": (BASE, USER),
    "src/inifile": (BASE, USER),
    "src/ascapsu": (BASE, USER),
    "src/qoxlatorlua": (BASE, USER),
    "src/sass/utility": (BASE, USER),
    # The platform layer and the services next to it.
    "src/qoapal": (PLATFORM_LAYER, BOTH),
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
    "src/qozr9/simulatedTransport": (SERVICES, BOTH),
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

SOURCE_SUFFIXES = (".h", ".hpp", ".inc", ".c", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def unit_of(path):
    best = None
    for prefix in UNITS:
        if (path == prefix or path.startswith(prefix + "/")) and (best is None or len(prefix) > len(best)):
            best = prefix
    return best


def is_product_code(path):
    parts = path.split("/")
    return "tests" not in parts and "fuzz" not in parts


def collect(root):
    headers = defaultdict(list)
    sources = []
    for top in ("src", "standins"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                path = os.path.relpath(os.path.join(folder, name), root)
                if name.endswith((".h", ".hpp", ".inc")):
                    headers[name].append(path)
                if name.endswith(SOURCE_SUFFIXES) and is_product_code(path):
                    sources.append(path)
    return headers, sorted(sources)


def candidates(headers, including, name):
    """The repository headers an include can name, the one beside the including file first."""
    found = [h for h in headers.get(os.path.basename(name), []) if h == name or h.endswith("/" + name)]
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if beside in found:
        return [beside]
    own = [h for h in found if unit_of(h) == unit_of(including)]
    return own or found


def problems(root, path, name, header):
    source_unit, header_unit = unit_of(path), unit_of(header)
    if source_unit is None:
        return [f"{path}: its folder has no unit in tools/check_layers.py"]
    if header_unit is None:
        return [f"{path}: includes {name} ({header}), whose folder has no unit in tools/check_layers.py"]
    if source_unit == header_unit or (path, name) in EXCEPTIONS:
        return []
    found = []
    (source_layer, source_side), (header_layer, header_side) = UNITS[source_unit], UNITS[header_unit]
    if header_layer > source_layer:
        found.append(f"{path}: includes {name} from {header_unit} ({LAYER_NAMES[header_layer]}), "
                     f"above {source_unit} ({LAYER_NAMES[source_layer]})")
    if source_side == KERNEL and header_side == USER:
        found.append(f"{path}: kernel-side {source_unit} includes {name} from user-side {header_unit}")
    if path.startswith("src/") and header.startswith("standins/"):
        if header.startswith(HIDDEN_STANDINS):
            found.append(f"{path}: includes {name} from {header_unit}, which the system reaches only "
                         "through the platform")
        elif "/include/standin/" in header and name not in ALLOWED_EXTENSIONS:
            found.append(f"{path}: includes the stand-in extension {name}")
    return found


def check(root):
    headers, sources = collect(root)
    broken = []
    for path in sources:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for line in text:
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(1)
                options = candidates(headers, path, name)
                if not options:
                    continue  # a system, outside or generated header
                # A name several units carry is fine when one of them may be included.
                results = [problems(root, path, name, header) for header in options]
                if all(results):
                    broken.extend(results[0])
    return broken


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    broken = check(root)
    for line in broken:
        print(line)
    if broken:
        print(f"check_layers.py: {len(broken)} include(s) break the rules of docs/ARCHITECTURE.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
