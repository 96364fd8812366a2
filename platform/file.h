// Reading a file at absolute offsets, for the file song source: open, read, close. Reads
// report nothing; a short or failed read leaves the rest of its target as it was.
#pragma once
#include <cstdint>

// An open file: a descriptor on Linux, a handle on Windows.
using PlatformFile = intptr_t;
constexpr PlatformFile PLATFORM_NO_FILE = -1;

// Opens an existing file for reading (others may read it too), or PLATFORM_NO_FILE.
PlatformFile PlatformFileOpen(const char* name);
// Reads up to `count` bytes at byte `offset` from the file's beginning into `target`.
void PlatformFileReadAt(PlatformFile file, uint32_t offset, uint8_t* target, uint32_t count);
// The file's length in bytes when it was asked, 0xFFFFFFFF for 4 GB or more, 0 for no file.
uint32_t PlatformFileSize(PlatformFile file);
void PlatformFileClose(PlatformFile file);
