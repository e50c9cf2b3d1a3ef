// Option strings as applications pass them: extraction, the language entry, the strict and the
// lenient parse, and every getter on every tag. Nothing may crash, leak or read out of bounds,
// and results must keep their contracts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qoslid/DriverSetupParser.h"

namespace {

// Aborts instead of using assert, so the checks also work in builds that define NDEBUG.
void check(bool condition) {
    if (!condition) std::abort();
}

void readEveryTag(qoslid::DriverSetupParser& parser, const char* const* tags, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const char* tag = tags[i];
        qoerr::Status status;
        bool found = false;
        // A null buffer asks for the size including the terminator. Stored values are never empty,
        // so a size above 0 must go with found.
        const std::size_t needed = parser.getString(tag, nullptr, 0, found, status);
        check(found == (needed > 0));
        if (found) {
            std::string buffer(needed, '\0');
            // A buffer of exactly the size asked for must be enough, and the result is now the
            // length without the terminator. The strlen test also shows that no NUL stands inside
            // the value.
            const std::size_t length = parser.getString(tag, buffer.data(), needed, found, status);
            check(length + 1 == needed && buffer[length] == '\0' && std::strlen(buffer.c_str()) == length);
        }
        std::int64_t i64 = 0;
        std::uint64_t u64 = 0;
        std::int32_t i32 = 0;
        std::uint32_t u32 = 0;
        bool flag = false;
        std::int32_t mode = 0;
        // Shared by the getters below and cleared between them: a getter returns early on an error
        // status, so one refused conversion would keep the later ones from running.
        qoerr::Status each;
        parser.getInt64(tag, i64, found, each);
        each.clear();
        parser.getUInt64(tag, u64, found, each);
        each.clear();
        parser.getInt32(tag, i32, found, each);
        each.clear();
        parser.getUInt32(tag, u32, found, each);
        each.clear();
        parser.getBoolean(tag, flag, found, each);
        each.clear();
        parser.getAutoCloseMode(tag, mode, found, each);
        // Must hold even after a refused word, since the getter sets its default before it reads
        // the tag.
        check(mode >= 0 && mode <= 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The copy adds the terminator that the raw input lacks. A NUL inside the input ends the text
    // early for c_str(), so the length check below uses strlen and not size.
    const std::string options(reinterpret_cast<const char*>(data), size);
    static const char* const kTags[] = {"topology", "resourcetype", "language", "v", "autoclose"};

    qoslid::DriverSetupParser extractor;
    qoerr::Status status;
    std::string driverSetup;
    extractor.extractDriverSetup(options.c_str(), driverSetup, status);
    check(status.code == 0 && driverSetup.size() <= std::strlen(options.c_str()));

    // Neither array is initialised here; extractLanguage has to terminate both.
    std::array<char, qoslid::kLanguageBufferSize> language;
    std::array<char, qoslid::kOptionStringBufferSize> rewritten;
    extractor.extractLanguage(options.c_str(), language, &rewritten, status);
    check(status.code == 0);
    check(std::memchr(language.data(), '\0', language.size()) != nullptr);
    check(std::memchr(rewritten.data(), '\0', rewritten.size()) != nullptr);

    for (const bool strict : {true, false}) {
        // Each round needs new parsers, as values kept from the strict parse would make the
        // lenient one report repeated tags.
        qoslid::DriverSetupParser parser;
        qoerr::Status parse;
        for (const char* tag : kTags) parser.addTag(tag, parse);
        check(parse.code == 0);
        parser.parse(driverSetup.c_str(), strict, parse);
        // The whole input as a value too: it reaches the grammar without the extraction's cuts.
        qoslid::DriverSetupParser whole;
        qoerr::Status wholeStatus;
        for (const char* tag : kTags) whole.addTag(tag, wholeStatus);
        whole.parse(options.c_str(), strict, wholeStatus);
        // Reading is checked only after a successful parse, because getters report misuse before
        // one.
        if (parse.code == 0) readEveryTag(parser, kTags, std::size(kTags));
        if (wholeStatus.code == 0) readEveryTag(whole, kTags, std::size(kTags));
    }
    return 0;
}
