// Song sources: resource, memory and windowed file reading, and seeking.
#include "player/sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void NothingToDo(SongSourceState&) {}

void ResourceOpen(SongSourceState& state) {
  uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(state.base));
  const ResourceEntry* entry = FindResourceEntry(state.module, id, RESOURCE_TYPE_RCDATA);
  // A resource that does not exist has size 0, so every read copies nothing.
  state.size = entry != nullptr ? entry->size : 0;
  state.base = entry != nullptr ? entry->data : nullptr;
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
  state.fileHandle = name != nullptr ? ::open(name, O_RDONLY | O_CLOEXEC) : -1;
  state.size = SOURCE_UNBOUNDED;
  state.windowBase = 1;
}

// Reads `count` bytes at absolute `offset`; short or failed reads leave the rest of the
// target as it was, and nobody looks at the outcome.
void RawFileRead(int file, uint32_t offset, uint8_t* target, uint32_t count) {
  if (file < 0) return;
  off_t at = static_cast<off_t>(offset);
  while (count > 0) {
    ssize_t got = ::pread(file, target, count, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    target += got;
    at += got;
    count -= static_cast<uint32_t>(got);
  }
}

void WindowedFileRead(SongSourceState& state, void* destination, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t n = count;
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
      RawFileRead(state.fileHandle, state.position, out, direct);
      state.position += direct;
      out += direct;
      n -= direct;
    }
    // Refill, also when nothing more is needed: a read ending on a window boundary leaves
    // the next window loaded.
    state.windowBase = state.position & ~(SOURCE_WINDOW_BYTES - 1);
    RawFileRead(state.fileHandle, state.windowBase, state.window, SOURCE_WINDOW_BYTES);
  }
}

void FileClose(SongSourceState& state) {
  if (state.fileHandle >= 0) ::close(state.fileHandle);
  state.fileHandle = -1;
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
  state.position = 0;
  state.windowBase = 1;
  state.fileHandle = -1;
  state.window = window;
}

void SeekSongSource(SongSourceState& state, int32_t offset, bool relative) {
  uint32_t target = relative ? state.position + static_cast<uint32_t>(offset)
                             : static_cast<uint32_t>(offset);
  if (static_cast<int32_t>(target) < 0 || target > state.size) return;
  state.position = target;
}
