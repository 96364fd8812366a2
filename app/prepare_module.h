// Module preparation: completes the embedded module in place by rendering every Patch of
// its PatchTable into the module's sample areas.
#pragma once
#include <cstdint>

struct ResourceModule;
struct PatchTable;

constexpr int32_t PREPARE_OK = 0;
constexpr int32_t PREPARE_NO_MODULE = -1;     // the module's resource does not exist
constexpr int32_t PREPARE_NOT_WRITABLE = -2;  // its memory cannot be made writable

// Locates the data resource `id` of `resources`, makes its memory writable, copies it into
// a working copy, renders the table into that and copies it back over the resource; the
// working copy is released. The synthesizer's buffers are released after each entry, so
// the memory at its peak is one entry's buffers and the working copy. Returns PREPARE_OK,
// or a negative reason with the module unchanged (a module whose 16 instruments stayed
// silent is not worth playing).
int32_t PrepareModuleResource(const ResourceModule* resources, uint32_t id,
                              const PatchTable& table);

// What a negative result of PrepareModuleResource means, in a sentence.
const char* PrepareFailureText(int32_t result);
