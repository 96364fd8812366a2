// The library's version at run time, from the numbers of its umbrella header.
#include "execmusic/execmusic.h"

#define EXECMUSIC_TEXT(x) #x
#define EXECMUSIC_VERSION_TEXT(major, minor, patch) \
  EXECMUSIC_TEXT(major) "." EXECMUSIC_TEXT(minor) "." EXECMUSIC_TEXT(patch)

const char* ExecMusicVersion(void) {
  return EXECMUSIC_VERSION_TEXT(EXECMUSIC_VERSION_MAJOR, EXECMUSIC_VERSION_MINOR,
                                EXECMUSIC_VERSION_PATCH);
}
