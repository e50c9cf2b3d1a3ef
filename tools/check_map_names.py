#!/usr/bin/env python3
"""Checks that every file, folder and library that docs/ARCHITECTURE.md names in backticks exists,
in the repository or in the build.

A name with a slash is a path: from the repository's root, or from the build folder (`lib/...`,
`build/...`, where `...` stands for any folders), or, when it starts inside a folder the text has
just named (`session/Session.cpp`), the end of some path. A name with a file suffix and no slash
(`device.cpp`, `windows.h`, `libivi.so`) must be some file of that name. Names with `*` are globs.
Other names (functions, types, targets, texts) are not checked here.

usage: check_map_names.py [--build BUILD] [--map FILE] [REPOSITORY]   exit 1 and one line per missing name
       check_map_names.py --self-test
"""
import argparse
import fnmatch
import os
import re
import sys
import tempfile

SUFFIXES = (".c", ".cpp", ".h", ".hpp", ".inc", ".py", ".json", ".toml", ".txt", ".cmake", ".so", ".map",
            ".tsv", ".lua", ".bin", ".md", ".err", ".top", ".supp", ".sh")
NAME = re.compile(r"`([^`\s]+)`")
SKIP_FOLDERS = {".git", "CMakeFiles", "Testing", "_deps", "run-root", "tsan-reports"}


class Places:
    """Every file and folder of the repository and the build, as paths relative to their root."""

    def __init__(self, roots):
        self.roots = [r for r in roots if r is not None]
        self.paths = set()    # files and folders
        self.folders = set()
        for root in self.roots:
            for folder, subfolders, names in os.walk(root):
                subfolders[:] = [s for s in subfolders if s not in SKIP_FOLDERS and
                                 not os.path.exists(os.path.join(folder, s, "CMakeCache.txt"))]
                base = os.path.relpath(folder, root).replace(os.sep, "/")
                base = "" if base == "." else base + "/"
                for name in subfolders:
                    self.folders.add(base + name)
                for name in names:
                    self.paths.add(base + name)
        self.paths |= self.folders

    def has(self, pattern, anywhere, folder=False):
        """A path equal to pattern (a glob), or, anywhere, one whose last parts match it."""
        paths = self.folders if folder else self.paths
        if not any(c in pattern for c in "*?["):
            return pattern in paths or (anywhere and any(p.endswith("/" + pattern) for p in paths))
        return any(fnmatch.fnmatchcase(p, pattern) or (anywhere and fnmatch.fnmatchcase(p, "*/" + pattern))
                   for p in paths)


def names_in(text):
    for number, line in enumerate(text.splitlines(), 1):
        for match in NAME.finditer(line):
            yield number, match.group(1)


def is_checked(name):
    if any(c in name for c in "<>()=\"',;:") or name.startswith("-") or re.fullmatch(r"\.\w+", name):
        return False  # texts, options and bare suffixes
    return "/" in name or name.endswith(SUFFIXES)


def exists(places, name):
    folder = name.endswith("/")
    path = name.rstrip("/")
    if path.startswith("build/"):
        path = path[len("build/"):]
    if "..." in path:
        # build/.../a/b.cpp: any folders in between.
        head, _, tail = path.partition("...")
        tail = tail.lstrip("/")
        if not tail:
            return places.has(head.rstrip("/"), False, True) or places.has(head.rstrip("/"), True, True)
        return places.has(head + "*" + tail, False, folder) or places.has(tail, True, folder)
    # From the root; else, relative to a folder named before it, or a bare file name: the end of
    # some path.
    return places.has(path, False, folder) or places.has(path, True, folder)


def check(map_file, roots):
    with open(map_file, encoding="utf-8") as text:
        content = text.read()
    places = Places(roots)
    missing = []
    for number, name in names_in(content):
        if is_checked(name) and not exists(places, name):
            missing.append(f"{os.path.basename(map_file)}:{number}: `{name}` is in neither the tree nor the build")
    return missing


# ---- self-test ------------------------------------------------------------------------------------

FIXTURE_TREE = ["src/qoapal/protons/driver/win2000K/device_dispatch.cpp", "src/qoapal/protons/driver/device.cpp",
                "standins/win32/include/windows.h", "tools/check_layers.py", "tests/support/CMakeLists.txt"]
FIXTURE_BUILD = ["lib/libqozr9.so", "src/qozr9_driver_codegen/generated/qozr9_driver_codegen/interface_proxy_requests.cpp"]
FIXTURE_MAP = ("`src/qoapal/protons/driver/win2000K/device_dispatch.cpp` `onDeviceControl` and `device.cpp`;\n"
               "`protons/` `win2000K/`, `standins/*/include` with `windows.h`, `tools/check_layers.py`, `tests/support/`,\n"
               "`lib/libqozr9.so`, `libqozr9.so`, `build/.../qozr9_driver_codegen/interface_proxy_requests.cpp`,\n"
               "`qoerr::Status`, `0x22FC00`, `Errors\\<Language>\\zr9.err`, `.top`, `win32/...`\n")
CASES = [
    ("a file that is not there", "`src/qoapal/protons/driver/win2000K/dispatch.cpp`",
     "src/qoapal/protons/driver/win2000K/dispatch.cpp"),
    ("a file named as a folder", "`tools/check_layers.py/`", "tools/check_layers.py/"),
    ("a folder in the wrong case", "`src/qoapal/Protons/`", "src/qoapal/Protons/"),
    ("a library that is not built", "`lib/libqoSwitchZR9.so`", "lib/libqoSwitchZR9.so"),
    ("a bare file name nothing carries", "`register_file_fpga_side.cpp`", "register_file_fpga_side.cpp"),
    ("a generated file that is not generated", "`build/.../qozr9_driver_codegen/proxy.cpp`",
     "build/.../qozr9_driver_codegen/proxy.cpp"),
    ("a glob that matches nothing", "`standins/*/headers`", "standins/*/headers"),
]


def run_case(extra):
    with tempfile.TemporaryDirectory() as scratch:
        root, build = os.path.join(scratch, "repo"), os.path.join(scratch, "build")
        for base, files in ((root, FIXTURE_TREE), (build, FIXTURE_BUILD)):
            for path in files:
                os.makedirs(os.path.dirname(os.path.join(base, path)), exist_ok=True)
                open(os.path.join(base, path), "w").close()
        map_file = os.path.join(root, "ARCHITECTURE.md")
        with open(map_file, "w", encoding="utf-8") as out:
            out.write(FIXTURE_MAP + extra + "\n")
        return check(map_file, [root, build])


def self_test():
    failures = []
    baseline = run_case("")
    if baseline:
        failures.append("the valid fixture is refused: " + "; ".join(baseline))
    for name, extra, fragment in CASES:
        missing = run_case(extra)
        if not any(f"`{fragment}`" in line for line in missing):
            failures.append(f"{name}: expected `{fragment}` to be missing, got {missing}")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    print(f"self-test: {len(CASES) + 1 - len(failures)} of {len(CASES) + 1} cases behave")
    return 1 if failures else 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--build", help="build folder (generated files, libraries)")
    parser.add_argument("--map", help="the map to check (default: docs/ARCHITECTURE.md of the repository)")
    parser.add_argument("repository", nargs="?",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args(argv[1:])
    if args.self_test:
        return self_test()
    root = os.path.abspath(args.repository)
    map_file = args.map or os.path.join(root, "docs", "ARCHITECTURE.md")
    missing = check(map_file, [root, os.path.abspath(args.build) if args.build else None])
    for line in missing:
        print(line)
    if missing:
        print(f"check_map_names.py: {len(missing)} name(s) of the map are missing", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
