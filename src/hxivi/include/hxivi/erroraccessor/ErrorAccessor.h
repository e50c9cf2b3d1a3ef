// The plug-in's GetError and error_message: the engine's error information of a session turned
// into one localised text, written with the IVI size protocol.
#pragma once

#include <cstdint>

#include "hxivi/IviWrapperInterface.h"
#include "hxivi/erroraccessor/TextCursor.h"
#include "hxivi/session/VklWrapper.h"

namespace hxivi {

// Translation flag of GetError and error_message: the text in the language's code page.
inline constexpr std::uint32_t kErrorTextFlags = 0x40000000;
// The size query composes into this many bytes; a negative buffer size writes at most as many.
inline constexpr std::int32_t kErrorTextLimit = 4096;
// The text of a code whose translation failed (GetError and error_message).
inline constexpr const char* kNoErrorDescription = "Could not retrieve error description";

class ErrorAccessorInterface {
public:
    virtual ~ErrorAccessorInterface() = default;
    virtual void errorMessage(std::uint32_t language, std::int32_t code, char* buffer, std::uint32_t flags) = 0;
    virtual std::int32_t getError(std::uint32_t language, IviWrapperInterface& facade,
                                  bool omitParameterPositionSecondary, std::int32_t* code, std::int32_t bufferSize,
                                  char* description, std::uint32_t flags) = 0;
};

class ErrorAccessor : public ErrorAccessorInterface {
public:
    explicit ErrorAccessor(VklWrapper& translator) noexcept : translator_(&translator) {}

    // The text of code into buffer (256 bytes: at most 255 characters and the NUL). A null
    // buffer throws 0xBFFA0058 "Null parameter received.".
    void errorMessage(std::uint32_t language, std::int32_t code, char* buffer, std::uint32_t flags) override;

    // Composes primary text, "\n\n", secondary text, "\n\n", elaboration (each only when not
    // empty; the secondary is left out when omitParameterPositionSecondary is set and it equals
    // the engine's error of a parameter position 1 to 9). bufferSize 0: the size needed (length
    // + 1, at most 4,096), or 0 without primary error and text. Otherwise 0, the text written
    // into description (a negative size writes at most 4,096 bytes) and *code the primary error.
    // A failed engine read is returned and nothing written; a non-zero size with a null code or
    // description throws 0xBFFA0058.
    std::int32_t getError(std::uint32_t language, IviWrapperInterface& facade, bool omitParameterPositionSecondary,
                          std::int32_t* code, std::int32_t bufferSize, char* description,
                          std::uint32_t flags) override;

    // Appends the localised text of code (static description added to flags); a failed
    // translation gives kNoErrorDescription.
    void appendErrorText(std::uint32_t language, std::int32_t code, TextCursor& cursor, std::uint32_t flags);

    // The process-wide accessor, bound to VklWrapper::instance().
    static ErrorAccessor& instance();

private:
    VklWrapper* translator_;
};

}  // namespace hxivi
