// Lookup in a table of embedded resources.
#include "platform/resources.h"

const ResourceEntry* FindResourceEntry(const ResourceModule* module, uint32_t id, uint32_t type) {
  if (module == nullptr) return nullptr;
  for (uint32_t i = 0; i < module->count; ++i) {
    const ResourceEntry& e = module->entries[i];
    if (e.id == id && e.type == type) return &e;
  }
  return nullptr;
}
