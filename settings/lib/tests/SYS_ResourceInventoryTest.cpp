// The shipped resource module against its inventory: the resources the
// interface and the rendering driver name, the arguments of every string,
// the controls of every template, and the generated art read by netpbm.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/resmod/ResModule.h"
#include "tools/krsbuild/KRS_Art.h"
#include "tools/krsbuild/tests/KRS_Netpbm.h"

namespace {

// What the inventory file lists, by kind. The controls of a template stay in file order, since
// they are later compared with the module's in sequence.
struct Inventory {
  std::vector<UINT> icons, bitmaps;
  std::vector<std::pair<UINT, UINT>> data;
  std::map<UINT, std::string> strings;  // id -> argument kinds
  std::map<UINT, std::vector<std::pair<int32_t, std::string>>> templates;
};

// Reads the remaining words as single ids or inclusive ranges: "10-12" adds 10, 11 and 12, and "7"
// adds 7 alone. A range whose end is below its start adds nothing, and a word that does not begin
// with a number makes stoul throw.
void AddIds(std::istringstream& words, std::vector<UINT>* into) {
  std::string w;
  while (words >> w) {
    const size_t dash = w.find('-');
    const UINT a = static_cast<UINT>(std::stoul(w.substr(0, dash)));
    const UINT b = dash == std::string::npos ? a : static_cast<UINT>(std::stoul(w.substr(dash + 1)));
    for (UINT i = a; i <= b; ++i) into->push_back(i);
  }
}

// Takes one entry per line, its first word choosing the kind; empty lines and those starting with
// '#' are skipped. An unknown kind fails the test but reading goes on. A file that cannot be
// opened gives an empty inventory, which the fixed counts in the first test catch.
Inventory ReadInventory() {
  Inventory inv;
  std::ifstream in(VORRES_INVENTORY);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "icons") {
      AddIds(words, &inv.icons);
    } else if (kind == "bitmaps") {
      AddIds(words, &inv.bitmaps);
    } else if (kind == "data") {
      UINT type = 0, name = 0;
      words >> type >> name;
      inv.data.emplace_back(type, name);
    } else if (kind == "string") {
      UINT id = 0;
      std::string args;
      words >> id >> args;
      // A lone "-" stands for no arguments, because an empty word could not be read from the line.
      inv.strings[id] = args == "-" ? "" : args;
    } else if (kind == "template") {
      UINT id = 0;
      words >> id;
      std::string control;
      // Indexing creates the entry even when no controls follow, so a template listed without any
      // is still checked, and must then have none.
      auto& list = inv.templates[id];
      while (words >> control) {
        // Split at the first colon: "12:Button" becomes id 12 and class "Button". The id is
        // signed, so "-1:Static" works too.
        const size_t colon = control.find(':');
        list.emplace_back(std::stoi(control.substr(0, colon)), control.substr(colon + 1));
      }
    } else {
      ADD_FAILURE() << "unknown inventory line " << line;
    }
  }
  return inv;
}

// The arguments a text takes, in order, read from its placeholders: "%s",
// "%d" and "%c" take the next argument, "%1s" to "%9d" the numbered one,
// "%02d" a number at a width; "%%" is a percent sign.  False for any other
// form.
bool Placeholders(const std::u16string& text, std::string* kinds) {
  // Keyed by number, so the order in the text does not matter: "%2d of %1s" gives "sd". A number
  // used twice counts once, with its last kind.
  std::map<int, char> numbered;
  std::string sequential;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    // A percent sign at the very end of the text has no form and is refused.
    if (++i >= text.size()) return false;
    char16_t c = text[i];
    if (c == u'%') continue;
    if (c >= u'1' && c <= u'9' && i + 1 < text.size() && (text[i + 1] == u's' || text[i + 1] == u'd')) {
      numbered[c - u'0'] = static_cast<char>(text[++i]);
      continue;
    }
    // For "%02d" the loop passes '0' and '2' and stops at 'd', which is recorded as a plain
    // number. Any other letter after the width is refused.
    if (c == u'0') {
      while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
      if (i >= text.size() || text[i] != u'd') return false;
      c = u'd';
    }
    if (c != u's' && c != u'd' && c != u'c') return false;
    sequential.push_back(static_cast<char>(c));
  }
  // Numbered and sequential forms may not be mixed in one text.
  if (!numbered.empty() && !sequential.empty()) return false;
  kinds->clear();
  for (const auto& [n, k] : numbered) {
    // The map runs in ascending order, so each number must be one more than the kinds gathered so
    // far: with 1 and 3, the 3 meets an expected 2 and fails.
    if (n != static_cast<int>(kinds->size()) + 1) return false;  // no gaps
    kinds->push_back(k);
  }
  if (numbered.empty()) *kinds = sequential;
  return true;
}

// The module and the inventory are loaded once for the whole suite and shared, so tests must only
// read them. Loading is not checked here, which is why each test first asserts that the module is
// there.
class ShippedModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = RSM_LoadFile(VORRES_SHIPPED);
    inventory_ = new Inventory(ReadInventory());
  }
  static void TearDownTestSuite() {
    RSM_Free(module_);
    delete inventory_;
  }
  static RSM_Module* module_;
  static Inventory* inventory_;
};
RSM_Module* ShippedModule::module_ = nullptr;
Inventory* ShippedModule::inventory_ = nullptr;

TEST_F(ShippedModule, EveryListedIdExistsInItsKind) {
  ASSERT_NE(module_, nullptr);
  const Inventory& inv = *inventory_;
  // Fixed totals keep the loops below from passing on an empty or shortened inventory; they must
  // change together with the inventory file.
  EXPECT_EQ(inv.icons.size(), 64u);
  EXPECT_EQ(inv.templates.size(), 49u);
  for (UINT id : inv.icons) EXPECT_TRUE(RSM_GetIcon(module_, id, nullptr)) << "icon " << id;
  for (UINT id : inv.bitmaps) EXPECT_TRUE(RSM_GetBitmap(module_, id, nullptr)) << "bitmap " << id;
  for (const auto& [type, name] : inv.data) EXPECT_NE(RSM_FindData(module_, type, name, nullptr), nullptr);
  for (const auto& entry : inv.strings) EXPECT_TRUE(RSM_GetString(module_, entry.first, nullptr)) << entry.first;
  for (const auto& entry : inv.templates) EXPECT_TRUE(RSM_GetTemplate(module_, entry.first, nullptr)) << entry.first;
  // The ids the Parts fix across kinds.
  for (UINT id : {64082u, 252u, 253u, 384u, 859u}) EXPECT_TRUE(RSM_GetIcon(module_, id, nullptr)) << id;
  for (UINT id : {1u, 5u, 6u, 18u, 265u, 706u, 751u}) EXPECT_TRUE(inv.strings.count(id)) << id;
}

TEST_F(ShippedModule, EachStringTakesTheListedArguments) {
  ASSERT_NE(module_, nullptr);
  for (const auto& [id, listed] : inventory_->strings) {
    std::u16string text;
    ASSERT_TRUE(RSM_GetString(module_, id, &text)) << id;
    std::string kinds;
    ASSERT_TRUE(Placeholders(text, &kinds)) << "string " << id << " has a form the formatter does not read";
    EXPECT_EQ(kinds, listed) << "string " << id;
  }
  // Pins the inventory itself, not just its agreement with the module: a string followed by four
  // numbers.
  EXPECT_EQ(inventory_->strings.at(425), "sdddd");
  std::u16string join;
  ASSERT_TRUE(RSM_GetString(module_, 706, &join));
  EXPECT_EQ(join, u"%s: %s");
}

TEST_F(ShippedModule, EachTemplateHoldsExactlyItsControlsInsideItsRectangle) {
  ASSERT_NE(module_, nullptr);
  for (const auto& [id, listed] : inventory_->templates) {
    RSM_Template t;
    ASSERT_TRUE(RSM_GetTemplate(module_, id, &t)) << id;
    std::vector<std::pair<int32_t, std::string>> got;
    for (const RSM_Control& c : t.controls) {
      got.emplace_back(c.id, std::string(c.className.begin(), c.className.end()));
      // Touching the edge is allowed: a control at x 90 with width 10 fits a template 100 wide,
      // and at x 91 it does not.
      EXPECT_TRUE(c.x >= 0 && c.y >= 0 && c.x + c.cx <= t.cx && c.y + c.cy <= t.cy)
          << "control " << c.id << " of template " << id << " lies outside it";
    }
    // Compares ids, classes and order, so a missing, extra or moved control fails.
    EXPECT_EQ(got, listed) << "template " << id;
  }
}

// The art of the source's bitmap lines, read back by netpbm: size, depth,
// and magenta exactly in the key areas.
TEST_F(ShippedModule, EveryBitmapIsReadByNetpbmAsItsSpecSays) {
  ASSERT_NE(module_, nullptr);
  std::ifstream source(VORRES_SOURCE);
  std::string line;
  size_t checked = 0, keyed = 0;
  while (std::getline(source, line)) {
    if (line.rfind("bitmap ", 0) != 0) continue;
    // Drops the 7 characters of "bitmap "; the id is read next, and the rest of the line is the
    // art specification.
    std::istringstream words(line.substr(7));
    UINT id = 0;
    words >> id;
    std::string spec_text;
    std::getline(words, spec_text);
    KRS_ArtSpec spec;
    ASSERT_TRUE(KRS_ParseArtSpec(spec_text, &spec, nullptr)) << line;
    RSM_Bitmap b;
    ASSERT_TRUE(RSM_GetBitmap(module_, id, &b)) << id;
    KRS_PnmImage img;
    ASSERT_TRUE(KRS_ReadWithNetpbm(b, &img)) << id;
    // A wrong size ends the test here, before any pixels are compared with the specification.
    ASSERT_EQ(img.width, spec.width) << id;
    ASSERT_EQ(img.height, spec.height) << id;
    EXPECT_EQ(img.bitsPerPixel, spec.depth) << id;
    EXPECT_EQ(KRS_MisplacedKeyPixels(img, spec), 0u)
        << "bitmap " << id << ": magenta outside or missing from its key areas";
    if (id == 373) {
      EXPECT_EQ(img.mapColours, 256);
    }
    if (id >= 5654 && id <= 5656) {
      EXPECT_GT(img.width, 21) << id;
    }
    keyed += spec.keys.empty() && !spec.clear ? 0 : 1;  // a clear picture is keyed round its drawing
    ++checked;
  }
  // One bitmap line is expected for each inventory id; this also catches a source that could not
  // be opened, which would leave checked at 0.
  EXPECT_EQ(checked, inventory_->bitmaps.size());
  EXPECT_GT(keyed, 200u);
}

}  // namespace
