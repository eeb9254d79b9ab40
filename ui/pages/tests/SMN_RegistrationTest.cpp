// Status-monitor registration on printers of the sheet model: the name
// made once from the driver key and the printer's identity, the values
// written and left out, the counter of open sheets, and the tool started
// with an argument vector (a real program writes what it was given).
#include "ui/pages/SMN_Registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/launch/Launch.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/USR_Store.h"
#include "settings/store/tests/DMD_ModelFixture.h"

namespace {

// The helpers read back through the name stored on the printer, so they find nothing until a test
// has written one with SMN_WritePrinterData or Register.
class Registration : public DmdModelFixture {
 protected:
  // The module directory and the message box list outlive a test. The directory is set before the
  // model is opened, and the list is cleared last so that a test counts only its own boxes.
  void SetUp() override {
    DmdModelFixture::SetUp();
    SYSI_SetModuleDirectory(VORRES_DIR);
    OpenModel(kSheetModel);
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
    MSGB_Clear();
  }
  // An ASSERT leaves a test at once, perhaps with launches still only recorded, so the shared
  // state is put back here and not at the end of a test.
  void TearDown() override {
    LNC_SetRecordOnly(false);
    LNC_ClearRequests();
    MSGB_Clear();
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
    DmdModelFixture::TearDown();
  }
  std::u16string Text(UINT id) {
    char16_t text[64] = {};
    sys_LoadString(id, text, 64);
    return text;
  }
  // Any failed read gives an empty string, so a missing name and one too long for the buffer look
  // the same to the caller.
  std::u16string StoredName() {
    char16_t name[kSmnNameChars] = {};
    DWORD type = 0, needed = 0;
    // The size passed is in bytes, twice kSmnNameChars, as GetPrinterDataW expects.
    if (GetPrinterDataW(printer_, Text(5323).c_str(), &type, reinterpret_cast<BYTE*>(name), sizeof name, &needed) !=
        ERROR_SUCCESS)
      return std::u16string();
    return name;
  }
  // The path is built anew from the printer at each call and is relative to HKEY_CURRENT_USER.
  std::u16string Key() { return StoredName() + u"\\" + Text(5324); }
  // The value names of the key in the order they were written, and one
  // value's bytes.
  std::vector<std::u16string> ValueNames() {
    // The list stays empty when the key cannot be opened, which a caller cannot tell from a key
    // without values.
    std::vector<std::u16string> names;
    HKEY key = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Key().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
      char16_t name[64];
      // RegEnumValueW takes the room in chars and puts back the length without the terminator, so
      // it must be 64 again on each pass.
      DWORD chars = 64;
      if (RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, chars);
    }
    RegCloseKey(key);
    return names;
  }
  // Only the answer 1 fills the vector. The block belongs to the caller and is freed whatever the
  // answer was.
  std::vector<BYTE> Value(const char16_t* name) {
    BYTE* bytes = nullptr;
    DWORD size = 0;
    std::vector<BYTE> out;
    if (SMN_ReadValue(printer_, &bytes, &size, name) == 1) out.assign(bytes, bytes + size);
    GlobalFree(bytes);
    return out;
  }
  uint32_t Number(const char16_t* name) {
    const std::vector<BYTE> v = Value(name);
    // This result means that the value is missing or not four bytes long, which keeps a missing
    // counter apart from a stored 0.
    uint32_t n = 0xFFFFFFFF;
    if (v.size() == 4) std::memcpy(&n, v.data(), 4);
    return n;
  }
  std::u16string TextValue(const char16_t* name) {
    const std::vector<BYTE> v = Value(name);
    std::u16string t(v.size() / 2, 0);
    std::memcpy(t.data(), v.data(), t.size() * 2);
    while (!t.empty() && t.back() == 0) t.pop_back();
    return t;
  }
  void SetText(DDMID id, const char16_t* text) {
    const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * 2;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm(), ps(), DMA_TYPE_STRING, static_cast<uint32_t>(bytes), &text)) << id;
  }
  // The record is filled from the settings and the store, then its counter is replaced, so a test
  // decides which number is written. A failed ASSERT ends only this helper, not the test that
  // called it.
  void Register(uint32_t counter) {
    SMN_Registration* record = nullptr;
    ASSERT_EQ(1, SMN_ReadRegistration(printer_, model_, dm(), ps(), &record));
    record->referenceCounter = counter;
    ASSERT_EQ(1, SMN_Register(printer_, model_, record));
    SUM_FreeTexts(record);
  }
};

TEST_F(Registration, TheNameIsMadeOnceFromTheDriverKeyAndTheIdentity) {
  uint8_t identity[kUsrIdentitySize];
  ASSERT_EQ(0, usr_GetPrinterIdentity(printer_, identity)) << "the printer starts without one";
  char16_t name[kSmnNameChars];
  ASSERT_EQ(1, SMN_WritePrinterData(printer_, model_, name));
  ASSERT_EQ(1, usr_GetPrinterIdentity(printer_, identity));
  std::u16string expected = u"VorSheet1000-B";
  for (uint8_t b : identity) {
    // Two digits and the terminator; each identity byte gives two capital digits, 0x0A giving
    // "0A".
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    expected += static_cast<char16_t>(hex[0]);
    expected += static_cast<char16_t>(hex[1]);
  }
  EXPECT_EQ(expected, std::u16string(name));
  EXPECT_EQ(expected, StoredName());
  // The second write runs at a later time, so an identity made again from the clock would change
  // the name.
  sys_SetNowForTests(sys_Now() + 1000);  // a new identity would differ now
  ASSERT_EQ(1, SMN_WritePrinterData(printer_, model_, name));
  sys_SetNowForTests(0);
  EXPECT_EQ(expected, std::u16string(name)) << "the identity is made once";
}

TEST_F(Registration, ValuesAreWrittenInOrderAndMissingTextsLeftOut) {
  SetText(8213, u"192.0.2.7");
  // This setting feeds SNMPCNString, the value missing from the expected names below and present
  // once the text is filled.
  SetText(8212, u"");
  Register(1);
  const std::vector<std::u16string> names = ValueNames();
  // The sheet model's list of module names has the tool's file (its third
  // name) and no data file name (a thirteenth).
  const std::vector<std::u16string> expected{u"DeviceAddress",   u"TarselFileName",   u"HelpFileID",
                                             u"PollingInterval", u"ReferenceCounter", u"SNMPVersion"};
  EXPECT_EQ(expected, names) << "an empty community is left out";
  EXPECT_EQ(u"192.0.2.7", TextValue(u"DeviceAddress"));
  EXPECT_EQ(u"DEV2", TextValue(u"TarselFileName"));
  EXPECT_EQ(u"libvorgfx.so,1300", TextValue(u"HelpFileID"));
  EXPECT_EQ(3000u, Number(u"PollingInterval"));
  EXPECT_EQ(1u, Number(u"ReferenceCounter"));

  SetText(8212, u"private-community");
  Register(2);
  EXPECT_EQ(u"private-community", TextValue(u"SNMPCNString"));
  SMN_Registration* record = nullptr;
  ASSERT_EQ(1, SMN_ReadRegistration(printer_, model_, dm(), ps(), &record));
  EXPECT_EQ(2u, record->referenceCounter) << "read back from the key";
  SUM_FreeTexts(record);
  // The pointer still holds the address of the freed record here, so the null below proves that
  // the call overwrites it even when it refuses.
  EXPECT_EQ(0, SMN_ReadRegistration(printer_, nullptr, dm(), ps(), &record));
  EXPECT_EQ(nullptr, record);
}

TEST_F(Registration, ReleaseLowersTheCounterNeverBelowZero) {
  BYTE* bytes = nullptr;
  DWORD size = 0;
  // The reader has separate answers: 2 when the printer has no registration name, 3 when the name
  // is there but the value is not.
  EXPECT_EQ(2, SMN_ReadValue(printer_, &bytes, &size, u"ReferenceCounter")) << "no registration name yet";
  EXPECT_EQ(1, SMN_Release(printer_, model_));
  EXPECT_EQ(2, SMN_ReadValue(printer_, &bytes, &size, u"ReferenceCounter")) << "nothing written from nowhere";
  // Only the low 16 bits count: 0x10003 holds 3 there and is released to 2, where a plain
  // subtraction would leave 0x10002. A stored 0 stays 0.
  struct Case {
    uint32_t stored, released;
  } cases[] = {{0, 0}, {1, 0}, {5, 4}, {0x10003, 2}};
  for (const Case& c : cases) {
    // Each case writes the counter afresh, so no case depends on what the one before left.
    Register(c.stored);
    ASSERT_EQ(1, SMN_Release(printer_, model_));
    EXPECT_EQ(c.released, Number(u"ReferenceCounter")) << c.stored;
  }
  HKEY key = 0;
  // Deleting a value needs write access, unlike the KEY_READ that suffices for listing names.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, Key().c_str(), 0, KEY_ALL_ACCESS, &key));
  RegDeleteValueW(key, u"ReferenceCounter");
  RegCloseKey(key);
  EXPECT_EQ(1, SMN_Release(printer_, model_));
  EXPECT_EQ(3, SMN_ReadValue(printer_, &bytes, &size, u"ReferenceCounter")) << "a missing counter stays missing";
}

// A printer whose driver lies in the test's folder beside a status tool
// that writes its arguments, one a line.
TEST_F(Registration, TheToolGetsThePrinterNameAsOneArgument) {
  const std::string drv = dir_ + "/drv";
  ASSERT_EQ(0, mkdir(drv.c_str(), 0700));
  std::string tool;
  ASSERT_TRUE(CP_Utf16ToUtf8(Text(5326), &tool));
  const std::string out = dir_ + "/argv.txt";
  {
    // The stream closes at the end of this block, before the script is started; a file still open
    // for writing may be refused by exec or run half written.
    std::ofstream script(drv + "/" + tool);
    // Each argument goes on its own line, so a printer name split at its spaces would show as
    // several lines.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out << "'\n";
  }
  ASSERT_EQ(0, chmod((drv + "/" + tool).c_str(), 0700));
  // The tool is looked for in the folder of the driver file, so this path decides which script
  // gets started.
  const std::u16string driverPath = DDD_Wide(drv + "/libvorgfx.so");
  const std::u16string dataFile = DDD_Wide(std::string(DDD_FIXTURES) + "/" + kSheetModel.dataFile);
  STO_DriverSpec d{u"Vor Sheet Tool", nullptr, 3, driverPath.c_str(), dataFile.c_str(), u"/usr/lib/vor/libvorui.so",
                   nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
  // Spaces and quotes are what a command line put together as text would break.
  const char16_t* printerName = u"My \"P\" 1";
  STO_PrinterSpec p{printerName, u"Vor Sheet Tool", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
  ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
  HANDLE printer = 0;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, &all));

  // While this is on, a start is only noted, so the argument vector can be compared without a
  // process.
  LNC_SetRecordOnly(true);
  // The last argument 1 adds "-u" after the printer name; the real start below passes 0 and gets
  // the name alone.
  ASSERT_EQ(1, SMN_StartTool(printer, 0, 1));
  const auto requests = LNC_Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ((std::vector<std::string>{drv + "/" + tool, "My \"P\" 1", "-u"}), requests[0]);
  LNC_SetRecordOnly(false);

  ASSERT_EQ(1, SMN_StartTool(printer, 0, 0));
  std::string written;
  // The tool runs on its own after SMN_StartTool returns, and the shell creates the file before it
  // fills it, so the file is read again from the start until the whole line is there.
  for (int i = 0; i < 500 && written != "My \"P\" 1\n"; ++i) {  // at most 5 s
    usleep(10000);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    written = text.str();
  }
  EXPECT_EQ("My \"P\" 1\n", written);
  EXPECT_TRUE(MSGB_Shown().empty());

  // Without the tool the user is told, naming it.
  ASSERT_EQ(0, unlink((drv + "/" + tool).c_str()));
  EXPECT_EQ(0, SMN_StartTool(printer, 0, 0));
  const auto shown = MSGB_Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_NE(std::u16string::npos, shown[0].text.find(Text(5326)));
  // The mask keeps only the icon bits of the box type, so the buttons chosen do not matter.
  EXPECT_EQ(MB_ICONWARNING, shown[0].type & 0xF0);
  ClosePrinter(printer);
  // Collects the children that have ended without waiting for one that still runs.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// A null record is passed over, and the record after it, with texts
// missing as a printer without them leaves it, gives back every block it
// holds.
TEST(RegistrationRecord, FreeingANullRecordDoesNothing) {
  SUM_FreeTexts(nullptr);
  // GPTR zeroes the block, so the texts not set below are null and SUM_FreeTexts has to pass over
  // them.
  auto* record = static_cast<SMN_Registration*>(GlobalAlloc(GPTR, sizeof(SMN_Registration)));
  ASSERT_NE(nullptr, record);
  const auto copy = [](const std::u16string& text) {
    auto* block = static_cast<char16_t*>(GlobalAlloc(GPTR, (text.size() + 1) * 2));
    if (block != nullptr) std::memcpy(block, text.c_str(), (text.size() + 1) * 2);
    return block;
  };
  record->deviceAddress = copy(u"192.0.2.7");
  record->helpFileId = copy(u"libvorgfx.so,1300");
  // The addresses are kept aside because the record itself is freed and its fields cannot be read
  // afterwards.
  const void* blocks[] = {record, record->deviceAddress, record->helpFileId};
  // A size other than zero now shows that the blocks are known as live, which gives the zero after
  // the release its meaning.
  for (const void* b : blocks) ASSERT_NE(0u, GlobalSize(b));
  SUM_FreeTexts(record);
  for (const void* b : blocks) EXPECT_EQ(0u, GlobalSize(b)) << "a block is still live";
}

}  // namespace
