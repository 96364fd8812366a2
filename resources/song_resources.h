// The song embedded in the program: the packed module (resource IDR_SONG, its synthesized
// sample areas zeroed until module preparation fills them), the PatchTable that fills
// them, and the window texts as string resources. Built by tools/songbuild from the
// sources in this folder; the library song_resources holds the generated definitions.
#pragma once
#include <cstdint>

#include "platform/resources.h"
#include "synth/prepare.h"

constexpr uint32_t IDR_SONG = 158;       // RESOURCE_TYPE_RCDATA: the module
constexpr uint32_t IDS_TITLE = 200;      // RESOURCE_TYPE_STRING: the song's title
constexpr uint32_t IDS_COMPOSER = 201;   // the composer's handle (caption: title, then composer)
constexpr uint32_t IDS_EVENT = 202;      // the event's name and year
constexpr uint32_t IDS_GREETINGS = 203;  // a salutation and a comma-separated list of handles
constexpr uint32_t IDS_CREDITS = 204;    // who made the music and who wrote the code
// String resources hold the text's bytes without its terminator (size = length); a
// terminating 0 follows them in memory all the same.

extern uint8_t songModule[];  // writable: module preparation completes it in place
extern const uint32_t songModuleSize;
extern const PatchTable songPatchTable;  // 16 entries, offsets closed by 0
extern const ResourceModule songResources;
