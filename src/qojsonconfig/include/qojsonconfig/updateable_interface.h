// Observer of a configuration transaction: told of the data each time it was saved.
#pragma once

namespace qojsonconfig {

class ConfigurationData;

class UpdateableInterface {
public:
    virtual void update(const ConfigurationData& data) = 0;
    virtual ~UpdateableInterface() = default;
};

}  // namespace qojsonconfig
