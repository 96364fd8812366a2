// Locating resources in the program's table of embedded resources.
#include "platform/resources.h"

ResourceBytes LocateResource(const ResourceModule* module, uint32_t id, uint32_t type) {
  const ResourceEntry* entry = FindResourceEntry(module, id, type);
  if (entry == nullptr || entry->data == nullptr) return {nullptr, 0};
  return {entry->data, entry->size};
}

// The table's bytes are ordinary writable data.
bool MakeResourceWritable(const ResourceBytes& bytes) { return bytes.data != nullptr; }
