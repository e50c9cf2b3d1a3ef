// Validating reader of the details text: root end, key lookup, one value.
#include <cstring>

#include "qoerr/json_details.h"

namespace qoerr {

namespace {

// Nesting beyond this is refused so a hostile buffer cannot exhaust the stack.
constexpr int kMaxDepth = 256;

// These four bytes are the whole JSON white space set. NUL is not among them, so a skip over white
// space halts at the text's terminator.
bool isWhitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skipWhitespace(const char* p) noexcept {
    while (isWhitespace(*p)) {
        ++p;
    }
    return p;
}

bool isHex(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a digit that isHex has accepted. Other characters would fall into the upper-case branch
// and give a meaningless number.
int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// p at the opening quote; returns the position after the closing quote.
const char* parseString(const char* p) noexcept {
    // Checks the string's form without decoding it. Decoding is left to keyEquals and
    // jsonUnescapeString, which rely on the escapes having been checked here.
    if (*p != '"') return nullptr;
    ++p;
    for (;;) {
        // The unsigned view matters where char is signed: UTF-8 bytes from 0x80 up would otherwise
        // be negative and be refused by the control character test below.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') return p + 1;
        if (c < 0x20 || c == 0x7F) return nullptr;  // includes the terminator
        if (c == '\\') {
            // At worst this reads the terminator, which matches no escape letter and so ends in
            // the refusal below.
            const char e = p[1];
            if (e == '"' || e == '/' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                p += 2;
            } else if (e == 'u') {
                // Tests the four digits in order and stops at the first misfit. NUL is no hex
                // digit, so a truncated escape is refused before the read can pass the terminator.
                for (int i = 2; i < 6; ++i) {
                    if (!isHex(p[i])) return nullptr;
                }
                p += 6;
            } else {
                return nullptr;
            }
            continue;
        }
        ++p;
    }
}

// Returns the position behind the longest run that reads as a number; what follows is for the
// caller to judge.
const char* parseNumber(const char* p) noexcept {
    if (*p != '-' && !isDigit(*p)) return nullptr;
    ++p;
    while (isDigit(*p)) ++p;
    if (*p == '.') {
        ++p;
        while (isDigit(*p)) ++p;
    }
    // The exponent is taken when a sign or digit follows the letter. In [12e] the scan therefore
    // stops at 'e', and parseArray refuses it because it is neither ',' nor ']'.
    if ((*p == 'e' || *p == 'E') && (p[1] == '+' || p[1] == '-' || isDigit(p[1]))) {
        p += 2;
        while (isDigit(*p)) ++p;
    }
    return p;
}

// The comparison ends at the first difference, so a text that stops early is not read past its
// terminator. The byte after the word is left to the caller: [truex] fails in parseArray at 'x'.
const char* parseLiteral(const char* p, const char* word) noexcept {
    const size_t n = std::strlen(word);
    return std::strncmp(p, word, n) == 0 ? p + n : nullptr;
}

// Declared ahead because objects and arrays parse their members through it while it calls them in
// turn.
const char* parseValueAt(const char* p, JsonValue* result, int depth) noexcept;

// Expects p at the opening brace and returns the position after the matching closing one. Members
// are checked and passed over, with no value recorded, hence the null result below.
const char* parseObject(const char* p, int depth) noexcept {
    p = skipWhitespace(p + 1);
    if (*p == '}') return p + 1;
    for (;;) {
        // After a comma a quoted name is required again, so {"a":1,} is refused here at the brace.
        p = parseString(skipWhitespace(p));
        if (p == nullptr) return nullptr;
        p = skipWhitespace(p);
        if (*p != ':') return nullptr;
        p = parseValueAt(p + 1, nullptr, depth + 1);
        if (p == nullptr) return nullptr;
        p = skipWhitespace(p);
        if (*p == '}') return p + 1;
        if (*p != ',') return nullptr;
        ++p;
    }
}

const char* parseArray(const char* p, int depth) noexcept {
    p = skipWhitespace(p + 1);
    if (*p == ']') return p + 1;
    for (;;) {
        // An element must follow each comma: in [1,] the ']' reaches parseNumber through the
        // default case and is refused.
        p = parseValueAt(p, nullptr, depth + 1);
        if (p == nullptr) return nullptr;
        p = skipWhitespace(p);
        if (*p == ']') return p + 1;
        if (*p != ',') return nullptr;
        ++p;
    }
}

// depth counts the containers around the value: 0 for the root, 1 for its members. A value at
// depth 256 is still read, one at 257 is refused, which bounds the mutual recursion with
// parseObject and parseArray.
const char* parseValueAt(const char* p, JsonValue* result, int depth) noexcept {
    if (depth > kMaxDepth) return nullptr;
    p = skipWhitespace(p);
    const char* end = nullptr;
    JsonKind kind = JsonKind::Null;
    // The first byte decides the kind. Anything unexpected, the terminator included, goes to
    // parseNumber, which refuses whatever is neither '-' nor a digit.
    switch (*p) {
        case '"': end = parseString(p); kind = JsonKind::String; break;
        case '{': end = parseObject(p, depth); kind = JsonKind::Object; break;
        case '[': end = parseArray(p, depth); kind = JsonKind::Array; break;
        case 't': end = parseLiteral(p, "true"); kind = JsonKind::True; break;
        case 'f': end = parseLiteral(p, "false"); kind = JsonKind::False; break;
        case 'n': end = parseLiteral(p, "null"); kind = JsonKind::Null; break;
        default: end = parseNumber(p); kind = JsonKind::Number; break;
    }
    // The result is filled in on success alone, so after a failure the caller's JsonValue keeps
    // what it held. begin lies behind the skipped white space, on the value's first byte.
    if (end != nullptr && result != nullptr) {
        result->kind = kind;
        result->begin = p;
        result->end = end;
    }
    return end;
}

// Appends the UTF-8 form of cp; false for surrogates and values at 0x200000 or above.
int encodeUtf8(long cp, unsigned char out[4]) noexcept {
    // The return value is the number of bytes written, and 0 means nothing was written, so callers
    // must test for it. Four bytes carry 21 bits, hence the limit of 0x200000.
    if (cp < 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0x200000) return 0;
    if (cp < 0x80) { out[0] = static_cast<unsigned char>(cp); return 1; }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

// Expects four digits already checked by parseString, the most significant first: "20ac" gives
// 0x20AC.
long readHex4(const char* p) noexcept {
    return (hexValue(p[0]) << 12) | (hexValue(p[1]) << 8) | (hexValue(p[2]) << 4) | hexValue(p[3]);
}

// Compares the already validated string [begin, end) (quotes included) with key after unescaping.
bool keyEquals(const char* begin, const char* end, const char* key) noexcept {
    // Decodes one character at a time and compares it at once, so no buffer is needed and a long
    // name costs no allocation.
    const char* p = begin + 1;
    const char* last = end - 1;  // closing quote
    const auto* k = reinterpret_cast<const unsigned char*>(key);
    while (p < last) {
        unsigned char bytes[4];
        int count = 0;
        if (*p != '\\') {
            bytes[0] = static_cast<unsigned char>(*p);
            count = 1;
            ++p;
        } else {
            const char e = p[1];
            if (e != 'u') {
                switch (e) {
                    case 'b': bytes[0] = '\b'; break;
                    case 'f': bytes[0] = '\f'; break;
                    case 'n': bytes[0] = '\n'; break;
                    case 'r': bytes[0] = '\r'; break;
                    case 't': bytes[0] = '\t'; break;
                    default: bytes[0] = static_cast<unsigned char>(e); break;
                }
                count = 1;
                p += 2;
            } else {
                long cp = readHex4(p + 2);
                p += 6;
                if (cp >= 0xD800 && cp <= 0xDFFF) {
                    if (p + 6 > last || p[0] != '\\' || p[1] != 'u') return false;
                    const long low = readHex4(p + 2);
                    p += 6;
                    // Each half of a pair carries ten bits above the 0x10000 base: D83D and DE00
                    // give (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
                    cp = ((cp - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
                }
                count = encodeUtf8(cp, bytes);
                if (count == 0) return false;
            }
        }
        for (int i = 0; i < count; ++i) {
            if (*k == 0 || *k != bytes[i]) return false;
            ++k;
        }
    }
    // The name is used up, so key must be too; otherwise the name "fil" would match the key
    // "file".
    return *k == 0;
}

}  // namespace

// Text behind the value is not examined. The returned position lets a caller go on from there, for
// instance with jsonArrayNext.
const char* jsonParseValue(const char* position, JsonValue* result) noexcept {
    if (position == nullptr) return nullptr;
    return parseValueAt(position, result, 0);
}

const char* jsonFindEnd(const char* text) noexcept {
    // White space before the root is not skipped here, unlike in jsonFindKey: the container must
    // start at the first byte.
    if (text == nullptr || (*text != '{' && *text != '[')) return nullptr;
    const char* after = parseValueAt(text, nullptr, 0);
    // The parser returns the position after the container, so one step back is its closing
    // bracket: for {} it returns offset 2 and the result is offset 1.
    return after == nullptr ? nullptr : after - 1;
}

char* jsonFindEnd(char* text) noexcept { return const_cast<char*>(jsonFindEnd(static_cast<const char*>(text))); }

// Walks the root's members in order and steps over each value whole, so equal names in nested
// objects are not seen. The first of duplicate names wins.
const char* jsonFindKey(const char* text, const char* key) noexcept {
    if (text == nullptr || key == nullptr) return nullptr;
    const char* p = skipWhitespace(text);
    if (*p != '{') return nullptr;
    p = skipWhitespace(p + 1);
    if (*p == '}') return nullptr;
    for (;;) {
        p = skipWhitespace(p);
        const char* keyBegin = p;
        const char* keyEnd = parseString(p);
        if (keyEnd == nullptr) return nullptr;
        p = skipWhitespace(keyEnd);
        if (*p != ':') return nullptr;
        p = skipWhitespace(p + 1);
        // Returns before the value is parsed, so neither it nor the text behind it has been
        // checked. Pass the position to jsonParseValue or jsonReadInt, which check the value
        // themselves.
        if (keyEquals(keyBegin, keyEnd, key)) return p;
        p = parseValueAt(p, nullptr, 1);
        if (p == nullptr) return nullptr;
        p = skipWhitespace(p);
        // The closing brace and malformed text both end the search here, so nullptr does not tell
        // a caller which of the two it met.
        if (*p != ',') return nullptr;
        ++p;
    }
}

char* jsonFindKey(char* text, const char* key) noexcept {
    return const_cast<char*>(jsonFindKey(static_cast<const char*>(text), key));
}

// Mapped case by case because the order of JsonKind differs from the reported numbers: String is 0
// in the enum but is reported as 4.
int32_t jsonTokenType(JsonKind kind) noexcept {
    switch (kind) {
        case JsonKind::Null: return 1;
        case JsonKind::True:
        case JsonKind::False: return 2;
        case JsonKind::Number: return 3;
        case JsonKind::String: return 4;
        case JsonKind::Array: return 5;
        case JsonKind::Object: return 6;
    }
    return 0;
}

// To walk an array, pass this position to jsonParseValue, its return value to jsonArrayNext, and
// repeat until a nullptr. The element itself is not checked here.
const char* jsonArrayFirst(const char* arrayText) noexcept {
    if (arrayText == nullptr) return nullptr;
    const char* p = skipWhitespace(arrayText);
    if (*p != '[') return nullptr;
    p = skipWhitespace(p + 1);
    return *p == ']' || *p == 0 ? nullptr : p;
}

const char* jsonArrayNext(const char* afterElement) noexcept {
    // A failed jsonParseValue returns nullptr, which passes through here and ends the caller's
    // walk.
    if (afterElement == nullptr) return nullptr;
    const char* p = skipWhitespace(afterElement);
    if (*p != ',') return nullptr;
    return skipWhitespace(p + 1);
}

uint64_t jsonStringLength(const JsonValue& token) noexcept {
    if (token.kind != JsonKind::String || token.begin == nullptr || token.end - token.begin < 2) return 0;
    // The escaped length is an upper bound for the decoded one, which is why jsonUnescapeString
    // needs no more than this plus the NUL.
    return static_cast<uint64_t>(token.end - token.begin - 2);
}

int64_t jsonUnescapeString(const JsonValue& token, char* out) noexcept {
    if (out == nullptr) return -1;
    if (token.kind != JsonKind::String || token.begin == nullptr || token.end - token.begin < 2) {
        *out = 0;
        return -1;
    }
    // The token was validated by the reader: every escape is complete.
    const char* p = token.begin + 1;
    const char* last = token.end - 1;
    char* o = out;
    while (p < last) {
        if (*p != '\\') {
            *o++ = *p++;
            continue;
        }
        const char e = p[1];
        if (e != 'u') {
            switch (e) {
                case 'b': *o++ = '\b'; break;
                case 'f': *o++ = '\f'; break;
                case 'n': *o++ = '\n'; break;
                case 'r': *o++ = '\r'; break;
                case 't': *o++ = '\t'; break;
                // A quote, slash or backslash stands for itself.
                default: *o++ = e; break;
            }
            p += 2;
            continue;
        }
        long cp = readHex4(p + 2);
        p += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF && p + 6 <= last && p[0] == '\\' && p[1] == 'u') {
            const long low = readHex4(p + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = ((cp - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
                p += 6;
            }
        }
        unsigned char bytes[4];
        int count = encodeUtf8(cp, bytes);
        if (count == 0) {  // a lone surrogate: U+FFFD, which fits the six bytes of its escape
            bytes[0] = 0xEF;
            bytes[1] = 0xBF;
            bytes[2] = 0xBD;
            count = 3;
        }
        for (int i = 0; i < count; ++i) *o++ = static_cast<char>(bytes[i]);
    }
    *o = 0;
    return o - out;
}

// Reads the leading digits and stops at a point or exponent, so 1.5e3 gives 1.
int32_t jsonReadInt(const char* position) noexcept {
    JsonValue token;
    if (jsonParseValue(position, &token) == nullptr || token.kind != JsonKind::Number) return 0;
    const char* p = token.begin;
    const bool negative = *p == '-';
    if (negative) ++p;
    // Unsigned arithmetic makes the wrap well defined. 3220832342 is 0xBFFA0056 and comes back as
    // -1074134954.
    uint32_t value = 0;
    for (; isDigit(*p); ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');  // wraps modulo 2^32
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

}  // namespace qoerr
