// Client process of the bring-up tests: reads one register by name COUNT times (0: until killed)
// and prints the number of requests that failed, then "done". It prints "started" once the module
// is open and "working" once its first read is done, so a test can tell that it is in its reads.
//   bringup_client PATH MAP ID COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bringup_test_support.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bringup_client PATH MAP ID COUNT\n");
    return 2;
  }
  bringup_test::ModuleProxy proxy;
  nQOAPALS100::tStatus status;
  proxy.open(argv[1], status);
  if (status.isFatal()) {
    std::printf("open failed %d\n", status.code);
    return 1;
  }
  const std::string name = argv[2];
  const auto id = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 0));
  const unsigned long count = std::strtoul(argv[4], nullptr, 0);
  std::printf("started\n");
  std::fflush(stdout);
  unsigned long failures = 0;
  for (unsigned long i = 0; count == 0 || i < count; ++i) {
    if (bringup_test::readByName(proxy, name, id, nullptr) != 0) ++failures;
    if (i == 0) {
      std::printf("working\n");
      std::fflush(stdout);
    }
  }
  std::printf("failures %lu\ndone\n", failures);
  proxy.close();
  return failures == 0 ? 0 : 1;
}
