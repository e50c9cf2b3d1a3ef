// Path variables of the translators: four built-in folders, else a value of the translator's
// registry key.
#include <cstring>

#include "qosysq/qosysq.h"
#include "qoxlator/lua_xlator.h"
#include "xlator_report.h"

namespace qoxlator {

void lookupPathVariable(const char* translatorName, const char* variable, qohtl::BasicString& output,
                        qoerr::Status& status) noexcept {
    output.clear();
    if (status.isError()) return;
    using Query = void (*)(qohtl::BasicString&, qoerr::Status&);
    static constexpr struct {
        const char* name;
        Query query;
    } kBuiltIn[] = {{"_qoShared32Dir", &qosysq::getSharedDirectory},
                    {"_qoSharedDir", &qosysq::getSharedDirectory64},
                    {"_commonAppDataDir", &qosysq::getCommonAppDataDirectory},
                    {"_tempDir", &qosysq::getTempDirectory}};
    for (const auto& builtIn : kBuiltIn) {
        if (std::strcmp(variable, builtIn.name) == 0) {
            builtIn.query(output, status);
            return;
        }
    }
    qohtl::BasicString key;
    key.assign("SOFTWARE\\Tarvek\\QO-Xlator\\plugins\\", status);
    key.append(translatorName, status);
    if (status.isError()) return;
    qosysq::readRegistryStringUtf8(key.c_str(), variable, 0, output, status);
    while (!output.empty() && output[output.size() - 1] == '\0') output.eraseAt(output.size() - 1, 1);
}

namespace {

void reportInvalidPath(const qohtl::BasicString& path, qoerr::Status& status) noexcept {
    if (status.isError()) return;
    detail::XlatorReport(-52005, "qoapalerr_invalidParameter", "qoxlatormgr/qoxlatormgr", 75)
        .text("qoxlatordll", "plugin dll path invalid")
        .text("dllPath", path.c_str())
        .into(status);
}

}  // namespace

void expandPathVariables(const char* translatorName, const char* path, qohtl::BasicString& output,
                         qoerr::Status& status) noexcept {
    output.clear();
    if (status.isError()) return;
    output.assign(path, status);
    for (std::uint64_t i = 0; i < output.size(); ++i) {
        if (output[i] == '/') output.data()[i] = '\\';
    }
    int substitutions = 0;
    for (std::uint64_t dollar = output.find('$'); dollar != qohtl::BasicString::npos && !status.isError();
         dollar = output.find('$')) {
        const std::uint64_t separator = output.find('\\', dollar);
        if (separator == qohtl::BasicString::npos || ++substitutions > kMaxPathSubstitutions) {
            reportInvalidPath(output, status);
            output.eraseAt(dollar, output.size() - dollar);  // the path is cut at its dollar sign
            return;
        }
        qohtl::BasicString name;
        name.assign(output.c_str() + dollar + 1, output.c_str() + separator, status);
        qohtl::BasicString value;
        lookupPathVariable(translatorName, name.c_str(), value, status);
        if (status.isError()) return;
        output.eraseAt(dollar, separator - dollar);
        output.insert(output.c_str() + dollar, value.begin(), value.end(), status);
    }
}

}  // namespace qoxlator
