// Object face of the INI library for the topology readers: one file, read completely by the
// constructor, answered for the reader's lifetime. Every failure is raised as a
// qoerr::Exception (or the standard conversion error "bad cast"), never returned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

struct Ini;

namespace sass {

// The conversion error of a value that is not of the requested type.
class BadCast : public std::bad_cast {
public:
    const char* what() const noexcept override { return "bad cast"; }
};

// Decimal u16: optional "+" or "-", digits only, at most 65,535; a negative number other than
// "-0" does not fit and is refused (never wrapped).
std::uint16_t parseDecimalU16(const std::string& text);

class IniReader {
public:
    // Reads the file at the UTF-8 path; names are compared case-sensitively.
    explicit IniReader(const char* iniFilePathName);
    virtual ~IniReader();
    IniReader(const IniReader&) = delete;
    IniReader& operator=(const IniReader&) = delete;

    bool sectionExists(const char* sectionName) const;
    std::uint32_t getItemCount(const char* sectionName) const;
    // Key of the index-th item (from 0).
    std::string getItemName(const char* sectionName, std::uint32_t index) const;
    // An absent section is an error here, not a false.
    bool itemExists(const char* sectionName, const char* itemName) const;
    std::string getRawValue(const char* sectionName, const char* itemName) const;

    // Instances: std::string, std::uint16_t.
    template <typename T>
    T getItem(const char* sectionName, const char* itemName) const;
    // (key, converted value) of every item in file order. Instances: std::string, std::uint16_t.
    template <typename T>
    std::vector<std::pair<std::string, T>> getSection(const char* sectionName) const;

private:
    void requireSection(const char* sectionName) const;
    void requireItemName(const char* itemName) const;

    struct Disposer {
        void operator()(Ini* document) const noexcept;
    };
    std::unique_ptr<Ini, Disposer> document_;
};

}  // namespace sass
