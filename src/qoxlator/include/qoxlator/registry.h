// Translators built into this deliverable, found by name. The registry is a circular list whose
// head is a static object; entries are static objects that link themselves at the tail when the
// module loads and unlink when it unloads.
#pragma once

#include "qoerr/status.h"
#include "qoxlator/translator.h"

namespace qoxlator {

// Returns a translator object, or null (with an error in status, or without one when it could
// not allocate the object).
using XlatorFactory = Xlator* (*)(const char* name, const char* registrationJson, qoerr::Status& status);

class RegistryEntry {
public:
    // Links the entry at the tail. Every argument must outlive the entry.
    RegistryEntry(const char* name, const char* registrationJson, XlatorFactory factory) noexcept;
    ~RegistryEntry();
    RegistryEntry(const RegistryEntry&) = delete;
    RegistryEntry& operator=(const RegistryEntry&) = delete;

    // The head only.
    struct HeadTag {};
    constexpr explicit RegistryEntry(HeadTag) noexcept
        : next(this), previous(this), name(nullptr), registrationJson(nullptr), factory(nullptr) {}

    RegistryEntry* next;
    RegistryEntry* previous;
    const char* name;
    const char* registrationJson;
    XlatorFactory factory;
};

// The head of this deliverable's registry.
RegistryEntry& registryHead() noexcept;

inline constexpr const char* kDefaultXlatorName = "qoxlator_default";

// The default translator: reads only the error-text files; its destroy does nothing.
Xlator* defaultXlator() noexcept;

}  // namespace qoxlator
