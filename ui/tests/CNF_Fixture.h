// A document sheet of the sheet model on a page window, with rules whose
// targets the conflict texts list, a setting named "!..." and one whose
// name holds a carriage return; message boxes are scripted.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Dialog.h"
#include "settings/host/TXT_Host.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Util.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "ui/CTX_Sheet.h"
#include "ui/TAB_Pages.h"

// Twenty-one switches as the targets of the type-3 rule.
inline std::string CnfManyTargets() {
  // The order and number matter: 21 entries are one more than the texts list, and 1349 must stay
  // last because a test expects exactly that one to be left out.
  static const int kSwitches[] = {1281, 1285, 1291, 1292, 1296, 1297, 1298, 1299, 1300, 1301, 1303,
                                  1304, 1305, 1320, 1326, 1327, 1328, 1330, 1334, 1337, 1349};
  // The first bracket repeats the condition the other rules use; the second gets one group per
  // switch, such as {1281 2 0 (1 1)}.
  std::string out = "[ {4098 1 0 (1 1) 3} ] [";
  for (int id : kSwitches) out += " {" + std::to_string(id) + " 2 0 (1 1)}";
  return out + " ]";
}

// Each pair is a piece of the model's text and its replacement, so the left side must match that
// text exactly. The first pair keeps record 7 and puts a record for 267 before it; the rule pairs
// fill an empty target list.
inline DmdReplacements CnfRuleReplacements() {
  return {{"record 4 7 main 7 \"Orientation\"",
           "record 4 267 main 267 \"Layout grid\" 0 1 267 [ ] [ ] [ ] 0 \"\"\nrecord 4 7 main 7 \"Orientation\""},
          {"\"Switch 1285\"", "\"!Switch 1285\""},
          {"\"Switch 1291\"", "\"Switch\\r1291\""},
          {"\"Proof with the finisher\" [ {4098 1 0 (1 1) 3} ] [ ]", "\"Proof with the finisher\" " + CnfManyTargets()},
          {"\"Secure with the finisher\" [ {4098 1 0 (1 1) 3} ] [ ]",
           "\"Secure with the finisher\" [ {4098 1 0 (1 1) 3} ] [ {320 2 0 (3 2)} ]"},
          {"\"Store and print\" [ {4098 1 0 (1 1) 3} ] [ ]",
           "\"Store and print\" [ {4098 1 0 (1 1) 3} ] [ {331 2 0 (3 2)} ]"},
          {"\"Grouped\" [ {4098 1 0 (1 1) 3} ] [ ]", "\"Grouped\" [ {4098 1 0 (1 1) 3} ] [ {331 2 0 (3 3)} ]"}};
}

inline INT_PTR CnfQuietPage(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Open builds everything from the model up to the page, and TearDown undoes it in reverse. A test
// needing another model calls TearDown and then Open with its own replacements, which is why the
// base SetUp is called from Open.
class CnfSheetFixture : public DmdModelFixture {
 protected:
  void SetUp() override { Open({}); }
  void Open(DmdReplacements extra) {
    DmdModelFixture::SetUp();
    SYSI_SetModuleDirectory(VORRES_DIR);
    // Drops a directory remembered from earlier, so that the one just set is used.
    sys_ForgetModuleDirectory();
    DmdReplacements all = CnfRuleReplacements();
    for (auto& r : extra) all.push_back(r);
    OpenModel(kSheetModel, all);
    // The defaults must be in dm() and ps() before the snapshot below points the new sheet at
    // them.
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
    session_.model = model_;
    session_.printer = printer_;
    session_.permission = 1;
    ASSERT_NE(0, CTX_LoadCapabilities(&session_));
    SETSNAPSHOT start{dm(), ps(), 0, nullptr};
    sheet_ = CTX_SheetNew(0, &session_, &start, nullptr);
    ASSERT_NE(nullptr, sheet_);
    page_ = WND_CreateDialogWindow(WS_POPUP, u"page", 0, 0, 100, 100, 0, CnfQuietPage, 0);
    ASSERT_NE(0u, page_);
    // Ties the sheet to the window, so that code given nothing but page_ can reach the sheet and
    // its session.
    SetWindowLongPtrW(page_, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet_));
    MSGB_Clear();
  }
  void TearDown() override {
    MSGB_Clear();
    // The window holds a raw pointer to the sheet, so it goes first, then the sheet, then the
    // model in the base class. The test for 0 covers an Open that stopped before making the page.
    if (page_ != 0) DestroyWindow(page_);
    CTX_SheetFree(&sheet_);
    DmdModelFixture::TearDown();
  }
  DRV_DEVMODE* wdm() { return sheet_->working.devmode; }
  DRV_PRINTER_SETTINGS* wps() { return sheet_->working.settings; }
  CNFCONTEXT Working() { return CNFCONTEXT{model_, wdm(), wps()}; }
  uint32_t WGet(DDMID id) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    EXPECT_EQ(DMA_OK, dma_GetValueEx(id, wdm(), wps(), &type, &size, raw)) << id;
    uint32_t v = 0;
    // Narrow values are widened with zeros: a 2-byte -1 reads as 65535. Any size other than 1 or 2
    // copies four bytes.
    std::memcpy(&v, raw, size == 1 || size == 2 ? size : 4);
    return v;
  }
  void WSet(DDMID id, uint32_t value) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    // This read is there for the type and size, so the write keeps the setting's own width and
    // takes that many low bytes of value.
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, wdm(), wps(), &type, &size, raw)) << id;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, wdm(), wps(), type, size, &value)) << id;
  }
  void WSetText(DDMID id, const char16_t* text) {
    const size_t n = std::char_traits<char16_t>::length(text);
    // The size counts bytes with the terminator, so three characters give 8, and the value passed
    // is the address of the text pointer, not the characters.
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, wdm(), wps(), DMA_TYPE_STRING, static_cast<uint32_t>((n + 1) * 2), &text))
        << id;
  }
  uint16_t TypeOf(DDMID id) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    EXPECT_EQ(DMA_OK, dma_GetValueEx(id, wdm(), wps(), &type, &size, raw)) << id;
    return type;
  }
  UISESSION session_{};
  UISHEET* sheet_ = nullptr;
  HWND page_ = 0;
};

inline std::string CnfUtf8(const std::u16string& s) {
  std::string out;
  CP_Utf16ToUtf8(s, &out);
  return out;
}

// Whether text is resource string id with its placeholders filled.
inline bool CnfIsMessage(UINT id, const std::u16string& text) {
  char16_t format[1024] = {};
  // A string that cannot be loaded matches nothing, so a wrong id fails the test.
  if (sys_LoadString(id, format, 1024) <= 0) return false;
  std::string pattern;
  const std::string f = CnfUtf8(format);
  for (size_t i = 0; i < f.size(); ++i) {
    // A placeholder is %, optional digits, then s or d: \"%1s\" is skipped whole. Any other % is
    // kept as a literal character.
    if (f[i] == '%' && i + 1 < f.size()) {
      size_t j = i + 1;
      while (j < f.size() && f[j] >= '0' && f[j] <= '9') ++j;
      if (j < f.size() && (f[j] == 's' || f[j] == 'd')) {
        // Unlike a dot, this class also matches line breaks, which filled-in lists contain.
        pattern += "[\\s\\S]*";
        i = j;
        continue;
      }
    }
    if (std::strchr("\\^$.|?*+()[]{}", f[i]) != nullptr) pattern += '\\';
    pattern += f[i];
  }
  // The whole text has to match, so extra words before or after the message count as a difference.
  return std::regex_match(CnfUtf8(text), std::regex(pattern));
}

inline std::u16string CnfString(UINT id) {
  char16_t text[1024] = {};
  sys_LoadString(id, text, 1024);
  return text;
}
