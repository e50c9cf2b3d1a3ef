#include "device_snapshot.h"

#include <standin/machine_root.h>

namespace standin::devices {

std::shared_ptr<const devdb::Database> readDatabase() {
  auto database = std::make_shared<devdb::Database>();
  devdb::load(devdb::databasePath(machineRoot()), *database);
  return database;
}

}  // namespace standin::devices
