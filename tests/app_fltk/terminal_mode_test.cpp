// The terminal's status line.
#include <gtest/gtest.h>

#include "app/fltk/terminal_mode.h"

namespace {

// rowOrder holds the order in its high 16 bits and the row in its low 16; ms is truncated to m:ss
// (83999 gives 1:23); levels holds one channel per 16-bit half and the two are averaged, so 2072
// and 0 light half the meter like 1036 and 1036, while 33 and 0 light nothing.
TEST(StatusLine, ShowsOrderRowTimeAndMeter) {
  struct Case {
    uint32_t rowOrder, ms, levels;
    const char* line;
  };
  const Case cases[] = {
      {0, 0, 0, "Song - Me  order 00 row 00  0:00  [....................]"},
      {24u << 16 | 7, 83999, 32768u << 16 | 32768u,
       "Song - Me  order 24 row 07  1:23  [####################]"},
      // -30 dB (1036) lights half the meter; the two channels are averaged.
      {3u << 16 | 63, 600000, 1036u << 16 | 1036u,
       "Song - Me  order 03 row 63  10:00  [##########..........]"},
      {5u << 16, 1000, 2072u << 16, "Song - Me  order 05 row 00  0:01  [##########..........]"},
      {5u << 16, 1000, 33u, "Song - Me  order 05 row 00  0:01  [....................]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StatusLine("Song - Me", c.rowOrder, c.ms, c.levels), c.line);
}

}  // namespace
