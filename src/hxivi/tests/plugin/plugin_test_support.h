// Shared helpers of the plug-in binding's tests: the installed error texts, engine sessions opened
// through the facade, a plug-in session on one of them and an export frame around a body.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "zr9test/code_page_text.h"
#include "zr9test/error_texts_install.h"
#include "hxivi/IviWrapper.h"
#include "hxivi/erroraccessor/setErrorInfoFromException.h"
#include "hxivi/session/LanguageAccessor.h"
#include "hxivi/session/SessionBase.h"
#include "qoerr/exception.h"

namespace hxivitest {

struct TestDefinition : hxivi::SessionPointerDefinition {};
using PluginSession = hxivi::Session<TestDefinition>;

inline ViSession openEngineSession(const char* options = "") {
    ViSession vi = 0;
    EXPECT_EQ(hxivi::IviWrapper(0).SpecificDriverNew("qoSwitchZR9", options, &vi, 0), 0);
    return vi;
}

// A plug-in session on a new engine session; the engine session is disposed of after it.
class PluginSessionOwner {
public:
    explicit PluginSessionOwner(std::int32_t language, bool omitParameterPositionSecondary = false)
        : vi_(openEngineSession()),
          session_(std::make_unique<PluginSession>(new hxivi::IviWrapper(vi_), language, omitParameterPositionSecondary)) {}
    ~PluginSessionOwner() {
        session_.reset();
        hxivi::IviWrapper(vi_).Dispose(1);
    }
    ViSession vi() const { return vi_; }
    PluginSession& session() { return *session_; }
    void close() { session_.reset(); }

private:
    ViSession vi_;
    std::unique_ptr<PluginSession> session_;
};

// The frame of a sessioned export: runs body, and on an exception the error road with the
// language of the session. Returns the status code.
template <typename Body>
std::int32_t runExport(ViSession vi, Body body) {
    qoerr::Status status;
    hxivi::IviWrapper facade(vi);
    try {
        body(facade);
    } catch (const std::exception&) {
        hxivi::VklWrapper translator;
        hxivi::setErrorInfoFromException(status, facade, translator,
                                         static_cast<std::uint32_t>(hxivi::LanguageAccessor::instance().getLanguage(facade)));
    }
    return status.code;
}

// Restores the process language at the end of a scope.
struct ProcessLanguageScope {
    ~ProcessLanguageScope() { hxivi::LanguageAccessor::instance().setLanguage(0); }
};

using zr9test::inCodePage;

// The text of code in the source table of a language (data/errors/<language>.tsv), UTF-8.
inline std::string sourceText(const std::string& language, const std::string& code) {
    std::ifstream table(std::string(ZR9_ERROR_TEXT_SOURCES) + "/" + language + ".tsv");
    std::string line;
    while (std::getline(table, line)) {
        if (line.rfind(code + "\t", 0) == 0) return line.substr(line.rfind('\t') + 1);
    }
    ADD_FAILURE() << "no text of " << code << " in " << language;
    return {};
}

// Installs the error texts once per test program (every test process has its own machine root).
class PluginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zr9test::installErrorTexts(); }
};

}  // namespace hxivitest
