// Reading a file at absolute offsets with the Win32 file calls.
#include <windows.h>

#include <cstdio>

#include "platform/file.h"

PlatformFile PlatformFileOpen(const char* name) {
  if (name == nullptr) return PLATFORM_NO_FILE;
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? PLATFORM_NO_FILE : reinterpret_cast<PlatformFile>(file);
}

// Returns how many bytes landed in `target`, which is fewer than `count` when the file ends first:
// asking for 100 bytes with 60 left returns 60; an unusable handle or a failed seek returns 0.
uint32_t PlatformFileReadAt(PlatformFile file, uint32_t offset, uint8_t* target, uint32_t count) {
  if (file == PLATFORM_NO_FILE) return 0;
  const uint32_t asked = count;
  HANDLE handle = reinterpret_cast<HANDLE>(file);
  // The high word is given as 0, so offsets from 2 GB to 4 GB are taken as unsigned.
  LONG high = 0;
  // With a high word passed, INVALID_SET_FILE_POINTER can also be a real low word (offset
  // 0xFFFFFFFF), so only a changed last error marks a failed seek.
  SetLastError(NO_ERROR);
  if (SetFilePointer(handle, static_cast<LONG>(offset), &high, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR) {
    return 0;
  }
  while (count > 0) {
    DWORD got = 0;
    // A read that fails or returns zero bytes (end of file) ends the loop; partial reads keep
    // going until `count` is met.
    if (!ReadFile(handle, target, count, &got, nullptr) || got == 0) break;
    target += got;
    count -= got;
  }
  return asked - count;
}

uint32_t PlatformFileSize(PlatformFile file) {
  LARGE_INTEGER size;
  if (file == PLATFORM_NO_FILE || !GetFileSizeEx(reinterpret_cast<HANDLE>(file), &size)) return 0;
  // Sizes of 0xFFFFFFFF bytes or more are reported as 0xFFFFFFFF instead of wrapping.
  return size.QuadPart >= 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(size.QuadPart);
}

void PlatformFileClose(PlatformFile file) {
  if (file != PLATFORM_NO_FILE) CloseHandle(reinterpret_cast<HANDLE>(file));
}

// Sorts `name` into directory, unopenable (with the system's reason), other, or regular with its
// full 64-bit size; each field is reset first so every early return leaves a complete record.
void PlatformFileExamine(const char* name, PlatformFileInfo& info) {
  info.kind = PLATFORM_FILE_UNOPENABLE;
  info.size = 0;
  info.reason[0] = '\0';
  DWORD attributes = name != nullptr ? GetFileAttributesA(name) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = PLATFORM_FILE_DIRECTORY;
    return;
  }
  HANDLE file = name != nullptr ? CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, info.reason, sizeof info.reason, nullptr);
    // Trailing line breaks and periods are trimmed from the system message so it reads as a
    // phrase.
    while (length > 0 && (info.reason[length - 1] == '\n' || info.reason[length - 1] == '\r' ||
                          info.reason[length - 1] == '.')) {
      info.reason[--length] = '\0';
    }
    if (length == 0) std::snprintf(info.reason, sizeof info.reason, "error %lu", error);
    return;
  }
  LARGE_INTEGER size;
  // Anything that is not a disk file, or whose size cannot be read, counts as other.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    info.kind = PLATFORM_FILE_OTHER;
    std::snprintf(info.reason, sizeof info.reason, "a device or a pipe");
  } else {
    info.kind = PLATFORM_FILE_REGULAR;
    info.size = static_cast<uint64_t>(size.QuadPart);
  }
  CloseHandle(file);
}
