// Resource texts and boxes, numbers, display scaling, character tables,
// units and the font list of the interface's small services.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "ui/CTX_Sheet.h"
#include "ui/UTL_Text.h"

namespace {

// Each test here starts from the same state: the resource directory is set, a resource module has
// been found and the record of shown message boxes is empty. The record is cleared again
// afterwards, so a test that counts boxes sees only its own.
class UtlTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SYSI_SetModuleDirectory(VORRES_DIR);
    sys_ForgetModuleDirectory();
    // A fatal failure in SetUp keeps the test body from running, so a missing resource module is
    // reported here and not as a string of wrong texts.
    ASSERT_NE(nullptr, sys_GetResourceModule());
    MSGB_Clear();
  }
  void TearDown() override { MSGB_Clear(); }
};

// Takes ownership of a text handed out by the services: copies it, then releases it with
// GlobalFree. Null becomes an empty string, so tests that care about null compare the pointer
// itself. The caller's pointer still holds the freed address afterwards.
std::u16string Take(char16_t* text) {
  std::u16string s = text != nullptr ? text : u"";
  GlobalFree(text);
  return s;
}

// The accepted range runs from the lowest signed to the highest unsigned 32-bit value, and the
// result is stored as the same bits: 4294967295 comes back as -1. The sign is not counted as a
// digit, but leading zeros are, so eleven digits worth 1 are refused.
TEST_F(UtlTextTest, ParseLongTakesTenDigitsWithinThirtyTwoBits) {
  struct Case {
    const char* text;
    int ok;
    int32_t value;
  };
  const Case cases[] = {
      {"4294967295", 1, -1},           {"-2147483648", 1, INT32_MIN}, {"+17", 1, 17},  {"0", 1, 0},
      {"-0", 1, 0},                    {"4294967296", 0, 0},          {"+4294967296", 0, 0},
      {"-2147483649", 0, 0},           {"12a", 0, 0},                 {"", 0, 0},     {"-", 0, 0},
      {"00000000001", 0, 0},           {" 1", 0, 0},
  };
  for (const Case& c : cases) {
    // The refused rows expect 0, so this odd start value shows that the parser writes its output
    // even when it fails.
    int32_t v = 12345;
    EXPECT_EQ(c.ok, UTL_ParseLong(c.text, &v)) << c.text;
    EXPECT_EQ(c.value, v) << c.text;
  }
}

// The value is an integer with the point moved left: 1234 with three decimals is 1.234. Read as
// unsigned, -5 is 4294967291 and gives 42949672.91. The two rows for 500 differ only in flag
// 0x100, which drops a fraction of zeros.
TEST_F(UtlTextTest, FixedPointTexts) {
  struct Case {
    uint32_t decimals;
    int signedValue;
    uint32_t flags;
    int32_t value;
    const char16_t* text;  // null: refused
  };
  const Case cases[] = {
      {2, 1, 0x40, -5, u"-0.05"},  {2, 0, 0x140, 500, u"5"},    {2, 0, 0x40, 500, u"5.00"},
      {1, 1, 0x140, -25, u"-2.5"}, {3, 0, 0x40, 1234, u"1.234"}, {2, 0, 0x40, -5, u"42949672.91"},
      {0, 0, 0x40, 7, u"7"},       {2, 1, 0, 5, nullptr},
  };
  for (const Case& c : cases) {
    char16_t* text = nullptr;
    EXPECT_EQ(c.text != nullptr ? 1 : 0, UTL_FixedPointText(&text, c.decimals, c.signedValue, c.flags, c.value));
    if (c.text != nullptr) {
      EXPECT_EQ(std::u16string(c.text), Take(text)) << c.value;
    } else {
      EXPECT_EQ(nullptr, text);
    }
  }
}

// Direction 0 turns a stored value into the shown one, direction 1 goes back. For 393 the shown
// number is an exponent: -3 stands for 256, and 255 and 257 already fall on the neighbouring steps
// -4 and -2. For 268 the factor is ten. Results beyond the range are clamped, to a limit that
// depends on the type, and an id without scaling returns 0 with the value copied unchanged.
TEST_F(UtlTextTest, DisplayScaling) {
  struct Case {
    int direction;
    DDMID id;
    uint16_t type;
    int64_t in;
    int scaled;
    int64_t out;
  };
  const Case cases[] = {
      {0, 393, DMA_TYPE_ULONG, 256, 1, -3},          {1, 393, DMA_TYPE_ULONG, -3, 1, 256},
      {0, 393, DMA_TYPE_ULONG, 255, 1, -4},          {1, 393, DMA_TYPE_ULONG, -5, 1, 128},
      {0, 393, DMA_TYPE_ULONG, 257, 1, -2},          {1, 392, DMA_TYPE_ULONG, 0, 1, 8},
      {1, 394, DMA_TYPE_ULONG, 12, 1, 0x80000000},   {1, 394, DMA_TYPE_ULONG, 13, 1, 0xFFFFFFFF},
      {1, 394, DMA_TYPE_ULONG, 1000, 1, 0xFFFFFFFF}, {0, 394, DMA_TYPE_ULONG, 0xFFFFFFFF, 1, 13},
      {0, 392, DMA_TYPE_ULONG, 0xFFFFFFFF, 1, 29},   {1, 394, DMA_TYPE_LONG, 13, 1, 0x7FFFFFFF},
      {1, 268, DMA_TYPE_SHORT, -19, 1, -190},        {0, 268, DMA_TYPE_SHORT, -190, 1, -19},
      {1, 1856, DMA_TYPE_USHORT, 7000, 1, 65535},    {1, 1856, DMA_TYPE_SHORT, -7000, 1, -32768},
      {1, 300, DMA_TYPE_SHORT, 77, 0, 77},
  };
  for (const Case& c : cases) {
    // Width follows the id, not the type passed. The 1856 rows say SHORT or USHORT yet move four
    // bytes, so -32768 must come back sign-extended as 0xFFFF8000.
    const bool wide = (c.id >= 392 && c.id <= 403) || c.id == 1856;
    // The 0xAA filling makes a write beyond a two-byte setting visible in the last check.
    uint8_t in[4] = {}, out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    const auto v = static_cast<uint32_t>(c.in);
    std::memcpy(in, &v, wide ? 4 : 2);
    EXPECT_EQ(c.scaled, UTL_ScaleForDisplay(c.direction, c.id, c.type, in, out)) << c.id << " " << c.in;
    uint32_t got = 0;
    std::memcpy(&got, out, wide ? 4 : 2);
    const uint32_t want = wide ? static_cast<uint32_t>(c.out) : static_cast<uint16_t>(c.out);
    EXPECT_EQ(want, got) << c.id << " " << c.in;
    if (!wide) {
      EXPECT_EQ(0xAAAA, out[2] | out[3] << 8) << "nothing past the setting's width";
    }
  }
}

TEST_F(UtlTextTest, MessageBoxCaptionsAndMessages) {
  // With kUiNone the literal text is used in place of a resource id. A null caption is accepted
  // here, unlike a caption id that cannot be found.
  EXPECT_EQ(IDOK, UTL_ResMessageBox(0, kUiNone, nullptr, MB_OK, kUiNone, u"plain"));
  EXPECT_EQ(IDOK, UTL_ResMessageBox(0, 265, nullptr, MB_OK | MB_ICONWARNING, 706, nullptr));
  // A missing message or caption shows nothing.
  EXPECT_EQ(-1, UTL_ResMessageBox(0, kUiNone, u"caption", MB_OK, kUiNone, nullptr));
  EXPECT_EQ(-1, UTL_ResMessageBox(0, kUiNone, u"caption", MB_OK, 60001, nullptr));
  EXPECT_EQ(-1, UTL_ResMessageBox(0, 60001, nullptr, MB_OK, kUiNone, u"text"));
  const auto shown = MSGB_Shown();
  // Five calls were made, but the three that returned -1 must leave no entry.
  ASSERT_EQ(2u, shown.size());
  EXPECT_EQ(u"plain", shown[0].text);
  EXPECT_EQ(u"", shown[0].caption) << "the system's default caption";
  // The box shows the resource text as it stands, placeholders included; filling them in is the
  // work of UTL_FormatResString.
  EXPECT_EQ(u"%s: %s", shown[1].text);
  EXPECT_EQ(u"Settings Conflict", shown[1].caption);
  EXPECT_EQ(MB_OK | MB_ICONWARNING, shown[1].type);
}

TEST_F(UtlTextTest, FormattedResourceStringsFitOrAreRefused) {
  char16_t* text = nullptr;
  // A maximum of 0 sets no limit of zero characters: the nine-character result is still delivered.
  ASSERT_EQ(1, UTL_FormatResString(nullptr, &text, 0, 706, u"Paper", u"A4"));
  EXPECT_EQ(u"Paper: A4", Take(text));
  // "Paper: A4" is 9 characters: it needs a maximum of 11.
  EXPECT_EQ(0, UTL_FormatResString(nullptr, &text, 10, 706, u"Paper", u"A4"));
  // The pointer still held the address freed by Take, so null proves that a refused call resets
  // the output itself.
  EXPECT_EQ(nullptr, text);
  ASSERT_EQ(1, UTL_FormatResString(nullptr, &text, 11, 706, u"Paper", u"A4"));
  EXPECT_EQ(u"Paper: A4", Take(text));
  EXPECT_EQ(0, UTL_FormatResString(nullptr, &text, 0, 60001));
  EXPECT_EQ(nullptr, text);
}

TEST_F(UtlTextTest, CharacterTables) {
  uint8_t bytes[8] = {};
  // Runs of blanks and tabs separate the numbers and either letter case is read. The comma ends
  // the reading, so 20 is not counted.
  EXPECT_EQ(3, UTL_ParseHexBytes(u" 81\t9F  e0, 20", bytes));
  EXPECT_EQ(0x81, bytes[0]);
  EXPECT_EQ(0x9F, bytes[1]);
  EXPECT_EQ(0xE0, bytes[2]);
  // Without a buffer the numbers are only counted, which lets a caller learn the size first.
  EXPECT_EQ(2, UTL_ParseHexBytes(u"1 2", nullptr));

  // Four bytes make one range, first and last character with the high byte first, and a zero ends
  // the table: 0x8140 to 0x817E, then 0x889F to 0x88FC. Both ends belong to the range.
  const uint8_t ranges[] = {0x81, 0x40, 0x81, 0x7E, 0x88, 0x9F, 0x88, 0xFC, 0};
  EXPECT_EQ(1, UTL_InCharRanges(0x8140, ranges));
  EXPECT_EQ(1, UTL_InCharRanges(0x817E, ranges));
  EXPECT_EQ(0, UTL_InCharRanges(0x817F, ranges));
  EXPECT_EQ(1, UTL_InCharRanges(0x88A0, ranges));
  const uint8_t empty[] = {0};
  EXPECT_EQ(0, UTL_InCharRanges(0x8140, empty));
  const uint8_t pairs[] = {0x81, 0x5C, 0x83, 0x94, 0};
  EXPECT_EQ(0, UTL_NotInCharPairs(pairs, 0x815C));
  EXPECT_EQ(1, UTL_NotInCharPairs(pairs, 0x815D));
  EXPECT_EQ(1, UTL_NotInCharPairs(empty, 0x815C));
  // A null table answers 0, the same as a listed character, while an empty table answers 1.
  EXPECT_EQ(0, UTL_NotInCharPairs(nullptr, 0x815C));

  // Each string is one piece: the table ends in four zero bytes.
  const UINT ids[] = {5146, 0};
  uint8_t* table = UTL_LoadCharTable(ids);
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(0x33, table[0]) << "\"1033\" is one hexadecimal number, kept as a byte";
  EXPECT_EQ(0, table[1] | table[2] | table[3] | table[4]);
  GlobalFree(table);
}

TEST_F(UtlTextTest, CapabilitiesAndUnits) {
  UISESSION session{};
  session.capabilities[0] = 0x00000010;
  session.capabilities[1] = (1u << 2) | (1u << 3);  // bits 34 and 35
  EXPECT_NE(0, UTL_HasCap(&session, 0x10));
  // A plain number is tested as a mask, but one offset by kDddCapabilityBit names a bit by its
  // position. Mask 0x10 and position 4 therefore meet the same bit, and position 34 is bit 2 of
  // the second word.
  EXPECT_NE(0, UTL_HasCap(&session, kDddCapabilityBit + 4));
  EXPECT_EQ(0, UTL_HasCap(&session, kDddCapabilityBit + 5));
  EXPECT_NE(0, UTL_HasCap(&session, kDddCapabilityBit + 34));
  EXPECT_EQ(0, UTL_HasCap(nullptr, 0x10));

  UNITSMODE units{7, 7};
  ASSERT_EQ(1, UTL_GetUnitsMode(&session, &units));
  EXPECT_EQ(0u, units.inches) << "the session shows metric";
  EXPECT_EQ(1u, units.tenths);
  session.shownMeasure = 1;
  ASSERT_EQ(1, UTL_GetUnitsMode(&session, &units));
  EXPECT_EQ(1u, units.inches);
  const DMD_MEASURE_UNITS m = UTL_MeasureUnits(units);
  EXPECT_EQ(1, m.imperial);
  EXPECT_EQ(0, m.twoDigits);
  // This clears bits 34 and 35 together. shownMeasure is still 1, yet inches are no longer
  // reported and the measure units change to two digits.
  session.capabilities[1] = 0;
  ASSERT_EQ(1, UTL_GetUnitsMode(&session, &units));
  EXPECT_EQ(0u, units.inches) << "no units switch";
  EXPECT_EQ(1, UTL_MeasureUnits(units).twoDigits);
  EXPECT_EQ(0, UTL_GetUnitsMode(nullptr, &units));

  EXPECT_EQ(19, UTL_ClampAdjust(1000, 268));
  EXPECT_EQ(-19, UTL_ClampAdjust(-1000, 324));
  EXPECT_EQ(394, UTL_ClampAdjust(1000, 300));
}

// Counts through the pointer passed as data, using the same TrueType test the list is expected to
// apply. Returning 1 keeps the enumeration going.
int CountTrueType(const LOGFONTW*, const void*, DWORD type, intptr_t data) {
  if ((type & TRUETYPE_FONTTYPE) != 0) ++*reinterpret_cast<uint32_t*>(data);
  return 1;
}

TEST_F(UtlTextTest, FontListKeepsTrueTypeFamiliesInOrder) {
  // GPTR memory is zeroed, so the list starts with no nodes and a count of 0.
  auto* list = static_cast<FONTLIST*>(GlobalAlloc(GPTR, sizeof(FONTLIST)));
  ASSERT_NE(nullptr, list);
  LOGFONTW font{};
  font.lfWidth = 12;
  std::char_traits<char16_t>::copy(font.lfFaceName, u"Alpha", 6);
  EXPECT_EQ(1, UTL_FontEnumProc(&font, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<intptr_t>(list)));
  std::char_traits<char16_t>::copy(font.lfFaceName, u"Raster", 7);
  // Type 1 lacks the TrueType bit, so no node is added, but the callback must still return 1 or
  // the enumeration would stop at the first such font.
  EXPECT_EQ(1, UTL_FontEnumProc(&font, nullptr, 1, reinterpret_cast<intptr_t>(list)));
  // The length includes the terminator; without it the name would read "Betaer", left over from
  // "Raster".
  std::char_traits<char16_t>::copy(font.lfFaceName, u"Beta", 5);
  EXPECT_EQ(1, UTL_FontEnumProc(&font, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<intptr_t>(list)));
  ASSERT_EQ(2u, list->count);
  ASSERT_NE(nullptr, list->first);
  EXPECT_EQ(u"Alpha", std::u16string(list->first->faceName));
  // The font was passed in with a width of 12; the stored one has its width reset.
  EXPECT_EQ(0, list->first->font->lfWidth);
  ASSERT_NE(nullptr, list->first->next);
  EXPECT_EQ(u"Beta", std::u16string(list->first->next->faceName));

  // Under the font enumeration: one node per TrueType family it reports.
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(0u, dc);
  uint32_t families = 0;
  EnumFontFamiliesW(dc, nullptr, CountTrueType, reinterpret_cast<intptr_t>(&families));
  EnumFontFamiliesW(dc, nullptr, UTL_FontEnumProc, reinterpret_cast<intptr_t>(list));
  EXPECT_EQ(2u + families, list->count);
  DeleteDC(dc);
  UTL_FontListFree(list);
}

TEST_F(UtlTextTest, FoldersAndFileNames) {
  char dir[] = "/tmp/utl_folder_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string file = std::string(dir) + "/plain";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fclose(f);
  auto wide = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
  char before[512] = {};
  // The folder check must leave the process's working directory as it was, whether it succeeds or
  // fails, so the directory is compared before and after.
  ASSERT_NE(nullptr, getcwd(before, sizeof before));
  EXPECT_EQ(1, UTL_IsFolder(wide(dir).c_str()));
  EXPECT_EQ(0, UTL_IsFolder(wide(file).c_str()));
  EXPECT_EQ(0, UTL_IsFolder(wide(std::string(dir) + "/missing").c_str()));
  EXPECT_EQ(0, UTL_IsFolder(nullptr));
  // Root passes permission checks regardless of the mode bits, so this case only means something
  // for an ordinary user. Mode 0600 lacks the search bit.
  if (geteuid() != 0) {
    ASSERT_EQ(0, chmod(dir, 0600));
    EXPECT_EQ(0, UTL_IsFolder(wide(dir).c_str())) << "a folder that cannot be searched";
    chmod(dir, 0700);
  }
  char after[512] = {};
  ASSERT_NE(nullptr, getcwd(after, sizeof after));
  EXPECT_STREQ(before, after);
  // The file goes first because rmdir removes only an empty directory.
  std::remove(file.c_str());
  rmdir(dir);

  EXPECT_EQ(std::u16string(u"printui.dll"), UTL_FileNamePart(u"C:\\Windows\\System32\\printui.dll"));
  EXPECT_EQ(std::u16string(u"SHELL32.dll"), UTL_FileNamePart(u"/usr/lib/SHELL32.dll"));
  EXPECT_EQ(std::u16string(u"plain"), UTL_FileNamePart(u"plain"));
}

// Returning 0 leaves each message to the default dialog handling.
INT_PTR QuietDialog(HWND, UINT, WPARAM, LPARAM) { return 0; }

TEST_F(UtlTextTest, StaticIconFromTheResourceModule) {
  const HWND dialog = WND_CreateDialogWindow(WS_POPUP, u"page", 0, 0, 200, 100, 0, QuietDialog, 0);
  ASSERT_NE(0u, dialog);
  ASSERT_NE(0u, CreateWindowExW(0, u"Static", u"", WS_CHILD | SS_ICON, 0, 0, 16, 16, dialog, 100, 0, nullptr));
  CTLCALLCTX context{};
  context.dialog = dialog;
  // Success is 0 here and failure 0xffff, the reverse of the 1 and 0 that most services above
  // return.
  EXPECT_EQ(0, UTL_SetStaticIcon(&context, 252, 100));
  EXPECT_NE(0, SendDlgItemMessageW(dialog, 100, STM_GETICON, 0, 0));
  EXPECT_EQ(0xffff, UTL_SetStaticIcon(&context, 60001, 100));
  EXPECT_EQ(0xffff, UTL_SetStaticIcon(nullptr, 252, 100));
  DestroyWindow(dialog);
}

}  // namespace
