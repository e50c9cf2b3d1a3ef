// Opening plug-in sessions: the init core behind every init export, and the per-session setup
// that resolves a resource name to a module, brings the module to the requested topology (or
// refuses), and attaches the plug-in session to the engine session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hxivi/IviWrapper.h"
#include "ivi.h"

namespace qoswitchzr9 {

class ViSessionManager {
public:
    // The init core. resourceName and optionString as the caller gave them (in the 8-bit encoding
    // of language; null counts as ""); *newVi is 0 unless the session opened. Throws on failure,
    // having undone everything it did (the engine session, its registration, the plug-in session).
    static void init(const char* resourceName, ViBoolean reset, const char* optionString, std::int32_t language,
                     bool graphicalEnvironment, ViSession* newVi);

    // The init core with the option string "Simulate=True|False[,DriverSetup=Topology:<topology>]";
    // a null topology counts as "".
    static void initWithTopology(const char* resourceName, const char* topology, ViBoolean simulate,
                                 ViBoolean reset, std::int32_t language, bool graphicalEnvironment, ViSession* newVi);

    // The per-session setup on an engine session: resourceNameUtf8 empty opens a simulated session
    // on the DriverSetup topology (only when the engine simulates). The engine wrapper passes to the
    // plug-in session, or is deleted when none was made.
    static void setUpSession(const std::string& resourceNameUtf8, ViBoolean reset,
                             std::unique_ptr<hxivi::IviWrapperInterface> engine, std::int32_t language,
                             bool graphicalEnvironment);

    // The option string of initWithTopology.
    static std::string topologyOptionString(const char* topology, ViBoolean simulate);
};

}  // namespace qoswitchzr9
