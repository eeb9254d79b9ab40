// Picture controls on a page of the test's own templates over the sheet
// model: descriptor pictures keyed over their backgrounds on 16- and
// 32-bit displays, the illustration of a device class 3 model, the layers
// of the data file, the colour sample and the tooltip cells.
#include <gtest/gtest.h>

#include <vector>

#include "platform/comctl/PropSheet.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/osver/OsVersion.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Paint.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "settings/sys/SYS_Text.h"
#include "ui/DLG_Frame.h"
#include "ui/TIP_Illustration.h"
#include "ui/TIP_Tools.h"
#include "ui/UTL_List.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/pages/PIC_Illustration.h"
#include "ui/pages/PIC_Layers.h"
#include "ui/tests/PIC_TestImages.h"
#include "ui/tests/UI_SharedResourcesTest.h"
#include "ui/tests/UI_TestSession.h"

namespace pic_page {

// Opens template 9190 with descriptors of its own and checks how picture controls are built,
// painted, clicked and freed. Settings are written to the working devmode; a source function then
// turns them into a table of bitmaps, which is compared with decoded resources, or the whole page
// is rendered and compared pixel by pixel. The session owns the bitmap nodes, the colour sample
// and the illustration tips, so teardown frees them after the windows. Several tests compare the
// count of live GDI objects with an earlier one to catch leaks.
constexpr int32_t kGroup = 40;

// This descriptor and the next name a source function instead of a bitmap id, so their pictures
// depend on the settings at the time of the build.
constexpr BITMAPDESC kIllustration{PIC_IllustrationSource, 0, nullptr, 0, 1, kPicButtonFace, 0};
constexpr BITMAPDESC kPath{PIC_PathSource, 0, nullptr, 0, 1, kPicButtonFace, 0};
// The 9191 is the command posted on a click. The other fixed pictures have 0 there and post
// nothing.
constexpr BITMAPDESC kFace{nullptr, 9951, nullptr, 9191, 1, kPicButtonFace, 0};
constexpr BITMAPDESC kPattern{nullptr, 9952, nullptr, 0, 1, kPicPattern, 0};
constexpr BITMAPDESC kCaptured{nullptr, 9953, nullptr, 0, 1, kPicCaptured, 0};
// Not keyed: magenta pixels of this bitmap are painted as they are.
constexpr BITMAPDESC kOpaque{nullptr, 9954, nullptr, 0, 0, kPicNoFill, 0};
const CTLENTRY kEntries[] = {
    {1186, 0, nullptr, kCtlBitmap, PIC_G2Bitmap1186, &kIllustration, kUiNone, kUiNone, nullptr},
    {1187, 0, nullptr, kCtlGroup, PIC_G3Group1282, nullptr, kUiNone, kUiNone, nullptr},
    {1285, 0, nullptr, kCtlGroup, PIC_G3Group1282, nullptr, kUiNone, kUiNone, nullptr},
    {1282, 0, nullptr, kCtlGroup, PIC_G3Group1282, nullptr, kUiNone, kUiNone, nullptr},
    {1527, 0, nullptr, kCtlBitmap, nullptr, &kPath, kUiNone, kUiNone, nullptr},
    {9191, 0, nullptr, kCtlBitmap, nullptr, &kFace, kUiNone, kUiNone, nullptr},
    {9192, 0, nullptr, kCtlBitmap, nullptr, &kPattern, kUiNone, kUiNone, nullptr},
    {9193, 0, nullptr, kCtlBitmap, nullptr, &kCaptured, kUiNone, kUiNone, nullptr},
    {9194, 0, nullptr, kCtlBitmap, nullptr, &kOpaque, kUiNone, kUiNone, nullptr},
};
const CTLGROUP kGroupDef{kEntries, sizeof kEntries / sizeof kEntries[0], 9999, nullptr, nullptr, 0};
// Passes on the group number and the page kind, which the general dialog procedure cannot tell
// from the window message alone.
INT_PTR PageProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, kGroup, kUiDlgPage); }
const DLGDEF kPageDlg{9190, PageProc, kGroup, kUiNone, 0, nullptr, 0};
const PAGEDEF kPageDef{kGroup, &kGroupDef, &kPageDlg};
INT_PTR FrameProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Layers beside the model's own four: one without conditions, a clause
// whose second condition fails, the same followed by a clause that holds,
// an alternative chain with one alternative met, and "none of" without
// values.
const DmdReplacements kLayers{
    {"\n# ---- presets", "\nrecord 9 5 main 5 [ ] {1 2 9140}\n"
                         "record 9 6 main 6 [ {270 1 0 (3 2) 1} {271 1 0 (3 99) 3} ] {3 4 9101}\n"
                         "record 9 7 main 7 [ {270 1 0 (3 2) 1} {271 1 0 (3 99) 3} {270 1 0 (3 2) 3} ] {5 6 9101}\n"
                         "record 9 8 main 8 [ {270 1 0 (3 7) 2} {270 1 0 (3 2) 2} {271 1 0 (3 99) 3} ] {7 8 9101}\n"
                         "record 9 9 main 9 [ {270 2 0 (3) 3} ] {9 10 9101}\n# ---- presets"},
    {"record 14 10043 main 10043 \"Pages 3\" 0 0 0 [ ] [ ] (3 3) 0",
     "record 14 10043 main 10043 \"Pages 9\" 0 0 0 [ ] [ ] (3 9) 0"}};

// Gives the colour that comes back after a trip through a 16-bit bitmap with 5, 6 and 5 bits. A
// red of 200 becomes step (200 * 31 + 127) / 255 = 24 and returns as (24 * 255 + 15) / 31 = 197; a
// green of 200 has 63 steps and returns as 198.
uint32_t Quantised(uint32_t c, int depth) {
  if (depth != 16) return c;
  const auto q = [](uint32_t v, uint32_t bits) {
    const uint32_t max = (1u << bits) - 1, k = (v * max + 127) / 255;
    return (k * 255 + max / 2) / max;
  };
  return q(c >> 16 & 255, 5) << 16 | q(c >> 8 & 255, 6) << 8 | q(c & 255, 5);
}

class PicturePageTest : public UI_SharedResourcesTest {
 protected:
  void SetUp() override {
    UI_SharedResourcesTest::SetUp();
    DmdReplacements replacements = kLayers;
    // The device class is part of the model text, so it has to be replaced before the model is
    // opened.
    if (DeviceClass3()) replacements.push_back({"section 23 0", "section 23 2"});
    OpenModel(kSheetModel, replacements);
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
    UI_StartTestSheet(&session_, model_, printer_, dm(), ps(), &sheet_);
    if (HasFatalFailure()) return;
    session_.registry = CTX_GroupRegistryNew(pages_, 1);
    frame_ = WND_CreateDialogWindow(WS_POPUP | WS_VISIBLE, u"Sheet", 0, 0, 700, 600, 0, FrameProc, 0);
    // Counted after the frame exists and before any page, so a test that destroys its page can
    // expect exactly this number again.
    objects_ = GDI_LiveObjects();
  }
  // Windows go first, while the session data their controls may use still exists. Display depth
  // and system version are global to the process and are set back here, because a test may stop at
  // a failed assertion before doing so itself.
  void TearDown() override {
    if (page_ != 0) DestroyWindow(page_);
    if (frame_ != 0) DestroyWindow(frame_);
    WND_ClearQueue();
    PIC_FreeColourSample(&session_);
    TIP_FreeIllustrationTips(&session_);
    CTX_FreeBitmapNodes(session_.bitmapNodes);
    session_.bitmapNodes = nullptr;
    if (session_.registry != nullptr) CTX_GroupRegistryFree(session_.registry);
    UTL_PairFree(&session_.marginMessage);
    CTX_SheetFree(&sheet_);
    GDI_SetDisplayDepth(32);
    OSV_SetVersion(6, 1, 7601, 1);
    // Without this the next test could still be given the version cached by this one.
    sys_ResetVersionCache();
    UI_SharedResourcesTest::TearDown();
  }
  // Called from SetUp, when the object is fully constructed, so a derived class's override takes
  // effect.
  virtual bool DeviceClass3() const { return true; }
  HWND Page() {
    page_ = UI_OpenTestPage(frame_, 9190, PageProc, sheet_);
    return page_;
  }
  // The control's rectangle in the page.
  RECT Place(int id) {
    RECT r{};
    // GetWindowRect gives screen coordinates; mapping from window 0 treats the rectangle as two
    // points and moves both into the page.
    GetWindowRect(GetDlgItem(page_, id), &r);
    MapWindowPoints(0, page_, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // Runs a source function and returns its pictures decoded, leaving their places in positions_,
  // which is replaced on every call. Table and palette belong to the caller and are freed here, so
  // a count of GDI objects around the call shows only what the source leaked.
  std::vector<PIC_TestImage> Built(CTLBITMAPPROC source, int32_t id, int* code = nullptr) {
    void* table = nullptr;
    HPALETTE palette = 0;
    const int c = source(sys_GetResourceModule(), page_, id, &table, &palette);
    if (code != nullptr) *code = c;
    std::vector<PIC_TestImage> images = PIC_TableImages(table);
    positions_.clear();
    // The table has no count; an entry without a bitmap ends it. A null table gives no places.
    for (auto* e = static_cast<const BITMAPENTRY*>(table); e != nullptr && e->bitmap != 0; ++e)
      positions_.push_back({e->x, e->y});
    PIC_FreeBitmapTable(static_cast<BITMAPENTRY*>(table));
    if (palette != 0) DeleteObject(palette);
    return images;
  }
  std::vector<PIC_TestImage> Resources(std::vector<int32_t> ids) { return PIC_ResourceImages(sys_GetResourceModule(), ids); }

  UISESSION session_{};
  UISHEET* sheet_ = nullptr;
  const PAGEDEF* pages_[1] = {&kPageDef};
  HWND frame_ = 0, page_ = 0;
  uint32_t objects_ = 0;
  std::vector<std::pair<int32_t, int32_t>> positions_;
};

TEST_F(PicturePageTest, KeyedPicturesShowTheirBackgroundWhereMagentaOnBothDisplays) {
  for (int depth : {32, 16}) {
    ASSERT_TRUE(GDI_SetDisplayDepth(depth));
    const HWND page = Page();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(WND_Render(page, &pixels, &width, &height));
    const uint32_t face = GetSysColor(COLOR_BTNFACE);
    // A COLORREF keeps red in its low byte, while the rendered pixels have red in bits 16 to 23,
    // so the two outer bytes change places.
    const uint32_t faceRgb = (face & 0xFF) << 16 | (face & 0xFF00) | (face >> 16 & 0xFF);
    RSM_Bitmap pattern;
    ASSERT_TRUE(RSM_GetBitmap(sys_GetResourceModule(), 374, &pattern));
    const PIC_TestImage tile = PIC_DecodeResource(pattern);
    const struct {
      int control;
      int32_t bitmap;
      bool keyed;
      int background;  // 0 button face, 1 pattern, 2 captured (the page's face)
    } cases[] = {{9191, 9951, true, 0}, {9192, 9952, true, 1}, {9193, 9953, true, 2}, {9194, 9954, false, 0}};
    for (const auto& c : cases) {
      const RECT at = Place(c.control);
      const PIC_TestImage image = Resources({c.bitmap})[0];
      int keyed = 0;
      for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
          const uint32_t source = image.pixels[size_t(y) * image.width + x];
          uint32_t expected = source;
          // Only pure magenta is replaced; any other colour must come through as the resource has
          // it.
          if (c.keyed && source == 0xFF00FF) {
            ++keyed;
            // The pattern starts at the picture's own corner and not at the page's: with a tile 8
            // wide, column 10 of the picture would show tile column 2.
            expected = c.background == 1 ? tile.pixels[size_t(y % tile.height) * tile.width + x % tile.width] : faceRgb;
          }
          // Keyed pictures pass through a bitmap of the display's depth;
          // opaque ones go straight into the render's 32-bit pixels.
          EXPECT_EQ(pixels[size_t(at.top + y) * width + at.left + x], c.keyed ? Quantised(expected, depth) : expected)
              << depth << " bits, control " << c.control << " at " << x << "," << y;
        }
      if (c.keyed) {
        // A picture without magenta would pass the pixel comparison without ever testing the
        // keying.
        EXPECT_GT(keyed, 0) << c.bitmap;
      }
    }
    // Each depth gets a new page, and the nodes go as well, so that nothing made at 32 bits is
    // reused at 16 and the object count can return to its start.
    DestroyWindow(page_);
    page_ = 0;
    CTX_FreeBitmapNodes(session_.bitmapNodes);
    session_.bitmapNodes = nullptr;
    EXPECT_EQ(GDI_LiveObjects(), objects_) << depth;
  }
}

TEST_F(PicturePageTest, StateIconsFollowTheirSettings) {
  const HWND page = Page();
  // The four combinations of 1291 and 322 give controls 1508 and 1531 eight different icons, so a
  // swapped setting or control shows up as a wrong id.
  const struct {
    int control;
    std::vector<std::pair<DDMID, uint32_t>> settings;
    UINT icon;
  } cases[] = {
      {1508, {{1291, 1}, {322, 1}}, 803}, {1531, {{1291, 1}, {322, 1}}, 802}, {1508, {{1291, 1}, {322, 0}}, 804},
      {1531, {{1291, 1}, {322, 0}}, 808}, {1508, {{1291, 0}, {322, 0}}, 806}, {1531, {{1291, 0}, {322, 0}}, 807},
      {1508, {{1291, 0}, {322, 1}}, 805}, {1531, {{1291, 0}, {322, 1}}, 801},
  };
  for (const auto& c : cases) {
    for (const auto& [id, value] : c.settings) Set(sheet_->working.devmode, id, value);
    int code = -1;
    EXPECT_EQ(PIC_StateIconId(page, c.control, &code), c.icon) << c.control;
    EXPECT_EQ(code, kPicOk);
  }
  // Setting 267 follows the orientation: its key picks the icons of 1199
  // and 1205, the side setting 437 their column.
  int code = -1;
  // These two lookups only have to find some icon in either column; the ids themselves are not
  // compared.
  const UINT first = PIC_StateIconId(page, 1199, &code);
  EXPECT_EQ(code, kPicOk);
  Set(sheet_->working.devmode, 437, 2);
  const UINT second = PIC_StateIconId(page, 1199, &code);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_EQ(PIC_StateIconId(page, 1100, &code), 0u);
  // The setter reports an unsupported control by its result, where the lookup above gives icon 0.
  EXPECT_EQ(PIC_SetStateIcon(page, 1100), kPicNoArgument) << "no icon for another control";
  EXPECT_EQ(PIC_SetStateIcon(page, 1508), kPicOk);
}

// The illustration is drawn for device classes 3 and 4 only; elsewhere its
// control has a client edge and no cells.
class PictureClass1Test : public PicturePageTest {
 protected:
  // The model's class entry stays as it is, with no replacement added.
  bool DeviceClass3() const override { return false; }
};

TEST_F(PictureClass1Test, NoIllustrationAndNoCellsOutsideDeviceClassesThreeAndFour) {
  const HWND page = Page();
  Set(sheet_->working.devmode, 321, 0);
  int code = 0;
  // The source reports a missing picture and not a failure: outside these classes an empty
  // illustration is a normal outcome.
  EXPECT_TRUE(Built(PIC_IllustrationSource, 1186, &code).empty());
  EXPECT_EQ(code, kPicMissing);
  // 512 is WS_EX_CLIENTEDGE. The class 3 test of the cells expects the same bit to be clear.
  EXPECT_EQ(GetWindowLongW(GetDlgItem(page, 1186), GWL_EXSTYLE) & 512, 512);
  EXPECT_EQ(CTX_GetIllustrationTips(&session_), nullptr);
}

TEST_F(PicturePageTest, AClickablePictureShowsTheHandAndPostsItsCommand) {
  const HWND page = Page();
  // Drops what opening the page has posted, so the messages found later come from the two clicks.
  WND_ClearQueue();
  const HWND clickable = GetDlgItem(page, 9191), plain = GetDlgItem(page, 9192);
  // The low word says the pointer is in the client area. The result 1 tells the system that the
  // cursor has been set and that it must not put its own.
  EXPECT_EQ(SendMessageW(clickable, WM_SETCURSOR, clickable, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
  EXPECT_EQ(GetCursor(), LoadCursorW(0, IDC_HAND()));
  SendMessageW(clickable, WM_LBUTTONDOWN, 0, 0);
  SendMessageW(plain, WM_LBUTTONDOWN, 0, 0);
  MSG msg{};
  // The command is posted and not sent, so it is taken from the page's queue. A second look finds
  // nothing, which shows that the plain picture stayed silent.
  ASSERT_TRUE(PeekMessageW(&msg, page, kPicClick, kPicClick, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 9191u);
  EXPECT_EQ(msg.lParam, 0);
  EXPECT_FALSE(PeekMessageW(&msg, page, kPicClick, kPicClick, PM_REMOVE)) << "one click, one command";
  // The property goes with the control.
  EXPECT_NE(GetPropW(clickable, kPicTableProperty), 0u);
  DestroyWindow(clickable);
}

TEST_F(PicturePageTest, BeforeVistaNothingIsCapturedAndTheCaptureModeFillsWithTheFace) {
  const HWND page = Page();
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  ASSERT_TRUE(WND_Render(page, &pixels, &width, &height));
  EXPECT_NE(CTX_FindBitmapNode(GetDlgItem(page, 9193)), nullptr) << "captured from Vista on";
  // The node of the first render is removed; otherwise it would still be found below and hide that
  // nothing new was captured.
  CTX_FreeBitmapNodes(session_.bitmapNodes);
  session_.bitmapNodes = nullptr;
  OSV_SetVersion(5, 1, 2600, 3);
  // The version is cached, so the change has no effect on the drawing code until the cache is
  // reset.
  sys_ResetVersionCache();
  ASSERT_TRUE(WND_Render(page, &pixels, &width, &height));
  EXPECT_EQ(CTX_FindBitmapNode(GetDlgItem(page, 9193)), nullptr);
  const RECT at = Place(9193);
  const uint32_t face = GetSysColor(COLOR_BTNFACE);
  // A single pixel, in the second column and ninth row of the picture, stands for the filled
  // background.
  EXPECT_EQ(pixels[size_t(at.top + 8) * width + at.left + 1], (face & 0xFF) << 16 | (face & 0xFF00) | (face >> 16 & 0xFF));
}

TEST_F(PicturePageTest, TheIllustrationFollowsTheLayoutSettings) {
  Page();
  // Counted again with the page open, since the page's own pictures hold objects that must not be
  // taken for a leak.
  objects_ = GDI_LiveObjects();
  // The cases build on each other: each lists only the settings it changes and keeps the rest. The
  // third, for instance, still has 295 at 16 and 264 at 5 and changes only the column through 437.
  const struct {
    std::vector<std::pair<DDMID, uint32_t>> settings;
    int32_t id;  // 0: no picture
  } cases[] = {
      {{{321, 0}}, 5410},                                   // 1 page portrait
      {{{295, 16}, {264, 5}, {1337, 1}}, 5514},             // row 26
      {{{437, 2}}, 5547},                                   // its second column
      {{{437, 0}, {295, 32}, {264, 6}}, 5586},              // row 36
      {{{295, 3}}, 0},                                      // 3 pages
      {{{321, 1}, {296, 0x0202}, {1285, 0}}, 5590},         // tiled
      {{{321, 2}, {322, 0}, {446, 0}, {1328, 0}}, 5614},    // the third family, row 0
  };
  for (const auto& c : cases) {
    for (const auto& [id, value] : c.settings) Set(sheet_->working.devmode, id, value);
    int code = 0;
    const std::vector<PIC_TestImage> built = Built(PIC_IllustrationSource, 1186, &code);
    if (c.id == 0) {
      EXPECT_TRUE(built.empty());
      EXPECT_EQ(code, kPicMissing);
    } else {
      // Comparing the decoded images checks the size and the pixels, not just that some bitmap was
      // loaded.
      EXPECT_EQ(built, Resources({c.id})) << c.id;
    }
  }
  EXPECT_EQ(GDI_LiveObjects(), objects_);
}

TEST_F(PicturePageTest, LayersAreDrawnByTheirConditionsAtTheirPlaces) {
  Page();
  objects_ = GDI_LiveObjects();
  Set(sheet_->working.devmode, 270, 2);
  const std::vector<PIC_TestImage> layers = Built(PIC_LayerSource, 1187);
  // Record 2 (270 is 2), 4 (270 is not 1), 5 (none), 7 (a later clause),
  // 8 (one alternative) and 9 (none of no values).
  EXPECT_EQ(positions_, (std::vector<std::pair<int32_t, int32_t>>{{20, 12}, {20, 12}, {1, 2}, {5, 6}, {7, 8}, {9, 10}}));
  // Stops the test here if the count is wrong, as the lines below index the layers. Record 6,
  // placed at 3, 4, is left out because the second condition of its only clause fails.
  ASSERT_EQ(layers.size(), 6u);
  EXPECT_EQ(layers[0].width, 20);
  EXPECT_EQ(layers[0].height, 12);
  // Fills of the data file's picture specs away from their digits: the
  // 16-bit picture keeps five bits a channel.
  EXPECT_EQ(layers[0].pixels[8 * 20 + 1], 0x84C5FFu);
  // The images are stored row by row, 20 pixels wide: this is row 10, column 10, and the one above
  // is row 8, column 1.
  EXPECT_EQ(layers[1].pixels[10 * 20 + 10], 0xA0FFA0u);
  EXPECT_EQ(GDI_LiveObjects(), objects_);
  // Control 1310 sees only 4097-4368 and 5123.
  DDD_ELEMENT condition{};
  // One condition is used throughout and only its key changes, so the scope is seen to depend on
  // the key, the control and the flags.
  condition.key = 4096;
  EXPECT_FALSE(PIC_ConditionInScope(1310, 0, condition));
  condition.key = 4097;
  EXPECT_TRUE(PIC_ConditionInScope(1310, 0, condition));
  condition.key = 4114;
  EXPECT_TRUE(PIC_ConditionInScope(1187, 0, condition));
  // The flag takes out key 4114 for a control that otherwise accepts it.
  EXPECT_FALSE(PIC_ConditionInScope(1187, kPicSkip4114, condition));
}

TEST_F(PicturePageTest, ColourModeAndPaperPathLoadTheirBitmapsAtTheirPlaces) {
  Page();
  objects_ = GDI_LiveObjects();
  for (const auto& [id, value] : std::vector<std::pair<DDMID, uint32_t>>{{270, 1}, {271, 513}, {390, 0}, {293, 0}})
    Set(sheet_->working.devmode, id, value);
  EXPECT_EQ(Built(PIC_ColourModeSource, 1285), Resources({901}));
  // With 270 still at 1, this value of 271 has no bitmap of its own. The source then reports a
  // failure, unlike the illustration, which reports a missing picture.
  Set(sheet_->working.devmode, 271, 2);
  int code = 0;
  EXPECT_TRUE(Built(PIC_ColourModeSource, 1285, &code).empty());
  EXPECT_EQ(code, kPicFailed) << "no pair";
  // Settings 7, 328, 8, 342, 343, 437, 1329 and 445 of the first case.
  for (const auto& [id, value] : std::vector<std::pair<DDMID, uint32_t>>{
           {7, 1}, {328, 1}, {8, 5}, {342, 0}, {343, 0}, {437, 0}, {1329, 0}, {445, 0}})
    Set(sheet_->working.devmode, id, value);
  // Two bitmaps make up this picture. Built keeps the order of the table, so 7600 belongs to the
  // place 40, 19 and 7684 to 35, 14.
  EXPECT_EQ(Built(PIC_PathSource, 1527), Resources({7600, 7684}));
  EXPECT_EQ(positions_, (std::vector<std::pair<int32_t, int32_t>>{{40, 19}, {35, 14}}));
  EXPECT_EQ(GDI_LiveObjects(), objects_);
}

// The sample's palette entries after a build, against the resource's table.
std::vector<uint32_t> SampleColours(HWND page) {
  void* table = nullptr;
  HPALETTE palette = 0;
  EXPECT_EQ(PIC_ColourSampleSource(sys_GetResourceModule(), page, 1282, &table, &palette), kPicOk);
  std::vector<uint32_t> colours;
  PALETTEENTRY entries[256];
  // The function returns how many entries it copied. A missing palette gives 0 and so an empty
  // list, and entries is then never read.
  const UINT n = GetPaletteEntries(palette, 0, 256, entries);
  for (UINT i = 0; i < n; ++i)
    colours.push_back(uint32_t(entries[i].peRed) << 16 | uint32_t(entries[i].peGreen) << 8 | entries[i].peBlue);
  // The colours have been copied out by now, so table and palette can go before the return.
  PIC_FreeBitmapTable(static_cast<BITMAPENTRY*>(table));
  if (palette != 0) DeleteObject(palette);
  return colours;
}

TEST_F(PicturePageTest, TheColourSampleRecoloursItsRangesOnly) {
  const HWND page = Page();
  RSM_Bitmap sample;
  ASSERT_TRUE(RSM_GetBitmap(sys_GetResourceModule(), 373, &sample));
  // The stored colours are compared with the palette index by index, so the resource must have a
  // full table of 256.
  ASSERT_EQ(sample.colours.size(), 256u);
  const std::vector<uint32_t> stored(sample.colours.begin(), sample.colours.end());
  Set(sheet_->working.devmode, 270, 2);
  EXPECT_EQ(SampleColours(page), stored) << "balances 0";
  // Lists the indexes whose colour differs from the resource. It reads stored at the same index,
  // so the sample must not have more entries than the resource.
  const auto changed = [&](const std::vector<uint32_t>& now) {
    std::vector<int> out;
    for (size_t i = 0; i < now.size(); ++i)
      if (now[i] != stored[i]) out.push_back(int(i));
    return out;
  };
  Set(sheet_->working.devmode, 274, 50);
  for (int i : changed(SampleColours(page))) EXPECT_TRUE(i >= 2 && i <= 127) << i;
  // The loop above also passes when nothing has changed, so this asks for at least one recoloured
  // entry.
  EXPECT_FALSE(changed(SampleColours(page)).empty());
  // The first balance goes back to 0; otherwise its wider range, 2 to 127, would be mixed into the
  // check of 277, which may touch only 2 to 97.
  Set(sheet_->working.devmode, 274, 0);
  Set(sheet_->working.devmode, 1314, 1);
  Set(sheet_->working.devmode, 277, 50);
  for (int i : changed(SampleColours(page))) EXPECT_TRUE(i >= 2 && i <= 97) << i;
  Set(sheet_->working.devmode, 1314, 0);
  Set(sheet_->working.devmode, 277, 0);
  // From here on 270 is 1 and the sample is grey: red, green and blue must be equal over the whole
  // range 2 to 127.
  Set(sheet_->working.devmode, 270, 1);
  Set(sheet_->working.devmode, 274, 30);
  const std::vector<uint32_t> grey = SampleColours(page);
  for (int i = 2; i <= 127; ++i) EXPECT_TRUE((grey[i] >> 16) == (grey[i] & 255) && (grey[i] & 255) == (grey[i] >> 8 & 255)) << i;
  // Looks for the first entry that had differing red and blue in the resource and asks that it has
  // changed. Entries that were grey from the start prove nothing and are passed over.
  for (int i = 2; i <= 127; ++i)
    if (stored[i] >> 16 != (stored[i] & 255)) {
      EXPECT_NE(grey[i], stored[i]) << i;
      break;
    }
  Set(sheet_->working.devmode, 278, 50);
  // The same grey palette as before, with 274 still at 30, shows that 278 is not applied in this
  // mode.
  EXPECT_EQ(SampleColours(page), grey) << "278 has no effect in grey";
}

TEST_F(PicturePageTest, AColourSampleOfFewerColoursIsRecolouredWithinItsTable) {
  const HWND page = Page();
  // 64 colours: the ranges stop at the table's end.
  std::vector<uint8_t> dib(40 + 4 * 64 + 4 * 2, 0x30);
  // A bitmap of 4 by 2 pixels at 8 bits with 64 colours: 40 bytes of header, 256 of colour table
  // and 8 of pixels, 304 in all. Every byte after the header is 0x30, so a changed colour is easy
  // to see.
  BITMAPINFOHEADER h{40, 4, 2, 1, 8, BI_RGB, 0, 0, 0, 64, 0};
  std::memcpy(dib.data(), &h, sizeof h);
  COLOURSAMPLE sample{};
  ASSERT_TRUE(PIC_CheckDib(dib.data(), dib.size(), &sample.dib));
  // The copy holds just the header and the 64 colours, 296 bytes, with no pixels after them. A
  // recolouring that ran on to index 127 would write past its end.
  sample.copy = static_cast<uint8_t*>(GlobalAlloc(GPTR, 40 + 4 * 64));
  std::memcpy(sample.copy, dib.data(), 40 + 4 * 64);
  Set(sheet_->working.devmode, 274, 50);
  EXPECT_EQ(PIC_AdjustColourRange(page, &sample), kPicOk);
  // Entries are four bytes each after the 40-byte header, so entry 2 starts at byte 48. The
  // recoloured range begins there, and entry 0 lies before it.
  EXPECT_NE(sample.copy[40 + 4 * 2], 0x30) << "entry 2 recoloured";
  EXPECT_EQ(sample.copy[40], 0x30) << "entry 0 kept";
  GlobalFree(sample.copy);
}

TEST_F(PicturePageTest, CellsNameTheSettingsTheIllustrationShows) {
  const HWND page = Page();
  // The page's tooltip window is kept in the session by the kind of dialog. The tool queries at
  // the end of the test are sent to it.
  const HWND tip = CTX_GetChildList(&session_, kUiDlgPage);
  ASSERT_NE(tip, 0u);
  EXPECT_EQ(GetWindowLongW(GetDlgItem(page, 1186), GWL_EXSTYLE) & 512, 0);
  auto* record = static_cast<ILLUSTRATIONTIPS*>(CTX_GetIllustrationTips(&session_));
  ASSERT_NE(record, nullptr);
  Set(sheet_->working.devmode, 437, 0);
  // The record is filled from the devmode given here, so a changed setting shows in the slots only
  // after another fill.
  ASSERT_EQ(1, TIP_FillIllustrationTips(page, sheet_->working.devmode, record));
  EXPECT_EQ(std::u16string(record->slots[0].text), u"Orientation: Portrait");
  // Setting 320 at 9 names itself in slot 4; 3 adds nothing.
  EXPECT_EQ(record->slots[4].shown, 0u);
  Set(sheet_->working.devmode, 320, 9);
  ASSERT_EQ(1, TIP_FillIllustrationTips(page, sheet_->working.devmode, record));
  EXPECT_EQ(std::u16string(record->slots[4].text), u"Pages per sheet: Pages 9");
  // The fill also has to clear: slot 4 still holds the text for 9 at this point and must lose it.
  Set(sheet_->working.devmode, 320, 3);
  ASSERT_EQ(1, TIP_FillIllustrationTips(page, sheet_->working.devmode, record));
  EXPECT_EQ(record->slots[4].shown, 0u);
  // 10 names 320 too, but the model has no such option: the fill fails
  // and leaves no slot's earlier text.
  Set(sheet_->working.devmode, 320, 10);
  // Slot 0 had a text from the fill before, so finding every slot empty shows that a failed fill
  // leaves neither old nor half-finished texts.
  EXPECT_EQ(0, TIP_FillIllustrationTips(page, sheet_->working.devmode, record));
  for (const ILLUSTRATIONTIP& slot : record->slots) {
    EXPECT_EQ(slot.shown, 0u);
    EXPECT_EQ(slot.text[0], 0);
  }
  // Back to a value the fill accepts, because placing the tools has to succeed below.
  Set(sheet_->working.devmode, 320, 3);
  // Placed over the illustration: slot 0 at the anchor + (2, 0).
  CTLCALLCTX context{};
  CTX_InitCallCtx(&context, page, nullptr, kGroup, kCtlRefresh, kUiDlgPage);
  ASSERT_EQ(1, TIP_PlaceIllustrationTools(&context, 1186));
  const RECT anchor = Place(1186);
  TOOLINFOW info{};
  // The tooltip finds a tool by its window and id together, so both have to be set before the
  // query, as does the structure's size.
  info.cbSize = sizeof info;
  info.hwnd = page;
  info.uId = kTipFirstCell;
  ASSERT_NE(0, SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
  // The cells use page coordinates, the same as Place returns. Slot 0 is a square of 32 that
  // starts two pixels to the right of the illustration's edge.
  EXPECT_EQ(info.rect.left, anchor.left + 2);
  EXPECT_EQ(info.rect.top, anchor.top);
  EXPECT_EQ(info.rect.right - info.rect.left, 32);
  EXPECT_EQ(info.rect.bottom - info.rect.top, 32);
  // Masked, so that other flags on the tool do not matter as long as all of the cell flags are
  // set.
  EXPECT_EQ(info.uFlags & kTipCellFlags, kTipCellFlags);
  // Tool ids follow the slot numbers, so this is slot 4, which has no text while 320 is 3. Its
  // tool still exists, but with no width there is nothing to point at.
  info.uId = kTipFirstCell + 4;
  ASSERT_NE(0, SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(info.rect.right - info.rect.left, 0) << "an empty slot has an empty cell";
}

}  // namespace pic_page
