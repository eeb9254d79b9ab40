// Templates made in code for the dialog and script tests.
#pragma once

#include <utility>
#include <vector>

#include "platform/resmod/ResModule.h"
#include "platform/window/Window.h"

// Builds dialog templates and their controls in memory. Control narrows coordinates to 16 bits and
// adds WS_VISIBLE; its results go into Template, which gives every dialog the same place, size and
// font. ModuleDeleter lets a unique_ptr release a loaded module through RSM_Free.
inline RSM_Control Control(int id, const char16_t* cls, int x, int y, int cx, int cy, DWORD style, const char16_t* text) {
  RSM_Control c;
  c.id = id;
  c.className = cls;
  c.x = static_cast<int16_t>(x);
  c.y = static_cast<int16_t>(y);
  c.cx = static_cast<int16_t>(cx);
  c.cy = static_cast<int16_t>(cy);
  c.style = WS_VISIBLE | style;
  c.text = text;
  return c;
}

inline RSM_Template Template(DWORD style, const char16_t* caption, std::vector<RSM_Control> controls) {
  RSM_Template t;
  t.style = style;
  t.x = 10;
  t.y = 10;
  t.cx = 200;
  t.cy = 100;
  t.caption = caption;
  t.fontSize = 8;
  t.face = u"DejaVu Sans";
  t.controls = std::move(controls);
  return t;
}

struct ModuleDeleter {
  void operator()(RSM_Module* m) const { RSM_Free(m); }
};
