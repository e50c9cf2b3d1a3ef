"""The module's storage-map layout table (src/qozr9_storageMaps/layouts.toml), read and checked.

Shared by the generator of the driver's layout classes and the factory flash generator, so both
hold the same flash format.
"""
import re
import sys
import tomllib

WINDOW_SIZE = 0x20000

# name: (C++ value type, framework type constant, element size or None for text)
TYPES = {
    "u8": ("std::uint8_t", "kElementTypeU8", 1),
    "u16": ("std::uint16_t", "kElementTypeU16", 2),
    "u32": ("std::uint32_t", "kElementTypeU32", 4),
    "f32": ("float", "kElementTypeF32", 4),
    "timestamp": ("qotypes::AbsoluteTime", "kElementTypeAbsoluteTime", 16),
    "string": ("storagemap::Text", "kElementTypeString", None),
}

VERSION_RE = re.compile(r"^(\d+)\.(\d+)\.(\d+)([dabf])(\d+)$")
PHASES = {"d": 0, "a": 1, "b": 2, "f": 3}


class LayoutError(Exception):
    pass


def pack_version(text):
    """The packed form of a version text: major 24-31, minor 20-23, fix 16-19, phase 14-15, build 0-13."""
    m = VERSION_RE.match(text)
    if not m:
        raise LayoutError(f"bad version text {text!r}")
    major, minor, fix, phase, build = int(m[1]), int(m[2]), int(m[3]), PHASES[m[4]], int(m[5])
    if major > 255 or minor > 15 or fix > 15 or build > 0x3FFF:
        raise LayoutError(f"version {text!r} out of range")
    return major << 24 | minor << 20 | fix << 16 | phase << 14 | build


def _check_layout(layout):
    name = layout["class"]
    size = layout["size"]
    fields = layout["fields"]
    if not fields:
        raise LayoutError(f"{name}: no fields")
    seen = set()
    for f in fields:
        if f["type"] not in TYPES:
            raise LayoutError(f"{name}.{f['name']}: unknown type {f['type']}")
        fixed = TYPES[f["type"]][2]
        if fixed is not None and f["size"] != fixed:
            raise LayoutError(f"{name}.{f['name']}: size {f['size']} for {f['type']}")
        if f["count"] < 1 or f["stride"] < f["size"]:
            raise LayoutError(f"{name}.{f['name']}: bad count or stride")
        end = f["offset"] + (f["count"] - 1) * f["stride"] + f["size"]
        if end > size:
            raise LayoutError(f"{name}.{f['name']}: ends at {end:#x}, past the record ({size:#x})")
        if f["offset"] in seen or f["name"] in seen:
            raise LayoutError(f"{name}.{f['name']}: id or name used twice")
        seen.add(f["offset"])
        seen.add(f["name"])
    pack_version(layout["version"])
    pack_version(layout["oldest"])
    if layout.get("checker"):
        pack_version(layout["checker"])
        if not layout["checksum"]:
            raise LayoutError(f"{name}: a checked layout must be checksummed")
    if layout["checksum"]:
        last = fields[-1]
        if last["name"] != "checksum" or last["type"] != "u32" or last["offset"] != size - 4:
            raise LayoutError(f"{name}: the checksum must be the last u32 of the record")
    if layout.get("checker"):
        heads = [(f["name"], f["type"], f["offset"]) for f in fields[:2]]
        if heads != [("storageMapVersion", "u32", 0), ("oldestCompatibleStorageMapVersion", "u32", 4)]:
            raise LayoutError(f"{name}: a checked layout starts with its two version words")


def _check_window(window, layouts):
    position = 0
    for m in window["maps"]:
        layout = layouts.get(m["layout"])
        if layout is None:
            raise LayoutError(f"{m['name']}: unknown layout {m['layout']}")
        if "offset" in layout and layout["offset"] != m["offset"]:
            raise LayoutError(f"{m['name']}: at {m['offset']:#x}, its layout is fixed at {layout['offset']:#x}")
        if m["offset"] != position:
            raise LayoutError(f"{window['window']}: {m['name']} at {m['offset']:#x} leaves a gap or overlaps")
        position += layout["size"]
    if position != WINDOW_SIZE:
        raise LayoutError(f"{window['window']}: the maps cover {position:#x} of {WINDOW_SIZE:#x} bytes")


def load(path):
    """(layouts by class name in table order, windows) of the table, checked; exits on a bad table."""
    try:
        with open(path, "rb") as f:
            table = tomllib.load(f)
        layouts = {}
        for layout in table["layout"]:
            _check_layout(layout)
            if layout["class"] in layouts:
                raise LayoutError(f"{layout['class']} listed twice")
            layouts[layout["class"]] = layout
        windows = table["map"]
        names = set()
        for window in windows:
            _check_window(window, layouts)
            for m in window["maps"]:
                if m["name"] in names:
                    raise LayoutError(f"{m['name']} registered twice")
                names.add(m["name"])
        return layouts, windows
    except (LayoutError, KeyError, tomllib.TOMLDecodeError) as error:
        sys.exit(f"{path}: {error}")
