/*
 * Tests checkName by running it on names and reading the resulting status code and JSON details
 * back through cJSON. The cases fix the order of the rules, the items written for each failure,
 * and the rule that an error already in the status survives while a warning does not.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>

#include "qocheckname/check_name.h"
#include "qoerr/status.h"

namespace {

using qocheckname::checkName;

struct Details {
    cJSON* root = nullptr;
    explicit Details(const qoerr::Status& status) : root(cJSON_Parse(status.text())) {}
    ~Details() { cJSON_Delete(root); }
    std::string text(const char* name) const {
        const cJSON* member = cJSON_GetObjectItemCaseSensitive(root, name);
        return cJSON_IsString(member) ? member->valuestring : std::string("<none>");
    }
    // Walks root, "translator_info", "ordered_data"; a missing step yields null.
    const cJSON* items() const {
        const cJSON* info = cJSON_GetObjectItemCaseSensitive(root, "translator_info");
        return cJSON_GetObjectItemCaseSensitive(info, "ordered_data");
    }
    std::string item(int index, const char* name) const {
        const cJSON* member = cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(items(), index), name);
        return cJSON_IsString(member) ? member->valuestring : std::string("<none>");
    }
};

TEST(CheckName, ValidNamesLeaveTheStatusUntouched) {
    // Exactly the longest length allowed; the test below uses 255 for the first refused one.
    const std::string longest(254, 'a');
    // The literal is split before "e" because e is a hex digit and would otherwise be taken into
    // the \x9F escape. "end_" shows that only a leading underscore is refused.
    for (const char* name : {"PXI1Slot2", "Switch-1", "Gr\xC3\xBC\xC3\x9F" "e", "end_", "a", longest.c_str()}) {
        qoerr::Status status;
        checkName(name, status);
        EXPECT_EQ(status.code, 0) << name;
        EXPECT_EQ(status.text(), nullptr) << name;
    }
}

// Where a name breaks two rules, the expected code shows which is checked first, so reordering the
// checks in checkName fails here.
TEST(CheckName, RulesInTheirOrderWithPositionAndDetails) {
    struct Case {
        std::string name;
        std::uint32_t code;
        const char* constant;
        const char* position;  // nullptr: no position item
        bool whitespace;
    };
    const std::string tooLong(255, 'b');
    // 300 bytes with the slash at offset 150: both too long and holding a refused byte. The slash
    // must win, since length is checked last.
    const std::string longWithSlash = std::string(150, 'c') + "/" + std::string(149, 'c');
    const Case cases[] = {
        {"a.b", 0xBFFA9061, "qovkl::kErrorInvalidCharInString", "1", false},
        {"a b", 0xBFFA9061, "qovkl::kErrorInvalidCharInString", "1", true},
        {"a.b c", 0xBFFA9061, "qovkl::kErrorInvalidCharInString", "1", false},  // table scan first
        {" _x", 0xBFFA9061, "qovkl::kErrorInvalidCharInString", "0", true},     // space before underscore
        {"tab\there", 0xBFFA9061, "qovkl::kErrorInvalidCharInString", "3", false},
        {"x\x7F", 0xBFFA9061, "qovkl::kErrorInvalidCharInString", "1", false},
        {"_lead", 0xBFFA905E, "qovkl::kErrorLeadingUnderscoreInString", nullptr, false},
        {tooLong, 0xBFFA9172, "qovkl::kErrorNameTooLong", nullptr, false},
        {longWithSlash, 0xBFFA9061, "qovkl::kErrorInvalidCharInString", "150", false},
    };
    for (const Case& c : cases) {
        qoerr::Status status;
        checkName(c.name.c_str(), status);
        EXPECT_EQ(static_cast<std::uint32_t>(status.code), c.code) << c.name;
        Details details(status);
        // A failed ASSERT leaves the whole test function, so the remaining cases do not run.
        ASSERT_NE(details.root, nullptr) << c.name;
        EXPECT_EQ(details.text("error_constant"), c.constant);
        EXPECT_EQ(details.text("component"), "qoswitch_sae");
        EXPECT_EQ(details.text("translator"), "vklator_qoSwitch");
        if (c.position != nullptr) {
            EXPECT_EQ(details.item(0, "usage"), "kUsageTypePositionOfInvalidCharacter");
            EXPECT_EQ(details.item(0, "value"), c.position) << c.name;
            EXPECT_EQ(details.item(0, "value_type"), "uint64_t");
            EXPECT_EQ(details.item(1, "usage"), "kUsageTypeInvalidString");
            EXPECT_EQ(details.item(1, "value"), c.name);
            // Position and name make two items; the whitespace comment is the third.
            EXPECT_EQ(cJSON_GetArraySize(details.items()), c.whitespace ? 3 : 2) << c.name;
            if (c.whitespace) {
                EXPECT_EQ(details.item(2, "comment"), "whitespace is not allowed.");
            }
        }
    }
}

// A name that is too long gets the limit as its single checked item, so 254 is expected for a name
// of 255 bytes. A leading underscore gets the name itself and no position.
TEST(CheckName, LengthAndUnderscoreItems) {
    qoerr::Status status;
    checkName(std::string(255, 'z').c_str(), status);
    Details longDetails(status);
    EXPECT_EQ(longDetails.item(0, "usage"), "kUsageTypeMaxLength");
    EXPECT_EQ(longDetails.item(0, "value"), "254");
    EXPECT_EQ(longDetails.item(0, "value_type"), "uint64_t");

    qoerr::Status underscore;
    checkName("_x", underscore);
    Details underscoreDetails(underscore);
    EXPECT_EQ(underscoreDetails.item(0, "usage"), "kUsageTypeInvalidString");
    EXPECT_EQ(underscoreDetails.item(0, "value"), "_x");
    EXPECT_EQ(cJSON_GetArraySize(underscoreDetails.items()), 1);
}

TEST(CheckName, NullAndEmptyHaveNoItemsButTheTranslatorBlock) {
    qoerr::Status null;
    checkName(nullptr, null);
    EXPECT_EQ(static_cast<std::uint32_t>(null.code), 0xBFFA9053u);
    Details nullDetails(null);
    EXPECT_EQ(nullDetails.text("error_constant"), "qovkl::kErrorNULLPtr");
    // cJSON_GetArraySize returns 0 for null as well, so this check is what tells an empty array
    // from a missing one.
    ASSERT_NE(nullDetails.items(), nullptr);
    EXPECT_EQ(cJSON_GetArraySize(nullDetails.items()), 0);

    qoerr::Status empty;
    checkName("", empty);
    EXPECT_EQ(static_cast<std::uint32_t>(empty.code), 0xBFFA9085u);
    EXPECT_EQ(Details(empty).text("error_constant"), "qovkl::kErrorEmptyString");
}

// Each of these names breaks a rule, so an unchanged code and text show that checkName returned
// before checking, not that the name passed.
TEST(CheckName, AnErrorAlreadyHeldStaysUntouched) {
    for (const char* name : {static_cast<const char*>(nullptr), "", "a.b", "_x"}) {
        qoerr::Status status;
        status.setCodeIfMoreSevere(-7);
        status.setJson("{\"mine\":1}");
        checkName(name, status);
        EXPECT_EQ(status.code, -7);
        EXPECT_STREQ(status.text(), "{\"mine\":1}");
    }
    qoerr::Status warning;
    warning.setCodeIfMoreSevere(5);
    checkName("a.b", warning);
    EXPECT_EQ(static_cast<std::uint32_t>(warning.code), 0xBFFA9061u);  // an error replaces a warning
}

}  // namespace
