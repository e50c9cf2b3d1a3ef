// The translation scripts over the installed error texts, fixture folders and the term tables,
// and the whole road from a report the system emits to localised text.
#include <cjson/cJSON.h>
#include <zr9test/error_texts_install.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lua_xlator_fixture.h"
#include "qoerr/exception.h"
#include "qovkl/vklate.h"
#include "qoxlator/json1.h"
#include "sass/power_usage_tracker.h"
#include "sass/relay_api_input_processor.h"

namespace {

using luatest::contains;

// One index runs through the three arrays and is also the language number handed to the
// translator: 0 English, 1 French, 2 German, 3 Japanese, 4 Korean, 5 Chinese. The loops below
// count from 0 to 5, so a moved entry would compare one language with the text of another.
const char* const kFolders[] = {"English", "French", "German", "Japanese", "Korean", "ChineseS"};
const char* const kTables[] = {"english", "french", "german", "japanese", "korean", "chinese_s"};
const char* const kCodes[] = {"eng", "fra", "deu", "jpn", "kor", "chs"};
// Chooses the expectations for the copy built as qoswitchZR9, which has no term tables for
// languages 4 and 5. Other copies are expected to have all six.
const bool kPlugin = std::string(ZR9_EXPECTED_COMPONENT) == "qoswitchZR9";

// A file that cannot be opened gives no rows and no error, so callers have to notice an empty
// result themselves.
std::vector<std::vector<std::string>> readTsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        // start moves just past each tab, so an empty column is kept: "a", tab, tab, "b" gives
        // "a", "" and "b".
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        // The rest after the last tab, or the whole line if it has none. Every row therefore has
        // at least one field, which the front(), back() and row[0] calls below rely on.
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

// The source text of a code in a language (UTF-8).
std::string errorText(int language, const std::string& code) {
    // The code is compared as text with the first column, so it must be spelled as in the table:
    // switch codes as "0xBFFA4023", platform codes in decimal as "-52003". The text is the last
    // column.
    for (const auto& row : readTsv(std::string(ZR9_SOURCE_DIR) + "/data/errors/" + kTables[language] + ".tsv")) {
        if (row.front() == code) return row.back();
    }
    // A missing row becomes a readable mismatch in the test output that names the code.
    return "<no text for " + code + ">";
}

// key -> the six term texts ("(none)" where a language has no row).
std::map<std::string, std::vector<std::string>> termRows() {
    std::map<std::string, std::vector<std::string>> rows;
    for (auto& row : readTsv(std::string(ZR9_SOURCE_DIR) + "/data/translator/terms.tsv")) {
        // The first column becomes the key and the others keep their order, so texts[language]
        // works directly. If a key occurs twice, the later row wins.
        rows[row[0]] = std::vector<std::string>(row.begin() + 1, row.end());
    }
    return rows;
}

// What a language shows for a term: its own row; the English row when this copy has no table
// of that language; else the key itself.
std::string shownTerm(const std::string& key, int language) {
    const auto rows = termRows();
    // at() throws for a key that has no row, so a misspelled key fails the test and does not
    // compare against an empty text.
    const auto& texts = rows.at(key);
    const bool hasTable = !(kPlugin && (language == 4 || language == 5));
    const std::string& text = hasTable ? texts[static_cast<std::size_t>(language)] : texts[0];
    // English stands in for a missing table, not for a missing row. If the French table exists but
    // has "(none)" for a key, the result is the key and not the English text.
    return text == "(none)" ? key : text;
}

// The error texts are installed once for the whole suite, while each test gets a translator of its
// own, so Lua state left by one test cannot reach the next.
class LuaScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared_ = zr9test::installErrorTexts(); }
    void SetUp() override {
        x_ = luatest::create(status_);
        // A fatal failure in SetUp keeps the test body from running, which is why the tests use
        // x_.get() without checking it.
        ASSERT_TRUE(x_) << status_.text();
    }
    static inline std::string shared_;
    qoerr::Status status_;
    luatest::XlatorPtr x_;
};

// Each step adds a file in a place that ranks above the earlier ones, so the newest text must win.
// From weakest to strongest for French: Errors\English, Errors, Errors\French, HXerrors English,
// HXerrors French. The product folder in English thus beats the shared folder in French.
TEST_F(LuaScripts, StaticSearchOrder) {
    // The code exceeds the signed 32-bit range, so the cast makes it -1074122882, while the file
    // spells the same bits as 0xBFFA2F7E.
    const std::int32_t code = static_cast<std::int32_t>(0xBFFA2F7Eu);
    const std::string hx = shared_ + "\\HXerrors\\qoSwitch\\";
    const std::string errors = shared_ + "\\Errors\\";
    struct Step {
        std::string file;  // written before the lookup ("" for none)
        std::string text;
    };
    // With no file the lookup yields a fixed sentence, and the status check in the loop shows that
    // this does not count as an error.
    const Step steps[] = {{"", "Error description not found"},
                          {errors + "English\\fixture.err", "from Errors English"},
                          {errors + "fixture.err", "from Errors"},
                          {errors + "French\\fixture.err", "from Errors French"},
                          {hx + "English\\fixture.err", "from HX English"},
                          {hx + "French\\fixture.err", "from HX French"}};
    // Declared outside the loop so that the files pile up from step to step. Its destructor
    // removes them, otherwise they would outrank the installed texts in later tests.
    luatest::WrittenErrorFiles files;
    for (const Step& step : steps) {
        if (!step.file.empty()) files.write(step.file, "0xBFFA2F7E", step.text);
        qoerr::Status status;
        // The same translator answers every step, so a text remembered from an earlier lookup of
        // this code would fail here.
        EXPECT_EQ(luatest::staticDesc(x_.get(), code, 1, status), step.text) << step.file;
        EXPECT_EQ(status.code, 0) << status.text();
    }
    // The installed texts: a switch code and a platform code, in every language.
    for (std::uint32_t language = 0; language < 6; ++language) {
        qoerr::Status status;
        EXPECT_EQ(luatest::staticDesc(x_.get(), static_cast<std::int32_t>(0xBFFA4023u), language, status),
                  errorText(static_cast<int>(language), "0xBFFA4023"));
        EXPECT_EQ(luatest::staticDesc(x_.get(), -52003, language, status), errorText(static_cast<int>(language), "-52003"));
        EXPECT_EQ(status.code, 0) << status.text();
    }
}

TEST_F(LuaScripts, EnglishFallbacksAreConvertedFromEnglishsCodePage) {
    // "µs" in code page 1252; read for Korean and Japanese, whose code pages would misread the byte.
    luatest::WrittenErrorFiles files;
    // The file goes into the English folder alone, so languages 3, 4 and 5 have to fall back to
    // it. The escape ends after B5 because "s" is not a hex digit, which leaves a single byte for
    // the micro sign.
    files.write(shared_ + "\\HXerrors\\qoSwitch\\English\\fixture.err", "0xBFFA2F7D", "5 \xB5s");
    for (std::uint32_t language : {3u, 4u, 5u}) {
        qoerr::Status status;
        // The expected text is UTF-8, where the micro sign takes two bytes, C2 B5. It appears only
        // if the byte was converted with the code page of the folder it came from, not that of the
        // requested language.
        EXPECT_EQ(luatest::staticDesc(x_.get(), static_cast<std::int32_t>(0xBFFA2F7Du), language, status), "5 µs")
            << language;
        EXPECT_EQ(status.code, 0) << status.text();
    }
}

TEST_F(LuaScripts, InvalidLanguageFailsStaticAndRendersDynamicInEnglish) {
    qoerr::Status status;
    // 7 lies outside 0 to 5. "<null>" is how the fixture's take() shows a null pointer, so the
    // static call returned no text at all.
    EXPECT_EQ(luatest::staticDesc(x_.get(), static_cast<std::int32_t>(0xBFFA4023u), 7, status), "<null>");
    EXPECT_EQ(status.code, -52003);
    EXPECT_TRUE(contains(status.text(), "qoapalerr_invalidParameter")) << status.text();
    qoerr::Status dynamic;
    const std::string text = luatest::dynamicDesc(
        x_.get(), R"({"translator_info":{"ordered_data":[{"type":"usage","usage":"kUsageTypeChannelName","value":"a"}]}})",
        7, dynamic);
    // The same language number is accepted here, and the term comes from the English table.
    EXPECT_TRUE(contains(text, "\"key\":\"Channel Name\"")) << text;
}

// "type|key|value" per item; array values joined by ",", no value "-".
std::vector<std::string> items(const cJSON* array) {
    std::vector<std::string> lines;
    const cJSON* item = nullptr;
    // The loop runs zero times for a null array, so a missing member gives an empty list and shows
    // up as a mismatch.
    cJSON_ArrayForEach(item, array) {
        const cJSON* key = cJSON_GetObjectItemCaseSensitive(item, "key");
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, "value");
        std::string valueText = "-";
        if (cJSON_IsString(value)) valueText = value->valuestring;
        if (cJSON_IsArray(value)) {
            valueText.clear();
            const cJSON* element = nullptr;
            // The elements must be strings, because valuestring is null for other kinds. The comma
            // is added once there is text before it: "a" and "b" give "a,b".
            cJSON_ArrayForEach(element, value) valueText += std::string(valueText.empty() ? "" : ",") + element->valuestring;
        }
        // type has to be present, while a missing key becomes an empty field, as in "empty||-".
        lines.push_back(std::string(cJSON_GetObjectItemCaseSensitive(item, "type")->valuestring) + "|" +
                        (cJSON_IsString(key) ? key->valuestring : "") + "|" + valueText);
    }
    return lines;
}

TEST_F(LuaScripts, DynamicAndDebugItems) {
    // Twelve items go in and ten come out: the comment is dropped, and so is the unknown type
    // "mystery", although its usage has a term. The items that stay keep their order.
    const std::string json = R"({"error_constant":"x","file":"f","line":3,"component":"c","translator":"vklator_qoSwitch",)"
                             R"("translator_info":{"is_debug":"0","version":1,"ordered_data":[)"
                             R"({"type":"usage","usage":"kUsageTypeChannelName","value":"ch1"},)"
                             R"({"type":"comment","value":"hidden"},)"
                             R"({"type":"usage","usage":"kUsageTypeAttributeId","value":1250000},)"
                             R"({"type":"usage","usage":"kUsageTypeAffectedAttribute","value":[1250000,1]},)"
                             R"({"type":"usage","usage":"sass_kUsageTypeTimeout","value":null},)"
                             R"({"type":"usage","usage":"kUsageTypeInvalidValue","value":[true,null,2.5]},)"
                             R"({"type":"elaboration","usage":"kAuxTermEmptyString"},)"
                             R"({"type":"header","usage":"kUsageTypeTopology"},)"
                             R"({"type":"empty"},{"type":"mystery","usage":"kUsageTypeTopology"},)"
                             R"({"type":"usage","usage":"kUsageTypeMaxValue","value":5,"value_type":{"type":"enum","id":1250000}},)"
                             R"({"type":"usage","usage":"kUsageTypeMinValue","value":5,"value_type":{"type":"range"}}]}})";
    qoerr::Status status;
    const std::string text = luatest::dynamicDesc(x_.get(), json, 1, status);
    ASSERT_EQ(status.code, 0) << status.text();
    cJSON* root = cJSON_Parse(text.c_str());
    ASSERT_NE(root, nullptr) << text;
    // Attribute ids are shown as eight hex digits: 1250000 is 0x001312D0, and in an array each
    // element is converted, so 1 becomes 0x00000001. A JSON null turns into the word null, and a
    // usage without a French text shows its key.
    EXPECT_EQ(items(cJSON_GetObjectItemCaseSensitive(root, "dynamic")),
              (std::vector<std::string>{"usage|Nom de la voie|ch1", "usage|ID d'attribut  |0x001312D0",
                                        "usage|Attribut affecté|0x001312D0,0x00000001",
                                        "usage|sass_kUsageTypeTimeout|null", "usage|Valeur non valide|true,null,2.5",
                                        "elaboration||chaîne vide", "header||Topologie", "empty||-",
                                        "usage|Valeur maximale|5", "usage|Valeur minimale|-"}))
        << text;
    const cJSON* debug = cJSON_GetObjectItemCaseSensitive(root, "debug");
    const auto debugLines = items(debug);
    ASSERT_EQ(debugLines.size(), 4u) << text;
    // Component comes first although the input has file and line before it, so the order is set by
    // the script and not by the report.
    EXPECT_EQ(std::vector<std::string>(debugLines.begin(), debugLines.begin() + 3),
              (std::vector<std::string>{"usage|Component|c", "usage|File|f", "usage|Line|3"}));
    // The fourth item's value is itself JSON text holding the members not shown elsewhere. It is
    // parsed and compared as an object because the order of its members does not matter.
    cJSON* rest = cJSON_Parse(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(debug, 3), "value")->valuestring);
    ASSERT_NE(rest, nullptr);
    cJSON* expected = cJSON_Parse(R"({"error_constant":"x","translator":"vklator_qoSwitch"})");
    EXPECT_TRUE(cJSON_Compare(rest, expected, true)) << cJSON_PrintUnformatted(rest);
    cJSON_Delete(expected);
    cJSON_Delete(rest);
    // debug points into root, so root is released only after the last use of debug.
    cJSON_Delete(root);

    // Without translator_info: an empty dynamic member, the debug items of what is present.
    qoerr::Status plain;
    const std::string bare = luatest::dynamicDesc(x_.get(), R"({"error_constant":"x","file":"f","line":3,"component":"c"})", 0, plain);
    root = cJSON_Parse(bare.c_str());
    ASSERT_NE(root, nullptr) << bare;
    // Without ordered data the member is an object, not an empty array, so a reader of "dynamic"
    // has to accept both kinds.
    EXPECT_TRUE(cJSON_IsObject(cJSON_GetObjectItemCaseSensitive(root, "dynamic"))) << bare;
    // One member is left over here, so its order cannot vary and the text can be compared
    // directly.
    EXPECT_EQ(items(cJSON_GetObjectItemCaseSensitive(root, "debug")),
              (std::vector<std::string>{"usage|Component|c", "usage|File|f", "usage|Line|3",
                                        R"(usage|rest_of_input_json|{"error_constant":"x"})"}));
    cJSON_Delete(root);

    // An attribute value that is not a number fails the request.
    qoerr::Status failed;
    // Attribute ids are formatted as hex and need a number. One bad value gives up the whole text,
    // with no partial result.
    EXPECT_EQ(luatest::dynamicDesc(x_.get(), R"({"translator_info":{"ordered_data":[{"type":"usage","usage":"kUsageTypeAttributeId","value":"abc"}]}})", 0, failed),
              "<null>");
    EXPECT_EQ(failed.code, -52003);
}

TEST_F(LuaScripts, TermTablesRoundTrip) {
    const auto rows = termRows();
    // Guards the loops below: an unreadable term file would give no rows and leave nothing to
    // compare.
    ASSERT_GT(rows.size(), 45u);
    int checked = 0;
    for (int language = 0; language < 6; ++language) {
        const std::string module = std::string("commonTerms_") + kCodes[language];
        // pcall returns a success flag followed by the module or the error message. tostring uses
        // the first of these, so the result is plain "true" or "false".
        const bool present = luatest::evaluate(x_.get(), "pcall(require, '" + module + "')") == "true";
        EXPECT_EQ(present, !(kPlugin && language >= 4)) << module;
        if (!present) continue;
        for (const auto& [key, texts] : rows) {
            const std::string expected = texts[static_cast<std::size_t>(language)] == "(none)" ? "nil" : texts[static_cast<std::size_t>(language)];
            const std::string table = std::string("usageTypes_") + kCodes[language];
            // getString gives bytes in the language's own code page, which mbsToUtf8 converts. The
            // "and" stops at nil, so a missing row yields "nil" without calling the conversion.
            const std::string result = luatest::evaluate(
                x_.get(), table + ".getString('" + key + "') and qoxlatorluautils.mbsToUtf8(" + std::to_string(language) +
                              ", " + table + ".getString('" + key + "'))");
            EXPECT_EQ(result, expected) << key << " in " << module;
            ++checked;
        }
    }
    // Shows that the comparisons really ran: every row for four languages in the plug-in's copy,
    // for six elsewhere.
    EXPECT_GE(checked, static_cast<int>(rows.size()) * (kPlugin ? 4 : 6));
    // The two rows whose Japanese bytes hold 0x5C.
    EXPECT_EQ(luatest::evaluate(x_.get(), "qoxlatorluautils.mbsToUtf8(3, usageTypes_jpn.getString('kUsageTypePossibleValues'))"),
              "可能な値");
    // In the Japanese code page the second byte of ソ is 0x5C, the backslash, which starts an
    // escape inside a quoted Lua string. A table that held it unescaped would lose or change that
    // character.
    EXPECT_EQ(luatest::evaluate(x_.get(), "qoxlatorluautils.mbsToUtf8(3, usageTypes_jpn.getString('sass_kUsageTypeRelaySoftwareIndex'))"),
              "リレーソフトウェア指標");
}

// Obtains a genuine report by provoking the tracker: built with (2, 2), it must throw on the first
// increment. The exception's status is merged into the caller's, so it outlives the exception.
void driveLimitReport(qoerr::Status& status) {
    sass::PowerUsageTracker tracker(2, 2);
    try {
        tracker.increment();
        ADD_FAILURE() << "no report";
    } catch (const qoerr::Exception& e) {
        status.mergeFrom(e.status());
    }
}

// The action number 99 must be rejected with an exception, and it is the value looked for later in
// the translated text.
void relayActionReport(qoerr::Status& status) {
    sass::RelayAPIInputProcessor processor(nullptr);
    try {
        (void)processor.toRelayActions("", 99);
        ADD_FAILURE() << "no report";
    } catch (const qoerr::Exception& e) {
        status.mergeFrom(e.status());
    }
}

TEST_F(LuaScripts, EndToEndInEveryLanguage) {
    qoerr::Status limit;
    driveLimitReport(limit);
    qoerr::Status relay;
    relayActionReport(relay);
    // Each report is made once and rendered six times. The status carries codes and term keys
    // rather than finished text, so the language is chosen at translation.
    for (int language = 0; language < 6; ++language) {
        std::string text;
        qovkl::vklateToString(limit, static_cast<std::uint32_t>(language), 11, text);
        EXPECT_TRUE(contains(text, errorText(language, "0xBFFA4023"))) << kFolders[language] << ": " << text;
        // The static text is found by the error code, the two terms by their usage keys, so both
        // lookups must work for the language to pass.
        EXPECT_TRUE(contains(text, shownTerm("kUsageTypeSimultaneousRelayDriveLimit", language))) << text;
        EXPECT_TRUE(contains(text, shownTerm("kUsageTypeSimultaneousRelaysAttemptedDriven", language))) << text;

        qovkl::vklateToString(relay, static_cast<std::uint32_t>(language), 11, text);
        EXPECT_TRUE(contains(text, errorText(language, "0xBFFA0010"))) << kFolders[language] << ": " << text;
        EXPECT_TRUE(contains(text, shownTerm("kUsageTypeInvalidValue", language))) << text;
        EXPECT_TRUE(contains(text, shownTerm("sass_kUsageTypeRelayAction", language))) << text;
        // The rejected value itself must come through unchanged in every language.
        EXPECT_TRUE(contains(text, "99")) << text;
    }
}

TEST_F(LuaScripts, MicrosecondsStayIntactInKoreanAndChinese) {
    qoerr::Status status;
    {
        qoerr::ErrorReport report(static_cast<std::int32_t>(0xBFFA4023u), "x", "c", "f", 1);
        // The elaboration names a term key, so the unit is looked up per language while the "5" is
        // plain data.
        report.usage("kUsageTypeCurrentSettlingTime", "5").elaboration("sass_kAuxTermMicroseconds");
        report.moveInto(status);
    }
    for (std::uint32_t language : {4u, 5u}) {
        qohtl::BasicString text;
        // Collects failures of the translation itself, apart from status, which is the report
        // being translated.
        qoerr::Status error;
        qoxlator::Session session;
        // The plug-in's copy has no table of these languages: the English one, µ intact.
        qovkl::vklate(&session, status, language, 11, &qoxlator::json1::translateErrStatusToRawText, &text, error);
        EXPECT_EQ(error.code, 0) << error.text();
        const std::string shown = text.c_str();
        // Elsewhere the Korean and Chinese tables exist but lack this term, so its key is shown.
        // No English text is borrowed from another table.
        EXPECT_TRUE(contains(shown, kPlugin ? "µs" : "sass_kAuxTermMicroseconds")) << shown;
        EXPECT_TRUE(contains(shown, shownTerm("kUsageTypeCurrentSettlingTime", static_cast<int>(language)))) << shown;
    }
}

}  // namespace
