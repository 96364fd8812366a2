// Locating resources in a module's resource section with the Win32 resource calls.
#include <windows.h>

#include "platform/resources.h"

ResourceBytes LocateResource(const ResourceModule* module, uint32_t id, uint32_t type) {
  HMODULE handle = reinterpret_cast<HMODULE>(const_cast<ResourceModule*>(module));
  HRSRC found = FindResourceA(handle, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
  if (found == nullptr) return {nullptr, 0};
  // A module's loaded resource is its data's address; no locking call is needed.
  HGLOBAL loaded = LoadResource(handle, found);
  if (loaded == nullptr) return {nullptr, 0};
  return {static_cast<uint8_t*>(loaded), static_cast<uint32_t>(SizeofResource(handle, found))};
}

// The resource section is mapped read-only; its pages become private writable copies.
bool MakeResourceWritable(const ResourceBytes& bytes) {
  if (bytes.data == nullptr) return false;
  DWORD previous = 0;
  return VirtualProtect(bytes.data, bytes.size, PAGE_READWRITE, &previous) != 0;
}
