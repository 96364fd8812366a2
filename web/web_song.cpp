// The page's entry points into the program, called from JavaScript: the window's layout
// from the dialog template, module preparation (run in a Worker) and the song stream (run
// in the AudioWorklet): RenderBlock through the reverb and compressor, one 1024-frame block
// at a time, with the main loop's fade and end applied to the block now playing.
//
// Threads: none. Each JavaScript context (page, Worker, worklet) has its own instance.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dialog_template.h"
#include "app/main_loop.h"
#include "app/prepare_module.h"
#include "execmusic/song_render.h"
#include "player/player_state.h"
#include "player/song_render.h"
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

// The song as the worklet plays it: the player's offline render through the program's
// chain, block by block, with the order and row of each block as its ring record holds them.
SongRender* render = nullptr;
uint32_t blockRowOrder = 0;

}  // namespace

extern "C" {

// The window as JSON: caption, size in pixels, and each control's class, id, style, text
// and pixel rectangle, all from the program's dialog template and string resources; and the
// song's title, composer and event for the page's description.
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
  json += "],\"stopId\":" + std::to_string(IDC_STOP) +
          ",\"title\":" + Quoted(ResourceString(IDS_TITLE)) +
          ",\"composer\":" + Quoted(ResourceString(IDS_COMPOSER)) +
          ",\"event\":" + Quoted(ResourceString(IDS_EVENT)) + "}";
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

// Loads a completed module (from WebAllocate, released here) for rendering at full volume
// through the program's reverb and compressor. Returns 0, or -1 when it does not load.
int32_t WebOpenStream(uint8_t* module, uint32_t size) {
  CloseSongRender(render);
  char error[256];
  render =
      OpenSongRender(module, size, SONG_FROM_MEMORY | SONG_RENDER_EFFECTS, error, sizeof error);
  std::free(module);
  if (render == nullptr) {
    std::fprintf(stderr, "the song does not load: %s\n", error);
    return -1;
  }
  blockRowOrder = 0;
  return 0;
}

// Renders the next block through the chain; returns its BLOCK_FRAMES interleaved frames.
const int16_t* WebRenderBlock() {
  const uint32_t segment = render->player.renderBlock;
  RenderSongBlock(*render);
  blockRowOrder = render->player.blockRing[segment].rowOrder.load();
  return render->block;
}

// Order (high 16 bits) and row of the block WebRenderBlock returned last, and the playing
// time in milliseconds at its end.
uint32_t WebBlockRowOrder() { return blockRowOrder; }
uint32_t WebBlockPlayTime() { return render->player.playTime.load(); }

// One pass of the main loop's position check for the block now playing: sets the master
// volume as the fade asks and returns 1 when the song ends there, 0 otherwise.
int32_t WebLoopPass(uint32_t rowOrder) {
  const FadeStep step = FadeForPosition(rowOrder);
  if (step.setVolume) {
    const uint32_t index = step.volumeIndex < VOLUME_STEPS ? step.volumeIndex : VOLUME_STEPS - 1;
    render->player.masterVolume = volumeTable[index];
  }
  return step.end ? 1 : 0;
}

// The master volume the next block is rendered with (32768 = unity), for the page's tests.
uint32_t WebMasterVolume() { return render->player.masterVolume.load(); }

}  // extern "C"
