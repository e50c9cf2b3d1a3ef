// The DriverSetup parser of the plug-in (format: see DriverSetupParserInterface.h).
#pragma once

#include <string>
#include <vector>

#include "qoslid/DriverSetupParserInterface.h"

namespace qoslid {

// The declared tags and their parsed values live in one list that the calls build up in order:
// addTag for the accepted tags, then a parse, then the getters, which look a tag up through
// valueOf. The object keeps that state between calls, so what a getter may read depends on the
// last parse. The two extract methods work on a whole option string and hand back their results
// through their arguments.
class DriverSetupParser : public DriverSetupParserInterface {
public:
    DriverSetupParser() = default;
    ~DriverSetupParser() override = default;

    void addTag(const char* tag, qoerr::Status& status) override;
    void parse(const char* driverSetup, qoerr::Status& status) override;
    std::size_t getString(const char* tag, char* buffer, std::size_t bufferSize, bool& found,
                          qoerr::Status& status) override;
    void getInt64(const char* tag, std::int64_t& value, bool& found, qoerr::Status& status) override;
    void getUInt64(const char* tag, std::uint64_t& value, bool& found, qoerr::Status& status) override;
    void getInt32(const char* tag, std::int32_t& value, bool& found, qoerr::Status& status) override;
    void getUInt32(const char* tag, std::uint32_t& value, bool& found, qoerr::Status& status) override;
    void getBoolean(const char* tag, bool& value, bool& found, qoerr::Status& status) override;
    void getAutoCloseMode(const char* tag, std::int32_t& mode, bool& found, qoerr::Status& status) override;
    void extractLanguage(const char* optionString, std::array<char, kLanguageBufferSize>& language,
                         std::array<char, kOptionStringBufferSize>* options, qoerr::Status& status) override;
    void extractDriverSetup(const char* optionString, std::string& driverSetup, qoerr::Status& status) override;
    void parse(const char* driverSetup, bool strict, qoerr::Status& status) override;

private:
    // An empty value can stand for "declared but absent" because the format refuses a tag with
    // nothing after its colon.
    struct Entry {
        std::string tag;
        std::string value;  // empty until parsed
    };

    // The result points into entries_, so appending an entry can invalidate it.
    Entry* findEntry(const std::string& tag) noexcept;
    // The value of a declared tag after a successful parse; null (and a software fault) otherwise.
    const std::string* valueOf(const char* tag, bool& found, qoerr::Status& status);
    // With strict false, a tag that was not declared becomes a new entry, so a second use of it
    // counts as a repeat.
    void parseEntries(const std::string& text, bool strict, qoerr::Status& status);

    std::vector<Entry> entries_;
    // Guards the getters: values stored before a failed parse stay in entries_ but cannot be read.
    bool parsed_ = false;
};

}  // namespace qoslid
