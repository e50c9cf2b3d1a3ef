#!/usr/bin/env python3
"""Generates the translator's installed data from its UTF-8 sources:
  <out>/Errors/<Language>/zr9.err and <out>/HXerrors/qoSwitch/<Language>/zr9.err  (error texts)
  <out>/terms/commonTerms_<eng|fra|deu|jpn|kor|chs>.lua                        (term tables)
Refuses sources that fail validation, so nothing half-checked is ever written.

usage: gen_translator_data.py --out-dir DIR ERRORS_DIR TERMS_TSV
       gen_translator_data.py --list          (the relative paths it writes)
"""
import argparse
import os
import sys

import translator_data as td


def outputs():
    paths = [path for path, _, _ in td.error_file_paths()]
    paths += ["terms/" + td.term_module_name(language) for language in td.LANGUAGES]
    return paths


def write_if_changed(path: str, content: bytes) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == content:
                return
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(content)
    os.replace(tmp, path)


def generate(out_dir: str, errors_dir: str, terms_path: str) -> None:
    data = td.load_error_texts(errors_dir, with_review=False)
    rows = td.load_terms(terms_path)
    faults = td.validate_error_texts(data) + td.validate_terms(rows)
    if faults:
        raise td.DataError("\n".join(faults))
    for path, language, groups in td.error_file_paths():
        write_if_changed(os.path.join(out_dir, path), td.error_file_bytes(data, language, groups))
    for language in td.LANGUAGES:
        module = td.term_module(rows, language).encode("ascii")
        write_if_changed(os.path.join(out_dir, "terms", td.term_module_name(language)), module)


def main(argv) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out-dir")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("errors_dir", nargs="?")
    parser.add_argument("terms", nargs="?")
    args = parser.parse_args(argv)
    if args.list:
        print("\n".join(outputs()))
        return 0
    if not (args.out_dir and args.errors_dir and args.terms):
        parser.error("--out-dir, the errors folder and the terms file are required")
    try:
        generate(args.out_dir, args.errors_dir, args.terms)
    except td.DataError as e:
        print(f"gen_translator_data: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
