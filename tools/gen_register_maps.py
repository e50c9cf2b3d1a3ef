#!/usr/bin/env python3
"""Generates register maps from their TOML descriptions.

For each description it writes <dir of the map's file>/<Name>.h and .cpp (the map class, its
tables and its named per-register accessors) and <Name>.json (the catalogue: per operation every
accepted id with its entry, field, mask, value class and conversion; the describeFields answers;
the bulk orders). All descriptions of one component are given in one run, so that a map can nest
another.

usage: gen_register_maps.py --out-dir DIR description.toml...

Refuses, with file and line: unknown keys, listed ids that differ from the computed ones,
overlapping fields, bits outside the width, strobes outside the write fields, counts that differ
from `expect`, bad version texts.
"""

import argparse
import json
import os
import re
import sys
import tomllib

WHOLE = 0x80000000
READ_SIDE = 0x40000000

MAP_KEYS = {"name", "namespace", "file", "version", "oldest", "backend", "expect"}
EXPECT_KEYS = {"entries", "definitions", "writable", "readable", "getShadow", "setShadow", "read", "write",
               "flush", "refresh", "describeFields"}
REG_KEYS = {"offset", "width", "access", "entries", "type", "initial", "strobe", "id", "accessors", "fields", "name"}
FIELD_KEYS = {"bits", "side", "id", "setter", "signed"}
BLOCK_KEYS = {"type", "first", "last", "step", "access", "fields", "accessors", "name", "width"}
NESTED_KEYS = {"map", "base_offset", "name"}
TOP_KEYS = {"map", "reg", "block", "nested"}
BACKENDS = {"window", "chip", "port", "i2c"}
ACCESSES = {"rw", "wo", "ro", "split", "direct"}
OPS = ["getShadow", "setShadow", "read", "write", "flush", "refresh", "describeFields"]
KINDS = ["bits8", "bits16", "bits32", "bits64", "direct"]
ACCESSOR_RE = re.compile(r"^(flush|refresh|readValue|write|writeValue|setTopByteAndFlush|(writeField|setField|readField)(\d+))$")
VERSION_RE = re.compile(r"^\d+\.\d+\.\d+[a-z]\d+$")


class DescriptionError(Exception):
    def __init__(self, line, message):
        super().__init__(message)
        self.line = line


def field_code(bit):
    code = 0
    for i in range(5):
        code |= ((bit >> i) & 1) << (4 - i)
    return code << 25


def value_class(width):
    return 0 if width <= 1 else 1 if width <= 8 else 2 if width <= 16 else 3


class Source:
    """The description's text, to give each refusal a line."""

    def __init__(self, text):
        self.lines = text.splitlines()
        self.sections = []  # (kind, first line index)
        for i, line in enumerate(self.lines):
            m = re.match(r"^\s*(\[\[?)\s*([A-Za-z_]+)\s*\]\]?", line)
            if m:
                self.sections.append((m.group(2), i))

    def section_range(self, kind, index):
        found = [i for (k, i) in self.sections if k == kind]
        if index >= len(found):
            return 0, len(self.lines)
        start = found[index]
        later = [i for (_, i) in self.sections if i > start]
        return start, later[0] if later else len(self.lines)

    def line_of(self, kind, index, pattern=None):
        start, end = self.section_range(kind, index)
        if pattern is not None:
            rx = re.compile(pattern)
            for i in range(start, end):
                if rx.search(self.lines[i].split("#", 1)[0]):
                    return i + 1
        return start + 1


def parse_bits(text, line):
    if isinstance(text, int):
        return text, text
    m = re.fullmatch(r"\s*(\d+)\s*(?:-\s*(\d+))?\s*", str(text))
    if not m:
        raise DescriptionError(line, f"bad bit range '{text}'")
    lo = int(m.group(1))
    hi = int(m.group(2)) if m.group(2) else lo
    if hi < lo:
        raise DescriptionError(line, f"bad bit range '{text}'")
    return lo, hi


class Field:
    def __init__(self, lo, hi, conversion, side, listed_id, line):
        self.lo, self.hi = lo, hi
        self.width = hi - lo + 1
        self.mask = ((1 << self.width) - 1) << lo
        self.conversion = conversion
        self.side = side
        self.listed_id = listed_id
        self.line = line


class Definition:
    def __init__(self, reg, side, fields, whole_id, kind, entry, shadowed, strobe):
        self.reg = reg
        self.offset = reg.offset
        self.width = reg.width
        self.side = side  # "rw", "write", "read", "direct", "splitread" (shares the write entry)
        self.fields = fields
        self.whole_id = whole_id
        self.kind = kind
        self.entry = entry
        self.shadowed = shadowed
        self.strobe = strobe
        self.index = None
        self.line = reg.line

    @property
    def writable(self):
        return self.side in ("rw", "write", "direct")

    @property
    def readable(self):
        return self.side in ("rw", "read")

    def field_id(self, field):
        return (READ_SIDE if self.side == "read" else 0) | field_code(field.lo) | self.offset


class Register:
    pass


class MapDescription:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            raw = f.read()
        self.src = Source(raw.decode("utf-8"))
        try:
            self.doc = tomllib.loads(raw.decode("utf-8"))
        except tomllib.TOMLDecodeError as e:
            m = re.search(r"line (\d+)", str(e))
            raise DescriptionError(int(m.group(1)) if m else 1, f"not valid TOML: {e}")
        self.parse()

    # ---- parsing and checks
    def check_keys(self, table, allowed, kind, index, what):
        for key in table:
            if key not in allowed:
                raise DescriptionError(self.src.line_of(kind, index, rf"^\s*{re.escape(key)}\s*=|[{{,]\s*{re.escape(key)}\s*="),
                                       f"unknown key '{key}' in {what}")

    def parse(self):
        doc = self.doc
        for key in doc:
            if key not in TOP_KEYS:
                raise DescriptionError(self.src.line_of(key, 0, rf"^\s*{re.escape(key)}\s*="), f"unknown key '{key}'")
        if "map" not in doc:
            raise DescriptionError(1, "missing [map]")
        m = doc["map"]
        self.check_keys(m, MAP_KEYS, "map", 0, "[map]")
        for key in ("name", "namespace", "file", "version", "oldest", "backend"):
            if key not in m:
                raise DescriptionError(self.src.line_of("map", 0), f"[map] lacks '{key}'")
        self.name = m["name"]
        self.namespace = m["namespace"]
        self.file = m["file"]
        self.backend = m["backend"]
        if self.backend not in BACKENDS:
            raise DescriptionError(self.src.line_of("map", 0, r"^\s*backend\s*="), f"unknown backend '{self.backend}'")
        for key in ("version", "oldest"):
            if not isinstance(m[key], str) or not VERSION_RE.match(m[key]):
                raise DescriptionError(self.src.line_of("map", 0, rf"^\s*{key}\s*="), f"bad version text '{m[key]}'")
        self.version, self.oldest = m["version"], m["oldest"]
        self.expect = m.get("expect", {})
        if not isinstance(self.expect, dict):
            raise DescriptionError(self.src.line_of("map", 0, r"^\s*expect\s*="), "'expect' must be a table")
        for key in self.expect:
            if key not in EXPECT_KEYS:
                raise DescriptionError(self.src.line_of("map", 0, rf"\b{re.escape(key)}\s*="), f"unknown key '{key}' in expect")

        self.registers = []
        self.definitions = []
        self.entries = {k: [] for k in KINDS}  # per kind: (name, register offset, initial)
        self.entry_order = []  # (kind, index) in declaration order
        self.types = {}
        for i, reg in enumerate(doc.get("reg", [])):
            self.parse_register(reg, i)
        self.blocks = []
        for i, block in enumerate(doc.get("block", [])):
            self.parse_block(block, i)
        self.nested = []
        for i, nested in enumerate(doc.get("nested", [])):
            self.check_keys(nested, NESTED_KEYS, "nested", i, "[[nested]]")
            for key in ("map", "base_offset"):
                if key not in nested:
                    raise DescriptionError(self.src.line_of("nested", i), f"[[nested]] lacks '{key}'")
            self.nested.append({"map": nested["map"], "base_offset": nested["base_offset"],
                                "name": nested.get("name", nested["map"][0].lower() + nested["map"][1:]),
                                "line": self.src.line_of("nested", i)})
        if self.backend != "window" and (self.blocks or self.nested):
            raise DescriptionError(self.src.line_of("block" if self.blocks else "nested", 0),
                                   "blocks and nested maps need the window backend")
        for n, d in enumerate(self.definitions):
            d.index = n
        self.compute_operations()
        self.check_expect()

    def parse_fields(self, raw, width, kind, index, split, default_side):
        fields = []
        if raw is None:
            return None
        if not isinstance(raw, list):
            raise DescriptionError(self.src.line_of(kind, index, r"^\s*fields\s*="), "'fields' must be a list")
        for f in raw:
            if not isinstance(f, dict) or "bits" not in f:
                raise DescriptionError(self.src.line_of(kind, index, r"^\s*fields\s*="), "a field needs 'bits'")
            bits_text = str(f["bits"])
            line = self.src.line_of(kind, index, r"bits\s*=\s*\"?" + re.escape(bits_text) + r"\"?\s*[,}]")
            for key in f:
                if key not in FIELD_KEYS:
                    raise DescriptionError(line, f"unknown key '{key}' in field {bits_text}")
            lo, hi = parse_bits(f["bits"], line)
            if hi >= width:
                raise DescriptionError(line, f"bits {bits_text} lie outside the register's {width} bits")
            side = f.get("side", default_side)
            if side not in ("w", "r", "rw"):
                raise DescriptionError(line, f"bad side '{side}'")
            if not split and "side" in f:
                raise DescriptionError(line, "'side' needs a split register")
            setter = f.get("setter")
            signed = f.get("signed", False)
            if setter is not None and (setter not in ("nonzero", "bit0") or hi != lo):
                raise DescriptionError(line, f"setter '{setter}' needs a one-bit field ('nonzero' or 'bit0')")
            if signed and hi == lo:
                raise DescriptionError(line, "a one-bit field cannot be signed")
            conversion = "signedBits" if signed else ("bit0" if setter == "bit0" else "nonZero" if hi == lo else "lowBits")
            fields.append(Field(lo, hi, conversion, side, f.get("id"), line))
        fields.sort(key=lambda fl: fl.lo)
        return fields

    def check_overlap(self, fields):
        for a, b in zip(fields, fields[1:]):
            if a.hi >= b.lo:
                raise DescriptionError(b.line, f"field bits {b.lo}-{b.hi} overlap bits {a.lo}-{a.hi}")

    def whole_field(self, width, line):
        return Field(0, width - 1, "lowBits", "rw", None, line)

    def add_entry(self, kind, name, offset, initial):
        index = len(self.entries[kind])
        self.entries[kind].append((name, offset, initial))
        self.entry_order.append((kind, index))
        return index

    def kind_of(self, width):
        return {8: "bits8", 16: "bits16", 32: "bits32", 64: "bits64"}[width]

    def parse_register(self, raw, i):
        self.check_keys(raw, REG_KEYS, "reg", i, "[[reg]]")
        line = self.src.line_of("reg", i)
        if "offset" not in raw or "access" not in raw:
            raise DescriptionError(line, "[[reg]] needs 'offset' and 'access'")
        reg = Register()
        reg.line = line
        reg.offset = raw["offset"]
        reg.width = raw.get("width", 32)
        reg.access = raw["access"]
        if reg.width not in (8, 16, 32, 64):
            raise DescriptionError(self.src.line_of("reg", i, r"^\s*width\s*="), f"bad width {reg.width}")
        if reg.access not in ACCESSES:
            raise DescriptionError(self.src.line_of("reg", i, r"^\s*access\s*="), f"bad access '{reg.access}'")
        if not 0 <= reg.offset <= 0xFFFFFF:
            raise DescriptionError(self.src.line_of("reg", i, r"^\s*offset\s*="), "offset outside 24 bits")
        if reg.access == "direct" and self.backend != "window":
            raise DescriptionError(self.src.line_of("reg", i, r"^\s*access\s*="), "registers without shadow need the window backend")
        if self.backend == "i2c" and not ((reg.access == "ro" and reg.width == 16) or (reg.access == "wo" and reg.width == 8)):
            raise DescriptionError(line, "the i2c backend reads 16-bit and writes 8-bit registers only")
        if self.backend == "port" and reg.width != 32:
            raise DescriptionError(line, "the port backend reaches 32-bit registers only")
        if reg.width == 64 and self.backend != "chip":
            raise DescriptionError(line, "64-bit registers need the chip backend")
        split = reg.access == "split"
        sharing = raw.get("entries", "shared" if split else None)
        if "entries" in raw and (not split or sharing not in ("shared", "separate")):
            raise DescriptionError(self.src.line_of("reg", i, r"^\s*entries\s*="), "'entries' is 'shared' or 'separate', for split registers")
        fields = self.parse_fields(raw.get("fields"), reg.width, "reg", i, split, "rw")
        if fields is None:
            if split:
                raise DescriptionError(line, "a split register needs fields")
            fields = [self.whole_field(reg.width, line)]
        initial = raw.get("initial", 0)
        if reg.access == "direct" and "initial" in raw:
            raise DescriptionError(self.src.line_of("reg", i, r"^\s*initial\s*="), "a register without shadow has no initial value")
        if not 0 <= initial < (1 << reg.width):
            raise DescriptionError(self.src.line_of("reg", i, r"^\s*initial\s*="), "initial value outside the width")
        reg.type = raw.get("type", "Reg%02X" % reg.offset)
        reg.accessors = raw.get("accessors", [])
        for acc in reg.accessors:
            if not ACCESSOR_RE.match(acc):
                raise DescriptionError(self.src.line_of("reg", i, r"^\s*accessors\s*="), f"unknown accessor '{acc}'")
        same_offset = [r for r in self.registers if r.offset == reg.offset]
        base_name = raw.get("name", "reg%02X" % reg.offset)

        write_fields = [f for f in fields if f.side in ("w", "rw")]
        read_fields = [f for f in fields if f.side in ("r", "rw")]
        self.check_overlap(write_fields)
        self.check_overlap(read_fields)
        if "strobe" in raw:
            # "all": the whole shadow returns to 0 after each store (data ports).
            strobe = (1 << reg.width) - 1 if raw["strobe"] == "all" else raw["strobe"]
            if not isinstance(strobe, int):
                raise DescriptionError(self.src.line_of("reg", i, r"^\s*strobe\s*="), "strobe is a mask or \"all\"")
            covered = 0
            for f in write_fields:
                covered |= f.mask
            if reg.access == "ro" or strobe & ~covered:
                raise DescriptionError(self.src.line_of("reg", i, r"^\s*strobe\s*="),
                                       f"strobe 0x{strobe:X} lies outside the write fields")
        elif split:
            strobe = 0
            for f in fields:
                if f.side == "w":
                    strobe |= f.mask
        else:
            strobe = 0
        reg.strobe = strobe

        without_ids = raw.get("id") == "none"
        for other in same_offset:
            if without_ids or other.no_ids:
                continue
            clash = reg.access == "ro" and other.access != "wo" and other.access != "direct" or \
                reg.access != "ro" and other.access != "ro"
            if clash:
                raise DescriptionError(line, f"a second register at 0x{reg.offset:X} on the same side")
        defs = []
        if reg.access in ("rw", "wo", "ro"):
            kind = self.kind_of(reg.width)
            name = raw.get("name", base_name + ("Read" if same_offset and reg.access == "ro" else "Write" if same_offset else ""))
            entry = self.add_entry(kind, name, reg.offset, initial)
            side = {"rw": "rw", "wo": "write", "ro": "read"}[reg.access]
            whole = WHOLE | (READ_SIDE if side == "read" else 0) | reg.offset
            defs.append(Definition(reg, side, fields, whole, kind, entry, True, strobe))
        elif reg.access == "direct":
            entry = self.add_entry("direct", raw.get("name", base_name + ("Write" if same_offset else "")), reg.offset, 0)
            defs.append(Definition(reg, "direct", fields, WHOLE | reg.offset, "direct", entry, False, 0))
        else:
            kind = self.kind_of(reg.width)
            if sharing == "shared":
                entry = self.add_entry(kind, base_name, reg.offset, initial)
                defs.append(Definition(reg, "splitwrite", write_fields, WHOLE | reg.offset, kind, entry, True, strobe))
                defs.append(Definition(reg, "splitread", read_fields, WHOLE | READ_SIDE | reg.offset, kind, entry, True, 0))
            else:
                we = self.add_entry(kind, base_name + "Write", reg.offset, initial)
                defs.append(Definition(reg, "write", write_fields, WHOLE | reg.offset, kind, we, True, strobe))
                re_ = self.add_entry(kind, base_name + "Read", reg.offset, initial)
                defs.append(Definition(reg, "read", read_fields, WHOLE | READ_SIDE | reg.offset, kind, re_, True, 0))
        # listed ids
        if "id" in raw:
            listed = raw["id"]
            if listed != "none" and listed != defs[0].whole_id:
                raise DescriptionError(self.src.line_of("reg", i, r"^\s*id\s*="),
                                       f"id 0x{listed:08X} differs from 0x{defs[0].whole_id:08X} computed from offset and access")
            reg.no_ids = listed == "none"
        else:
            reg.no_ids = False
        if reg.no_ids and self.backend != "chip":
            raise DescriptionError(self.src.line_of("reg", i, r"^\s*id\s*="), "only chip registers may go without ids")
        for d in defs:
            for f in d.fields:
                computed = field_code(f.lo) | reg.offset if d.side in ("splitwrite", "splitread") else d.field_id(f)
                if f.listed_id is not None and f.listed_id != computed:
                    raise DescriptionError(f.line, f"field id 0x{f.listed_id:08X} differs from 0x{computed:08X} "
                                                   f"computed from offset 0x{reg.offset:X}, bits {f.lo}-{f.hi} and access")
        reg.definitions = defs
        self.registers.append(reg)
        self.definitions.extend(defs)
        self.add_type(reg.type, reg, defs, line)

    def add_type(self, name, reg, defs, line):
        t = self.types.get(name)
        shape = (reg.width, reg.access, tuple((f.lo, f.hi, f.conversion, f.side) for f in defs[0].fields), reg.strobe)
        if t is None:
            self.types[name] = {"name": name, "shape": shape, "regs": [reg], "accessors": set(reg.accessors),
                                "defs": defs}
            return
        if self.backend != "window":
            raise DescriptionError(line, f"type {name} is shared, but {self.backend} registers have their offset in their accessors")
        if t["shape"] != shape:
            raise DescriptionError(line, f"registers of type {name} differ in width, access, fields or strobe")
        t["regs"].append(reg)
        t["accessors"] |= set(reg.accessors)

    def parse_block(self, raw, i):
        self.check_keys(raw, BLOCK_KEYS, "block", i, "[[block]]")
        line = self.src.line_of("block", i)
        for key in ("type", "first", "last", "step", "access"):
            if key not in raw:
                raise DescriptionError(line, f"[[block]] lacks '{key}'")
        width = raw.get("width", 32)
        if width != 32 or raw["access"] not in ("rw", "wo", "ro"):
            raise DescriptionError(line, "blocks hold 32-bit rw, wo or ro registers")
        first, last, step = raw["first"], raw["last"], raw["step"]
        if step <= 0 or step % 4 or first > last or (last - first) % step or last > 0xFFFFFF:
            raise DescriptionError(line, "bad block range")
        fields = self.parse_fields(raw.get("fields"), width, "block", i, False, "rw")
        if fields is None:
            fields = [self.whole_field(width, line)]
        self.check_overlap(fields)
        for f in fields:
            computed = (READ_SIDE if raw["access"] == "ro" else 0) | field_code(f.lo)
            if f.listed_id is not None and f.listed_id != computed:
                raise DescriptionError(f.line, f"field id 0x{f.listed_id:08X} differs from 0x{computed:08X} "
                                               f"computed from bits {f.lo}-{f.hi} and access (block ids add the offset)")
        for acc in raw.get("accessors", []):
            if not ACCESSOR_RE.match(acc):
                raise DescriptionError(self.src.line_of("block", i, r"^\s*accessors\s*="), f"unknown accessor '{acc}'")
        for r in self.registers:
            if first <= r.offset <= last:
                raise DescriptionError(line, f"block overlaps register 0x{r.offset:X}")
        for b in self.blocks:
            if not (last < b["first"] or first > b["last"]):
                raise DescriptionError(line, "blocks overlap")
        count = (last - first) // step + 1
        entry_base = len(self.entries["bits32"])
        for k in range(count):
            self.entries["bits32"].append((None, first + k * step, 0))
            self.entry_order.append(("bits32", entry_base + k))
        block = {"type": raw["type"], "first": first, "last": last, "step": step, "access": raw["access"],
                 "fields": fields, "accessors": set(raw.get("accessors", [])), "entry_base": entry_base,
                 "count": count, "name": raw.get("name", raw["type"][0].lower() + raw["type"][1:]), "line": line}
        if raw["type"] in self.types:
            raise DescriptionError(line, f"type {raw['type']} is already a register type")
        self.blocks.append(block)

    # ---- what each operation accepts
    def compute_operations(self):
        ops = {op: {} for op in OPS}

        def accept(op, ident, d, field, line):
            if ident in ops[op]:
                raise DescriptionError(line, f"id 0x{ident:08X} names two things in {op}")
            ops[op][ident] = (d, field)

        by_reg = {}
        for d in self.definitions:
            by_reg.setdefault(id(d.reg), []).append(d)
        for d in self.definitions:
            if d.reg.no_ids:
                continue
            fids = [(d.field_id(f) if d.side not in ("splitwrite", "splitread") else field_code(f.lo) | d.offset, n)
                    for n, f in enumerate(d.fields)]
            ops["describeFields"][d.whole_id] = (d, -1)
            if d.side == "splitread":
                write_def = [w for w in by_reg[id(d.reg)] if w.side == "splitwrite"][0]
                accept("read", WHOLE | d.offset, write_def, -1, d.line)
                accept("refresh", WHOLE | d.offset, write_def, -1, d.line)
                write_ids = {field_code(f.lo) | d.offset for f in write_def.fields}
                for ident, n in fids:
                    accept("read", ident, d, n, d.fields[n].line)
                    if ident not in write_ids:
                        accept("getShadow", ident, d, n, d.fields[n].line)
                continue
            if d.shadowed:
                accept("getShadow", d.whole_id, d, -1, d.line)
                for ident, n in fids:
                    accept("getShadow", ident, d, n, d.fields[n].line)
            if d.writable or d.side == "splitwrite":
                if d.shadowed:
                    accept("setShadow", d.whole_id, d, -1, d.line)
                    for ident, n in fids:
                        accept("setShadow", ident, d, n, d.fields[n].line)
                accept("write", d.whole_id, d, -1, d.line)
                for ident, n in fids:
                    accept("write", ident, d, n, d.fields[n].line)
                accept("flush", d.whole_id, d, -1, d.line)
            if d.readable:
                accept("read", d.whole_id, d, -1, d.line)
                for ident, n in fids:
                    accept("read", ident, d, n, d.fields[n].line)
                accept("refresh", d.whole_id, d, -1, d.line)
        self.ops = ops
        # Bulk orders follow the entries.
        def entry_pos(d):
            return self.entry_order.index((d.kind, d.entry))
        self.flush_order = sorted([d for d in self.definitions if d.shadowed and (d.writable or d.side == "splitwrite")],
                                  key=entry_pos)
        self.refresh_order = sorted([d for d in self.definitions if d.readable or d.side == "splitwrite"], key=entry_pos)

    def block_ids(self):
        """Every id the blocks accept, per operation (the catalogue lists them; the map decodes by arithmetic)."""
        out = {op: [] for op in OPS}
        for b in self.blocks:
            ro = b["access"] == "ro"
            side = READ_SIDE if ro else 0
            for k in range(b["count"]):
                off = b["first"] + k * b["step"]
                entry = b["entry_base"] + k
                whole = WHOLE | side | off
                fids = [(side | field_code(f.lo) | off, n) for n, f in enumerate(b["fields"])]
                accepts = {"getShadow": True, "setShadow": not ro, "write": not ro, "read": b["access"] != "wo"}
                for op, ok in accepts.items():
                    if ok:
                        out[op].append((whole, b, entry, -1, off))
                        out[op].extend((i, b, entry, n, off) for i, n in fids)
                if not ro:
                    out["flush"].append((whole, b, entry, -1, off))
                if b["access"] != "wo":
                    out["refresh"].append((whole, b, entry, -1, off))
                out["describeFields"].append((whole, b, entry, -1, off))
        return out

    def counts(self):
        block_ids = self.block_ids()
        block_regs = sum(b["count"] for b in self.blocks)
        writable_blocks = sum(b["count"] for b in self.blocks if b["access"] != "ro")
        readable_blocks = sum(b["count"] for b in self.blocks if b["access"] != "wo")
        c = {op: len(self.ops[op]) + len(block_ids[op]) for op in OPS}
        c["entries"] = sum(len(v) for v in self.entries.values())
        c["definitions"] = len(self.definitions) + block_regs
        c["writable"] = len([d for d in self.definitions if d.writable or d.side == "splitwrite"]) + writable_blocks
        c["readable"] = len([d for d in self.definitions if d.readable or d.side == "splitwrite"]) + readable_blocks
        return c

    def check_expect(self):
        counts = self.counts()
        for key, want in self.expect.items():
            if counts[key] != want:
                raise DescriptionError(self.src.line_of("map", 0, r"^\s*expect\s*="),
                                       f"expect {key} = {want}, but the description gives {counts[key]}")


# ---------------------------------------------------------------------------------------------
# Emitting C++

ENTRY_TYPES = {
    "window": {"bits8": "armgen::RegisterEntry8", "bits16": "armgen::RegisterEntry16", "bits32": "armgen::RegisterEntry",
               "direct": "armgen::DirectRegisterEntry"},
    "shadow": {"bits8": "armgen::RegisterShadow8", "bits16": "armgen::RegisterShadow16", "bits32": "armgen::RegisterShadow",
               "bits64": "armgen::RegisterShadow64"},
}
VALUE_TYPES = {0: "uint8_t", 1: "uint8_t", 2: "uint16_t", 3: "uint32_t"}
SHADOW_TYPES = {8: "uint8_t", 16: "uint16_t", 32: "uint32_t", 64: "uint64_t"}


class Writer:
    def __init__(self):
        self.lines = []

    def __call__(self, text=""):
        for part in text.split("\n"):
            self.lines.append(part)
        return len(self.lines)  # line number of the last line written

    def text(self):
        return "\n".join(self.lines) + "\n"


def header_path(desc):
    return desc.file.replace("\\", "/") + ".h"


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Emitter:
    def __init__(self, desc, all_maps):
        self.d = desc
        self.all = all_maps
        self.window = desc.backend == "window"
        self.etypes = ENTRY_TYPES["window" if self.window else "shadow"]
        for n in desc.nested:
            if n["map"] not in all_maps:
                raise DescriptionError(n["line"], f"nested map {n['map']} is not among the descriptions of this run")
            if all_maps[n["map"]].backend != "window":
                raise DescriptionError(n["line"], f"nested map {n['map']} is not a window map")

    def entry_type_of(self, d):
        return self.etypes[d.kind]

    # -- type accessors
    def type_items(self):
        """The register types and blocks, each with what its accessors need."""
        items = []
        for name, t in self.d.types.items():
            d0 = t["defs"][0]
            reg = t["regs"][0]
            writable = any(d.writable or d.side == "splitwrite" for d in t["defs"])
            readable = any(d.readable or d.side == "splitwrite" for d in t["defs"])
            items.append({"name": name, "defs": t["defs"], "reg": reg, "fields": d0.fields, "strobe": reg.strobe,
                          "accessors": t["accessors"], "writable": writable, "readable": readable})
        for b in self.d.blocks:
            items.append({"name": b["type"], "defs": None, "block": b, "fields": b["fields"], "strobe": 0,
                          "accessors": b["accessors"], "writable": b["access"] != "ro", "readable": b["access"] != "wo"})
        return items

    def emit_header(self):
        d = self.d
        w = Writer()
        w(f"// Generated by tools/gen_register_maps.py from {os.path.basename(d.path)}; do not edit.")
        w("#pragma once")
        w("")
        w("#include <cstdint>")
        w("")
        w('#include "armgen/register_map.h"')
        w('#include "armgen/window_engine.h"' if self.window else '#include "armgen/shadow_engine.h"')
        for n in d.nested:
            w(f'#include "{header_path(self.all[n["map"]])}"')
        w("")
        w(f"namespace {d.namespace} {{")
        w("")
        base = "armgen::WindowRegisterMap" if self.window else "armgen::ShadowRegisterMap"
        w(f"class {d.name} final : public {base} {{")
        w(" public:")
        w(f"  static constexpr const char* kFile = {cpp_string(d.file)};")
        w("")
        for item in self.type_items():
            w(f"  struct {item['name']} {{")
            for decl in self.accessor_decls(item):
                w(f"    {decl};")
            w("  };")
        w("")
        if self.window:
            w(f"  explicit {d.name}(armgen::MapWindow& window, uint32_t baseOffset = 0, uint32_t firstCoveredOffset = 0,")
            w(f"                    uint32_t coveredSpan = 0xFFFFFFFFu) noexcept;")
        elif d.backend == "chip":
            w(f"  explicit {d.name}(armgen::MapWindow& window) noexcept;")
        elif d.backend == "port":
            w(f"  explicit {d.name}(armgen::PortAccessor& port) noexcept;")
        else:
            w(f"  explicit {d.name}(armgen::I2CRegisterPort& port) noexcept;")
        w(f"  ~{d.name}() override = default;")
        w("")
        w("  void getShadow(uint32_t id, uint64_t* value, armgen::Status* status, uint32_t elementIndex = 0) noexcept override;")
        w("  void setShadow(uint32_t id, uint64_t value, armgen::Status* status, uint32_t elementIndex = 0) noexcept override;")
        w("  void read(uint32_t id, uint64_t* value, armgen::Status* status, uint32_t elementIndex = 0) noexcept override;")
        w("  void write(uint32_t id, uint64_t value, uint8_t force, armgen::Status* status, uint32_t elementIndex = 0) noexcept override;")
        w("  void flush(uint32_t id, uint8_t force, armgen::Status* status, uint32_t elementIndex = 0) noexcept override;")
        w("  void refresh(uint32_t id, armgen::Status* status, uint32_t elementIndex = 0) noexcept override;")
        w("  void describeFields(uint32_t id, uint32_t* count, uint32_t* valueClasses, uint64_t* masks,")
        w("                      armgen::Status* status) noexcept override;")
        w("  void flushAll(uint8_t force, armgen::Status* status) noexcept override;")
        w("  void refreshAll(armgen::Status* status) noexcept override;")
        w("  void invalidateAll() noexcept override;")
        w("  const char* getVersion() const noexcept override;")
        w("  const char* getOldestCompatibleVersion() const noexcept override;")
        if self.window:
            w("  void rebase() noexcept override;")
        w("")
        w("  // The map's tables (also what the catalogue lists).")
        w("  static const armgen::Layout& layout() noexcept;")
        w("")
        w("  // Entries, by name and by kind in entry order.")
        for kind in KINDS:
            for idx, (name, off, _) in enumerate(d.entries[kind]):
                if name is not None:
                    w(f"  {self.etypes[kind]}& {name}() noexcept {{ return {kind}_[{idx}]; }}")
        for b in d.blocks:
            w(f"  armgen::RegisterEntry& {b['name']}(uint32_t index) noexcept {{ return bits32_[{b['entry_base']} + index]; }}")
        for kind in KINDS:
            if d.entries[kind]:
                w(f"  {self.etypes[kind]}* {kind}Entries() noexcept {{ return {kind}_; }}")
                w(f"  static constexpr uint32_t k{kind[0].upper() + kind[1:]}Count = {len(d.entries[kind])};")
        for n in d.nested:
            w(f"  {self.all[n['map']].name}& {n['name']}() noexcept {{ return {n['name']}_; }}")
        w("")
        w(" private:")
        w(f"  {'armgen::window::Engine' if self.window else 'armgen::shadow::Engine'} engine() noexcept;")
        for kind in KINDS:
            if d.entries[kind]:
                w(f"  {self.etypes[kind]} {kind}_[{len(d.entries[kind])}];")
        for n in d.nested:
            w(f"  {self.all[n['map']].name} {n['name']}_;")
        w("};")
        w("")
        w(f"}}  // namespace {d.namespace}")
        return w.text()

    def entry_param(self, item):
        if item.get("block"):
            return "armgen::RegisterEntry"
        return self.entry_type_of(item["defs"][0])

    def writer_fields(self, item):
        return [f for f in item["fields"] if f.side in ("w", "rw")]

    def accessor_decls(self, item):
        return [sig for sig, _, _ in self.accessor_defs(item, declare=True)]

    def accessor_defs(self, item, declare=False):
        """(signature, body lines); bodies use __LINE__ where a check fails."""
        out = []
        e = self.entry_param(item)
        q = "" if declare else f"{self.d.name}::{item['name']}::"
        static = "static " if declare else ""
        defs = item["defs"]
        direct = defs is not None and defs[0].kind == "direct"
        separate_read = defs is not None and len(defs) == 2 and defs[1].side == "read"
        read_e = self.entry_type_of(defs[1]) if separate_read else e
        width = 32 if item.get("block") else item["reg"].width
        shadow_t = SHADOW_TYPES[width]
        offset = None if item.get("block") else item["reg"].offset
        strobe = item["strobe"]
        accs = set(item["accessors"])
        if direct:
            out.append((f"{static}void {q}write({e}& entry, {shadow_t} value, armgen::Status& status) noexcept",
                        [f"armgen::window::writeDirect(entry, {width}, value, status, {{kFile, __LINE__}});"], "write"))
            return out
        if item["writable"]:
            if self.window:
                body = [f"armgen::window::flushEntry(entry, status, force, 0x{strobe:X}ull, {{kFile, __LINE__}});"]
            else:
                body = [f"armgen::shadow::flushShadow(entry, kBackend, 0x{offset:X}u, 0x{strobe:X}ull, status, force);"]
            out.append((f"{static}void {q}flush({e}& entry, armgen::Status& status, uint8_t force) noexcept", body, "flush"))
        if item["readable"]:
            if self.window:
                body = ["armgen::window::refreshEntry(entry, status, {kFile, __LINE__});"]
            else:
                body = [f"armgen::shadow::refreshShadow(entry, kBackend, 0x{offset:X}u, status);"]
            out.append((f"{static}void {q}refresh({read_e}& entry, armgen::Status& status) noexcept", body, "refresh"))
        if "readValue" in accs:
            out.append((f"{static}{shadow_t} {q}readValue({read_e}& entry, armgen::Status& status) noexcept",
                        ["refresh(entry, status);", "return entry.%s;" % ("shadow" if self.window else "value")], None))
        for acc in ("writeValue", "write"):
            if acc in accs:
                out.append((f"{static}{e}& {q}{acc}({e}& entry, {shadow_t} value, armgen::Status& status, uint8_t force) noexcept",
                            [f"armgen::{'window' if self.window else 'shadow'}::storeShadow(entry, status, value);",
                             "flush(entry, status, force);", "return entry;"], None))
        wfields = self.writer_fields(item)
        engine_ns = "window" if self.window else "shadow"
        for acc in sorted(accs):
            m = ACCESSOR_RE.match(acc)
            if acc == "setTopByteAndFlush":
                top = [f for f in wfields if f.lo == 24 and f.hi == 31]
                if not top:
                    raise DescriptionError(item["reg"].line, "setTopByteAndFlush needs a field at bits 24-31")
                f = top[0]
                out.append((f"{static}{e}& {q}setTopByteAndFlush({e}& entry, uint8_t value, armgen::Status& status, uint8_t force) noexcept",
                            [f"armgen::{engine_ns}::setField(entry, status, value, {self.field_literal(f)});",
                             "flush(entry, status, force);", "return entry;"], None))
                continue
            if m is None or not m.group(2):
                continue
            kind, n = m.group(2), int(m.group(3))
            pool = item["fields"] if kind == "readField" else wfields
            if n >= len(pool):
                line = item["block"]["line"] if item.get("block") else item["reg"].line
                raise DescriptionError(line, f"{item['name']} has no field {n} for {acc}")
            f = pool[n]
            vt = VALUE_TYPES[value_class(f.width)]
            lit = self.field_literal(f)
            if kind == "setField":
                out.append((f"{static}{e}& {q}{acc}({e}& entry, {vt} value, armgen::Status& status) noexcept",
                            [f"return armgen::{engine_ns}::setField(entry, status, value, {lit});"], None))
            elif kind == "writeField":
                out.append((f"{static}{e}& {q}{acc}({e}& entry, {vt} value, armgen::Status& status, uint8_t force) noexcept",
                            [f"armgen::{engine_ns}::setField(entry, status, value, {lit});",
                             "flush(entry, status, force);", "return entry;"], None))
            else:
                sh = "shadow" if self.window else "value"
                out.append((f"{static}{vt} {q}{acc}({read_e}& entry, armgen::Status& status) noexcept",
                            ["refresh(entry, status);",
                             f"return static_cast<{vt}>(armgen::fieldValue({lit}, entry.{sh}));"], None))
        return out

    def field_literal(self, f):
        return (f"armgen::FieldDef{{0x{f.mask:X}ull, {f.lo}, {f.width}, {value_class(f.width)}, "
                f"armgen::Conversion::{f.conversion}}}")

    def emit_source(self):
        d = self.d
        w = Writer()
        w(f"// Generated by tools/gen_register_maps.py from {os.path.basename(d.path)}; do not edit.")
        w(f'#include "{header_path(d)}"')
        w("")
        w('#include "armgen/window_engine.h"' if self.window else '#include "armgen/shadow_engine.h"')
        w("")
        w(f"namespace {d.namespace} {{")
        if not self.window:
            w("namespace {")
            w(f"constexpr armgen::shadow::Backend kBackend = armgen::shadow::Backend::{d.backend};")
            w("}  // namespace")
        w("")
        lines = {}  # (type, accessor) -> line
        for item in self.type_items():
            w(f"// {item['name']}")
            for sig, body, role in self.accessor_defs(item):
                w(f"{sig} {{")
                for b in body:
                    n = w(f"  {b}")
                    if role and "__LINE__" in b:
                        lines[(item["name"], role)] = n
                    elif role and not self.window:
                        lines[(item["name"], role)] = n
                w("}")
            w("")
        # tables
        w("namespace {")
        w("")
        field_index = {}
        flat = []

        def add_fields(key, fields):
            field_index[key] = len(flat)
            flat.extend(fields)

        for dd in d.definitions:
            add_fields(("def", dd.index), dd.fields)
        for bi, b in enumerate(d.blocks):
            add_fields(("block", bi), b["fields"])
        w("constexpr armgen::FieldDef kFields[] = {")
        if not flat:
            w("    {0, 0, 0, 0, armgen::Conversion::lowBits},")
        for f in flat:
            w(f"    {self.field_literal(f)[len('armgen::FieldDef'):]},")
        w("};")
        w("")
        w("constexpr armgen::Definition kDefinitions[] = {")
        for dd in d.definitions:
            tname = dd.reg.type
            if dd.kind == "direct":
                fl = lines.get((tname, "write"), 0)
                rl = 0
            else:
                fl = lines.get((tname, "flush"), 0)
                rl = lines.get((tname, "refresh"), 0)
            w(f"    {{0x{dd.offset:X}u, {dd.width}, armgen::EntryKind::{dd.kind}, {dd.entry}, {field_index[('def', dd.index)]}, "
              f"{len(dd.fields)}, 0x{dd.strobe:X}ull, {fl}, {rl}, __LINE__}},")
        if not d.definitions:
            w("    {0, 32, armgen::EntryKind::bits32, 0, 0, 0, 0, 0, 0, 0},")
        w("};")
        w("")
        for op in OPS:
            hits = sorted(d.ops[op].items())
            w(f"constexpr armgen::IdHit k{op[0].upper() + op[1:]}Ids[] = {{")
            for ident, (dd, field) in hits:
                w(f"    {{0x{ident:08X}u, {dd.index}, {field}}},")
            if not hits:
                w("    {0, 0, -1},")
            w("};")
        w("")
        w("constexpr uint16_t kFlushOrder[] = {" + ", ".join(str(x.index) for x in d.flush_order or []) +
          ("" if d.flush_order else "0") + "};")
        w("constexpr uint16_t kRefreshOrder[] = {" + ", ".join(str(x.index) for x in d.refresh_order or []) +
          ("" if d.refresh_order else "0") + "};")
        w("")
        w("constexpr armgen::Block kBlocks[] = {")
        for bi, b in enumerate(d.blocks):
            w(f"    {{0x{b['first']:X}u, 0x{b['last']:X}u, {b['step']}u, {b['entry_base']}, 32, {1 if b['access'] == 'ro' else 0}, "
              f"{1 if b['access'] != 'ro' else 0}, {1 if b['access'] != 'wo' else 0}, {field_index[('block', bi)]}, "
              f"{len(b['fields'])}, 0x0ull, {lines.get((b['type'], 'flush'), 0)}, {lines.get((b['type'], 'refresh'), 0)}, __LINE__}},")
        if not d.blocks:
            w("    {0, 0, 4, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0},")
        w("};")
        w("")
        for kind in KINDS:
            listed = [(o, init) for (name, o, init) in d.entries[kind] if name is not None]
            w(f"constexpr armgen::EntryInit k{kind}Inits[] = {{" +
              ", ".join(f"{{0x{o:X}u, 0x{init:X}ull}}" for o, init in listed) + ("" if listed else "{0, 0}") + "};")
        w("")
        w("constexpr armgen::Layout kLayout{")
        w(f"    {d.name}::kFile, kDefinitions, {len(d.definitions)}, kFields,")
        w("    {" + ", ".join(f"{{k{op[0].upper() + op[1:]}Ids, {len(d.ops[op])}}}" for op in OPS) + "},")
        w(f"    kFlushOrder, {len(d.flush_order)}, kRefreshOrder, {len(d.refresh_order)},")
        w(f"    kBlocks, {len(d.blocks)},")
        w("    {" + ", ".join(f"k{k}Inits" for k in KINDS) + "},")
        w("    {" + ", ".join(str(len([e for e in d.entries[k] if e[0] is not None])) for k in KINDS) + "},")
        w("    {" + ", ".join(str(len(d.entries[k])) for k in KINDS) + "}};")
        w("")
        w(f"constexpr const char kVersion[] = {cpp_string(d.version)};")
        w(f"constexpr const char kOldest[] = {cpp_string(d.oldest)};")
        w("")
        w("}  // namespace")
        w("")
        ptr = {k: (f"{k}_" if d.entries[k] else "nullptr") for k in KINDS}
        if self.window:
            nested_init = "".join(f",\n      {n['name']}_(window, 0x{n['base_offset']:X}u, 0, 0xFFFFFFFFu)" for n in d.nested)
            w(f"{d.name}::{d.name}(armgen::MapWindow& window, uint32_t baseOffset, uint32_t firstCoveredOffset,")
            w(f"    uint32_t coveredSpan) noexcept")
            w(f"    : armgen::WindowRegisterMap(window, baseOffset, firstCoveredOffset, coveredSpan){nested_init} {{")
            w("  engine().layOut(false);")
            w("}")
            w("")
            w(f"armgen::window::Engine {d.name}::engine() noexcept {{")
            w(f"  return armgen::window::Engine(kLayout, armgen::window::Entries{{{ptr['bits8']}, {ptr['bits16']}, {ptr['bits32']}, {ptr['direct']}}}, *this);")
            w("}")
        else:
            arg = {"chip": "armgen::MapWindow& window", "port": "armgen::PortAccessor& port", "i2c": "armgen::I2CRegisterPort& port"}[d.backend]
            pname = "window" if d.backend == "chip" else "port"
            w(f"{d.name}::{d.name}({arg}) noexcept : armgen::ShadowRegisterMap({pname}) {{")
            w("  engine().initialise(*this);")
            w("}")
            w("")
            w(f"armgen::shadow::Engine {d.name}::engine() noexcept {{")
            w(f"  return armgen::shadow::Engine(kLayout, armgen::shadow::Shadows{{{ptr['bits8']}, {ptr['bits16']}, {ptr['bits32']}, {ptr['bits64']}}}, kBackend);")
            w("}")
        w("")
        w(f"const armgen::Layout& {d.name}::layout() noexcept {{ return kLayout; }}")
        w("")
        n = d.name
        w(f"void {n}::getShadow(uint32_t id, uint64_t* value, armgen::Status* status, uint32_t) noexcept {{")
        w("  engine().getShadow(id, value, *status, __LINE__);")
        w("}")
        w(f"void {n}::setShadow(uint32_t id, uint64_t value, armgen::Status* status, uint32_t) noexcept {{")
        w("  engine().setShadow(id, value, *status, __LINE__);")
        w("}")
        w(f"void {n}::read(uint32_t id, uint64_t* value, armgen::Status* status, uint32_t) noexcept {{")
        w("  engine().read(id, value, *status, __LINE__);")
        w("}")
        w(f"void {n}::write(uint32_t id, uint64_t value, uint8_t force, armgen::Status* status, uint32_t) noexcept {{")
        w("  engine().write(id, value, force, *status, __LINE__);")
        w("}")
        w(f"void {n}::flush(uint32_t id, uint8_t force, armgen::Status* status, uint32_t) noexcept {{")
        w("  engine().flush(id, force, *status, __LINE__);")
        w("}")
        w(f"void {n}::refresh(uint32_t id, armgen::Status* status, uint32_t) noexcept {{")
        w("  engine().refresh(id, *status, __LINE__);")
        w("}")
        w(f"void {n}::describeFields(uint32_t id, uint32_t* count, uint32_t* valueClasses, uint64_t* masks,")
        w(f"                         armgen::Status* status) noexcept {{")
        w("  engine().describeFields(id, count, valueClasses, masks, *status, __LINE__);")
        w("}")
        w(f"void {n}::flushAll(uint8_t force, armgen::Status* status) noexcept {{")
        w("  if (status->isFatal()) return;")
        w("  engine().flushAll(force, *status);")
        for nn in d.nested:
            w("  {")
            w("    armgen::Status local;")
            w(f"    {nn['name']}_.flushAll(force, &local);")
            w("    status->merge(local);")
            w("  }")
        w("}")
        w(f"void {n}::refreshAll(armgen::Status* status) noexcept {{")
        w("  if (status->isFatal()) return;")
        w("  engine().refreshAll(*status);")
        for nn in d.nested:
            w("  {")
            w("    armgen::Status local;")
            w(f"    {nn['name']}_.refreshAll(&local);")
            w("    status->merge(local);")
            w("  }")
        w("}")
        w(f"void {n}::invalidateAll() noexcept {{")
        w("  engine().invalidateAll();")
        for nn in d.nested:
            w(f"  {nn['name']}_.invalidateAll();")
        w("}")
        w(f"const char* {n}::getVersion() const noexcept {{ return kVersion; }}")
        w(f"const char* {n}::getOldestCompatibleVersion() const noexcept {{ return kOldest; }}")
        if self.window:
            w(f"void {n}::rebase() noexcept {{")
            w("  engine().layOut(true);")
            for nn in d.nested:
                w(f"  {nn['name']}_.rebase();")
            w("}")
        w("")
        w(f"}}  // namespace {d.namespace}")
        return w.text()

    def catalogue(self):
        d = self.d
        entry_pos = {key: i for i, key in enumerate(d.entry_order)}

        def field_json(f, ident):
            return {"id": ident, "mask": f.mask, "shift": f.lo, "width": f.width, "value_class": value_class(f.width),
                    "conversion": f.conversion}

        def hit_json(ident, dd, field):
            out = {"id": ident, "offset": dd.offset, "width": dd.width, "kind": dd.kind, "entry": dd.entry,
                   "entry_position": entry_pos[(dd.kind, dd.entry)], "definition": dd.whole_id, "field": field,
                   "strobe": dd.strobe}
            if field >= 0:
                f = dd.fields[field]
                out.update({"mask": f.mask, "shift": f.lo, "field_width": f.width,
                            "value_class": value_class(f.width), "conversion": f.conversion})
            else:
                out.update({"mask": (1 << dd.width) - 1, "shift": 0, "field_width": dd.width,
                            "value_class": value_class(dd.width), "conversion": "whole"})
            return out

        ops = {}
        for op in OPS:
            ops[op] = [hit_json(i, dd, f) for i, (dd, f) in sorted(d.ops[op].items())]
        for op, items in d.block_ids().items():
            for ident, b, entry, field, off in items:
                out = {"id": ident, "offset": off, "width": 32, "kind": "bits32", "entry": entry,
                       "entry_position": entry_pos[("bits32", entry)], "definition": WHOLE | off | (READ_SIDE if b["access"] == "ro" else 0),
                       "field": field, "strobe": 0}
                if field >= 0:
                    f = b["fields"][field]
                    out.update({"mask": f.mask, "shift": f.lo, "field_width": f.width,
                                "value_class": value_class(f.width), "conversion": f.conversion})
                else:
                    out.update({"mask": 0xFFFFFFFF, "shift": 0, "field_width": 32, "value_class": 3, "conversion": "whole"})
                ops[op].append(out)
        describe = {}
        for dd in d.definitions:
            if not dd.reg.no_ids:
                describe["0x%08X" % dd.whole_id] = [[value_class(f.width), f.mask] for f in dd.fields]
        for b in d.blocks:
            fl = [[value_class(f.width), f.mask] for f in b["fields"]]
            for k in range(b["count"]):
                describe["0x%08X" % (WHOLE | (READ_SIDE if b["access"] == "ro" else 0) | (b["first"] + k * b["step"]))] = fl
        entries = []
        for kind, idx in d.entry_order:
            name, off, init = d.entries[kind][idx]
            entries.append({"kind": kind, "index": idx, "offset": off, "initial": init, "name": name})
        bo = lambda defs: [{"offset": x.offset, "width": x.width, "kind": x.kind, "entry": x.entry} for x in defs]
        flush_order = bo(d.flush_order)
        refresh_order = bo(d.refresh_order)
        for b in d.blocks:
            regs = [{"offset": b["first"] + k * b["step"], "width": 32, "kind": "bits32", "entry": b["entry_base"] + k}
                    for k in range(b["count"])]
            if b["access"] != "ro":
                flush_order += regs
            if b["access"] != "wo":
                refresh_order += regs
        return {"name": d.name, "file": d.file, "backend": d.backend, "version": d.version, "oldest": d.oldest,
                "counts": d.counts(), "entries": entries, "operations": ops, "describe": describe,
                "flush_order": flush_order, "refresh_order": refresh_order,
                "nested": [{"map": n["map"], "base_offset": n["base_offset"], "name": n["name"]} for n in d.nested]}


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    parser = argparse.ArgumentParser(prog="gen_register_maps.py")
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("descriptions", nargs="+")
    args = parser.parse_args(argv)
    maps = {}
    current = None
    try:
        for path in args.descriptions:
            current = path
            desc = MapDescription(path)
            if desc.name in maps:
                raise DescriptionError(1, f"map {desc.name} is described twice")
            maps[desc.name] = desc
        for desc in maps.values():
            current = desc.path
            em = Emitter(desc, maps)
            base = os.path.join(args.out_dir, os.path.dirname(header_path(desc)), desc.name)
            write_if_changed(base + ".h", em.emit_header())
            write_if_changed(base + ".cpp", em.emit_source())
            write_if_changed(base + ".json", json.dumps(em.catalogue(), indent=1) + "\n")
    except DescriptionError as e:
        print(f"gen_register_maps.py: error: {current}:{e.line}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
