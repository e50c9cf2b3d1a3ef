// The scanner of one error-text file. Only the start of each line is examined; lines are read in
// pieces of at most 1,023 bytes and each piece counts as a line.
#include <cstdio>
#include <cstring>

#include "qosstutf8/utf8path.h"
#include "qoxlator/error_texts.h"
#include "xlator_report.h"

namespace qoxlator {

namespace {

constexpr const char* kParserFile = "qoxlator\\gwErrorsParser";
// One byte of the buffer is for the NUL that fgets adds.
constexpr std::size_t kLineBufferSize = 1024;

constexpr const char kXmlMarker[] = "<?xml version=\"1.0\"";  // the marker without its closing ">"
constexpr const char kDocumentMarker[] = "<qodocument>";
constexpr const char kDocumentEndMarker[] = "</qodocument>";
constexpr const char kEntryMarker[] = "<qoerror code=\"";
constexpr const char kEntryEndMarker[] = "</qoerror>";
constexpr const char kCommentMarker[] = "<qocomment>";
constexpr const char kCommentEndMarker[] = "</qocomment>";

// Converts only A-Z, so bytes of a code page above 0x7F stay as they are and the locale has no
// influence.
char lowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The line begins with the marker, ignoring letter case.
template <std::size_t N>
bool beginsWith(const char* line, const char (&marker)[N]) noexcept {
    // N includes the NUL of the marker, so N - 1 characters are compared: 10 for "</qoerror>". The
    // test for 0 ends the loop before it can run past a shorter line.
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if (line[i] == 0 || lowerAscii(line[i]) != lowerAscii(marker[i])) return false;
    }
    return true;
}

// Owns the stream and closes it on destruction; copying is ruled out because two owners would
// close it twice. Check isOpen before calling next, which passes the stream to fgets untested.
class File {
public:
    explicit File(const char* path) noexcept : stream_(utf8path_fopen(path, "rt")) {}
    ~File() {
        if (stream_ != nullptr) std::fclose(stream_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool isOpen() const noexcept { return stream_ != nullptr; }
    // The next line or piece of a line, NUL-terminated; false at the end of the file.
    bool next(char (&line)[kLineBufferSize]) noexcept { return std::fgets(line, kLineBufferSize, stream_) != nullptr; }

private:
    std::FILE* stream_;
};

// The line argument is a fixed number for the report, not a position in the scanned file.
void reportParser(qoerr::Status& status, std::int32_t line, const char* debug) noexcept {
    detail::XlatorReport(-52006, "qoapalerr_resourceNotFound", kParserFile, line).text("debug", debug).into(status);
}

// Removes line ends from the end only: "a\r\nb\r\n\r\n" becomes "a\r\nb". An entry of nothing but
// blank lines becomes empty, which callers take as not found.
void trimLineEnds(qohtl::BasicString& text) noexcept {
    std::uint64_t length = text.size();
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
    text.eraseAt(length, text.size() - length);
}

// Reads the entry after its opening line up to its closing line, appending its lines when
// collect is set. False after reporting a missing closing line.
bool readEntry(File& file, bool collect, qohtl::BasicString& description, qoerr::Status& status) noexcept {
    char line[kLineBufferSize];
    for (;;) {
        if (!file.next(line)) {
            reportParser(status, 207, "Bad explanation file. Could not find the end of the status code definition !");
            return false;
        }
        // The closing marker counts only at the start of a line; after other text on the line it
        // is read as description.
        if (beginsWith(line, kEntryEndMarker)) return true;
        if (collect) {
            description.append(line, status);
            if (status.isError()) return false;
        }
    }
}

// A file whose first two lines are not the expected markers is left without an error, so unrelated
// text files in the folder do no harm to a search. After that the first entry with the wanted code
// ends the scan. Running out of lines between entries is no error, while running out inside an
// entry is one.
void scan(File& file, std::int32_t code, qohtl::BasicString& description, qoerr::Status& status) noexcept {
    char line[kLineBufferSize];
    if (!file.next(line) || !beginsWith(line, kXmlMarker)) return;
    if (!file.next(line) || !beginsWith(line, kDocumentMarker)) return;
    bool inComment = false;
    while (file.next(line)) {
        if (inComment) {
            inComment = !beginsWith(line, kCommentEndMarker);
            continue;
        }
        if (beginsWith(line, kDocumentEndMarker)) return;
        if (beginsWith(line, kCommentMarker)) {
            inComment = true;  // a closing marker on this same line does not end it
            continue;
        }
        // fgets stores at least one character when it succeeds, so an empty string here means the
        // line starts with a NUL byte. A blank line starts with its line end and is passed over
        // below.
        if (line[0] == 0) {
            reportParser(status, 228, "Bad explanation file. Unidentified section heading !");
            return;
        }
        if (!beginsWith(line, kEntryMarker)) continue;
        std::int32_t entryCode = 0;
        // sizeof counts the NUL of the marker, so the parser starts at the character right after
        // the opening quote, 15 characters into the line.
        const int converted = parseEntryCode(line + sizeof(kEntryMarker) - 1, entryCode);
        if (converted != 1) {
            detail::XlatorReport(-52006, "qoapalerr_resourceNotFound", kParserFile, 175)
                .text("debug", "Could not successfully read the status data!")
                .number("sscanf", converted)
                .into(status);
            return;
        }
        // Both sides are signed 32-bit values: an entry written as 0xBFFA4001 matches the code
        // -1074118655.
        const bool matches = entryCode == code;
        // Entries with another code are read to their end as well, otherwise their description
        // lines would be examined for markers.
        if (!readEntry(file, matches, description, status)) return;
        if (matches) {
            trimLineEnds(description);
            return;
        }
    }
}

bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The 99 for other characters is above each base used, so a single comparison with the base
// rejects them.
int digitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

}  // namespace

// "0x1F" gives 31, "010" gives 8 and "09" gives 0, because 9 is no octal digit and ends the
// number. Whatever follows the digits is ignored, which is how the closing quote ends a code. The
// output is written only when 1 is returned.
int parseEntryCode(const char* text, std::int32_t& code) noexcept {
    const char* p = text;
    while (isSpace(*p)) ++p;
    if (*p == 0) return -1;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    unsigned base = 10;
    // The prefix counts only with a hexadecimal digit behind it; otherwise "0x" is read as the
    // octal number 0 and the x ends it.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    if (digitValue(*p) >= static_cast<int>(base)) return 0;
    std::uint64_t value = 0;  // wraps modulo 2^64 like any overlong number; only 32 bits are kept
    for (; digitValue(*p) < static_cast<int>(base); ++p) value = value * base + static_cast<unsigned>(digitValue(*p));
    // Negating the unsigned value wraps: "-1" becomes 2^64 - 1, whose low 32 bits are 0xFFFFFFFF,
    // and so the code -1.
    if (negative) value = 0 - value;
    code = static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    return 1;
}

void findErrorDescriptionInFile(const DirEntry& entry, std::int32_t code, qohtl::BasicString& description,
                                qoerr::Status& status) noexcept {
    if (status.isError()) return;
    description.clear();
    File file(entry.path);
    if (!file.isOpen()) {
        detail::XlatorReport(-52006, "qoapalerr_resourceNotFound", kParserFile, 147)
            .text("debug", "Could not open status explanations file")
            .text("path", entry.path)
            .into(status);
        return;
    }
    scan(file, code, description, status);
    // Lines may already have been collected when the closing line turns out to be missing; they
    // are dropped so that an error comes without text.
    if (status.isError()) description.clear();
}

}  // namespace qoxlator
