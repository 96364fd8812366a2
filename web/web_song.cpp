// The page's entry points into the program, called from JavaScript: the window's layout
// from the dialog template, module preparation (run in a Worker) and the song stream (run
// in the AudioWorklet): RenderBlock through the reverb and compressor, one 1024-frame block
// at a time, with the main loop's fade and end applied to the block now playing.
//
// Threads: none. Each JavaScript context (page, Worker, worklet) has its own instance.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/dialog_template.h"
#include "app/main_loop.h"
#include "app/prepare_module.h"
#include "platform/effects/effects_chain.h"
#include "platform/manual_sound_buffer.h"
#include "platform/sound_output_data.h"
#include "player/loader.h"
#include "player/player_state.h"
#include "player/render.h"
#include "player/sources.h"
#include "resources/song_resources.h"

namespace {

std::string ResourceString(uint32_t id) {
  const ResourceEntry* e = FindResourceEntry(&songResources, id, RESOURCE_TYPE_STRING);
  return e != nullptr ? std::string(reinterpret_cast<const char*>(e->data), e->size)
                      : std::string();
}

// A JSON string literal.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string RectJson(const PixelRect& r) {
  char text[96];
  std::snprintf(text, sizeof text, "\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d", r.x, r.y, r.w, r.h);
  return text;
}

// The song as the worklet plays it: the player, the ring it renders into (nothing plays
// it; each block is read back as soon as it is written) and the effects chain.
struct SongStream {
  Player player;
  ManualSoundBuffer ring;
  EffectsChain chain;
  std::unique_ptr<uint8_t[]> module;
  alignas(16) int16_t block[BLOCK_FRAMES * 2];
  uint32_t blockRowOrder = 0;
  uint32_t blockPlayTime = 0;
};

SongStream* stream = nullptr;

}  // namespace

extern "C" {

// The window as JSON: caption, size in pixels, and each control's class, id, style, text
// and pixel rectangle, all from the program's dialog template and string resources.
const char* WebDialogLayout() {
  static std::string json;
  const DialogTemplate& d = mainDialog;
  json = "{\"caption\":" +
         Quoted(ResourceString(d.captionIds[0]) + CAPTION_SEPARATOR +
                ResourceString(d.captionIds[1])) +
         ",\"font\":" + Quoted(d.fontName) + ",\"pointSize\":" + std::to_string(d.pointSize) + "," +
         RectJson(DialogPixelSize(d)) + ",\"controls\":[";
  for (uint32_t i = 0; i < d.controlCount; ++i) {
    const DialogControl& c = d.controls[i];
    const bool groupBox = c.controlClass == CONTROL_BUTTON && (c.style & 0xF) == BS_GROUPBOX;
    const char* kind = groupBox                           ? "groupbox"
                       : c.controlClass == CONTROL_BUTTON ? "button"
                                                          : "static";
    if (i > 0) json += ",";
    json += "{\"kind\":\"" + std::string(kind) + "\",\"id\":" + std::to_string(c.id) +
            ",\"style\":" + std::to_string(c.style) + ",\"text\":" +
            Quoted(c.text != nullptr ? std::string(c.text) : ResourceString(c.textId)) + "," +
            RectJson(ControlPixelRect(c)) + "}";
  }
  json += "],\"stopId\":" + std::to_string(IDC_STOP) + "}";
  return json.c_str();
}

// Completes the embedded module as the program does and returns it (WebModuleSize bytes).
uint8_t* WebPrepareModule() {
  PrepareModuleResource(&songResources, IDR_SONG, songPatchTable);
  return songModule;
}

uint32_t WebModuleSize() { return songModuleSize; }

// Memory for JavaScript to fill (a module to open); released by WebOpenStream.
uint8_t* WebAllocate(uint32_t bytes) { return static_cast<uint8_t*>(std::malloc(bytes)); }

// Loads a completed module (from WebAllocate, taken over) into a fresh player at full
// volume, with the program's reverb and compressor. Returns 0, or -1 when it does not load.
int32_t WebOpenStream(uint8_t* module, uint32_t size) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  std::copy(module, module + size, bytes.get());
  std::free(module);
  delete stream;
  stream = new SongStream();  // value-initialized: the player's words start at zero
  stream->module = std::move(bytes);
  Player& p = stream->player;
  ArenaCreate(p.playerHeap);
  p.songSource = memorySongSource;
  SetSongSourceState(p.source, stream->module.get(), size, ReadWindow(p));
  const int32_t loaded = LoadSong(p);
  p.songSource.close(p.source);
  if (loaded < 0) {
    std::fprintf(stderr, "the song does not load: %s\n", LoadFailureText(p.loadFailure));
    ArenaDestroy(p.playerHeap);
    delete stream;
    stream = nullptr;
    return -1;
  }
  p.buffer = &stream->ring;
  p.masterVolume = MASTER_VOLUME_UNITY;
  SetProgramEffects(stream->chain);
  return 0;
}

// Renders the next block through the chain; returns its BLOCK_FRAMES interleaved frames.
const int16_t* WebRenderBlock() {
  Player& p = stream->player;
  const uint32_t segment = p.renderBlock;
  RenderBlock(p);
  const auto* written =
      reinterpret_cast<const int16_t*>(stream->ring.Ring() + segment * SOUND_SEGMENT_BYTES);
  stream->chain.Process(written, stream->block, BLOCK_FRAMES);
  stream->blockRowOrder = p.blockRing[segment].rowOrder.load();
  stream->blockPlayTime = p.playTime.load();
  return stream->block;
}

// Order (high 16 bits) and row of the block WebRenderBlock returned last, and the playing
// time in milliseconds at its end.
uint32_t WebBlockRowOrder() { return stream->blockRowOrder; }
uint32_t WebBlockPlayTime() { return stream->blockPlayTime; }

// One pass of the main loop's position check for the block now playing: sets the master
// volume as the fade asks and returns 1 when the song ends there, 0 otherwise.
int32_t WebLoopPass(uint32_t rowOrder) {
  const FadeStep step = FadeForPosition(rowOrder);
  if (step.setVolume) {
    const uint32_t index = step.volumeIndex < VOLUME_STEPS ? step.volumeIndex : VOLUME_STEPS - 1;
    stream->player.masterVolume = volumeTable[index];
  }
  return step.end ? 1 : 0;
}

// The master volume the next block is rendered with (32768 = unity), for the page's tests.
uint32_t WebMasterVolume() { return stream->player.masterVolume.load(); }

}  // extern "C"
