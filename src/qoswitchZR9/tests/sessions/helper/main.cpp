// A second process of the session tests: opens and closes sessions through the plug-in on the
// commands it reads line by line (fields separated by tabs), answering each with one line.
//   item <name> <bus> <path> <configured topology>   -> ok
//   open <name> <options>                            -> ok <vi> | err <code>
//   close <vi>                                       -> ok | err <code>
//   coreopen <path>, coredisconnectall, coreclose    -> ok | err <code>  (a qozr9 session of its own)
// At the end of its input it closes what it opened and unloads the switch expert if a lookup loaded it.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../module_items.h"
#include "qoSwitchZR9.h"
#include "qozr9/qozr9.h"

namespace {

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> result;
    std::istringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) result.push_back(field);
    return result;
}

std::string outcome(ViStatus code, const std::string& value = "") {
    if (code < 0) return "err " + std::to_string(code);
    return value.empty() ? "ok" : "ok " + value;
}

}  // namespace

int main() {
    std::vector<ViSession> opened;
    std::uint64_t core = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::vector<std::string> f = fields(line);
        std::string answer = "unknown command";
        if (f.size() == 5 && f[0] == "item") {
            sessiontest::addModuleItem({f[1], static_cast<std::uint32_t>(std::stoul(f[2])), f[3], f[4]});
            answer = "ok";
        } else if (f.size() >= 2 && f[0] == "open") {
            ViSession vi = 0;
            const ViStatus code = qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>(f[1].c_str()), VI_FALSE, VI_FALSE,
                                                              f.size() > 2 ? f[2].c_str() : "", &vi);
            if (code >= 0) opened.push_back(vi);
            answer = outcome(code, std::to_string(vi));
        } else if (f.size() == 2 && f[0] == "close") {
            answer = outcome(qoSwitchZR9_close(static_cast<ViSession>(std::stoul(f[1]))));
        } else if (f.size() == 2 && f[0] == "coreopen") {
            answer = outcome(qozr9_openSession(f[1].c_str(), &core, nullptr));
        } else if (f.size() == 1 && f[0] == "coredisconnectall") {
            answer = outcome(qozr9_disconnectAll(core, nullptr));
        } else if (f.size() == 1 && f[0] == "coreclose") {
            answer = outcome(qozr9_closeSession(std::exchange(core, 0), nullptr));
        }
        std::cout << answer << std::endl;
    }
    // At the end of the input, what is still open is closed (closing one closed already does no harm).
    for (const ViSession vi : opened) qoSwitchZR9_close(vi);
    if (core != 0) qozr9_closeSession(core, nullptr);
    // An expert that a lookup loaded ends its threads before the process's static objects go.
    standin_sysapi_unloadExpert(u"ru-vezava");
    return 0;
}
