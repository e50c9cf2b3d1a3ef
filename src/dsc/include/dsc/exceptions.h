// The shared code's exception family. Each exception can carry the source location of its throw;
// the thrower builds a plain instance and throws its located copy.
#pragma once

#include <cstdint>
#include <exception>

namespace qo::dsc::exception {

class Exception : public std::exception {
public:
    Exception() noexcept = default;
    Exception(const Exception&) noexcept = default;
    Exception(const Exception& source, const char* file, std::uint32_t line) noexcept
        : std::exception(source), line_(line), file_(file) {}
    Exception& operator=(const Exception&) noexcept = default;
    ~Exception() override = default;

    const char* what() const noexcept override { return "unspecified exception"; }
    virtual std::uint32_t errorCode() const noexcept { return 0xFFFFFFFFu; }
    // Location of the throw: 0 and null when none was given.
    std::uint32_t line() const noexcept { return line_; }
    const char* file() const noexcept { return file_; }

private:
    std::uint32_t line_ = 0;
    const char* file_ = nullptr;
};

#define QO_DSC_EXCEPTION(Name, Text, Code)                                                     \
    class Name : public Exception {                                                            \
    public:                                                                                    \
        Name() noexcept = default;                                                             \
        Name(const Name&) noexcept = default;                                                  \
        Name(const Name& source, const char* file, std::uint32_t line) noexcept                \
            : Exception(source, file, line) {}                                                 \
        Name& operator=(const Name&) noexcept = default;                                       \
        const char* what() const noexcept override { return Text; }                           \
        std::uint32_t errorCode() const noexcept override { return Code; }                     \
    };

QO_DSC_EXCEPTION(InvalidArgument, "Invalid argument(s)", 0x8ABC700Fu)
QO_DSC_EXCEPTION(OutOfRange, "Out of range", 0x8ABC7007u)
QO_DSC_EXCEPTION(BufferOverflow, "Buffer overflowed", 0x8ABC7017u)
QO_DSC_EXCEPTION(InvalidSequence, "Invalid UTF8 encoding sequence", 0x8ABC7030u)

#undef QO_DSC_EXCEPTION

// Throws the located copy of a plain instance.
template <typename T>
[[noreturn]] void throwAt(const char* file, std::uint32_t line) {
    throw T(T(), file, line);
}

}  // namespace qo::dsc::exception
