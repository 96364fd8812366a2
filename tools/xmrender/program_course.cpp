// The program's fade and end over an offline render; the fade itself is the program's.
#include "tools/xmrender/program_course.h"

#include "app/main_loop.h"

namespace {
constexpr uint32_t RING_BLOCKS = 16;     // the live player's ring: 16 blocks ahead
constexpr uint32_t BLOCK_FRAMES = 1024;  // the player renders this many frames at a time
}  // namespace

uint32_t RenderProgramBlock(SongRender* render, ProgramCourse& course, int16_t* frames) {
  if (course.ended) return 0;
  const size_t block = course.rowOrders.size();
  if (block >= RING_BLOCKS) {
    const FadeStep step = FadeForPosition(course.rowOrders[block - RING_BLOCKS]);
    if (step.setVolume) {
      // As SetVolume: indices above the table's last mean full volume.
      SetSongRenderVolume(render, step.volumeIndex);
      if (!course.stepped) course.firstStepFrame = course.frames;
      course.stepped = true;
    }
  }
  const uint32_t rendered = RenderSongFrames(render, frames, BLOCK_FRAMES);
  const uint32_t rowOrder = SongRenderRowOrder(render);
  if (rendered == 0 || FadeForPosition(rowOrder).end) {
    course.ended = true;
    return 0;
  }
  course.rowOrders.push_back(rowOrder);
  course.frames += rendered;
  return rendered;
}
