// The program's fade and end over an offline render; the fade itself is the program's.
#include "tools/xmrender/program_course.h"

#include "app/main_loop.h"
#include "player/song_render_state.h"

uint32_t RenderProgramBlock(SongRender& render, ProgramCourse& course) {
  if (course.ended) return 0;
  const size_t block = course.rowOrders.size();
  if (block >= RING_BLOCKS) {
    const FadeStep step = FadeForPosition(course.rowOrders[block - RING_BLOCKS]);
    if (step.setVolume) {
      // As SetVolume: indices above the table's last mean full volume.
      const uint32_t index = step.volumeIndex < VOLUME_STEPS ? step.volumeIndex : VOLUME_STEPS - 1;
      render.player.masterVolume.store(volumeTable[index]);
      if (!course.stepped) course.firstStepFrame = course.frames;
      course.stepped = true;
    }
  }
  const uint32_t frames = RenderSongBlock(render);
  const uint32_t rowOrder = SongRenderRowOrder(&render);
  if (frames == 0 || FadeForPosition(rowOrder).end) {
    course.ended = true;
    return 0;
  }
  course.rowOrders.push_back(rowOrder);
  course.frames += frames;
  return frames;
}
