// Deep comparison of two trees; the configuration is rewritten only when it differs.
#include "qojsonlh/array_iterator.h"
#include "qojsonlh/json_helpers.h"

namespace qojsonlh {
namespace {

// The type number of a node: 0 false, 1 true, 2 null, 3 number, 4 string, 5 array, 6 object;
// anything else (raw text, no type) is above 6.
int typeNumber(const cJSON* node) noexcept {
    // The mask drops cJSON's flag bits above the low byte, so an array carrying cJSON_IsReference
    // (256 added to its type) still gives 5.
    switch (node->type & 0xFF) {
        case cJSON_False: return 0;
        case cJSON_True: return 1;
        case cJSON_NULL: return 2;
        case cJSON_Number: return 3;
        case cJSON_String: return 4;
        case cJSON_Array: return 5;
        case cJSON_Object: return 6;
        default: return 7;
    }
}

// Walks the whole sibling list on each call, since cJSON keeps no count.
int childCount(const cJSON* node) noexcept {
    int count = 0;
    for (const cJSON* child = node->child; child != nullptr; child = child->next) {
        ++count;
    }
    return count;
}

}  // namespace

bool equals(const cJSON* a, const cJSON* b) {
    // Two null pointers are equal; one null against a node is not.
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    const int type = typeNumber(a);
    if (type != typeNumber(b) || type > 6) {
        return false;
    }
    switch (type) {
        case 3:
            requireNumber(a);
            requireNumber(b);
            return a->valuedouble == b->valuedouble;
        case 4:
            // A string node whose value pointer is null makes getString throw -52004 instead of
            // comparing unequal.
            return getString(a) == getString(b);
        case 5: {
            ArrayIterator left = ArrayIterator::begin(a);
            ArrayIterator right = ArrayIterator::begin(b);
            // Both ends are tested before next(), which throws at the end.
            while (!left.atEnd() && !right.atEnd()) {
                const cJSON* x = left.next();
                const cJSON* y = right.next();
                // An element that is the same node on both sides counts as equal without a
                // descent.
                if (x != y && !equals(x, y)) {
                    return false;
                }
            }
            // For [1,2] against [1,2,3] the loop stops with 3 left on the right, which gives
            // false.
            return left.atEnd() && right.atEnd();
        }
        case 6: {
            requireObject(a);
            requireObject(b);
            for (const cJSON* member = a->child; member != nullptr; member = member->next) {
                // Looking the member up by name makes member order irrelevant, at the cost of one
                // search of b per member of a.
                const ArrayIterator match = findMember(b, member->string);
                if (match.atEnd()) {
                    return false;
                }
                if (match.current() != member && !equals(member, match.current())) {
                    return false;
                }
            }
            // The loop never visits extra members of b: {"a":1} against {"a":1,"b":2} gets here
            // and fails on 1 against 2.
            return childCount(a) == childCount(b);
        }
        default:
            return true;  // false, true, null
    }
}

}  // namespace qojsonlh
