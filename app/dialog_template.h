// The program's window as data: the dialog template IDD_MAIN in dialog units, with its
// styles, texts and ids, and the conversion of dialog units to pixels. The window is
// built from this table and the layout tests read the same table.
#pragma once
#include <cstdint>

constexpr uint32_t IDD_MAIN = 103;
constexpr int32_t IDC_STOP = 1008;
constexpr int32_t IDC_STATIC = -1;

// Window styles, with the values the template format gives them. Where the Windows
// headers came first, their own macros of the same values stand in.
#ifndef WS_POPUP
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_CHILD = 0x40000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000u;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_GROUP = 0x00020000u;
constexpr uint32_t WS_TABSTOP = 0x00010000u;
constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020u;
constexpr uint32_t WS_EX_STATICEDGE = 0x00020000u;
constexpr uint32_t DS_ABSALIGN = 0x0001u;
constexpr uint32_t DS_3DLOOK = 0x0004u;
constexpr uint32_t DS_FIXEDSYS = 0x0008u;
constexpr uint32_t DS_SETFONT = 0x0040u;
constexpr uint32_t DS_MODALFRAME = 0x0080u;
constexpr uint32_t DS_CENTER = 0x0800u;
constexpr uint32_t BS_PUSHBUTTON = 0x0000u;
constexpr uint32_t BS_GROUPBOX = 0x0007u;
constexpr uint32_t BS_CENTER = 0x0300u;
constexpr uint32_t SS_CENTER = 0x0001u;
constexpr uint32_t SS_CENTERIMAGE = 0x0200u;
#endif

enum DialogControlClass : uint8_t { CONTROL_BUTTON, CONTROL_STATIC };

struct DialogControl {
  DialogControlClass controlClass;  // a group box is a button with BS_GROUPBOX
  int32_t id;
  int16_t x, y, cx, cy;  // dialog units
  uint32_t style;
  uint32_t exStyle;
  const char* text;  // the text, or null when it is the string resource textId
  uint32_t textId;
};

struct DialogTemplate {
  int16_t x, y, cx, cy;  // dialog units
  uint32_t style;
  uint32_t exStyle;
  const char* fontName;
  uint16_t pointSize;
  uint32_t captionIds[2];  // the caption: these string resources, one after the other
  uint32_t controlCount;
  const DialogControl* controls;
};

extern const DialogTemplate mainDialog;

// Dialog units to pixels for the 8-point dialog font, rounded to the nearest pixel.
constexpr int32_t DialogUnitsToPixelsX(int32_t du) { return (du * 3 + 1) / 2; }
constexpr int32_t DialogUnitsToPixelsY(int32_t du) { return (du * 13 + 4) / 8; }

struct PixelRect {
  int32_t x, y, w, h;
};

// Position and size each converted on their own, as dialog creation does.
PixelRect ControlPixelRect(const DialogControl& control);
PixelRect DialogPixelSize(const DialogTemplate& dialog);  // x and y are 0

// How the caption joins the title and the composer.
constexpr const char* CAPTION_SEPARATOR = " - ";
