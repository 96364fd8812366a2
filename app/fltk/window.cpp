// The program's window on FLTK; see window.h.
#include "app/fltk/window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <memory>
#include <vector>

#include "app/dialog_template.h"
#include "platform/resources.h"

namespace {

// The 8-point dialog font at 96 dots per inch.
constexpr Fl_Font DIALOG_FONT = FL_HELVETICA;
constexpr Fl_Fontsize DIALOG_FONT_SIZE = 11;

// A group box: an etched frame whose top line runs through the middle of the label,
// which is centred (BS_CENTER). It draws nothing inside, so the controls show through.
class GroupBox : public Fl_Widget {
 public:
  GroupBox(int x, int y, int w, int h, const char* label) : Fl_Widget(x, y, w, h, label) {
    box(FL_NO_BOX);
    labelfont(DIALOG_FONT);
    labelsize(DIALOG_FONT_SIZE);
  }
  void draw() override {
    fl_font(labelfont(), labelsize());
    const int top = y() + fl_height() / 2;
    fl_draw_box(FL_ENGRAVED_FRAME, x(), top, w(), h() - (top - y()), color());
    int textW = 0, textH = 0;
    fl_measure(label(), textW, textH, 0);
    const int textX = x() + (w() - textW) / 2;
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(textX - 2, top - 2, textW + 4, 4);
    fl_color(labelcolor());
    fl_draw(label(), textX, y() + fl_height() - fl_descent());
  }
};

}  // namespace

struct MainWindow {
  std::unique_ptr<Fl_Window> window;
  std::vector<std::string> texts;  // the labels, alive as long as the widgets
  int32_t* runFlag;
};

bool OpenWindowSystem() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  fl_open_display(display);
  return true;
}

std::string ResourceText(const ResourceModule* resources, uint32_t id) {
  const ResourceEntry* e = FindResourceEntry(resources, id, RESOURCE_TYPE_STRING);
  if (e == nullptr || e->data == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(e->data), e->size);
}

std::string DialogCaption(const DialogTemplate& dialog, const ResourceModule* resources) {
  return ResourceText(resources, dialog.captionIds[0]) + CAPTION_SEPARATOR +
         ResourceText(resources, dialog.captionIds[1]);
}

MainWindow* CreateMainWindow(const DialogTemplate& dialog, const ResourceModule* resources,
                             int32_t* runFlag) {
  auto* mw = new MainWindow;
  mw->runFlag = runFlag;
  mw->texts.reserve(dialog.controlCount + 1);
  mw->texts.push_back(DialogCaption(dialog, resources));
  const PixelRect size = DialogPixelSize(dialog);
  mw->window = std::make_unique<Fl_Window>(size.w, size.h);
  Fl_Window* w = mw->window.get();
  w->label(mw->texts[0].c_str());
  if (dialog.style & DS_CENTER) w->position((Fl::w() - size.w) / 2, (Fl::h() - size.h) / 2);
  // A close request and Escape reach the window's callback, which does nothing.
  w->callback([](Fl_Widget*, void*) {});
  for (uint32_t i = 0; i < dialog.controlCount; ++i) {
    const DialogControl& c = dialog.controls[i];
    mw->texts.push_back(c.text != nullptr ? std::string(c.text)
                                          : ResourceText(resources, c.textId));
    const char* label = mw->texts.back().c_str();
    const PixelRect r = ControlPixelRect(c);
    if (c.controlClass == CONTROL_BUTTON && (c.style & 0xF) == BS_GROUPBOX) {
      new GroupBox(r.x, r.y, r.w, r.h, label);
    } else if (c.controlClass == CONTROL_BUTTON) {
      auto* b = new Fl_Button(r.x, r.y, r.w, r.h, label);
      b->labelfont(DIALOG_FONT);
      b->labelsize(DIALOG_FONT_SIZE);
      if (c.id == IDC_STOP)
        b->callback([](Fl_Widget*, void* flag) { *static_cast<int32_t*>(flag) = 0; }, runFlag);
      if (!(c.style & WS_TABSTOP)) b->clear_visible_focus();
    } else {
      auto* t = new Fl_Box(r.x, r.y, r.w, r.h, label);
      t->box(FL_NO_BOX);
      t->labelfont(DIALOG_FONT);
      t->labelsize(DIALOG_FONT_SIZE);
      Fl_Align align = FL_ALIGN_INSIDE | FL_ALIGN_WRAP;
      if (!(c.style & SS_CENTERIMAGE)) align |= FL_ALIGN_TOP;  // else centred vertically
      t->align(align);
    }
  }
  w->end();
  w->resizable(nullptr);
  w->size_range(size.w, size.h, size.w, size.h);
  return mw;
}

void* MainWindowHandle(MainWindow* window) { return window->window.get(); }

namespace {

// The dialog has a caption but no system menu: no close box and no window menu, and it can
// be moved but not resized, minimised or maximised. FLTK's fixed-size window only takes
// away resizing and maximising, so the window manager is asked through the Motif hints,
// which window managers read as the frame to draw and the functions to offer. They replace
// the hints FLTK set when it made the window.
void RequestDialogFrame(Fl_Window* window) {
  constexpr unsigned long MWM_HINTS_FUNCTIONS = 1, MWM_HINTS_DECORATIONS = 2;
  constexpr unsigned long MWM_FUNC_MOVE = 4;
  constexpr unsigned long MWM_DECOR_BORDER = 2, MWM_DECOR_TITLE = 8;
  // flags, functions, decorations, input mode, status: 32-bit items, passed as longs.
  const long hints[5] = {MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS, MWM_FUNC_MOVE,
                         MWM_DECOR_BORDER | MWM_DECOR_TITLE, 0, 0};
  const Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(fl_display, fl_xid(window), atom, atom, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

}  // namespace

void ShowMainWindow(MainWindow* window) {
  // A window manager reads the hints once, when it takes the window on at its mapping:
  // the server serves no other client until they are in place.
  XGrabServer(fl_display);
  window->window->show();
  RequestDialogFrame(window->window.get());
  XUngrabServer(fl_display);
  Fl::flush();
}

void WaitForWindowEvents(void*, double seconds) { Fl::wait(seconds); }

void EndMainWindow(MainWindow* window) {
  window->window->hide();
  Fl::flush();
  delete window;
}
