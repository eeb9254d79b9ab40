// The colour profiles page 507 over the sheet model, with profiles lcms2
// writes: an sRGB monitor profile kept, a Lab abstract profile and a
// missing file reported and forgotten, a chosen file taken, a long path
// checked as itself, the defaults button leaving both lists on line 0,
// and the page drawn and read back with libpng.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/window/Paint.h"
#include "settings/clr/CLR_Balance.h"
#include "settings/sys/SYS_Text.h"
#include "ui/SHT_Session.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PG_Colour.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_Png.h"

namespace pg_colour {

namespace fs = std::filesystem;

std::u16string Wide(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
    } else {
      out += static_cast<char16_t>((c & 0x1F) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      i += 2;
    }
  }
  return out;
}

class ColourTest : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(3);
    Start(&page, 1);
    // Named per process: another run of the program may share the folder.
    dir_ = fs::path(::testing::TempDir()) / ("colour-profiles-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    srgb_ = (dir_ / "monitor.icc").string();
    lab_ = (dir_ / "abstract.icc").string();
    Write(cmsCreate_sRGBProfile(), srgb_);
    Write(cmsCreateLab4Profile(nullptr), lab_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    PG_PageFixture::TearDown();
  }
  static void Write(cmsHPROFILE profile, const std::string& path) {
    ASSERT_NE(nullptr, profile);
    ASSERT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
    cmsCloseProfile(profile);
  }
  void SetText(DDMID id, const std::string& path) {
    ASSERT_TRUE(SHT_WriteText(sheet_->working.devmode, sheet_->working.settings, id, Wide(path).c_str()));
  }
  std::u16string Text(DDMID id) {
    const auto* text = static_cast<const char16_t*>(
        dma_GetValuePointer(sheet_->working.devmode, sheet_->working.settings, id));
    return text != nullptr ? text : u"";
  }
  void Open() {
    // The sheet's consistency check has run before this page.
    CTX_SetMarginChecked(&session_);
    MSGB_Clear();
    page_ = UI_OpenTestPage(frame_, 507, DLG_Proc507, sheet_);
    ASSERT_NE(0u, page_);
    // Left at the fixture's end as Cancel would leave it.
    subDialogs_.emplace_back(page_, 27);
  }
  std::u16string Line(int32_t list) {
    const auto n = SendDlgItemMessageW(page_, list, CB_GETCURSEL, 0, 0);
    char16_t text[260] = {};
    SendDlgItemMessageW(page_, list, CB_GETLBTEXT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(text));
    return std::u16string(1, static_cast<char16_t>(u'0' + n)) + u":" + text;
  }

  fs::path dir_;
  std::string srgb_, lab_;
  HWND page_ = 0;
};

TEST_F(ColourTest, AUsableProfileIsKeptAndTheOthersAreReportedAndForgotten) {
  SetText(kPgProfilePath, srgb_);
  SetNumber(kPgProfileOn, 1);
  SetText(kPgSecondPath, lab_);
  SetNumber(kPgSecondOn, 1);
  SetNumber(kPgSecondPlain, 0);
  Open();
  EXPECT_EQ(Line(kPgProfileList), u"1:monitor.icc");
  EXPECT_EQ(Text(kPgProfilePath), Wide(srgb_));
  EXPECT_EQ(1u, Number(kPgProfileOn));
  // The abstract profile: message 388, the path emptied and the flag off.
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(MSGB_Shown()[0].text, u"The file is not a usable colour profile.");
  EXPECT_EQ(MSGB_Shown()[0].caption, u"Settings Conflict");
  EXPECT_EQ(Text(kPgSecondPath), u"");
  EXPECT_EQ(0u, Number(kPgSecondOn));
  EXPECT_EQ(2, SendDlgItemMessageW(page_, kPgSecondList, CB_GETCOUNT, 0, 0));
  EXPECT_EQ(Line(kPgSecondList), u"1:(default)");

  // A file that is not there: 381 and its name.
  SetText(kPgProfilePath, (dir_ / "gone.icc").string());
  Open();
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(MSGB_Shown()[0].text, u"The colour profile could not be opened:\ngone.icc");
  EXPECT_EQ(Text(kPgProfilePath), u"");
  EXPECT_EQ(0u, Number(kPgProfileOn));
  EXPECT_EQ(Line(kPgProfileList), u"0:(default)");
}

TEST_F(ColourTest, AChosenProfileIsTakenOnlyWhenUsable) {
  Open();
  CTLCALLCTX context = ContextOf(page_, 27);
  EXPECT_EQ(0, PG_SetProfile1081(&context, Wide(lab_).c_str()));
  EXPECT_EQ(Text(kPgProfilePath), u"");
  MSGB_Clear();
  EXPECT_EQ(1, PG_SetProfile1081(&context, Wide(srgb_).c_str()));
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(1u, Number(kPgProfileOn));
  EXPECT_EQ(Text(kPgProfilePath), Wide(srgb_));
  EXPECT_EQ(1, CTX_HasKey(&context, kPgProfilePath));
  EXPECT_EQ(1, CTX_HasKey(&context, 16));
  GlobalFree(context.keyList);
  context = ContextOf(page_, 27);
  EXPECT_EQ(1, PG_SetProfile1082(&context, Wide(srgb_).c_str()));
  EXPECT_EQ(1u, Number(kPgSecondOn));
  EXPECT_EQ(0u, Number(kPgSecondPlain));
  GlobalFree(context.keyList);
}

TEST_F(ColourTest, APathLongerThan128BytesIsCheckedAsItself) {
  // 2-byte characters keep the path within the setting's 128 characters
  // while its UTF-8 runs past 128 bytes; its first 128 bytes name an sRGB
  // profile, the whole path the abstract one.
  std::string prefix = (dir_ / "").string();
  if (prefix.size() % 2 != 0) prefix += "a";
  std::string stem = prefix;
  while (stem.size() < 128) stem += "\xC3\xA9";
  ASSERT_EQ(128u, stem.size());
  Write(cmsCreate_sRGBProfile(), stem);
  const std::string whole = stem + "\xC3\xA9\xC3\xA9.icc";
  Write(cmsCreateLab4Profile(nullptr), whole);
  ASSERT_LE(Wide(whole).size(), 128u);
  EXPECT_EQ(0, clr_CheckIccProfile(stem.c_str()));
  MSGB_Clear();
  EXPECT_NE(0, PG_CheckProfileFile(0, Wide(whole).c_str()));
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(MSGB_Shown()[0].text, u"The file is not a usable colour profile.");
  // A path the setting cannot hold is refused, not cut.
  MSGB_Clear();
  EXPECT_EQ(-1, PG_CheckProfileFile(0, std::u16string(129, u'a').c_str()));
  EXPECT_EQ(0, PG_CheckProfileFile(0, Wide(srgb_).c_str()));
  EXPECT_EQ(PG_ProfileFileName(u"C:\\profiles\\a.icc"), std::u16string(u"a.icc"));
  EXPECT_EQ(PG_ProfileFileName(u"/usr/share/b.icm"), std::u16string(u"b.icm"));
}

TEST_F(ColourTest, TheDefaultsButtonLeavesBothListsOnLineZeroAndThePageIsDrawn) {
  SetText(kPgProfilePath, srgb_);
  SetNumber(kPgProfileOn, 1);
  Open();
  ASSERT_EQ(Line(kPgProfileList), u"1:monitor.icc");
  MSGB_SetDefaultAnswer(MB_YESNO, IDYES);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(kPgProfileDefaults, BN_CLICKED),
               static_cast<LPARAM>(GetDlgItem(page_, kPgProfileDefaults)));
  WND_PumpMessages();
  EXPECT_EQ(0, SendDlgItemMessageW(page_, kPgProfileList, CB_GETCURSEL, 0, 0));
  EXPECT_EQ(0, SendDlgItemMessageW(page_, kPgSecondList, CB_GETCURSEL, 0, 0));
  // Line 0 of the second list is "(none)": both its flags on.
  EXPECT_EQ(0u, Number(kPgProfileOn));
  EXPECT_EQ(1u, Number(kPgSecondOn));
  EXPECT_EQ(1u, Number(kPgSecondPlain));
  EXPECT_FALSE(UI_RenderAndRead(page_, "profiles-507.png").empty());
}

// The twelve balance settings, each ranging from 0 to 20.
DmdReplacements BalanceModel() {
  std::string records;
  for (int id = 274; id <= 285; ++id) {
    const std::string n = std::to_string(id), low = std::to_string(20000 + 2 * id), high = std::to_string(20001 + 2 * id);
    records += "record 4 " + n + " main " + n + " \"Balance " + n + "\" 0 1 " + n + " [ " + low + " " + high +
               " ] [ ] [ ] 0 \"\"\n";
    records += "record 14 " + low + " main " + low + " \"Lowest\" 0 0 0 [ ] [ ] (4 0) 0\n";
    records += "record 14 " + high + " main " + high + " \"Highest\" 0 0 0 [ ] [ ] (4 20) 0\n";
  }
  return {{"\n# ---- presets", "\n" + records + "# ---- presets"}};
}

class ColourPageTest : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(3);
    Start(&page, 1, BalanceModel());
    CTX_SetMarginChecked(&session_);
  }
  HWND Open(UINT templateId, DLGPROC proc, int32_t group) {
    const HWND page = UI_OpenTestPage(frame_, templateId, proc, sheet_);
    EXPECT_NE(0u, page);
    subDialogs_.emplace_back(page, group);
    return page;
  }
  static bool Visible(HWND page, int32_t id) {
    return (static_cast<DWORD>(GetWindowLongW(GetDlgItem(page, id), GWL_STYLE)) & WS_VISIBLE) != 0;
  }
  // A balance value typed into edit id and the field left.
  static void Type(HWND page, int32_t id, const char16_t* text) {
    const HWND edit = GetDlgItem(page, id);
    SetWindowTextW(edit, text);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), static_cast<LPARAM>(edit));
    WND_PumpMessages();
  }
  // The rendered pixel of control id on its middle row: at its middle, or
  // with fromLeft at its left edge.
  static uint32_t PixelOf(HWND page, const std::vector<uint32_t>& pixels, int32_t id, bool fromLeft = false) {
    RECT window{}, r{};
    GetWindowRect(page, &window);
    GetWindowRect(GetDlgItem(page, id), &r);
    const int x = (fromLeft ? r.left : (r.left + r.right) / 2) - window.left, y = (r.top + r.bottom) / 2 - window.top;
    return pixels.at(static_cast<size_t>(y * (window.right - window.left) + x));
  }
};

TEST_F(ColourPageTest, TrappingChoosesWhatTheSharedListAndItsPictureShow) {
  const struct {
    uint32_t trapping;
    bool listShown;
    DDMID listItem, pictureItem;
  } kCases[] = {{2, true, 390, 390}, {3, true, 23, kPgPlaceholder}, {1, false, kPgPlaceholder, kPgPlaceholder}};
  for (const auto& c : kCases) {
    SetNumber(kPgTrapping, c.trapping);
    const HWND page = Open(2231, DLG_Proc2231, 3);
    ASSERT_NE(0u, page);
    EXPECT_EQ(c.listShown, Visible(page, kPgTrappingList)) << c.trapping;
    EXPECT_EQ(c.listItem, CTX_CurItemValue(page, CTX_FindCtl(page, 3, kPgTrappingList))) << c.trapping;
    EXPECT_EQ(c.pictureItem, CTX_CurItemValue(page, CTX_FindCtl(page, 3, kPgTrappingPicture))) << c.trapping;
    EXPECT_FALSE(UI_RenderAndRead(page, "colour-2231.png").empty());
  }
}

TEST_F(ColourPageTest, OutputMode5LeavesTheDefaultsButtonShownButDisabled) {
  for (const uint32_t mode : {5u, 1u}) {
    SetNumber(kPgOutputMode, mode);
    const HWND page = Open(2231, DLG_Proc2231, 3);
    ASSERT_NE(0u, page);
    EXPECT_TRUE(Visible(page, kPgColourDefaults)) << mode;
    EXPECT_EQ(mode != 5, IsWindowEnabled(GetDlgItem(page, kPgColourDefaults)) != 0) << mode;
  }
}

TEST_F(ColourPageTest, ATypedBalanceGoesToTheTargetsSettingOrTheCommonOne) {
  EXPECT_EQ(1, PG_BalanceItem(1, 1, 4));
  EXPECT_EQ(3, PG_BalanceItem(0, 1, 4));
  EXPECT_EQ(-1, PG_BalanceItem(1, 4, 4));
  const struct {
    uint32_t perTarget, target;
    DDMID written;
  } kCases[] = {{1, 0, 275}, {1, 2, 277}, {0, 1, 274}, {0, 2, 274}};
  for (const auto& c : kCases) {
    for (DDMID id = 274; id <= 277; ++id) SetNumber(id, 0);
    SetNumber(kPgColourTargetMode, c.perTarget);
    SetNumber(kPgColourTarget, c.target);
    const HWND page = Open(506, DLG_Proc506, 11);
    ASSERT_NE(0u, page);
    Type(page, 1094, u"7");
    for (DDMID id = 274; id <= 277; ++id)
      EXPECT_EQ(id == c.written ? 7u : 0u, Number(id)) << c.perTarget << " " << c.target << " " << id;
    EXPECT_FALSE(UI_RenderAndRead(page, "balance-506.png").empty());
  }
}

// The three swatches of 506 each stretch the picture of what their row
// changes over the control: greys from dark to light for the brightness,
// a grey growing into colour for the saturation, black beside white for
// the contrast.
TEST_F(ColourPageTest, TheBalanceSwatchesShowWhatTheirRowsChange) {
  const HWND page = Open(506, DLG_Proc506, 11);
  ASSERT_NE(0u, page);
  const std::vector<uint32_t> pixels = UI_RenderAndRead(page, "swatches-506.png");
  ASSERT_FALSE(pixels.empty());
  // The pixel a quarter of the way in from the control's left or right.
  const auto at = [&](int32_t id, bool right) {
    RECT window{}, r{};
    GetWindowRect(page, &window);
    GetWindowRect(GetDlgItem(page, id), &r);
    const int quarter = (r.right - r.left) / 4;
    const int x = (right ? r.right - 1 - quarter : r.left + quarter) - window.left;
    const int y = (r.top + r.bottom) / 2 - window.top;
    return pixels.at(static_cast<size_t>(y * (window.right - window.left) + x));
  };
  const auto grey = [](uint32_t c) { return (c >> 16 & 0xFF) == (c & 0xFF) && (c >> 8 & 0xFF) == (c & 0xFF); };
  const uint32_t darker = at(1100, false), lighter = at(1100, true);
  EXPECT_TRUE(grey(darker) && grey(lighter)) << std::hex << darker << " " << lighter;
  EXPECT_LT(darker & 0xFF, lighter & 0xFF);
  EXPECT_TRUE(grey(at(1102, false))) << std::hex << at(1102, false);
  EXPECT_FALSE(grey(at(1102, true))) << std::hex << at(1102, true);
  EXPECT_EQ(0x000000u, at(1110, false));
  EXPECT_EQ(0xFFFFFFu, at(1110, true));
  EXPECT_EQ(0u, PixelOf(page, pixels, 1100, true)) << "inside the bitmap's black border";
}

// Page 3's second form edits the first and last balance rows on the page
// itself, its range labels following the same item as the edits.
class SecondFormTest : public ColourPageTest {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    static const DLGDEF dialog{2561, nullptr, 3, kUiNone, 0, nullptr, 0};
    static const PAGEDEF second{3, PG_Page3Group(2561), &dialog};
    const PAGEDEF* page = &second;
    Start(&page, 1, BalanceModel());
    CTX_SetMarginChecked(&session_);
  }
};

TEST_F(SecondFormTest, TheLastRowsEditGoesToTheTargetsSettingOrTheCommonOne) {
  const struct {
    uint32_t perTarget, target;
    DDMID written;
  } kCases[] = {{1, 0, 283}, {1, 2, 285}, {0, 1, 282}};
  for (const auto& c : kCases) {
    for (DDMID id = 282; id <= 285; ++id) SetNumber(id, 0);
    SetNumber(kPgColourTargetMode, c.perTarget);
    SetNumber(kPgColourTarget, c.target);
    const HWND page = Open(2561, DLG_Proc2231, 3);
    ASSERT_NE(0u, page);
    const CTLITEMREC* label = CTX_CurItemOfCtl(page, CTX_FindCtl(page, 3, 1150));
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(c.written, label->id) << c.perTarget << " " << c.target;
    Type(page, 1103, u"9");
    for (DDMID id = 282; id <= 285; ++id)
      EXPECT_EQ(id == c.written ? 9u : 0u, Number(id)) << c.perTarget << " " << c.target << " " << id;
    const std::vector<uint32_t> pixels = UI_RenderAndRead(page, "colour-2561.png");
    ASSERT_FALSE(pixels.empty());
    // The first row's swatch, on the page itself: the brightness picture,
    // all greys, as the second form's greyscale printer prints.
    const uint32_t swatch = PixelOf(page, pixels, 1100);
    EXPECT_TRUE((swatch >> 16 & 0xFF) == (swatch & 0xFF) && (swatch >> 8 & 0xFF) == (swatch & 0xFF))
        << std::hex << swatch;
  }
}

}  // namespace pg_colour
