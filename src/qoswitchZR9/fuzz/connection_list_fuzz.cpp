// Connection lists come from callers: any bytes are either rewritten, keeping the number of entries,
// or refused with a status exception; nothing is read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hxivi/IviWrapper.h"
#include "qoerr/exception.h"
#include "qoswitchzr9/channel_names.h"

namespace {

// An engine session whose channel table holds a, b and c.
hxivi::IviWrapper& engine() {
    static hxivi::IviWrapper* session = [] {
        ViSession vi = 0;
        if (hxivi::IviWrapper(0).SpecificDriverNew("fuzz", "", &vi, 1) < 0) std::abort();
        auto* facade = new hxivi::IviWrapper(vi);
        if (facade->BuildChannelTable("a,b,c", VI_FALSE, nullptr, 1) < 0) std::abort();
        return facade;
    }();
    return *session;
}

std::size_t commas(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == ',' ? 1 : 0;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string list(reinterpret_cast<const char*>(data), size);
    if (list.find('\0') != std::string::npos) return 0;  // a C string ends there
    for (qoswitchzr9::ChannelRewrite mode : {qoswitchzr9::ChannelRewrite::Coerce, qoswitchzr9::ChannelRewrite::UserNames}) {
        try {
            const std::string rewritten = qoswitchzr9::rewriteConnectionList(engine(), list.c_str(), mode);
            // Channel names of the table hold no comma: the entries stay as many as they were.
            if (commas(rewritten) != commas(list)) std::abort();
        } catch (const qoerr::Exception&) {
            // Refused: an unknown channel or an open bracket.
        }
    }
    return 0;
}
