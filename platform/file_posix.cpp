// Reading a file at absolute offsets on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"

PlatformFile PlatformFileOpen(const char* name) {
  if (name == nullptr) return PLATFORM_NO_FILE;
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  return fd >= 0 ? fd : PLATFORM_NO_FILE;
}

// Each short read continues at the advanced offset, so asking for 100 bytes and getting 60 goes on
// to ask for 40 bytes at offset + 60. A call cut short by a signal is retried, and the loop stops
// at end of file or on an error.
void PlatformFileReadAt(PlatformFile file, uint32_t offset, uint8_t* target, uint32_t count) {
  if (file == PLATFORM_NO_FILE) return;
  int fd = static_cast<int>(file);
  off_t at = static_cast<off_t>(offset);
  while (count > 0) {
    ssize_t got = ::pread(fd, target, count, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    target += got;
    at += got;
    count -= static_cast<uint32_t>(got);
  }
}

uint32_t PlatformFileSize(PlatformFile file) {
  struct stat info;
  if (file == PLATFORM_NO_FILE || ::fstat(static_cast<int>(file), &info) != 0) return 0;
  if (info.st_size < 0) return 0;
  // Sizes of 0xFFFFFFFF bytes or more are all reported as 0xFFFFFFFF, so a 5 GB file reads as
  // 0xFFFFFFFF.
  return info.st_size >= 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
}

void PlatformFileClose(PlatformFile file) {
  if (file != PLATFORM_NO_FILE) ::close(static_cast<int>(file));
}
