// execmusic: plays the song embedded in the program. It completes the song's synthesized
// samples, opens the sound device with its effects, starts the player and shows its
// window; it fades out from order position 24 and ends at 28, or when the button is
// pressed, or on SIGINT or SIGTERM. Without a display it plays in the terminal.
#include <cstdio>
#include <future>
#include <system_error>

#include "app/dialog_template.h"
#include "app/fltk/terminal_mode.h"
#include "app/fltk/window.h"
#include "app/main_loop.h"
#include "app/prepare_module.h"
#include "app/sound_device.h"
#include "app/start_music.h"
#include "execmusic/control.h"
#include "resources/song_resources.h"

namespace {

int32_t PrepareModule() { return PrepareModuleResource(&songResources, IDR_SONG, songPatchTable); }

// Module preparation runs on a thread of its own while the window system starts, and the
// start sequence takes its result where it would have prepared the module. The two share
// nothing: the window reads the texts of the resources, preparation writes the module's
// samples.
std::future<int32_t> preparation;

void BeginPreparation() {
  try {
    preparation = std::async(std::launch::async, PrepareModule);
  } catch (const std::system_error&) {
    preparation = std::async(std::launch::deferred, PrepareModule);  // no thread: prepare in turn
  }
}

int32_t PreparedModule() { return preparation.get(); }

}  // namespace

int main() {
  InstallStopSignals();
  BeginPreparation();
  MainWindow* window = nullptr;
  if (OpenWindowSystem()) window = CreateMainWindow(mainDialog, &songResources, &runFlag);

  const StartSteps steps{PreparedModule, OpenSoundDevice, SetupEffects, PlaySong,
                         &soundBuffer,   &songResources,  IDR_SONG};
  int32_t prepared = 0;
  const int32_t started =
      StartMusic(window != nullptr ? MainWindowHandle(window) : nullptr, steps, &prepared);
  if (started < 0) {
    if (window != nullptr) EndMainWindow(window);
    const char* remedy = started == START_NO_MODULE
                             ? ""
                             : " Start a sound server or connect an output device, then try again.";
    std::fprintf(stderr, "execmusic: %s.%s\n", StartFailureText(started, prepared).c_str(), remedy);
    return 1;
  }

  const LoopPlayer player{GetRowOrder, SetVolume, PlaySong};
  if (window != nullptr) {
    ShowMainWindow(window);
    // The window shows nothing that moves: until the fade draws near the loop wakes seldom.
    RunMainLoop(
        MainLoop{player, WaitForWindowEvents, nullptr, nullptr, MAIN_LOOP_IDLE_WAIT_SECONDS});
    EndMainWindow(window);
    return 0;
  }
  TerminalStatus status{DialogCaption(mainDialog, &songResources), stdout, GetPlayTime, GetLevels,
                        0};
  RunMainLoop(MainLoop{player, WaitInTerminal, &status, ShowTerminalStatus});
  EndTerminalStatus(status);
  return 0;
}
