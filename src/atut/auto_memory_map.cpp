#include "atut/auto_memory_map.h"

#include <qoapal/throwing_status.h>

namespace atut {

AutoMemoryMap::AutoMemoryMap(nQOAPAL000::iInterfaceProxy& transport, std::uint16_t kind, std::uint32_t size,
                             std::uint8_t flag)
    : transport_(transport) {
  nQOAPALS100::tStatus status;
  address_ = transport_.mapMemory(kind, size, flag, mapping_, status);
  if (address_ != 0 && status.isNotFatal()) return;
  if (address_ != 0) transport_.unmapMemory(mapping_);
  // A transport that answers no view without saying why is still a failure.
  if (status.isNotFatal()) {
    status.setCodeIfMoreSevere(nQOAPALS100::tStatus::kSoftwareFault, "qozr9", __FILE__, __LINE__);
  }
  // Thrown whether or not another exception unwinds: a holder without a view must never exist.
  qoerr::throwIfApalError(status);
}

AutoMemoryMap::~AutoMemoryMap() { transport_.unmapMemory(mapping_); }

}  // namespace atut
