/*
 * Wraps a C INI library: the constructor loads one file, and the methods answer queries from the
 * loaded document. Most of the work is checking names and turning return codes into exceptions.
 * Typed reads go from getItem or getSection through getRawValue to convertValue, which either
 * copies the text or parses a number. The template bodies live here, so the instantiations at the
 * end decide which types callers can use.
 */
#include "sass/ini_reader.h"

#include <inifile/inifile.h>
#include <qoerr/exception.h>
#include <utf8.h>

#include <iterator>
#include <limits>

namespace sass {
namespace {

constexpr std::int32_t kErrorNullPointer = static_cast<std::int32_t>(0xBFFA5001);
constexpr std::int32_t kErrorEmptyString = static_cast<std::int32_t>(0xBFFA5004);
constexpr std::int32_t kErrorIniAllocationFailed = static_cast<std::int32_t>(0xBFFA5005);
constexpr std::int32_t kErrorIniSectionNameDoesNotExist = static_cast<std::int32_t>(0xBFFA5007);
constexpr std::int32_t kErrorIniItemNotFoundByIndex = static_cast<std::int32_t>(0xBFFA5008);
constexpr std::int32_t kErrorIniSectionInvalidFormat = static_cast<std::int32_t>(0xBFFA5009);

// The two report forms for a text argument that is null or empty.
void requireText(const char* text, const char* comment) {
    // Null has to be ruled out before the next test reads the first character.
    if (text == nullptr) {
        qoerr::ErrorReport(kErrorNullPointer, "errorNullPointer").comment(comment).raise();
    }
    if (*text == '\0') {
        qoerr::ErrorReport(kErrorEmptyString, "errorEmptyString").comment(comment).raise();
    }
}

[[noreturn]] void raiseSectionMissing() {
    qoerr::ErrorReport(kErrorIniSectionNameDoesNotExist, "sass::errorIniSectionNameDoesNotExist")
        .comment("Section does not exist.")
        .raise();
}

// Left without a general body, so only the types specialized below can be converted.
template <typename T>
T convertValue(const std::string& text);

template <>
std::string convertValue<std::string>(const std::string& text) {
    return text;
}

template <>
std::uint16_t convertValue<std::uint16_t>(const std::string& text) {
    return parseDecimalU16(text);
}

}  // namespace

// Accepts one optional sign and then digits to the end of the text. "+42" gives 42 and "007" gives
// 7, while " 5", "1.5" and "0x10" throw at the first character that is not a digit.
std::uint16_t parseDecimalU16(const std::string& text) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Catches both the empty text and a lone sign, which would otherwise come out as 0.
    if (pos == text.size()) {
        throw BadCast();
    }
    std::uint32_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') {
            throw BadCast();
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the value is at most 65,535 before the next one and the
        // product cannot overflow 32 bits. "65536" passes at 6553 and throws at 65536; a long row
        // of digits stops just as early.
        if (value > std::numeric_limits<std::uint16_t>::max()) {
            throw BadCast();
        }
    }
    // A negative number does not fit the unsigned field: wrapping it would turn "-65236" into a
    // valid-looking 300 (another relay). Only "-0" stands for a value the field can hold.
    if (negative && value != 0) {
        throw BadCast();
    }
    return static_cast<std::uint16_t>(value);
}

// unique_ptr calls this only for a non-null pointer, so a failed allocation is not disposed of.
void IniReader::Disposer::operator()(Ini* document) const noexcept { IniDispose(document); }

IniReader::IniReader(const char* iniFilePathName) {
    requireText(iniFilePathName, "Variable name: iniFilePathName");
    document_.reset(IniNew());
    if (!document_) {
        qoerr::ErrorReport(kErrorIniAllocationFailed, "sass::errorIniAllocationFailed")
            .comment("Ini object allocation failed.")
            .raise();
    }
    // Set before the file is read, so it is in force for the load and for later lookups.
    document_->caseSensitive = true;
    // The document is owned by document_, so it is freed when either step below throws.
    const char* end = iniFilePathName + std::char_traits<char>::length(iniFilePathName);
    std::u16string widePath;
    // The library takes a UTF-16 path. Malformed UTF-8 makes the conversion throw, so no file is
    // opened under a wrong name.
    utf8::utf8to16(iniFilePathName, end, std::back_inserter(widePath));
    const std::int32_t result = IniReadFromFile(document_.get(), widePath.c_str());
    // The library's own code is passed on as the error code, so callers can tell read failures
    // apart.
    if (result != 0) {
        qoerr::ErrorReport(result, "errorCode").comment("IniReadFromFile failed.").raise();
    }
}

IniReader::~IniReader() = default;

bool IniReader::sectionExists(const char* sectionName) const {
    requireText(sectionName, "Variable name: sectionName");
    // A missing section is a plain false here; only a null or empty name throws. requireSection is
    // the variant that turns false into an error.
    return IniFindSection(document_.get(), sectionName) != nullptr;
}

void IniReader::requireSection(const char* sectionName) const {
    // Going through sectionExists also checks the name for null and empty, so callers need no
    // separate test.
    if (!sectionExists(sectionName)) {
        raiseSectionMissing();
    }
}

void IniReader::requireItemName(const char* itemName) const {
    requireText(itemName, "Variable name: itemName");
}

std::uint32_t IniReader::getItemCount(const char* sectionName) const {
    requireSection(sectionName);
    return static_cast<std::uint32_t>(IniGetNumItems(document_.get(), sectionName));
}

std::string IniReader::getItemName(const char* sectionName, std::uint32_t index) const {
    requireSection(sectionName);
    // The largest index let through is 2,147,483,646, which becomes item number 2,147,483,647.
    if (index >= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        throw BadCast();  // index + 1 must fit the library's signed item number
    }
    const char* name = nullptr;
    // Callers count from 0 and the library from 1, so index 0 asks for item 1. An index past the
    // last item ends in the error below.
    if (IniGetNthItemName(document_.get(), sectionName, static_cast<std::int32_t>(index) + 1, &name) != 1 ||
        name == nullptr) {
        qoerr::ErrorReport(kErrorIniItemNotFoundByIndex, "sass::errorIniItemNotFoundByIndex")
            .comment("Item not found for given section at given index.")
            .raise();
    }
    return name;
}

bool IniReader::itemExists(const char* sectionName, const char* itemName) const {
    // The item name is checked before the section, so when both are wrong the item name error is
    // the one reported.
    requireItemName(itemName);
    requireSection(sectionName);
    // Only a return of 1 means present; other return values read as absent.
    return IniItemExists(document_.get(), sectionName, itemName) == 1;
}

std::string IniReader::getRawValue(const char* sectionName, const char* itemName) const {
    const char* value = nullptr;
    // The names go to the library as given. getItem and getSection check theirs before coming
    // here, and a direct caller has to pass valid text.
    const std::int32_t result = IniGetRawString(document_.get(), sectionName, itemName, &value);
    if (result == 1 && value != nullptr) {
        return value;
    }
    // A negative result is a library error and keeps its code. Other failures, such as 0 or a null
    // value, are reported as a badly formed section.
    qoerr::ErrorReport(result < 0 ? result : kErrorIniSectionInvalidFormat,
                       "(returnCode == 0 ? sass::errorIniSectionInvalidFormat : returnCode)")
        .comment("Section is not properly formatted.")
        .raise();
}

template <typename T>
T IniReader::getItem(const char* sectionName, const char* itemName) const {
    requireItemName(itemName);
    requireSection(sectionName);
    // The raw text is fetched first and converted after, so a missing value and a value of the
    // wrong type raise different errors.
    return convertValue<T>(getRawValue(sectionName, itemName));
}

template <typename T>
std::vector<std::pair<std::string, T>> IniReader::getSection(const char* sectionName) const {
    requireSection(sectionName);
    const std::int32_t count = IniGetNumItems(document_.get(), sectionName);
    std::vector<std::pair<std::string, T>> items;
    items.reserve(static_cast<std::size_t>(count));
    // Item numbers run from 1 to count inclusive, and this order gives the file order of the
    // result. An empty section skips the loop and returns an empty list.
    for (std::int32_t n = 1; n <= count; ++n) {
        const char* key = nullptr;
        if (IniGetNthItemName(document_.get(), sectionName, n, &key) != 1 || key == nullptr) {
            qoerr::ErrorReport(kErrorIniSectionInvalidFormat, "sass::errorIniSectionInvalidFormat")
                .comment("Section is not properly formatted.")
                .raise();
        }
        std::string name = key;  // copied: the value lookup may not keep the key alive
        // One value that fails to convert throws out of the whole call, so a caller gets the
        // complete section or nothing.
        T value = convertValue<T>(getRawValue(sectionName, name.c_str()));
        items.emplace_back(std::move(name), std::move(value));
    }
    return items;
}

// Other source files can link only against the types listed here. A new type needs a convertValue
// specialization and its own lines in this list.
template std::string IniReader::getItem<std::string>(const char*, const char*) const;
template std::uint16_t IniReader::getItem<std::uint16_t>(const char*, const char*) const;
template std::vector<std::pair<std::string, std::string>> IniReader::getSection<std::string>(const char*) const;
template std::vector<std::pair<std::string, std::uint16_t>> IniReader::getSection<std::uint16_t>(const char*) const;

}  // namespace sass
