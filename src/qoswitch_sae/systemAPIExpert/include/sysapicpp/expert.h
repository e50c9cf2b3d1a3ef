// The expert interface that the component object calls: identity first, then the item
// operations. Names are item names, texts UTF-8; optional text outputs are null when the caller
// wants no text.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sysapicpp/enumerators.h"
#include "sysapicpp/property_bag_handle.h"

namespace sysapicpp {

class ExpertInfo {
public:
    virtual void getExpertId(GUID& id) = 0;
    virtual std::string getDisplayName() = 0;
    virtual std::string getVersion() = 0;
    virtual std::string getExpertName() { return "ru-vezava"; }

protected:
    ExpertInfo() = default;
    ExpertInfo(const ExpertInfo&) = default;
    ExpertInfo& operator=(const ExpertInfo&) = default;
    ~ExpertInfo() = default;
};

class Expert : public ExpertInfo {
public:
    virtual ~Expert() = default;

    virtual void getItemNames(std::vector<std::string>& names) = 0;
    virtual void enumerateItems(std::vector<PropertyBagHandle>& bags) = 0;
    virtual PropertyBagHandle getItemPropertyBag(const std::string& name) = 0;
    virtual PropertyBagHandle getItemProperties(const std::string& name, const std::vector<std::uint32_t>& tags,
                                                bool allowAsync) = 0;
    virtual void setLocale(std::uint32_t lcid) = 0;
    virtual void renameItem(const std::string& name, const std::string& newName, std::uint32_t force,
                            std::string& resultingName) = 0;
    virtual void applyItemPropertyBag(const std::string& name, const PropertyBagHandle& bag, PropertyTagSet& tags,
                                      std::string* text) = 0;
    virtual void runItemOperation(const std::string& name, const PropertyBagHandle& bag, std::uint32_t& result,
                                  std::string* text) = 0;
    virtual void resetItem(const std::string& name, std::uint32_t mode, std::uint32_t& flag, std::string* text) = 0;
    virtual void selfTestItem(const std::string& name, std::uint32_t mode, std::string* text) = 0;
    virtual void runDiagnosticOperation(const std::string& name, std::string* text) = 0;
    virtual void createItem(const PropertyBagHandle& bag, PropertyTagSet& tags, std::string* text) = 0;
    // The created item's interface, one reference for the caller.
    virtual IUnknown* createItemEx(const PropertyBagHandle& bag, std::string* text) = 0;
    virtual void deleteItem(const std::string& name, std::int32_t mode, std::uint32_t& flag, std::string* text) = 0;
    // Only inside a catch handler: the HRESULT (and text) of the exception being handled. This
    // base translates nothing: it rethrows.
    virtual HRESULT translateCurrentException(std::string* text);

protected:
    Expert() = default;
};

inline HRESULT Expert::translateCurrentException(std::string*) { throw; }

}  // namespace sysapicpp
