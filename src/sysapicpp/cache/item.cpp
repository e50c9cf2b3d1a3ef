/*
 * Supplies the default reservedOperation, which writes a debugger text and returns.
 */
#include "sysapicpp/item.h"

namespace sysapicpp {

void Item::reservedOperation() { OutputDebugStringA("ASSERT(false)\n"); }

}  // namespace sysapicpp
