#include "gw_call_frame.h"

namespace qozr9::gw {

void deliverErrorJson(const qoerr::Status& record, LStrHandle* errorJSON) noexcept {
    const char* text = record.text();
    if (errorJSON == nullptr || text == nullptr) {
        return;
    }
    try {
        gwdataconv::fromStdString(text, *errorJSON);
    } catch (...) {
        // The handle keeps its contents; the run time already said why on the debug output.
    }
}

}  // namespace qozr9::gw
