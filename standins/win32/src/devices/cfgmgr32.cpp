// CM_* over the published device tree: present devices only, children in their order.
#include <cfgmgr32.h>

#include <cstring>

#include "device_snapshot.h"

using namespace standin;

namespace {

// A DEVINST is the node's position plus 1, which leaves 0 free for "none": device 3 is nodes[2].
// Absent nodes are treated like unknown numbers. The pointer goes into the database, so the caller
// must keep that alive while using it.
const devdb::Node* nodeOf(const devdb::Database& database, DEVINST device) {
  if (device == 0 || device > database.nodes.size()) return nullptr;
  const devdb::Node& node = database.nodes[device - 1];
  return node.present ? &node : nullptr;
}

// Nodes name their parent by instance ID, so going up the tree means a search by name, ignoring
// case. 0 means that no present node has the ID.
DEVINST numberOf(const devdb::Database& database, const std::string& instanceId) {
  for (std::size_t i = 0; i < database.nodes.size(); ++i) {
    if (database.nodes[i].present && devdb::equalNoCase(database.nodes[i].instanceId, instanceId)) {
      return devices::devInstOf(i);
    }
  }
  return 0;
}

// The first present node after position `from` whose parent is `parent`.
DEVINST nextChild(const devdb::Database& database, const std::string& parent, std::size_t from) {
  // The index from is itself examined, so 0 searches the whole list.
  for (std::size_t i = from; i < database.nodes.size(); ++i) {
    const auto& node = database.nodes[i];
    if (node.present && devdb::equalNoCase(node.parent, parent)) return devices::devInstOf(i);
  }
  return 0;
}

}  // namespace

// The output is cleared before the other checks, so every failure except a null pointer leaves 0
// in it.
CONFIGRET WINAPI CM_Get_Parent(PDEVINST parent, DEVINST device, ULONG flags) {
  if (parent == nullptr) return CR_INVALID_POINTER;
  *parent = 0;
  if (flags != 0) return CR_INVALID_FLAG;
  const auto database = devices::readDatabase();
  const devdb::Node* node = nodeOf(*database, device);
  if (node == nullptr) return CR_INVALID_DEVNODE;
  if (node->parent.empty()) return CR_NO_SUCH_DEVNODE;
  *parent = numberOf(*database, node->parent);
  // A parent that is named but not present ends here as well, with 0 from numberOf().
  return *parent ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

// Together with CM_Get_Sibling this walks all present children: the first one comes from here, and
// each sibling call moves on until CR_NO_SUCH_DEVNODE ends the list.
CONFIGRET WINAPI CM_Get_Child(PDEVINST child, DEVINST device, ULONG flags) {
  if (child == nullptr) return CR_INVALID_POINTER;
  *child = 0;
  if (flags != 0) return CR_INVALID_FLAG;
  const auto database = devices::readDatabase();
  const devdb::Node* node = nodeOf(*database, device);
  if (node == nullptr) return CR_INVALID_DEVNODE;
  *child = nextChild(*database, node->instanceId, 0);
  return *child ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

CONFIGRET WINAPI CM_Get_Sibling(PDEVINST sibling, DEVINST device, ULONG flags) {
  if (sibling == nullptr) return CR_INVALID_POINTER;
  *sibling = 0;
  if (flags != 0) return CR_INVALID_FLAG;
  const auto database = devices::readDatabase();
  const devdb::Node* node = nodeOf(*database, device);
  if (node == nullptr) return CR_INVALID_DEVNODE;
  // Without this check the empty parent name would match other nodes without a parent and make
  // them siblings.
  if (node->parent.empty()) return CR_NO_SUCH_DEVNODE;
  *sibling = nextChild(*database, node->parent, device);  // device is the 1-based position: search after it
  return *sibling ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

CONFIGRET WINAPI CM_Get_Device_IDA(DEVINST device, PSTR buffer, ULONG bufferLength, ULONG flags) {
  if (buffer == nullptr) return CR_INVALID_POINTER;
  if (flags != 0) return CR_INVALID_FLAG;
  const auto database = devices::readDatabase();
  const devdb::Node* node = nodeOf(*database, device);
  if (node == nullptr) return CR_INVALID_DEVNODE;
  const std::string& id = node->instanceId;
  // The terminator is not counted as required. For an ID of 10 characters, a length of 9 copies 9
  // bytes and fails, 10 succeeds without a terminator, and 11 succeeds with one.
  if (bufferLength < id.size()) {
    if (bufferLength) std::memcpy(buffer, id.data(), bufferLength);
    return CR_BUFFER_SMALL;
  }
  std::memcpy(buffer, id.data(), id.size());
  if (bufferLength > id.size()) buffer[id.size()] = 0;  // the terminator only when it fits, as Windows does
  return CR_SUCCESS;
}

// The length leaves out the terminator, so a caller who wants a terminated string from
// CM_Get_Device_IDA must allow one byte more.
CONFIGRET WINAPI CM_Get_Device_ID_Size(PULONG length, DEVINST device, ULONG flags) {
  if (length == nullptr) return CR_INVALID_POINTER;
  *length = 0;
  if (flags != 0) return CR_INVALID_FLAG;
  const auto database = devices::readDatabase();
  const devdb::Node* node = nodeOf(*database, device);
  if (node == nullptr) return CR_INVALID_DEVNODE;
  *length = static_cast<ULONG>(node->instanceId.size());
  return CR_SUCCESS;
}
