// Reading a file at absolute offsets, for the file song source: open, read, close. A short or
// failed read leaves the rest of its target as it was.
#pragma once
#include <cstdint>

// An open file: a descriptor on Linux, a handle on Windows.
using PlatformFile = intptr_t;
constexpr PlatformFile PLATFORM_NO_FILE = -1;

// Opens an existing file for reading (others may read it too), or PLATFORM_NO_FILE. The open
// never waits: a FIFO without a writer opens at once (and reads as empty).
PlatformFile PlatformFileOpen(const char* name);
// Reads up to `count` bytes at byte `offset` from the file's beginning into `target`.
// Returns the bytes read: fewer than `count` at the file's end or on an error.
uint32_t PlatformFileReadAt(PlatformFile file, uint32_t offset, uint8_t* target, uint32_t count);
// The file's length in bytes when it was asked, 0xFFFFFFFF for 4 GB or more, 0 for no file.
uint32_t PlatformFileSize(PlatformFile file);
void PlatformFileClose(PlatformFile file);

// What a name given as a song is, asked before it is read: anything but a regular file holds
// no song, and a read from it could wait for ever (a FIFO) or never end (a device).
enum PlatformFileKind {
  PLATFORM_FILE_REGULAR,
  PLATFORM_FILE_DIRECTORY,
  PLATFORM_FILE_OTHER,       // a FIFO, a device, a socket: `reason` names it
  PLATFORM_FILE_UNOPENABLE,  // `reason` holds the system's reason
};
struct PlatformFileInfo {
  PlatformFileKind kind;
  uint64_t size;  // of a regular file
  char reason[96];
};
// Looks at `name` without waiting on it (a FIFO is opened without blocking).
void PlatformFileExamine(const char* name, PlatformFileInfo& info);
