/*
 * Keeps two cJSON trees, the file document and the run-time document, together with an index of
 * entries that point into both. The trees own the JSON objects and each DeviceEntry merely refers
 * to them, so adding, removing and copying must change the trees and the index together. Changes
 * are ordered so that a failure part-way leaves the data as it was.
 */
#include "qojsonconfig/configuration_data.h"

#include <new>
#include <utility>

#include "qoerr/exception.h"
#include "qojsonlh/cpp_json.h"
#include "qojsonlh/json_helpers.h"

namespace qojsonconfig {

namespace {

[[noreturn]] void raiseForKey(std::int32_t code, const char* errorConstant, const std::string& key, int line) {
    qoerr::ErrorReport(code, errorConstant, ZR9_COMPONENT_NAME, "ConfigurationData", line)
        .usage("kUsageTypeToken", key)
        .raise();
}

void addMember(cJSON* object, const char* name, cJSON* value) {
    if (!cJSON_AddItemToObject(object, name, value)) {
        // A failed add leaves the value with the caller, so it is deleted here before throwing.
        cJSON_Delete(value);
        throw std::bad_alloc();
    }
}

cJSON* newTemplate() {
    qojsonlh::CppJson document(qojsonlh::createObject());
    addMember(document.get(), "version", qojsonlh::createNumberU32(1));
    addMember(document.get(), "oldest_compatible_version", qojsonlh::createNumberU32(1));
    addMember(document.get(), "devices", qojsonlh::createObject());
    return document.release();
}

cJSON* duplicate(const cJSON* tree) {
    cJSON* copy = cJSON_Duplicate(tree, 1);
    if (copy == nullptr) throw std::bad_alloc();
    return copy;
}

}  // namespace

ConfigurationData::ConfigurationData() : document_(newTemplate()) {
    runTime_ = cJSON_CreateObject();
    if (runTime_ == nullptr) {
        // The destructor does not run when a constructor throws, so the first tree must be freed
        // by hand.
        cJSON_Delete(document_);
        throw std::bad_alloc();
    }
}

ConfigurationData::ConfigurationData(const ConfigurationData& other) {
    qojsonlh::CppJson document(duplicate(other.document_));
    qojsonlh::CppJson runTime(duplicate(other.runTime_));
    EntryMap index;
    // Exact names, as the index: keys that differ only in letter case are different entries.
    const cJSON* devices = cJSON_GetObjectItemCaseSensitive(document.get(), "devices");
    for (const cJSON* member = devices == nullptr ? nullptr : devices->child; member != nullptr; member = member->next) {
        cJSON* runTimeObject = cJSON_GetObjectItemCaseSensitive(runTime.get(), member->string);
        // The new entries must point into the copied trees, not into those of other. A key without
        // a run-time object gets a null pointer, which removeEntry allows for.
        index.emplace(member->string,
                      std::make_shared<DeviceEntry>(member->string, const_cast<cJSON*>(member), runTimeObject));
    }
    // Nothing after the first release can throw. Until here the local holders free both copies if
    // an allocation fails.
    document_ = document.release();
    runTime_ = runTime.release();
    index_ = std::move(index);
}

ConfigurationData& ConfigurationData::operator=(const ConfigurationData& other) {
    if (this != &other) {
        // All copying happens before the swap, so an exception leaves this object unchanged; the
        // old trees are freed with the temporary.
        ConfigurationData copy(other);
        swap(copy);
    }
    return *this;
}

ConfigurationData::~ConfigurationData() {
    // The entries refer to objects inside the trees, so the index goes before the trees are
    // deleted.
    index_.clear();
    cJSON_Delete(runTime_);
    cJSON_Delete(document_);
}

void ConfigurationData::swap(ConfigurationData& other) noexcept {
    std::swap(document_, other.document_);
    std::swap(runTime_, other.runTime_);
    index_.swap(other.index_);
}

cJSON* ConfigurationData::devices() const noexcept { return cJSON_GetObjectItemCaseSensitive(document_, "devices"); }

void ConfigurationData::addEntry(const std::string& key, cJSON* fileBacked, cJSON* runTime) {
    qojsonlh::CppJson fileHolder(fileBacked);
    qojsonlh::CppJson runTimeHolder(runTime);
    if (index_.contains(key)) raiseForKey(kErrorObjectNameCollision, "qoapalerr_objectNameCollision", key, __LINE__);
    auto entry = std::make_shared<DeviceEntry>(key, fileBacked, runTime);
    // The index is filled first because erasing from it is an easy step to undo. Each holder is
    // released as soon as its tree has taken the object; releasing it earlier would leak the
    // object on failure, and later would delete it twice.
    auto position = index_.emplace(key, entry).first;
    if (!cJSON_AddItemToObject(devices(), key.c_str(), fileBacked)) {
        index_.erase(position);
        throw std::bad_alloc();
    }
    fileHolder.release();
    if (!cJSON_AddItemToObject(runTime_, key.c_str(), runTime)) {
        // The file-backed object already belongs to the document here, so undoing the add means
        // detaching it before deleting it.
        cJSON_Delete(cJSON_DetachItemViaPointer(devices(), fileBacked));
        index_.erase(position);
        throw std::bad_alloc();
    }
    runTimeHolder.release();
}

void ConfigurationData::removeEntry(const std::string& key) {
    auto position = index_.find(key);
    if (position == index_.end()) raiseForKey(kErrorDeviceEntryNotFound, "qovkl::kErrorDeviceEntryNotFound", key, __LINE__);
    // This copy keeps the entry alive after the erase, as its pointers are still needed to find
    // the objects. Anyone else holding the shared_ptr must not use its JSON objects after this
    // call.
    const std::shared_ptr<DeviceEntry> entry = position->second;
    index_.erase(position);
    // Detaching by pointer removes exactly this object, even when another key differs from it in
    // letter case alone.
    cJSON_Delete(cJSON_DetachItemViaPointer(devices(), entry->fileBacked()));
    if (entry->runTime() != nullptr) cJSON_Delete(cJSON_DetachItemViaPointer(runTime_, entry->runTime()));
}

DeviceEntry& ConfigurationData::getEntry(const std::string& key) {
    auto position = index_.find(key);
    if (position == index_.end()) raiseForKey(kErrorDeviceEntryNotFound, "qovkl::kErrorDeviceEntryNotFound", key, __LINE__);
    return *position->second;
}

const DeviceEntry& ConfigurationData::getEntry(const std::string& key) const {
    return const_cast<ConfigurationData*>(this)->getEntry(key);
}

std::shared_ptr<DeviceEntry> ConfigurationData::findEntry(const std::string& key) const {
    auto position = index_.find(key);
    return position == index_.end() ? nullptr : position->second;
}

}  // namespace qojsonconfig
