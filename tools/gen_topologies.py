#!/usr/bin/env python3
"""Writes the installed topology files (.top) and relay-name files (.shw).

Input: data/topology/models.json. Output: <out-dir>/<MODEL>/<topology>.top and <MODEL>.shw.
With --list, prints the relative paths it would write (one per line) and writes nothing.

Relay K<n> of a model with X relays and highest relay group H has the hardware id
4*(H+1) - 4*ceil(X/4) + n: dense from 0 when the relays fill every group, right-aligned
into the last groups otherwise.
"""

import argparse
import json
import math
import os
import sys

NAMES_PER_LINE = 16


def load_models(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)["models"]


def hardware_ids(model):
    x = model["relayCount"]
    h = model["highestRelayGroup"]
    first = 4 * (h + 1) - 4 * math.ceil(x / 4)
    return [first + n for n in range(x)]


def relay(n):
    return "K%d" % n


class Topology:
    """One topology in the shape the file is written from."""

    def __init__(self, model, topo):
        self.model = model
        self.topo = topo
        self.channels = []
        self.close = []
        self.connections = []  # (a, b, [relay indices]) in file order
        self.lazy_open = []
        self.lazy_close = []
        self.mux_list = []  # (key channel, [channels])

    def open_relays(self):
        closed = set(self.close)
        return [n for n in range(self.model["relayCount"]) if n not in closed]


def mux_channels(t, topo):
    banks, width = topo["banks"], topo["columns"]
    count = banks * width
    t.channels = ["ch%d" % i for i in range(count)] + ["com%d" % b for b in range(banks)]
    t.mux_list = [("com%d" % b, ["ch%d" % i for i in range(b * width, (b + 1) * width)])
                  for b in range(banks)]
    return count, width


def join_tree_close(first, sub_banks, banks):
    """Relays of the binary tree that join sub-banks into the topology's banks.

    Level l of the tree has sub_banks >> (l+1) relays; a bank of 2^k sub-banks needs levels 0..k-1.
    """
    levels_needed = int(math.log2(sub_banks // banks))
    close, offset, per_level = [], first, sub_banks // 2
    for level in range(int(math.log2(sub_banks))):
        if level < levels_needed:
            close.extend(range(offset, offset + per_level))
        offset += per_level
        per_level //= 2
    return close


def layout_mux_with_join_tree(model, topo):
    t = Topology(model, topo)
    count, width = mux_channels(t, topo)
    for i in range(count):
        t.connections.append(("ch%d" % i, "com%d" % (i // width), [i]))
    t.close = join_tree_close(model["joinTreeFirst"], model["subBanks"], topo["banks"])
    return t


def layout_two_pole_mux_with_bus_select(model, topo):
    # K{k} carries ch{2k} on bus A and ch{2k+1} on bus B of its sub-bank; each sub-bank has
    # one select relay per bus. Opening the other bus first gives break-before-make.
    t = Topology(model, topo)
    count, width = mux_channels(t, topo)
    sub_bank_size = count // model["subBanks"]
    for i in range(count):
        pair = ("ch%d" % i, "com%d" % (i // width))
        sel = model["busSelectFirst"] + 2 * (i // sub_bank_size)
        own, other = (sel, sel + 1) if i % 2 == 0 else (sel + 1, sel)
        t.connections.append(pair + ([i // 2],))
        t.lazy_open.append(pair + ([other],))
        t.lazy_close.append(pair + ([own],))
    t.close = join_tree_close(model["joinTreeFirst"], model["subBanks"], topo["banks"])
    return t


def layout_mux_with_bus_halves(model, topo):
    t = Topology(model, topo)
    count, width = mux_channels(t, topo)
    hi, lo_hi, lo = model["busHighToCom"], model["busLowToComHigh"], model["busLowToComLow"]
    if topo["wires"] == 2:
        for i in range(count):
            t.connections.append(("ch%d" % i, "com0", [i]))
        t.close = [hi, lo]
    else:
        # Each channel relay carries an even channel on the high bus and an odd one on the
        # low bus; the bus relays pick the half that reaches the common line.
        for i in range(count):
            pair = ("ch%d" % i, "com%d" % (i // width))
            own, other = (hi, lo_hi) if i % 2 == 0 else (lo_hi, hi)
            t.connections.append(pair + ([i // 2],))
            t.lazy_open.append(pair + ([other],))
            t.lazy_close.append(pair + ([own],))
    return t


def layout_matrix(model, topo):
    t = Topology(model, topo)
    rows, cols = topo["rows"], topo["columns"]
    t.channels = ["r%d" % r for r in range(rows)] + ["c%d" % c for c in range(cols)]
    for r in range(rows):
        for c in range(cols):
            t.connections.append(("r%d" % r, "c%d" % c, [r * cols + c]))
    return t


def layout_spdt_tree(model, topo):
    # Latching SPDT relays form one binary tree per bank, node 1 at the common line, node n
    # feeding nodes 2n (released) and 2n+1 (driven). A channel's path drives the nodes where
    # its index has a 1 bit and needs the others released.
    t = Topology(model, topo)
    count, width = mux_channels(t, topo)
    depth = int(math.log2(width))
    for i in range(count):
        bank, j = divmod(i, width)
        driven, released = [], []
        for level in range(depth):
            node = (1 << level) + (j >> (depth - level))
            index = bank * (width - 1) + node - 1
            (driven if (j >> (depth - 1 - level)) & 1 else released).append(index)
        pair = ("ch%d" % i, "com%d" % bank)
        t.connections.append(pair + (sorted(driven),))
        if released:
            t.lazy_open.append(pair + (sorted(released),))
    return t


LAYOUTS = {
    "muxWithJoinTree": layout_mux_with_join_tree,
    "twoPoleMuxWithBusSelect": layout_two_pole_mux_with_bus_select,
    "muxWithBusHalves": layout_mux_with_bus_halves,
    "matrix": layout_matrix,
    "spdtTree": layout_spdt_tree,
}


def build(model, topo):
    return LAYOUTS[model["layout"]](model, topo)


def list_lines(key, names, always_run=False):
    """A name list as one item, or as a run 'key Line1', 'key Line2', ... joined by the reader."""
    if not names:
        return ['%s = ""' % key]
    chunks = [names[k:k + NAMES_PER_LINE] for k in range(0, len(names), NAMES_PER_LINE)]
    if len(chunks) == 1 and not always_run:
        return ["%s = %s" % (key, ", ".join(names))]
    lines = []
    for n, chunk in enumerate(chunks, start=1):
        tail = "," if n < len(chunks) else ""  # the reader joins values with no separator
        lines.append("%s Line%d = %s%s" % (key, n, ", ".join(chunk), tail))
    return lines


def pair_section(name, pairs):
    lines = ["", "[%s]" % name]
    for a, b, relays in pairs:
        value = ", ".join(relay(n) for n in relays) if relays else '""'
        lines.append("%s->%s = %s" % (a, b, value))
    return lines


def topology_text(t):
    m, topo = t.model, t.topo
    lines = ["; %s/%s: %d wire(s), %d row(s), %d column(s), %d bank(s)" % (
        m["model"], topo["name"], topo["wires"], topo["rows"], topo["columns"], topo["banks"])]
    lines += ["", "[ChannelList]"] + list_lines("Names", t.channels)
    lines += ["", "[InitialState]"]
    lines += list_lines("Open", [relay(n) for n in t.open_relays()], always_run=True)
    if t.close:
        lines += list_lines("Close", [relay(n) for n in t.close])
    lines += pair_section("ConnectionList", t.connections)
    if t.lazy_open:
        lines += pair_section("LazyOpenConectionList", t.lazy_open)
    if t.lazy_close:
        lines += pair_section("LazyCloseConectionList", t.lazy_close)
    if t.mux_list:
        lines += ["", "[MuxList]"]
        for key, group in t.mux_list:
            lines += list_lines(key, group)
    return "\n".join(lines) + "\n"


def switch_names_text(model):
    lines = ["; %s: relay names and hardware ids" % model["model"], "", "[SwitchNames]"]
    lines += ["%s = %d" % (relay(n), hw) for n, hw in enumerate(hardware_ids(model))]
    return "\n".join(lines) + "\n"


def outputs(models):
    """(relative path, text producer) for every file."""
    result = []
    for m in models:
        result.append((os.path.join(m["model"], m["model"] + ".shw"), lambda m=m: switch_names_text(m)))
        for topo in m["topologies"]:
            result.append((os.path.join(m["model"], topo["name"] + ".top"),
                           lambda m=m, topo=topo: topology_text(build(m, topo))))
    return result


def write_file(path, text):
    data = text.encode("utf-8")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out-dir")
    parser.add_argument("--list", action="store_true", help="print the relative output paths only")
    parser.add_argument("models")
    args = parser.parse_args(argv)
    files = outputs(load_models(args.models))
    if args.list:
        for rel, _ in files:
            print(rel)
        return 0
    if not args.out_dir:
        parser.error("--out-dir is required")
    for rel, produce in files:
        write_file(os.path.join(args.out_dir, rel), produce())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
