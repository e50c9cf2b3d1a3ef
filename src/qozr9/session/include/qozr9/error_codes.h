// Error codes that the instrument interface raises itself, with the symbolic names that travel
// in "error_constant".
#pragma once

#include <cstdint>

#include "qoerr/translate_exception.h"

namespace qozr9 {

// Pairs the error codes this interface raises with the constant names reported beside them. The
// codes stay unsigned because values such as 0xBFFA0056 do not fit a positive int32; asStatus
// gives the signed form that error reports take. A code and its name are separate members, so a
// change to one must be carried to the other by hand.
struct qozr9ErrorCodes {
    static constexpr std::uint32_t kOutOfMemory = 0xBFFA0056u;
    static constexpr const char* kOutOfMemoryConstant = "Errors::outOfMemoryError";
    static constexpr std::uint32_t kNullPointer = 0xBFFA0058u;
    static constexpr const char* kNullPointerConstant = "QOZR9_ERR_NULL_POINTER";
    static constexpr std::uint32_t kInvalidSessionHandle = 0xBFFA1190u;
    static constexpr const char* kInvalidSessionHandleConstant = "Errors::invalidSessionHandleError";
    static constexpr std::uint32_t kSessionAlreadyOpen = 0xBFFA4001u;
    static constexpr const char* kSessionAlreadyOpenConstant = "QOZR9_ERR_SESSION_ALREADY_OPEN";
    static constexpr std::uint32_t kInternalSoftwareError = 0xBFFA4019u;
    static constexpr const char* kInternalSoftwareErrorConstant = "Errors::internalSoftwareError";
    static constexpr std::uint32_t kCloseInvalidSessionHandle = 0xBFFA5041u;
    static constexpr const char* kCloseInvalidSessionHandleConstant = "internalSoftwareErrorInvalidSessionHandle";
    static constexpr std::uint32_t kInvalidInterfacePath = 0xBFFA5042u;
    static constexpr const char* kInvalidInterfacePathConstant = "internalSoftwareErrorInvalidInterfacePath";
    static constexpr std::uint32_t kInvalidProductId = 0xBFFA5045u;
    static constexpr const char* kInvalidProductIdConstant = "internalSoftwareErrorInvalidProductID";
    // Returned without details by the graphical-environment pretty printer.
    static constexpr std::uint32_t kGWPrettyPrintFailed = 0xBFFA0010u;

    // Translation of exceptions at the C edge.
    static constexpr atat::TranslationCodes kTranslation = atat::kInstrumentTranslation;

    // Keeps the bit pattern and changes only the type: 0xBFFA0058 is 3220832344 unsigned and comes
    // out as -1074134952.
    static constexpr std::int32_t asStatus(std::uint32_t code) noexcept { return static_cast<std::int32_t>(code); }
};

// The translation table comes from another header with its own numbers, so the build stops if the
// two definitions drift apart. The checks stand after the struct because asStatus cannot be used
// in a constant expression until the class is complete.
static_assert(qozr9ErrorCodes::kTranslation.outOfMemory == qozr9ErrorCodes::asStatus(qozr9ErrorCodes::kOutOfMemory));
static_assert(qozr9ErrorCodes::kTranslation.internalError ==
              qozr9ErrorCodes::asStatus(qozr9ErrorCodes::kInternalSoftwareError));

}  // namespace qozr9
