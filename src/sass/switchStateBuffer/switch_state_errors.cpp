/*
 * Turns a failed check on a switch-state buffer into a raised qoerr error. Each public function
 * pairs a fixed code and symbolic constant with a message and passes them to one local helper,
 * which builds the report and raises it. The file and line in the report come from the
 * std::source_location argument, not from here. Some functions share a code and constant, so the
 * message text is what tells those failures apart.
 */
#include "sass/switch_state_errors.h"

#include <string>

#include "qoerr/exception.h"

namespace sass {
namespace {

// Because of [[noreturn]], control must leave through the final raise(); coming back from this
// function would be undefined behaviour.
[[noreturn]] void raise(std::int32_t code, const char* constant, const char* comment, const std::source_location& where) {
    qoerr::ErrorReport(code, constant, qoerr::kDefaultComponent, where.file_name(), static_cast<std::int32_t>(where.line()))
        .comment(comment)
        .raise();
}

}  // namespace

void raiseNullBuffer(std::source_location where) {
    raise(kErrNullPointer, "errorNullPointer", "Variable name: buffer", where);
}
void raiseInsufficientCapacity(std::source_location where) {
    raise(kErrInsufficientCapacity, "errorBufferWrapperInsufficientCapacity",
          "Capacity cannot be zero or less than required size.", where);
}
void raiseBufferIsFull(std::source_location where) {
    raise(kErrBufferIsFull, "errorBufferWrapperBufferIsFull", "Array is full.", where);
}
void raiseInvalidPosition(std::source_location where) {
    raise(kErrInvalidPosition, "errorBufferWrapperInvalidPosition", "Invalid iterator position.", where);
}
void raiseCapacityMismatch(std::source_location where) {
    raise(kErrDataMismatch, "errorBufferWrapperDataMismatch", "Capacities do not match.", where);
}
void raiseNullCharArray(std::source_location where) {
    raise(kErrNullPointer, "errorNullPointer", "Variable name: charArray", where);
}
void raiseStringTooLong(std::source_location where) {
    raise(kErrStringTooLong, "errorStringArrayWrapperInvalidInput", "Input string is larger than capacity.", where);
}
void raiseMalformedString(std::source_location where) {
    raise(kErrMalformedString, "errorStringArrayWrapperMalformedString", "Malformed string received.", where);
}
void raiseBlockTooSmall(std::source_location where) {
    raise(kErrInsufficientCapacity, "errorBufferWrapperInsufficientCapacity",
          "Switch-state buffer is smaller than its layout.", where);
}
void raiseCorruptChannelIndex(std::uint32_t index, std::uint32_t channelCount, std::source_location where) {
    const std::string text = "Corrupt switch-state buffer: channel index " + std::to_string(index) +
                             " is not below the channel count " + std::to_string(channelCount) + ".";
    // text stays alive until the stack unwinds, so the pointer is valid for the whole call. Index
    // 70 with 68 channels reads "channel index 70 is not below the channel count 68."
    raise(kErrInvalidPosition, "errorBufferWrapperInvalidPosition", text.c_str(), where);
}
void raiseShortPath(std::source_location where) {
    raise(kErrInvalidPosition, "errorBufferWrapperInvalidPosition",
          "A path has fewer than two channels.", where);
}

}  // namespace sass
