// The program's course over an offline render: the main loop's fade from order 24 and its
// end at order 28, applied block by block where the program applies them. The program's
// main loop reads the position of the block now playing and sets the master volume, which
// the render thread uses for the next block it renders: with a ring of 16 blocks that is
// the block 16 after the one playing. It ends when the block now playing is at order 28,
// before that block is heard.
#pragma once
#include <cstdint>
#include <vector>

#include "execmusic/execmusic.h"

struct ProgramCourse {
  std::vector<uint32_t> rowOrders;  // of every block handed out, in order
  uint64_t frames = 0;              // frames handed out
  uint64_t firstStepFrame = 0;      // the first frame rendered at a volume the loop set
  bool stepped = false;             // whether the loop has set a volume yet
  bool ended = false;               // the end at order 28 has come
};

// Renders the next block of `render` (opened as the program plays: looping, through the
// effects chain) into `frames` (1024 frames) at the volume the program's main loop would have
// set for it. Returns its frames, or 0 from the end on.
uint32_t RenderProgramBlock(SongRender* render, ProgramCourse& course, int16_t* frames);
