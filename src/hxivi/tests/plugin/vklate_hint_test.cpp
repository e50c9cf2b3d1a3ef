// The hint in bits 8 to 11 of the plug-in translation's language argument reaches the scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_test_support.h"
#include "qovkl/vklate_with_session.h"
#include "qoxlatorlua/embedded_scripts.h"

namespace {

// The translator script replaced by one that echoes its arguments, for the length of the scope.
class EchoingScripts {
public:
    EchoingScripts() {
        // Each script but the translator's own is passed on unchanged, so whatever else the
        // scripts load stays available.
        for (const auto& script : qoxlatorlua::builtInScripts()) {
            if (std::string(script.fileName) == "vklator.lua") {
                scripts_.push_back({script.fileName, kEcho, std::char_traits<char>::length(kEcho)});
            } else {
                scripts_.push_back(script);
            }
        }
        qoxlatorlua::setEmbeddedScriptsForTesting(scripts_);
    }
    ~EchoingScripts() { qoxlatorlua::setEmbeddedScriptsForTesting({}); }

private:
    // Both functions print the numbers they were given, so the translated text itself shows which
    // language and hint arrived.
    static constexpr const char* kEcho = R"(
local vklator = {}
function vklator.getStaticDesc(code, lang, ade)
  return string.format("static lang=%d ade=%d", lang, ade)
end
function vklator.getDynamicDesc(errjson, lang, ade, format)
  return string.format("dynamic lang=%d ade=%d", lang, ade)
end
return vklator
)";
    std::vector<qoxlatorlua::EmbeddedScript> scripts_;
};

class VklateHint : public hxivitest::PluginTest {};

TEST_F(VklateHint, LanguagePlusTheGraphicalHintReachesTheScriptsAsAdeOne) {
    EchoingScripts echo;
    qoerr::Status status;
    status.setCodeIfMoreSevere(static_cast<std::int32_t>(0xBFFA000Cu));
    status.setJson("{\"translator\":\"vklator_qoSwitch\"}");
    auto translate = [&](std::uint32_t argument) {
        qohtl::BasicString text;
        // A fresh status for each call, since the translation does nothing when its error argument
        // already holds an error.
        qoerr::Status error;
        qovkl::vklateWithSession(status, argument, 11, &text, error);
        EXPECT_EQ(error.code, 0) << (error.text() != nullptr ? error.text() : "");
        return std::string(text.c_str());
    };
    struct Case {
        std::uint32_t argument;
        const char* ade;
    };
    // The hint is the argument's bits 8 to 11: 0x0F04 gives language 4 and hint 15, while 0xF001
    // gives language 1 and hint 0.
    const Case cases[] = {
        {2 + qovkl::kGraphicalEnvironmentHint, "ade=1"},
        {0x0F00 + 4, "ade=15"},
        {0xF000 + 1, "ade=0"},  // bits above 11 carry nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string expected = translate(c.argument & 0xFF);
        // Without this stop the comparison below could pass on two texts that the echoing script
        // never produced.
        ASSERT_NE(expected.find("static lang="), std::string::npos) << expected;
        // The search resumes one character on because the last case replaces "ade=0" by itself,
        // which would otherwise be found again for ever.
        for (std::size_t at = expected.find("ade=0"); at != std::string::npos; at = expected.find("ade=0", at + 1)) {
            expected.replace(at, 5, c.ade);
        }
        EXPECT_EQ(translate(c.argument), expected);
    }
}

}  // namespace
