#!/usr/bin/env python3
"""Checks the translator's data: the sources (every code has its six texts, each fits its code page
in 255 bytes on one line, no code twice), the generated files (they read back equal to the sources,
and nothing else stands in the error-text folders) and coverage against the system's sources (every
status-code literal and term key written in src/ and standins/, tests excluded, has its texts).

usage: check_translator_data.py --data-dir GEN ERRORS_DIR TERMS_TSV [--source-root DIR ...] [--stamp F]
       check_translator_data.py --self-test     (proves that each refusal happens)
"""
import argparse
import os
import shutil
import sys
import tempfile

import translator_data as td
import gen_translator_data as gen


def check_generated(data: td.ErrorTexts, rows: list, data_dir: str) -> list:
    faults = []
    expected = set()
    for path, language, groups in td.error_file_paths():
        expected.add(path)
        full = os.path.join(data_dir, path)
        try:
            with open(full, "rb") as f:
                entries = td.read_error_file(f.read(), language, full)
        except FileNotFoundError:
            faults.append(f"{full}: missing")
            continue
        except td.DataError as e:
            faults.append(str(e))
            continue
        want = [(code, data.texts.get(language.folder, {}).get(code)) for code in data.codes() if td.group_of(code) in groups]
        if entries != want:
            faults.append(f"{full}: does not read back equal to the sources")
    for tree, _ in td.TREES:
        root = os.path.join(data_dir, tree)
        for folder, dirs, files in os.walk(root):
            for name in files:
                rel = os.path.relpath(os.path.join(folder, name), data_dir).replace(os.sep, "/")
                if rel not in expected:
                    faults.append(f"{rel}: stands in an error-text folder but is not one of its files")
    for language in td.LANGUAGES:
        full = os.path.join(data_dir, "terms", td.term_module_name(language))
        try:
            with open(full, "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            faults.append(f"{full}: missing")
            continue
        if any(b > 0x7F for b in raw):
            faults.append(f"{full}: a byte above 0x7F is not escaped")
            continue
        text = raw.decode("ascii")
        table = "usageTypes_" + language.short
        for needed in (f"{table} = {{}}", f"function {table}.getString(key)", f"function {table}.tprint(tbl, indent)"):
            if needed not in text:
                faults.append(f"{full}: lacks '{needed}'")
        try:
            got = td.read_term_module(text, language, full)
        except td.DataError as e:
            faults.append(str(e))
            continue
        want = {row.key: row.texts[language.folder] for row in rows if language.folder in row.texts}
        if got != want:
            faults.append(f"{full}: does not read back equal to the term rows")
    return faults


def check(errors_dir, terms_path, data_dir, source_roots) -> list:
    try:
        data = td.load_error_texts(errors_dir)
        rows = td.load_terms(terms_path)
    except td.DataError as e:
        return [str(e)]
    faults = td.validate_error_texts(data) + td.validate_terms(rows)
    if data_dir is not None:
        faults += check_generated(data, rows, data_dir)
    if source_roots:
        faults += td.coverage_faults(data, rows, source_roots)
    return faults


# ---- self-test ------------------------------------------------------------------------------------

FIXTURE_CODES = [("3023", "Self test failed."), ("3024", "Self test passed."),
                 ("3025", "No module was tested."), ("3040", "Not available"),
                 ("-52000", "Out of memory."), ("0xBFFA2003", "Resource in use.")]
FIXTURE_SOURCE = 'int f() { return -52000; }  // codes of the 0xBFFA5xxx range are prose\n' \
                 'const char* k = "kUsageTypeTopology"; unsigned c = 0xBFFA2003u;\n'


def write_fixture(root: str) -> tuple:
    errors = os.path.join(root, "errors")
    os.makedirs(os.path.join(errors, "review"))
    with open(os.path.join(errors, "english.tsv"), "w", encoding="utf-8") as f:
        f.write("# code\tconstants\twhen\ttext\n")
        for code, text in FIXTURE_CODES:
            f.write(f"{code}\tconst_{code}\twhen {code}\t{text}\n")
    for language in td.OTHER_LANGUAGES:
        with open(os.path.join(errors, language.stem + ".tsv"), "w", encoding="utf-8") as f:
            for code, text in FIXTURE_CODES:
                f.write(f"{code}\t{language.short} {text}\n")
    terms = os.path.join(root, "terms.tsv")
    with open(terms, "w", encoding="utf-8") as f:
        f.write("kUsageTypeTopology\tTopology\tTopologie\tTopologie\tトポロジ\t토폴로지\t拓扑\n")
        f.write("kUsageTypePossibleValues\tPossible Values\tValeurs possibles\tMögliche Werte\t可能な値\t가능한 값\t可能的值\n")
        f.write("kUsageTypeAttributeId\tAttribute Id\tID d'attribut  \tAttribut-ID\t属性ID\t속성 ID\t属性ID\n")
        f.write("sass_kUsageTypeTimeout\tSpecified Timeout\t(none)\t(none)\t指定されたタイムアウト\t(none)\t(none)\n")
    src = os.path.join(root, "src")
    os.makedirs(os.path.join(src, "comp", "tests"))
    with open(os.path.join(src, "comp", "code.cpp"), "w") as f:
        f.write(FIXTURE_SOURCE)
    # Tests are not the system's sources: a code written only there needs no text.
    with open(os.path.join(src, "comp", "tests", "code_test.cpp"), "w") as f:
        f.write("int t = 0xBFFA7777;\n")
    return errors, terms, src


def replace_in(path, old, new):
    with open(path, encoding="utf-8", newline="") as f:
        content = f.read()
    if old not in content:
        raise AssertionError(f"self-test fixture: {old!r} not in {path}")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(content.replace(old, new, 1))


def append_to(path, text):
    with open(path, "a", encoding="utf-8", newline="") as f:
        f.write(text)


# (name, mutation(errors, terms, src, gen_dir), expected fragment of a fault)
CASES = [
    ("a missing language", lambda e, t, s, g: os.remove(os.path.join(e, "korean.tsv")), "korean.tsv: missing"),
    ("a code missing from one language table",
     lambda e, t, s, g: replace_in(os.path.join(e, "german.tsv"), "-52000\tdeu Out of memory.\n", ""),
     "German: -52000 has no text"),
    ("a code only one language table has",
     lambda e, t, s, g: append_to(os.path.join(e, "french.tsv"), "-52005\tParamètre non valide.\n"),
     "French: -52005 is not in the English table"),
    ("a text its code page cannot hold (µ in Korean)",
     lambda e, t, s, g: replace_in(os.path.join(e, "korean.tsv"), "kor Out of memory.", "10 µs"),
     "Korean: -52000 text cannot be written in code page 949"),
    ("a Japanese text of 256 bytes",
     lambda e, t, s, g: replace_in(os.path.join(e, "japanese.tsv"), "jpn Out of memory.", "あ" * 127 + "ab"),
     "Japanese: -52000 text is 256 bytes in code page 932"),
    ("a text with a line break",
     lambda e, t, s, g: replace_in(os.path.join(e, "french.tsv"), "fra Out of memory.", "Plus de\rmémoire."),
     "French: -52000 text has a line break"),
    ("a description that begins with </qoerror>",
     lambda e, t, s, g: replace_in(os.path.join(e, "english.tsv"), "\tOut of memory.", "\t</QOERROR> Out of memory."),
     "English: -52000 text begins with the marker </qoerror>"),
    ("a code given twice",
     lambda e, t, s, g: append_to(os.path.join(e, "english.tsv"), "-52000\tc\tw\tOut of memory again.\n"),
     "code -52000 given twice"),
    ("the same code written twice in two forms",
     lambda e, t, s, g: append_to(os.path.join(e, "english.tsv"), "-1074126845\tc\tw\tIn use.\n"),
     "write it as 0xBFFA2003"),
    ("a code written in a fixture source that has no text",
     lambda e, t, s, g: append_to(os.path.join(s, "comp", "code.cpp"), "int g = -240024;\n"),
     "code -240024 has no texts"),
    ("a 0xBFFA code written in decimal in a source without a text",
     lambda e, t, s, g: append_to(os.path.join(s, "comp", "code.cpp"), "int h = -1074118655;\n"),
     "code 0xBFFA4001 has no texts"),
    ("a code literal that cannot be classified",
     lambda e, t, s, g: append_to(os.path.join(s, "comp", "code.cpp"), "int i = 0xBFFA00010;\n"),
     "cannot classify '0xBFFA00010'"),
    ("a term key written in a source without an English row",
     lambda e, t, s, g: append_to(os.path.join(s, "comp", "code.cpp"), 'auto k2 = "kSidlNoTag";\n'),
     "term kSidlNoTag has no English row"),
    ("a message code without its text",
     lambda e, t, s, g: [replace_in(os.path.join(e, x), line, "") for x, line in
                         [("english.tsv", "3040\tconst_3040\twhen 3040\tNot available\n")] +
                         [(l.stem + ".tsv", f"3040\t{l.short} Not available\n") for l in td.OTHER_LANGUAGES]],
     "message code 3040 has no English text"),
    ("a generated error-text file that differs from its source",
     lambda e, t, s, g: replace_in_bytes(os.path.join(g, "Errors", "German", "zr9.err"), b"deu Out", b"deu out"),
     "does not read back equal to the sources"),
    ("a further file in an error-text folder",
     lambda e, t, s, g: open(os.path.join(g, "HXerrors", "qoSwitch", "English", "old.err"), "wb").close(),
     "old.err: stands in an error-text folder"),
    ("a term table whose bytes differ from its rows",
     lambda e, t, s, g: replace_in_bytes(os.path.join(g, "terms", "commonTerms_jpn.lua"), b"\\092", b"\\093"),
     "commonTerms_jpn.lua: does not read back equal to the term rows"),
]


def replace_in_bytes(path, old, new):
    with open(path, "rb") as f:
        content = f.read()
    if old not in content:
        raise AssertionError(f"self-test fixture: {old!r} not in {path}")
    with open(path, "wb") as f:
        f.write(content.replace(old, new, 1))


def run_case(mutation):
    with tempfile.TemporaryDirectory() as root:
        errors, terms, src = write_fixture(root)
        gen_dir = os.path.join(root, "gen")
        gen.generate(gen_dir, errors, terms)
        if mutation is not None:
            mutation(errors, terms, src, gen_dir)
        return check(errors, terms, gen_dir, [src])


def self_test() -> int:
    failures = []
    baseline = run_case(None)
    if baseline:
        failures.append("the valid fixture is refused: " + "; ".join(baseline))
    for name, mutation, fragment in CASES:
        faults = run_case(mutation)
        if not any(fragment in fault for fault in faults):
            failures.append(f"{name}: expected a fault with '{fragment}', got {faults}")
    # The generator refuses what the checker refuses: nothing broken is ever written.
    with tempfile.TemporaryDirectory() as root:
        errors, terms, _ = write_fixture(root)
        replace_in(os.path.join(errors, "korean.tsv"), "kor Out of memory.", "10 µs")
        try:
            gen.generate(os.path.join(root, "gen"), errors, terms)
            failures.append("the generator wrote a Korean text with µ")
        except td.DataError:
            if os.path.exists(os.path.join(root, "gen")):
                failures.append("the generator left files behind after refusing its sources")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    print(f"self-test: {len(CASES) + 2 - len(failures)} of {len(CASES) + 2} cases behave")
    return 1 if failures else 0


def main(argv) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--data-dir")
    parser.add_argument("--source-root", action="append", default=[])
    parser.add_argument("--stamp")
    parser.add_argument("errors_dir", nargs="?")
    parser.add_argument("terms", nargs="?")
    args = parser.parse_args(argv)
    if args.self_test:
        return self_test()
    if not (args.errors_dir and args.terms):
        parser.error("the errors folder and the terms file are required")
    faults = check(args.errors_dir, args.terms, args.data_dir, args.source_root)
    for fault in faults:
        print("check_translator_data:", fault, file=sys.stderr)
    if faults:
        return 1
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
