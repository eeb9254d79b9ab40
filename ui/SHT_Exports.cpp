// The interface driver's settings exports.  Each writes a trace line with
// its name on entry and one with its result on exit, and holds a reference
// on the resource module while it works; those that report failure
// through the thread's last error keep it across the exit's trace and
// release.  Beside them the work done without a sheet: merging a device
// mode for an application, storing the settings a sheet returns, and the
// printer data written at installation and upgrade.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dynload/DynLoad.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "settings/ddd/DDD_File.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/dfax/USR_FaxTemp.h"
#include "settings/trace/TRC_Trace.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/pages/SMN_Registration.h"
#include "ui/MUI_Host.h"
#include "ui/SHT_Caps.h"
#include "ui/SHT_Session.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"

namespace {

constexpr uint32_t kTraceDevmodes = 0x40000;
constexpr uint32_t kUserRecordSize = 980;
constexpr uint32_t kCapJobOwnerTool = 0xFFFF0000u + 43;
// DM_PROMPT is part of the mode, so SHT_DocumentPropertiesCore takes the path that shows the
// sheet.
constexpr DWORD kAdvancedMode = DM_COPY | DM_PROMPT | DM_ADVANCED;
constexpr char16_t kInvalidDevmode[] = u"Invalid DEVMODE structure.";
constexpr char16_t kPermissionProbe[] = u"Permission";
constexpr int32_t kShtStrNotStored = 744, kShtStrPrinterProperties = 745;
constexpr char16_t kJobOwnerToolValue[] = u"SupportJobOwnerTool";
constexpr char16_t kHostLibrary[] = u"compstui.dll";
constexpr char kHostFunction[] = "CommonPropertySheetUIW";
constexpr uint32_t kFormatStringChars = 256;

// The frame of every export: trace in and a reference on the resource
// module; Release gives the reference back before the exit line and
// answers the last error as the work left it, for the exports that report
// through it to set again after the line.
struct ExportFrame {
  explicit ExportFrame(const char16_t* name) {
    trc_TraceIn(name);
    sys_LoadResourceModule();
  }
  DWORD Release() {
    // Read before the module is released, because that call may change the thread's last error.
    const DWORD error = GetLastError();
    sys_ReleaseResourceModule();
    return error;
  }
};

uint16_t U16At(const void* block, size_t at) {
  uint16_t v = 0;
  // Copied bytewise, since the offset in the block need not be aligned for a 16-bit read.
  std::memcpy(&v, static_cast<const uint8_t*>(block) + at, 2);
  return v;
}

// Whether a caller's device mode claims the driver's short form (its
// public size and private bytes), so that a dump reads nothing past it.
bool CoversShortForm(const void* mode) {
  // The two 16-bit sizes are added as 32-bit values, so large claims cannot wrap to a small sum. A
  // null mode answers false.
  return mode != nullptr && static_cast<uint32_t>(U16At(mode, kDevmodeSizeOffset)) +
                                    U16At(mode, kDevmodeExtraOffset) >= kDevmodeShortSize;
}

HANDLE OpenByName(const char16_t* name, DWORD access) {
  HANDLE h = 0;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  // Access 0 passes no defaults at all, leaving the spooler to choose the access. A null name and
  // a failed open both answer 0.
  if (name == nullptr || !OpenPrinterW(name, &h, access != 0 ? &defaults : nullptr)) return 0;
  return h;
}

void MakePrinterIdentity(HANDLE printer) {
  uint8_t identity[16];
  // A lookup that answers non-zero ends the work, so an identity is made only when the lookup gave
  // none, and stored only when making it succeeded.
  if (usr_GetPrinterIdentity(printer, identity) != 0) return;
  if (usr_MakePrinterIdentity(printer, identity) != 0) usr_SetPrinterIdentity(printer, identity);
}

// Stores the model's defaults in the user's record of the printer (kind:
// which part of the record).
void StoreUserRecord(HANDLE printer, DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings, int kind) {
  // The record starts zeroed and is written only when the model's defaults could be put into it. A
  // failure is not reported to the caller.
  uint8_t record[kUserRecordSize] = {};
  if (dmd_SetModelDefaults(printer, model, settings, record) != 0)
    usr_WriteUserSettingInfo(printer, model, record, kind);
}

// The sheet opened for the user's default settings (printing preferences)
// leaves what it returned as the user's default for the printer, through
// the spooler, so that a print without a mode of its own starts from it.
// It is the short form the caller got, whatever size its header claims.
bool StoreUserDefault(UISESSION* session, const DRV_DEVMODE* chosen) {
  // With any other mode word there is no default to store, and that counts as success.
  if (session->modeWord != kUiModeUserDefault) return true;
  std::vector<uint8_t> mode(chosen->bytes, chosen->bytes + kDevmodeShortSize);
  // The copy is cut to the short form, so its dmDriverExtra is rewritten to the private bytes that
  // really follow the public part. With the old value the header could claim more than the vector
  // holds.
  const uint16_t extra = kDevmodeShortSize - kDevmodePublicSize;
  std::memcpy(mode.data() + kDevmodeExtraOffset, &extra, sizeof extra);
  PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(mode.data())};
  // Level 9 sets the default mode of the current user, not the one shared by all users of the
  // printer.
  return SetPrinterW(session->printer, 9, reinterpret_cast<BYTE*>(&info), 0) != 0;
}

}  // namespace

// ---- the formatter ---------------------------------------------------------------

int SHT_FormatInvalidDevmodeV(const RSM_Module* module, char16_t* buffer, uint32_t chars, uint32_t* needed,
                              const char16_t* format, va_list args) {
  // Set before the arguments are checked, so that the caller reads a defined value even when the
  // function ends early.
  if (needed != nullptr) *needed = 1;
  if (buffer == nullptr || chars == 0 || format == nullptr) return 0;
  uint32_t written = 0;
  // Starts at 1 for the terminator and grows by the full length of each piece, while written grows
  // only by what fits. For the format "Invalid" and chars 5 the buffer gets "Inva", written is 4
  // and count is 8.
  uint32_t count = 1;
  // Copies as much of a piece as fits one character before the end.
  auto put = [&](const char16_t* piece, size_t n) {
    count += static_cast<uint32_t>(n);
    for (size_t i = 0; i < n && written + 1 < chars; ++i) buffer[written++] = piece[i];
  };
  for (const char16_t* p = format; *p != 0; ++p) {
    // A full buffer ends the work only when nobody asks for the needed size; otherwise the rest of
    // the format must still be walked to count it.
    if (written + 1 >= chars && needed == nullptr) break;
    if (*p != u'%') {
      put(p, 1);
      continue;
    }
    const char16_t kind = *++p;
    // A lone percent sign at the end prints nothing; going on would step past the terminator.
    if (kind == 0) break;
    char16_t piece[kFormatStringChars + 1] = {};
    size_t n = 0;
    switch (kind) {
      case u'!': {
        // The argument is the id of a string in the module, which is inserted as it stands, so
        // percent signs in it are not expanded. Without a module or such a string the piece is
        // empty, and a long string is cut to 256 characters.
        const unsigned id = va_arg(args, unsigned);
        std::u16string loaded;
        if (module == nullptr || !RSM_GetString(module, id, &loaded)) loaded.clear();
        n = std::min<size_t>(loaded.size(), kFormatStringChars);
        std::memcpy(piece, loaded.data(), n * sizeof(char16_t));
        break;
      }
      case u's': {
        const auto* text = va_arg(args, const char16_t*);
        if (text == nullptr) text = u" ";
        // Goes straight to put instead of through piece, so a text argument is not held to the 256
        // characters of that array.
        put(text, std::char_traits<char16_t>::length(text));
        continue;
      }
      // A character passed through variable arguments is widened to int and must be fetched as
      // one.
      case u'c': piece[n++] = static_cast<char16_t>(va_arg(args, int)); break;
      case u'd':
      case u'u':
      case u'x':
      case u'X': {
        const uint32_t v = va_arg(args, uint32_t);
        char digits[16];
        const char* f = kind == u'd' ? "%ld" : kind == u'u' ? "%lu" : kind == u'x' ? "%lx" : "%lX";
        // The value goes through int32_t before it is widened, so that 0xFFFFFFFF prints as -1.
        // The longest result, -2147483648, has 11 characters and fits digits.
        const int k = kind == u'd' ? std::snprintf(digits, sizeof digits, f, static_cast<long>(static_cast<int32_t>(v)))
                                   : std::snprintf(digits, sizeof digits, f, static_cast<unsigned long>(v));
        for (int i = 0; i < k; ++i) piece[n++] = static_cast<char16_t>(digits[i]);
        break;
      }
      // A letter without a meaning of its own prints itself and takes no argument, which also
      // makes a doubled percent sign print one.
      default: piece[n++] = kind; break;
    }
    put(piece, n);
  }
  buffer[written] = 0;
  buffer[chars - 1] = 0;
  if (needed != nullptr) *needed = count;
  return static_cast<int>(written);
}

int SHT_FormatInvalidDevmode(const RSM_Module* module, char16_t* buffer, uint32_t chars, uint32_t* needed,
                             const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = SHT_FormatInvalidDevmodeV(module, buffer, chars, needed, format, args);
  va_end(args);
  return n;
}

// ---- without a sheet -----------------------------------------------------------

LONG SHT_MergeDevmodes(DOCUMENTPROPERTYHEADER* header) {
  if (header == nullptr) return -1;
  // What the caller's out block holds: a block of ours tells its size,
  // else the size the caller gave; the header's size then says ours.
  const size_t ownBlock = header->pdmOut != nullptr ? sys_GetBlockSize(header->pdmOut) : 0;
  const size_t holds = ownBlock != 0 ? ownBlock : header->cbOut;
  header->cbOut = kDevmodeShortSize;
  // This is the size query: without a mode or an out block the answer is the short form's size.
  if (header->fMode == 0 || header->pdmOut == nullptr) return static_cast<LONG>(kDevmodeShortSize);
  // Neither update nor copy is asked for, so the call succeeds without touching the out block or
  // opening the model.
  if ((header->fMode & (DM_UPDATE | DM_COPY)) == 0) return 1;
  DDD_MODEL* model = ddd_OpenPrinterModel(header->hPrinter);
  if (model == nullptr) return -1;
  DRV_DEVMODE* devmode = dmd_AllocDevmode(0);
  auto* settings = static_cast<DRV_PRINTER_SETTINGS*>(GlobalAlloc(GPTR, kPrinterSettingsSize));
  LONG result = -1;
  auto* in = reinterpret_cast<DRV_DEVMODE*>(header->pdmIn);
  bool inPasses = false;
  if (devmode != nullptr && settings != nullptr) {
    uint32_t size = kDevmodeShortSize;
    int converted = 0;
    BYTE* info = dmd_GetPrinterDefaults(header->hPrinter, model, devmode, &size, &converted);
    const bool built = dmd_GetPrinterSettings(header->hPrinter, settings, model) != 0;
    bool ok = info != nullptr && built;
    // The caller's mode is checked by the model before it may be merged. One that fails the check
    // is ignored, not refused: the caller then gets the printer's defaults.
    inPasses = in != nullptr && dmd_CallItemHandler(model, kShtIdSize, in, settings, kDmdReasonValidate) != 0;
    if (ok && in != nullptr && (header->fMode & DM_USER_DEFAULT) == 0 && inPasses)
      ok = dmd_MergeDevmode(model, devmode, in, settings, header->pszPrinterName, kDmdMergeAgainstModel, 0) != 0;
    GlobalFree(info);
    // Only what the caller's block is known to hold is written: a block
    // of unknown size gets the public part every caller must hold, and
    // one too small even for that gets nothing.
    const uint32_t copy = holds >= kDevmodeShortSize ? kDevmodeShortSize : kDevmodePublicSize;
    if (ok && holds != 0 && holds < kDevmodePublicSize) ok = false;
    if (ok) {
      std::memcpy(header->pdmOut, devmode, copy);
      // The copied header would still claim private bytes that were not written, so dmDriverExtra
      // is set to 0.
      if (copy < kDevmodeShortSize) std::memset(reinterpret_cast<uint8_t*>(header->pdmOut) + kDevmodeExtraOffset, 0, 2);
      result = 1;
      // The dump reads the whole short form, so it is made only for a mode whose header claims
      // that much.
      if (CoversShortForm(in)) trc_DumpDevmode(kTraceDevmodes, u"<INPUT  DEVMODE>", in, settings);
      // After a copy of only the public part, a dump would read beyond what was written.
      if (copy == kDevmodeShortSize)
        trc_DumpDevmode(kTraceDevmodes, u"<OUTPUT DEVMODE>", reinterpret_cast<DRV_DEVMODE*>(header->pdmOut), settings);
    }
  }
  GlobalFree(devmode);
  GlobalFree(settings);
  ddd_ClosePrinterModel(model);
  return result;
}

// Runs the system's property sheet host, which calls back for the pages. The function is looked up
// at run time, and a missing library or function answers -1, the same value as a failed sheet.
LONG SHT_CommonPropertySheetUI(HWND window, PFNPROPSHEETUI callback, LPARAM lParam, DWORD* result) {
  HMODULE library = sys_LoadLibraryActCtx(kHostLibrary);
  if (library == nullptr) return -1;
  auto run = reinterpret_cast<LONG (*)(HWND, PFNPROPSHEETUI, LPARAM, DWORD*)>(GetProcAddress(library, kHostFunction));
  LONG answer = -1;
  if (run != nullptr) answer = run(window, callback, lParam, result);
  // Released only after the call has returned, because the library's code runs during the sheet.
  FreeLibrary(library);
  return answer;
}

LONG SHT_DocumentPropertiesCore(HWND window, HANDLE printer, LPWSTR deviceName, DEVMODEW* out, DEVMODEW* in,
                                DWORD fMode) {
  // The header lives on this stack frame while the host works with its address; the host's call
  // returns only when the sheet is closed.
  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer;
  header.pszPrinterName = deviceName;
  header.pdmIn = in;
  header.pdmOut = out;
  // The caller sized its block as this export's size query told it.
  header.cbOut = out != nullptr ? kDevmodeShortSize : 0;
  header.fMode = fMode;
  // With a prompt the host shows the sheet and reaches the result through
  // DrvDocumentPropertySheets; without one the same header is merged directly.
  if ((fMode & DM_PROMPT) != 0) {
    DWORD result = 0;
    return SHT_CommonPropertySheetUI(window, DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&header), &result);
  }
  return SHT_MergeDevmodes(&header);
}

LONG SHT_DocumentSetResult(DOCUMENTPROPERTYHEADER* header, PROPSHEETUI_INFO* info, LPARAM lParam) {
  auto* given = reinterpret_cast<SETRESULT_INFO*>(lParam);
  auto* sheet = reinterpret_cast<UISHEET*>(info->UserData);
  if (given == nullptr || sheet == nullptr || sheet->session == nullptr) return -1;
  // On cancel, or when the caller asked for no output, the result is passed on and nothing is
  // stored.
  if (given->Result != CPSUI_OK || (header->fMode & (DM_UPDATE | DM_COPY)) == 0) {
    info->Result = static_cast<ULONG_PTR>(given->Result);
    return 1;
  }
  if (header->pdmOut == nullptr) return -1;
  UISESSION* session = sheet->session;
  DRV_DEVMODE* devmode = sheet->working.devmode;
  DRV_PRINTER_SETTINGS* settings = sheet->working.settings;
  // The caller's mode changes only once the settings were stored.
  BYTE* block = sys_GetPrinterInfo(session->printer, 2);
  if (block == nullptr) return -1;
  const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(block);
  // The name is copied out because it points into the block, which is freed on the next line.
  const std::u16string printerName = p2->pPrinterName != nullptr ? p2->pPrinterName : u"";
  GlobalFree(block);
  const int host = MUI_IsShellHost(sheet->sheetWindow, printerName.c_str(), session->modeWord);
  // These are the values for a host recognised by its title: the user's location, record kind 2
  // and no special access. The branches below change them for the other two outcomes.
  int location = kShtLocationUser, kind = 2;
  DWORD access = 0;
  uint32_t inUser = 1;
  std::u16string file;
  if (host == kMuiNotShell) {
    location = kShtLocationFile;
    // Outside the shell the settings go to a file named in the device mode. A name already there
    // is reused if it is one of the driver's own files; otherwise a new name is made and written
    // into the mode, so that the mode handed back leads to the stored settings.
    const auto* named = static_cast<const char16_t*>(dma_GetValuePointer(devmode, settings, kShtIdSettingsFile));
    if (named != nullptr && SHT_IsOwnSettingsFile(named)) file = named;
    if (file.empty()) {
      char16_t made[kShtTempPathChars];
      if (SHT_TempFileNames(made, 2) == 0 || !SHT_WriteText(devmode, settings, kShtIdSettingsFile, made)) return -1;
      file = made;
    }
  } else if (host == kMuiShellHosted) {
    location = kShtLocationPrinter;
    kind = 3;
    inUser = 0;
    // Storing with the printer itself changes it for others too, hence the full access; a user
    // without it fails at the open below and nothing is stored.
    access = PRINTER_ALL_ACCESS;
  }
  // Must come before the mode is copied to the caller, since the flag travels inside it.
  if (!SHT_WriteNumber(devmode, settings, kShtIdStoredInUser, inUser)) return -1;

  HANDLE printer = OpenByName(printerName.c_str(), access);
  if (printer == 0) return -1;
  // The null stands for the fax list, so part B and the extra data are stored without one.
  const bool written =
      SHT_WriteFaxRecords(printer, session->model, file.empty() ? nullptr : file.c_str(), location, nullptr,
                          devmode->bytes + kDevmodePartBOffset, sheet->working.extra, sheet->working.extraSize) != 0;
  if (written && !file.empty())
    usr_CleanAndRecordFaxFile(session->model, sheet->sheetWindow, file.c_str(), nullptr);
  StoreUserRecord(printer != 0 ? printer : session->printer, session->model, settings, kind);
  ClosePrinter(printer);
  // What the sheet chose stays with the caller only when it was kept.
  if (!written) return -1;
  // Copies the short form, the size this driver tells callers to provide.
  std::memcpy(header->pdmOut, devmode, kDevmodeShortSize);
  if (!StoreUserDefault(session, devmode)) return -1;
  info->Result = static_cast<ULONG_PTR>(given->Result);
  return 1;
}

BOOL SHT_DeviceSheetApply(UISHEET* sheet) {
  if (sheet == nullptr || sheet->session == nullptr) return FALSE_;
  UISESSION* session = sheet->session;
  DRV_PRINTER_SETTINGS* settings = sheet->working.settings;
  BYTE* block = sys_GetPrinterInfo(session->printer, 2);
  if (block == nullptr) {
    UTL_PublishDsCapabilities(session->printer, settings);
    return FALSE_;
  }
  HANDLE opened = OpenByName(reinterpret_cast<const PRINTER_INFO_2W*>(block)->pPrinterName, PRINTER_ALL_ACCESS);
  GlobalFree(block);
  // If the printer cannot be opened with full access, the session's own handle is used, and the
  // outcome then depends on the rights that handle has.
  const HANDLE printer = opened != 0 ? opened : session->printer;
  std::vector<uint8_t> stored(kPrinterSettingsSize, 0);
  uint32_t length = kPrinterSettingsSize;
  // Compared only when a full-sized block was read; a missing or shorter one is simply written
  // anew.
  if (pdb_ReadIndexedData(printer, kIndexPrinterData, stored.data(), &length) != 0 && length >= kPrinterSettingsSize) {
    const auto storedVersion = static_cast<uint16_t>(
        SHT_ReadNumber(nullptr, reinterpret_cast<DRV_PRINTER_SETTINGS*>(stored.data()), kShtIdSettingsVersion, 0));
    const auto workingVersion = static_cast<uint16_t>(SHT_ReadNumber(nullptr, settings, kShtIdSettingsVersion, 0));
    // Settings written by a later driver are not overwritten with older ones.
    if (storedVersion > workingVersion) {
      // Answers success although nothing is written: with a stored version 3 and a working version
      // 2, the sheet closes without a message and version 3 stays.
      if (opened != 0) ClosePrinter(opened);
      return TRUE_;
    }
  }
  // The device settings go first: a user who may not change them leaves
  // nothing behind, the user's record included.
  const bool ok = usr_InitPrinterSettings(printer, settings, session->model, static_cast<int>(session->permission)) != 0;
  if (ok) {
    StoreUserRecord(printer, session->model, settings, 1);
    UTL_PublishDsCapabilities(session->printer, settings);
  }
  // Only the handle opened here is closed; the session's stays with its owner.
  if (opened != 0) ClosePrinter(opened);
  return ok ? TRUE_ : FALSE_;
}

BOOL SHT_InitPrinterData(HANDLE printer, DDD_MODEL* model, int full) {
  if (printer == 0 || model == nullptr) return FALSE_;
  // The short variant does nothing beyond the font table and leaves stored settings as they are.
  if (full == 0) {
    usr_EnsureFontSubTable(printer, nullptr, model);
    return TRUE_;
  }
  std::vector<uint8_t> settings(kPrinterSettingsSize, 0);
  auto* ps = reinterpret_cast<DRV_PRINTER_SETTINGS*>(settings.data());
  // Builds the settings first, then stores them; a failed store ends the work before the private
  // part is touched.
  dmd_GetPrinterSettings(printer, ps, model);
  if (usr_InitPrinterSettings(printer, ps, model, 1) == 0) return FALSE_;

  std::vector<uint8_t> partB(kPrivatePartBSize, 0);
  void* faxList = nullptr;
  void* watermark = nullptr;
  uint32_t watermarkLength = 0;
  if (pdb_ReadSettingsFile(printer, model, nullptr, kStorePrinterData, &faxList, partB.data(), &watermark,
                           &watermarkLength) == 0) {
    GlobalFree(faxList);
    GlobalFree(watermark);
    // A failed read may have left pieces behind, so both blocks are freed and the pointers
    // cleared. Otherwise the write below would use them and they would be freed twice.
    faxList = watermark = nullptr;
    watermarkLength = 0;
    // With nothing stored yet, part B starts from the printer's defaults, without fax list or
    // watermark.
    if (dmd_GetDefaultPrivatePart(printer, partB.data()) == 0) return FALSE_;
  }
  uint32_t faxBytes = 0;
  if (faxList != nullptr && sys_GetBlockSize(faxList) >= kFaxListHeaderSize)
    faxBytes = U16At(faxList, kTagBytes) * kFaxEntrySize + kFaxListHeaderSize;
  // The length is stored as 16 bits, so a larger one is refused before the cast could cut it; 87
  // entries would already be too many.
  const bool stored = faxBytes <= 0xFFFF &&
                      pdb_WriteSettingsFile(printer, model, nullptr, kStorePrinterData, faxBytes != 0 ? faxList : nullptr,
                                            static_cast<uint16_t>(faxBytes), partB.data(), watermark,
                                            watermarkLength) != 0;
  GlobalFree(faxList);
  GlobalFree(watermark);
  if (!stored) return FALSE_;
  // Written as 0 too, so that a value left from before does not outlive the capability.
  const DWORD tool = ddd_HasCapability(model->mainDataFile, kCapJobOwnerTool) != 0 ? 1 : 0;
  if (SetPrinterDataW(printer, kJobOwnerToolValue, REG_DWORD, reinterpret_cast<const BYTE*>(&tool), sizeof tool) !=
      ERROR_SUCCESS)
    return FALSE_;
  usr_EnsureFontSubTable(printer, nullptr, model);
  return TRUE_;
}

// ---- the exports ------------------------------------------------------------------

LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  ExportFrame frame(u"DrvDocumentPropertySheets");
  LONG r = -1;
  if (info != nullptr) {
    auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
    r = SHT_SheetCallback(header, kShtDocumentSheet, info, lParam, SHT_PageCallback);
    // A 0 from the shared callback leaves the reason to this function, and setting the result is
    // the one reason handled here.
    if (r == 0 && header != nullptr && info->Reason == PROPSHEETUI_REASON_SET_RESULT)
      r = SHT_DocumentSetResult(header, info, lParam);
  } else if (lParam != 0) {
    // Without a sheet to serve, lParam is itself the header, and the call is a plain merge.
    r = SHT_MergeDevmodes(reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam));
  }
  frame.Release();
  trc_TraceOut("DrvDocumentPropertySheets RetValue = %ld", static_cast<long>(r));
  return r;
}

LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  ExportFrame frame(u"DrvDevicePropertySheets");
  LONG r = -1;
  if (info != nullptr && info->lParamInit != 0) {
    // Each reason passes through the shared callback first; its answer stands unless it is 0 for
    // the set-result reason.
    r = SHT_SheetCallback(reinterpret_cast<void*>(info->lParamInit), kShtDeviceSheet, info, lParam, SHT_PageCallback);
    if (r == 0 && info->Reason == PROPSHEETUI_REASON_SET_RESULT) {
      auto* given = reinterpret_cast<SETRESULT_INFO*>(lParam);
      auto* sheet = reinterpret_cast<UISHEET*>(info->UserData);
      // Starts as failure, so that anything short of stored settings is reported as such to the
      // host.
      r = -1;
      if (given != nullptr && sheet != nullptr && SHT_DeviceSheetApply(sheet)) {
        info->Result = static_cast<ULONG_PTR>(given->Result);
        r = 1;
      } else if (sheet != nullptr) {
        // The user pressed OK on what was never stored.
        UTL_ResMessageBox(sheet->sheetWindow, kShtStrPrinterProperties, nullptr, MB_ICONWARNING | MB_OK,
                          kShtStrNotStored, nullptr);
      }
    }
  }
  frame.Release();
  trc_TraceOut("DrvDevicePropertySheets RetValue = %ld", static_cast<long>(r));
  return r;
}

LONG DrvDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName, DEVMODEW* out, DEVMODEW* in, DWORD fMode) {
  ExportFrame frame(u"DrvDocumentProperties");
  LONG r;
  // A mode of 0 or a missing out block asks for the size, and no sheet or model is needed to
  // answer.
  if (fMode == 0 || out == nullptr) {
    r = static_cast<LONG>(dmd_GetDevmodeSize(1));
  } else {
    r = SHT_DocumentPropertiesCore(window, printer, deviceName, out, in, fMode);
    // Positive results become 1 (IDOK) and 0 becomes 2 (IDCANCEL), the answers DocumentProperties
    // gives its callers. Negative ones are errors and pass unchanged.
    r = r > 0 ? 1 : r == 0 ? 2 : r;
  }
  frame.Release();
  trc_TraceOut("DrvDocumentProperties RetValue = %ld", static_cast<long>(r));
  return r;
}

LONG DrvAdvancedDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName, DEVMODEW* out, DEVMODEW* in) {
  ExportFrame frame(u"DrvAdvancedDocumentProperties");
  LONG r;
  LONG answer;
  if (out == nullptr) {
    r = static_cast<LONG>(dmd_GetDevmodeSize(1));
    answer = TRUE_;
  } else {
    r = SHT_DocumentPropertiesCore(window, printer, deviceName, out, in, kAdvancedMode);
    answer = r > 0 ? TRUE_ : FALSE_;
  }
  frame.Release();
  // The trace keeps the raw result, while the caller gets only yes or no; cancelling and failing
  // both answer FALSE_.
  trc_TraceOut("DrvAdvancedDocumentProperties RetValue = %ld", static_cast<long>(r));
  return answer;
}

bool SHT_MayWritePrinterData(HANDLE printer) {
  const DWORD probe = 1;
  // The attempt to write is itself the test: the spooler refuses it to a user without the right.
  // On success the value stays in the printer's data.
  return SetPrinterDataW(printer, kPermissionProbe, REG_DWORD, reinterpret_cast<const BYTE*>(&probe), sizeof probe) ==
         ERROR_SUCCESS;
}

bool SHT_UserMayChangePrinter(HANDLE printer) {
  BYTE* block = sys_GetPrinterInfo(printer, 2);
  if (block == nullptr) return false;
  // Opening by name asks the spooler for a new handle with full access, so the answer does not
  // depend on the rights of the handle passed in. It is closed at once, as only the outcome
  // counts.
  const HANDLE opened = OpenByName(reinterpret_cast<const PRINTER_INFO_2W*>(block)->pPrinterName, PRINTER_ALL_ACCESS);
  GlobalFree(block);
  if (opened == 0) return false;
  ClosePrinter(opened);
  return true;
}

BOOL PrinterProperties(HWND window, HANDLE printer) {
  ExportFrame frame(u"PrinterProperties");
  // Like the document header, this one stays on the stack while the host runs the sheet; the
  // permission flag in it must be set before that call.
  DEVICEPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer;
  header.pszPrinterName = nullptr;
  // Whoever may write the printer's data may change its settings.
  if (SHT_MayWritePrinterData(printer))
    header.Flags &= static_cast<WORD>(~DPS_NOPERMISSION);
  else
    header.Flags |= DPS_NOPERMISSION;
  DWORD result = 0;
  const LONG shown =
      SHT_CommonPropertySheetUI(window, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header), &result);
  frame.Release();
  trc_TraceOut("PrinterProperties RetValue = %d", static_cast<int>(shown));
  // A sheet that never showed (the host's -1) is no success.
  return shown > 0 ? TRUE_ : FALSE_;
}

BOOL DrvConvertDevMode(LPWSTR printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD fMode) {
  ExportFrame frame(u"DrvConvertDevMode");
  BOOL r = FALSE_;
  if (printerName == nullptr || size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else if (*size < static_cast<LONG>(kDevmodeShortSize)) {
    // Told before the mode is looked at, so a caller learns the size first.
    *size = static_cast<LONG>(kDevmodeShortSize);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  } else {
    HANDLE printer = OpenByName(printerName, 0);
    DDD_MODEL* model = printer != 0 ? ddd_OpenPrinterModel(printer) : nullptr;
    // The handle serves only to open the model; the conversion below works with the printer's
    // name.
    if (printer != 0) ClosePrinter(printer);
    if (model == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
    } else if (fMode != CDM_CONVERT && fMode != CDM_DRIVER_DEFAULT) {
      SetLastError(ERROR_INVALID_PARAMETER);
    } else {
      // Goes in as the room the caller has and comes back as the size the conversion reports,
      // which is passed on even when it fails.
      auto bytes = static_cast<uint32_t>(*size);
      const int c = dmc_ConvertForPrinter(printerName, model, reinterpret_cast<DRV_DEVMODE*>(in),
                                          reinterpret_cast<DRV_DEVMODE*>(out), &bytes, static_cast<int>(fMode));
      *size = static_cast<LONG>(bytes);
      // The conversion's answers -1 and -2 are its failures; every other one counts as success.
      r = c != -1 && c != -2 ? TRUE_ : FALSE_;
    }
    if (model != nullptr) ddd_ClosePrinterModel(model);
  }
  const DWORD error = frame.Release();
  trc_TraceOut("DrvConvertDevMode RetValue = %d", r);
  // Set after the trace line, which could otherwise replace the error the caller is to read.
  SetLastError(error);
  return r;
}

BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info) {
  ExportFrame frame(u"DevQueryPrintEx");
  BOOL r = FALSE_;
  if (info != nullptr) {
    r = TRUE_;
    // A job without a device mode passes as printable; only a mode that fails the check is
    // refused.
    if (info->pDevMode != nullptr && dmd_CheckPrintable(reinterpret_cast<DRV_DEVMODE*>(info->pDevMode)) == 0) {
      uint32_t needed = 0;
      // The text has no percent signs, so it is copied as it stands. Its 26 characters make needed
      // 27; room for 10 gets "Invalid D" and the terminator.
      SHT_FormatInvalidDevmode(sys_GetResourceInstance(), info->pszErrorStr, info->cchErrorStr, &needed,
                               kInvalidDevmode);
      info->cchNeeded = needed;
      r = FALSE_;
    }
  }
  frame.Release();
  trc_TraceOut("DevQueryPrintEx RetValue = %d", r);
  return r;
}

BOOL DrvPrinterEvent(LPWSTR printerName, int event, DWORD, LPARAM) {
  ExportFrame frame(u"DrvPrinterEvent");
  if (event == PRINTER_EVENT_ADD_CONNECTION || event == PRINTER_EVENT_INITIALIZE) {
    HANDLE printer = OpenByName(printerName, PRINTER_ALL_ACCESS);
    if (printer != 0) {
      // An added connection gets the driver flag alone. Initialising a printer needs its model and
      // writes the registration data, identity, settings and forms as well.
      if (event == PRINTER_EVENT_ADD_CONNECTION) {
        sys_SetUserModeDriverFlag(printer);
      } else if (DDD_MODEL* model = ddd_OpenPrinterModel(printer)) {
        char16_t name[260];
        SMN_WritePrinterData(printer, model, name);
        sys_SetUserModeDriverFlag(printer);
        MakePrinterIdentity(printer);
        // The results of these steps are not looked at: the event answers TRUE_ even when one
        // fails or the printer cannot be opened.
        SHT_InitPrinterData(printer, model, 1);
        SHT_AddUserForms(printer, model);
        ddd_ClosePrinterModel(model);
      }
      ClosePrinter(printer);
    }
  }
  frame.Release();
  trc_TraceOut("DrvPrinterEvent");
  return TRUE_;
}

BOOL DrvUpgradePrinter(DWORD level, BYTE* info) {
  ExportFrame frame(u"DrvUpgradePrinter");
  BOOL r = FALSE_;
  const auto* upgrade = reinterpret_cast<const DRIVER_UPGRADE_INFO_1*>(info);
  // Only level 1 has the structure read here; any other level, a null block or a printer that
  // cannot be opened ends as an invalid parameter.
  HANDLE printer = level == 1 && upgrade != nullptr ? OpenByName(upgrade->pPrinterName, PRINTER_ALL_ACCESS) : 0;
  if (printer == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else {
    if (DDD_MODEL* model = ddd_OpenPrinterModel(printer)) {
      MakePrinterIdentity(printer);
      SHT_AddUserForms(printer, model);
      // This step alone decides the result; the identity and the forms are written before it
      // without a check.
      r = SHT_InitPrinterData(printer, model, 1);
      ddd_ClosePrinterModel(model);
    }
    ClosePrinter(printer);
  }
  // Taken after the printer and the model are closed and before the trace, then set again as the
  // last step.
  const DWORD error = frame.Release();
  trc_TraceOut("DrvUpgradePrinter RetValue = %d", r);
  SetLastError(error);
  return r;
}
