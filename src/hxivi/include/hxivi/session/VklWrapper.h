// The bridge through which the error accessor and the error road call the message translator.
#pragma once

#include <cstdint>

#include "qoerr/status.h"
#include "qohtl/basic_string.h"

namespace hxivi {

class VklWrapper {
public:
    VklWrapper() noexcept = default;
    VklWrapper(const VklWrapper&) = delete;
    VklWrapper& operator=(const VklWrapper&) = delete;
    virtual ~VklWrapper() = default;

    // Hands everything unchanged to the plug-in's translation call: the text of status in
    // language (index 0 to 5) with the translation flags; failures go to error, never thrown.
    virtual void translate(const qoerr::Status& status, std::uint32_t language, std::uint32_t flags,
                           qohtl::BasicString* text, qoerr::Status& error);
    // Called by the error road before each translation; nothing to do.
    virtual void prepare(qoerr::Status& status);

    // The process-wide bridge (the error accessor's translator).
    static VklWrapper& instance();
};

}  // namespace hxivi
