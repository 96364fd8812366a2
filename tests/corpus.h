// The real modules the player is tested and measured on: every XM file of Debian's
// heroes-sound-tracks and vodovod packages (./run test installs them). The corpus test
// renders each, the RenderBlock benchmark times each.
#pragma once
#include <string>
#include <vector>

inline const std::vector<std::string>& CorpusFiles() {
  static const std::vector<std::string> files = {
      "/usr/share/games/heroes/mod/endscroll.xm", "/usr/share/games/heroes/mod/heroes01.xm",
      "/usr/share/games/heroes/mod/heroes02.xm",  "/usr/share/games/heroes/mod/heroes03.xm",
      "/usr/share/games/heroes/mod/heroes04.xm",  "/usr/share/games/heroes/mod/heroes05.xm",
      "/usr/share/games/heroes/mod/heroes06.xm",  "/usr/share/games/heroes/mod/heroes07.xm",
      "/usr/share/games/heroes/mod/heroes08.xm",  "/usr/share/games/heroes/mod/heroes09.xm",
      "/usr/share/games/heroes/mod/heroes10.xm",  "/usr/share/games/heroes/mod/intro.xm",
      "/usr/share/games/heroes/mod/menu.xm",      "/usr/share/games/vodovod/flow.xm",
      "/usr/share/games/vodovod/vodovod.xm",      "/usr/share/games/vodovod/walk.xm",
  };
  return files;
}
