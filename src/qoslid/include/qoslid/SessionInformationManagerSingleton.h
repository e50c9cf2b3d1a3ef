// The process's one session registry, made on first use and kept until the plug-in unloads.
#pragma once

#include "qoslid/SessionInformationManager.h"

namespace qoslid {

class SessionInformationManagerSingleton {
public:
    // The registry, or none when its creation failed. The first failure stays: every later call
    // in this process reports it again without trying anew.
    static SessionManager* getInstance(qoerr::Status& status);
};

}  // namespace qoslid
