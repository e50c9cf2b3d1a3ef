/*
 * Connects the configuration, its watchers, the item cache and the notification handler, and
 * serves the expert's calls. Most item calls go straight to the cache expert, while deleteItem
 * edits the configuration file itself. The folder monitor and the plug-and-play notification work
 * on the shared configuration, and a separate thread runs the event handler that links it to the
 * cache and to the handler. These objects refer to one another, so they are built in order of
 * dependence and the thread is stopped before they are destroyed. Failures leave as exceptions,
 * which translateCurrentException turns into result codes.
 */
#include "qoswitch_sae/system_api_expert.h"

#include <exception>

#include "qoerr/exception.h"
#include "qoerr/ordered_data.h"
#include "qojsonconfig/configuration.h"
#include "qojsonconfig/renamer.h"
#include "qojsonconfig/synchronized_configuration.h"
#include "qoswitch_sae/event_notification_handler.h"
#include "qoswitch_sae/expert_configuration.h"
#include "qoswitch_sae/folder_monitor_thread.h"
#include "qoswitch_sae/plug_and_play_notification.h"
#include "qoswitch_sae/switch_item.h"
#include "qoswitch_sae/threaded_task_queue.h"
#include "qovkl/switch_ordered_data.h"
#include "qovkl/vklate.h"
#include "sysapicpp/hresult_exception.h"

namespace qoswitch_sae {

namespace {

constexpr std::uint32_t kTranslationFlags = 11;

struct LocaleLanguage {
    std::uint32_t lcid;
    std::uint32_t language;
};
// Several locales may share a language: 0 and 1033 both give 0, and 1028 and 2052 both give 5.
// Locales not listed have no default here.
constexpr LocaleLanguage kLocales[] = {{0, 0},    {1033, 0}, {1036, 1}, {1031, 2},
                                       {1041, 3}, {1042, 4}, {1028, 5}, {2052, 5}};

bool startsWithBusPrefix(const std::string& name) {
    return name.compare(0, 4, "PCI:") == 0 || name.compare(0, 4, "USB:") == 0;
}

// The text argument of the item-cache expert's operations that always write one.
class TextOut {
public:
    explicit TextOut(std::string* text) noexcept : text_(text) {}
    // With a null pointer the text lands in scratch_ and is lost with this object, so callers can
    // always pass a reference on. The object must outlive the operation that writes to it.
    std::string& get() noexcept { return text_ != nullptr ? *text_ : scratch_; }

private:
    std::string* text_;
    std::string scratch_;
};

}  // namespace

// The order matters, since later objects receive references to earlier ones: the queue comes
// before the asynchronous handler, the configuration before its watchers, and the cache before the
// event handler. The change thread starts last, when all it uses exists.
SystemAPIExpert::SystemAPIExpert(sysapicpp::NotificationHandler& handler) : handler_(handler) {
    taskQueue_ = std::make_unique<sysapicpp::AutoTaskQueue>(std::make_unique<sysapicpp::ThreadedTaskQueue<2>>());
    asyncHandler_ = std::make_unique<sysapicpp::AsyncNotificationHandler>(handler_, *taskQueue_);

    // The first load with the modules present now: a file that cannot be read fails here.
    setUp_ = std::make_unique<ExpertConfiguration>();
    editing_ = std::make_unique<ExpertEditingSetUp>(*setUp_);
    configuration_ = std::make_unique<qojsonconfig::SynchronizedConfiguration>(
        setUp_->lockableFile(), setUp_->iteratorFactory(), setUp_->attributeProvider());

    folderMonitor_ = std::make_unique<FolderMonitorThread>(*configuration_, configurationFolder());
    plugAndPlay_ = std::make_unique<PlugAndPlayNotification>(*configuration_);

    factory_ = std::make_unique<SwitchItemFactory>(*configuration_, *editing_);
    cache_ = std::make_unique<sysapicpp::ItemCache>(*factory_);
    eventHandler_ = std::make_unique<EventNotificationHandler>(*configuration_, *cache_, *asyncHandler_);
    items_ = std::make_unique<sysapicpp::ItemCacheExpert>(*cache_, *asyncHandler_, *taskQueue_);

    nQOAPALS100::tStatus platform;
    changeThread_.start(*eventHandler_, EventNotificationHandler::kThreadName, platform);
    // Recorded before the error check because stopChangeThread joins only when this flag is set.
    changeThreadStarted_ = changeThread_.thread().started;
    if (platform.isFatal()) {
        // A constructor that throws does not get its destructor run. The thread must therefore be
        // stopped and joined here, before the members it works on are destroyed.
        stopChangeThread();
        qoerr::ThrowingStatus status;  // throws unless an exception is already on its way
        qoerr::Status::mergeFromApal(platform, status);
    }
}

// The change thread goes first because it runs eventHandler_, which uses the configuration, the
// cache and the asynchronous handler. After that, users are released before what they use: items_
// before cache_, cache_ before factory_, and the watchers before configuration_.
SystemAPIExpert::~SystemAPIExpert() {
    stopChangeThread();
    items_.reset();
    cache_.reset();
    factory_.reset();
    eventHandler_.reset();
    plugAndPlay_.reset();
    folderMonitor_.reset();
    configuration_.reset();
    editing_.reset();
    setUp_.reset();
    // Pending tasks run while the workers drain, and may still notify through the handler.
    taskQueue_.reset();
    asyncHandler_.reset();
}

void SystemAPIExpert::stopChangeThread() noexcept {
    if (configuration_ == nullptr) return;
    // The stop request must precede the join, which would otherwise wait for a thread that nobody
    // has told to end. Clearing the flag afterwards keeps a second call from joining again.
    configuration_->stop();
    if (changeThreadStarted_) changeThread_.join();
    changeThreadStarted_ = false;
}

void SystemAPIExpert::getExpertId(GUID&) {}

void SystemAPIExpert::getItemNames(std::vector<std::string>& names) { items_->getItemNames(names); }

void SystemAPIExpert::enumerateItems(std::vector<sysapicpp::PropertyBagHandle>& bags) { items_->enumerateItems(bags); }

sysapicpp::PropertyBagHandle SystemAPIExpert::getItemPropertyBag(const std::string& name) {
    return items_->getItemPropertyBag(name);
}

sysapicpp::PropertyBagHandle SystemAPIExpert::getItemProperties(const std::string& name,
                                                                const std::vector<std::uint32_t>& tags,
                                                                bool allowAsync) {
    return items_->getItemProperties(name, tags, allowAsync);
}

void SystemAPIExpert::setLocale(std::uint32_t lcid) {
    std::uint32_t language = 0;
    // An unlisted locale leaves the previous language in force: after 1036 has set 1, an unknown
    // value keeps 1. The stored value is read by translateCurrentException.
    if (languageOfLocale(lcid, language)) language_.store(language);
}

void SystemAPIExpert::renameItem(const std::string& name, const std::string& newName, std::uint32_t force,
                                 std::string& resultingName) {
    // Only the lowest bit of force counts: 1 and 3 allow a collision, 0 and 2 do not.
    items_->renameItem(name, newName, (force & 1u) != 0, resultingName);
}

void SystemAPIExpert::applyItemPropertyBag(const std::string& name, const sysapicpp::PropertyBagHandle& bag,
                                           PropertyTagSet& tags, std::string* text) {
    TextOut out(text);
    items_->applyItemPropertyBag(name, bag, tags, out.get());
}

void SystemAPIExpert::runItemOperation(const std::string& name, const sysapicpp::PropertyBagHandle& bag,
                                       std::uint32_t& result, std::string* text) {
    TextOut out(text);
    items_->runItemOperation(name, bag, result, out.get());
}

void SystemAPIExpert::resetItem(const std::string& name, std::uint32_t mode, std::uint32_t& flag, std::string* text) {
    // The text pointer is passed on as it is, null included, so no TextOut is needed. The cast
    // maps 0xFFFFFFFF to -1.
    items_->resetItem(name, static_cast<std::int32_t>(mode), &flag, text);
}

void SystemAPIExpert::selfTestItem(const std::string& name, std::uint32_t mode, std::string* text) {
    items_->selfTestItem(name, static_cast<std::int32_t>(mode), text);
}

void SystemAPIExpert::runDiagnosticOperation(const std::string& name, std::string* text) {
    TextOut out(text);
    items_->runDiagnosticOperation(name, out.get());
}

void SystemAPIExpert::createItem(const sysapicpp::PropertyBagHandle&, PropertyTagSet&, std::string*) {
    throw sysapicpp::NotImplException(__FILE__, __LINE__);
}

IUnknown* SystemAPIExpert::createItemEx(const sysapicpp::PropertyBagHandle&, std::string*) {
    throw sysapicpp::NotImplException(__FILE__, __LINE__);
}

// Mode -1 is a trial: it makes the same checks but saves nothing and keeps the cached item. Modes
// 0 to 2 all carry out the deletion in the same way. The flag is set to 0 only on success and is
// left alone when an exception is thrown.
void SystemAPIExpert::deleteItem(const std::string& name, std::int32_t mode, std::uint32_t& flag, std::string*) {
    if (mode < -1 || mode > 2) throw sysapicpp::InvalidModeException(__FILE__, __LINE__);
    const std::string key = itemNameToDeviceKey(name);
    {
        // One transaction on the expert's own set-up: the file stays locked from the load to the
        // end of this scope.
        const std::unique_ptr<qojsonconfig::DeviceIteratorInterface> devices(setUp_->iteratorFactory().createIterator());
        qojsonconfig::Configuration view(setUp_->lockableFile(), *devices, setUp_->attributeProvider());
        const qojsonconfig::DeviceEntry& entry = view.data().getEntry(key);  // 0xBFFA917F when missing
        // The policy must be asked while the entry is still in the view. The reference is not used
        // after removeEntry.
        if (!qojsonconfig::SimplePolicy(view).mayDelete(entry)) {
            throw sysapicpp::ItemPresentNoDeleteException(__FILE__, __LINE__);
        }
        // Changes the loaded data only; the file is written by saveIfChanged below.
        view.data().removeEntry(key);
        if (mode != -1) {
            view.setObserver(configuration_.get());
            view.saveIfChanged();
            // Done after the save, so that a failed save leaves the item in the cache. The cache
            // is addressed by item name, the configuration by device key.
            cache_->removeItem(name);
        }
    }
    flag = 0;
}

// Must be called from inside a catch handler, since a bare throw with no current exception ends
// the program. Exceptions not derived from qoerr::ExceptionBase pass through to the caller. A null
// text skips the translation and still gives a result.
HRESULT SystemAPIExpert::translateCurrentException(std::string* text) {
    try {
        throw;
    } catch (qoerr::ExceptionBase& exception) {
        qoerr::Status& status = exception.status();
        // Added before the translation because vklateToString works from this same status.
        atat::addUsageElaboration<std::int32_t>(getSwitchOrderedData(status), "kUsageTypeErrorReportedByInstDriver",
                                                status.code);
        if (text != nullptr) {
            try {
                qovkl::vklateToString(status, language_.load(), kTranslationFlags, *text);
            } catch (const std::exception&) {
                // No text: the code still maps.
            }
        }
        return resultOfStatus(status.code);
    }
}

// Turns "PCI:3-0" back into "PCI:3/0". A name without a bus prefix, such as "Switch-1", keeps its
// dash.
std::string SystemAPIExpert::itemNameToDeviceKey(const std::string& name) {
    std::string key = name;
    if (startsWithBusPrefix(key)) {
        const std::string::size_type dash = key.find('-');
        if (dash != std::string::npos) key[dash] = '/';
    }
    return key;
}

// Returns false for an unlisted locale and leaves language untouched.
bool SystemAPIExpert::languageOfLocale(std::uint32_t lcid, std::uint32_t& language) noexcept {
    for (const LocaleLanguage& entry : kLocales) {
        if (entry.lcid == lcid) {
            language = entry.language;
            return true;
        }
    }
    return false;
}

// Compares as unsigned, because the codes are negative as signed numbers. For example, 0xBFFA9060
// lies in the first range and gives 0x8004037A, while 0xBFFA9062 matches nothing and gives E_FAIL.
HRESULT SystemAPIExpert::resultOfStatus(std::int32_t code) noexcept {
    const auto unsignedCode = static_cast<std::uint32_t>(code);
    if ((unsignedCode >= 0xBFFA905Eu && unsignedCode <= 0xBFFA9061u) || unsignedCode == 0xBFFA9085u ||
        unsignedCode == 0xBFFA9172u) {
        return static_cast<HRESULT>(0x8004037Au);
    }
    if (unsignedCode == 0xBFFA917Au) return static_cast<HRESULT>(0x8004037Bu);
    // The code for a device entry that is missing, as when deleteItem is given an unknown name.
    if (unsignedCode == 0xBFFA917Fu) return static_cast<HRESULT>(0x80040375u);
    return E_FAIL;
}

}  // namespace qoswitch_sae
