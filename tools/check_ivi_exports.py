#!/usr/bin/env python3
"""Export checks of the IVI engine stand-in and of the binding.

  exports LIB MAP   the dynamic symbols LIB defines are exactly the global names of MAP (nm -D)
  count LIB N       LIB exports exactly N functions
  hidden ARCHIVE    every Ivi_/IviXxx_ symbol that ARCHIVE's objects define is hidden (readelf),
                    and the 238 binding functions are among them
"""
import re
import subprocess
import sys

BINDING_FUNCTIONS = 238
ENGINE_NAME = re.compile(r"^Ivi[A-Za-z]*_[A-Za-z0-9_]+$")


def exported(library):
    output = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True,
                            text=True).stdout
    names = set()
    for line in output.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] not in ("U", "w", "v") and not parts[2].startswith("_"):
            names.add(parts[2].split("@")[0])
    return names


def map_names(path):
    with open(path, encoding="utf-8") as stream:
        text = stream.read()
    global_part = text.split("global:")[1].split("local:")[0]
    return {n.strip() for n in global_part.split(";") if n.strip()}


def check_exports(library, map_path):
    have, want = exported(library), map_names(map_path)
    if have != want:
        print(f"{library}: unexpected exports {sorted(have - want)}, missing {sorted(want - have)}")
        return 1
    print(f"{library}: exports exactly the {len(want)} names of {map_path}")
    return 0


def check_count(library, count):
    have = exported(library)
    if len(have) != count:
        print(f"{library}: {len(have)} exports, expected {count}")
        return 1
    print(f"{library}: {count} exports")
    return 0


def check_hidden(archive):
    output = subprocess.run(["readelf", "-sW", archive], check=True, capture_output=True, text=True).stdout
    defined = {}
    for line in output.splitlines():
        parts = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(parts) < 8 or not parts[0].endswith(":") or not ENGINE_NAME.match(parts[7]):
            continue
        if parts[6] == "UND" or parts[4] == "LOCAL":
            continue
        defined[parts[7]] = defined.get(parts[7], set()) | {parts[5]}
    visible = sorted(n for n, v in defined.items() if v != {"HIDDEN"})
    if visible:
        print(f"{archive}: binding functions not hidden: {visible}")
        return 1
    if len(defined) < BINDING_FUNCTIONS:
        print(f"{archive}: only {len(defined)} engine names defined, expected {BINDING_FUNCTIONS}")
        return 1
    print(f"{archive}: {len(defined)} engine names, all hidden")
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "exports":
        return check_exports(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "count":
        return check_count(argv[2], int(argv[3]))
    if len(argv) == 3 and argv[1] == "hidden":
        return check_hidden(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
