#include "device_snapshot.h"

#include <standin/machine_root.h>

namespace standin::devices {

std::shared_ptr<const devdb::Database> readDatabase() {
  auto database = std::make_shared<devdb::Database>();
  const auto root = machineRoot();
  // Read the database before asking after its host, so a host that starts in between is not missed.
  if (devdb::load(devdb::databasePath(root), *database) && !devdb::hostRunning(root)) {
    devdb::markHostGone(*database);
  }
  return database;
}

}  // namespace standin::devices
