// The DriverSetup entry of an IVI option string: "tag:value;tag:value", with the tags a caller
// declares. Every operation takes the status record last and does nothing when it already holds
// an error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "qoerr/status.h"

namespace qoslid {

inline constexpr std::size_t kLanguageBufferSize = 16;
inline constexpr std::size_t kOptionStringBufferSize = 512;

class DriverSetupParserInterface {
public:
    virtual ~DriverSetupParserInterface() = default;

    // Declares an accepted tag (trimmed); an empty or repeated tag is a software fault.
    virtual void addTag(const char* tag, qoerr::Status& status) = 0;
    // The strict parse: every tag must have been declared.
    virtual void parse(const char* driverSetup, qoerr::Status& status) = 0;

    // The getters fail with a software fault before a successful parse or for an undeclared tag.
    // found: the tag has a non-empty value. Outputs are 0 (the auto-close mode 1) unless found.
    //
    // When found and shorter than bufferSize, copies the value and a NUL and returns its length;
    // when the buffer is too small (or null) copies nothing and returns length + 1; not found: 0.
    virtual std::size_t getString(const char* tag, char* buffer, std::size_t bufferSize, bool& found,
                                  qoerr::Status& status) = 0;
    virtual void getInt64(const char* tag, std::int64_t& value, bool& found, qoerr::Status& status) = 0;
    virtual void getUInt64(const char* tag, std::uint64_t& value, bool& found, qoerr::Status& status) = 0;
    virtual void getInt32(const char* tag, std::int32_t& value, bool& found, qoerr::Status& status) = 0;
    virtual void getUInt32(const char* tag, std::uint32_t& value, bool& found, qoerr::Status& status) = 0;
    virtual void getBoolean(const char* tag, bool& value, bool& found, qoerr::Status& status) = 0;
    // "Never" 0, "SameProcess" 1, "AnyProcess" 2 (qoslid::AutoCloseMode).
    virtual void getAutoCloseMode(const char* tag, std::int32_t& mode, bool& found, qoerr::Status& status) = 0;

    // The "Language" entry of the option string's DriverSetup value (at most 15 characters). When
    // options is given it receives the trimmed option string without that entry (at most 511
    // characters).
    virtual void extractLanguage(const char* optionString, std::array<char, kLanguageBufferSize>& language,
                                 std::array<char, kOptionStringBufferSize>* options, qoerr::Status& status) = 0;
    // The DriverSetup value of an option string; a text without any '=' is a bare DriverSetup value.
    virtual void extractDriverSetup(const char* optionString, std::string& driverSetup, qoerr::Status& status) = 0;
    // strict false: undeclared tags are taken in with their values.
    virtual void parse(const char* driverSetup, bool strict, qoerr::Status& status) = 0;
};

}  // namespace qoslid
