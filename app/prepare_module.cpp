// Module preparation over the program's resources.
#include "app/prepare_module.h"

#include <cstring>
#include <memory>

#include "platform/resources.h"
#include "synth/prepare.h"

int32_t PrepareModuleResource(const ResourceModule* resources, uint32_t id,
                              const PatchTable& table) {
  const ResourceBytes module = LocateResource(resources, id, RESOURCE_TYPE_RCDATA);
  if (module.data == nullptr) return PREPARE_NO_MODULE;
  if (!MakeResourceWritable(module)) return PREPARE_NOT_WRITABLE;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[module.size]);
  std::memcpy(copy.get(), module.data, module.size);
  // An entry that does not fit or does not render is left as zeros, as it was embedded.
  RenderPatchTable(copy.get(), module.size, table);
  std::memcpy(module.data, copy.get(), module.size);
  return PREPARE_OK;
}

const char* PrepareFailureText(int32_t result) {
  switch (result) {
    case PREPARE_NO_MODULE: return "the song's module is missing from the program";
    case PREPARE_NOT_WRITABLE:
      return "the song's module could not be made writable, so its instruments cannot be made";
    default: return "the song's module could not be prepared";
  }
}
