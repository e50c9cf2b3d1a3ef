#!/usr/bin/env python3
"""Writes the factory contents of both module flashes from the storage-map layout table.

For each model of the models file: <MODEL>-quill.bin (the timing chip's SPI NOR flash) and
<MODEL>-fpga.bin (the module FPGA's flash), 128 KiB each. The variants the tests use:
  blank.bin                                       every byte 0xFF
  TK11-quill-bad-checksum-UserResistanceTestLog0.bin
  TK11-quill-old-version-ManufacturingResistanceBaseline.bin
  TK11-fpga-bad-checksum-SNAPPLog.bin
  TK11-quill-foreign-product.bin                  product id 0x7B11 in both POSC instruction records
--list prints the file names; --check verifies written files against the table.
"""
import argparse
import os
import struct
import sys
import tomllib
import zlib

from storage_map_layouts import WINDOW_SIZE, load, pack_version

# 2024-01-01 00:00:00 UTC in seconds since 1904-01-01: the factory records' fixed time.
FACTORY_SECONDS = 3786825600
FACTORY_TEMPERATURE = 25.0
FOREIGN_PRODUCT_ID = 0x7B11
VARIANT_MODEL = "TK11"
VARIANTS = [
    ("quill", "bad-checksum", "UserResistanceTestLog0"),
    ("quill", "old-version", "ManufacturingResistanceBaseline"),
    ("fpga", "bad-checksum", "SNAPPLog"),
    ("quill", "foreign-product", None),
]
WINDOWS = {"quill": "quillFlashWindow", "fpga": "fpgaFlashWindow"}


def relay_initialization_sequence(last_group):
    """The driver's default relay initialisation words for groups 0 to last_group."""
    words = []
    for k in range(last_group + 1):
        g = 0x040000FF | (k << 8)
        for j in range(4):
            m = ~(3 << (2 * j)) & 0xFFFFFFFF
            words += [((1 << 2 * j) | m) & g, ((2 << 2 * j) | m) & g, 0x08000000, 0x0C000000, m & g, 0x08000000]
    return words


class Image:
    """One flash window's bytes, written field by field through the layout table."""

    def __init__(self, layouts, window):
        self.layouts = layouts
        self.data = bytearray(b"\xff" * WINDOW_SIZE)
        self.places = {m["name"]: (m["offset"], layouts[m["layout"]]) for m in window["maps"]}

    def field(self, record, name):
        offset, layout = self.places[record]
        for f in layout["fields"]:
            if f["name"] == name:
                return offset, f
        raise KeyError(f"{record}.{name}")

    def put(self, record, name, fmt, value, index=0):
        offset, f = self.field(record, name)
        if index >= f["count"]:
            raise IndexError(f"{record}.{name}[{index}]")
        packed = struct.pack("<" + fmt, *value) if isinstance(value, tuple) else struct.pack("<" + fmt, value)
        if len(packed) != f["size"]:
            raise ValueError(f"{record}.{name}: {len(packed)} bytes for a {f['size']}-byte element")
        at = offset + f["offset"] + index * f["stride"]
        self.data[at:at + len(packed)] = packed

    def fill(self, record, value):
        offset, layout = self.places[record]
        self.data[offset:offset + layout["size"]] = bytes([value]) * layout["size"]

    def zero_fields(self, record):
        """Every named field of the record 0; unnamed bytes stay as they are."""
        offset, layout = self.places[record]
        for f in layout["fields"]:
            for k in range(f["count"]):
                at = offset + f["offset"] + k * f["stride"]
                self.data[at:at + f["size"]] = bytes(f["size"])

    def versions(self, record, version=None, oldest=None):
        _, layout = self.places[record]
        self.put(record, "storageMapVersion", "I", pack_version(version or layout["version"]))
        self.put(record, "oldestCompatibleStorageMapVersion", "I", pack_version(oldest or layout["oldest"]))

    def seal(self, record):
        offset, layout = self.places[record]
        size = layout["size"]
        crc = zlib.crc32(bytes(self.data[offset:offset + size - 4])) & 0xFFFFFFFF
        self.data[offset + size - 4:offset + size] = struct.pack("<I", crc)

    def checksum_ok(self, record):
        offset, layout = self.places[record]
        size = layout["size"]
        stored = struct.unpack_from("<I", self.data, offset + size - 4)[0]
        return stored == zlib.crc32(bytes(self.data[offset:offset + size - 4])) & 0xFFFFFFFF


def quill_image(layouts, windows, product_id):
    img = Image(layouts, windows["quillFlashWindow"])
    for i in range(5):
        name = f"UserResistanceTestLog{i}"
        img.zero_fields(name)
        img.versions(name)
        img.seal(name)
    img.zero_fields("InsertionLoss")
    img.versions("InsertionLoss")
    img.put("InsertionLoss", "time", "Qq", (0, FACTORY_SECONDS))
    img.put("InsertionLoss", "temperature", "f", FACTORY_TEMPERATURE)
    img.seal("InsertionLoss")
    img.zero_fields("Manufacturing")
    img.versions("Manufacturing")
    img.put("Manufacturing", "serialNumber", "I", 0)
    img.put("Manufacturing", "hardwareRevision", "B", 1)
    img.put("Manufacturing", "oldestCompatibleHardwareRevision", "B", 1)
    img.seal("Manufacturing")
    base = "ManufacturingResistanceBaseline"
    img.zero_fields(base)
    img.versions(base)
    img.put(base, "time", "Qq", (0, FACTORY_SECONDS))
    img.put(base, "temperature", "f", FACTORY_TEMPERATURE)
    for h in range(1024):
        milliohms = 40 + h % 32
        for contact in range(4):
            img.put(base, f"contact{contact}ResistancesInMilliohms", "H", milliohms, h)
    img.seal(base)
    for name in ("POSCInstructionsA", "POSCInstructionsB"):
        img.put(name, "productID", "H", product_id)
    for name in ("CapabilitiesListA", "CapabilitiesListB"):
        img.put(name, "serialNumber", "I", 0)
    return img


def fpga_image(layouts, windows, last_group):
    img = Image(layouts, windows["fpgaFlashWindow"])
    for i in range(4):
        img.fill(f"RelayCountBackup{i}", 0)
    for name in ("RelayInitializationSequenceDefault", "RelayInitializationSequenceCustomer"):
        img.versions(name)
        words = relay_initialization_sequence(last_group) if name.endswith("Default") and last_group is not None else []
        img.put(name, "enable", "B", 1 if words else 0)
        for k, word in enumerate(words):
            img.put(name, "commandSequence", "I", word, k)
        img.seal(name)
    img.versions("SNAPPLog")
    img.seal("SNAPPLog")
    return img


def build(layout_path, models_path):
    """{file name: bytes} of every template and variant."""
    layouts, window_list = load(layout_path)
    windows = {w["window"]: w for w in window_list}
    with open(models_path, "rb") as f:
        models = tomllib.load(f)["model"]
    out = {"blank.bin": bytes(b"\xff" * WINDOW_SIZE)}
    images = {}
    for m in models:
        quill = quill_image(layouts, windows, m["product_id"])
        fpga = fpga_image(layouts, windows, m.get("default_relay_initialization_last_group"))
        images[m["name"]] = (quill, fpga)
        out[f"{m['name']}-quill.bin"] = bytes(quill.data)
        out[f"{m['name']}-fpga.bin"] = bytes(fpga.data)
    product = {m["name"]: m["product_id"] for m in models}[VARIANT_MODEL]
    for flash, kind, record in VARIANTS:
        img = (quill_image(layouts, windows, product) if flash == "quill"
               else fpga_image(layouts, windows, None))
        if kind == "bad-checksum":
            offset, layout = img.places[record]
            end = offset + layout["size"]
            img.data[end - 4:end] = bytes(b ^ 0xFF for b in img.data[end - 4:end])
        elif kind == "old-version":
            # Stored and oldest compatible one step below the supported 1.0.0d1; the checksum stays right.
            img.versions(record, "1.0.0d0", "1.0.0d0")
            img.seal(record)
        elif kind == "foreign-product":
            for name in ("POSCInstructionsA", "POSCInstructionsB"):
                img.put(name, "productID", "H", FOREIGN_PRODUCT_ID)
        suffix = f"-{record}" if record else ""
        out[f"{VARIANT_MODEL}-{flash}-{kind}{suffix}.bin"] = bytes(img.data)
    return out, layouts, windows


def check(out, layouts, windows):
    """Problems of the generated images: every checked record of every template sealed and versioned."""
    problems = []
    for name, data in out.items():
        if len(data) != WINDOW_SIZE:
            problems.append(f"{name}: {len(data)} bytes")
        if name == "blank.bin" or name.startswith(VARIANT_MODEL + "-quill-") or name.startswith(VARIANT_MODEL + "-fpga-"):
            continue
        window = windows["quillFlashWindow" if name.endswith("-quill.bin") else "fpgaFlashWindow"]
        img = Image(layouts, window)
        img.data[:] = data
        for m in window["maps"]:
            layout = layouts[m["layout"]]
            if not layout.get("checker"):
                continue
            if not img.checksum_ok(m["name"]):
                problems.append(f"{name}: {m['name']} checksum")
            stored, oldest = struct.unpack_from("<II", data, m["offset"])
            supported = pack_version(layout["checker"])
            if not (oldest <= stored and oldest <= supported <= stored):
                problems.append(f"{name}: {m['name']} version")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out-dir")
    parser.add_argument("--models", required=True)
    parser.add_argument("--list", action="store_true", help="print the file names and stop")
    parser.add_argument("--check", action="store_true", help="verify the generated images, write nothing")
    parser.add_argument("layouts")
    a = parser.parse_args()
    out, layouts, windows = build(a.layouts, a.models)
    if a.list:
        print("\n".join(sorted(out)))
        return
    problems = check(out, layouts, windows)
    if problems:
        sys.exit("\n".join(problems))
    if a.check:
        return
    if not a.out_dir:
        sys.exit("--out-dir is required")
    os.makedirs(a.out_dir, exist_ok=True)
    for name, data in out.items():
        path = os.path.join(a.out_dir, name)
        try:
            with open(path, "rb") as f:
                if f.read() == data:
                    continue
        except FileNotFoundError:
            pass
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
