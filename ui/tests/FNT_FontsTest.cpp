// The font options explanation of sub-dialog 869 (the three strings joined
// by line feeds within 770 characters, a long first string keeping the
// others out) and the font substitution dialog 513 over the computer's
// first three TrueType faces A, B and C and two printer fonts, with the
// stored table {A -> the second printer font, C -> a font the model
// lacks}; each dialog drawn and read back with libpng.  The table OK
// writes is read back by the print-time reader and by the rendering
// driver, libvorgfx.so, enabling a device context for the printer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gfx/pdev/PDEV_Record.h"
#include "platform/gdi/GdiEngine.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Controls.h"
#include "platform/window/Paint.h"
#include "settings/store/PDB_Blob.h"
#include "settings/sys/SYS_Misc.h"
#include "tools/gfxplay/GP_Player.h"
#include "ui/pages/FNT_Fonts.h"
#include "ui/pages/PG_Page13.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_Png.h"

namespace fnt_fonts {

std::u16string Joined(const std::u16string& a, const std::u16string& b, const std::u16string& c) {
  std::vector<char16_t> out(kFntTextChars + 8, u'#');
  FNT_FontOptionsText(a.c_str(), b.c_str(), c.c_str(), out.data());
  return out.data();
}

TEST(FontOptionsText, EachAppendCountsItsLineFeedAndTerminatorAgainstTheRoom) {
  const std::u16string x(10, u'x'), y(10, u'y');
  EXPECT_EQ(Joined(u"Name", u"Width", u"Length"), u"Name\nWidth\nLength");
  // 758 + 1 + 10 + 1 fills the room exactly; the third no longer fits.
  EXPECT_EQ(Joined(std::u16string(758, u'a'), x, y), std::u16string(758, u'a') + u"\n" + x);
  // 759 + 10 is below the room, but not with the feed and the terminator.
  EXPECT_EQ(Joined(std::u16string(759, u'a'), x, y), std::u16string(759, u'a'));
  // A long first string suppresses both, whatever the others' lengths.
  const std::u16string whole = Joined(std::u16string(800, u'a'), x, y);
  EXPECT_EQ(whole, std::u16string(kFntTextChars - 1, u'a'));
  // A second string too long to go in still counts against the third.
  EXPECT_EQ(Joined(std::u16string(300, u'a'), std::u16string(469, u'b'), u"c"), std::u16string(300, u'a'));
  EXPECT_EQ(Joined(std::u16string(300, u'a'), std::u16string(600, u'b'), u"c"), std::u16string(300, u'a'));
  for (size_t lead : {0u, 1u, 500u, 760u, 769u, 770u, 1000u})
    for (size_t second : {0u, 255u, 256u})
      EXPECT_LT(Joined(std::u16string(lead, u'a'), std::u16string(second, u'b'), std::u16string(256, u'c')).size(),
                kFntTextChars)
          << lead << " " << second;
}

class FontOptionsDialogTest : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(13);
    Start(&page, 1);
  }
};

TEST_F(FontOptionsDialogTest, TheDialogShowsTheJoinedStringsAndIsDrawn) {
  const HWND dialog = SubDialog(869, DLG_Proc869, 4);
  ASSERT_NE(0u, dialog);
  char16_t text[kFntTextChars] = {};
  GetDlgItemTextW(dialog, kFntExplanation, text, static_cast<int>(kFntTextChars));
  // The module's three strings, a line each.
  std::u16string lines;
  for (const UINT id : {kFntStrLead, kFntStrSecond, kFntStrThird}) {
    char16_t line[256] = {};
    ASSERT_GT(LoadStringW(CTX_ResModule(), id, line, 256), 0) << id;
    lines += (lines.empty() ? u"" : u"\n") + std::u16string(line);
  }
  EXPECT_EQ(std::u16string(text), lines);
  EXPECT_FALSE(UI_RenderAndRead(dialog, "fonts-869.png").empty());
}

// Two printer fonts, each standing in for one face by its alias.
const DmdReplacements kPrinterFonts{
    {"\n# ---- presets",
     "\nrecord 11 20601 main 20601 \"PrnOne\" \"Printer One\" [ \"Vor Alias One\" ] [ ] x:01 7 [ ]\n"
     "record 11 20602 main 20602 \"PrnTwo\" \"Printer Two\" [ \"Vor Alias Two\" ] [ ] x:01 7 [ ]\n# ---- presets"}};

std::u16string Pairs(const char16_t* table) {
  std::u16string out;
  for (const char16_t* p = table; p != nullptr && *p != 0;) {
    const std::u16string key = p;
    p += key.size() + 1;
    const std::u16string value = p;
    p += value.size() + 1;
    out += key + u"=" + value + u";";
  }
  return out;
}

class FontSubstitutionTest : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(5);
    Start(&page, 1, kPrinterFonts);
    if (HasFatalFailure()) return;
    ASSERT_EQ(1, FNT_BuildFontList(&session_));
    const auto* state = static_cast<const FNTSTATE*>(session_.fontSubState);
    if (state->fontCount < 3) GTEST_SKIP() << "fewer than three TrueType faces";
    for (int i = 0; i < 3; ++i) faces_[i] = state->fonts[i].name;
    FNT_FreeFontState(&session_);
    const std::u16string stored = faces_[0] + u'\0' + u"PrnTwo" + u'\0' + faces_[2] + u'\0' + u"Missing" + u'\0';
    ASSERT_NE(0, pdb_WriteFontSubTable(printer_, nullptr, stored.c_str()));
  }
  HWND Open() {
    const HWND dialog = SubDialog(513, DLG_Proc513, 23);
    EXPECT_NE(0u, dialog);
    return dialog;
  }
  std::u16string Row(HWND dialog, int row) {
    char16_t text[256] = {};
    SendDlgItemMessageW(dialog, kFntFontList, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    return text;
  }
  void Command(HWND dialog, int32_t id, WORD code) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code), static_cast<LPARAM>(GetDlgItem(dialog, id)));
    WND_PumpMessages();
  }
  static void Click(HWND dialog, int32_t id) {
    EXPECT_TRUE(CTL_Click(GetDlgItem(dialog, id))) << id;
    WND_PumpMessages();
  }
  // The stored table as a reader opening the printer afresh finds it.
  std::u16string Stored() {
    HANDLE reader = 0;
    EXPECT_TRUE(OpenPrinterW(u"Printer", &reader, nullptr));
    char16_t* table = usr_GetFontSubTable(reader);
    const std::u16string pairs = Pairs(table);
    GlobalFree(table);
    ClosePrinter(reader);
    return pairs;
  }
  // The table the rendering driver's device context for the printer holds.
  static std::u16string DriverTable() {
    // Not closed: the driver keeps its process-wide state until the end.
    void* lib = dlopen(VORGFX_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(nullptr, lib) << dlerror();
    if (lib == nullptr) return u"(no driver)";
    const auto enableDriver = reinterpret_cast<BOOL (*)(ULONG, ULONG, DRVENABLEDATA*)>(dlsym(lib, "DrvEnableDriver"));
    DRVENABLEDATA table{};
    if (enableDriver == nullptr || !enableDriver(DDI_DRIVER_VERSION_NT5, sizeof table, &table)) return u"(not enabled)";
    const HDEV device = GDI_CreateDevice(&table);
    using EnablePdev = DHPDEV (*)(DEVMODEW*, char16_t*, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV,
                                  char16_t*, HANDLE);
    const auto enable = reinterpret_cast<EnablePdev>(GDI_DriverFunction(device, INDEX_DrvEnablePDEV));
    const auto disable = reinterpret_cast<void (*)(DHPDEV)>(GDI_DriverFunction(device, INDEX_DrvDisablePDEV));
    HANDLE printer = 0;
    EXPECT_TRUE(OpenPrinterW(u"Printer", &printer, nullptr));
    bool fromStore = false;
    std::vector<uint8_t> devmode = GP_MakeDevmodeExt(printer, u"Printer", &fromStore);
    EXPECT_TRUE(fromStore);
    std::vector<ULONG> caps(0x200 / sizeof(ULONG));
    DEVINFO info{};
    char16_t name[] = u"Printer";
    // The driver finds its own libraries beside its file, not in the test's
    // resource folder; it keeps the folder of its first look.
    const std::string driver = VORGFX_PATH;
    SYSI_SetModuleDirectory(driver.substr(0, driver.rfind('/') + 1));
    const DHPDEV pdev = enable == nullptr || disable == nullptr
                            ? nullptr
                            : enable(reinterpret_cast<DEVMODEW*>(devmode.data()), nullptr, 0, nullptr, 0x200,
                                     caps.data(), sizeof info, &info, device, name, printer);
    SYSI_SetModuleDirectory(Folder());
    std::u16string pairs = u"(no device context)";
    if (pdev != nullptr) {
      pairs = Pairs(static_cast<const GFXPDEV*>(pdev)->fontSubTable);
      disable(pdev);
    }
    ClosePrinter(printer);
    GDI_DeleteDevice(device);
    reinterpret_cast<void (*)()>(dlsym(lib, "DrvDisableDriver"))();
    return pairs;
  }
  const FNTSTATE* State() const { return static_cast<const FNTSTATE*>(session_.fontSubState); }

  std::u16string faces_[3];
};

TEST_F(FontSubstitutionTest, RowsShowTheStoredSubstitutesAndOkWritesTheEditedTable) {
  const HWND dialog = Open();
  ASSERT_NE(0u, dialog);
  EXPECT_EQ(Row(dialog, 0), faces_[0] + u"\tPrnTwo");
  EXPECT_EQ(Row(dialog, 1), faces_[1] + u"\t(no substitute)");
  // A substitute the model lacks shows as none.
  EXPECT_EQ(Row(dialog, 2), faces_[2] + u"\t(no substitute)");
  EXPECT_EQ(3, SendDlgItemMessageW(dialog, kFntPrinterFonts, CB_GETCOUNT, 0, 0));
  EXPECT_NE(0, IsWindowEnabled(GetDlgItem(dialog, kFntPrinterFonts)));
  EXPECT_FALSE(UI_RenderAndRead(dialog, "fonts-513.png").empty());
  // A double click on the last printer font wraps to none and drops the pair.
  SendDlgItemMessageW(dialog, kFntFontList, LB_SETCURSEL, 0, 0);
  Command(dialog, kFntFontList, LBN_DBLCLK);
  EXPECT_EQ(Row(dialog, 0), faces_[0] + u"\t(no substitute)");
  EXPECT_EQ(Pairs(State()->table), faces_[2] + u"=Missing;");
  // The second face takes the first printer font from the combo box.
  SendDlgItemMessageW(dialog, kFntFontList, LB_SETCURSEL, 1, 0);
  Command(dialog, kFntFontList, LBN_SELCHANGE);
  SendDlgItemMessageW(dialog, kFntPrinterFonts, CB_SETCURSEL, 1, 0);
  Command(dialog, kFntPrinterFonts, CBN_SELCHANGE);
  EXPECT_EQ(Row(dialog, 1), faces_[1] + u"\tPrnOne");
  Click(dialog, kFntOk);
  EXPECT_EQ(nullptr, session_.fontSubState);
  EXPECT_EQ(Stored(), faces_[2] + u"=Missing;" + faces_[1] + u"=PrnOne;");
  EXPECT_EQ(DriverTable(), faces_[2] + u"=Missing;" + faces_[1] + u"=PrnOne;");
}

TEST_F(FontSubstitutionTest, TheDefaultsButtonTakesTheModelsTable) {
  const HWND dialog = Open();
  ASSERT_NE(0u, dialog);
  Click(dialog, kFntDefaults);
  char16_t* model = ddd_BuildFontSubTable(model_);
  EXPECT_EQ(Pairs(State()->table), Pairs(model));
  EXPECT_EQ(Pairs(model), u"Vor Alias One=PrnOne;Vor Alias Two=PrnTwo;");
  GlobalFree(model);
  Click(dialog, kFntCancel);
  EXPECT_EQ(nullptr, session_.fontSubState);
  // Cancel writes nothing.
  EXPECT_EQ(Stored(), faces_[0] + u"=PrnTwo;" + faces_[2] + u"=Missing;");
}

TEST_F(FontSubstitutionTest, WithoutPermissionNothingChangesAndWithoutWriteAccessNothingIsStored) {
  session_.permission = 0;
  HWND dialog = Open();
  ASSERT_NE(0u, dialog);
  EXPECT_EQ(0, IsWindowEnabled(GetDlgItem(dialog, kFntPrinterFonts)));
  // The table cannot change, but the dialog can still be closed.
  EXPECT_EQ(0, IsWindowEnabled(GetDlgItem(dialog, kFntDefaults)));
  SendDlgItemMessageW(dialog, kFntFontList, LB_SETCURSEL, 0, 0);
  Command(dialog, kFntFontList, LBN_DBLCLK);
  EXPECT_EQ(Row(dialog, 0), faces_[0] + u"\tPrnTwo");
  Click(dialog, kFntCancel);
  // A user who may only print: OK stores nothing and says nothing.
  session_.permission = 1;
  STO_Reset();
  ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(u"Printer", STO_UserId(), PRINTER_ACCESS_USE));
  STO_Reset();
  dialog = Open();
  ASSERT_NE(0u, dialog);
  SendDlgItemMessageW(dialog, kFntFontList, LB_SETCURSEL, 0, 0);
  Command(dialog, kFntFontList, LBN_DBLCLK);
  MSGB_Clear();
  Click(dialog, kFntOk);
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(Stored(), faces_[0] + u"=PrnTwo;" + faces_[2] + u"=Missing;");
}

}  // namespace fnt_fonts
