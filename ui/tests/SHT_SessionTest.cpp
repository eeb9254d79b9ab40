// The sheet session and the settings exports on a printer of the sheet
// model: the session made from the printer and a caller's mode, merging
// without a sheet into blocks of every kind (the address sanitizer sees
// any write past a short one), the exports' edges, printer events, the
// printer's access rights and the temporary settings files.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The leak checker of the sanitizers' runtime, when the program has one
// (the tests themselves are built without instrumentation).
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
// Font matching keeps a block of its own for the process's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

#include "dm/DMA_Access.h"
#include "platform/codepage/CodePage.h"
#include "platform/comctl/PropSheet.h"
#include "platform/compstui/CompStui.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Controls.h"
#include "platform/window/Window.h"
#include "platform/window/WindowScript.h"
#include "settings/dfax/USR_FaxTemp.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Store.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "ui/MUI_Host.h"
#include "ui/SHT_Session.h"

namespace {

std::string Narrow(const char16_t* w) {
  std::string s;
  CP_Utf16ToUtf8(std::u16string(w), &s);
  return s;
}

class SheetSession : public DmdModelFixture {
 protected:
  virtual const DmdFixtureModel& Model() const { return kSheetModel; }
  void SetUp() override {
    DmdModelFixture::SetUp();
    SYSI_SetModuleDirectory(VORRES_DIR);
    // The user's private folder of temporary files, inside the test's own.
    run_ = dir_ + "/run";
    ASSERT_EQ(0, mkdir(run_.c_str(), 0700));
    setenv("XDG_RUNTIME_DIR", run_.c_str(), 1);
    OpenModel(Model());
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    DmdModelFixture::TearDown();
  }
  // The printer's default mode as an application gets it (short form in a
  // full block).
  std::vector<BYTE> DefaultMode() {
    std::vector<BYTE> mode(kDevmodeFullSize, 0);
    uint32_t size = kDevmodeShortSize;
    int converted = 0;
    BYTE* info = dmd_GetPrinterDefaults(printer_, model_, reinterpret_cast<DRV_DEVMODE*>(mode.data()), &size, &converted);
    EXPECT_NE(nullptr, info);
    GlobalFree(info);
    return mode;
  }
  DOCUMENTPROPERTYHEADER Header(std::vector<BYTE>& in, std::vector<BYTE>& out, DWORD fMode) {
    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = printer_;
    h.pszPrinterName = const_cast<LPWSTR>(u"Printer");
    h.pdmIn = reinterpret_cast<DEVMODEW*>(in.data());
    h.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
    h.cbOut = static_cast<DWORD>(out.size());
    h.fMode = fMode;
    return h;
  }
  // Stores mode as the printer's default device mode.
  void StoreDefaultMode(std::vector<BYTE>& mode) {
    DWORD needed = 0;
    GetPrinterW(printer_, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(printer_, 2, info.data(), needed, &needed));
    reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode = reinterpret_cast<DEVMODEW*>(mode.data());
    ASSERT_TRUE(SetPrinterW(printer_, 2, info.data(), 0));
  }
  std::string run_;
};

// ---- the session ---------------------------------------------------------------

TEST_F(SheetSession, TheSessionStartsFromTheDefaultsAndTheCallersMode) {
  std::vector<BYTE> in = DefaultMode();
  auto* mode = reinterpret_cast<DRV_DEVMODE*>(in.data());
  Set(mode, 12, 4);  // copies
  UISHEET* sheet = SHT_CreateSession(printer_, mode);
  ASSERT_NE(nullptr, sheet);
  ASSERT_NE(nullptr, sheet->session);
  EXPECT_EQ(std::u16string(u"Printer"), sheet->session->printerName);
  EXPECT_EQ(std::u16string(u"LPT1:"), sheet->session->portName);
  EXPECT_NE(nullptr, sheet->session->section30Text);
  EXPECT_EQ(nullptr, sheet->session->model);  // opened again at INIT
  EXPECT_EQ(4u, SHT_ReadNumber(sheet->working.devmode, sheet->working.settings, 12, 0));
  // The user forms' sizes: A4 for the forms that do not exist.
  EXPECT_EQ(2100u, SHT_ReadNumber(nullptr, sheet->working.settings, kShtIdCustomWidth, 0));
  EXPECT_EQ(2970u, SHT_ReadNumber(nullptr, sheet->working.settings, kShtIdCustomHeight + 19, 0));
  EXPECT_EQ(0, std::memcmp(sheet->working.devmode, sheet->initial.devmode, kDevmodeFullSize));
  SHT_FreeSession(sheet);

  // A mode whose size fails the check is ignored.
  std::vector<BYTE> bad = DefaultMode();
  const uint16_t size = 3;
  std::memcpy(bad.data() + kDevmodeSizeOffset, &size, 2);
  sheet = SHT_CreateSession(printer_, reinterpret_cast<DRV_DEVMODE*>(bad.data()));
  ASSERT_NE(nullptr, sheet);
  EXPECT_EQ(1u, SHT_ReadNumber(sheet->working.devmode, sheet->working.settings, 12, 0));
  SHT_FreeSession(sheet);
}

// ---- merging without a sheet -----------------------------------------------------

TEST_F(SheetSession, MergingWritesOnlyWhatTheOutBlockIsKnownToHold) {
  std::vector<BYTE> defaults = DefaultMode();
  Set(reinterpret_cast<DRV_DEVMODE*>(defaults.data()), kShtIdShortCopy, 1);
  StoreDefaultMode(defaults);
  // A plain public mode of an application (no private bytes), and the
  // driver's own mode.
  auto* plain = static_cast<BYTE*>(std::malloc(kDevmodePublicSize));
  std::memcpy(plain, defaults.data(), kDevmodePublicSize);
  std::memset(plain + kDevmodeExtraOffset, 0, 2);
  std::vector<BYTE> own = DefaultMode();

  DOCUMENTPROPERTYHEADER h{};
  h.cbSize = sizeof h;
  h.hPrinter = printer_;
  h.pszPrinterName = const_cast<LPWSTR>(u"Printer");
  h.fMode = DM_COPY;

  auto* heap = static_cast<BYTE*>(std::malloc(kDevmodePublicSize));
  h.pdmIn = reinterpret_cast<DEVMODEW*>(plain);
  h.pdmOut = reinterpret_cast<DEVMODEW*>(heap);
  EXPECT_EQ(1, SHT_MergeDevmodes(&h));
  uint16_t extra = 0xFFFF;
  std::memcpy(&extra, heap + kDevmodeExtraOffset, 2);
  EXPECT_EQ(0u, extra);
  std::free(heap);

  auto* global = static_cast<BYTE*>(GlobalAlloc(GPTR, 500));
  h.pdmIn = reinterpret_cast<DEVMODEW*>(own.data());
  h.pdmOut = reinterpret_cast<DEVMODEW*>(global);
  EXPECT_EQ(1, SHT_MergeDevmodes(&h));
  std::memcpy(&extra, global + kDevmodeExtraOffset, 2);
  EXPECT_EQ(0u, extra);
  EXPECT_EQ(0, global[kDevmodePublicSize]);  // nothing past the public part
  GlobalFree(global);

  // A foreign block: the size the caller gave, or none (the driver's own
  // mode in, whose private part the block may not hold).
  BYTE stack[kDevmodeShortSize];
  for (const DWORD given : {static_cast<DWORD>(sizeof stack), DWORD{0}, DWORD{kDevmodePublicSize - 1}}) {
    SCOPED_TRACE(given);
    std::memset(stack, 0xCC, sizeof stack);
    h.pdmOut = reinterpret_cast<DEVMODEW*>(stack);
    h.cbOut = given;
    const bool tooSmall = given != 0 && given < kDevmodePublicSize;
    EXPECT_EQ(tooSmall ? -1 : 1, SHT_MergeDevmodes(&h));
    EXPECT_EQ(kDevmodeShortSize, h.cbOut);
    if (tooSmall) {
      EXPECT_EQ(0xCC, stack[0]) << "nothing written";
      continue;
    }
    std::memcpy(&extra, stack + kDevmodeExtraOffset, 2);
    const bool full = given == sizeof stack;
    EXPECT_EQ(full ? kDevmodeShortSize - kDevmodePublicSize : 0u, extra);
    EXPECT_EQ(full, stack[kDevmodePublicSize] != 0xCC) << "past the public part";
  }
  std::free(plain);
}

TEST_F(SheetSession, MergingEdges) {
  std::vector<BYTE> in = DefaultMode(), out(kDevmodeFullSize, 0xAB);
  DOCUMENTPROPERTYHEADER h{};
  h.hPrinter = printer_;
  h.pdmIn = reinterpret_cast<DEVMODEW*>(in.data());
  h.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
  // No mode asked: the size, nothing written.
  EXPECT_EQ(static_cast<LONG>(kDevmodeShortSize), SHT_MergeDevmodes(&h));
  EXPECT_EQ(kDevmodeShortSize, h.cbOut);
  EXPECT_EQ(0xAB, out[0]);
  EXPECT_EQ(static_cast<LONG>(kDevmodeShortSize),
            DrvDocumentProperties(0, printer_, const_cast<LPWSTR>(u"Printer"), h.pdmOut, h.pdmIn, 0));
  EXPECT_EQ(0xAB, out[0]);
  EXPECT_EQ(TRUE_, DrvAdvancedDocumentProperties(0, printer_, const_cast<LPWSTR>(u"Printer"), nullptr, h.pdmIn));
  // Neither update nor copy: success without a write.
  h.fMode = DM_MODIFY;
  EXPECT_EQ(1, SHT_MergeDevmodes(&h));
  EXPECT_EQ(0xAB, out[0]);
  // Without a sheet the exports merge: IDOK.
  EXPECT_EQ(1, DrvDocumentProperties(0, printer_, const_cast<LPWSTR>(u"Printer"), h.pdmOut, h.pdmIn, DM_COPY));
  EXPECT_EQ(0, std::memcmp(out.data() + kDevmodeSizeOffset, in.data() + kDevmodeSizeOffset, 4));
  EXPECT_EQ(-1, DrvDocumentPropertySheets(nullptr, 0));
  EXPECT_EQ(-1, DrvDevicePropertySheets(nullptr, 0));
}

// ---- conversion and checks ---------------------------------------------------------

TEST_F(SheetSession, ConversionAndTheCheckBeforePrinting) {
  std::vector<BYTE> in = DefaultMode(), out(kDevmodeFullSize, 0);
  auto* name = const_cast<LPWSTR>(u"Printer");
  auto* i = reinterpret_cast<DEVMODEW*>(in.data());
  auto* o = reinterpret_cast<DEVMODEW*>(out.data());
  LONG size = kDevmodeShortSize - 1;
  SetLastError(0);
  EXPECT_FALSE(DrvConvertDevMode(name, i, o, &size, CDM_CONVERT));
  EXPECT_EQ(static_cast<LONG>(kDevmodeShortSize), size);
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  EXPECT_FALSE(DrvConvertDevMode(name, i, o, &size, CDM_CONVERT351));
  EXPECT_FALSE(DrvConvertDevMode(nullptr, i, o, &size, CDM_CONVERT));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_FALSE(DrvConvertDevMode(const_cast<LPWSTR>(u"Nobody"), i, o, &size, CDM_CONVERT));
  EXPECT_TRUE(DrvConvertDevMode(name, i, o, &size, CDM_DRIVER_DEFAULT));
  EXPECT_TRUE(DrvConvertDevMode(name, i, o, &size, CDM_CONVERT));

  DEVQUERYPRINT_INFO q{};
  char16_t text[10];
  std::fill(std::begin(text), std::end(text), u'#');
  q.cbSize = sizeof q;
  q.hPrinter = printer_;
  q.pszErrorStr = text;
  q.cchErrorStr = 10;
  EXPECT_FALSE(DevQueryPrintEx(nullptr));
  EXPECT_TRUE(DevQueryPrintEx(&q));  // no mode
  q.pDevMode = i;
  EXPECT_TRUE(DevQueryPrintEx(&q));
  const uint16_t broken = 7;
  std::memcpy(in.data() + kDevmodeSizeOffset, &broken, 2);
  EXPECT_FALSE(DevQueryPrintEx(&q));
  EXPECT_EQ(std::u16string(u"Invalid D"), std::u16string(text));
  EXPECT_EQ(27u, q.cchNeeded);
}

TEST_F(SheetSession, TheFormatterCountsEveryPieceAndCutsAtTheBuffer) {
  const RSM_Module* module = sys_GetResourceModule();
  ASSERT_NE(nullptr, module);
  std::u16string s16;
  ASSERT_TRUE(RSM_GetString(module, 16, &s16));
  char16_t out[64];
  uint32_t needed = 0;
  const struct {
    const char16_t* format;
    std::u16string expect;
  } cases[] = {{u"a%sb", u"a b"}, {u"%d|%u|%x|%X|%c|%q", u"-5|7|ff|FF|Z|q"}, {u"%!", s16}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    int n;
    if (i == 0)
      n = SHT_FormatInvalidDevmode(module, out, 64, &needed, c.format, static_cast<const char16_t*>(nullptr));
    else if (i == 1)
      n = SHT_FormatInvalidDevmode(module, out, 64, &needed, c.format, -5, 7u, 255u, 255u, 'Z');
    else
      n = SHT_FormatInvalidDevmode(module, out, 64, &needed, c.format, 16u);
    EXPECT_EQ(c.expect, std::u16string(out)) << Narrow(c.format);
    EXPECT_EQ(c.expect.size(), static_cast<size_t>(n));
    EXPECT_EQ(c.expect.size() + 1, needed);
  }
  // Without a needed count the walk stops at a full buffer.
  char16_t small[4];
  EXPECT_EQ(3, SHT_FormatInvalidDevmode(module, small, 4, nullptr, u"abcdef"));
  EXPECT_EQ(std::u16string(u"abc"), std::u16string(small));
}

// ---- printer events and rights ------------------------------------------------------

// Installation needs a model that names its user-mode driver (the colour
// model does, the sheet model does not).
class PrinterEvents : public SheetSession {
 protected:
  const DmdFixtureModel& Model() const override { return kColourModel; }
};

TEST_F(PrinterEvents, InitialisingTwiceMakesTheIdentityAndFormsOnce) {
  auto* name = const_cast<LPWSTR>(u"Printer");
  EXPECT_TRUE(DrvPrinterEvent(name, PRINTER_EVENT_INITIALIZE, 0, 0));
  uint8_t first[16] = {};
  ASSERT_EQ(1, usr_GetPrinterIdentity(printer_, first));
  DWORD needed = 0, count = 0;
  EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
  const DWORD forms = count;
  DWORD type = 0, tool = 7;
  EXPECT_EQ(ERROR_SUCCESS, GetPrinterDataW(printer_, u"SupportJobOwnerTool", &type, reinterpret_cast<BYTE*>(&tool),
                                           sizeof tool, &needed));
  EXPECT_EQ(0u, tool);

  EXPECT_TRUE(DrvPrinterEvent(name, PRINTER_EVENT_INITIALIZE, 0, 0));
  uint8_t second[16] = {};
  ASSERT_EQ(1, usr_GetPrinterIdentity(printer_, second));
  EXPECT_EQ(0, std::memcmp(first, second, 16));
  needed = count = 0;
  EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
  EXPECT_EQ(forms, count);
  EXPECT_TRUE(DrvPrinterEvent(name, 99, 0, 0));

  DRIVER_UPGRADE_INFO_1 upgrade{name, nullptr};
  EXPECT_TRUE(DrvUpgradePrinter(1, reinterpret_cast<BYTE*>(&upgrade)));
  SetLastError(0);
  EXPECT_FALSE(DrvUpgradePrinter(2, reinterpret_cast<BYTE*>(&upgrade)));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST_F(PrinterEvents, WithoutAdministerNothingOfThePrinterIsWritten) {
  ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(u"Printer", STO_UserId(), PRINTER_ACCESS_USE));
  ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(u"Printer", 0, PRINTER_ACCESS_USE));
  HANDLE user = 0;
  ASSERT_TRUE(OpenPrinterW(u"Printer", &user, nullptr));
  const std::string before = Sql("select k.name, v.name, hex(v.data) from vals v join keys k on v.key = k.id order by 1, 2;");
  EXPECT_FALSE(SHT_InitPrinterData(user, model_, 1));
  UISHEET* sheet = SHT_CreateSession(user, nullptr);
  ASSERT_NE(nullptr, sheet);
  EXPECT_FALSE(SHT_DeviceSheetApply(sheet));
  SHT_FreeSession(sheet);
  EXPECT_EQ(before, Sql("select k.name, v.name, hex(v.data) from vals v join keys k on v.key = k.id order by 1, 2;"));
  ClosePrinter(user);
}

TEST_F(SheetSession, SettingsOfALaterVersionAreNotOverwritten) {
  UISHEET* sheet = SHT_CreateSession(printer_, nullptr);
  ASSERT_NE(nullptr, sheet);
  std::vector<BYTE> later(sheet->working.settings->bytes, sheet->working.settings->bytes + kPrinterSettingsSize);
  auto* stored = reinterpret_cast<DRV_PRINTER_SETTINGS*>(later.data());
  const uint32_t version = SHT_ReadNumber(nullptr, stored, kShtIdSettingsVersion, 0);
  ASSERT_TRUE(SHT_WriteNumber(nullptr, stored, kShtIdSettingsVersion, (version + 1) & 0xFFFF));
  ASSERT_EQ(1, pdb_WriteIndexedBlob(printer_, later.data(), kPrinterSettingsSize, kIndexPrinterData));
  const std::string before = Sql("select k.name, v.name, hex(v.data) from vals v join keys k on v.key = k.id order by 1, 2;");
  EXPECT_TRUE(SHT_DeviceSheetApply(sheet));
  EXPECT_EQ(before, Sql("select k.name, v.name, hex(v.data) from vals v join keys k on v.key = k.id order by 1, 2;"));
  SHT_FreeSession(sheet);
}

// ---- temporary settings files --------------------------------------------------------

TEST_F(SheetSession, SettingsFilesAreMadeOnlyInThePrivateFolder) {
  char16_t path[kShtTempPathChars];
  ASSERT_EQ(1, SHT_TempFileNames(path, 2));
  const std::string made = Narrow(path);
  const std::string folder = run_ + "/vor/";
  ASSERT_EQ(folder, made.substr(0, folder.size()));
  const std::string leaf = made.substr(folder.size());
  EXPECT_TRUE(SYSI_IsTempFileName(leaf, "QZF")) << leaf;
  struct stat st {};
  ASSERT_EQ(0, lstat(made.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_TRUE(SHT_IsOwnSettingsFile(path));
  // A file of that name anywhere else is not one.
  const std::string elsewhere = dir_ + "/" + leaf;
  std::u16string wide;
  CP_Utf8ToUtf16(elsewhere, &wide);
  EXPECT_FALSE(SHT_IsOwnSettingsFile(wide.c_str()));
  EXPECT_FALSE(SHT_IsOwnSettingsFile(u"/tmp/../etc/passwd"));
  char16_t second[kShtTempPathChars];
  ASSERT_EQ(1, SHT_TempFileNames(second, 2));
  EXPECT_NE(std::u16string(path), std::u16string(second));
  // The rendering driver deletes such a file by the rule it names its fax
  // list with (SYSI_DeleteDriverTempFile with "QZF", as seq_DeleteFaxListFile
  // calls it): the private folder's goes, the same name elsewhere stays.
  const int fd = open(elsewhere.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(-1, SYSI_DeleteDriverTempFile(elsewhere, "QZF"));
  EXPECT_EQ(1, SYSI_DeleteDriverTempFile(made, "QZF"));
  EXPECT_NE(0, access(made.c_str(), F_OK));
  EXPECT_EQ(0, access(elsewhere.c_str(), F_OK));

  // A folder another user could reach is refused.
  ASSERT_EQ(0, chmod((run_ + "/vor").c_str(), 0777));
  EXPECT_EQ(0, SHT_TempFileNames(path, 2));
  EXPECT_EQ(0, path[0]);
}

}  // namespace

namespace {

// A host of the test's own: it keeps the pages handed to it and frees them.
std::vector<HPROPSHEETPAGE> g_pages;
LONG_PTR FakeHost(HANDLE, UINT function, LPARAM a, LPARAM) {
  if (function != CPSFUNC_ADD_HPROPSHEETPAGE || a == 0) return 0;
  g_pages.push_back(reinterpret_cast<HPROPSHEETPAGE>(a));
  return static_cast<LONG_PTR>(g_pages.size() + 100);
}

// The document sheet's reasons as a host sends them, through the export.
struct HostedSheet {
  PROPSHEETUI_INFO info{};
  explicit HostedSheet(DOCUMENTPROPERTYHEADER* header) {
    info.cbSize = sizeof info;
    info.hComPropSheet = 77;
    info.pfnComPropSheet = FakeHost;
    info.lParamInit = reinterpret_cast<LPARAM>(header);
  }
  LONG Call(WORD reason, LPARAM lParam) {
    info.Reason = reason;
    return DrvDocumentPropertySheets(&info, lParam);
  }
  LONG Init() { return Call(PROPSHEETUI_REASON_INIT, 0); }
  LONG SetResult(LONG outcome) {
    SETRESULT_INFO result{};
    result.cbSize = sizeof result;
    result.Result = outcome;
    return Call(PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&result));
  }
  LONG Destroy() {
    const LONG r = Call(PROPSHEETUI_REASON_DESTROY, 0);
    for (HPROPSHEETPAGE p : g_pages) DestroyPropertySheetPage(p);
    g_pages.clear();
    return r;
  }
};

// INIT, GET_INFO_HEADER, SET_RESULT and DESTROY as a host calls them: OK
// hands back what merging the same mode without a sheet gives, apart from
// where the sheet stored its settings (374, 439); Cancel leaves the mode.
TEST_F(SheetSession, TheDocumentSheetsRoadFromInitToDestroy) {
  for (LONG outcome : {CPSUI_OK, CPSUI_CANCEL}) {
    std::vector<BYTE> in = DefaultMode(), out(kDevmodeFullSize, 0), merged(kDevmodeFullSize, 0);
    DOCUMENTPROPERTYHEADER h = Header(in, merged, DM_COPY);
    ASSERT_EQ(1, SHT_MergeDevmodes(&h));
    h.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
    HostedSheet sheet(&h);
    ASSERT_EQ(1, sheet.Init());
    EXPECT_FALSE(g_pages.empty());
    PROPSHEETUI_INFO_HEADER header{};
    EXPECT_EQ(1, sheet.Call(PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header)));
    EXPECT_EQ(6, header.Flags);
    EXPECT_EQ(64082u, header.IconID);
    EXPECT_EQ(std::u16string(u"Printer"), header.pTitle);
    EXPECT_EQ(1, sheet.SetResult(outcome));
    EXPECT_EQ(static_cast<ULONG_PTR>(outcome), sheet.info.Result);
    if (outcome == CPSUI_CANCEL) {
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == 0; }));
    } else {
      auto* dm = reinterpret_cast<DRV_DEVMODE*>(out.data());
      EXPECT_EQ(1u, SHT_ReadNumber(dm, nullptr, kShtIdStoredInUser, 0));
      const auto* file = static_cast<const char16_t*>(dma_GetValuePointer(dm, nullptr, kShtIdSettingsFile));
      ASSERT_NE(nullptr, file);
      EXPECT_TRUE(SHT_IsOwnSettingsFile(file)) << Narrow(file);
      auto* mine = reinterpret_cast<DRV_DEVMODE*>(merged.data());
      ASSERT_TRUE(SHT_WriteNumber(mine, nullptr, kShtIdStoredInUser, 1));
      ASSERT_TRUE(SHT_WriteText(mine, nullptr, kShtIdSettingsFile, file));
      EXPECT_EQ(0, std::memcmp(out.data(), merged.data(), kDevmodeShortSize));
      // The settings file as libvordm.so's document-property reader finds
      // it: part B as the session had it (the printer's default).
      void* vordm = dlopen(VORDM_PATH, RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(nullptr, vordm) << dlerror();
      auto replace = reinterpret_cast<int32_t (*)(const DMAINFO*, DMA_RECORD_SET*)>(dlsym(vordm, "DMA_ReplaceDocProp"));
      ASSERT_NE(nullptr, replace);
      std::vector<BYTE> settings(kPrinterSettingsSize, 0), partB(kDevmodeFullSize, 0), watermark(4096, 0),
          expected(kPrivatePartBSize, 0);
      DMAINFO dmInfo{};
      dmInfo.devmode = dm;
      dmInfo.settings = reinterpret_cast<DRV_PRINTER_SETTINGS*>(settings.data());
      DMA_RECORD_SET records{partB.data(), static_cast<uint32_t>(partB.size()), watermark.data(),
                             static_cast<uint32_t>(watermark.size()), nullptr, 0};
      EXPECT_EQ(DMA_R_OK, replace(&dmInfo, &records));
      ASSERT_EQ(1, dmd_GetDefaultPrivatePart(printer_, expected.data()));
      EXPECT_EQ(0, std::memcmp(partB.data(), u"NDEV001", 16));
      EXPECT_EQ(0, std::memcmp(partB.data() + kNdevHeaderSize, expected.data(), kPrivatePartBSize));
      dlclose(vordm);
    }
    EXPECT_EQ(1, sheet.Destroy());
  }
}

}  // namespace

namespace {

// Where OK stores part B, by the host window's chain: an application's
// document (no shell) the job's settings file, the shell's printer
// properties the printer's data, the printing preferences (the own title,
// a listed one) the user's store; each lands in one place only.
struct LocationCase {
  const char16_t* hostTitle;  // null: no host window
  DWORD fMode;
  int location;
  uint32_t storedInUser;
};

// The user's store keeps its values under the model's driver key, which the
// colour model names.
class SheetLocation : public SheetSession, public ::testing::WithParamInterface<LocationCase> {
 protected:
  const DmdFixtureModel& Model() const override { return kColourModel; }
};

TEST_P(SheetLocation, OkStoresTheSettingsInOnePlace) {
  const LocationCase& c = GetParam();
  // The user's store is keyed by the printer's identity, made when it was
  // installed.
  uint8_t identity[16];
  ASSERT_EQ(1, usr_MakePrinterIdentity(printer_, identity));
  ASSERT_EQ(1, usr_SetPrinterIdentity(printer_, identity));
  std::vector<HWND> windows;
  HWND sheetWindow = 0;
  if (c.hostTitle != nullptr) {
    const HWND top = WND_CreateWindow(0, 0);
    const HWND host = WND_CreateWindow(top, 0);
    SetWindowTextW(host, c.hostTitle);
    sheetWindow = WND_CreateWindow(host, 0);
    windows.push_back(top);
  }
  std::vector<BYTE> in = DefaultMode(), out(kDevmodeFullSize, 0);
  DOCUMENTPROPERTYHEADER h = Header(in, out, c.fMode);
  HostedSheet sheet(&h);
  ASSERT_EQ(1, sheet.Init());
  reinterpret_cast<UISHEET*>(sheet.info.UserData)->sheetWindow = sheetWindow;
  EXPECT_EQ(1, sheet.SetResult(CPSUI_OK));
  EXPECT_EQ(1, sheet.Destroy());
  for (HWND w : windows) DestroyWindow(w);

  auto* dm = reinterpret_cast<DRV_DEVMODE*>(out.data());
  EXPECT_EQ(c.storedInUser, SHT_ReadNumber(dm, nullptr, kShtIdStoredInUser, 9));
  const auto* file = static_cast<const char16_t*>(dma_GetValuePointer(dm, nullptr, kShtIdSettingsFile));
  const bool named = file != nullptr && file[0] != 0;
  EXPECT_EQ(c.location == kShtLocationFile, named);
  std::vector<uint8_t> partB(kPrivatePartBSize, 0);
  for (int where : {kShtLocationPrinter, kShtLocationUser}) {
    void* watermark = nullptr;
    uint32_t length = 0;
    const int read = pdb_ReadSettingsFile(printer_, model_, nullptr, where, nullptr, partB.data(), &watermark, &length);
    GlobalFree(watermark);
    EXPECT_EQ(c.location == where, read != 0) << where;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ByHost, SheetLocation,
    ::testing::Values(LocationCase{nullptr, DM_COPY, kShtLocationFile, 1},
                      LocationCase{u"Printer Properties", DM_COPY | DM_USER_DEFAULT, kShtLocationPrinter, 0},
                      LocationCase{u"Printer - Printing Preferences", DM_COPY | DM_USER_DEFAULT, kShtLocationUser, 1},
                      LocationCase{u"Printer - Druckeinstellungen", DM_COPY | DM_USER_DEFAULT, kShtLocationUser, 1}));


// ---- a sheet worked again and again -------------------------------------------------

// The document sheet opened through the property-sheet host, its paper
// dialogs opened and ended, the saved-settings dialogs opened and ended
// by their own code (EndDialog, no PSN_APPLY or PSN_RESET), a page left and
// the sheet ended with OK, again and again: under the leak checker
// nothing it made is left behind.
TEST_F(SheetSession, ASheetWorkedAgainAndAgainLeavesNothing) {
  struct Drive {
    std::string failure;
  } drive;
  // A script's run takes the modal driver away: it is set before each open.
  const auto driver = [](HWND frame, UINT templateId, void* context) {
    auto* d = static_cast<Drive*>(context);
    if (templateId != 0) return;
    const auto page = static_cast<HWND>(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0));
    const WND_ScriptResult r = WND_RunScript(
        "select 1018 #1\nclick 3855\ninside dialog 3731\nclick 1816\ninside dialog 3790\nclick 1092\nend\n"
        "click 1092\nend\nclick 1355\ninside dialog 929\ntype 1698 \"X\"\nclick 1091\nend\n"
        "click 1356\ninside dialog 930\nclick 1091\nend\n",
        page);
    if (!r.ok && d->failure.empty()) d->failure = r.failure;
    CTL_SelectTab(GetDlgItem(frame, IDD_PSTAB), 1);
    WND_PumpMessages();
    CTL_Click(GetDlgItem(frame, IDOK));
    WND_PumpMessages();
  };
  std::vector<BYTE> in = DefaultMode();
  // Twenty opens: a record left behind shows from the first one, and under
  // the sanitizers each open takes a tenth of a second.  VOR_SHEET_OPENS asks
  // for more (a thousand, by hand, in the sanitizer build).
  const char* asked = std::getenv("VOR_SHEET_OPENS");
  const int opens = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 20;
  for (int i = 0; i < opens && drive.failure.empty(); ++i) {
    WND_SetModalDriver(driver, &drive);
    DOCUMENTPROPERTYHEADER h = Header(in, in, DM_IN_BUFFER | DM_IN_PROMPT);
    h.pdmOut = nullptr;
    DWORD result = 0;
    ASSERT_EQ(1, CommonPropertySheetUIW(0, DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&h), &result))
        << i << drive.failure;
    ASSERT_EQ(static_cast<DWORD>(CPSUI_OK), result) << i;
  }
  WND_SetModalDriver(nullptr, nullptr);
  EXPECT_EQ("", drive.failure);
  if (__lsan_do_recoverable_leak_check != nullptr) {
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check());
  }
}

}  // namespace
