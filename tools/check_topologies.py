#!/usr/bin/env python3
"""Checks the installed topology data before it is used.

Reads every .top and .shw file the way the switching library reads them (the INI rules with
case-sensitive names, merged duplicates, trimmed and unquoted values, joined "Line" runs, then
the topology and relay-name rules), and checks the design of the installed set against
data/topology/models.json:
  - C = banks x (rows + columns) for muxes and rows + columns for matrices; R and X as designed;
  - hardware ids unique, below 1024 and in relay groups 0..H;
  - InitialState Open and Close disjoint and together every relay; Close within the drive limit;
  - a relay used by two channel pairs only within one mux group;
  - topology, channel and relay names of at most 31 characters.

Usage: check_topologies.py --data-dir DIR [--stamp FILE] models.json
       check_topologies.py --self-test --data-dir DIR models.json
"""

import argparse
import json
import os
import sys

WHITE = " \t\v\f"          # the INI library's white space
LOCALE_WHITE = " \t\n\v\f\r"  # white space of name lists and pair keys
MAX_NAME = 31


class FileError(Exception):
    def __init__(self, code, text):
        super().__init__("%s (0x%08X)" % (text, code & 0xFFFFFFFF))
        self.code = code


# ---------------------------------------------------------------- INI reading


def ini_lines(data):
    """Lines as the INI library splits them: LF, CR or NUL end a line; the other half of a
    CR LF or LF CR pair is skipped when it is the first character of the next line."""
    remembered = "\0"
    line = []
    first = True
    for ch in data:
        if first:
            first = False
            if ch in "\n\r\0" and ch != remembered:
                continue
        if ch in "\n\r\0":
            yield "".join(line)
            line = []
            remembered = ch
            first = True
        else:
            line.append(ch)
    if line:
        yield "".join(line)


def parse_ini(path):
    """Sections as an ordered dict of ordered dicts (name -> value), as the library builds them."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] in (b"\xff\xfe\x00\x00", b"\x00\x00\xfe\xff") or raw[:2] in (b"\xff\xfe", b"\xfe\xff"):
        raise FileError(-3, "IniReadFromFile failed.")
    if raw[:3] == b"\xef\xbb\xbf":
        raw = raw[3:]
    text = raw.decode("latin-1")  # 8-bit text, names compared as bytes
    sections = {}
    current = None
    for line in ini_lines(text):
        s = line.lstrip(WHITE)
        if not s or s[0] == ";":
            continue
        if s[0] == "[":
            end = s.find("]")
            name = s[1:end].strip(WHITE) if end >= 0 else ""
            if not name:
                continue
            current = sections.setdefault(name, {})
            continue
        eq = s.find("=")
        if eq <= 0:
            continue
        key = s[:eq].rstrip(WHITE)
        value = s[eq + 1:].strip(WHITE)
        if not key or not value:
            continue
        if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
            value = value[1:-1]
        if current is None:
            continue
        current[key] = value
    return {name: join_runs(items) for name, items in sections.items()}


def run_number(key):
    pos = key.find(" Line")
    if pos < 0:
        return None
    digits = key[pos + 5:]
    if not digits or not digits.isdigit() or not digits.isascii() or int(digits) > 0x7FFFFFFF:
        return None
    return key[:pos], int(digits)


def join_runs(items):
    out = []
    pending = list(items.items())
    i = 0
    while i < len(pending):
        key, value = pending[i]
        run = run_number(key)
        if run and run[1] == 1:
            joined = value
            j = i + 1
            while j < len(pending):
                nxt = run_number(pending[j][0])
                if not nxt or nxt[1] == 1:
                    break
                joined += pending[j][1]
                j += 1
            out.append((run[0], joined))
            i = j
        else:
            out.append((key, value))
            i += 1
    result = {}
    for key, value in out:
        result[key] = unescape(value)
    return result


def unescape(value):
    out, i = [], 0
    while i < len(value):
        ch = value[i]
        if ch == "\\":
            if i + 1 >= len(value):
                break
            nxt = value[i + 1]
            out.append({"n": "\n", "t": "\t"}.get(nxt, nxt))
            i += 2
        else:
            out.append(ch)
            i += 1
    return "".join(out)


def name_list(value):
    return [p.strip(LOCALE_WHITE) for p in value.split(",") if p.strip(LOCALE_WHITE)]


# ---------------------------------------------------------------- file rules


def index_map(names, what):
    seen, result = {}, {}
    for n, name in enumerate(names):
        if name.lower() in seen:
            raise FileError(0xBFFA500A - 2**32, "Name: '%s' already exists in map (%s)" % (name, what))
        seen[name.lower()] = n
        result[name] = n
    return result


def lookup(mapping, name):
    if name not in mapping:
        raise FileError(0xBFFA500B - 2**32, "Name: '%s' does not have a matching index" % name)
    return mapping[name]


def relay_set(value, relays):
    result = set()
    for piece in name_list(value):
        index = lookup(relays, piece)
        if index in result:
            raise FileError(0xBFFA5021 - 2**32, "More than one entry of a relay name is not allowed.")
        result.add(index)
    return result


def read_switch_names(path):
    sections = parse_ini(path)
    if "SwitchNames" not in sections:
        raise FileError(0xBFFA5007 - 2**32, "Section does not exist.")
    names, ids = [], []
    for key, value in sections["SwitchNames"].items():
        if not (value.lstrip("+-").isdigit() and value.lstrip("+-").isascii()) or value[1:].startswith(("+", "-")):
            raise FileError(-1, "bad cast: %s = %s" % (key, value))
        number = int(value.lstrip("+-"))
        if number > 65535:
            raise FileError(-1, "bad cast: %s = %s" % (key, value))
        names.append(key)
        ids.append((-number) % 65536 if value.startswith("-") else number)
    if len(set(names)) != len(names) or len(set(ids)) != len(ids):
        raise FileError(0xBFFA5029 - 2**32, "Duplicate relay name or hardware id.")
    return index_map(names, "relays"), ids


def read_pairs(sections, name, channels, relays):
    result = {}
    for key, value in sections.get(name, {}).items():
        pieces = key.split("->")
        if len(pieces) != 2:
            raise FileError(0xBFFA501F - 2**32, "Only two channel names separated by -> are allowed.")
        second = pieces[1].strip(LOCALE_WHITE)
        first = pieces[0].strip(LOCALE_WHITE)
        if not first or not second:
            raise FileError(0xBFFA5004 - 2**32, "Variable name: name")
        b = lookup(channels, second)
        a = lookup(channels, first)
        entry = (min(a, b), max(a, b))
        rs = relay_set(value, relays)
        if entry in result:
            raise FileError(0xBFFA501E - 2**32, "More than one entry of a channel pair is not allowed.")
        result[entry] = rs
    return result


def read_mux(sections, name, channels):
    result = {}
    for key, value in sections.get(name, {}).items():
        group = set()
        for piece in name_list(value):
            index = lookup(channels, piece)
            if index in group:
                raise FileError(0xBFFA5022 - 2**32, "More than one entry of a channel name is not allowed.")
            group.add(index)
        if not group:
            raise FileError(0xBFFA5020 - 2**32, "Empty channel list in mux list section.")
        k = lookup(channels, key)
        if k in result:
            raise FileError(0xBFFA5020 - 2**32,
                            "More than one entry of a channel name is not allowed in a mux list section.")
        result[k] = group
    return result


def read_topology(path, relays):
    sections = parse_ini(path)
    if "ChannelList" not in sections:
        raise FileError(0xBFFA5007 - 2**32, "Section does not exist.")
    if "Names" not in sections["ChannelList"]:
        raise FileError(0xBFFA5009 - 2**32, "Section is not properly formatted.")
    names = name_list(sections["ChannelList"]["Names"])
    if not names:
        raise FileError(0xBFFA501C - 2**32, "Channel list is empty.")
    channels = index_map(names, "channels")
    if "InitialState" not in sections:
        raise FileError(0xBFFA5007 - 2**32, "Section does not exist.")
    init = sections["InitialState"]
    topo = {"names": names, "channels": channels,
            "open": relay_set(init.get("Open", ""), relays),
            "close": relay_set(init.get("Close", ""), relays)}
    topo["connections"] = read_pairs(sections, "ConnectionList", channels, relays)
    if not topo["connections"]:
        raise FileError(0xBFFA501D - 2**32, "Connection list is empty.")
    for key, section in (("lazyOpen", "LazyOpenConectionList"), ("lazyClose", "LazyCloseConectionList"),
                         ("initiallyConnected", "InitiallyConnectedChannelState")):
        topo[key] = read_pairs(sections, section, channels, relays)
    for key in ("lazyOpen", "lazyClose", "initiallyConnected"):
        if not set(topo[key]) <= set(topo["connections"]):
            raise FileError(0xBFFA5028 - 2**32,
                            "Invalid data in either LazyOpen, LazyClose or InitiallyConnected channel lists.")
    topo["mux"] = read_mux(sections, "MuxList", channels)
    topo["sections"] = sections
    return topo


# ---------------------------------------------------------------- design rules


def check_model(data_dir, model):
    """Returns a list of problems of one model's files."""
    problems = []
    name = model["model"]
    x, h, limit = model["relayCount"], model["highestRelayGroup"], model["relayDriveLimit"]
    relays, ids = read_switch_names(os.path.join(data_dir, name, name + ".shw"))
    if len(ids) != x:
        problems.append("%s: %d relays, expected X = %d" % (name, len(ids), x))
    for relay_name, hw in zip(relays, ids):
        if hw >= 1024 or hw // 4 > h:
            problems.append("%s: %s has hardware id %d outside groups 0..%d" % (name, relay_name, hw, h))
        if len(relay_name) > MAX_NAME:
            problems.append("%s: relay name %s longer than %d" % (name, relay_name, MAX_NAME))
    for shape in model["topologies"]:
        full = "%s/%s" % (name, shape["name"])
        where = full + ": "
        if len(full) > MAX_NAME:
            problems.append(where + "topology name longer than %d characters" % MAX_NAME)
        t = read_topology(os.path.join(data_dir, name, shape["name"] + ".top"), relays)
        if "InitiallyConnectedChannelState" in t["sections"]:
            problems.append(where + "the installed set has no initially connected channels")
        is_matrix = model["layout"] == "matrix"
        rows, cols, banks = shape["rows"], shape["columns"], shape["banks"]
        want_c = rows + cols if is_matrix else banks * (rows + cols)
        want_r = rows * cols if is_matrix else banks * cols
        if len(t["names"]) != want_c:
            problems.append(where + "C = %d, expected %d" % (len(t["names"]), want_c))
        if len(t["connections"]) != want_r:
            problems.append(where + "R = %d, expected %d" % (len(t["connections"]), want_r))
        for channel in t["names"]:
            if len(channel) > MAX_NAME:
                problems.append(where + "channel name %s too long" % channel)
        if t["open"] & t["close"]:
            problems.append(where + "relays both open and closed initially")
        if t["open"] | t["close"] != set(range(len(ids))):
            problems.append(where + "InitialState does not name every relay")
        widest = max(len(r) for r in t["connections"].values())
        widest += max([len(r) for r in t["lazyClose"].values()] or [0])
        if len(t["close"]) + widest > limit:
            problems.append(where + "Close plus a connection drives %d relays, limit %d"
                            % (len(t["close"]) + widest, limit))
        if not is_matrix and len(t["mux"]) != banks:
            problems.append(where + "%d mux groups, expected %d" % (len(t["mux"]), banks))
        problems += check_sharing(where, t)
    return problems


def check_sharing(where, t):
    group_of = {}
    for key, members in t["mux"].items():
        for ch in members | {key}:
            group_of[ch] = key
    users = {}
    for lst in ("connections", "lazyOpen", "lazyClose"):
        for pair, rs in t[lst].items():
            for r in rs:
                users.setdefault(r, set()).add(pair)
    problems = []
    for r, pairs in sorted(users.items()):
        if len(pairs) < 2:
            continue
        groups = {group_of.get(ch) for pair in pairs for ch in pair}
        if None in groups or len(groups) != 1:
            problems.append(where + "relay index %d shared by pairs outside one mux group" % r)
    if t["close"] & set(users):
        problems.append(where + "a relay closed at reset is also switched by a channel pair")
    return problems


def check_all(data_dir, models):
    problems = []
    for model in models:
        try:
            problems += check_model(data_dir, model)
        except FileError as e:
            problems.append("%s: %s" % (model["model"], e))
        except OSError as e:
            problems.append("%s: %s" % (model["model"], e))
    return problems


# ---------------------------------------------------------------- self test


def self_test(data_dir, models):
    """Each broken copy of the data must be refused: shows that the checks can fail."""
    import shutil
    import tempfile

    def edit(rel, old, new):
        def apply(root, _models_copy):
            path = os.path.join(root, rel)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if old not in text:
                raise AssertionError("self test cannot find %r in %s" % (old, rel))
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(old, new, 1))
        return apply

    def limit(model_name, value):
        def apply(_root, models_copy):
            next(m for m in models_copy if m["model"] == model_name)["relayDriveLimit"] = value
        return apply

    def rename(model_name, old, new):
        def apply(root, models_copy):
            os.rename(os.path.join(root, model_name, old + ".top"), os.path.join(root, model_name, new + ".top"))
            model = next(m for m in models_copy if m["model"] == model_name)
            next(t for t in model["topologies"] if t["name"] == old)["name"] = new
        return apply

    cases = [
        ("duplicate hardware id", edit("TK31/TK31.shw", "K1 = 205", "K1 = 204")),
        ("id outside the groups", edit("TK33/TK33.shw", "K0 = 216", "K0 = 1030")),
        ("unknown relay", edit("TK12/2-Wire 64x1 Mux.top", "ch0->com0 = K0", "ch0->com0 = K999")),
        ("pair not in ConnectionList",
         edit("TK31/Quad 4x1 Mux.top", "[LazyOpenConectionList]\n", "[LazyOpenConectionList]\nch0->com1 = K3\n")),
        ("relay shared across groups",
         edit("TK12/2-Wire Sixteen 4x1 Mux.top", "ch4->com1 = K4", "ch4->com1 = K0")),
        ("relay closed at reset and switched",
         edit("TK31/Quad 4x1 Mux.top", "Open Line1 = K0, ", "Close = K0\nOpen Line1 = ")),
        ("Close beyond the drive limit", limit("TK12", 15)),
        ("missing InitialState", edit("TK21/2-Wire 4x64 Matrix.top", "[InitialState]", "[Initial]")),
        ("wrong channel count", edit("TK22/2-Wire 8x32 Matrix.top", "c31\n", "c31, c32\n")),
        ("topology name too long", rename("TK33", "16x1 Mux", "16x1 Mux with a much longer name")),
    ]
    failures = 0
    for label, apply in cases:
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, "topology")
            shutil.copytree(data_dir, copy)
            models_copy = json.loads(json.dumps(models))
            apply(copy, models_copy)
            if not check_all(copy, models_copy):
                print("self test: broken data passed: " + label, file=sys.stderr)
                failures += 1
    return failures


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--data-dir", required=True)
    parser.add_argument("--stamp")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("models")
    args = parser.parse_args(argv)
    with open(args.models, encoding="utf-8") as f:
        models = json.load(f)["models"]
    problems = check_all(args.data_dir, models)
    for p in problems:
        print("topology data: " + p, file=sys.stderr)
    if problems:
        return 1
    if args.self_test:
        return 1 if self_test(args.data_dir, models) else 0
    if args.stamp:
        with open(args.stamp, "w", encoding="utf-8") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
