// The device sheet's outside tools and its option-list painter: the tool
// started as an argument vector under the model's registered key, the web
// page only for a plain address, and the tray rows drawn in their columns
// and read back from PNG with libpng.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/launch/Launch.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/window/Controls.h"
#include "platform/window/Paint.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PG_Fax.h"
#include "ui/pages/PG_OptionList.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/RUN_Tools.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_Png.h"

namespace pg_device_tools {

class ToolsTest : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(52);
    Start(&page, 1);
    page_ = UI_OpenTestPage(frame_, 517, DLG_Proc517, sheet_);
    ASSERT_NE(0u, page_);
    LNC_SetRecordOnly(true);
    LNC_ClearRequests();
  }
  void TearDown() override {
    LNC_SetRecordOnly(false);
    LNC_ClearRequests();
    for (HANDLE h : opened_) ClosePrinter(h);
    PG_PageFixture::TearDown();
  }
  std::u16string Text(UINT id) {
    char16_t text[261] = {};
    EXPECT_GT(sys_LoadString(id, text, 261), 0) << id;
    return text;
  }
  // The model's tool key and the tool's path under the base key.
  void RegisterTool(const std::u16string& path) {
    uint16_t error = 0;
    char16_t* model = ddd_GetModelName(model_, &error);
    ASSERT_NE(nullptr, model);
    const std::u16string key = Text(kRunToolKeyString) + Text(kRunToolModelString) + model;
    GlobalFree(model);
    HKEY made = 0;
    ASSERT_EQ(0, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &made, nullptr));
    RegCloseKey(made);
    ASSERT_EQ(0, RegCreateKeyExW(HKEY_LOCAL_MACHINE, Text(kRunToolKeyString).c_str(), 0, nullptr, 0, KEY_WRITE,
                                 nullptr, &made, nullptr));
    ASSERT_EQ(0, RegSetValueExW(made, Text(kRunToolValueString).c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(path.c_str()),
                                static_cast<DWORD>((path.size() + 1) * sizeof(char16_t))));
    RegCloseKey(made);
  }
  // The session's printer replaced by one of another name.
  void UsePrinter(const char16_t* name) {
    STO_PrinterSpec p{name, kSheetModel.driver, u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = 0;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, &all));
    opened_.push_back(h);
    session_.printer = h;
  }

  HWND page_ = 0;
  std::vector<HANDLE> opened_;
};

using Argv = std::vector<std::vector<std::string>>;

TEST_F(ToolsTest, TheToolGetsThePrinterNameAsOneArgument) {
  EXPECT_EQ(nullptr, RUN_ToolPath(page_));
  EXPECT_EQ(0, RUN_StartTool(page_));
  EXPECT_TRUE(LNC_Requests().empty());

  RegisterTool(u"/opt/vor/bin/vor-config");
  char16_t* path = RUN_ToolPath(page_);
  ASSERT_NE(nullptr, path);
  EXPECT_EQ(std::u16string(u"/opt/vor/bin/vor-config"), path);
  GlobalFree(path);
  const char16_t* kNames[] = {u"P1", u"My Printer", u"Say \"hi\" /X:1"};
  const char* kArguments[] = {"/L:P1", "/L:My Printer", "/L:Say \"hi\" /X:1"};
  for (size_t n = 0; n < 3; ++n) {
    LNC_ClearRequests();
    UsePrinter(kNames[n]);
    ASSERT_EQ(1, RUN_StartTool(page_)) << n;
    EXPECT_EQ((Argv{{"/opt/vor/bin/vor-config", kArguments[n]}}), LNC_Requests()) << n;
  }
}

TEST_F(ToolsTest, TheWebPageOpensOnlyForAPlainAddress) {
  const struct {
    const char16_t* address;
    const char* url;  // null: nothing opened
  } kCases[] = {{u"127.0.0.5", "http://127.0.0.5/"},
                {u"::1", "http://[::1]/"},
                {u"printer-3.example", "http://printer-3.example/"},
                {u"a/b@c", nullptr},
                {u"host/path", nullptr},
                {u"user@host", nullptr},
                {u"a\\b", nullptr},
                {u"two words", nullptr},
                {u"host:8080", nullptr},
                {u"", nullptr}};
  for (const auto& c : kCases) {
    static const char16_t* s_address = nullptr;
    s_address = c.address;
    const RUNDEVICEPROCS procs{[](HANDLE, DDD_MODEL*) { return false; },
                               [](HWND, DDD_MODEL*, const char16_t* const*, const char16_t*, char16_t* out) {
                                 std::char_traits<char16_t>::copy(out, s_address,
                                                                  std::char_traits<char16_t>::length(s_address) + 1);
                                 return 1;
                               }};
    LNC_ClearRequests();
    EXPECT_EQ(c.url != nullptr ? 1 : 0, RUN_OpenDeviceWebPageWith(page_, &procs)) << c.url;
    if (c.url != nullptr)
      EXPECT_EQ((Argv{{"xdg-open", c.url}}), LNC_Requests());
    else
      EXPECT_TRUE(LNC_Requests().empty());
  }
  // Until the device-communication library is there, no address is found.
  LNC_ClearRequests();
  EXPECT_EQ(0, RUN_OpenDeviceWebPage(page_));
  EXPECT_TRUE(LNC_Requests().empty());
}

TEST_F(ToolsTest, ALocalBidirectionalPrinterStartsItsTool) {
  const RUNDEVICEPROCS local{[](HANDLE, DDD_MODEL*) { return true; },
                             [](HWND, DDD_MODEL*, const char16_t* const*, const char16_t*, char16_t*) { return 0; }};
  EXPECT_EQ(0, RUN_OpenDeviceWebPageWith(page_, &local));
  RegisterTool(u"/opt/vor/bin/vor-config");
  EXPECT_EQ(1, RUN_OpenDeviceWebPageWith(page_, &local));
  EXPECT_EQ((Argv{{"/opt/vor/bin/vor-config", "/L:Printer"}}), LNC_Requests());
}

// ---- the option-list painter ------------------------------------------------------

constexpr uint32_t kTrayGroup = 6;
constexpr int32_t kTrayList = 1016;
constexpr CTLITEM k265[] = {{265, 0}};
const LISTDESC kTrayDesc{kListOptionRows, 0, 0, kListDrawProc, nullptr, CTL_PaintedListDraw, nullptr};
const CTLENTRY kTrayEntries[] = {{kTrayList, 1, k265, kCtlItemList, nullptr, &kTrayDesc, kUiNone, kUiNone, nullptr}};
const CTLGROUP kTrayCtlGroup{kTrayEntries, 1, 0, nullptr, nullptr, 0};
INT_PTR TrayProc(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, kTrayGroup, kUiDlgPage); }
const DLGDEF kTrayDialog{9185, TrayProc, kTrayGroup, kUiNone, 0, nullptr, 0};
const PAGEDEF kTrayPage{kTrayGroup, &kTrayCtlGroup, &kTrayDialog};

class PainterTest : public PG_PageFixture {
 protected:
  void TearDown() override {
    if (page_ != 0) {
      PSHNOTIFY reset{{page_, 0, PSN_RESET}, 0};
      SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset));
    }
    PG_PageFixture::TearDown();
  }
  void Open(const DmdReplacements& replacements) {
    const PAGEDEF* page = &kTrayPage;
    Start(&page, 1, replacements);
    page_ = UI_OpenTestPage(frame_, 9185, TrayProc, sheet_);
    ASSERT_NE(0u, page_);
    list_ = GetDlgItem(page_, kTrayList);
    ASSERT_NE(0u, list_);
    RECT columns{kPgColumnSecond, 0, kPgColumnThird, 0};
    MapDialogRect(page_, &columns);
    second_ = columns.left;
    third_ = columns.right;
  }
  // The list drawn and read back from its PNG.
  void Draw() {
    SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    InvalidateRect(list_, nullptr, 1);
    pixels_ = UI_RenderWindowPixels(list_, &width_, &height_);
    ASSERT_FALSE(pixels_.empty());
    RECT client{};
    GetClientRect(list_, &client);
    // The list's frame, two pixels, is drawn inside its client area.
    clientWidth_ = client.right - kFrame;
  }
  // Rows from the top inside the frame, one item height each.
  RECT Row(int n) {
    RECT client{};
    GetClientRect(list_, &client);
    const int height = static_cast<int>(SendMessageW(list_, LB_GETITEMHEIGHT, 0, 0));
    return RECT{kFrame, kFrame + n * height, client.right - kFrame, kFrame + (n + 1) * height};
  }
  uint32_t At(int x, int y) const { return pixels_[static_cast<size_t>(y * width_ + x)]; }
  // The rightmost x in [from, to) of row n with a pixel unlike the row's
  // background, -1 when none.
  int LastInk(int n, int from, int to) {
    const RECT r = Row(n);
    const uint32_t paper = At(clientWidth_ - 1, r.top + 1);
    int last = -1;
    for (int y = r.top; y < r.bottom && y < height_ - kFrame; ++y)
      for (int x = from; x < to && x < clientWidth_; ++x)
        if (At(x, y) != paper) last = x > last ? x : last;
    return last;
  }
  bool Inked(int n, int from, int to) { return LastInk(n, from, to) >= 0; }
  int RowOf(const char16_t* text) {
    return static_cast<int>(SendMessageW(list_, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(text)));
  }

  HWND page_ = 0, list_ = 0;
  int second_ = 0, third_ = 0;
  std::vector<uint32_t> pixels_;
  static constexpr int kFrame = 2;
  int width_ = 0, height_ = 0, clientWidth_ = 0;
};

TEST_F(PainterTest, ATrayRowShowsItsIconAndCustomPaperName) {
  Open({});
  // Tray 1's media is custom paper 1, whose name is set; tray 2's media
  // has no custom name and no option name.
  const std::u16string name = u"Heavy card";
  const char16_t* text = name.c_str();
  ASSERT_EQ(DMA_OK, dma_SetValueEx(6401, sheet_->working.devmode, sheet_->working.settings, 6,
                                   static_cast<uint32_t>(2 * (name.size() + 1)), &text));
  const uint16_t media = 13;
  ASSERT_EQ(DMA_OK, dma_SetValueEx(6175, sheet_->working.devmode, sheet_->working.settings, 3, 2, &media));
  Draw();
  const int tray1 = RowOf(u"Tray 1"), tray2 = RowOf(u"Tray 2");
  ASSERT_GE(tray1, 0);
  ASSERT_GE(tray2, 0);
  // The icon stands at the second column, the custom name at the third.
  EXPECT_TRUE(Inked(tray1, second_, second_ + 16));
  EXPECT_FALSE(Inked(tray1, second_ - 4, second_));
  EXPECT_TRUE(Inked(tray1, third_, clientWidth_));
  EXPECT_TRUE(Inked(tray2, second_, second_ + 16));
  EXPECT_FALSE(Inked(tray2, third_, clientWidth_));
}

TEST_F(PainterTest, ATextWiderThanItsColumnEndsWithTheEllipsis) {
  const std::string longName = "Manual feed for the heaviest envelopes and cards";
  Open({{"\"Manual feed\" 0 0 0 [ ] [ ] (3 3)", "\"" + longName + "\" 0 0 0 [ ] [ ] (3 99)"}});
  Draw();
  const std::u16string wide(longName.begin(), longName.end());
  const int row = RowOf(wide.c_str());
  ASSERT_GE(row, 0);
  // Tray 99 has no row in the tray table: only the first column is drawn,
  // and its ink stops before the second column.
  const int last = LastInk(row, 0, clientWidth_);
  ASSERT_GE(last, 0);
  EXPECT_LT(last, second_);
  // The same row drawn by an independent model: the longest head of the
  // text that fits with string 477 after it, measured as one extent.
  char16_t ellipsis[8] = {};
  ASSERT_GT(sys_LoadString(kPgEllipsisString, ellipsis, 8), 0);
  const HDC dc = GetDC(list_);
  const RECT r = Row(row);
  std::u16string head = wide, shown = wide;
  SIZE size{};
  const int textX = r.left + UTL_ScaleToDpi(dc, 4, LOGPIXELSX);
  for (;;) {
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    if (textX + size.cx <= r.left + second_ || head.empty()) break;
    head.pop_back();
    shown = head + ellipsis;
  }
  ReleaseDC(list_, dc);
  ASSERT_NE(wide, shown);
  EXPECT_NE(std::u16string::npos, shown.find(ellipsis));
  EXPECT_NEAR(textX + size.cx - 1, last, 2);
}

// Device classes 3 and 4 show, for a source without a tray row, the output
// tray (values 4 and 260) or the job handling (value 7) at the third
// column; other classes show nothing there.
class SecondColumnTest : public PainterTest, public testing::WithParamInterface<int> {};

TEST_P(SecondColumnTest, SourcesWithoutATrayRowShowTheirSecondSettingOnClasses3And4) {
  const int deviceClass = GetParam();
  const bool shown = deviceClass == 3 || deviceClass == 4;
  // The model stores the class less one.
  Open({{"section 23 0", "section 23 " + std::to_string(deviceClass - 1)},
        {"\"Tray 2\" 0 0 0 [ ] [ ] (3 2)", "\"Tray 2\" 0 0 0 [ ] [ ] (3 4)"},
        {"\"Manual feed\" 0 0 0 [ ] [ ] (3 3)", "\"Manual feed\" 0 0 0 [ ] [ ] (3 7)"}});
  const uint16_t output = 2, handling = 7;
  ASSERT_EQ(DMA_OK, dma_SetValueEx(388, sheet_->working.devmode, sheet_->working.settings, 3, 2, &output));
  ASSERT_EQ(DMA_OK, dma_SetValueEx(453, sheet_->working.devmode, sheet_->working.settings, 3, 2, &handling));
  Draw();
  const struct {
    const char16_t* row;
    const char16_t* third;
  } kRows[] = {{u"Tray 2", u"Output 2"}, {u"Manual feed", u"Store"}};
  const HDC dc = GetDC(list_);
  for (const auto& r : kRows) {
    const int row = RowOf(r.row);
    ASSERT_GE(row, 0);
    // Nothing at the second column: a source without a tray row has no
    // feed or paper.
    EXPECT_FALSE(Inked(row, second_, third_));
    const int last = LastInk(row, third_, clientWidth_);
    if (!shown) {
      EXPECT_LT(last, 0);
      continue;
    }
    SIZE size{};
    const std::u16string text = r.third;
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    EXPECT_NEAR(Row(row).left + third_ + size.cx - 1, last, 2);
  }
  ReleaseDC(list_, dc);
}

INSTANTIATE_TEST_SUITE_P(DeviceClasses, SecondColumnTest, testing::Values(1, 3, 4));

}  // namespace pg_device_tools
