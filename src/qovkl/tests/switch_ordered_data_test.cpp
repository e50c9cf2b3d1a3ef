// The expert's switch ordered data: its translator, debug flag, version and list, appended once;
// nothing under another translator.
#include <gtest/gtest.h>

#include <string>

#include "qoerr/ordered_data.h"
#include "qovkl/switch_ordered_data.h"

namespace {

TEST(SwitchOrderedData, AppendsTheTranslatorBlockOrRefuses) {
    qoerr::Status status;
    ASSERT_TRUE(status.setJson("{\"error_constant\":\"x\"}"));
    // The status names no translator yet, so this call writes the whole block, with an empty list
    // for the cursor to fill.
    qoerr::ElaborationCursor cursor = qoswitch_sae::getSwitchOrderedData(status);
    ASSERT_TRUE(cursor.valid());
    EXPECT_STREQ(status.json, "{\"error_constant\":\"x\",\"translator\":\"vklator_qoSwitch\",\"translator_info\":"
                              "{\"is_debug\":\"0\",\"version\":1,\"ordered_data\":[]}}");
    atat::addCommentElaboration(cursor, "one");
    // The second lookup finds the block already in place and returns a cursor into the same list,
    // so "two" lands behind "one".
    atat::addCommentElaboration(qoswitch_sae::getSwitchOrderedData(status), "two");
    EXPECT_NE(std::string(status.json).find("\"ordered_data\":[{\"type\":\"comment\",\"comment\":\"one\"},"
                                            "{\"type\":\"comment\",\"comment\":\"two\"}]"),
              std::string::npos)
        << status.json;

    // Another translator, a value that is not a string, and a name that merely starts with the
    // right one: the whole name has to match.
    struct Other {
        const char* text;
    } others[] = {{"{\"translator\":\"errors\",\"translator_info\":{}}"}, {"{\"translator\":5}"},
                  {"{\"translator\":\"vklator_qoSwitchX\"}"}};
    for (const auto& o : others) {
        qoerr::Status other;
        ASSERT_TRUE(other.setJson(o.text));
        EXPECT_FALSE(qoswitch_sae::getSwitchOrderedData(other).valid());
        // A refused call must not touch the text.
        EXPECT_STREQ(other.json, o.text);
    }
}

}  // namespace
