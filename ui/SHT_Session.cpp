// The sheet session: made at INIT from the printer's default settings, the
// caller's device mode and the settings kept beside the device mode, it
// lives until the host's DESTROY.  The sheet callback answers the host's
// four reasons for both sheet kinds; the page records come from the page
// list, and until the pages have procedures of their own each runs the
// plain procedure below.
#include "ui/SHT_Session.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/store/Printers.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Controls.h"
#include "settings/ddd/DDD_File.h"
#include "settings/dfax/USR_FaxTemp.h"
#include "settings/jcl/JCL_DocMon.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/pages/FAV_Store.h"
#include "ui/pages/SMN_Registration.h"
#include "ui/SHT_Caps.h"
#include "ui/TAB_Pages.h"
#include "ui/TIP_Illustration.h"
#include "ui/pages/PIC_Layers.h"

namespace {

// Builds, serves and tears down the state behind a printer's property sheet. At INIT, SheetInit
// has SHT_CreateSession merge the printer defaults, the caller's mode and the stored records into
// a snapshot, makes a sheet from it, then turns the page list into property pages for the host.
// The sheet pointer travels in each page's lParam and in the host's UserData, which is how page
// messages and later callbacks find it again. Pages share the apply-done mark so that one press is
// handled once. DESTROY saves the last used settings before the session is freed.
constexpr uint32_t kCapNoStatusMonitor = 0xFFFF0000u + 50;
constexpr uint16_t kMergeReason = kDmdMergeAgainstModel;
constexpr uint32_t kSection30 = 30;
constexpr uint16_t kPagePlainFlags = PSP_HASHELP;

// Returns a copy the caller frees with GlobalFree, or null for null text or failed memory. GPTR
// memory is zero-filled, which supplies the terminator that the copy leaves out.
char16_t* CopyText(const char16_t* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::char_traits<char16_t>::length(text);
  auto* copy = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * sizeof(char16_t)));
  if (copy != nullptr) std::memcpy(copy, text, n * sizeof(char16_t));
  return copy;
}

bool HasCap(const UISESSION* session, uint32_t test) {
  return session != nullptr && ddd_TestCapabilityBit(session->capabilities, test) != 0;
}

// The status monitor is registered for the document sheet when the model
// asks for it (setting 5199) and does not leave it to the device's web page
// (capability bit 50).
bool UsesStatusMonitor(UISHEET* sheet, int kind) {
  if (kind != kShtDocumentSheet || sheet == nullptr) return false;
  return SHT_ReadNumber(sheet->working.devmode, sheet->working.settings, kShtIdStatusMonitor, 0) != 0 &&
         !HasCap(sheet->session, kCapNoStatusMonitor);
}

// Releases what the session owns but not the session block itself. It also serves a half-built
// session: the block is zero-filled when made, so fields not reached yet are null here.
void FreeSessionFields(UISESSION* session) {
  if (session == nullptr) return;
  if (session->model != nullptr) ddd_ClosePrinterModel(session->model);
  session->model = nullptr;
  GlobalFree(session->printerName);
  GlobalFree(session->pageHandles);
  GlobalFree(session->section30Text);
  CTX_FreePortName(session);
  if (session->marginMessage != nullptr) UTL_PairFree(&session->marginMessage);
  CTX_FreeBitmapNodes(session->bitmapNodes);
  GlobalFree(session->tipRecord);
  TIP_FreeIllustrationTips(session);
  PIC_FreeColourSample(session);
  CTX_FreePageTitles(session);
  if (session->registry != nullptr) CTX_GroupRegistryFree(session->registry);
  FAV_FreeState(session);
  GlobalFree(session->displayFonts);
  GlobalFree(session->stampScratch);
}

// Setting 374 as the sheet keeps it (empty when unset).
std::u16string SettingsFileName(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  // The pointer belongs to the settings, so the text is copied out; the caller may then overwrite
  // the setting while still holding the name.
  const auto* text = static_cast<const char16_t*>(dma_GetValuePointer(devmode, settings, kShtIdSettingsFile));
  return text != nullptr ? std::u16string(text) : std::u16string();
}


}  // namespace

// ---- values by identifier -------------------------------------------------------

uint32_t SHT_ReadNumber(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint32_t fallback) {
  // Values of one to four bytes are widened into a zeroed 32-bit number. An unknown identifier, an
  // empty value or one longer than four bytes gives the fallback, so callers cannot tell a failed
  // read from a stored value equal to it.
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK || size == 0 || size > 4) return fallback;
  uint32_t v = 0;
  std::memcpy(&v, raw, size);
  return v;
}

// The current value is read first only to learn its type and size, which the write then repeats.
// Callers need not know how wide a setting is, but a setting that cannot be read is not written
// either.
bool SHT_WriteNumber(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint32_t value) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK) return false;
  return dma_SetValueEx(id, devmode, settings, type, size, &value) == DMA_OK;
}

bool SHT_WriteText(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, const char16_t* text) {
  if (text == nullptr) return false;
  // The size is in bytes and counts the terminator: "ab" gives 6. The setter takes the address of
  // the value, which for a string is the address of the pointer.
  const auto bytes = static_cast<uint32_t>((std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
  return dma_SetValueEx(id, devmode, settings, DMA_TYPE_STRING, bytes, &text) == DMA_OK;
}

// ---- the settings file named by the device mode ------------------------------

// Only a settings file the driver made itself (SHT_TempFileNames' names,
// directly in the user's private folder) counts.
bool SHT_IsOwnSettingsFile(const char16_t* name) {
  if (name == nullptr || name[0] == 0) return false;
  char16_t folder[kShtTempPathChars];
  if (!usr_GetFaxTempFolder(folder, kShtTempPathChars)) return false;
  const std::u16string path(name), dir(folder);
  // The path must be the folder, a slash and at least one more character. The slash test keeps out
  // a sibling that merely begins alike, such as /a/tmp2/x for the folder /a/tmp.
  if (path.size() <= dir.size() + 1 || path.compare(0, dir.size(), dir) != 0 || path[dir.size()] != u'/') return false;
  const std::u16string leaf = path.substr(dir.size() + 1);
  std::string narrow;
  for (char16_t c : leaf) {
    // A further slash would mean a subfolder. Units above 0x7F are refused before the cast to char
    // could change them into something else.
    if (c == u'/' || c > 0x7F) return false;
    narrow.push_back(static_cast<char>(c));
  }
  return SYSI_IsTempFileName(narrow, kFaxTempPrefix);
}

// ---- the session -------------------------------------------------------------

UISHEET* SHT_CreateSession(HANDLE printer, DRV_DEVMODE* callerMode) {
  // The steps below run only while ok holds, and every later failure falls through to the common
  // cleanup at the end. The caller gets either a complete sheet, to be freed with SHT_FreeSession,
  // or null.
  DDD_MODEL* model = ddd_OpenPrinterModel(printer);
  if (model == nullptr) return nullptr;
  SETSNAPSHOT initial{};
  initial.devmode = dmd_AllocDevmode(0);
  initial.settings = static_cast<DRV_PRINTER_SETTINGS*>(GlobalAlloc(GPTR, kPrinterSettingsSize));
  UISESSION* session = nullptr;
  UISHEET* sheet = nullptr;
  char16_t* printerName = nullptr;
  char16_t* section30 = nullptr;
  bool ok = initial.devmode != nullptr && initial.settings != nullptr;

  // The printer's defaults, its name and its settings block.
  if (ok) {
    uint32_t size = kDevmodeShortSize;
    int converted = 0;
    BYTE* info = dmd_GetPrinterDefaults(printer, model, initial.devmode, &size, &converted);
    ok = info != nullptr;
    if (ok) {
      // The name is copied because the block it lies in is freed just below.
      printerName = CopyText(reinterpret_cast<PRINTER_INFO_2W*>(info)->pPrinterName);
      ok = printerName != nullptr;
    }
    GlobalFree(info);
  }
  // With a printer handle, a failed read of the settings block is tolerated and the sheet goes on
  // with what the block holds.
  if (ok && dmd_GetPrinterSettings(printer, initial.settings, model) == 0 && printer == 0) ok = false;
  // A caller's mode that fails the size check is ignored; one that passes
  // it must merge.
  if (ok && callerMode != nullptr && dmd_CallItemHandler(model, kShtIdSize, callerMode, initial.settings, 2) != 0)
    ok = dmd_MergeDevmode(model, initial.devmode, callerMode, initial.settings, printerName, kMergeReason, 0) != 0;
  // The forms are added before the loop below asks the spooler for their sizes. The result is not
  // checked, since a missing form just gets the A4 size there.
  if (ok) SHT_AddUserForms(printer, model);

  // The user forms' sizes in tenths of a millimetre, A4 for a missing form.
  for (uint32_t n = 0; ok && n < kShtCustomPapers; ++n) {
    char16_t name[64];
    uint32_t width = 2100, height = 2970;
    if (sys_MakeCustomName(static_cast<int>(n), name, 64) != 0) {
      DWORD needed = 0;
      // Only asks how large the form is; a size of 0 means the spooler has none by this name and
      // A4 stays.
      GetFormW(printer, name, 1, nullptr, 0, &needed);
      if (needed != 0) {
        void* buffer = GlobalAlloc(GPTR, needed);
        // Running out of memory fails the whole session, and ok in the loop condition ends the
        // loop. A form that cannot be read the second time only keeps A4.
        ok = buffer != nullptr;
        if (ok && GetFormW(printer, name, 1, static_cast<BYTE*>(buffer), needed, &needed)) {
          const auto* form = static_cast<const FORM_INFO_1W*>(buffer);
          // Form sizes are thousandths of a millimetre: 210000 becomes 2100 tenths, held to 16
          // bits.
          width = static_cast<uint32_t>(form->Size.cx / 100) & 0xFFFF;
          height = static_cast<uint32_t>(form->Size.cy / 100) & 0xFFFF;
        }
        GlobalFree(buffer);
      }
    }
    // Custom paper n has its width and height at the two base identifiers plus n.
    if (ok)
      ok = SHT_WriteNumber(initial.devmode, initial.settings, static_cast<DDMID>(kShtIdCustomWidth + n), width) &&
           SHT_WriteNumber(initial.devmode, initial.settings, static_cast<DDMID>(kShtIdCustomHeight + n), height);
  }

  uint32_t docMonDefault = 0;
  if (ok) {
    uint16_t type = 0;
    uintptr_t value = 0;
    uint32_t size = 0;
    if (dmd_GetItemDefault(model, kShtIdDocMon, &type, &value, &size) == 1) {
      // A default of another type leaves the flag at 0, but its value is still released.
      if (type == DMA_TYPE_FLAG) docMonDefault = value != 0 ? 1 : 0;
      dmd_FreeItemValue(kShtIdDocMon, value, type);
    }
    // The session cannot be made without this text, so a missing section counts as a failure.
    ok = ddd_GetSectionString(model->mainDataFile, kSection30, 0, &section30) == DDD_OK && section30 != nullptr;
  }

  if (ok) {
    // Zero-filled memory matters here: FreeSessionFields and the null test on the model in
    // SheetInit depend on untouched fields being null.
    session = static_cast<UISESSION*>(GlobalAlloc(GPTR, sizeof(UISESSION)));
    ok = session != nullptr;
  }
  if (ok) {
    session->printer = printer;
    // Set only when the model's default asks for it and the document monitor is really there.
    session->docMonFlag = docMonDefault != 0 && jcl_DocMonAvailable() != 0 ? 1 : 0;
    session->printerName = printerName;
    session->section30Text = section30;
    // The session owns both texts from here on. Clearing the locals keeps the cleanup at the end
    // from freeing them a second time.
    printerName = nullptr;
    section30 = nullptr;
    CTX_CopyPortName(session);
    ok = FAV_CreateState(session) != 0;
  }

  // Part B and the watermark record kept beside the device mode.
  if (ok) {
    const int location =
        SHT_ReadNumber(initial.devmode, initial.settings, kShtIdStoredInUser, 0) == 1 ? kShtLocationUser : kShtLocationPrinter;
    usr_CleanStaleFaxFiles(model, nullptr, nullptr);
    // Points into the device mode itself, so whichever source succeeds below fills the private
    // part in place.
    uint8_t* partB = initial.devmode->bytes + kDevmodePartBOffset;
    void* extra = nullptr;
    uint32_t extraSize = 0;
    // Three sources are tried in turn: the file named in the settings, the records stored for the
    // user or the printer, and last the built-in defaults.
    const std::u16string file = SettingsFileName(initial.devmode, initial.settings);
    int read = 0;
    if (!file.empty()) {
      if (SHT_IsOwnSettingsFile(file.c_str()))
        read = SHT_ReadFaxRecords(printer, model, file.c_str(), kShtLocationFile, nullptr, partB, &extra, &extraSize);
      // A name that is not the driver's own, or whose file cannot be read, is cleared so that the
      // sheet does not carry it further.
      if (read == 0) SHT_WriteText(initial.devmode, initial.settings, kShtIdSettingsFile, u"");
    }
    if (read == 0) {
      // A failed read may have left a block behind; it is dropped before the next source uses the
      // same variables.
      GlobalFree(extra);
      extra = nullptr;
      extraSize = 0;
      read = SHT_ReadFaxRecords(printer, model, nullptr, location, nullptr, partB, &extra, &extraSize);
    }
    if (read == 0) {
      GlobalFree(extra);
      extra = nullptr;
      extraSize = 0;
      dmd_GetDefaultPrivatePart(printer, partB);
    }
    initial.extra = extra;
    // Size and pointer agree: without a block the size is 0.
    initial.extraSize = extra != nullptr ? extraSize & 0xFFFF : 0;
  }

  // This model served only the building of the snapshot. SheetInit opens another for the session
  // when its model field is null.
  ddd_ClosePrinterModel(model);
  if (ok) {
    sheet = CTX_SheetNew(0, session, &initial, nullptr);
    ok = sheet != nullptr;
  }
  CTX_SnapshotFree(&initial);
  GlobalFree(printerName);
  GlobalFree(section30);
  // No sheet took over the session on this path, so its fields and then the block are released
  // here.
  if (!ok) {
    if (session != nullptr) {
      FreeSessionFields(session);
      GlobalFree(session);
    }
    return nullptr;
  }
  return sheet;
}

void SHT_FreeSession(UISHEET* sheet) {
  if (sheet == nullptr) return;
  UISESSION* session = sheet->session;
  FreeSessionFields(session);
  GlobalFree(session);
  // The session is gone by now; the link is cleared so that freeing the sheet does not meet a
  // dangling pointer.
  sheet->session = nullptr;
  CTX_SheetFree(&sheet);
}

// ---- page records --------------------------------------------------------------

int UTL_HelpFilePath(HANDLE printer, char16_t* buffer, uint32_t chars) {
  if (buffer == nullptr || chars == 0) return 0;
  // Emptied before anything can fail, so the buffer holds a valid string whatever the result.
  buffer[0] = 0;
  BYTE* block = sys_GetPrinterDriverInfo(printer, 3);
  if (block == nullptr) return 0;
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(block);
  int ok = 0;
  if (info->pHelpFile != nullptr) {
    // The count stops at chars, so reaching it means there is no room for the terminator. With 260
    // units a path of 259 fits and one of 260 does not.
    const size_t n = sys_WcsLenMax(info->pHelpFile, chars);
    // A path that does not fit is refused, not cut.
    if (n < chars) {
      std::memcpy(buffer, info->pHelpFile, n * sizeof(char16_t));
      buffer[n] = 0;
      ok = 1;
    }
  }
  GlobalFree(block);
  return ok;
}

int DLG_BuildSheetPages(UISESSION* session, const PAGEDEF* const* pages, uint32_t count, PROPSHEETPAGEW* records,
                        uint32_t* made) {
  // records must have room for count entries. Definitions without a dialog are skipped, so made
  // may end up lower than count and the filled records stand together at the front.
  if (made == nullptr) return 0;
  *made = 0;
  if (session == nullptr || pages == nullptr || records == nullptr) return 0;
  // One title slot per page and the end.
  if (CTX_AllocPageTitles(session, (static_cast<size_t>(count) + 1) * sizeof(char16_t*)) == 0) return 0;
  uint32_t titles = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const PAGEDEF* page = pages[i];
    if (page == nullptr || page->dialog == nullptr) continue;
    const DLGDEF* d = page->dialog;
    PROPSHEETPAGEW& r = records[*made];
    r = PROPSHEETPAGEW{};
    r.dwSize = sizeof(PROPSHEETPAGEW);
    r.dwFlags = kPagePlainFlags;
    // Template and title identifiers travel as small integers in the pointer fields, the Windows
    // convention for resources named by number.
    r.pszTemplate = reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(d->templateId));
    r.pfnDlgProc = d->proc != nullptr ? d->proc : SHT_PlainPageProc;
    // A fixed title identifier wins over the name of a model feature. With neither, PSP_USETITLE
    // stays off and the caption of the dialog template is used.
    if (d->titleId != kUiNone) {
      r.dwFlags |= PSP_USETITLE;
      r.pszTitle = reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(d->titleId));
    } else if (d->titleFeature != 0 && session->model != nullptr) {
      uint16_t flags = 0, error = 0;
      uint32_t options = 0;
      const char16_t* name = nullptr;
      DDD_RECORD* record = nullptr;
      if (ddd_GetFeature(session->model, d->titleFeature, &flags, &options, &name, &record, &error) == 1) {
        // Copied before the record is released, so the title does not depend on the record's life.
        char16_t* title = CopyText(name);
        if (record != nullptr) ddd_ReleaseRecord(record);
        if (title != nullptr) {
          // The session keeps the copy because the page record only points at it. The index counts
          // titles made, not pages, so the slots fill without gaps and cannot pass count.
          session->pageTitles[titles++] = title;
          r.dwFlags |= PSP_USETITLE;
          r.pszTitle = title;
        }
      }
    }
    ++*made;
  }
  return 1;
}

// A non-zero answer to the creation call lets the page be created; zero would refuse it.
UINT SHT_PageCallback(HWND, UINT, PROPSHEETPAGEW*) { return 1; }

// Default procedure for pages whose definition has none. It ties the dialog to its sheet and
// handles the notifications that concern the sheet as a whole.
INT_PTR SHT_PlainPageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // At WM_INITDIALOG a property page receives its own page record, whose lParam SheetInit set
      // to the sheet.
      const auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      auto* sheet = record != nullptr ? reinterpret_cast<UISHEET*>(record->lParam) : nullptr;
      SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
      // The first page to be initialised records the window that holds the pages; later ones leave
      // it alone.
      if (sheet != nullptr && sheet->sheetWindow == 0) sheet->sheetWindow = GetParent(page);
      return 1;
    }
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
      UISHEET* sheet = CTX_SheetOfDlg(page);
      if (n == nullptr || sheet == nullptr || sheet->session == nullptr) return 0;
      UISESSION* session = sheet->session;
      switch (n->hdr.code) {
        case PSN_SETACTIVE:
          // Showing a page clears the mark, so the next OK, Apply or Cancel is acted on again.
          CTX_SetApplyDone(session, 0);
          CTX_ResetMeasure(session);
          break;
        case PSN_APPLY:
        case PSN_RESET: {
          // Every made page hears the press; the sheet-wide part runs once.
          if (CTX_GetApplyDone(session) != 0) break;
          // Marked before the work starts, so the other pages hearing the same press skip it even
          // if the commit fails.
          CTX_SetApplyDone(session, 1);
          const bool apply = n->hdr.code == PSN_APPLY;
          if (apply) {
            if (CTX_CommitWorking(sheet) == 0) break;
            // Remembered until DESTROY, where it is passed on with the last used settings.
            session->appliedFlag = 1;
          } else {
            CTX_RestoreWorking(sheet, 0);
          }
          if (session->hostCallback != nullptr)
            session->hostCallback(session->hostHandle, CPSFUNC_SET_RESULT,
                                  static_cast<LPARAM>(session->hostHandle), apply ? CPSUI_OK : CPSUI_CANCEL);
          break;
        }
        default: return 0;
      }
      // A dialog procedure hands its notification result back through DWLP_MSGRESULT; the returned
      // 1 only says the message was handled.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
      return 1;
    }
    default: return 0;
  }
}

// ---- the sheet callback ----------------------------------------------------------

namespace {

// INIT: the session, the pages handed to the host; 1, or -1 with nothing
// left behind.
// A sheet that cannot open for want of a file tells the user which one.
// The text is built in: the resource module may be the file missing.
void ReportMissingFile(HANDLE printer, const std::u16string& file) {
  // The name stays empty when the printer cannot be queried; the message is still shown, with a
  // general caption.
  std::u16string name;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  if (needed != 0 && GetPrinterW(printer, 2, block.data(), needed, &needed) != 0) {
    const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(block.data());
    if (p2->pPrinterName != nullptr) name = p2->pPrinterName;
  }
  const std::u16string text = u"The settings of the printer \"" + name + u"\" cannot be shown: the file \"" + file +
                              u"\" is missing or damaged. Installing the printer's driver again may mend it.";
  MessageBoxW(0, text.c_str(), name.empty() ? u"Printer settings" : name.c_str(), MB_OK | MB_ICONERROR);
}

// The data file the printer's driver names.
std::u16string DataFileOf(HANDLE printer) {
  // Gives an empty string when the driver cannot be queried or names no data file. The result is a
  // copy, so it outlives the block it was read from.
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  if (needed == 0 || GetPrinterDriverW(printer, nullptr, 2, block.data(), needed, &needed) == 0) return u"";
  const auto* d2 = reinterpret_cast<const DRIVER_INFO_2W*>(block.data());
  return d2->pDataFile != nullptr ? d2->pDataFile : u"";
}

LONG SheetInit(void* header, int kind, PROPSHEETUI_INFO* info, LPFNPSPCALLBACKW pageCallback) {
  auto* doc = kind == kShtDocumentSheet ? static_cast<DOCUMENTPROPERTYHEADER*>(header) : nullptr;
  auto* dev = kind == kShtDeviceSheet ? static_cast<DEVICEPROPERTYHEADER*>(header) : nullptr;
  // kind must be one of the two sheet kinds: whenever doc is null, the device header is read.
  const HANDLE printer = doc != nullptr ? doc->hPrinter : dev->hPrinter;
  // Balanced by one release, either on a failing return below or in SheetDestroy after a
  // successful INIT.
  sys_LoadResourceModule();
  if (sys_GetResourceModule() == nullptr) {
    // The constant counts bytes, hence half as many UTF-16 units; the call is given the size in
    // bytes.
    char16_t folder[kModuleDirectoryBytes / 2] = {};
    sys_GetModuleDirectory(folder, sizeof folder);
    sys_ReleaseResourceModule();
    ReportMissingFile(printer, std::u16string(folder) + kResourceModuleName);
    return -1;
  }
  UISHEET* sheet = SHT_CreateSession(printer, doc != nullptr ? reinterpret_cast<DRV_DEVMODE*>(doc->pdmIn) : nullptr);
  if (sheet == nullptr) {
    // A null sheet does not tell why it failed. Opening the model once more does: only if that
    // fails as well is the data file reported, and other failures stay silent.
    DDD_MODEL* model = ddd_OpenPrinterModel(printer);
    if (model == nullptr) ReportMissingFile(printer, DataFileOf(printer));
    else ddd_ClosePrinterModel(model);
    sys_ReleaseResourceModule();
    return -1;
  }
  UISESSION* session = sheet->session;
  // Common exit once the sheet exists. It does not know the page list, so callers below free that
  // first.
  auto fail = [&]() -> LONG {
    SHT_FreeSession(sheet);
    sys_ReleaseResourceModule();
    return -1;
  };
  if (session->model == nullptr && (session->model = ddd_OpenPrinterModel(printer)) == nullptr) return fail();
  // Kept so that the page procedure can report OK or Cancel to the host later.
  session->hostCallback = info->pfnComPropSheet;
  session->hostHandle = info->hComPropSheet;
  if (doc != nullptr) {
    session->permission = (doc->fMode & DM_NOPERMISSION) != 0 ? 0 : 1;
    session->modeWord = (doc->fMode & DM_USER_DEFAULT) != 0 ? kUiModeUserDefault : kUiModeDocument;
    // The form list is built for the document sheet only; failing to build it closes the sheet.
    if (vst_BuildFormList(printer, session->model, sheet->working.settings) != VST_OK) return fail();
  } else {
    session->modeWord = kUiModeDevice;
    // A host that leaves the flag clear for a user who may not change the
    // printer would have the user change what is never stored.
    session->permission = (dev->Flags & DPS_NOPERMISSION) == 0 && SHT_UserMayChangePrinter(printer) ? 1 : 0;
  }
  // Must come before UsesStatusMonitor below, which tests a bit of the loaded capabilities.
  if (CTX_LoadCapabilities(session) == 0) return fail();
  CTX_InitMeasure(session);
  CTX_ClearMarginChecked(session);
  CTX_ProbeJobOwnerTool(session);

  const int listKind = kind == kShtDeviceSheet ? kTabDeviceSheet : kTabDocumentSheet;
  const int deviceClass = ddd_GetDeviceClass(session->model);
  uint32_t count = 0;
  const PAGEDEF** pages =
      TAB_BuildPageList(sheet->working.devmode, sheet->working.settings, listKind, session, &count, 0, deviceClass);
  if (pages == nullptr ||
      TAB_CreatePages(sheet->working.devmode, sheet->working.settings, listKind, session, pages, 0, deviceClass) == 0) {
    GlobalFree(const_cast<PAGEDEF**>(pages));
    return fail();
  }

  if (UsesStatusMonitor(sheet, kind)) {
    SMN_Registration* record = nullptr;
    if (SMN_ReadRegistration(printer, session->model, sheet->working.devmode, sheet->working.settings, &record) != 0 &&
        record != nullptr) {
      // This sheet counts as one more user of the monitor; SheetDestroy gives its share back
      // through SMN_Release.
      ++record->referenceCounter;
      SMN_Register(printer, session->model, record);
      SUM_FreeTexts(record);
    }
    SMN_StartTool(printer, 0, 0);
  }

  // Sized for the whole list, though DLG_BuildSheetPages may fill fewer; made tells how many are
  // valid.
  std::vector<PROPSHEETPAGEW> records(count);
  uint32_t made = 0;
  if (DLG_BuildSheetPages(session, pages, count, records.data(), &made) == 0) {
    GlobalFree(const_cast<PAGEDEF**>(pages));
    return fail();
  }
  // The extra slot stays 0 and ends the list; it also keeps the size above zero when no page was
  // made.
  session->pageHandles = static_cast<HANDLE*>(GlobalAlloc(GPTR, (made + 1) * sizeof(HANDLE)));
  if (session->pageHandles == nullptr) {
    GlobalFree(const_cast<PAGEDEF**>(pages));
    return fail();
  }
  bool handedOver = true;
  const RSM_Module* module = sys_GetResourceInstance();
  for (uint32_t i = 0; i < made && handedOver; ++i) {
    PROPSHEETPAGEW& r = records[i];
    r.dwFlags |= PSP_USECALLBACK;
    r.hInstance = module;
    // This is where the page procedure finds its sheet when the dialog starts.
    r.lParam = reinterpret_cast<LPARAM>(sheet);
    r.pfnCallback = pageCallback;
    if (r.dwSize > 51) r.dwFlags |= PSP_USEFUSIONCONTEXT;
    HPROPSHEETPAGE page = CreatePropertySheetPageW(&r);
    const LONG_PTR handle =
        page != nullptr ? info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                                                reinterpret_cast<LPARAM>(page), 0)
                        : 0;
    if (handle == 0) {
      // A page the host did not take still belongs to this code and must be destroyed here. Pages
      // taken earlier are left to the host.
      if (page != nullptr) DestroyPropertySheetPage(page);
      handedOver = false;
      break;
    }
    session->pageHandles[i] = static_cast<HANDLE>(handle);
  }

  UTL_HelpFilePath(printer, session->helpPath, static_cast<uint32_t>(std::size(session->helpPath)));
  // Built from the page list, so it has to come before the list is freed on the next line.
  session->registry = CTX_GroupRegistryNew(pages, count);
  GlobalFree(const_cast<PAGEDEF**>(pages));
  // Tested only now, so that the page list is already freed on the failing path too.
  if (session->registry == nullptr || !handedOver) return fail();
  // Set on success only. SheetDestroy treats an empty UserData as nothing to clean up.
  info->UserData = reinterpret_cast<ULONG_PTR>(sheet);
  info->Result = 0;
  return 1;
}

LONG SheetDestroy(int kind, PROPSHEETUI_INFO* info) {
  auto* sheet = reinterpret_cast<UISHEET*>(info->UserData);
  if (sheet == nullptr || sheet->session == nullptr) return 1;
  UISESSION* session = sheet->session;
  // The monitor and the last used settings need the printer, the model and the working values, so
  // both are dealt with before anything is freed.
  if (UsesStatusMonitor(sheet, kind)) SMN_Release(session->printer, session->model);
  FAV_StoreLastUsed(session, sheet->working.devmode, sheet->working.settings, session->appliedFlag);
  CTX_GroupRegistryFree(session->registry);
  // Cleared because SHT_FreeSession frees the same field when it is not null; the tip record below
  // is cleared for the same reason.
  session->registry = nullptr;
  GlobalFree(session->tipRecord);
  session->tipRecord = nullptr;
  SHT_FreeSession(sheet);
  // With the pointer gone, a repeated DESTROY returns at the first check.
  info->UserData = 0;
  sys_ReleaseResourceModule();
  return 1;
}

}  // namespace

// Entry point for both sheet kinds; kind must match the type of header, which is cast by it
// without further checks. A missing header or info, or an unknown reason, gives -1.
LONG SHT_SheetCallback(void* header, int kind, PROPSHEETUI_INFO* info, LPARAM lParam, LPFNPSPCALLBACKW pageCallback) {
  if (info == nullptr || header == nullptr) return -1;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: return SheetInit(header, kind, info, pageCallback);
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* out = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
      // May be null here, so only the fallback title depends on it.
      auto* sheet = reinterpret_cast<UISHEET*>(info->UserData);
      if (out == nullptr) return -1;
      out->Flags = kShtHeaderFlags;
      out->hInst = sys_GetResourceInstance();
      out->IconID = kShtSheetIcon;
      out->pTitle = kind == kShtDocumentSheet ? static_cast<DOCUMENTPROPERTYHEADER*>(header)->pszPrinterName
                                              : static_cast<DEVICEPROPERTYHEADER*>(header)->pszPrinterName;
      // The device header may come without a name: the session knows it.
      if (out->pTitle == nullptr && sheet != nullptr && sheet->session != nullptr)
        out->pTitle = sheet->session->printerName;
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY: return SheetDestroy(kind, info);
    case PROPSHEETUI_REASON_SET_RESULT: return 0;
    default: return -1;
  }
}
