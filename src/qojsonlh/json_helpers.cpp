/*
 * Wraps cJSON calls so that a null or false answer becomes an exception instead of a value the
 * caller must test. Failed parses, type checks and member lookups go through raiseWithLocation
 * with a fixed file and line, while prints and node creation that yield null become
 * std::bad_alloc. The type checks also guard the accessors, which run them before touching the
 * node.
 */
#include "qojsonlh/json_helpers.h"

#include <memory>
#include <new>

#include "locations.h"

namespace qojsonlh {
namespace {

using detail::at;

// Printed text comes from cJSON's allocator, so it has to go back through cJSON_free; plain free
// would not match custom hooks.
struct CJsonFree {
    void operator()(char* text) const noexcept { cJSON_free(text); }
};

// Copies a printed buffer; the buffer is freed through cJSON's hooks even when the copy throws.
std::string takePrinted(char* printed) {
    // cJSON answers null both for a null node and for a refused allocation, so both end here.
    if (printed == nullptr) {
        throw std::bad_alloc();
    }
    // Ownership is taken before the string is built because that construction can itself throw.
    const std::unique_ptr<char, CJsonFree> owner(printed);
    return std::string(owner.get());
}

cJSON* checkedNode(cJSON* node) {
    if (node == nullptr) {
        throw std::bad_alloc();
    }
    return node;
}

}  // namespace

cJSON* parse(const char* text) {
    cJSON* tree = cJSON_Parse(text);
    if (tree == nullptr) {
        raiseWithLocation(kInvalidParameter, at(detail::kUtilsSource, detail::kParseLine));
    }
    return tree;
}

void requireObject(const cJSON* node) {
    // cJSON's type tests answer false for null, so a null node needs no test of its own.
    if (!cJSON_IsObject(node)) {
        raiseWithLocation(kFailedCast, at(detail::kUtilsSource, detail::kRequireObjectLine));
    }
}

void requireArray(const cJSON* node) {
    if (!cJSON_IsArray(node)) {
        raiseWithLocation(kFailedCast, at(detail::kUtilsSource, detail::kRequireArrayLine));
    }
}

void requireString(const cJSON* node) {
    // cJSON_IsString looks at the type alone; the second test lets getString read the value
    // without checking again.
    if (!cJSON_IsString(node) || node->valuestring == nullptr) {
        raiseWithLocation(kFailedCast, at(detail::kUtilsHeader, detail::kTypedCheckLine));
    }
}

void requireBool(const cJSON* node) {
    if (!cJSON_IsBool(node)) {
        raiseWithLocation(kFailedCast, at(detail::kUtilsHeader, detail::kTypedCheckLine));
    }
}

void requireNumber(const cJSON* node) {
    if (!cJSON_IsNumber(node)) {
        raiseWithLocation(kFailedCast, at(detail::kUtilsHeader, detail::kTypedCheckLine));
    }
}

cJSON* getObjectItem(const cJSON* object, const char* key) {
    requireObject(object);
    // A null key counts as a missing member. The node found still belongs to the object, so the
    // caller must not delete it.
    cJSON* member = key != nullptr ? cJSON_GetObjectItem(object, key) : nullptr;
    if (member == nullptr) {
        raiseWithLocation(kResourceNotFound, at(detail::kUtilsSource, detail::kMissingMemberLine));
    }
    return member;
}

std::string getString(const cJSON* node) {
    requireString(node);
    return std::string(node->valuestring);
}

std::string printUnformatted(const cJSON* node) {
    return takePrinted(cJSON_PrintUnformatted(node));
}

std::string printFormatted(const cJSON* node) {
    return takePrinted(cJSON_Print(node));
}

cJSON* createObject() {
    return checkedNode(cJSON_CreateObject());
}

cJSON* createArray() {
    return checkedNode(cJSON_CreateArray());
}

// cJSON_CreateNumber allocates through the hooks, zeroes the node, sets both the double and the
// integer field and saturates the integer field at the i32 limits.
cJSON* createNumberI32(std::int32_t value) {
    return checkedNode(cJSON_CreateNumber(static_cast<double>(value)));
}

cJSON* createNumberU32(std::uint32_t value) {
    // Each 32-bit value is exact as a double; 4294967295 stays so there while the integer field
    // stops at 2147483647.
    return checkedNode(cJSON_CreateNumber(static_cast<double>(value)));
}

cJSON* createNumberU64(std::uint64_t value) {
    // A double has 53 significant bits, so larger values may be rounded: 2^53 + 1 becomes 2^53.
    return checkedNode(cJSON_CreateNumber(static_cast<double>(value)));
}

cJSON* createBool(bool value) {
    return checkedNode(cJSON_CreateBool(value ? 1 : 0));
}

void deleteTree(cJSON*& tree) noexcept {
    cJSON_Delete(tree);
    // cJSON_Delete ignores null, so clearing the pointer makes a repeated call harmless.
    tree = nullptr;
}

}  // namespace qojsonlh
