// The window's template and its conversion from dialog units to pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "app/dialog_template.h"
#include "resources/song_resources.h"

namespace {

// The window's pixel size is the conversion of its unit size, 211 × 1.5 = 316.5 rounded up to 317
// and 134 × 1.625 = 217.75 rounded to 218.
TEST(DialogTemplate, WindowIs317By218PixelsFor211By134Units) {
  EXPECT_EQ(mainDialog.cx, 211);
  EXPECT_EQ(mainDialog.cy, 134);
  const PixelRect r = DialogPixelSize(mainDialog);
  EXPECT_EQ(r.w, 317);
  EXPECT_EQ(r.h, 218);
}

TEST(DialogTemplate, ConversionRoundsToTheNearestPixel) {
  // x: 1.5 px per unit; y: 1.625 px per unit, halves rounded up.
  const int32_t xs[][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 5}, {7, 11}, {211, 317}};
  // Worked cases for y: 3 → 4.875 → 5, 4 → 6.5 → 7 because halves round up, and 11 → 17.875 → 18.
  // For x, 1 → 1.5 → 2 and 7 → 10.5 → 11.
  const int32_t ys[][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 5}, {4, 7}, {7, 11}, {11, 18}, {134, 218}};
  // The unit value is streamed after each check so that a failure names its case.
  for (const auto& c : xs) EXPECT_EQ(DialogUnitsToPixelsX(c[0]), c[1]) << c[0];
  for (const auto& c : ys) EXPECT_EQ(DialogUnitsToPixelsY(c[0]), c[1]) << c[0];
}

TEST(DialogTemplate, ControlsInTemplateOrderWithTheirPixelRectangles) {
  struct Expected {
    DialogControlClass controlClass;
    int32_t id;
    uint32_t style;
    const char* text;
    uint32_t textId;
    PixelRect pixels;
  };
  const uint32_t child = WS_CHILD | WS_VISIBLE;
  // Entries follow template order, so the group box that encloses the others sits at index 1. Each
  // rectangle is x, y, w, h.
  const Expected expected[] = {
      {CONTROL_BUTTON,
       1008,
       child | WS_TABSTOP | BS_PUSHBUTTON,
       "Stop song and exit",
       0,
       {23, 28, 272, 98}},
      {CONTROL_BUTTON, -1, child | BS_GROUPBOX | BS_CENTER, "Options", 0, {11, 11, 296, 195}},
      {CONTROL_STATIC,
       -1,
       child | WS_GROUP | SS_CENTER | SS_CENTERIMAGE,
       nullptr,
       IDS_EVENT,
       {80, 161, 170, 18}},
      {CONTROL_STATIC,
       -1,
       child | WS_GROUP | SS_CENTER,
       nullptr,
       IDS_GREETINGS,
       {39, 132, 245, 29}},
      {CONTROL_STATIC,
       -1,
       child | WS_GROUP | SS_CENTER | SS_CENTERIMAGE,
       nullptr,
       IDS_CREDITS,
       {80, 179, 170, 18}},
  };
  ASSERT_EQ(mainDialog.controlCount, 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    const DialogControl& c = mainDialog.controls[i];
    const Expected& e = expected[i];
    EXPECT_EQ(c.controlClass, e.controlClass) << i;
    EXPECT_EQ(c.id, e.id) << i;
    EXPECT_EQ(c.style, e.style) << i;
    // Controls with a null text take their words from textId, and every entry that has a text here
    // has textId 0.
    if (e.text == nullptr)
      EXPECT_EQ(c.text, nullptr) << i;
    else
      EXPECT_STREQ(c.text, e.text) << i;
    EXPECT_EQ(c.textId, e.textId) << i;
    const PixelRect r = ControlPixelRect(c);
    EXPECT_EQ(r.x, e.pixels.x) << i;
    EXPECT_EQ(r.y, e.pixels.y) << i;
    EXPECT_EQ(r.w, e.pixels.w) << i;
    EXPECT_EQ(r.h, e.pixels.h) << i;
  }
  // Among the controls, only the group box's extended style is checked.
  EXPECT_EQ(mainDialog.controls[1].exStyle, WS_EX_STATICEDGE | WS_EX_TRANSPARENT);
}

TEST(DialogTemplate, EveryControlLiesInsideTheGroupBoxAndTheWindow) {
  const PixelRect window = DialogPixelSize(mainDialog);
  // The group box is taken by its index, so reordering the template changes what this test
  // compares. The loop also checks the box against itself, which passes trivially.
  const PixelRect group = ControlPixelRect(mainDialog.controls[1]);
  for (uint32_t i = 0; i < mainDialog.controlCount; ++i) {
    const PixelRect r = ControlPixelRect(mainDialog.controls[i]);
    EXPECT_GE(r.x, group.x) << i;
    EXPECT_GE(r.y, group.y) << i;
    EXPECT_LE(r.x + r.w, group.x + group.w) << i;
    EXPECT_LE(r.y + r.h, group.y + group.h) << i;
    // The window is checked by width and height only, because control positions count from its
    // origin.
    EXPECT_LE(r.x + r.w, window.w) << i;
    EXPECT_LE(r.y + r.h, window.h) << i;
  }
}

TEST(DialogTemplate, PopupWithCaptionAndNoSystemMenuShownExplicitly) {
  EXPECT_EQ(mainDialog.style & (WS_POPUP | WS_CAPTION | DS_CENTER | DS_MODALFRAME),
            WS_POPUP | WS_CAPTION | DS_CENTER | DS_MODALFRAME);
  // The template leaves out the visible style, so the window is hidden until it is shown.
  EXPECT_EQ(mainDialog.style & WS_VISIBLE, 0u);
  EXPECT_EQ(mainDialog.style & 0x00080000u, 0u);  // no system menu, so no close box
  EXPECT_EQ(mainDialog.exStyle, WS_EX_STATICEDGE);
  EXPECT_STREQ(mainDialog.fontName, "MS Shell Dlg");
  EXPECT_EQ(mainDialog.pointSize, 8);
  // The caption is built from two string ids rather than from a literal text.
  EXPECT_EQ(mainDialog.captionIds[0], IDS_TITLE);
  EXPECT_EQ(mainDialog.captionIds[1], IDS_COMPOSER);
}

}  // namespace
