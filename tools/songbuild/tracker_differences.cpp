// The differences between the two ways of playing, found by loading the module both ways
// (the loader's differences) and by stepping the sequencer of the exact player once through
// the song without mixing (the pattern's differences).
#include "tools/songbuild/tracker_differences.h"

#include <memory>
#include <set>

#include "player/channel_steps.h"
#include "player/effects.h"
#include "player/loader.h"
#include "player/render.h"
#include "player/row.h"
#include "player/song_load.h"
#include "player/song_render.h"

namespace songbuild {
namespace {

// Enough ticks for any song played once: an hour at the fastest tempo the format allows
// (BPM 255, 470 frames a tick).
constexpr uint64_t MAX_TICKS = 3600ull * 48000 / 470;

struct LoadedPlayer {
  std::unique_ptr<Player> player = std::make_unique<Player>();
  bool loaded = false;
  LoadedPlayer(const std::vector<uint8_t>& module, uint32_t flags) {
    loaded = LoadSongFrom(*player, module.data(), module.size(), SONG_FROM_MEMORY | flags) == 0;
  }
  ~LoadedPlayer() { ArenaDestroy(player->playerHeap); }
};

std::string Hex2(uint8_t value) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string{digits[value >> 4], digits[value & 15]};
}

// The loader's differences: envelopes of one point and loops of type 3.
void CompareInstruments(const Song& exact, const Song& tracker, std::vector<std::string>& out) {
  const uint32_t count = exact.instrumentCount & 0xFF;
  for (uint32_t i = 0; i < count; ++i) {
    const Instrument& e = exact.instruments[i];
    const Instrument& t = tracker.instruments[i];
    const std::string name = "instrument " + std::to_string(i + 1);
    if (e.volumeEnvelope.flags != t.volumeEnvelope.flags)
      out.push_back(
          name +
          ": its volume envelope of one point is off here, so a key-off silences the note "
          "at once; a tracker holds the point and the released note fades out");
    if (e.panningEnvelope.flags != t.panningEnvelope.flags)
      out.push_back(name +
                    ": its panning envelope of one point is off here; a tracker holds the point");
    for (uint32_t s = 0; s < INSTRUMENT_SAMPLES; ++s) {
      if (e.samples[s] == nullptr || t.samples[s] == nullptr) continue;
      if (e.samples[s]->loopType != t.samples[s]->loopType)
        out.push_back(name + " sample " + std::to_string(s) +
                      ": loop type 3 plays once here; a tracker loops it forward");
    }
  }
}

bool SlidesVolume(const PatternCell& cell) {
  const uint8_t e = cell.effect, high = cell.parameter >> 4;
  if (cell.instrument != 0 || e == EFFECT_SET_VOLUME ||
      (cell.volume >= 0x10 && cell.volume <= 0x50))
    return false;
  if (e == EFFECT_VOLUME_SLIDE || e == EFFECT_TONE_PORTA_VOLUME_SLIDE ||
      e == EFFECT_VIBRATO_VOLUME_SLIDE || e == EFFECT_MULTI_RETRIG)
    return true;
  if (e == EFFECT_EXTENDED && (high == 0xA || high == 0xB)) return true;
  return cell.volume >= 0x60 && cell.volume < 0xA0;
}

// A channel's volume slid out of 0..64: where it left the range and how far it went.
struct Excess {
  bool active = false;
  bool said = false;
  std::string place;
  int32_t farthest = 0;
};

// The pattern's differences, in playing order: the exact player stepped once through the
// song, its rows read as they are played.
void StepThroughSong(Player& player, std::vector<std::string>& out) {
  Song& song = player.song;
  player.noLoop = 1;
  std::set<uint32_t> ordersPlayed;
  std::set<std::string> seen;
  std::vector<Excess> excess(song.channelCount);
  std::vector<int32_t> before(song.channelCount, 0);
  auto add = [&](const std::string& line) {
    if (seen.insert(line).second) out.push_back(line);
  };
  uint32_t columnSlides = 0;
  std::string firstColumnSlide;
  for (uint64_t tick = 0; tick < MAX_TICKS; ++tick) {
    const bool rowStart = song.tick == 0;
    // A jump back to an order position already played ends the song as played once.
    const int32_t nextOrder = song.nextOrder;
    if (rowStart && nextOrder >= 0 && !ordersPlayed.insert(static_cast<uint32_t>(nextOrder)).second)
      break;
    for (uint32_t c = 0; c < song.channelCount; ++c) before[c] = song.channels[c].volume;
    if (!StartTick(player, 0)) break;
    const PatternCell* cells = CurrentRowCells(song);
    if (cells == nullptr) continue;
    const std::string at =
        "order " + std::to_string(song.order) + " row " + std::to_string(song.row);
    for (uint32_t c = 0; c < song.channelCount; ++c) {
      const PatternCell& cell = cells[c];
      const std::string place = at + " channel " + std::to_string(c + 1) + ": ";
      if (rowStart) {
        if (cell.effect == EFFECT_KEY_OFF && cell.parameter != 0 && cell.note < 97) {
          // Appended rather than "K" + Hex2(...): GCC 12 at -O3 warns falsely on that form.
          std::string k = "K";
          k += Hex2(cell.parameter);
          if (cell.parameter < song.speed + song.patternDelay)
            add(place + k + " releases on tick 0 here, on tick " + std::to_string(cell.parameter) +
                " in a tracker");
          else
            add(place + k + " releases on tick 0 here, not at all in a tracker (the row has " +
                std::to_string(song.speed + song.patternDelay) + " ticks)");
        }
        if (cell.effect == EFFECT_SET_VOLUME && cell.parameter == 1)
          add(place + "C01 is silent here, heard in a tracker");
        if (cell.volume == 0x11) add(place + "volume 01 is silent here, heard in a tracker");
        // Common and slight: counted, and said once at the end.
        if (cell.volume >= 0x60 && cell.volume < 0x80 && (cell.volume & 15) != 0) {
          if (columnSlides++ == 0) firstColumnSlide = place;
        }
        if (cell.effect == EFFECT_SET_GLOBAL_VOLUME && cell.parameter == 1)
          add(place + "G01 silences every channel here; a tracker plays them at 1/64");
      }
      // A slide out of 0..64 is heard only when a slide back follows: it first uses up the
      // excess, where a tracker's volume stopped at the bound and comes back at once.
      const int32_t volume = song.channels[c].volume, previous = before[c];
      Excess& e = excess[c];
      const bool slid = SlidesVolume(cell);
      if (!e.active && (volume < 0 || volume > 64) && slid) {
        e = Excess{true, false, place, volume};
      } else if (e.active) {
        if (e.farthest > 64 ? volume > e.farthest : volume < e.farthest) e.farthest = volume;
        const bool back = e.farthest > 64 ? volume < previous : volume > previous;
        if (back && slid && !e.said) {
          add(e.place + "a volume slide goes on to " + std::to_string(e.farthest) +
              " here, and a later slide back first uses up the excess; a tracker stops it at " +
              (e.farthest > 64 ? "64" : "0"));
          e.said = true;
        }
        // The episode ends back in range, or where something else than a slide set the volume.
        if ((volume >= 0 && volume <= 64) || (volume != previous && !slid)) e.active = false;
      }
    }
  }
  if (columnSlides > 0) {
    firstColumnSlide.resize(firstColumnSlide.size() - 2);  // the place without its ": "
    out.push_back(
        "volume column slides (6x, 7x) slide on tick 0 too here, from tick 1 in a tracker: " +
        std::to_string(columnSlides) + (columnSlides == 1 ? " row, at " : " rows, the first at ") +
        firstColumnSlide);
  }
}

}  // namespace

std::vector<std::string> TrackerDifferences(const std::vector<uint8_t>& module) {
  std::vector<std::string> out;
  LoadedPlayer exact(module, 0), tracker(module, SONG_TRACKER_MODE);
  if (!exact.loaded || !tracker.loaded) return out;
  CompareInstruments(exact.player->song, tracker.player->song, out);
  StepThroughSong(*exact.player, out);
  return out;
}

}  // namespace songbuild
