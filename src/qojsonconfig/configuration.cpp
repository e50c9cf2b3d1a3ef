/*
 * Runs the load, merge and save of the configuration under a lock that lasts as long as the
 * Configuration object. The constructor reads and checks the text, then populate builds data_ in
 * two passes, first the stored entries and then the present modules, with the attribute provider
 * completing each entry. baseline_ is a copy of what the file holds, and saveIfChanged compares
 * data_ with it to decide on a write.
 */
#include "qojsonconfig/configuration.h"

#include <exception>
#include <new>
#include <string>

#include "qoapal/debug_print.h"
#include "qoerr/exception.h"
#include "qojsonconfig/attribute_provider.h"
#include "qojsonconfig/device_iterator_interface.h"
#include "qojsonconfig/lockable_file.h"
#include "qojsonconfig/numbers.h"
#include "qojsonconfig/updateable_interface.h"
#include "qojsonlh/array_iterator.h"
#include "qojsonlh/json_helpers.h"

namespace qojsonconfig {

namespace {

cJSON* duplicate(const cJSON* tree) {
    cJSON* copy = cJSON_Duplicate(tree, 1);
    if (copy == nullptr) throw std::bad_alloc();
    return copy;
}

std::uint32_t readVersion(const cJSON* member) {
    qojsonlh::requireNumber(member);
    return toU32(member->valuedouble);
}

[[noreturn]] void raiseVersion(std::int32_t code, const char* errorConstant, std::uint32_t version, int line) {
    qoerr::ErrorReport(code, errorConstant, ZR9_COMPONENT_NAME, "ConfigurationHelper", line)
        .usage("kUsageTypeFileVersion", version)
        .usage("kUsageTypeSupportedVersion", kFormatVersion)
        .usage("kUsageTypeOldestCompatibleVersion", kOldestCompatibleVersion)
        .raise();
}

// Holds the transaction's two locks until the constructor has finished.
class LockGuard {
public:
    explicit LockGuard(LockableFile& file) : file_(&file) { file.lock(); }
    ~LockGuard() {
        if (file_ != nullptr) file_->unlock();
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    void release() noexcept { file_ = nullptr; }

private:
    LockableFile* file_;
};

}  // namespace

void ConfigurationHelper::checkVersion(const cJSON* document) {
    const cJSON* versionMember = qojsonlh::getObjectItem(document, "version");
    const cJSON* oldestMember = qojsonlh::findMember(document, "oldest_compatible_version").current();
    // Without "oldest_compatible_version" the version itself is the limit: {"version":2} gives
    // oldest 2 and is refused as too new, while version 2 with an oldest compatible version of 1
    // passes both checks. Version 0 fails the first check, whatever the oldest value is.
    const std::uint32_t oldest = readVersion(oldestMember != nullptr ? oldestMember : versionMember);
    const std::uint32_t version = readVersion(versionMember);
    if (version < kFormatVersion) {
        raiseVersion(kErrorSoftwareTooNewForFile, "qovkl::kErrorSoftwareTooNewForFile", version, __LINE__);
    }
    if (oldest > kOldestCompatibleVersion) {
        raiseVersion(kErrorFileTooNewForSoftware, "qovkl::kErrorFileTooNewForSoftware", version, __LINE__);
    }
}

Configuration::Configuration(LockableFile& file, DeviceIteratorInterface& devices,
                             AttributeProviderInterface& provider)
    : file_(file), lock_(file) {
    // If load throws, ~Configuration does not run because construction never finished, so the
    // guard has to unlock. After release() the lock stays held and the destructor unlocks it.
    LockGuard guard(lock_);
    load(devices, provider);
    guard.release();
}

Configuration::~Configuration() {
    baseline_.reset();
    lock_.unlock();
}

void Configuration::load(DeviceIteratorInterface& devices, AttributeProviderInterface& provider) {
    try {
        file_.recoverJournal();
        std::string text;
        file_.readAll(text);
        qojsonlh::CppJson parsed;
        // Empty text stands for a new file: the template is used and baseline_ stays null, which
        // makes saveIfChanged write even when no module is present.
        if (text.empty()) {
            ConfigurationData fresh;
            parsed.reset(duplicate(fresh.document()));
        } else {
            parsed.parse(text.c_str());
            ConfigurationHelper::checkVersion(parsed.get());
            baseline_.reset(duplicate(parsed.get()));
        }
        populate(parsed.get(), devices, provider);
        saveIfChanged();
    } catch (const std::exception& failure) {
        qosdbg_printLocatedAtLevel(nQOAPAL000::kTraceLevelSetup, {__FILE__, __LINE__, "\n"},
                                   "Fatal configuration error! %s", failure.what());
        throw;
    }
}

void Configuration::populate(const cJSON* parsed, DeviceIteratorInterface& devices,
                             AttributeProviderInterface& provider) {
    // Of the parsed document just "devices" is carried over; the other top-level members of data_
    // are those of its own template.
    const cJSON* stored = qojsonlh::getObjectItem(parsed, "devices");
    qojsonlh::requireObject(stored);
    for (const cJSON* member = stored->child; member != nullptr; member = member->next) {
        qojsonlh::CppJson fileBacked(duplicate(member));
        qojsonlh::CppJson runTime(qojsonlh::createObject());
        provider.provide(nullptr, data_, fileBacked.get(), runTime.get());
        // A key that occurs twice in the stored "devices" is raised by addEntry as a name
        // collision and ends the load.
        data_.addEntry(member->string, fileBacked.release(), runTime.release());
    }
    // Stored entries are all in data_ before the first module is handled, so an alias created for
    // a new module is checked against the stored aliases too.
    for (; !devices.atEnd(); devices.next()) {
        const std::string key = devices.getResourceString();
        // Members of "devices" are matched by their exact name, as the index is.
        const cJSON* storedEntry = cJSON_GetObjectItemCaseSensitive(stored, key.c_str());
        const bool known = data_.findEntry(key) != nullptr;
        // Starts again from the stored entry, not from the first pass's result, which was filled
        // without a module. If "device_id" is missing in the file, the first pass writes 0 into
        // its copy; reusing that copy would keep the 0 instead of asking the module. A key the
        // iterator repeats but the file lacks starts from an empty object.
        qojsonlh::CppJson fileBacked(known && storedEntry != nullptr ? duplicate(storedEntry) : qojsonlh::createObject());
        qojsonlh::CppJson runTime(qojsonlh::createObject());
        provider.provide(&devices, data_, fileBacked.get(), runTime.get());
        // addEntry raises a collision for an indexed key, so the first-pass entry must go before
        // its replacement is added.
        if (known) data_.removeEntry(key);
        data_.addEntry(key, fileBacked.release(), runTime.release());
    }
}

void Configuration::saveIfChanged() {
    const cJSON* document = data_.document();
    if (baseline_ && (baseline_.get() == document || qojsonlh::equals(baseline_.get(), document))) return;
    const std::string text = qojsonlh::printFormatted(document);
    file_.writeAll(text);
    // Updated after writeAll has returned, so a write that throws leaves the old baseline and the
    // next call tries again. During the constructor's own save observer_ is still null, so nobody
    // is told.
    baseline_.reset(duplicate(document));
    if (observer_ != nullptr) observer_->update(data_);
}

}  // namespace qojsonconfig
