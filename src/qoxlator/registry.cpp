// The registry and its built-in entries. The entries are defined here, beside the head, so a
// static link keeps them and they link in their declaration order.
#include "qoxlator/registry.h"

#include "qohtl/intrusive_list.h"
#include "qoxlator/error_texts.h"
#include "qoxlator/lua_xlator.h"

namespace qoxlator {

namespace {

constinit RegistryEntry gHead{RegistryEntry::HeadTag{}};

void destroyNothing(Xlator*) {}

Xlator gDefaultXlator{kXlatorInterfaceSize, &destroyNothing, &defaultXlatorGetStaticDesc, nullptr};

Xlator* defaultFactory(const char*, const char*, qoerr::Status& status) {
    return status.isError() ? nullptr : &gDefaultXlator;
}

// Registration order is the order of these definitions.
RegistryEntry gLuaEntry{kLuaXlatorName, kLuaXlatorRegistration, &createLuaXlator};
RegistryEntry gDefaultEntry{kDefaultXlatorName, "{}", &defaultFactory};

}  // namespace

RegistryEntry::RegistryEntry(const char* entryName, const char* json, XlatorFactory entryFactory) noexcept
    : next(this), previous(this), name(entryName), registrationJson(json), factory(entryFactory) {
    qohtl::IntrusiveList::pushBack(gHead, *this);
}

RegistryEntry::~RegistryEntry() { qohtl::IntrusiveList::remove(*this); }

RegistryEntry& registryHead() noexcept { return gHead; }

Xlator* defaultXlator() noexcept { return &gDefaultXlator; }

}  // namespace qoxlator
