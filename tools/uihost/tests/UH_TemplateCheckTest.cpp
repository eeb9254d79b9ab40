// Every dialog template of the resource module read as a person reads the
// dialog: no control outside it, none lying over another (a group box and
// what it holds apart), each label beside or above the control it names,
// every push button, check box and radio button with a text once the sheet
// has refreshed its page, and every text fitting its control in the
// dialog's font.  The texts the sheet sets come from vor-uihost's dumps of
// the pages and dialogs a script reaches on the sheet fixture printer; a
// template no script reaches is judged here by its own texts, and opened
// and refreshed in-process by ui/tests/UI_TemplateCheckTest.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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
#include "tools/uihost/tests/UH_SheetPrinter.h"
#include "ui/tests/UI_TemplateCheck.h"

namespace {

using namespace ui_template_check;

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
  // A push button: check boxes and radio buttons show their state.
  *button = line.compare(size_t(end - line.c_str()), 8, " Button ") == 0 &&
            line.find(" checked ", close) == std::string::npos;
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
      pageIds.insert(control);
      page.text[control] = text;
      if (button) page.buttons.insert(control);
    }
  }
  flushPage();
}

class TemplateCheck : public UH_SheetPrinterTest {
 protected:
  HostRun Run(const std::string& options, const std::string& script) { return Host(script, options); }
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
  std::vector<UINT> unreached;
  for (const auto& [id, t] : templates) {
    const auto shown = dumps.byTemplate.find(id);
    if (shown == dumps.byTemplate.end()) unreached.push_back(id);
    const std::vector<std::string> faults =
        TemplateFaults(module, id, shown != dumps.byTemplate.end() ? &shown->second : nullptr);
    for (const std::string& f : faults) ADD_FAILURE() << f;
  }
  std::ostringstream note;
  note << "templates judged by their own texts (no script reaches them on this printer):";
  for (UINT id : unreached) note << " " << id;
  std::printf("%s\n", note.str().c_str());
  RSM_Free(module);
}

}  // namespace
