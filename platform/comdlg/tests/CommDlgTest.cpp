// The file and colour dialogs answered from the queue, through the library
// loaded by its system name.
#include <gtest/gtest.h>

#include <string>

#include "platform/comdlg/CommDlg.h"
#include "platform/dynload/DynLoad.h"

namespace {

using GetFileFn = BOOL (*)(OPENFILENAMEW*);
using ErrorFn = DWORD (*)();

// Drives the file and colour choosers without a screen: a test queues an answer, calls the dialog,
// then checks the caller's record, the error value and the logged request. The file test reaches
// the open dialog through pointers looked up by name, while the save and colour dialogs are called
// directly. Queue and log are shared by the whole process, so a test resets them before it counts
// requests.
TEST(FileDialog, AnswersFitOrAreRefusedAndCancelIsNoError) {
  HMODULE m = LoadLibraryA("COMDLG32.DLL");
  ASSERT_NE(m, nullptr);
  auto open = reinterpret_cast<GetFileFn>(GetProcAddress(m, "GetOpenFileNameW"));
  auto error = reinterpret_cast<ErrorFn>(GetProcAddress(m, "CommDlgExtendedError"));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(error, nullptr);

  struct Case {
    const char* what;
    bool cancel;
    std::u16string path;
    DWORD maxFile;
    BOOL ok;
    DWORD err;
  };
  // The path has 14 characters and needs a 15th for its NUL, so 15 fits and 14 is refused. Its
  // name starts at index 8, after "/home/u/", and the extension at 11, after "wm.".
  const Case cases[] = {
      {"fits exactly", false, u"/home/u/wm.bmp", 15, 1, 0},
      {"one short", false, u"/home/u/wm.bmp", 14, 0, FNERR_BUFFERTOOSMALL},
      {"cancel", true, u"", 260, 0, 0},
  };
  for (const Case& c : cases) {
    // Without the reset the log would grow from case to case and the check for one request would
    // fail.
    CDLG_Reset();
    if (c.cancel) {
      CDLG_AnswerCancel();
    } else {
      CDLG_AnswerPath(c.path);
    }
    // The array is larger than any limit in the table, so nMaxFile alone decides what fits.
    char16_t buffer[260] = u"old";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // The written final NUL and the literal's own one form the double NUL that ends a filter list.
    ofn.lpstrFilter = u"Bitmaps\0*.bmp\0All\0*.*\0";
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = c.maxFile;
    ofn.lpstrInitialDir = u"/home/u";
    ofn.lpstrTitle = u"Pick";
    ofn.Flags = 0x1000;
    EXPECT_EQ(open(&ofn), c.ok) << c.what;
    EXPECT_EQ(error(), c.err) << c.what;
    if (c.ok != 0) {
      EXPECT_EQ(std::u16string(buffer), c.path) << c.what;
      EXPECT_EQ(ofn.nFileOffset, 8) << c.what;
      EXPECT_EQ(ofn.nFileExtension, 11) << c.what;
    }
    const auto r = CDLG_Requests();
    ASSERT_EQ(r.size(), 1u) << c.what;
    EXPECT_EQ(r[0].kind, "open");
    EXPECT_EQ(r[0].filter, u"Bitmaps|*.bmp|All|*.*");
    EXPECT_EQ(r[0].initialDir, u"/home/u");
    EXPECT_EQ(r[0].title, u"Pick");
    EXPECT_EQ(r[0].flags, 0x1000u);
  }
  // Nothing queued is a cancel; a wrong size is an error of its own.
  CDLG_Reset();
  char16_t buffer[8] = u"";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = 8;
  EXPECT_EQ(GetSaveFileNameW(&ofn), 0);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  ofn.lStructSize = 12;
  EXPECT_EQ(GetSaveFileNameW(&ofn), 0);
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  EXPECT_NE(FreeLibrary(m), 0);
}

TEST(ColourDialog, AnswerSetsTheColourAndKeepsTheCustomOnes) {
  CDLG_Reset();
  COLORREF custom[16];
  for (int i = 0; i < 16; ++i) custom[i] = static_cast<COLORREF>(i * 0x010101);
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.rgbResult = 0x00112233;
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  CDLG_AnswerColour(0x00FF8000);
  EXPECT_EQ(ChooseColorW(&cc), 1);
  EXPECT_EQ(cc.rgbResult, 0x00FF8000u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(custom[i], static_cast<COLORREF>(i * 0x010101));
  CDLG_AnswerCancel();
  EXPECT_EQ(ChooseColorW(&cc), 0);
  // A cancel leaves the colour from the earlier answer in place.
  EXPECT_EQ(cc.rgbResult, 0x00FF8000u);
  const auto r = CDLG_Requests();
  ASSERT_EQ(r.size(), 2u);
  // The log holds the colour passed in, although rgbResult has been overwritten since.
  EXPECT_EQ(r[0].initialColour, 0x00112233u);
  EXPECT_EQ(r[0].flags, CC_RGBINIT | CC_FULLOPEN);
  EXPECT_TRUE(r[0].answered);
  EXPECT_FALSE(r[1].answered);
  cc.lpCustColors = nullptr;
  EXPECT_EQ(ChooseColorW(&cc), 0);
  EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
}

}  // namespace
