/*
 * Converts text between run-time string handles and UTF-8 strings, letting the run time do the
 * code page work. Intermediate handles sit in AutoLStrHandle, so they are disposed when a step
 * throws. Each function writes its output only after the last step that can fail.
 */
#include "gwdataconv/string_conversion.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <source_location>

#include "gwdataconv/auto_lstr_handle.h"
#include "gwdataconv/runtime_functions.h"
#include "qoerr/exception.h"

namespace gwdataconv {

namespace {

constexpr std::int32_t kConversionFailed = -52004;

// The default argument is evaluated at the call, so the report carries the line of the failing
// step and not this one.
[[noreturn]] void raiseConversionFailure(std::int32_t runtimeResult,
                                         std::source_location where = std::source_location::current()) {
    qoerr::ErrorReport report(kConversionFailed, "qoapalerr_dynamicCastFailed", qoerr::kDefaultComponent, where);
    if (runtimeResult == kRuntimeMissing) {
        // The caller sees no debug output; say what is missing in the details too.
        report.comment("The Graphwell run time or one of its string functions was not found.");
    }
    report.raise();
}

}  // namespace

void toStdString(const LStrHandle& in, std::string& out) {
    AutoLStrHandle converted;
    if (const std::int32_t result = runtime::convertSystemToUtf8(in, converted.address()); result != 0) {
        raiseConversionFailure(result);
    }
    std::string text;
    // Both levels can be null: the handle itself and the block it points to.
    if (converted.get() != nullptr && *converted.get() != nullptr) {
        const auto* block = reinterpret_cast<const char*>(*converted.get());
        std::int32_t count = 0;
        // Copies the count bytewise, so the block needs no particular alignment.
        std::memcpy(&count, block + offsetof(LStr, cnt), sizeof count);
        // A negative count would turn into a huge size_t in the assign below.
        if (count < 0) raiseConversionFailure(count);
        text.assign(block + offsetof(LStr, str), static_cast<std::size_t>(count));
    }
    out = std::move(text);
}

void fromStdString(const std::string& in, LStrHandle& out) {
    // The run time counts in i32; longer text cannot be a string handle.
    if (in.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        // No run-time call was made; 0 merely keeps the missing run-time comment out of the
        // report.
        raiseConversionFailure(0);
    }
    AutoLStrHandle utf8;
    if (const std::int32_t result =
            runtime::lstrFromPtr(utf8.address(), static_cast<std::int32_t>(in.size()), in.data());
        result != 0) {
        raiseConversionFailure(result);
    }
    AutoLStrHandle system;
    if (const std::int32_t result = runtime::convertUtf8ToSystem(utf8.get(), system.address()); result != 0) {
        raiseConversionFailure(result);
    }
    // The new handle is stored before the old one is disposed, so out never refers to a disposed
    // block.
    const LStrHandle previous = out;
    out = system.release();
    if (previous != nullptr) runtime::disposeHandle(previous);
}

}  // namespace gwdataconv
