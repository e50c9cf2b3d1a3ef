// The device database as this process last read it; device instances are numbered by node.
#pragma once
#include <memory>

#include "device_database.h"

namespace standin::devices {

// A fresh read of the database (empty when no host ever ran).
std::shared_ptr<const devdb::Database> readDatabase();
// Node numbers are 1-based positions; the host only appends nodes, so numbers stay stable.
inline unsigned long devInstOf(std::size_t index) { return static_cast<unsigned long>(index + 1); }

}  // namespace standin::devices
