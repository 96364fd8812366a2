// Module preparation over the program's resource table.
#include "app/prepare_module.h"

#include <cstring>
#include <memory>

#include "platform/resources.h"
#include "synth/prepare.h"

void PrepareModuleResource(const ResourceModule* resources, uint32_t id, const PatchTable& table) {
  const ResourceEntry* entry = FindResourceEntry(resources, id, RESOURCE_TYPE_RCDATA);
  if (entry == nullptr || entry->data == nullptr) return;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[entry->size]);
  std::memcpy(copy.get(), entry->data, entry->size);
  // An entry that does not fit or does not render is left as zeros, as it was embedded.
  RenderPatchTable(copy.get(), entry->size, table);
  std::memcpy(entry->data, copy.get(), entry->size);
}
