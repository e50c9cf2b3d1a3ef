#!/usr/bin/env python3
"""Prints the error texts as Markdown tables for review.
  print_error_review.py ERRORS_DIR                 the English table: code, constants, when, text
  print_error_review.py ERRORS_DIR --language L    English, translation and back-translation side by side
"""
import argparse
import sys

import translator_data as td


def cell(text: str) -> str:
    return text.replace("|", "\\|")


def main(argv) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("errors_dir")
    parser.add_argument("--language", choices=[l.folder for l in td.OTHER_LANGUAGES])
    args = parser.parse_args(argv)
    try:
        data = td.load_error_texts(args.errors_dir, english_only=args.language is None)
    except td.DataError as e:
        print(f"print_error_review: {e}", file=sys.stderr)
        return 1
    if args.language is None:
        print("| code | error constants | raised when | English text |")
        print("|---|---|---|---|")
        for code in data.codes():
            e = data.english[code]
            print(f"| {td.format_code(code)} | {cell(e.constants)} | {cell(e.when)} | {cell(e.text)} |")
        return 0
    texts = data.texts.get(args.language, {})
    back = data.back.get(args.language, {})
    print(f"| code | English | {args.language} | back-translation |")
    print("|---|---|---|---|")
    for code in data.codes():
        print(f"| {td.format_code(code)} | {cell(data.english[code].text)} | {cell(texts.get(code, '(missing)'))} "
              f"| {cell(back.get(code, '(missing)'))} |")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
