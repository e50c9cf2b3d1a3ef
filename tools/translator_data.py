"""The translator's data: error texts and term tables, read from their UTF-8 sources, validated,
and rendered into the installed forms (error-text files and Lua term tables in each language's
code page). Shared by gen_translator_data.py, check_translator_data.py and print_error_review.py.

Sources:
  data/errors/english.tsv        code, error constants, when it is raised, English text
  data/errors/<language>.tsv     code, text (french, german, japanese, korean, chinese_s)
  data/errors/review/<language>.tsv  code, back-translation into English (review only, never installed)
  data/translator/terms.tsv      key, then one text per language; "(none)" where a language has no row
Lines that are empty or begin with '#' are ignored; fields are separated by one tab.
"""
from __future__ import annotations

import os
import re
from dataclasses import dataclass, field

# Language index order of the translator: folder name, three-letter code, source stem, Python codec,
# Windows code page, and the encoding name written on the first line of an error-text file.
@dataclass(frozen=True)
class Language:
    folder: str
    short: str
    stem: str
    codec: str
    code_page: int
    xml_encoding: str


LANGUAGES = (
    Language("English", "eng", "english", "cp1252", 1252, "windows-1252"),
    Language("French", "fra", "french", "cp1252", 1252, "windows-1252"),
    Language("German", "deu", "german", "cp1252", 1252, "windows-1252"),
    Language("Japanese", "jpn", "japanese", "cp932", 932, "shift_jis"),
    Language("Korean", "kor", "korean", "cp949", 949, "ks_c_5601-1987"),
    Language("ChineseS", "chs", "chinese_s", "gbk", 936, "gbk"),
)
ENGLISH = LANGUAGES[0]
OTHER_LANGUAGES = LANGUAGES[1:]

# The plain message codes the plug-in shows through errorMessage (self test and revision query).
MESSAGE_CODES = (3023, 3024, 3025, 3040)
HEX_FAMILIES = (0xBFFA, 0xBFFB, 0x3FFC)
SWITCH_FIRST, SWITCH_LAST = 0xBFFA2000, 0xBFFAFFFF
MAX_TEXT_BYTES = 255  # errorMessage hands a text over in a 256-byte buffer
ERROR_FILE_NAME = "zr9.err"
NONE_MARK = "(none)"

# Line-start markers of the error-text format; a description must not begin with one (any case).
MARKERS = ('<?xml version="1.0"', "<qodocument>", "</qodocument>", '<qoerror code="', "</qoerror>",
           "<qocomment>", "</qocomment>")


class DataError(Exception):
    """A fault in the sources or in generated files; the message names file, line and code."""


def unsigned(code: int) -> int:
    return code & 0xFFFFFFFF


def signed(code: int) -> int:
    code &= 0xFFFFFFFF
    return code - 0x100000000 if code & 0x80000000 else code


def is_hex_family(code: int) -> bool:
    return (unsigned(code) >> 16) in HEX_FAMILIES


def format_code(code: int) -> str:
    """0xBFFA4001 for the hexadecimal families, decimal with its sign for every other code."""
    if is_hex_family(code):
        return "0x%08X" % unsigned(code)
    return str(signed(code))


def parse_code(text: str, where: str) -> int:
    """A code as written in a source: 0x and 8 hexadecimal digits, or a signed decimal; returned signed."""
    if re.fullmatch(r"0x[0-9A-F]{8}", text):
        value = int(text, 16)
        if not is_hex_family(value):
            raise DataError(f"{where}: {text} is not of a hexadecimal code family; write it in decimal")
        return signed(value)
    if re.fullmatch(r"[-+]?[1-9][0-9]*", text):
        value = int(text)
        if not -0x80000000 <= value <= 0x7FFFFFFF:
            raise DataError(f"{where}: {text} does not fit 32 bits")
        if is_hex_family(value):
            raise DataError(f"{where}: {text} belongs to a hexadecimal family; write it as {format_code(value)}")
        return value
    raise DataError(f"{where}: '{text}' is not a code (0x and eight upper-case hex digits, or decimal)")


def group_of(code: int) -> str:
    """Where a code's text is installed besides Errors: derived from its value, never written by hand."""
    if SWITCH_FIRST <= unsigned(code) <= SWITCH_LAST:
        return "switch"
    if code in MESSAGE_CODES:
        return "message"
    return "errors"


def _rows(path: str, columns: int):
    """(line number, fields) of a tab-separated source; exactly `columns` fields per row."""
    try:
        with open(path, encoding="utf-8", newline="") as f:
            content = f.read()
    except FileNotFoundError:
        raise DataError(f"{path}: missing") from None
    except UnicodeDecodeError as e:
        raise DataError(f"{path}: not UTF-8 ({e})") from None
    lines = content.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        if line.endswith("\r"):
            raise DataError(f"{path}:{number}: CR line end (sources use LF)")
        if line == "" or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != columns:
            raise DataError(f"{path}:{number}: {len(fields)} fields, expected {columns}")
        yield number, fields


@dataclass
class EnglishEntry:
    code: int
    constants: str
    when: str
    text: str


@dataclass
class ErrorTexts:
    english: dict = field(default_factory=dict)       # code -> EnglishEntry
    texts: dict = field(default_factory=dict)         # language folder -> {code: text}
    back: dict = field(default_factory=dict)          # language folder -> {code: back-translation}

    def codes(self):
        return sorted(self.english, key=unsigned)


def _read_table(path: str, columns: int):
    table = {}
    for number, fields in _rows(path, columns):
        where = f"{path}:{number}"
        code = parse_code(fields[0], where)
        if code in table:
            raise DataError(f"{where}: code {format_code(code)} given twice")
        table[code] = (where, fields[1:])
    return table


def load_error_texts(errors_dir: str, with_review: bool = True, english_only: bool = False) -> ErrorTexts:
    data = ErrorTexts()
    english = _read_table(os.path.join(errors_dir, ENGLISH.stem + ".tsv"), 4)
    for code, (where, (constants, when, text)) in english.items():
        data.english[code] = EnglishEntry(code, constants, when, text)
    data.texts[ENGLISH.folder] = {code: e.text for code, e in data.english.items()}
    for language in () if english_only else OTHER_LANGUAGES:
        table = _read_table(os.path.join(errors_dir, language.stem + ".tsv"), 2)
        data.texts[language.folder] = {code: fields[0] for code, (_, fields) in table.items()}
        review = os.path.join(errors_dir, "review", language.stem + ".tsv")
        if with_review and os.path.exists(review):
            data.back[language.folder] = {code: f[0] for code, (_, f) in _read_table(review, 2).items()}
    return data


def text_faults(text: str, language: Language) -> list:
    """Why a text cannot be installed in its language (empty list: it can)."""
    faults = []
    if text == "":
        return ["is empty (an empty description reads as not found)"]
    if "\r" in text or "\n" in text:
        faults.append("has a line break")
    if "\0" in text:
        faults.append("has a NUL byte")
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in text if c not in "\r\n\0"):
        faults.append("has a control character")
    if text != text.strip():
        faults.append("begins or ends with white space")
    lowered = text.lower()
    for marker in MARKERS:
        if lowered.startswith(marker.lower()):
            faults.append(f"begins with the marker {marker}")
    try:
        encoded = text.encode(language.codec)
    except UnicodeEncodeError as e:
        faults.append(f"cannot be written in code page {language.code_page}: {text[e.start:e.end]!r}")
    else:
        if len(encoded) > MAX_TEXT_BYTES:
            faults.append(f"is {len(encoded)} bytes in code page {language.code_page}, more than {MAX_TEXT_BYTES}")
    return faults


def validate_error_texts(data: ErrorTexts) -> list:
    """Every fault of the error texts as one message per fault."""
    faults = []
    english_codes = set(data.english)
    for code in MESSAGE_CODES:
        if code not in english_codes:
            faults.append(f"message code {code} has no English text")
    for code, entry in data.english.items():
        if entry.constants.strip() == "" or entry.when.strip() == "":
            faults.append(f"{format_code(code)}: the English table needs its error constants and when it is raised")
    for language in LANGUAGES:
        table = data.texts.get(language.folder)
        if table is None:
            faults.append(f"{language.folder}: no table")
            continue
        for code in sorted(english_codes - set(table), key=unsigned):
            faults.append(f"{language.folder}: {format_code(code)} has no text")
        for code in sorted(set(table) - english_codes, key=unsigned):
            faults.append(f"{language.folder}: {format_code(code)} is not in the English table")
        for code, text in table.items():
            for fault in text_faults(text, language):
                faults.append(f"{language.folder}: {format_code(code)} text {fault}")
    for folder, table in data.back.items():
        for code in sorted(set(table) ^ english_codes, key=unsigned):
            faults.append(f"{folder} back-translations: {format_code(code)} does not match the English table")
    return faults


# ---- error-text files ---------------------------------------------------------------------------

def error_file_bytes(data: ErrorTexts, language: Language, groups) -> bytes:
    """One error-text file: the two first lines, one entry per code in ascending unsigned order,
    the closing line; CR LF line ends; texts in the language's code page."""
    lines = [f'<?xml version="1.0" encoding="{language.xml_encoding}"?>', "<qodocument>"]
    out = [line.encode("ascii") for line in lines]
    table = data.texts[language.folder]
    for code in data.codes():
        if group_of(code) not in groups:
            continue
        out.append(f'<qoerror code="{format_code(code)}">'.encode("ascii"))
        out.append(table[code].encode(language.codec))
        out.append(b"</qoerror>")
    out.append(b"</qodocument>")
    return b"".join(line + b"\r\n" for line in out)


# The installed tree: every code under Errors, the switch family and the message codes under
# HXerrors\qoSwitch; one file per language folder and nothing else.
TREES = (("Errors", ("errors", "switch", "message")), ("HXerrors/qoSwitch", ("switch", "message")))


def error_file_paths():
    """(relative path, language, groups) of every installed error-text file."""
    for tree, groups in TREES:
        for language in LANGUAGES:
            yield f"{tree}/{language.folder}/{ERROR_FILE_NAME}", language, groups


def read_error_file(raw: bytes, language: Language, where: str) -> list:
    """Reads an error-text file back as the scanner does (line starts, markers without regard to
    case, CR LF as LF); returns [(code, text)] in file order."""
    if not raw.endswith(b"\r\n"):
        raise DataError(f"{where}: does not end with CR LF")
    lines = raw[:-2].split(b"\r\n")
    if any(b"\r" in line or b"\n" in line for line in lines):
        raise DataError(f"{where}: a bare CR or LF")
    if not lines[0].startswith(b'<?xml version="1.0"') or len(lines) < 2 or not lines[1].lower().startswith(b"<qodocument>"):
        raise DataError(f"{where}: the two first lines are not the error-text header")
    if lines[-1] != b"</qodocument>":
        raise DataError(f"{where}: the last line is not </qodocument>")
    entries = []
    i = 2
    while i < len(lines) - 1:
        m = re.match(rb'<qoerror code="([-+]?(?:0x[0-9A-Fa-f]+|[0-9]+))">$', lines[i])
        if not m:
            raise DataError(f"{where}: line {i + 1} is not an entry")
        if i + 2 >= len(lines) or lines[i + 2] != b"</qoerror>":
            raise DataError(f"{where}: the entry at line {i + 1} is not one description line")
        value = int(m.group(1), 0)
        try:
            text = lines[i + 1].decode(language.codec)
        except UnicodeDecodeError as e:
            raise DataError(f"{where}: line {i + 2} is not valid in code page {language.code_page}: {e}") from None
        entries.append((signed(value), text))
        i += 3
    return entries


# ---- term tables --------------------------------------------------------------------------------

@dataclass
class TermRow:
    key: str
    texts: dict  # language folder -> text (absent where the language has no row)


def load_terms(path: str) -> list:
    rows, seen = [], set()
    for number, fields in _rows(path, 1 + len(LANGUAGES)):
        where = f"{path}:{number}"
        key = fields[0]
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", key):
            raise DataError(f"{where}: '{key}' is not a term key")
        if key in seen:
            raise DataError(f"{where}: term {key} given twice")
        seen.add(key)
        texts = {language.folder: text for language, text in zip(LANGUAGES, fields[1:]) if text != NONE_MARK}
        rows.append(TermRow(key, texts))
    return rows


def validate_terms(rows: list) -> list:
    faults = []
    for row in rows:
        if ENGLISH.folder not in row.texts:
            faults.append(f"term {row.key} has no English text")
        for language in LANGUAGES:
            text = row.texts.get(language.folder)
            if text is None:
                continue
            if text == "" or any(ord(c) < 0x20 for c in text):
                faults.append(f"term {row.key} ({language.folder}) is empty or has a control character")
            try:
                text.encode(language.codec)
            except UnicodeEncodeError:
                faults.append(f"term {row.key} ({language.folder}) cannot be written in code page {language.code_page}")
    return faults


def lua_string(raw: bytes) -> str:
    """A Lua string literal of raw bytes: every byte above 0x7F, backslash and double quote as a
    three-digit decimal escape (a second byte of a double-byte character may be 0x5C)."""
    out = []
    for b in raw:
        if b > 0x7F or b in (0x5C, 0x22) or b < 0x20:
            out.append("\\%03d" % b)
        else:
            out.append(chr(b))
    return '"' + "".join(out) + '"'


def term_module(rows: list, language: Language) -> str:
    table = "usageTypes_" + language.short
    lines = [f"-- Term table ({language.folder}, code page {language.code_page}); generated, do not edit.",
             "local terms = {"]
    for row in rows:
        text = row.texts.get(language.folder)
        if text is not None:
            lines.append(f'  ["{row.key}"] = {lua_string(text.encode(language.codec))},')
    lines += ["}",
              "",
              f"{table} = {{}}",
              "",
              f"function {table}.getString(key)",
              "  return terms[key]",
              "end",
              "",
              "-- Prints a table's pairs, two blanks of indent per level (for debugging).",
              f"function {table}.tprint(tbl, indent)",
              "  indent = indent or 0",
              "  for k, v in pairs(tbl) do",
              '    local line = string.rep("  ", indent) .. tostring(k) .. ": "',
              '    if type(v) == "table" then',
              "      print(line)",
              f"      {table}.tprint(v, indent + 1)",
              "    else",
              "      print(line .. tostring(v))",
              "    end",
              "  end",
              "end",
              "",
              f"return {table}",
              ""]
    return "\n".join(lines)


def term_module_name(language: Language) -> str:
    return "commonTerms_" + language.short + ".lua"


def read_term_module(text: str, language: Language, where: str) -> dict:
    """Reads the rows of a generated term table back: key -> text decoded from the code page."""
    rows = {}
    for number, line in enumerate(text.split("\n"), 1):
        m = re.fullmatch(r'  \["([A-Za-z0-9_]+)"\] = "((?:[^"\\]|\\[0-9]{3})*)",', line)
        if not m:
            continue
        raw = bytearray()
        parts = re.split(r"(\\[0-9]{3})", m.group(2))
        for part in parts:
            if re.fullmatch(r"\\[0-9]{3}", part):
                value = int(part[1:])
                if value > 255:
                    raise DataError(f"{where}:{number}: escape {part} is not a byte")
                raw.append(value)
            else:
                if any(ord(c) > 0x7F for c in part):
                    raise DataError(f"{where}:{number}: unescaped byte above 0x7F")
                raw += part.encode("ascii")
        try:
            rows[m.group(1)] = raw.decode(language.codec)
        except UnicodeDecodeError as e:
            raise DataError(f"{where}:{number}: not valid in code page {language.code_page}: {e}") from None
    return rows


# ---- coverage against the system's sources -----------------------------------------------------

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp")
_TOKEN = re.compile(
    r"(?<![\w.])(?:"
    r"(?P<hex>0[xX](?:BFFA|BFFB|3FFC|bffa|bffb|3ffc)[0-9A-Za-z]*)"
    r"|(?P<neg>-\s?(?:52\d{3}|240\d{3}|50\d{3}|107\d{7})(?!\d)(?:\w+|\.\d[\w.]*)?)"
    r"|(?P<warn>\+?(?:52011|240000)(?!\d)(?:\w+|\.\d[\w.]*)?)"
    r")")
_TERM = re.compile(r'"((?:kUsageType|kAuxTerm|sass_kUsageType|sass_kAuxTerm|kSidl)[A-Za-z0-9_]*)"')
DECIMAL_BFFA_FIRST, DECIMAL_BFFA_LAST = signed(0xBFFA0000), signed(0xBFFAFFFF)


def classify_literal(token: str):
    """(code, None) for a status-code literal, (None, None) for something that is no literal of a
    code (a range written in prose such as 0xBFFA5xxx), (None, reason) when it cannot be classified."""
    t = token.replace(" ", "")
    if t[:2].lower() == "0x":
        m = re.fullmatch(r"0[xX]([0-9A-Fa-f]{8})([uUlL]*)", t)
        if m:
            return signed(int(m.group(1), 16)), None
        if re.fullmatch(r"0[xX][0-9A-Fa-f]{4,7}[xX]+", t):
            return None, None  # a family or range in a comment, not a code
        return None, "a hexadecimal literal of a code family that is not eight digits"
    m = re.fullmatch(r"([-+]?)(\d+)([lL]*)", t)
    if not m:
        return None, "a number with a suffix or fraction that is no code"
    value = int(m.group(1) + m.group(2)) if m.group(1) != "+" else int(m.group(2))
    if m.group(1) == "-" and len(m.group(2)) == 10:
        if DECIMAL_BFFA_FIRST <= value <= DECIMAL_BFFA_LAST:
            return value, None
        return None, None  # another 10-digit number, not of a code family
    if m.group(1) == "-" and m.group(2).startswith("50") and value not in (-50003, -50175):
        return None, "a -50xxx number that is neither -50003 nor -50175"
    return value, None


def scan_sources(roots) -> tuple:
    """Status-code literals and term keys written in the system's sources (tests excluded).
    Returns ({code: [where]}, {key: [where]}, [unclassifiable (where, token, reason)])."""
    codes, terms, unknown = {}, {}, []
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d not in ("tests", "test") and not d.startswith("."))
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        where = f"{path}:{number}"
                        for m in _TOKEN.finditer(line):
                            code, reason = classify_literal(m.group(0))
                            if reason:
                                unknown.append((where, m.group(0), reason))
                            elif code is not None:
                                codes.setdefault(code, []).append(where)
                        for m in _TERM.finditer(line):
                            terms.setdefault(m.group(1), []).append(where)
    return codes, terms, unknown


def coverage_faults(data: ErrorTexts, term_rows: list, roots) -> list:
    codes, terms, unknown = scan_sources(roots)
    faults = [f"{where}: cannot classify {token!r}: {reason}" for where, token, reason in unknown]
    for code in sorted(codes, key=unsigned):
        if code not in data.english:
            faults.append(f"{codes[code][0]}: code {format_code(code)} has no texts")
    english_terms = {row.key for row in term_rows if ENGLISH.folder in row.texts}
    for key in sorted(terms):
        if key not in english_terms:
            faults.append(f"{terms[key][0]}: term {key} has no English row")
    return faults
