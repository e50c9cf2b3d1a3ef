/*
 * Carries change reports to the framework's sink in two stages. The asynchronous handler turns a
 * report into a task holding a plain pointer to its target, so the target must outlive the queue.
 * The synchronous handler converts the names to UTF-16, wraps them in an enumerator and calls the
 * sink while holding its lock. setSink takes the same lock, so it waits for a delivery running on
 * another thread.
 */
#include "sysapicpp/notification_handlers.h"

#include <exception>
#include <memory>

#include "dsc/utf_conversion.h"
#include "sysapicpp/com_object.h"
#include "sysapicpp/enumerators.h"

namespace sysapicpp {

void AsyncNotificationHandler::notifyItem(std::uint32_t kind, const std::string& name) {
    notifyItems(kind, std::vector<std::string>{name});
}

void AsyncNotificationHandler::notifyItems(std::uint32_t kind, const std::vector<std::string>& names) {
    if (names.empty() || !target_.hasSink()) return;
    queue_.queue(TaskHandle(new FunctorTask<NotifyWorkItem>(NotifyWorkItem{&target_, kind, names})));
}

SyncNotificationHandler::~SyncNotificationHandler() {
    if (IvkSysNotificationHandler* sink = sink_.exchange(nullptr)) sink->Release();
}

void SyncNotificationHandler::setSink(IvkSysNotificationHandler* sink) {
    lock_.lock();
    // The new reference is taken before the old one is dropped: setting the same sink again moves
    // a count of 1 to 2 and back to 1, never through 0.
    if (sink != nullptr) sink->AddRef();
    IvkSysNotificationHandler* old = sink_.exchange(sink);
    if (old != nullptr) old->Release();
    lock_.unlock();
}

namespace {

// UTF-16 of a name, cut back to 0xFFFFFFFF bytes without splitting a character.
qo::dsc::StringBase wideName(const std::string& name) {
    const char* first = name.data();
    std::size_t length = name.size();
    // first[length] is the first byte cut off. While it is a continuation byte the cut moves back,
    // so a cut before the third byte of a three-byte character retreats two bytes and drops that
    // character whole.
    if (length > 0xFFFFFFFFu) {
        length = 0xFFFFFFFFu;
        while (length > 0 && (static_cast<unsigned char>(first[length]) & 0xC0u) == 0x80u) --length;
    }
    const std::size_t units = qo::dsc::Utf16LengthOfUtf8(first, first + length);
    std::u16string wide(units, u'\0');
    qo::dsc::Utf8ToWide(first, first + length, wide.data(), wide.data() + units);
    return qo::dsc::StringBase(wide.data(), wide.data() + units);
}

}  // namespace

void SyncNotificationHandler::notifyItem(std::uint32_t kind, const std::string& name) {
    notifyItems(kind, std::vector<std::string>{name});
}

void SyncNotificationHandler::notifyItems(std::uint32_t kind, const std::vector<std::string>& names) {
    lock_.lock();
    IvkSysNotificationHandler* sink = sink_.load();
    // The sink may have been cleared between the hasSink check at queueing time and this run.
    if (sink == nullptr) {
        lock_.unlock();
        return;
    }
    // Our own reference: delivery never meets a sink released meanwhile.
    const auto held = ComPtr<IvkSysNotificationHandler>::share(sink);
    try {
        auto wide = std::make_unique<ItemNameVector>();
        for (const std::string& name : names) wide->push_back(wideName(name));
        IvkSysEnumStringList* created = nullptr;
        // Where the list cannot be made, the report is lost; the handler stays usable.
        if (SUCCEEDED(createItemNameEnumerator(std::move(wide), &created))) {
            // attach takes over the reference that came with the new enumerator, so it is released
            // when this block ends.
            const auto enumerator = ComPtr<IvkSysEnumStringList>::attach(created);
            held->OnItemsChanged(expert_, kind, enumerator.get());  // its result is not examined
        }
    } catch (const std::exception&) {
    }
    lock_.unlock();
}

}  // namespace sysapicpp
