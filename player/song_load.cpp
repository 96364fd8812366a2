// The one sequence that loads a song into a player; see song_load.h. A load that fails
// leaves its reason in words in player.loadReason.
#include "player/song_load.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "player/loader.h"

namespace {

__attribute__((format(printf, 2, 3))) int32_t Refuse(Player& player, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(player.loadReason, sizeof player.loadReason, format, arguments);
  va_end(arguments);
  return -1;
}

// Whether the open source starts with the XM signature.
bool HoldsXmSignature(const SongSourceState& source, bool file) {
  uint8_t id[XM_ID_BYTES] = {};
  if (file) {
    PlatformFileReadAt(source.fileHandle, XM_ID_OFFSET, id, XM_ID_BYTES);
  } else if (source.base != nullptr && source.end >= XM_ID_BYTES) {
    std::memcpy(id, source.base + XM_ID_OFFSET, XM_ID_BYTES);
  }
  return XmHasId(id, XM_ID_BYTES);
}

// A file that is not there, not a regular file or empty is refused before it is read:
// reading a FIFO could wait for ever and a device never end.
int32_t CheckFile(Player& player, const char* name) {
  PlatformFileInfo info;
  PlatformFileExamine(name, info);
  switch (info.kind) {
    case PLATFORM_FILE_UNOPENABLE: return Refuse(player, "cannot open %s: %s", name, info.reason);
    case PLATFORM_FILE_DIRECTORY: return Refuse(player, "%s is a directory, not a song", name);
    case PLATFORM_FILE_OTHER:
      return Refuse(player, "%s is not a regular file (%s)", name, info.reason);
    case PLATFORM_FILE_REGULAR: break;
  }
  if (info.size == 0) return Refuse(player, "%s is empty", name);
  return 0;
}

}  // namespace

int32_t LoadSongFrom(Player& player, const void* song, uintptr_t size, uint32_t flags,
                     size_t heapLimit, bool sampleData) {
  player.loadFailure = LOAD_FAILURE_NONE;
  player.loadReason[0] = '\0';
  player.missingBytes = 0;
  player.jumpRequest.store(JUMP_NONE);  // a jump asked for before this song is not its own
  for (bool& played : player.playedOrders) played = false;
  player.extraPasses = 0;
  player.songEnded.store(0);
  player.songEndSegment = 0;
  player.songEndFrames = 0;
  player.mixedBlocks = 0;
  player.leftCourse = false;
  const SongSource& chosen = ChooseSongSource(flags);
  const bool file = &chosen == &fileSongSource;
  const char* name = static_cast<const char*>(song);
  if (song == nullptr) return Refuse(player, "no song given");
  if (file && CheckFile(player, name) < 0) return -1;
  if (&chosen == &memorySongSource && size == 0) return Refuse(player, "the song is empty");

  SetSongSourceState(player.source, song, size, ReadWindow(player));
  player.songSource = chosen;
  player.song.trackerMode = (flags & SONG_TRACKER_MODE) != 0 ? 1 : 0;
  if (ArenaCreate(player.playerHeap, heapLimit) < 0) {
    player.loadFailure = LOAD_FAILURE_NO_HEAP;
    return Refuse(player, "%s", LoadFailureText(player.loadFailure));
  }
  int32_t loaded = LoadSong(player, sampleData);
  if (loaded < 0) {
    const bool resource = &chosen == &resourceSongSource;
    const bool memoryRanOut = player.loadFailure == LOAD_FAILURE_OUT_OF_MEMORY ||
                              player.loadFailure == LOAD_FAILURE_NO_HEAP;
    if (resource && player.source.end == 0) {
      Refuse(player,
             "the resource was not found (a file needs SONG_FROM_FILE, an image in memory "
             "SONG_FROM_MEMORY)");
    } else if (!memoryRanOut && !HoldsXmSignature(player.source, file)) {
      // What does not start like an XM module and does not load is said to be none; what
      // loads without the signature still plays.
      if (file)
        Refuse(player, "%s is not an XM module", name);
      else
        Refuse(player, "not an XM module");
    } else if (file) {
      Refuse(player, "%s: %s", name, LoadFailureText(player.loadFailure));
    } else {
      Refuse(player, "%s", LoadFailureText(player.loadFailure));
    }
  }
  player.songSource.close(player.source);
  return loaded;
}

bool KeepSongImage(SongImage& image, const Player& player, const void* song, uintptr_t size,
                   uint32_t flags) {
  image.data = nullptr;
  image.size = 0;
  image.copy.reset();
  image.flags = flags;
  const SongSource& source = ChooseSongSource(flags);
  if (&source == &fileSongSource) {
    PlatformFile file = PlatformFileOpen(static_cast<const char*>(song));
    if (file == PLATFORM_NO_FILE) return false;
    const uint32_t count = PlatformFileSize(file);
    // Every byte is read in, or the copy is not kept.
    image.copy.reset(new (std::nothrow) uint8_t[count]);
    const bool whole =
        image.copy != nullptr && PlatformFileReadAt(file, 0, image.copy.get(), count) == count;
    PlatformFileClose(file);
    if (!whole) {
      image.copy.reset();
      return false;
    }
    image.size = count;
  } else if (&source == &memorySongSource) {
    image.copy.reset(new (std::nothrow) uint8_t[size]);
    if (image.copy == nullptr) return false;
    std::memcpy(image.copy.get(), song, size);
    image.size = size;
  } else {
    image.data = player.source.base;
    image.size = player.source.end;
    return true;
  }
  image.data = image.copy.get();
  return true;
}

int32_t ReloadSong(Player& player, const SongImage& image, size_t heapLimit, bool sampleData) {
  if (player.playerHeap.created) ArenaDestroy(player.playerHeap);
  return LoadSongFrom(player, image.data, image.size,
                      SONG_FROM_MEMORY | (image.flags & SONG_TRACKER_MODE), heapLimit, sampleData);
}
