#include "qojsonlh/json_helpers.h"

#include <memory>
#include <new>

#include "qojsonlh/status_location.h"

namespace qojsonlh {
namespace {

constexpr const char* kComponent = "qozr9";

struct CJsonFree {
    void operator()(char* text) const noexcept { cJSON_free(text); }
};

// Copies a printed buffer; the buffer is freed through cJSON's hooks even when the copy throws.
std::string takePrinted(char* printed) {
    if (printed == nullptr) {
        throw std::bad_alloc();
    }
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
        raiseWithLocation(kInvalidParameter, Location{__FILE__, __LINE__, kComponent});
    }
    return tree;
}

void requireObject(const cJSON* node) {
    if (!cJSON_IsObject(node)) {
        raiseWithLocation(kFailedCast, Location{__FILE__, __LINE__, kComponent});
    }
}

void requireArray(const cJSON* node) {
    if (!cJSON_IsArray(node)) {
        raiseWithLocation(kFailedCast, Location{__FILE__, __LINE__, kComponent});
    }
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

// cJSON_CreateNumber allocates through the hooks, zeroes the node and saturates the integer
// field at the i32 limits.
cJSON* createNumberU32(std::uint32_t value) {
    return checkedNode(cJSON_CreateNumber(static_cast<double>(value)));
}

cJSON* createNumberU64(std::uint64_t value) {
    return checkedNode(cJSON_CreateNumber(static_cast<double>(value)));
}

}  // namespace qojsonlh
