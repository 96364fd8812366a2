// The song as built from resources/: its structure, its PatchTable, the packer's round
// trip, the embedded copy, and the musical checks that can be measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "resources/song_resources.h"
#include "synth/patch.h"
#include "synth/prepare.h"
#include "tests/song/song_fixture.h"

namespace {

using songbuild::Cell;

const std::vector<uint8_t>& Complete() { return Song().built.complete.bytes; }
const std::vector<uint8_t>& Packed() { return Song().built.packed.bytes; }

// A patch starts with a 16-bit little-endian length in units of 512 frames: 3 gives 1536 frames.
uint32_t PatchFrames(const PatchRef& p) { return (p.bytes[0] | (p.bytes[1] << 8)) * 512u; }

// The table's offsets end at the first 0.
int PatchTableEntries() {
  int n = 0;
  while (songPatchTable.moduleOffsets[n] != 0) ++n;
  return n;
}

TEST(SongBuild, BuildsFromItsSources) { ASSERT_TRUE(Song().ok) << Song().error; }

// Checks the 17-byte "Extended Module: " id, version 0x0104, restart 0, the linear-table flag,
// speed 6 and bpm 170.
TEST(SongStructure, HeaderOrdersAndPatterns) {
  ASSERT_TRUE(Song().ok) << Song().error;
  const std::vector<uint8_t>& m = Complete();
  EXPECT_EQ(0, std::memcmp(m.data(), "Extended Module: ", 17));
  EXPECT_EQ(0x0104u, Le16(m.data() + 58));
  uint32_t orders = Le16(m.data() + 64);
  EXPECT_GE(orders, 29u);
  EXPECT_EQ(0u, Le16(m.data() + 66)) << "restart position";
  EXPECT_EQ(1u, Le16(m.data() + 74) & 1) << "linear frequency table";
  EXPECT_EQ(6u, Le16(m.data() + 76)) << "speed";
  EXPECT_EQ(170u, Le16(m.data() + 78)) << "BPM";
  // Orders 24 to 28 play the same pattern, which no earlier order uses.
  for (int o = 25; o <= 28; ++o)
    EXPECT_EQ(m[80 + 24], m[80 + o]) << "order " << o << " is not the outro";
  for (uint32_t o = 0; o < 24; ++o)
    EXPECT_NE(m[80 + 24], m[80 + o]) << "the outro also plays at order " << o;
  // ReadLayout walks the bytes on its own, so its agreement with the header's pattern count and
  // the file size checks the writer independently.
  XmLayout layout = ReadLayout(m);
  ASSERT_EQ(Le16(m.data() + 70), layout.patternRows.size());
  for (uint32_t rows : layout.patternRows) EXPECT_EQ(64u, rows);
  EXPECT_EQ(m.size(), layout.end) << "the module ends with its last sample";
  // The title is a 20-byte field at 17, cut at its first NUL and made only of printable ASCII.
  std::string title(reinterpret_cast<const char*>(m.data()) + 17, 20);
  title = title.substr(0, title.find('\0'));
  EXPECT_FALSE(title.empty());
  for (char c : title) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
}

// Each of the 16 entries must point at a 16-bit sample's data start in the packed module, with
// room for 2 bytes per patch frame.
TEST(SongPatchTable, EntriesFollowTheModulesHeaders) {
  ASSERT_TRUE(Song().ok) << Song().error;
  ASSERT_EQ(16, PatchTableEntries());
  XmLayout layout = ReadLayout(Packed());
  std::vector<std::pair<uint32_t, uint32_t>> areas;  // [start, end) of every area
  int longer = 0;
  for (int i = 0; i < 16; ++i) {
    uint32_t offset = songPatchTable.moduleOffsets[i];
    uint32_t n = PatchFrames(songPatchTable.patches[i]);
    auto s = std::find_if(layout.samples.begin(), layout.samples.end(),
                          [&](const XmSample& x) { return x.dataAt == offset; });
    ASSERT_NE(layout.samples.end(), s)
        << "entry " << i << ": no sample's data starts at " << offset;
    EXPECT_TRUE(s->type & 0x10) << "entry " << i << " is not a 16-bit sample";
    EXPECT_GE(s->bytes, 2 * n) << "entry " << i;
    // When an area is longer than its patch's render, the bytes past the render must be zero in
    // the complete module.
    if (s->bytes > 2 * n) {
      ++longer;
      for (uint32_t k = offset + 2 * n; k < offset + s->bytes; ++k)
        ASSERT_EQ(0, Complete()[k]) << "the tail of the longer area holds data";
    }
    areas.push_back({offset, offset + s->bytes});
  }
  EXPECT_EQ(1, longer) << "exactly one data area is longer than its Patch";
  // After sorting by start, each area must end before the next begins.
  std::sort(areas.begin(), areas.end());
  for (size_t i = 1; i < areas.size(); ++i)
    EXPECT_LE(areas[i - 1].second, areas[i].first) << "areas overlap";
  // The areas lie after the last header they belong to, so no header overlaps them.
  for (const XmSample& s : layout.samples) {
    // A header [headerAt, headerAt + 40) overlaps an area when each starts before the other ends.
    for (const auto& a : areas) EXPECT_FALSE(s.headerAt < a.second && s.headerAt + 40 > a.first);
  }
}

// Entries sharing a patch share its bytes pointer, so grouping by pointer counts patches: 16
// entries over 14 pointers with at most two users each means exactly two pairs.
TEST(SongPatchTable, FourteenPatchesTwoOfThemShared) {
  ASSERT_TRUE(Song().ok) << Song().error;
  std::map<const uint8_t*, std::vector<int>> users;
  for (int i = 0; i < 16; ++i) users[songPatchTable.patches[i].bytes].push_back(i);
  EXPECT_EQ(14u, users.size());
  int pairs = 0, differing = 0;
  for (const auto& [bytes, entries] : users) {
    ASSERT_LE(entries.size(), 2u);
    if (entries.size() < 2) continue;
    ++pairs;
    uint32_t a = songPatchTable.moduleOffsets[entries[0]],
             b = songPatchTable.moduleOffsets[entries[1]];
    uint32_t size = 2 * PatchFrames(songPatchTable.patches[entries[0]]);
    // Only the rendered span, 2 bytes per frame, is compared.
    if (std::memcmp(Complete().data() + a, Complete().data() + b, size) != 0) ++differing;
  }
  EXPECT_EQ(2, pairs);
  EXPECT_GE(differing, 1) << "a shared Patch with noise gives its two entries different samples";
}

// Zeroing each synthesized span of the complete module must give the packed bytes exactly, and the
// prepared copy must equal the complete module.
TEST(SongPacking, PreparationOfThePackedModuleGivesTheCompleteOne) {
  ASSERT_TRUE(Song().ok) << Song().error;
  const songbuild::PackedModule& packed = Song().built.packed;
  // Every synthesized area is zero in the packed module; nothing else differs.
  std::vector<uint8_t> zeroed = Complete();
  // offsets ends with a 0 that names no area, hence size() - 1 spans; span i is stats[i].frames
  // frames at 2 bytes each.
  for (size_t i = 0; i + 1 < packed.offsets.size(); ++i) {
    uint32_t n = Song().built.stats[i].frames;
    std::fill(zeroed.begin() + packed.offsets[i], zeroed.begin() + packed.offsets[i] + 2 * n, 0);
  }
  EXPECT_TRUE(zeroed == packed.bytes);
  EXPECT_TRUE(Song().prepared == Complete());
}

// The generated songModule must match this build's packed bytes, the resource table must point at
// that same array, and rendering the table into a copy must rebuild the complete module.
TEST(SongPacking, TheEmbeddedModuleIsCurrentAndPreparesToTheCompleteOne) {
  ASSERT_TRUE(Song().ok) << Song().error;
  ASSERT_EQ(Packed().size(), songModuleSize);
  std::vector<uint8_t> module(songModule, songModule + songModuleSize);
  EXPECT_TRUE(module == Packed()) << "the generated source is older than resources/";
  const ResourceEntry* e = FindResourceEntry(&songResources, IDR_SONG, RESOURCE_TYPE_RCDATA);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(songModule, e->data);
  EXPECT_EQ(songModuleSize, e->size);
  SeedNoise(1);  // a fresh process
  // 0 means success; the render fills module in place at the table's offsets.
  ASSERT_EQ(0, RenderPatchTable(module.data(), songModuleSize, songPatchTable));
  EXPECT_TRUE(module == Complete());
}

// For each string id, a size equal to strlen means the text holds no NUL and a NUL follows it.
TEST(SongTexts, WindowTextsAreStringResources) {
  ASSERT_TRUE(Song().ok) << Song().error;
  for (uint32_t id : {IDS_TITLE, IDS_COMPOSER, IDS_EVENT, IDS_GREETINGS, IDS_CREDITS}) {
    const ResourceEntry* e = FindResourceEntry(&songResources, id, RESOURCE_TYPE_STRING);
    ASSERT_NE(nullptr, e) << id;
    std::string text(reinterpret_cast<const char*>(e->data), e->size);
    EXPECT_FALSE(text.empty()) << id;
    EXPECT_EQ(text.size(), std::strlen(reinterpret_cast<const char*>(e->data))) << id;
  }
  const ResourceEntry* greet =
      FindResourceEntry(&songResources, IDS_GREETINGS, RESOURCE_TYPE_STRING);
  EXPECT_NE(nullptr, std::memchr(greet->data, ',', greet->size))
      << "greetings list handles, comma-separated";
  const ResourceEntry* event = FindResourceEntry(&songResources, IDS_EVENT, RESOURCE_TYPE_STRING);
  std::string eventText(reinterpret_cast<const char*>(event->data), event->size);
  EXPECT_NE(std::string::npos, eventText.find_first_of("0123456789")) << "the event names its year";
}

// Every note onset of the played orders, with the instrument it plays.
struct Onset {
  int order, row, channel;
  int note;        // 0-based
  int instrument;  // 1-based
  const songbuild::PatternSource* pattern;
};

// Plays the orders in sequence, remembering each channel's last instrument. A note 1-96 is an
// onset unless a tone portamento (effect 3 or 5, or volume column 0xF) slides the sounding note to
// it, or the channel has had no instrument yet; key-offs and empty cells are skipped.
std::vector<Onset> Onsets() {
  const songbuild::SongSource& s = Song().song;
  std::vector<Onset> onsets;
  std::vector<int> current(s.channels, 0);
  for (size_t o = 0; o < s.orders.size(); ++o) {
    const songbuild::PatternSource& p = s.patterns[s.orders[o]];
    for (int r = 0; r < songbuild::PATTERN_ROWS; ++r)
      for (int c = 0; c < s.channels; ++c) {
        const Cell& cell = p.cells[r * s.channels + c];
        if (cell.instrument) current[c] = cell.instrument;
        bool porta = cell.effect == 3 || cell.effect == 5 || (cell.volume >> 4) == 0xF;
        if (cell.note >= 1 && cell.note <= 96 && !porta && current[c])
          onsets.push_back({static_cast<int>(o), r, c, cell.note - 1, current[c], &p});
      }
  }
  return onsets;
}

// An onset whose volume column sets volume 0 is not heard; each of the 16 instruments needs a
// heard onset.
TEST(SongMusic, EverySynthesizedSampleIsPlayed) {
  ASSERT_TRUE(Song().ok) << Song().error;
  std::set<int> heard;
  const songbuild::SongSource& s = Song().song;
  for (const Onset& on : Onsets()) {
    const Cell& cell = on.pattern->cells[on.row * s.channels + on.channel];
    bool silent = cell.volume == 0x10;  // set volume 0
    if (!silent) heard.insert(on.instrument);
  }
  for (size_t i = 1; i <= s.instruments.size(); ++i)
    EXPECT_TRUE(heard.count(static_cast<int>(i)))
        << "instrument " << s.instruments[i - 1].name << " is never played";
  EXPECT_EQ(16u, s.instruments.size());
}

// Pitched instruments must stay inside rangeLow..rangeHigh, 0-based like the onset's note, and at
// least 95% of more than 500 pitched onsets must be in their pattern's scale.
TEST(SongMusic, PitchedNotesKeepToTheScaleAndToTheirRange) {
  ASSERT_TRUE(Song().ok) << Song().error;
  const songbuild::SongSource& s = Song().song;
  int pitched = 0, inScale = 0;
  for (const Onset& on : Onsets()) {
    const songbuild::InstrumentSource& ins = s.instruments[on.instrument - 1];
    if (!ins.pitched) continue;
    ++pitched;
    ASSERT_NE(0, on.pattern->scale.pitchClasses)
        << "pattern " << on.pattern->name << " names no scale";
    if (on.pattern->scale.Contains(on.note)) ++inScale;
    EXPECT_TRUE(on.note >= ins.rangeLow && on.note <= ins.rangeHigh)
        << ins.name << " plays " << songbuild::NoteName(on.note) << " at order " << on.order
        << " row " << on.row;
  }
  ASSERT_GT(pitched, 500);
  // Integers only: inScale / pitched >= 95% becomes inScale x 100 >= pitched x 95.
  EXPECT_GE(inScale * 100, pitched * 95)
      << inScale << " of " << pitched << " pitched onsets are in their scale";
}

// The player's expressive means that the song is written to use.
TEST(SongMusic, UsesTheExpressiveFeatures) {
  ASSERT_TRUE(Song().ok) << Song().error;
  const songbuild::SongSource& s = Song().song;
  // Effects, E sub-commands and volume-column kinds are gathered over the ordered patterns only.
  std::set<int> effects, extended, volumeKinds;
  bool keyOff = false;
  for (int index : s.orders)
    for (const Cell& c : s.patterns[index].cells) {
      // Effect 0 with parameter 0 is no effect, so effect 0 counts only with a parameter.
      if (c.effect == 0 && c.parameter != 0) effects.insert(0);
      if (c.effect != 0) effects.insert(c.effect);
      // The E sub-command is the high nibble of the parameter.
      if (c.effect == 14) extended.insert(c.parameter >> 4);
      // Volume-column bytes from 0x60 are effects, their kind in the high nibble; lower values set
      // the volume.
      if (c.volume >= 0x60) volumeKinds.insert(c.volume >> 4);
      if (c.note == songbuild::NOTE_OFF) keyOff = true;
    }
  for (int e : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 27})
    EXPECT_TRUE(effects.count(e)) << "effect " << e;
  for (int e : {9, 12, 13}) EXPECT_TRUE(extended.count(e)) << "effect E" << e;
  EXPECT_TRUE(keyOff);
  EXPECT_TRUE(volumeKinds.count(6) || volumeKinds.count(7)) << "volume column slide";
  EXPECT_TRUE(volumeKinds.count(0xC) || volumeKinds.count(0xD) || volumeKinds.count(0xE))
      << "volume column panning";
  bool sustain = false, loop = false, panning = false, vibrato = false, fadeout = false;
  for (const songbuild::InstrumentSource& i : s.instruments) {
    // -1 marks no sustain or loop point; each feature must appear in at least one instrument.
    sustain |= i.volumeEnvelope.sustain >= 0;
    loop |= i.volumeEnvelope.loopStart >= 0;
    panning |= !i.panningEnvelope.points.empty();
    vibrato |= i.vibratoDepth > 0;
    fadeout |= i.fadeout > 0;
  }
  EXPECT_TRUE(sustain && loop && panning && vibrato && fadeout);
}

}  // namespace
