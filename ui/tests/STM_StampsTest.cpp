// The stamp page over the sheet model: the preview drawn to PNG and read
// back with libpng, the record that moves between the settings and the
// user's stamp store, the store check before OK from real store states,
// and the check of the stamp loaded settings name.
#include <gtest/gtest.h>

#include <fstream>

#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/comctl/PropSheet.h"
#include "platform/comdlg/CommDlg.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/window/Paint.h"
#include "platform/window/WindowScript.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "platform/store/Registry.h"
#include "ui/CTL_Engine.h"
#include "ui/CTX_Sheet.h"
#include "ui/TXT_Items.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PRV_Preview.h"
#include "ui/pages/STM_Lock.h"
#include "ui/pages/STM_Stamps.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_Bmp.h"
#include "ui/tests/UI_Png.h"

namespace stm_stamps {

namespace fs = std::filesystem;

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
  void add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
  }
};

class StampPageTest : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(kStmPageGroup);
    Start(&page, 1);
    png_ = fs::temp_directory_path() / ("stm-" + std::to_string(getpid()) + ".png");
  }
  void TearDown() override {
    fs::remove(png_);
    for (const auto& p : files_) fs::remove(p);
    // The sheet's Cancel ends the page, and the sheet's end frees what the
    // session keeps.
    if (page_ != 0) {
      PSHNOTIFY reset{{page_, 0, PSN_RESET}, 0};
      SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset));
    }
    CTX_FreeBitmapNodes(session_.bitmapNodes);
    session_.bitmapNodes = nullptr;
    GlobalFree(session_.stampScratch);
    session_.stampScratch = nullptr;
    PG_PageFixture::TearDown();
  }
  void Open() {
    // In colour unless a test asks for grey.
    SetNumber(270, 0);
    page_ = UI_OpenTestPage(frame_, kStmPageTemplate, DLG_Proc538, sheet_);
    ASSERT_NE(0u, page_);
  }
  DRV_DEVMODE* devmode() const { return sheet_->working.devmode; }
  DRV_PRINTER_SETTINGS* settings() const { return sheet_->working.settings; }
  void SetNumber(DDMID id, uint32_t value) {
    alignas(8) uint8_t raw[8] = {};
    uint16_t type = 0;
    uint32_t size = 0;
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, devmode(), settings(), &type, &size, raw)) << id;
    std::memcpy(raw, &value, size);
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, devmode(), settings(), type, size, raw)) << id;
  }
  void SetText(DDMID id, const char16_t* text) {
    const uint32_t bytes = static_cast<uint32_t>((std::char_traits<char16_t>::length(text) + 1) * 2);
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, devmode(), settings(), DMA_TYPE_STRING, bytes, &text)) << id;
  }
  // The page drawn, cut to the preview control.
  std::vector<uint32_t> Preview(int* width, int* height) {
    const HWND control = GetDlgItem(page_, kStmPreview);
    EXPECT_NE(0u, control);
    InvalidateRect(control, nullptr, 1);
    EXPECT_TRUE(WND_RenderPng(page_, png_.string().c_str()));
    int pageWidth = 0, pageHeight = 0;
    const std::vector<uint32_t> all = UI_ReadPng(png_.string(), &pageWidth, &pageHeight);
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(0, page_, reinterpret_cast<POINT*>(&r), 2);
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    std::vector<uint32_t> cut;
    for (int y = r.top; y < r.bottom && !all.empty(); ++y)
      for (int x = r.left; x < r.right; ++x) cut.push_back(all[size_t(y) * pageWidth + x]);
    return cut;
  }
  // The paper area's ink (not white, not the paper's edge) as a box.
  static Box Ink(const std::vector<uint32_t>& pixels, int width, int height, uint32_t* some = nullptr) {
    Box box;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t p = pixels[size_t(y) * width + x];
        if (p == 0xFFFFFF || p == 0x000000 || Face(p)) continue;
        box.add(x, y);
        if (some != nullptr) *some = p;
      }
    return box;
  }
  // The paper: the white area inside the black edge.
  static Box Paper(const std::vector<uint32_t>& pixels, int width, int height) {
    Box box;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (pixels[size_t(y) * width + x] == 0x000000) box.add(x, y);
    return Box{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
  }
  static bool Face(uint32_t p) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    return p == (uint32_t(face & 0xFF) << 16 | (face & 0xFF00) | (face >> 16 & 0xFF));
  }
  // A 24-bit BMP of one colour at 96 dots per inch.
  std::string WriteBmp(int width, int height, uint32_t rgb) {
    const std::vector<uint8_t> b = UI_Bmp24(width, height, 3780, [rgb](int32_t, int32_t) { return rgb; });
    const fs::path path = fs::temp_directory_path() / ("stm-" + std::to_string(getpid()) + "-" +
                                                       std::to_string(files_.size()) + ".bmp");
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    files_.push_back(path);
    return path.string();
  }
  void BitmapStamp(const std::string& path, uint32_t position, uint32_t scale, uint32_t repeat) {
    const std::u16string wide(path.begin(), path.end());
    SetText(kStmName, u"Logo");
    SetText(kStmText, u"");
    SetText(kStmBitmapPath, wide.c_str());
    SetNumber(kStmPosition, position);
    SetNumber(kStmBitmapSize, scale);
    SetNumber(kStmRepeat, repeat);
  }

  HWND page_ = 0;
  fs::path png_;
  std::vector<fs::path> files_;
};

TEST_F(StampPageTest, ABitmapStampLiesInTheThirdOfThePaperItsPositionNames) {
  Open();
  SetNumber(7, 1);
  const std::string file = WriteBmp(60, 60, 0x2040C0);
  int width = 0, height = 0;
  for (uint32_t h = 1; h <= 3; ++h)
    for (uint32_t v = 1; v <= 3; ++v) {
      BitmapStamp(file, h << 8 | v, 300, 0);
      const std::vector<uint32_t> pixels = Preview(&width, &height);
      ASSERT_FALSE(pixels.empty());
      const Box paper = Paper(pixels, width, height);
      EXPECT_EQ(kPrvPaperShort, paper.right - paper.left + 1);
      EXPECT_EQ(kPrvPaperLong, paper.bottom - paper.top + 1);
      uint32_t ink = 0;
      const Box box = Ink(pixels, width, height, &ink);
      ASSERT_FALSE(box.empty()) << h << "," << v;
      // The sheet model prints in black and white, so its preview is grey.
      const uint32_t grey = PRV_Grey(0x20, 0x40, 0xC0);
      EXPECT_EQ(PRV_GreyPreview() ? grey << 16 | grey << 8 | grey : 0x2040C0u, ink);
      const int thirdW = (paper.right - paper.left + 1) / 3, thirdH = (paper.bottom - paper.top + 1) / 3;
      const int cx = (box.left + box.right) / 2 - paper.left, cy = (box.top + box.bottom) / 2 - paper.top;
      EXPECT_EQ(int(h) - 1, std::min(2, cx / thirdW)) << h << "," << v;
      EXPECT_EQ(int(v) - 1, std::min(2, cy / thirdH)) << h << "," << v;
      EXPECT_GE(box.left, paper.left);
      EXPECT_LE(box.right, paper.right);
    }
}

TEST_F(StampPageTest, ATiledStampFillsThePaperInWOverWPlusOneColumns) {
  Open();
  SetNumber(7, 1);
  // 30 x 20 pixels at 96 dpi and scale 1000 are 7.9 x 5.3 mm: w = 30 x
  // 1000 / (3780 x 210 / 110) = 4 preview pixels, h = 2.
  BitmapStamp(WriteBmp(30, 20, 0x0000FF), 0x0202, 1000, 1);
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = Preview(&width, &height);
  const Box paper = Paper(pixels, width, height);
  const Box ink = Ink(pixels, width, height);
  // Tiles cover the paper area edge to edge, and not a pixel beyond it.
  EXPECT_EQ(paper.left, ink.left);
  EXPECT_EQ(paper.top, ink.top);
  EXPECT_EQ(paper.right, ink.right);
  EXPECT_EQ(paper.bottom, ink.bottom);
  const int w = 30 * 1000 * 110 / (3780 * 210);
  EXPECT_GT((kPrvPaperShort / w + 1) * w, kPrvPaperShort);
}

TEST_F(StampPageTest, GreyModeTurnsPureRedInto84) {
  Open();
  SetNumber(270, 1);
  COLORREF colours[kPrvPaletteEntries] = {};
  const HPALETTE palette = PRV_CreateStampPalette(page_, colours);
  ASSERT_NE(0u, palette);
  DeleteObject(palette);
  EXPECT_TRUE(PRV_GreyPreview());
  PRV_StampColours(0x0000FF, true, colours);
  EXPECT_EQ(RGB(84, 84, 84), colours[7]);
  BitmapStamp(WriteBmp(60, 60, 0xFF0000), 0x0202, 300, 0);
  int width = 0, height = 0;
  uint32_t ink = 0;
  const std::vector<uint32_t> pixels = Preview(&width, &height);
  EXPECT_FALSE(Ink(pixels, width, height, &ink).empty());
  EXPECT_EQ(0x545454u, ink);
  SetNumber(270, 0);
  PRV_StampColours(0x0000FF, false, colours);
  EXPECT_EQ(RGB(255, 0, 0), colours[7]);
  EXPECT_EQ(RGB(255, 128, 128), colours[15]);
}

TEST_F(StampPageTest, ATinyTextStampIsFourPixelsHigh) {
  Open();
  SetNumber(7, 1);
  SetText(kStmName, u"Tiny");
  SetText(kStmText, u"IIII");
  SetText(kStmBitmapPath, u"");
  SetNumber(kStmFrame, 0);
  SetNumber(kStmRepeat, 0);
  SetNumber(kStmPosition, 0x0202);
  SetNumber(311, 0);
  SetNumber(306, 1);
  SetNumber(20, 600);
  SetNumber(kStmLight, 0);
  SetNumber(kStmColour, 0x0000FF);
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = Preview(&width, &height);
  const Box ink = Ink(pixels, width, height);
  ASSERT_FALSE(ink.empty());
  EXPECT_LE(ink.bottom - ink.top + 1, 4);
  // A large stamp is far taller, framed inside the paper.
  SetNumber(306, 72);
  SetNumber(kStmFrame, 1);
  const std::vector<uint32_t> large = Preview(&width, &height);
  const Box framed = Ink(large, width, height);
  const Box paper = Paper(large, width, height);
  EXPECT_GT(framed.bottom - framed.top + 1, 8);
  EXPECT_GE(framed.left, paper.left);
  EXPECT_LE(framed.right, paper.right);
}

// ---- the record and the store ---------------------------------------------------------

TEST_F(StampPageTest, TheRecordRoundTripsThroughTheStoreWithItsPath) {
  Open();
  SetText(kStmName, u"Mine");
  SetText(kStmText, u"");
  SetText(kStmBitmapPath, u"/srv/stamps/logo.bmp");
  SetNumber(kStmBitmapSize, 750);
  STAMP_RECORD record{};
  ASSERT_EQ(1, STM_ReadStampRecord(devmode(), settings(), &record));
  ASSERT_EQ(kStampOk, usr_UpdateStampList(session_.printer, &record, model_));
  const uint8_t* path = record.bytes + 310;
  EXPECT_EQ(u'/', path[0] | path[1] << 8);
  STM_LoadStamp(page_, 0, model_, devmode(), settings(), nullptr);
  EXPECT_EQ(std::u16string(u""), static_cast<const char16_t*>(dma_GetValuePointer(devmode(), settings(), kStmName)));
  ASSERT_EQ(0, STM_LoadStamp(page_, 1, model_, devmode(), settings(), u"Mine"));
  STAMP_RECORD again{};
  ASSERT_EQ(1, STM_ReadStampRecord(devmode(), settings(), &again));
  EXPECT_EQ(0, std::memcmp(record.bytes, again.bytes, sizeof record.bytes));
  EXPECT_EQ(-3, STM_LoadStamp(page_, 1, model_, devmode(), settings(), u"Nobody"));
}

TEST_F(StampPageTest, ALoadedBitmapStampWithAnotherPathAsksAndStoresTheLoadedOne) {
  Open();
  SetText(kStmName, u"Mine");
  SetText(kStmText, u"");
  SetText(kStmBitmapPath, u"/srv/a.bmp");
  STAMP_RECORD stored{};
  ASSERT_EQ(1, STM_ReadStampRecord(devmode(), settings(), &stored));
  ASSERT_EQ(kStampOk, usr_UpdateStampList(session_.printer, &stored, model_));
  SetText(kStmBitmapPath, u"/srv/b.bmp");
  CTLCALLCTX context{};
  CTX_InitCallCtx(&context, page_, nullptr, kStmPageGroup, WM_INITDIALOG, kUiDlgPage);
  MSGB_Clear();
  MSGB_Script({IDOK});
  EXPECT_EQ(1, STM_CheckLoadedStamp(&context, devmode()));
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_NE(std::u16string::npos, MSGB_Shown()[0].text.find(u"Mine"));
  STAMP_RECORD now{};
  ASSERT_EQ(kStampOk, usr_ReadStamp(session_.printer, u"Mine", &now, 0, model_));
  STAMP_FIELDS f;
  usr_StampToFields(&now, &f);
  EXPECT_EQ(std::u16string(u"/srv/b.bmp"), f.bitmapPath);
  // Stored and equal now: nothing is asked.
  MSGB_Clear();
  EXPECT_EQ(1, STM_CheckLoadedStamp(&context, devmode()));
  EXPECT_TRUE(MSGB_Shown().empty());
  GlobalFree(context.keyList);
}

}  // namespace stm_stamps

namespace stm_stamps {

// ---- the lock ------------------------------------------------------------------------

TEST(StampLock, TheLockFollowsTheSheetTheHostTheMachineStoreAndTheSetting) {
  // Document sheet 0x21, device sheet 0x12; host answers 0-4.
  for (const uint16_t kind : {uint16_t(0x21), uint16_t(0x12)})
    for (int host = 0; host <= 4; ++host)
      for (const int writable : {0, 1})
        for (const uint32_t value : {0u, 1u}) {
          int expected = kStmLockUnknown;
          if ((kind & 1) == 0) expected = kStmLockOpen;
          else if (host == 1 || writable == 0) expected = value == 1 ? kStmLocked : kStmLockOpen;
          EXPECT_EQ(expected, PG_StampLockFrom(kind, host, writable, true, value))
              << kind << " " << host << " " << writable << " " << value;
        }
  // An unreadable setting locks nothing, where the lock is tested at all.
  EXPECT_EQ(kStmLockUnknown, PG_StampLockFrom(0x21, 1, 0, false, 0));
  EXPECT_EQ(kStmLockOpen, PG_StampLockFrom(0x12, 1, 0, false, 0));
}

TEST_F(StampPageTest, ALockedDialogShowsTheSlotsDisabledAndLeavesNoWriteCheck) {
  Open();
  SetNumber(kStmLockSetting, 1);
  // The test's sheet is an application's own (host answer 1): locked for
  // everyone, though the test's user may write the machine store.
  ASSERT_EQ(1, UTL_CanWriteHklm());
  const HWND child = SubDialog(536, DLG_Proc536, kStmLockGroup);
  ASSERT_NE(0u, child);
  CTLCALLCTX context = ContextOf(child, kStmLockGroup);
  EXPECT_EQ(kStmLocked, PG_StampLockState(&context));
  GlobalFree(context.keyList);
  PSHNOTIFY active{{child, 0, PSN_SETACTIVE}, 0};
  SendMessageW(child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  for (const int32_t id : {kStmSlotFont, kStmSlotSize, kStmSlotRadio})
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(child, id))) << id;
  SetNumber(kStmLockSetting, 0);
  SendMessageW(child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  CTLCALLCTX open = ContextOf(child, kStmLockGroup);
  EXPECT_EQ(kStmLockOpen, PG_StampLockState(&open));
  GlobalFree(open.keyList);
  HKEY software = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE", &software));
  DWORD type = 0, size = 0;
  EXPECT_NE(ERROR_SUCCESS, RegQueryValueExW(software, u"WriteCheck", nullptr, &type, nullptr, &size));
  RegCloseKey(software);
  // A device sheet is never locked.
  session_.modeWord = kUiModeDevice;
  CTLCALLCTX device = ContextOf(child, kStmLockGroup);
  EXPECT_EQ(kStmLockOpen, PG_StampLockState(&device));
  GlobalFree(device.keyList);
  session_.modeWord = kUiModeDocument;
}

// The slot's check and the size and colour lists write what the user clicks
// or picks: their options carry the types the value core reports (a byte
// for the slots' flags, a font size for 359, an unsigned colour for
// 373), and a pick is checked against the current value by type.
TEST_F(StampPageTest, TheSlotCheckAndItsListsWriteWhatIsClicked) {
  Open();
  SetNumber(kStmLockSetting, 0);
  const HWND child = SubDialog(536, DLG_Proc536, kStmLockGroup);
  ASSERT_NE(0u, child);
  PSHNOTIFY active{{child, 0, PSN_SETACTIVE}, 0};
  SendMessageW(child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  for (const int32_t control : {kStmSlotCheck, kStmSlotSize, 1587}) {
    SCOPED_TRACE(control);
    const CTLENTRY* entry = CTX_FindCtl(child, kStmLockGroup, control);
    ASSERT_NE(nullptr, entry);
    const CTLITEMREC* item = CTX_CurItemOfCtl(child, entry);
    const DDD_OPTION_LIST* options = CTX_CurOptionList(child, entry);
    ASSERT_NE(nullptr, item);
    ASSERT_NE(nullptr, options);
    const HWND window = GetDlgItem(child, control);
    const uint32_t before = Number(item->id);
    // A click on the check moves it to its other option (option 0 is the
    // checked state); a pick takes the row's option, one row per option.
    uint32_t row = 0;
    std::string step = "click " + std::to_string(control);
    if (entry->kind == kCtlCheck) {
      row = IsDlgButtonChecked(child, control) == BST_CHECKED ? 1 : 0;
    } else {
      ASSERT_EQ(static_cast<LRESULT>(options->count), SendMessageW(window, CB_GETCOUNT, 0, 0));
      row = SendMessageW(window, CB_GETCURSEL, 0, 0) == 0 ? 1 : 0;
      step = "select " + std::to_string(control) + " #" + std::to_string(row);
    }
    ASSERT_LT(row, options->count);
    uint32_t want = 0;
    std::memcpy(&want, &options->entries[row].value, TXT_TypeSize(options->valueType));
    ASSERT_NE(before, want);
    const WND_ScriptResult run = WND_RunScript(step + "\n", child);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(want, Number(item->id));
  }
  EXPECT_TRUE(MSGB_Shown().empty());
}

// Page 17's font lists (settings 305 and 358) offer the faces the session
// keeps, each name its own value; a face picked in the print settings'
// list 1581 writes its name to 358, and the dialog opened again shows it.
TEST_F(StampPageTest, TheFontListsOfferTheFacesAndAPickedFaceIsShownAgain) {
  Open();
  SetNumber(kStmLockSetting, 0);
  PSHNOTIFY pageActive{{page_, 0, PSN_SETACTIVE}, 0};
  SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&pageActive));
  ASSERT_GT(session_.displayFontCount, 1u);
  for (const DDMID id : {kStmFontName, DDMID{358}}) {
    const OPTCACHEREC* cached = CTX_FindCachedOptionList(page_, id);
    ASSERT_NE(nullptr, cached) << id;
    ASSERT_EQ(session_.displayFontCount, cached->list->count) << id;
    ASSERT_EQ(DMA_TYPE_STRING, cached->list->valueType) << id;
    for (uint32_t n = 0; n < cached->list->count; ++n)
      EXPECT_EQ(std::u16string(session_.displayFonts[n].lfFaceName),
                static_cast<const char16_t*>(cached->list->entries[n].value)) << id << " " << n;
  }
  auto open = [&] {
    const HWND child = SubDialog(536, DLG_Proc536, kStmLockGroup);
    PSHNOTIFY active{{child, 0, PSN_SETACTIVE}, 0};
    SendMessageW(child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
    return child;
  };
  const HWND child = open();
  ASSERT_NE(0u, child);
  const HWND combo = GetDlgItem(child, kStmSlotFont);
  ASSERT_TRUE(IsWindowEnabled(combo));
  ASSERT_EQ(static_cast<LRESULT>(session_.displayFontCount), SendMessageW(combo, CB_GETCOUNT, 0, 0));
  const LRESULT row = SendMessageW(combo, CB_GETCURSEL, 0, 0) == 1 ? 0 : 1;
  std::u16string face(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, row, 0)), u'\0');
  SendMessageW(combo, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(face.data()));
  SendMessageW(combo, CB_SETCURSEL, row, 0);
  SendMessageW(child, WM_COMMAND, MAKEWPARAM(kStmSlotFont, CBN_SELENDOK), static_cast<LPARAM>(combo));
  WND_PumpMessages();
  const auto* written = static_cast<const char16_t*>(dma_GetValuePointer(devmode(), settings(), 358));
  ASSERT_NE(nullptr, written);
  EXPECT_EQ(face, written);
  EXPECT_EQ(row, SendMessageW(GetDlgItem(open(), kStmSlotFont), CB_GETCURSEL, 0, 0));
  EXPECT_TRUE(MSGB_Shown().empty());
}

}  // namespace stm_stamps

namespace stm_stamps {

// ---- the store check before OK -----------------------------------------------------------

class StoreCheckTest : public StampPageTest {
 protected:
  // The dialog's bitmap: a file that reads as one (a white 1 x 1 picture).
  std::u16string NewBitmap() {
    const std::string file = dir_ + "/new.bmp";
    static const uint8_t kBmp[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0,
                                     1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(kBmp), sizeof kBmp);
    return std::u16string(file.begin(), file.end());
  }
  // A stamp of the store: a text stamp, or a bitmap stamp of a file.
  void Store(const char16_t* name, bool bitmap) {
    STAMP_RECORD r;
    usr_BuildStampFromTemplate(&r, 0);
    STAMP_FIELDS f;
    usr_StampToFields(&r, &f);
    std::memset(f.name, 0, sizeof f.name);
    std::memset(f.text, 0, sizeof f.text);
    for (size_t i = 0; name[i] != 0; ++i) f.name[i] = name[i];
    if (bitmap) std::memcpy(f.bitmapPath, u"/srv/b.bmp", sizeof u"/srv/b.bmp");
    else f.text[0] = u'T';
    usr_FieldsToStamp(&f, &r);
    ASSERT_EQ(kStampOk, usr_UpdateStampList(session_.printer, &r, model_));
  }
  // The check as OK runs it in a dialog of the group, the settings naming
  // the stamp (opened under that name in the edit groups).
  int Check(int32_t group, const char16_t* name, const std::vector<int>& answers = {}) {
    const bool bitmap = group == kStmBitmapNew || group == kStmBitmapEdit;
    const HWND dialog = SubDialog(bitmap ? kStmBitmapTemplate : kStmTextTemplate,
                                  bitmap ? DLG_Proc526 : DLG_Proc525, group);
    // The name typed into this dialog's name field, which has the focus (the
    // field of an earlier case's dialog hands its own text back as it loses
    // it): the message box takes the focus, and the field hands its text to
    // the settings, as a dialog's fields do.
    const int32_t field = bitmap ? kStmNameBitmap : kStmNameText;
    SetFocus(GetDlgItem(dialog, field));
    SetText(kStmName, name);
    SetDlgItemTextW(dialog, field, name);
    SetText(kStmText, bitmap ? u"" : u"Text");
    const std::u16string picture = bitmap ? NewBitmap() : u"";
    SetText(kStmBitmapPath, picture.c_str());
    const char16_t* opened = name;
    dma_SetValueEx(kStmName, sheet_->initial.devmode, sheet_->initial.settings, DMA_TYPE_STRING,
                   uint32_t((std::char_traits<char16_t>::length(name) + 1) * 2), &opened);
    MSGB_Clear();
    MSGB_Script(answers);
    CTLCALLCTX context = ContextOf(dialog, group);
    context.subIndex = 1;
    const int result = STM_G18Button1408(&context, kCtlCommit, 0, 0);
    GlobalFree(context.keyList);
    return result;
  }
  // Whether the store holds the dialog's stamp: its path, or its text.
  bool StoredWithPath(const char16_t* name, const char16_t* path) {
    STAMP_RECORD r{};
    if (usr_ReadStamp(session_.printer, name, &r, 0, model_) != kStampOk) return false;
    STAMP_FIELDS f;
    usr_StampToFields(&r, &f);
    return std::u16string(f.bitmapPath) == path && std::u16string(f.text) == (path[0] != 0 ? u"" : u"Text");
  }
  std::u16string Message(int32_t id, const char16_t* name) {
    char16_t format[512] = {}, text[512] = {};
    sys_LoadString(UINT(id), format, 512);
    sys_FormatTextArgs(text, 512, format, name);
    return text;
  }
};

TEST_F(StoreCheckTest, EachStoreStateGivesItsMessageAndResultForNewAndOpenedStamps) {
  Open();
  struct Case {
    const char* what;
    const char16_t* name;
    int kind;  // stored beforehand: 0 none, 1 text, 2 bitmap
    int32_t group;
    std::vector<int> answers;
    int result;
    int32_t message;  // 0: none
    bool stored;      // the dialog's stamp is in the store afterwards
  };
  const Case cases[] = {
      {"free, new text", u"Free1", 0, kStmTextNew, {}, 0, 0, true},
      {"free, new bitmap", u"Free2", 0, kStmBitmapNew, {}, 0, 0, true},
      {"same kind, new, OK", u"Same1", 1, kStmTextNew, {IDOK}, 0, kStmStrTaken, true},
      {"same kind, new, Cancel", u"Same2", 1, kStmTextNew, {IDCANCEL}, 1, kStmStrTaken, false},
      {"same kind, opened under its name", u"Same3", 1, kStmTextEdit, {}, 0, 0, true},
      {"bitmap of a text stamp's name", u"Text1", 1, kStmBitmapNew, {}, 1, kStmStrTakenByText, false},
      {"bitmap of a text stamp's name, opened", u"Text2", 1, kStmBitmapEdit, {}, 0, 0, true},
      {"text of a bitmap stamp's name", u"Bits1", 2, kStmTextNew, {}, 1, kStmStrTakenByBitmap, false},
      {"built-in name as a bitmap", u"DRAFT", 0, kStmBitmapNew, {}, 1, kStmStrTakenByText, false},
      {"built-in name as text, OK", u"COPY", 0, kStmTextNew, {IDOK}, 0, kStmStrTaken, true},
  };
  for (const Case& c : cases) {
    if (c.kind != 0) Store(c.name, c.kind == 2);
    EXPECT_EQ(c.result, Check(c.group, c.name, c.answers)) << c.what;
    const std::vector<MSGB_Record> shown = MSGB_Shown();
    if (c.message == 0) {
      EXPECT_TRUE(shown.empty()) << c.what;
    } else {
      EXPECT_EQ(1u, shown.size()) << c.what;
      if (!shown.empty()) {
        EXPECT_EQ(Message(c.message, c.name), shown[0].text) << c.what;
      }
    }
    const bool bitmap = c.group == kStmBitmapNew || c.group == kStmBitmapEdit;
    const std::u16string picture = bitmap ? NewBitmap() : u"";
    EXPECT_EQ(c.stored, StoredWithPath(c.name, picture.c_str())) << c.what;
  }
}

TEST_F(StoreCheckTest, AFullOrUnreadableStoreAndABlankPathAreHandled) {
  Open();
  // Six built-in stamps and 26 of the user's fill the store.
  for (int n = 0; n < 26; ++n) {
    const char16_t name[3] = {u'U', char16_t(u'A' + n), 0};
    Store(name, false);
  }
  EXPECT_EQ(1, Check(kStmTextNew, u"One more"));
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_FALSE(StoredWithPath(u"One more", u""));
  // A path of spaces is no path.
  const HWND dialog = SubDialog(kStmBitmapTemplate, DLG_Proc526, kStmBitmapNew);
  SetText(kStmName, u"Logo");
  SetText(kStmBitmapPath, u"   ");
  MSGB_Clear();
  CTLCALLCTX context = ContextOf(dialog, kStmBitmapNew);
  context.subIndex = 1;
  EXPECT_EQ(1, STM_G18Button1408(&context, kCtlCommit, 0, 0));
  GlobalFree(context.keyList);
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(Message(kStmStrNoPath, u"Logo"), MSGB_Shown()[0].text);
  // A store that cannot be read takes nothing and refuses nothing.
  const HANDLE printer = session_.printer;
  session_.printer = 0;
  EXPECT_EQ(0, Check(kStmTextNew, u"Lost"));
  session_.printer = printer;
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_FALSE(StoredWithPath(u"Lost", u""));
}

}  // namespace stm_stamps

namespace stm_stamps {

TEST_F(StampPageTest, ANewTextStampIsNamedAfterItsTextCutAtThirtyTwoBytesOfTheCodePage) {
  ASSERT_TRUE(CP_SetAnsiCodePage(932));
  Open();
  const HWND dialog = SubDialog(kStmTextTemplate, DLG_Proc525, kStmTextNew);
  ASSERT_NE(0u, dialog);
  PSHNOTIFY active{{dialog, 0, PSN_SETACTIVE}, 0};
  SendMessageW(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  const auto name = [&] {
    return std::u16string(static_cast<const char16_t*>(dma_GetValuePointer(devmode(), settings(), kStmName)));
  };
  // What the text field's change leaves before the name follows it.
  const auto type = [&](const std::u16string& text) {
    SetText(kStmText, text.c_str());
    CTLCALLCTX context = ContextOf(dialog, kStmTextNew);
    const int renamed = STM_NameAfterText(&context);
    GlobalFree(context.keyList);
    return renamed;
  };
  // One single-byte letter and twenty double-byte ones: 31 bytes hold the
  // letter and fifteen, the sixteenth would split at byte 32.
  EXPECT_EQ(1, type(u"A" + std::u16string(20, u'\x65E5')));
  EXPECT_EQ(u"A" + std::u16string(15, u'\x65E5'), name());
  // A short text is taken whole, as long as the user has not named it.
  EXPECT_EQ(1, type(u"Draft copy"));
  EXPECT_EQ(u"Draft copy", name());
  SetText(kStmName, u"My own");
  EXPECT_EQ(0, type(u"Something else"));
  EXPECT_EQ(u"My own", name());
  CP_SetAnsiCodePage(0);
}

// As a user types: the text field writes its setting with each change, the
// name follows once the focus leaves it, and the name field shows it (a
// field refreshed by another control's change takes the new value).
TEST_F(StampPageTest, TheNameFieldShowsTheNameTakenFromTheTypedText) {
  Open();
  const HWND dialog = SubDialog(kStmTextTemplate, DLG_Proc525, kStmTextNew);
  ASSERT_NE(0u, dialog);
  PSHNOTIFY active{{dialog, 0, PSN_SETACTIVE}, 0};
  SendMessageW(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  SetFocus(GetDlgItem(dialog, kStmTextEdit1388));
  SetDlgItemTextW(dialog, kStmTextEdit1388, u"Draft copy");
  WND_PumpMessages();
  SetFocus(GetDlgItem(dialog, kStmFontList));
  WND_PumpMessages();
  char16_t shown[64] = {};
  GetDlgItemTextW(dialog, kStmNameText, shown, 64);
  EXPECT_EQ(std::u16string(u"Draft copy"), shown);
  EXPECT_EQ(std::u16string(u"Draft copy"),
            static_cast<const char16_t*>(dma_GetValuePointer(devmode(), settings(), kStmName)));
}

}  // namespace stm_stamps

namespace stm_stamps {

TEST_F(StampPageTest, TheBitmapDialogDrawsItsStampInItsPreview) {
  Open();
  SetNumber(7, 1);
  BitmapStamp(WriteBmp(60, 60, 0x2040C0), 0x0202, 300, 0);
  const HWND dialog = SubDialog(kStmBitmapTemplate, DLG_Proc526b, kStmBitmapEdit);
  ASSERT_NE(0u, dialog);
  PSHNOTIFY active{{dialog, 0, PSN_SETACTIVE}, 0};
  SendMessageW(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  const HWND preview = GetDlgItem(dialog, kPrvBitmapControl);
  ASSERT_EQ(reinterpret_cast<LONG_PTR>(PRV_PreviewWndProc), GetWindowLongPtrW(preview, GWLP_WNDPROC));
  ASSERT_TRUE(WND_RenderPng(dialog, png_.string().c_str()));
  int width = 0, height = 0;
  const std::vector<uint32_t> all = UI_ReadPng(png_.string(), &width, &height);
  RECT r{};
  GetWindowRect(preview, &r);
  MapWindowPoints(0, dialog, reinterpret_cast<POINT*>(&r), 2);
  const uint32_t grey = PRV_Grey(0x20, 0x40, 0xC0);
  const uint32_t ink = PRV_GreyPreview() ? grey << 16 | grey << 8 | grey : 0x2040C0u;
  int inside = 0, outside = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (all[size_t(y) * width + x] == ink) ++(x >= r.left && x < r.right && y >= r.top && y < r.bottom ? inside : outside);
  EXPECT_GT(inside, 0);
  EXPECT_EQ(0, outside);
}

}  // namespace stm_stamps

namespace stm_stamps {

TEST_F(StampPageTest, TheCustomColourAndTheBitmapFileComeFromTheCommonDialogs) {
  Open();
  const HWND text = SubDialog(kStmTextTemplate, DLG_Proc525, kStmTextNew);
  ASSERT_NE(0u, text);
  SetNumber(kStmCustom, 0x00336699);
  CDLG_Reset();
  CDLG_AnswerColour(0x00112233);
  CTLCALLCTX context = ContextOf(text, kStmTextNew);
  STM_G18Button1424(&context, WM_COMMAND, kStmCustomColour, 0);
  GlobalFree(context.keyList);
  ASSERT_EQ(1u, CDLG_Requests().size());
  EXPECT_EQ("colour", CDLG_Requests()[0].kind);
  EXPECT_EQ(DWORD(CC_RGBINIT | CC_FULLOPEN), CDLG_Requests()[0].flags);
  EXPECT_EQ(0x00336699u, CDLG_Requests()[0].initialColour);
  uint32_t custom = 0, colour = 0;
  custom = dma_GetValueAsInt(devmode(), settings(), kStmCustom, DMA_TYPE_ULONG);
  colour = dma_GetValueAsInt(devmode(), settings(), kStmColour, DMA_TYPE_ULONG);
  EXPECT_EQ(0x00112233u, custom);
  EXPECT_EQ(0x00112233u, colour);

  // A path the interface code page cannot hold in 260 bytes is refused
  // and the file dialog opens again; the next one is taken.
  const HWND bitmap = SubDialog(kStmBitmapTemplate, DLG_Proc526, kStmBitmapNew);
  ASSERT_NE(0u, bitmap);
  CDLG_Reset();
  MSGB_Clear();
  CDLG_AnswerPath(u"/srv/" + std::u16string(252, u'x') + u".bmp");  // 261 bytes
  CDLG_AnswerPath(u"/srv/logo.bmp");
  CTLCALLCTX browse = ContextOf(bitmap, kStmBitmapNew);
  STM_G50Button1475(&browse, WM_COMMAND, kStmBrowse, 0);
  GlobalFree(browse.keyList);
  EXPECT_EQ(2u, CDLG_Requests().size());
  ASSERT_EQ(1u, MSGB_Shown().size());
  char16_t refusal[256] = {};
  sys_LoadString(kStmStrBadPath, refusal, 256);
  EXPECT_EQ(std::u16string(refusal), MSGB_Shown()[0].text);
  EXPECT_EQ(std::u16string(u"/srv/logo.bmp"),
            static_cast<const char16_t*>(dma_GetValuePointer(devmode(), settings(), kStmBitmapPath)));
  char16_t shown[300] = {};
  GetDlgItemTextW(bitmap, kStmPathEdit, shown, 300);
  EXPECT_EQ(std::u16string(u"/srv/logo.bmp"), shown);

  // 4,500 pixels recording one a metre are 4.5 m wide at the smallest
  // scale: refused with the same message, when chosen and at OK.
  const std::string fine = WriteBmp(4500, 2, 0x2040C0);
  const std::string tiny = WriteBmp(4500, 2, 0x2040C0);
  {
    std::fstream f(tiny, std::ios::in | std::ios::out | std::ios::binary);
    const uint32_t one[2] = {1, 1};
    f.seekp(38);
    f.write(reinterpret_cast<const char*>(one), sizeof one);
  }
  CDLG_Reset();
  MSGB_Clear();
  CDLG_AnswerPath(std::u16string(tiny.begin(), tiny.end()));
  CDLG_AnswerPath(std::u16string(fine.begin(), fine.end()));
  browse = ContextOf(bitmap, kStmBitmapNew);
  STM_G50Button1475(&browse, WM_COMMAND, kStmBrowse, 0);
  GlobalFree(browse.keyList);
  EXPECT_EQ(2u, CDLG_Requests().size());
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(std::u16string(refusal), MSGB_Shown()[0].text);
  EXPECT_EQ(std::u16string(fine.begin(), fine.end()),
            static_cast<const char16_t*>(dma_GetValuePointer(devmode(), settings(), kStmBitmapPath)));
  MSGB_Clear();
  SetText(kStmName, u"Tiny");
  SetText(kStmBitmapPath, std::u16string(tiny.begin(), tiny.end()).c_str());
  CTLCALLCTX ok = ContextOf(bitmap, kStmBitmapNew);
  ok.subIndex = 1;
  EXPECT_EQ(1, STM_G18Button1408(&ok, kCtlCommit, 0, 0));
  GlobalFree(ok.keyList);
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(std::u16string(refusal), MSGB_Shown()[0].text);
  CDLG_Reset();
}

}  // namespace stm_stamps

namespace stm_stamps {

TEST_F(StoreCheckTest, DeleteAsksAndRemovesTheStampAndClearsTheSettings) {
  Open();
  Store(u"Gone", false);
  SetText(kStmName, u"Gone");
  const auto press = [&](std::vector<int> answers) {
    MSGB_Clear();
    MSGB_Script(answers);
    CTLCALLCTX context{};
    CTX_InitCallCtx(&context, page_, nullptr, kStmPageGroup, WM_COMMAND, kUiDlgPage);
    const int result = STM_G17Button1360(&context, WM_COMMAND, kStmDelete, 0);
    GlobalFree(context.keyList);
    return result;
  };
  EXPECT_EQ(0, press({IDCANCEL}));
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(Message(kStmStrDelete, u"Gone"), MSGB_Shown()[0].text);
  EXPECT_EQ(kStampOk, usr_FindStampValue(session_.printer, u"Gone", model_));
  EXPECT_EQ(0, press({IDOK}));
  EXPECT_NE(kStampOk, usr_FindStampValue(session_.printer, u"Gone", model_));
  EXPECT_EQ(std::u16string(u""), static_cast<const char16_t*>(dma_GetValuePointer(devmode(), settings(), kStmName)));
  // Shown or hidden by the control's own style: the test's frame is never
  // on screen.
  const auto shown = [&](int32_t id) { return (GetWindowLongW(GetDlgItem(page_, id), GWL_STYLE) & WS_VISIBLE) != 0; };
  EXPECT_FALSE(shown(kStmEditBitmap));
  EXPECT_TRUE(shown(kStmEditText));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, kStmEditText)));
  // A built-in stamp is not the user's to delete: nothing is asked.
  SetText(kStmName, u"DRAFT");
  EXPECT_EQ(0, press({IDOK}));
  EXPECT_TRUE(MSGB_Shown().empty());
}

}  // namespace stm_stamps
