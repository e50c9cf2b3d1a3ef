// A client process that a test starts fresh (exec) to see a module's resistance baselines as a
// process that did not write them. It prints one line per look:
//   selftest CODE                   the module's self test, without a session
//   stored CODE VALID               the baseline map read again from the module's flash by the
//                                   driver, and whether its checksum holds (1) or not (0)
//   baselines CODE TEMPERATURE COUNT OHMS ...   with --session: through a session of its own,
//                                   contact 0 of each relay of RELAYS
// usage: zr9_e2e_baseline_reader PATH RELAYS [--session]
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "module_proxy.h"
#include "qozr9/qozr9.h"

namespace {

constexpr const char* kBaselineMap = "ManufacturingResistanceBaseline_Ver1.0.0d1";

void stored(const std::string& path) {
  auto proxy = e2e::openModule(path);
  if (!proxy) {
    std::printf("stored -1 0\n");
    return;
  }
  nQOAPALS100::tStatus status;
  const std::string name = kBaselineMap;
  proxy->refreshStorageMap(name.c_str(), name.size(), status);
  const bool valid = proxy->verifyStorageMapChecksum(name.c_str(), name.size(), status);
  std::printf("stored %d %d\n", status.code, valid ? 1 : 0);
}

void baselines(const std::string& path, const char* relays) {
  std::size_t count = 1;
  for (const char* c = relays; *c != '\0'; ++c) count += *c == ',';
  std::uint64_t session = 0;
  std::int32_t code = qozr9_openSession(path.c_str(), &session, nullptr);
  std::vector<std::uint32_t> contacts(count, 0), counts(count, 0);
  std::vector<double> ohms(count, 0.0);
  float temperature = 0;
  if (code >= 0) {
    code = qozr9_readResistanceBaselines(session, relays, contacts.data(), &temperature, counts.data(), ohms.data(),
                                         nullptr);
    qozr9_closeSession(session, nullptr);
  }
  std::printf("baselines %d %g", code, static_cast<double>(temperature));
  for (std::size_t i = 0; i < count; ++i) std::printf(" %u %.3f", counts[i], ohms[i]);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc == 4 && std::strcmp(argv[3], "--session") != 0) || argc > 4) {
    std::fprintf(stderr, "usage: %s PATH RELAYS [--session]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  std::printf("selftest %d\n", qozr9_sessionless_selfTest(path.c_str(), nullptr));
  stored(path);
  if (argc == 4) baselines(path, argv[2]);
  return 0;
}
