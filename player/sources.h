// Song sources: the byte streams the loader reads a song through. Three routine sets
// (resource, memory, file) work on one shared source state; seek belongs to no set.
//
// None of the routines reports a failure: a missing resource and a file that cannot be
// opened read as empty, and a read past the end of the song leaves the undelivered bytes of
// its destination as they were. The loader decides from `end` what the song holds.
#pragma once
#include <cstdint>

#include "execmusic/song_constants.h"  // the flags that choose the source
#include "platform/file.h"
#include "platform/resources.h"

constexpr uint32_t SOURCE_WINDOW_BYTES = 8192;
constexpr uint32_t SOURCE_UNBOUNDED = 0xFFFFFFFFu;

struct SongSourceState {
  // Memory and resource sources: the first byte of the song. Before the resource open it
  // holds the song argument, the resource id.
  const uint8_t* base;
  // Resource source: the table the resource is looked up in (the module argument).
  const ResourceModule* module;
  uint32_t size;  // bytes available; SOURCE_UNBOUNDED for a file
  // Where the song's bytes really end: `size` for memory and resources, the file's length
  // for a file (0 when it cannot be opened). No read delivers a byte from `end` on.
  uint32_t end;
  uint32_t position;  // read position from the song's first byte
  // File source: file offset of the first byte held in the window; 1 after the open,
  // which no read at position 0 finds inside the window.
  uint32_t windowBase;
  PlatformFile fileHandle;  // file source: the open file, or PLATFORM_NO_FILE
  uint8_t* window;          // file source: SOURCE_WINDOW_BYTES of player storage
};

struct SongSource {
  void (*open)(SongSourceState& state);
  // Copies `count` bytes from the read position to `destination` as far as the source
  // holds them, and advances the position by `count` whatever was delivered.
  void (*read)(SongSourceState& state, void* destination, uint32_t count);
  void (*close)(SongSourceState& state);
};

extern const SongSource resourceSongSource;
extern const SongSource memorySongSource;
extern const SongSource fileSongSource;

// The routine set a song start's flags choose: memory wins over file, resource otherwise.
const SongSource& ChooseSongSource(uint32_t flags);

// Prepares the state for a load: `song` is the resource id (as a pointer-sized value),
// the image's address or the file name; `moduleOrSize` is the resource table, the image's
// size or ignored. The position starts at 0; the open routine sets what does not apply.
void SetSongSourceState(SongSourceState& state, const void* song, uintptr_t moduleOrSize,
                        uint8_t* window);

// Moves the read position to `offset`, or by `offset` when `relative`; a target below 0
// (as a signed 32-bit value) or beyond `size` is ignored. A target equal to `size` is taken.
void SeekSongSource(SongSourceState& state, int32_t offset, bool relative);
