// Reading a file at absolute offsets on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"

PlatformFile PlatformFileOpen(const char* name) {
  if (name == nullptr) return PLATFORM_NO_FILE;
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; any failure gives
  // PLATFORM_NO_FILE rather than -1.
  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return fd >= 0 ? fd : PLATFORM_NO_FILE;
}

uint32_t PlatformFileReadAt(PlatformFile file, uint32_t offset, uint8_t* target, uint32_t count) {
  if (file == PLATFORM_NO_FILE) return 0;
  const uint32_t asked = count;
  int fd = static_cast<int>(file);
  off_t at = static_cast<off_t>(offset);
  // pread can return fewer bytes than asked or be interrupted, so this loops, retries on EINTR and
  // stops at end of file or on an error; the result counts what was read, e.g. 100 asked with 40
  // left in the file returns 40.
  while (count > 0) {
    ssize_t got = ::pread(fd, target, count, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    target += got;
    at += got;
    count -= static_cast<uint32_t>(got);
  }
  return asked - count;
}

uint32_t PlatformFileSize(PlatformFile file) {
  struct stat info;
  if (file == PLATFORM_NO_FILE || ::fstat(static_cast<int>(file), &info) != 0) return 0;
  if (info.st_size < 0) return 0;
  // Sizes of 4 GiB and more saturate at 0xFFFFFFFF instead of wrapping.
  return info.st_size >= 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
}

void PlatformFileClose(PlatformFile file) {
  if (file != PLATFORM_NO_FILE) ::close(static_cast<int>(file));
}

void PlatformFileExamine(const char* name, PlatformFileInfo& info) {
  info.kind = PLATFORM_FILE_UNOPENABLE;
  info.size = 0;
  info.reason[0] = '\0';
  int fd = name != nullptr ? ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  struct stat status;
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    // A null name reports EINVAL's text, since no open ran to set errno.
    std::snprintf(info.reason, sizeof info.reason, "%s", std::strerror(name ? errno : EINVAL));
    if (fd >= 0) ::close(fd);
    return;
  }
  ::close(fd);
  if (S_ISREG(status.st_mode)) {
    info.kind = PLATFORM_FILE_REGULAR;
    info.size = static_cast<uint64_t>(status.st_size);
    return;
  }
  if (S_ISDIR(status.st_mode)) {
    info.kind = PLATFORM_FILE_DIRECTORY;
    return;
  }
  // Anything that is neither regular nor a directory is OTHER, with its kind as the reason; its
  // size stays 0.
  info.kind = PLATFORM_FILE_OTHER;
  const char* what = S_ISFIFO(status.st_mode)   ? "a FIFO"
                     : S_ISCHR(status.st_mode)  ? "a character device"
                     : S_ISBLK(status.st_mode)  ? "a block device"
                     : S_ISSOCK(status.st_mode) ? "a socket"
                                                : "not a file";
  std::snprintf(info.reason, sizeof info.reason, "%s", what);
}
