// Song sources: resource, memory and windowed file reading, and seeking.
#include "player/sources.h"

#include <cstring>

namespace {

void NothingToDo(SongSourceState&) {}

void ResourceOpen(SongSourceState& state) {
  uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(state.base));
  // A resource that does not exist has size 0, so every read copies nothing.
  ResourceBytes resource = LocateResource(state.module, id, RESOURCE_TYPE_RCDATA);
  state.size = resource.size;
  state.end = resource.size;
  state.base = resource.data;
  state.position = 0;
}

// Copies what lies between the position and `size`; the position advances by the full
// count in every case. The comparison is made on the true sums, so a position pushed far
// past the end by earlier reads never turns into an address outside the song.
void MemoryRead(SongSourceState& state, void* destination, uint32_t count) {
  uint64_t p = state.position;
  uint64_t available = p < state.size ? state.size - p : 0;
  uint64_t copy = count < available ? count : available;
  if (copy > 0) std::memcpy(destination, state.base + p, static_cast<size_t>(copy));
  state.position += count;
}

void FileOpen(SongSourceState& state) {
  const char* name = reinterpret_cast<const char*>(state.base);
  state.fileHandle = PlatformFileOpen(name);
  state.size = SOURCE_UNBOUNDED;
  state.end = PlatformFileSize(state.fileHandle);
  state.windowBase = 1;
}

// Past the end of the file nothing is delivered: the window's bytes there are left over
// from an earlier window, so they would hand the loader stale data (pinned by
// FileSource.PastTheEndOfTheFileNothingIsDelivered).
void WindowedFileRead(SongSourceState& state, void* destination, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t inFile = state.position < state.end ? state.end - state.position : 0;
  uint32_t n = count < inFile ? count : inFile;
  uint32_t undelivered = count - n;
  while (n > 0) {
    // Inside the window: base <= position < base + 8192, without overflow near 4 GB.
    uint32_t intoWindow = state.position - state.windowBase;
    if (state.position >= state.windowBase && intoWindow < SOURCE_WINDOW_BYTES) {
      uint32_t left = SOURCE_WINDOW_BYTES - intoWindow;
      uint32_t take = n < left ? n : left;
      std::memcpy(out, state.window + intoWindow, take);
      state.position += take;
      out += take;
      n -= take;
      if (n == 0) break;
    }
    // The aligned middle of a long request goes straight to the destination.
    uint32_t aligned = (state.position + n) & ~(SOURCE_WINDOW_BYTES - 1);
    if (aligned > state.position) {
      uint32_t direct = aligned - state.position;
      PlatformFileReadAt(state.fileHandle, state.position, out, direct);
      state.position += direct;
      out += direct;
      n -= direct;
    }
    // Refill, also when nothing more is needed: a read ending on a window boundary leaves
    // the next window loaded.
    state.windowBase = state.position & ~(SOURCE_WINDOW_BYTES - 1);
    PlatformFileReadAt(state.fileHandle, state.windowBase, state.window, SOURCE_WINDOW_BYTES);
  }
  state.position += undelivered;
}

void FileClose(SongSourceState& state) {
  PlatformFileClose(state.fileHandle);
  state.fileHandle = PLATFORM_NO_FILE;
}

}  // namespace

const SongSource resourceSongSource = {ResourceOpen, MemoryRead, NothingToDo};
const SongSource memorySongSource = {NothingToDo, MemoryRead, NothingToDo};
const SongSource fileSongSource = {FileOpen, WindowedFileRead, FileClose};

const SongSource& ChooseSongSource(uint32_t flags) {
  if (flags & SONG_FROM_MEMORY) return memorySongSource;
  if (flags & SONG_FROM_FILE) return fileSongSource;
  return resourceSongSource;
}

void SetSongSourceState(SongSourceState& state, const void* song, uintptr_t moduleOrSize,
                        uint8_t* window) {
  state.base = static_cast<const uint8_t*>(song);
  state.module = reinterpret_cast<const ResourceModule*>(moduleOrSize);
  state.size = static_cast<uint32_t>(moduleOrSize);
  state.end = state.size;
  state.position = 0;
  state.windowBase = 1;
  state.fileHandle = PLATFORM_NO_FILE;
  state.window = window;
}

void SeekSongSource(SongSourceState& state, int32_t offset, bool relative) {
  uint32_t target =
      relative ? state.position + static_cast<uint32_t>(offset) : static_cast<uint32_t>(offset);
  if (static_cast<int32_t>(target) < 0 || target > state.size) return;
  state.position = target;
}
