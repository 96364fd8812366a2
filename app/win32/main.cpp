// execmusic for Windows: plays the song embedded in the program, in the modeless dialog
// IDD_MAIN, with the program's shared start sequence, fade and end (app/) and DirectSound
// behind the sound-output seam (platform/win32/).
#include <windows.h>  // first: the headers below build on its types

#include <mmsystem.h>

#include <cstdlib>

#include "app/prepare_module.h"
#include "app/sound_device.h"
#include "app/win32/program.h"
#include "execmusic/control.h"
#include "resources/song_resources.h"

namespace {

// The module is this executable's own data resource (a null module is the program's).
int32_t PrepareModule() { return PrepareModuleResource(nullptr, IDR_SONG, songPatchTable); }

}  // namespace

// The program throws no exceptions. The runtime's default handler for one left uncaught
// prints its type through the C++ name demangler, 44 KB of code a window program without a
// console never shows; this one ends the program as that handler does after printing.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The render thread sleeps 5 ms between polls; ask for a timer that can wake it so soon.
  timeBeginPeriod(1);
  const WindowsProgram program{
      {PrepareModule, OpenSoundDevice, SetupEffects, PlaySong, &soundBuffer, instance, IDR_SONG},
      {GetRowOrder, SetVolume, PlaySong},
      MessageBoxA,
  };
  return RunWindowsProgram(instance, program);
}
