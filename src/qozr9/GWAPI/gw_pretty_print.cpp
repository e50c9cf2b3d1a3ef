// qozr9_GW_prettyPrintJSON: JSON text formatted into a run-time string handle. No status record:
// any failure is the one code 0xBFFA0010.
#include <string>

#include "gwdataconv/string_conversion.h"
#include "qojsonlh/qojsonlh.h"
#include "qozr9/error_codes.h"
#include "qozr9/qozr9_gw.h"

extern "C" QOZR9_EXPORT int32_t qozr9_GW_prettyPrintJSON(const char* jsonText, LStrHandle* out) {
    using Codes = qozr9::qozr9ErrorCodes;
    if (out == nullptr) {
        return Codes::asStatus(Codes::kNullPointer);
    }
    try {
        qojsonlh::CppJson tree;
        tree.parse(jsonText);
        const std::string formatted = qojsonlh::printFormatted(tree.get());
        gwdataconv::fromStdString(formatted, *out);  // *out unchanged when this fails
        return 0;
    } catch (...) {
        // Unparsable or null text, memory, or the run time's conversion: the tree is freed.
        return Codes::asStatus(Codes::kGWPrettyPrintFailed);
    }
}
