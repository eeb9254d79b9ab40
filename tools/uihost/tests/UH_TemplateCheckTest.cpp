// Every dialog template of the resource module read as a person reads the
// dialog: no control outside it, none lying over another (a group box and
// what it holds apart), each label beside or above the control it names,
// every push button, check box and radio button with a text once the sheet
// has refreshed its page, and every text fitting its control in the
// dialog's font.  The texts the sheet sets come from vor-uihost's dumps of
// the pages and dialogs a script reaches on the sheet fixture printer; a
// template no script reaches is judged by its own texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/gdi/Gdi.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "platform/window/Paint.h"
#include "tools/uihost/tests/UH_Run.h"

namespace {

// Templates still waiting for their layout: their faults are printed, not
// failed.  One id a line, so that whoever lays one out removes its line.
const std::set<UINT> kNotYetLaidOut = {
    509,
    517,
    518,
    529,
    532,
    534,
    566,
    580,
    867,
    2231,
    2561,
    2590,
    2770,
    3460,
    3490,
    3670,
    3731,
    3771,
    3856,
    6011,
};

// The controls of one window as dumped: their texts once the sheet
// refreshed them, and which are buttons.
struct Texts {
  std::map<int32_t, std::u16string> text;
  std::set<int32_t> buttons;
};

struct Dumps {
  std::map<UINT, Texts> byTemplate;
  std::vector<std::pair<std::set<int32_t>, Texts>> pages;  // dumped outside a dialog
};

std::u16string Wide(const std::string& s) {
  std::u16string w;
  CP_Utf8ToUtf16(s, &w);
  return w;
}

// "ID Class "text" enabled|disabled visible|hidden ...": the text is what
// stands between the first quote and the quote before the state.
bool ParseDumpLine(const std::string& line, int32_t* id, std::u16string* text, bool* button) {
  const size_t open = line.find('"');
  size_t close = line.rfind("\" enabled");
  if (close == std::string::npos) close = line.rfind("\" disabled");
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  char* end = nullptr;
  const long n = std::strtol(line.c_str(), &end, 10);
  if (end == line.c_str() || *end != ' ') return false;
  *id = static_cast<int32_t>(n);
  *button = line.compare(size_t(end - line.c_str()), 8, " Button ") == 0;
  *text = Wide(line.substr(open + 1, close - open - 1));
  return true;
}

void ReadRecord(const std::string& out, Dumps* dumps) {
  std::istringstream in(out);
  std::string line;
  std::vector<UINT> open;  // the dialogs open, innermost last
  Texts page;
  std::set<int32_t> pageIds;
  auto flushPage = [&]() {
    if (!pageIds.empty()) dumps->pages.emplace_back(pageIds, page);
    page = Texts{};
    pageIds.clear();
  };
  while (std::getline(in, line)) {
    unsigned id = 0;
    char verb[16] = {};
    if (std::sscanf(line.c_str(), "dialog %u %15s", &id, verb) == 2) {
      flushPage();
      if (std::string(verb) == "opened") open.push_back(id);
      if (std::string(verb) == "ended" && !open.empty()) open.pop_back();
      continue;
    }
    int32_t control = 0;
    std::u16string text;
    bool button = false;
    if (!ParseDumpLine(line, &control, &text, &button)) {
      flushPage();
      continue;
    }
    if (!open.empty()) {
      Texts& into = dumps->byTemplate[open.back()];
      into.text[control] = text;
      if (button) into.buttons.insert(control);
    } else {
      // A page's dump runs on until the next line of another kind.
      if (pageIds.count(control) != 0) flushPage();
      pageIds.insert(control);
      page.text[control] = text;
      if (button) page.buttons.insert(control);
    }
  }
  flushPage();
}

struct Box {
  int x0, y0, x1, y1;
};

bool Overlap(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }
bool Holds(const Box& outer, const Box& inner) {
  return inner.x0 >= outer.x0 && inner.x1 <= outer.x1 && inner.y0 >= outer.y0 && inner.y1 <= outer.y1;
}

bool IsClass(const RSM_Control& c, const char16_t* name) {
  std::u16string a = c.className, b = name;
  for (auto* s : {&a, &b})
    for (char16_t& ch : *s)
      if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
  return a == b;
}

DWORD ButtonType(const RSM_Control& c) { return c.style & BS_TYPEMASK; }
bool IsGroupBox(const RSM_Control& c) { return IsClass(c, u"BUTTON") && ButtonType(c) == BS_GROUPBOX; }
bool IsCheckOrRadio(const RSM_Control& c) {
  const DWORD t = ButtonType(c);
  return IsClass(c, u"BUTTON") && (t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_RADIOBUTTON ||
                                   t == BS_AUTORADIOBUTTON || t == BS_3STATE || t == BS_AUTO3STATE);
}
bool IsPush(const RSM_Control& c) {
  const DWORD t = ButtonType(c);
  return IsClass(c, u"BUTTON") && (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON);
}
// A static that shows text (not a picture, a frame or a rule).
bool IsTextStatic(const RSM_Control& c) {
  const DWORD t = c.style & SS_TYPEMASK;
  return IsClass(c, u"STATIC") && !c.hasResource && (t <= SS_RIGHT || t == 0xB || t == 0xC);
}
// The controls a label names: those a person types into or picks from.
bool TakesALabel(const RSM_Control& c) {
  return IsClass(c, u"EDIT") || IsClass(c, u"COMBOBOX") || IsClass(c, u"LISTBOX") ||
         IsClass(c, u"msctls_trackbar32") || IsClass(c, u"SysTreeView32");
}

// A control's box in dialog units; a combo box counts only its closed
// part, since its list drops over what lies below.
Box BoxOf(const RSM_Control& c) {
  const int cy = IsClass(c, u"COMBOBOX") ? std::min<int>(c.cy, 14) : c.cy;
  return Box{c.x, c.y, c.x + c.cx, c.y + cy};
}

std::string Name(UINT dialog, const RSM_Control& c) {
  return "template " + std::to_string(dialog) + " control " + std::to_string(c.id);
}

// The geometry of one template: every fault in words.
std::vector<std::string> GeometryFaults(UINT id, const RSM_Template& t) {
  std::vector<std::string> faults;
  const auto& cs = t.controls;
  for (size_t i = 0; i < cs.size(); ++i) {
    const Box a = BoxOf(cs[i]);
    if (cs[i].x < 0 || cs[i].y < 0 || cs[i].x + cs[i].cx > t.cx || cs[i].y + cs[i].cy > t.cy)
      faults.push_back(Name(id, cs[i]) + " lies outside its dialog");
    for (size_t j = i + 1; j < cs.size(); ++j) {
      const Box b = BoxOf(cs[j]);
      if (!Overlap(a, b)) continue;
      // A control the template keeps hidden never shows over another.
      if ((cs[i].style & WS_VISIBLE) == 0 || (cs[j].style & WS_VISIBLE) == 0) continue;
      if ((IsGroupBox(cs[i]) && Holds(a, b) && !IsGroupBox(cs[j])) ||
          (IsGroupBox(cs[j]) && Holds(b, a) && !IsGroupBox(cs[i])))
        continue;
      if (IsGroupBox(cs[i]) && IsGroupBox(cs[j]) && (Holds(a, b) || Holds(b, a))) continue;
      faults.push_back(Name(id, cs[i]) + " overlaps control " + std::to_string(cs[j].id));
    }
    // A text static followed by a control that takes a label is that
    // control's label: on its row, to its left, their middles level; or
    // directly above it, their left edges level.
    if (IsTextStatic(cs[i]) && i + 1 < cs.size() && TakesALabel(cs[i + 1])) {
      const Box n = BoxOf(cs[i + 1]);
      const int labelMid = a.y0 + a.y1, controlMid = n.y0 + n.y1;  // doubled middles
      const bool beside = a.x1 <= n.x0 && n.x0 - a.x1 <= 12 && std::abs(labelMid - controlMid) <= 4;
      const bool above = a.y1 <= n.y0 && n.y0 - a.y1 <= 4 && std::abs(a.x0 - n.x0) <= 4;
      if (!beside && !above)
        faults.push_back(Name(id, cs[i]) + " stands apart from control " + std::to_string(cs[i + 1].id) +
                         " it names");
    }
  }
  return faults;
}

const std::u16string kHiddenText(100, u' ');

INT_PTR QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

// The size of a text drawn as the window layer draws it in that
// control's font: one line, or broken into lines of the given width.
SIZE Measure(HWND control, const std::u16string& text, LONG wrapWidth) {
  const HDC dc = GetDC(control);
  const auto font = static_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font != 0 ? SelectObject(dc, font) : 0;
  RECT r{0, 0, wrapWidth > 0 ? wrapWidth : 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  if (old != 0) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Texts after the refresh: missing from a button, or larger than the room
// its control leaves it.
std::vector<std::string> TextFaults(const RSM_Module* module, UINT id, const RSM_Template& t, const Texts* shown) {
  std::vector<std::string> faults;
  const HWND owner = WND_CreateWindow(0, 0);
  const HWND page = CreateDialogParamW(module, MAKEINTRESOURCEW(id), owner, QuietProc, 0);
  if (page == 0) {
    DestroyWindow(owner);
    return {"template " + std::to_string(id) + " does not open"};
  }
  std::set<int32_t> seen;
  HWND child = GetWindow(page, GW_CHILD);
  for (const RSM_Control& c : t.controls) {
    const HWND control = child;
    child = GetWindow(child, GW_HWNDNEXT);
    if (control == 0) break;
    std::u16string text = c.hasResource ? u"" : c.text;
    // The dump names a control by id: the first of an id only.
    if (shown != nullptr && c.id != -1 && seen.insert(c.id).second) {
      const auto it = shown->text.find(c.id);
      if (it != shown->text.end()) text = it->second;
    }
    const bool push = IsPush(c), check = IsCheckOrRadio(c), group = IsGroupBox(c);
    if ((push || check) && text.empty()) {
      faults.push_back(Name(id, c) + " has no text");
      continue;
    }
    // The stamp dialogs hide the texts of their position grids behind
    // leading spaces: only the buttons' circles show.
    if (check && text.compare(0, kHiddenText.size(), kHiddenText) == 0) continue;
    if (text.empty() || (!push && !check && !group && !IsTextStatic(c) && !IsClass(c, u"COMBOBOX"))) continue;
    RECT client{};
    GetClientRect(control, &client);
    LONG room = client.right, height = client.bottom;
    if (push) room -= 4;                              // the raised edge
    if (check) room -= 13 + 4;                        // the box and its gap
    if (group) room -= 8 + 2;                         // the caption's inset
    if (IsClass(c, u"COMBOBOX")) {                    // the frame and the arrow
      room -= 4 + GetSystemMetrics(SM_CXVSCROLL);
      RECT r{0, 0, c.cx, std::min<int>(c.cy, 12)};
      MapDialogRect(page, &r);
      height = r.bottom;
    }
    const bool wraps = IsTextStatic(c) && (c.style & SS_TYPEMASK) <= SS_RIGHT;
    const SIZE s = Measure(control, text, wraps ? client.right : 0);
    std::string narrow;
    CP_Utf16ToUtf8(text, &narrow);
    if (s.cx > room || s.cy > height)
      faults.push_back(Name(id, c) + " cannot hold \"" + narrow + "\" (" + std::to_string(s.cx) + "x" +
                       std::to_string(s.cy) + " pixels in " + std::to_string(room) + "x" + std::to_string(height) +
                       ")");
  }
  DestroyWindow(page);
  DestroyWindow(owner);
  return faults;
}

class TemplateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vortmplcheck_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(0, mkdir((dir_ + "/run").c_str(), 0700));
    setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    char folder[4096];
    ASSERT_NE(nullptr, realpath(SHEET_PRINTER, folder));
    folder_ = folder;
    const std::string add = std::string("'") + ADDPRINTER + "' Sheet '" + folder_ + "' '" + folder_ +
                            "/VS1000.DDD' > /dev/null";
    ASSERT_EQ(std::system(add.c_str()), 0);
  }
  void TearDown() override {
    unsetenv("VOR_STORE_DB");
    unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  HostRun Run(const std::string& options, const std::string& script) {
    return UH_RunHost(UIHOST, options + " Sheet", dir_, script);
  }
  // Every push button of a window shown by the steps given is pressed:
  // each dialog it opens is dumped, and the dialog's own buttons pressed
  // in turn, one level down.
  void Explore(const std::string& sheet, const Texts& window, const std::string& steps, int depth, Dumps* dumps,
               unsigned current = 0) {
    for (const int32_t id : window.buttons) {
      if (id <= 2 || explored_.count(steps + std::to_string(id)) != 0) continue;
      explored_.insert(steps + std::to_string(id));
      const std::string click = steps + "click " + std::to_string(id) + "\n";
      std::string ends;
      for (int d = 0; d < depth; ++d) ends += "end\n";
      const HostRun probe = Run(sheet, click + ends);
      // The dialogs the steps opened come first; the next is the button's.
      std::istringstream record(probe.out);
      std::string line;
      unsigned opened = 0;
      for (int seen = 0; std::getline(record, line);)
        if (std::sscanf(line.c_str(), "dialog %u opened", &opened) == 1 && seen++ == depth) break;
      if (opened == 0 || opened == current) continue;
      const std::string inside = click + "inside dialog " + std::to_string(opened) + "\n";
      Dumps own;
      ReadRecord(Run(sheet, inside + "dump\nend\n" + ends).out, &own);
      const auto found = own.byTemplate.find(opened);
      if (found == own.byTemplate.end()) continue;
      dumps->byTemplate[opened] = found->second;
      if (depth == 0) Explore(sheet, found->second, inside, 1, dumps, opened);
    }
  }
  std::set<std::string> explored_;
  std::string dir_, folder_;
};

TEST_F(TemplateCheck, EveryTemplateReadsAsADialog) {
  Dumps dumps;
  for (const std::string& sheet : {std::string(""), std::string("--device")}) {
    // One run a page, until a page the sheet does not have.
    for (int n = 1;; ++n) {
      const std::string steps = "page " + std::to_string(n) + "\n";
      const HostRun run = Run(sheet, steps + "dump\n");
      Dumps page;
      ReadRecord(run.out, &page);
      if (run.status != 0 || page.pages.size() != 1) break;
      Explore(sheet, page.pages[0].second, steps, 0, &dumps);
      dumps.pages.push_back(page.pages[0]);
    }
  }
  RSM_Module* module = RSM_LoadFile((folder_ + "/vorres.krs").c_str());
  ASSERT_NE(module, nullptr);
  // A page's dump belongs to the one template whose ids it holds.
  std::map<UINT, RSM_Template> templates;
  for (UINT id : RSM_ListIds(module, RSM_KIND_DIALOGS)) ASSERT_TRUE(RSM_GetTemplate(module, id, &templates[id]));
  for (const auto& [ids, texts] : dumps.pages) {
    std::vector<UINT> matches;
    for (const auto& [id, t] : templates) {
      std::set<int32_t> own;
      for (const RSM_Control& c : t.controls) own.insert(c.id);
      if (own == ids) matches.push_back(id);
    }
    std::ostringstream listed;
    for (int32_t c : ids) listed << " " << c;
    ASSERT_EQ(matches.size(), 1u) << "a page dump of the controls" << listed.str();
    dumps.byTemplate[matches[0]] = texts;
  }
  // The pages every sheet of the fixture shows are among those reached.
  for (UINT id : {518u, 566u, 2561u, 538u, 504u, 3731u}) EXPECT_EQ(dumps.byTemplate.count(id), 1u) << id;
  std::vector<UINT> unreached, stillFailing;
  for (const auto& [id, t] : templates) {
    const auto shown = dumps.byTemplate.find(id);
    if (shown == dumps.byTemplate.end()) unreached.push_back(id);
    std::vector<std::string> faults = GeometryFaults(id, t);
    for (std::string& f : TextFaults(module, id, t, shown != dumps.byTemplate.end() ? &shown->second : nullptr))
      faults.push_back(std::move(f));
    if (kNotYetLaidOut.count(id) != 0) {
      if (!faults.empty()) stillFailing.push_back(id);
      continue;
    }
    for (const std::string& f : faults) ADD_FAILURE() << f;
  }
  std::ostringstream note;
  note << "templates judged by their own texts (no script reaches them on this printer):";
  for (UINT id : unreached) note << " " << id;
  note << "\ntemplates still waiting for their layout, with faults:";
  for (UINT id : stillFailing) note << " " << id;
  std::printf("%s\n", note.str().c_str());
  RSM_Free(module);
}

}  // namespace
