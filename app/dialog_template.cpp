// The dialog template of the program's window.
#include "app/dialog_template.h"

#include "resources/song_resources.h"

namespace {

// Controls in template order, in dialog units; the group box at 7,7 spans 197 by 120 and encloses
// the button and the three text lines. A null text means the string resource in the last field is
// used.
const DialogControl mainControls[] = {
    {CONTROL_BUTTON, IDC_STOP, 15, 17, 181, 60, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
     0, "Stop song and exit", 0},
    {CONTROL_BUTTON, IDC_STATIC, 7, 7, 197, 120, WS_CHILD | WS_VISIBLE | BS_GROUPBOX | BS_CENTER,
     WS_EX_STATICEDGE | WS_EX_TRANSPARENT, "Options", 0},
    {CONTROL_STATIC, IDC_STATIC, 53, 99, 113, 11,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER | SS_CENTERIMAGE, 0, nullptr, IDS_EVENT},
    {CONTROL_STATIC, IDC_STATIC, 26, 81, 163, 18, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER, 0,
     nullptr, IDS_GREETINGS},
    {CONTROL_STATIC, IDC_STATIC, 53, 110, 113, 11,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER | SS_CENTERIMAGE, 0, nullptr, IDS_CREDITS},
};

}  // namespace

// The dialog is 211 by 134 dialog units, which DialogPixelSize turns into 317 by 218 pixels.
// controlCount follows the array's length, so adding an entry to mainControls is enough.
const DialogTemplate mainDialog = {
    0,
    0,
    211,
    134,
    WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | DS_MODALFRAME | DS_SETFONT |
        DS_FIXEDSYS | DS_3DLOOK | DS_ABSALIGN | DS_CENTER,
    WS_EX_STATICEDGE,
    "MS Shell Dlg",
    8,
    {IDS_TITLE, IDS_COMPOSER},
    sizeof mainControls / sizeof mainControls[0],
    mainControls,
};

PixelRect ControlPixelRect(const DialogControl& c) {
  // Converting each field on its own matters. For the button, x 15 gives 23 and cx 181 gives 272,
  // so its right edge is at 295, whereas converting 196 directly would give 294.
  return {DialogUnitsToPixelsX(c.x), DialogUnitsToPixelsY(c.y), DialogUnitsToPixelsX(c.cx),
          DialogUnitsToPixelsY(c.cy)};
}

PixelRect DialogPixelSize(const DialogTemplate& d) {
  return {0, 0, DialogUnitsToPixelsX(d.cx), DialogUnitsToPixelsY(d.cy)};
}
