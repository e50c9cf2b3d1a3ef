#include "qoxlator/session.h"

#include <cstring>
#include <new>

#include "qoerr/json_details.h"
#include "qohtl/err/allocator.h"
#include "qohtl/intrusive_list.h"
#include "qoxlator/registry.h"
#include "xlator_report.h"

namespace qoxlator {

namespace {

constexpr const char* kSessionFile = "qoxlator\\qoxlator";

bool sameName(const qohtl::BasicString& cached, const char* name, std::uint64_t length) noexcept {
    return cached.size() == length && std::memcmp(cached.c_str(), name, length) == 0;
}

void reportNotSupported(qoerr::Status& status, std::int32_t line, const char* debug, const char* name) noexcept {
    detail::XlatorReport(-52006, "qoapalerr_resourceNotFound", kSessionFile, line)
        .text("debug", debug)
        .text("xlatorName", name)
        .into(status);
}

}  // namespace

void DestroyLocalXlator::destroy(Xlator* translator) noexcept {
    if (translator != nullptr && translator->destroy != nullptr) translator->destroy(translator);
}

void DestroyExportedXlator::destroy(Xlator* translator) noexcept {
    SystemXlatorManager& manager = session_->manager();
    if (manager.destroyXlator != nullptr) manager.destroyXlator(manager.handle, translator);
}

Session::Session() noexcept : exportedDestroyer_(this) {}

Session::~Session() {
    for (std::uint64_t i = 0; i < count_; ++i) {
        entries_[i].destroyer->destroy(entries_[i].translator);
        entries_[i].name.reset();
    }
    for (std::uint64_t i = count_; i > 0; --i) entries_[i - 1].~CacheEntry();
    qohtl::err::Allocator::deallocate(entries_);
    manager_.unload();  // after every translator it made
    manager_.saved.clear();
}

bool Session::reserveCache(std::uint64_t n, qoerr::Status& status) noexcept {
    if (status.isError()) return false;
    if (n <= capacity_) return true;
    std::uint64_t grown = capacity_ + capacity_ / 2;
    if (grown < 8 && capacity_ != 0) grown = 8;
    if (grown < n) grown = n;
    if (grown > ~std::uint64_t{0} / sizeof(CacheEntry)) {
        qohtl::err::Allocator::reportMemoryFull(status);
        return false;
    }
    auto* fresh = static_cast<CacheEntry*>(qohtl::err::Allocator::allocate(grown * sizeof(CacheEntry), status));
    if (fresh == nullptr) return false;
    // The entries move: their translators stay alive and are released once, by the session.
    for (std::uint64_t i = 0; i < count_; ++i) {
        new (&fresh[i]) CacheEntry{std::move(entries_[i].name), entries_[i].translator, entries_[i].destroyer};
        entries_[i].~CacheEntry();
    }
    qohtl::err::Allocator::deallocate(entries_);
    entries_ = fresh;
    capacity_ = grown;
    return true;
}

Xlator* Session::findCached(const char* name) const noexcept {
    const std::uint64_t length = std::strlen(name);
    for (std::uint64_t i = 0; i < count_; ++i) {
        if (sameName(entries_[i].name, name, length)) return entries_[i].translator;
    }
    return nullptr;
}

bool Session::addToCache(const char* name, Xlator* translator, DestroyXlator* destroyer,
                         qoerr::Status& status) noexcept {
    if (count_ == ~std::uint64_t{0}) qohtl::err::Allocator::reportMemoryFull(status);
    if (reserveCache(count_ + 1, status)) {
        CacheEntry* entry = new (&entries_[count_]) CacheEntry{};
        entry->name.assign(name, status);
        if (!status.isError()) {
            entry->translator = translator;
            entry->destroyer = destroyer;
            ++count_;
            return true;
        }
        entry->~CacheEntry();
    }
    destroyer->destroy(translator);
    return false;
}

Xlator* Session::findXlator(const char* name, qoerr::Status& status) noexcept {
    if (status.isError()) return nullptr;
    if (name == nullptr) name = "";
    if (Xlator* cached = findCached(name)) return cached;

    RegistryEntry& head = registryHead();
    for (RegistryEntry* entry = qohtl::IntrusiveList::begin(head); entry != qohtl::IntrusiveList::end(head);
         entry = entry->next) {
        if (std::strcmp(entry->name, name) != 0) continue;
        Xlator* translator = entry->factory(entry->name, entry->registrationJson, status);
        if (status.isError()) return nullptr;
        if (translator == nullptr) {  // no object and no reason: it could not be allocated
            qohtl::err::Allocator::reportMemoryFull(status);
            return nullptr;
        }
        return addToCache(name, translator, &localDestroyer_, status) ? translator : nullptr;
    }

    if (manager_.module == nullptr) loadSystemTranslatorManager(manager_, status);
    if (status.isError()) return nullptr;
    Xlator* translator = manager_.createXlator(manager_.handle, name, &status, 0);
    if (status.isError()) return nullptr;
    if (translator == nullptr) {  // the library is outside the system: its answer is checked
        detail::XlatorReport(-52006, "qoapalerr_resourceNotFound", kSessionFile, __LINE__)
            .text("debug", "qoxlatormgr_createXlator returned no translator")
            .text("xlatorName", name)
            .into(status);
        return nullptr;
    }
    return addToCache(name, translator, &exportedDestroyer_, status) ? translator : nullptr;
}

char* Session::requestStaticDesc(std::int32_t code, const char* translatorName, std::uint32_t language,
                                 qoerr::Status& status) noexcept {
    if (status.isError()) return nullptr;
    Xlator* translator = findXlator(translatorName, status);
    if (translator == nullptr || status.isError()) return nullptr;
    if (translator->getStaticDesc != nullptr) {
        return translator->getStaticDesc(translator, code, language, &xlatorRealloc, nullptr, &status);
    }
    reportNotSupported(status, 508, "xlator doesn't support getStaticDesc", translatorName);
    return nullptr;
}

char* Session::requestDynamicDesc(const char* statusJson, std::uint32_t language, const char* format,
                                  qoerr::Status& status) noexcept {
    if (status.isError()) return nullptr;
    qoerr::JsonValue member;
    const char* value = qoerr::jsonFindKey(statusJson, "translator");
    if (qoerr::jsonParseValue(value, &member) == nullptr || member.kind != qoerr::JsonKind::String ||
        qoerr::jsonStringLength(member) == 0) {
        detail::XlatorReport(-52006, "qoapalerr_resourceNotFound", kSessionFile, 533)
            .text("debug", "could not find translator key in json")
            .text("json", statusJson)
            .into(status);
        return nullptr;
    }
    // The name as written between its quotes.
    qohtl::BasicString name;
    name.assign(member.begin + 1, member.end - 1, status);
    if (status.isError()) return nullptr;
    Xlator* translator = findXlator(name.c_str(), status);
    if (translator == nullptr || status.isError()) return nullptr;
    if (translator->getDynamicDesc != nullptr) {
        return translator->getDynamicDesc(translator, statusJson, language, format, &xlatorRealloc, nullptr, &status);
    }
    reportNotSupported(status, 556, "xlator doesn't support getDynamicDesc", name.c_str());
    return nullptr;
}

Session* createSession(qoerr::Status& status) noexcept {
    if (status.isError()) return nullptr;
    auto* session = new (std::nothrow) Session();
    if (session == nullptr) {
        detail::XlatorReport(-52000, "qoapalerr_memoryFull", kSessionFile, 442)
            .text("debug", "failed to allocate Session memory")
            .into(status);
        return nullptr;
    }
    if (!session->reserveCache(4, status)) {
        delete session;
        return nullptr;
    }
    return session;
}

void destroySession(Session* session) noexcept { delete session; }

}  // namespace qoxlator
