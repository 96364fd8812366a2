// Module preparation: completes the embedded module in place by rendering every Patch of
// its PatchTable into the module's sample areas.
#pragma once
#include <cstdint>

struct ResourceModule;
struct PatchTable;

// Copies the data resource `id` of `resources` into a working copy, renders the table
// into it and copies it back over the resource; the working copy is released. The
// synthesizer's buffers are released after each entry, so the memory at its peak is one
// entry's buffers and the working copy. Nothing happens when the resource does not exist.
void PrepareModuleResource(const ResourceModule* resources, uint32_t id, const PatchTable& table);
