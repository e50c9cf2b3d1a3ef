#!/usr/bin/env python3
"""Writes the translator's embedded script table as C++ source.

Usage: gen_embedded_scripts.py OUT.cpp [--full-only] FILE_NAME=PATH ...
Scripts are listed in preloading order; those after --full-only are left out of the plug-in's
copy (compiled only without ZR9_TRANSLATOR_PLUGIN_SCRIPTS).
"""
import pathlib
import sys


def main(argv):
    out = pathlib.Path(argv[1])
    scripts = []
    full_only = False
    for arg in argv[2:]:
        if arg == "--full-only":
            full_only = True
            continue
        name, _, path = arg.partition("=")
        if not name or not path:
            sys.exit(f"bad script argument: {arg}")
        scripts.append((name, pathlib.Path(path).read_bytes(), full_only))
        full_only = False
    lines = ['#include "qoxlatorlua/embedded_scripts.h"', "", "namespace qoxlatorlua {", "namespace {", ""]
    for index, (name, data, only_full) in enumerate(scripts):
        if only_full:
            lines.append("#ifndef ZR9_TRANSLATOR_PLUGIN_SCRIPTS")
        lines.append(f"// {name}")
        lines.append(f"constexpr char kScript{index}[] = {{")
        for start in range(0, len(data), 24):
            lines.append("    " + ", ".join(str(b if b < 128 else b - 256) for b in data[start:start + 24]) + ",")
        lines.append("    0};")
        if only_full:
            lines.append("#endif")
    lines += ["", "constexpr EmbeddedScript kScripts[] = {"]
    for index, (name, _, only_full) in enumerate(scripts):
        entry = f'    {{"{name}", kScript{index}, sizeof kScript{index} - 1}},'
        lines += ["#ifndef ZR9_TRANSLATOR_PLUGIN_SCRIPTS", entry, "#endif"] if only_full else [entry]
    lines += ["};", "", "}  // namespace", "",
              "std::span<const EmbeddedScript> builtInScripts() noexcept { return kScripts; }", "",
              "}  // namespace qoxlatorlua", ""]
    text = "\n".join(lines)
    if not out.exists() or out.read_text() != text:
        out.write_text(text)


if __name__ == "__main__":
    main(sys.argv)
