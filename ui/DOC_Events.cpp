// The document events: the state list, the device mode handed to the
// engine with its trailer, and what each document sends to the rendering
// driver.  Every record crosses as ESC_Records.h lays it out.
#include "ui/DOC_Events.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/kernel/Kernel.h"
#include "platform/launch/Launch.h"
#include "platform/msgbox/MessageBoxDefaults.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/ActiveWindow.h"
#include "settings/ddd/DDD_File.h"
#include "settings/dfax/USR_FaxTemp.h"
#include "settings/jcl/JCL_DocMon.h"
#include "settings/jcl/JCL_Header.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/qlw/QLW_Adapter.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Margin.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "settings/trace/TRC_Trace.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/DOC_Prompt.h"
#include "ui/DOC_Stamps.h"

namespace {

// Held while the state list is walked or relinked. DOC_FindState takes it too, so release it
// before calling anything that looks up a state.
constexpr int kDocDocStateLock = 2;

constexpr DDMID kDocIdDeviceName = 1, kDocIdDriverExtra = 5, kDocIdPaperSize = 8;
constexpr DDMID kDocIdFormMargins = 387, kDocIdFormDb = 5201, kDocIdAttrFlagged = 270, kDocIdMarginStore = 463;
constexpr DDMID kDocIdJobAttributes = 1333, kDocIdDocMonA = 8201, kDocIdDocMonB = 1321;
constexpr DDMID kDocIdFaxOne = 379, kDocIdFaxEntry = 380, kDocIdWatermark = 1339;
constexpr DDMID kDocIdSettingsFile = 374, kDocIdSettingsStore = 439, kDocIdModelText = 259;
constexpr DDMID kDocIdRequiredText = 334, kDocIdSharedWarning = 336;
// Byte offset into the raw printer settings. DOC_CheckRequiredText reads 16 bits there, and any
// nonzero value passes the check.
constexpr uint32_t kDocRequiredTextAt = 1134;
// Byte offset of a 16-bit value in the full device mode, read directly for the job tool's tray
// option.
constexpr uint32_t kDocTrayAt = 302;
constexpr uint32_t kDocDuplexAt = 0x5E;  // dmDuplex of the public part

// The form id DOC_StartPage sends when the paper matches no form option or its margins cannot be
// read.
constexpr uint16_t kDocNoForm = 256;
// Used for all four sides until DOC_GetPaperMargins has a real answer, so a failed lookup still
// leaves usable margins.
constexpr uint16_t kDocDefaultMargin = 46;
// Private part B starts where the short device mode ends and runs to the end of the full one.
// DocReadPartB writes it in place inside the state's device mode.
constexpr uint32_t kDocPartBAt = kDevmodeShortSize, kDocPartBBytes = kDevmodeFullSize - kDevmodeShortSize;
// Must stay in lower case: DocIsPipeName folds only the name it tests, not this prefix.
constexpr char16_t kDocPipePrefix[] = u"\\\\.\\pipe\\";
constexpr uint32_t kDocMeasureCapability = 0x400000;
constexpr UINT kDocStrShared = 3, kDocStrErrorCaption = 6, kDocStrLocale = 5146, kDocStrRequiredText = 9328;
constexpr UINT kDocToolString = 23;

// Head of a singly linked list keyed by printer handle, newest state first. The lock guards the
// links and the opening of the model; the job data inside a state is used after the lock is
// released.
DOCEVENTSTATE* g_docStates = nullptr;

// Reads the state's own copies, so the answer is only as fresh as the last DocGetDevmode and
// dmd_GetPrinterSettings into them. Before both have run in a new state it sees zeroed memory.
int32_t DocItem(DOCEVENTSTATE* s, DDMID id) { return sys_GetSettingFieldValue(&s->devmode, &s->settings, id); }

// One escape on the application's context; its answer, 0 or less failure.
int DocEscape(HDC dc, uint16_t code, const void* in, uint32_t inSize, void* out = nullptr, uint32_t outSize = 0) {
  return ExtEscape(dc, code, static_cast<int>(inSize), static_cast<const char*>(in), static_cast<int>(outSize),
                   static_cast<char*>(out));
}

// An answer of 0, which ExtEscape gives for an escape the driver does not implement, counts as
// failure just like a negative one.
bool DocSend(HDC dc, uint16_t code, const void* in, uint32_t inSize) { return DocEscape(dc, code, in, inSize) > 0; }

bool DocSendWord16(HDC dc, uint16_t code, uint16_t value) {
  uint8_t b[2];
  esc_Store16(b, value);
  return DocSend(dc, code, b, 2);
}

bool DocGetDevmode(HDC dc, DRV_DEVMODE* devmode) {
  return DocEscape(dc, VESC_GETDEVMODE, nullptr, 0, devmode->bytes, kDevmodeFullSize) > 0;
}

// Clears the pointer and the size along with the memory, so freeing twice is harmless. The size
// may be null: the identities array has no size field because its count sits in its first 16 bits.
void DocFreeBlock(void** block, uint32_t* size) {
  if (*block != nullptr) GlobalFree(*block);
  *block = nullptr;
  if (size != nullptr) *size = 0;
}

// A text into a field of count units, cut and terminated.
void DocCopyText(char16_t* field, size_t count, const char16_t* text, size_t limit) {
  // The count must be at least 1, since one unit is kept for the terminator. With count 257 and
  // limit 256, a text of 300 units is cut to 256 and the zero goes to index 256. A null text gives
  // an empty field; units after the terminator keep their old content.
  const size_t n = text == nullptr ? 0 : std::min(std::min(CP_WideLength(text), limit), count - 1);
  if (n != 0) std::memcpy(field, text, n * sizeof(char16_t));
  field[n] = 0;
}

// The printer's name from the spooler, cut to limit characters; false
// when the printer cannot be read.
bool DocPrinterName(HANDLE printer, char16_t* out, size_t count, size_t limit, DWORD* attributes = nullptr) {
  // The block belongs to this function and is freed before returning, so the name is copied out
  // first. The attributes are written only on success; callers must set their own default.
  BYTE* info = sys_GetPrinterInfo(printer, 2);
  if (info == nullptr) return false;
  const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info);
  DocCopyText(out, count, p->pPrinterName, limit);
  if (attributes != nullptr) *attributes = p->Attributes;
  GlobalFree(info);
  return true;
}

int DocLoadString(UINT id, char16_t* buffer, int chars) {
  // Emptied first, so a load that writes nothing still leaves a terminated string for the message
  // boxes and the job tool.
  buffer[0] = 0;
  return sys_LoadString(id, buffer, chars);
}

// The device mode at the end of a pointer the engine passes.
DEVMODEW* DocDevmodeAt(void* in) { return in == nullptr ? nullptr : *static_cast<DEVMODEW**>(in); }

// Counterpart of DOC_ResetDcPre, which hands its block to the engine: the matching post event
// brings the pointer back and the block is released here. The engine's pointer itself is not
// cleared.
void DocFreeDevmodeAt(void* in) {
  DEVMODEW* devmode = DocDevmodeAt(in);
  if (devmode != nullptr) GlobalFree(devmode);
}

// The fax destination list of the state, loaded as the settings model
// keeps it; null when there is none.
void* DocLoadFaxList(DOCEVENTSTATE* s, uint16_t* count) {
  *count = 0;
  // No list is a normal answer, not an error. A list that is returned belongs to the caller, who
  // releases it with GlobalFree.
  if (s->faxList == nullptr || s->faxListSize == 0) return nullptr;
  return pdb_LoadFaxSendList(s->printer, nullptr, s->faxListSize, s->faxList, count);
}

}  // namespace

// ---- the state list ----------------------------------------------------------------

DOCEVENTSTATE* DOC_FindState(HANDLE printer) {
  // The returned pointer outlives the lock and stays valid only until DOC_DeleteDc removes the
  // state. The result is null for an unknown handle, and the model inside can still be null when
  // it could not be opened, so callers that need the model test both.
  sys_EnterLock(kDocDocStateLock);
  DOCEVENTSTATE* s = g_docStates;
  while (s != nullptr && s->printer != printer) s = s->next;
  // The model is opened on the first lookup rather than at creation. Doing it under the lock keeps
  // two threads from both opening one for the same state, and a failed open is tried again at the
  // next lookup.
  if (s != nullptr && s->model == nullptr) s->model = ddd_OpenPrinterModel(printer);
  sys_LeaveLock(kDocDocStateLock);
  return s;
}

// Drops the pointers without freeing them, so a state that already had a document must go through
// DOC_FreeJobData first; in the other order every block would leak. The margin table is not
// touched here, as DOC_FreeJobData clears it itself.
void DOC_ResetJobData(DOCEVENTSTATE* s) {
  if (s == nullptr) return;
  s->inDocument = s->jobMode = s->inDocumentAnswer = s->warned = 0;
  s->documentName[0] = 0;
  s->overlay.infoTextsOn = 0;
  s->markTable = nullptr;
  s->markTableSize = 0;
  s->identities = nullptr;
  s->faxList = nullptr;
  s->faxListSize = 0;
  s->tempPath[0] = 0;
  std::memset(s->triple, 0, sizeof s->triple);
  s->identityBlock = ESC_IDENTITYBLOCK{};
  s->watermarkPair = ESC_PAIR{};
  s->blobA = s->blobB = s->blobC = nullptr;
  s->blobASize = s->blobBSize = s->blobCSize = 0;
}

// Releases what one document collected, but not the model or the library reference, which last as
// long as the state. Each pointer is cleared, so DOC_StartDocPre and DOC_DeleteDc can both call it
// on the same state.
void DOC_FreeJobData(DOCEVENTSTATE* s) {
  if (s == nullptr) return;
  DocFreeBlock(reinterpret_cast<void**>(&s->markTable), &s->markTableSize);
  DocFreeBlock(reinterpret_cast<void**>(&s->identities), nullptr);
  DocFreeBlock(&s->faxList, &s->faxListSize);
  DocFreeBlock(&s->blobA, &s->blobASize);
  DocFreeBlock(&s->blobB, &s->blobBSize);
  DocFreeBlock(&s->blobC, &s->blobCSize);
  if (s->marginTable != nullptr) usr_FreePaperMarginTable(s->marginTable);
  s->marginTable = nullptr;
  // The job's temporary file goes with the job. The path is cleared even if the conversion or the
  // removal fails, so the deletion is tried once.
  if (s->tempPath[0] != 0) {
    std::string path;
    if (CP_Utf16ToUtf8(s->tempPath, &path)) std::remove(path.c_str());
    s->tempPath[0] = 0;
  }
}

// ---- creation and reset ------------------------------------------------------------

int DOC_CreateDcPre(HANDLE printer, void* in, void* out) {
  // Links a new state at the head of the list, then lets DOC_ResetDcPre build the first device
  // mode. The lock is released before that call because DOC_ResetDcPre looks the state up under
  // the same lock. If it fails, the state stays in the list until DOC_DeleteDc.
  sys_EnterLock(kDocDocStateLock);
  // GPTR zeroes the block; the null model is what makes DOC_FindState open it on the first lookup.
  auto* s = static_cast<DOCEVENTSTATE*>(GlobalAlloc(GPTR, sizeof(DOCEVENTSTATE)));
  if (s == nullptr) {
    sys_LeaveLock(kDocDocStateLock);
    return -1;
  }
  s->printer = printer;
  s->next = g_docStates;
  g_docStates = s;
  DOC_ResetJobData(s);
  // The library stays loaded while a context of its printer lives.
  std::string self;
  if (SYSI_GetModulePath(reinterpret_cast<const void*>(&DOC_CreateDcPre), &self)) s->self = LoadLibraryA(self.c_str());
  sys_LeaveLock(kDocDocStateLock);
  // A missing record is treated like a record without a device mode: the result is then built from
  // the printer's defaults alone.
  const auto* record = static_cast<const DOCEVENT_CREATEDCPRE*>(in);
  return DOC_ResetDcPre(printer, record != nullptr ? record->devmode : nullptr, out);
}

int DOC_GetPaperMargins(HANDLE printer, uint16_t paperOption, int fromStore, uint16_t margins[4]) {
  // Filled before anything can fail, so a caller that ignores a result of -1, as DOC_ResetDcPre
  // does, still gets valid margins.
  std::fill(margins, margins + 4, kDocDefaultMargin);
  DOCEVENTSTATE* s = DOC_FindState(printer);
  if (s == nullptr || s->model == nullptr) return -1;
  // A document's pages share the table read at its start.
  USR_MARGIN_TABLE* table = s->marginTable != nullptr ? s->marginTable : usr_LoadPaperMarginTable(printer);
  uint32_t record[4] = {};
  const int got = usr_GetPaperMargin(printer, s->model, paperOption, record, nullptr, table, fromStore != 0 ? 1 : 0, 0);
  // Only a table loaded by this call is freed. The one in the state belongs to the document and
  // serves its later pages.
  if (table != nullptr && table != s->marginTable) usr_FreePaperMarginTable(table);
  if (got != kMarginOk) return -1;
  // The store's pairs come in the opposite order to the one used here: a record of {10, 20, 30,
  // 40} becomes margins {30, 40, 10, 20}. Each value is narrowed to 16 bits.
  const uint32_t order[4] = {record[2], record[3], record[0], record[1]};
  for (int i = 0; i < 4; ++i) margins[i] = static_cast<uint16_t>(order[i]);
  return 0;
}

namespace {

// The printer's defaults in the short form, then the caller's mode merged
// into them; the trace dumps both again when the resolution had to go
// down for the paper.
bool DocMergeDevmode(HANDLE printer, DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings, DRV_DEVMODE* out,
                  DRV_DEVMODE* in) {
  uint32_t size = kDevmodeShortSize;
  int converted = 0;
  // Fills the output with the defaults and also returns the printer information, which is needed
  // only for the printer name passed to the merge. Without a caller's mode the defaults alone are
  // a complete result.
  BYTE* info = dmd_GetPrinterDefaults(printer, model, out, &size, &converted);
  if (info == nullptr) return false;
  char16_t name[kDocNameChars] = {};
  const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info);
  DocCopyText(name, kDocNameChars, p->pPrinterName, kDocNameChars - 1);
  GlobalFree(info);
  if (in == nullptr) return true;
  if (dmd_MergeDevmodeTraced(model, out, in, settings, name, 2) == 0) return false;
  const uint32_t before = dma_GetValueAsInt(out, nullptr, 20, DMA_TYPE_SHORT);
  dmd_CheckResolutionForPaper(out);
  if (dma_GetValueAsInt(out, nullptr, 20, DMA_TYPE_SHORT) != before) {
    trc_DumpDevmode(0x30000, u"<INPUT  DEVMODE>", in, settings);
    trc_DumpDevmode(0x30000, u"<OUTPUT DEVMODE>", out, settings);
  }
  return true;
}

}  // namespace

// Builds the device mode the engine will use: defaults, the caller's mode merged in, then the
// trailer with paper, form and margins. A mode that already has a trailer is accepted with 1 and
// the output is left untouched. Otherwise 1 means the output now holds a new block, and -1 that
// nothing was handed out.
int DOC_ResetDcPre(HANDLE printer, DEVMODEW* devmode, void* out) {
  if (devmode != nullptr && esc_HasDevmodeTrailer(reinterpret_cast<const uint8_t*>(devmode))) return 1;
  // A scratch copy for this call only; the settings in the state are not changed by a reset. It is
  // freed on every path below.
  auto* settings = static_cast<DRV_PRINTER_SETTINGS*>(GlobalAlloc(GPTR, sizeof(DRV_PRINTER_SETTINGS)));
  if (settings == nullptr) return -1;
  DOCEVENTSTATE* s = DOC_FindState(printer);
  int r = -1;
  uint8_t* ext = nullptr;
  // The block is allocated only when state, model and settings are all there, so a null pointer
  // further down stands for any earlier failure and one test covers them all.
  if (s != nullptr && s->model != nullptr && dmd_GetPrinterSettings(printer, settings, s->model) != 0)
    ext = static_cast<uint8_t*>(GlobalAlloc(GPTR, kEscDevmodeExtBytes));
  auto* mode = reinterpret_cast<DRV_DEVMODE*>(ext);
  if (ext != nullptr &&
      DocMergeDevmode(printer, s->model, settings, mode, reinterpret_cast<DRV_DEVMODE*>(devmode))) {
    // Starts zeroed, so paper key, form id and margins stay 0 unless form margins are switched on
    // and the paper matches a form option.
    DEVMODE_TRAILER t{};
    uint16_t option = 0;
    const auto paper = static_cast<uint16_t>(sys_GetSettingFieldValue(mode, settings, kDocIdPaperSize));
    if (sys_GetSettingFieldValue(mode, settings, kDocIdFormMargins) != 0 &&
        ddd_FindFormOption(printer, paper, &option) == 1) {
      t.paperKey = paper;
      t.formId = option;
      DOC_GetPaperMargins(printer, option, sys_GetSettingFieldValue(mode, settings, kDocIdMarginStore), t.margins);
    }
    t.formsAllowed = vst_GetFormDbValue(s->model, settings);
    t.feature4355Off =
        dmd_IsValueAttrFlag(kDocIdAttrFlagged, static_cast<const DMD_VALUE_ATTRS*>(s->model->specialFiles)) != 0 ? 1
                                                                                                                : 0;
    t.size = kEscDevmodeTrailerMarker;
    esc_WriteDevmodeTrailer(t, ext);
    // The driver extra size is raised to take in the trailer. Only when that succeeds does the
    // block pass to the engine; clearing the local pointer then keeps the cleanup below from
    // freeing it. DocFreeDevmodeAt releases it at the post event.
    if (out != nullptr &&
        dma_SetValueChecked(mode, nullptr, kDocIdDriverExtra, DMA_TYPE_USHORT, 2, kEscDevmodeExtDriverExtra) == 0) {
      *static_cast<DEVMODEW**>(out) = reinterpret_cast<DEVMODEW*>(ext);
      ext = nullptr;
      r = 1;
    }
  }
  if (ext != nullptr) GlobalFree(ext);
  GlobalFree(settings);
  return r;
}

// ---- the start of a document ----------------------------------------------------------

namespace {

// The identity block: the four texts of the job as this side sees them.
bool DocFillIdentityBlock(DOCEVENTSTATE* s, const DOCINFOW* info) {
  // A computer or printer name that cannot be read fails the block, and with it the start of the
  // document. An unknown user name is tolerated and left empty.
  char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD room = sizeof host;
  if (!GetComputerNameA(host, &room)) return false;
  std::u16string computer;
  CP_ToWide(CP_ACP, host, &computer);
  ESC_IDENTITYBLOCK& b = s->identityBlock;
  DocCopyText(b.computerName, kEscIdentityComputerChars, computer.c_str(), kEscIdentityComputerChars - 1);
  DocCopyText(b.documentName, kEscIdentityDocumentChars, info->lpszDocName, kEscDocumentNameChars);
  DWORD chars = kEscIdentityUserChars;
  if (sys_GetCurrentUserName(b.userName, &chars) == 0) b.userName[0] = 0;
  b.userName[kEscIdentityUserChars - 1] = 0;
  return DocPrinterName(s->printer, b.printerName, kEscIdentityPrinterChars, kEscDocumentNameChars);
}

// Blob B as the rendering driver holds it; failures leave the blobs alone.
void DocFetchBlobB(DOCEVENTSTATE* s, HDC dc) {
  // The escape works in two steps: selector 0 asks for the size as a 32-bit value, selector 1 for
  // that many bytes. A size of 0 means there is no blob.
  uint8_t selector[2];
  uint8_t size[4];
  esc_Store16(selector, 0);
  if (DocEscape(dc, VESC_GETBLOBB, selector, 2, size, 4) <= 0) return;
  const uint32_t n = esc_Load32(size);
  if (n == 0) return;
  void* buffer = GlobalAlloc(GPTR, n);
  if (buffer == nullptr) return;
  esc_Store16(selector, 1);
  if (DocEscape(dc, VESC_GETBLOBB, selector, 2, buffer, n) <= 0) {
    GlobalFree(buffer);
    return;
  }
  // The old blobs are released only once the new one has fully arrived. Blob A goes too;
  // DOC_StartDocPre refills it from the stored settings or from a copy of this blob B.
  DocFreeBlock(&s->blobB, &s->blobBSize);
  DocFreeBlock(&s->blobA, &s->blobASize);
  s->blobB = buffer;
  s->blobBSize = n;
}

// Compares the prefix with ASCII letters folded, so \\.\PIPE\x matches as well. A name shorter
// than the prefix ends the loop at its terminator, which equals no prefix character, so nothing
// past it is read.
bool DocIsPipeName(const char16_t* name) {
  const size_t n = CP_WideLength(kDocPipePrefix);
  for (size_t i = 0; i < n; ++i) {
    char16_t c = name[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kDocPipePrefix[i]) return false;
  }
  return true;
}

// Private part B and the watermark settings: from the job's settings file
// when it names one, else from the printer, else the model's defaults.
void DocReadPartB(DOCEVENTSTATE* s, bool watermark) {
  // Without a watermark the reader gets null places for the blob and only part B is filled.
  void** wm = watermark ? &s->blobA : nullptr;
  uint32_t* wmSize = watermark ? &s->blobASize : nullptr;
  uint8_t* partB = s->devmode.bytes + kDocPartBAt;
  const auto* file = static_cast<const char16_t*>(dma_GetValuePointer(&s->devmode, &s->settings, kDocIdSettingsFile));
  if (watermark) DocFreeBlock(&s->blobA, &s->blobASize);
  // A pipe name is never opened as a settings file; it falls through to the printer's store, as
  // does a file that cannot be read.
  if (file != nullptr && file[0] != 0 && !DocIsPipeName(file) &&
      pdb_ReadSettingsFile(s->printer, s->model, file, 0, nullptr, partB, wm, wmSize) == 1)
    return;
  // The settings store value picks the source: 1 reads kind 3, anything else kind 2. The model's
  // defaults are the last resort and fill part B only, so blob A can still be null afterwards.
  const int kind = DocItem(s, kDocIdSettingsStore) == 1 ? 3 : 2;
  if (pdb_ReadSettingsFile(s->printer, s->model, nullptr, kind, nullptr, partB, wm, wmSize) == 1) return;
  dmd_GetDefaultPrivatePart(s->printer, partB);
}

// Returns 1 when the settings were applied or the feature is not available for this model, 0 when
// applying failed and -1 when the model or its text is missing. The caller goes on only with 1. In
// the unavailable case the watermark pair stays zero, which later keeps the watermark blobs from
// being sent.
int DocSetupWatermark(DOCEVENTSTATE* s) {
  const char16_t* model = static_cast<const char16_t*>(dma_GetValuePointer(&s->devmode, &s->settings, kDocIdModelText));
  if (s->model == nullptr || s->model->mainDataFile == nullptr || model == nullptr || model[0] == 0) return -1;
  uint32_t words[3] = {};
  if (ddd_GetCapabilityWords(s->model->mainDataFile, words) == 0) return 1;
  const int available = qlw_IsAvailable(s->model, model);
  if (available == 0) return 1;
  QLW_HANDLE_BLOCK* handle = nullptr;
  if (qlw_CreateHandle(s->identityBlock.printerName, model, 0, &handle) != kQlwOk || handle == nullptr) return 0;
  int32_t record[4] = {};
  // At most 16 bytes are taken, and a shorter blob leaves the rest zero: 8 bytes fill the first
  // two words only.
  if (s->blobA != nullptr) std::memcpy(record, s->blobA, std::min<size_t>(s->blobASize, sizeof record));
  int32_t outputs = 0;
  const bool applied = qlw_ApplySettings(handle, record, &outputs) == kQlwOk;
  qlw_ReleaseHandle(handle);
  if (!applied) return 0;
  // The first word doubles as the switch for sending the blobs; the second is the number of
  // outputs, which DocJobEntries turns into one identity each.
  s->watermarkPair = ESC_PAIR{static_cast<uint32_t>(available), static_cast<uint32_t>(outputs)};
  return 1;
}

}  // namespace

// Reads the state's device mode and settings, so both must be loaded first, as DOC_StartDocPre
// does. An unknown printer passes with 1; only a missing context or a missing text gives -1.
int DOC_CheckRequiredText(HANDLE printer, HDC dc) {
  if (dc == 0) return -1;
  DOCEVENTSTATE* s = DOC_FindState(printer);
  if (s == nullptr) return 1;
  // Only the low byte selects the mode: 0x0102 counts as 2 and is checked, 0x0100 counts as 0 and
  // is not.
  const int32_t mode = DocItem(s, kDocIdRequiredText) & 0xFF;
  if ((mode != 1 && mode != 2) || esc_Load16(s->settings.bytes + kDocRequiredTextAt) != 0) return 1;
  char16_t text[512], caption[128];
  DocLoadString(kDocStrRequiredText, text, 512);
  DocLoadString(kDocStrErrorCaption, caption, 128);
  MSGB_ShowBox(kBoxRequiredText, 0, text, caption, MB_OK | MB_SYSTEMMODAL, 0);
  return -1;
}

// Collects everything the later events of the document rely on. The order matters: device mode and
// settings must be in the state before any setting is read, and the identity block before the
// watermark, which uses its printer name.
int DOC_StartDocPre(HANDLE printer, HDC dc, void* in) {
  DOCEVENTSTATE* s = dc != 0 ? DOC_FindState(printer) : nullptr;
  if (s == nullptr || s->model == nullptr) return -1;
  DOC_FreeJobData(s);
  DOC_ResetJobData(s);
  // Read once here so that DOC_GetPaperMargins need not load the table again for each page.
  s->marginTable = usr_LoadPaperMarginTable(printer);
  // Cleared only by DOC_ResetJobData. Until it is set, DOC_SendJobSettings sends nothing, so a
  // reset before the document starts has no effect on the driver.
  s->inDocument = 1;
  uint8_t one[4];
  esc_Store32(one, 1);
  if (!DocSend(dc, VESC_SETCANCEL, one, 4)) return -1;
  if (!DocGetDevmode(dc, &s->devmode)) return -1;
  // The engine passes the address of a pointer, hence the double step. Without it the document
  // name and the identity block stay empty.
  const DOCINFOW* info = in != nullptr ? *static_cast<DOCINFOW* const*>(in) : nullptr;
  s->documentName[0] = 0;
  if (info != nullptr) {
    DocCopyText(s->documentName, kDocNameChars, info->lpszDocName, kEscDocumentNameChars);
    if (!DocFillIdentityBlock(s, info)) return -1;
  }
  if (dmd_GetPrinterSettings(printer, &s->settings, s->model) == 0) return -1;
  if (DocEscape(dc, VESC_GETTRIPLE, nullptr, 0, s->triple, kEscTripleBytes) <= 0) return -1;
  DocFetchBlobB(s, dc);
  usr_CleanStaleFaxFiles(s->model, nullptr, nullptr);
  // A blob B held by the driver turns the watermark path on even when the setting itself is off.
  const bool watermark = s->blobB != nullptr || DocItem(s, kDocIdWatermark) != 0;
  DocReadPartB(s, watermark);
  int r = 1;
  if (watermark) {
    // DocReadPartB has just emptied blob A and may have found nothing to put there; blob B then
    // supplies the content. It must be a copy, since the two blobs are freed separately.
    if (s->blobA == nullptr && s->blobB != nullptr) {
      s->blobA = GlobalAlloc(GPTR, s->blobBSize);
      if (s->blobA != nullptr) {
        std::memcpy(s->blobA, s->blobB, s->blobBSize);
        s->blobASize = s->blobBSize;
      } else {
        r = -1;
      }
    }
    if (DocSetupWatermark(s) != 1) return -1;
  }
  uint8_t mode[4];
  if (DocEscape(dc, VESC_GETJOBMODE, nullptr, 0, mode, 4) <= 0) return -1;
  s->jobMode = esc_Load32(mode);
  // The user is asked only when everything so far went well, and the prompt is skipped when the
  // required text is missing.
  if (r == 1) {
    r = DOC_CheckRequiredText(printer, dc);
    if (r == 1 && DOC_ShowPrintPrompt(printer, &s->devmode, &s->settings, s->model) == -1) r = -1;
  }
  // Sent after part B was filled in and the prompt has run, so the driver gets the state's final
  // copy. From here a failure only changes the result and the remaining step still runs.
  if (!DocSend(dc, VESC_SETDEVMODE, s->devmode.bytes, kDevmodeFullSize)) r = -1;
  if (DOC_BuildInfoTexts(&s->devmode, &s->settings, s->documentName, s->model, &s->overlay) == -1) r = -1;
  return r;
}

int DOC_CheckSharedPrinter(HANDLE printer, HDC dc) {
  DOCEVENTSTATE* s = DOC_FindState(printer);
  if (s == nullptr || s->inDocument == 0) return -1;
  uint8_t answer[4];
  if (DocEscape(dc, VESC_QUERYINDOC, nullptr, 0, answer, 4) <= 0) return -1;
  s->inDocumentAnswer = esc_Load32(answer);
  DWORD attributes = 0;
  char16_t name[kDocNameChars];
  const DWORD both = PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK;
  // All conditions must hold for the warning: a nonzero answer from the driver, the setting at 1,
  // and a printer that is both shared and on the network. With only the shared bit set the masked
  // value differs from the pair, and the job goes on unasked.
  if (s->inDocumentAnswer == 0 || DocItem(s, kDocIdSharedWarning) != 1 ||
      !DocPrinterName(printer, name, kDocNameChars, kDocNameChars - 1, &attributes) || (attributes & both) != both)
    return 1;
  char16_t text[kDocNameChars];
  DocLoadString(kDocStrShared, text, kDocNameChars);
  const auto* device = static_cast<const char16_t*>(dma_GetValuePointer(&s->devmode, &s->settings, kDocIdDeviceName));
  const int answerBox = MSGB_ShowBox(kBoxSharedPrinter, GetActiveWindow(), text, device != nullptr ? device : u"",
                                     MB_OKCANCEL | MB_ICONWARNING, 0);
  // Set whatever the user answers; DOC_SendJobSettings passes it on to the driver. Cancel returns
  // -1, which stops DrvDocumentEvent before the identities, the tool and the settings.
  s->warned = 1;
  return answerBox == IDCANCEL ? -1 : 1;
}

// ---- identities and attributes --------------------------------------------------------

namespace {

// Entries and their values: one per fax destination, or one per watermark
// output, or a single one.
bool DocJobEntries(DOCEVENTSTATE* s, void** faxList, uint32_t* count, std::vector<uint32_t>* values, bool* watermark) {
  *faxList = nullptr;
  *watermark = false;
  values->clear();
  // With the fax entry setting at 3, the single-entry mode gives one value of 3, and otherwise
  // three values of 1. The values become the destination count of each identity.
  if (s->jobMode != 0) {
    uint16_t n = 0;
    *faxList = DocLoadFaxList(s, &n);
    if (DocItem(s, kDocIdFaxOne) != 0) {
      values->push_back(static_cast<uint32_t>(DocItem(s, kDocIdFaxEntry)));
    } else {
      const auto entries = static_cast<uint32_t>(DocItem(s, kDocIdFaxEntry));
      // The cast turns a negative setting into a huge number, so this one test refuses it too. The
      // fax list may already be loaded at this point and is left for the caller to free.
      if (entries > kDocMaxIdentities) return false;
      values->assign(entries, 1);
    }
  } else if (DocItem(s, kDocIdWatermark) != 0 && s->watermarkPair.first != 0) {
    if (s->watermarkPair.second > kDocMaxIdentities) return false;
    values->assign(s->watermarkPair.second, 1);
    *watermark = true;
  } else {
    values->push_back(1);
  }
  *count = static_cast<uint32_t>(values->size());
  return true;
}

}  // namespace

// Builds one array for the job: a head with the 16-bit count, then one fixed-size identity per
// entry. It must run before DOC_SendJobSettings, whose table copies the identities and which sends
// blob C. When the feature is off or the monitor is absent, it returns 1 without building
// anything.
int DOC_BuildJobIdentities(HANDLE printer) {
  DOCEVENTSTATE* s = DOC_FindState(printer);
  if (s == nullptr || s->model == nullptr || DocItem(s, kDocIdJobAttributes) == 0 || DocItem(s, kDocIdDocMonA) == 0 ||
      DocItem(s, kDocIdDocMonB) == 0 || jcl_DocMonAvailable() == 0)
    return 1;
  void* faxList = nullptr;
  uint32_t count = 0;
  std::vector<uint32_t> values;
  bool watermark = false;
  if (!DocJobEntries(s, &faxList, &count, &values, &watermark)) {
    if (faxList != nullptr) GlobalFree(faxList);
    return -1;
  }
  if (watermark) {
    DocFreeBlock(&s->blobC, &s->blobCSize);
    // Blob C mirrors the identities for the watermark outputs. With no outputs it stays null with
    // size 0, and a failed allocation ends the build with 1, so the job goes on without
    // identities.
    s->blobC = count != 0 ? GlobalAlloc(GPTR, count * kEscJobIdentityRecordBytes) : nullptr;
    if (count != 0 && s->blobC == nullptr) {
      if (faxList != nullptr) GlobalFree(faxList);
      return 1;
    }
    s->blobCSize = count * kEscJobIdentityRecordBytes;
  }
  auto* array = static_cast<uint8_t*>(GlobalAlloc(GPTR, kDocIdentityHead + kJclIdentityBytes * count));
  int r = array != nullptr ? 1 : -1;
  if (array != nullptr) esc_Store16(array, static_cast<uint16_t>(count));
  for (uint32_t i = 0; i < count && r == 1; ++i) {
    JCL_JOB_DESCRIPTION job{};
    job.printer = printer;
    job.model = s->model;
    job.devmode = &s->devmode;
    job.settings = &s->settings;
    job.documentName = s->documentName;
    job.fax = s->jobMode != 0 ? 1 : 0;
    job.faxList = faxList;
    job.faxIndex = i;
    job.destinations = values[i];
    char* identity = reinterpret_cast<char*>(array + kDocIdentityHead + kJclIdentityBytes * i);
    DMN_Session session = jcl_BuildJobIdentity(&job, identity);
    // Each identity needs a session that the monitor accepts. One refusal gives up the whole
    // array, so no half-filled set is ever stored.
    if (session == nullptr || jcl_DocMonCall(session) != 1) {
      r = -1;
      break;
    }
    if (watermark) {
      ESC_JOBIDENTITY record{};
      // The index in the record counts from 1, while the loop and the array positions count from
      // 0.
      record.index = i + 1;
      std::memcpy(record.identity, identity, kEscJobIdentityBytes);
      esc_WriteJobIdentity(record, static_cast<uint8_t*>(s->blobC) + i * kEscJobIdentityRecordBytes);
    }
  }
  // The array passes to the state only when complete. On failure it is freed together with blob C,
  // whose records may be only partly written.
  if (r == 1) {
    DocFreeBlock(reinterpret_cast<void**>(&s->identities), nullptr);
    s->identities = array;
  } else {
    if (array != nullptr) GlobalFree(array);
    DocFreeBlock(&s->blobC, &s->blobCSize);
  }
  if (faxList != nullptr) GlobalFree(faxList);
  return r;
}

// Builds the table of job headers, one per entry, that DOC_SendJobSettings sends. It returns 1
// without a table when job attributes are off or the header size is unknown, and -1 when there are
// too many entries or a build fails.
int DOC_BuildJobAttrTable(HANDLE printer, HDC dc) {
  DOCEVENTSTATE* s = DOC_FindState(printer);
  if (s == nullptr || s->model == nullptr || DocItem(s, kDocIdJobAttributes) == 0) return 1;
  uint8_t mode[4];
  if (DocEscape(dc, VESC_GETJOBMODE, nullptr, 0, mode, 4) <= 0) return 1;
  s->jobMode = esc_Load32(mode);
  uint32_t count = 1;
  uint16_t first = 0;
  void* faxList = nullptr;
  if (s->jobMode != 0) {
    uint16_t n = 0;
    faxList = DocLoadFaxList(s, &n);
    if (DocItem(s, kDocIdFaxOne) == 0) {
      count = static_cast<uint32_t>(DocItem(s, kDocIdFaxEntry));
    } else {
      // The setting counts destinations from 1, the list from 0. At 3, the single-entry mode gives
      // one entry starting at index 2; otherwise the same 3 gives three entries starting at index
      // 0.
      first = static_cast<uint16_t>(DocItem(s, kDocIdFaxEntry) - 1);
    }
  }
  const int32_t header = jcl_GetHeaderSize(s->model->mainDataFile, s->model->linkedDataFile);
  // A negative count setting has become a huge unsigned value and fails this limit as well.
  if (header < 0 || count > kDocMaxIdentities) {
    if (faxList != nullptr) GlobalFree(faxList);
    return header < 0 ? 1 : -1;
  }
  // Each entry: its length, then a header of at most the estimate.
  const uint32_t entrySize = static_cast<uint32_t>(header) + 4;
  // Each entry costs its slot plus 4 bytes in each of the two offset arrays, summed in 64 bits so
  // that it cannot wrap before the limit is tested. With a header of 100 and 2 entries, a slot is
  // 104 and the total is the head plus 224; array A starts 208 and array B 216 bytes after the
  // head.
  const uint64_t total = kEscMarkTableHeadBytes + uint64_t{count} * (entrySize + 8);
  auto* table = total <= 0x7FFFFFFF ? static_cast<uint8_t*>(GlobalAlloc(GPTR, static_cast<size_t>(total))) : nullptr;
  if (table == nullptr) {
    if (faxList != nullptr) GlobalFree(faxList);
    return -1;
  }
  const uint32_t arrayA = kEscMarkTableHeadBytes + count * entrySize, arrayB = arrayA + 4 * count;
  // The head's three words are this side's places of the entries and the
  // arrays; the receiver sets its own.
  esc_WriteMarkTableHead(ESC_MARKTABLEHEAD{count, entrySize, {kEscMarkTableHeadBytes, arrayA, arrayB}}, table);
  int r = 1;
  for (uint32_t i = 0; i < count; ++i) {
    JCL_JOB_CONTEXT job{};
    job.devmode = &s->devmode;
    job.settings = &s->settings;
    job.documentName = s->documentName;
    job.printer = printer;
    // An entry beyond the stored identities, or a job without any, is built with a zero monitor
    // flag and an empty identity.
    if (s->identities != nullptr && i < esc_Load16(s->identities)) {
      job.monitorFlag = static_cast<uint32_t>(jcl_DocMonAvailable());
      std::memcpy(job.identity, s->identities + kDocIdentityHead + kJclIdentityBytes * i, kJclIdentityBytes);
    }
    JCL_FAX_SELECTION fax{};
    if (faxList != nullptr) {
      // Each header covers exactly one destination, so first and last are the same index.
      fax.first = fax.last = static_cast<uint16_t>(first + i);
      fax.list = faxList;
      job.fax = &fax;
    }
    uint8_t* entry = table + kEscMarkTableHeadBytes + i * entrySize;
    const int32_t n = jcl_BuildHeader(s->model->mainDataFile, s->model->linkedDataFile, &job,
                                      reinterpret_cast<char*>(entry + 4), entrySize - 4);
    if (n < 0) {
      r = -1;
      break;
    }
    // The real length can be below the slot size. Slots keep their fixed spacing and the unused
    // rest stays zero from the allocation, so a reader needs this length to find the header's end.
    esc_Store32(entry, static_cast<uint32_t>(n));
    // Both offsets are read after the header is built, since the job context starts zeroed and is
    // passed to the builder by address.
    esc_Store32(table + arrayA + 4 * i, job.bookletOffset);
    esc_Store32(table + arrayB + 4 * i, job.side2Offset);
  }
  // The previous table goes in either case. After a failure the state holds none, and
  // DOC_SendJobSettings leaves the table out instead of sending an old one.
  DocFreeBlock(reinterpret_cast<void**>(&s->markTable), &s->markTableSize);
  if (r == 1) {
    s->markTable = table;
    s->markTableSize = static_cast<uint32_t>(total);
  } else {
    GlobalFree(table);
  }
  if (faxList != nullptr) GlobalFree(faxList);
  return r;
}

// ---- the job's settings to the rendering driver ------------------------------------------

int DOC_SendJobSettings(HANDLE printer, HDC dc) {
  DOCEVENTSTATE* s = DOC_FindState(printer);
  if (s == nullptr) return -1;
  if (s->inDocument == 0) return 1;
  DocGetDevmode(dc, &s->devmode);
  int r = DOC_BuildJobAttrTable(printer, dc);
  // Records a failure without stopping. Every later escape is still tried, so the closing freeze
  // at the end goes out even when one in the middle was refused.
  auto send = [&](bool ok) {
    if (!ok) r = -1;
  };
  // Opens the bracket with 0; the same escape with 1 closes it after the last setting.
  send(DocSendWord16(dc, VESC_FREEZESETTINGS, 0));
  if (s->model != nullptr) {
    const bool measured = ddd_HasCapability(s->model->mainDataFile, kDocMeasureCapability) != 0;
    // A model without the measuring capability gets the fixed value 2 instead of the user's
    // measuring system.
    send(DocSendWord16(dc, VESC_SETDEVICESTATE, static_cast<uint16_t>(measured ? sys_GetMeasureSystem(1) : 2)));
  }
  uint8_t name[kDocNameChars * 2];
  esc_StoreText(name, s->documentName, kDocNameChars);
  send(DocSend(dc, VESC_SETDOCNAME, name, sizeof name));
  send(DocSend(dc, VESC_SETDEVMODE, s->devmode.bytes, kDevmodeFullSize));
  send(DocSend(dc, VESC_SETPRINTERSETTINGS, s->settings.bytes, kPrinterSettingsSize));
  uint8_t overlay[kEscOverlayBytes] = {};
  esc_WriteOverlay(s->overlay, overlay);
  send(DocSend(dc, VESC_SETOVERLAYINFO, overlay, kEscOverlayBytes));
  send(DocSend(dc, VESC_SETTRIPLE, s->triple, kEscTripleBytes));
  if (s->warned != 0) {
    uint8_t v[4];
    esc_Store32(v, s->warned);
    send(DocSend(dc, VESC_SETVALUE, v, 4));
  }
  // Nothing here fills the destination list; an empty one is left out, since
  // the rendering driver refuses the escape without data and every fax job
  // would end in failure.
  if (s->jobMode != 0 && s->faxList != nullptr && s->faxListSize != 0)
    send(DocSend(dc, VESC_SETJOBOPTION, s->faxList, s->faxListSize));
  if (s->markTable != nullptr) send(DocSend(dc, VESC_SETMARKTABLE, s->markTable, s->markTableSize));
  uint8_t block[kEscIdentityBytes];
  esc_WriteIdentityBlock(s->identityBlock, block);
  send(DocSend(dc, VESC_SETBLOCK2112, block, kEscIdentityBytes));
  // A zero first word means no watermark settings were applied, so none of the four records is
  // sent. Blob B and blob C are optional within the group.
  if (s->blobA != nullptr && s->blobASize != 0 && s->watermarkPair.first != 0) {
    send(DocSend(dc, VESC_SETBLOBA, s->blobA, s->blobASize));
    if (s->blobB != nullptr) send(DocSend(dc, VESC_SETBLOBB, s->blobB, s->blobBSize));
    uint8_t pair[kEscPairBytes];
    esc_WritePair(s->watermarkPair, pair);
    send(DocSend(dc, VESC_SETPAIR, pair, kEscPairBytes));
    if (s->blobC != nullptr) send(DocSend(dc, VESC_SETBLOBC, s->blobC, s->blobCSize));
  }
  send(DocSendWord16(dc, VESC_FREEZESETTINGS, 1));
  return r;
}

// ---- the job tool ---------------------------------------------------------------------

namespace {

// The model's job tool: a plain file name in the driver folder, nothing
// that could point elsewhere.
bool DocToolPath(HANDLE printer, DDD_MODEL* model, std::string* path) {
  // The model's text and the directory are both owned here and freed once copied into strings.
  char16_t* text = nullptr;
  if (model == nullptr || ddd_GetModelString(model->mainDataFile, kDocToolString, &text) != DDD_OK || text == nullptr)
    return false;
  const std::u16string name(text);
  GlobalFree(text);
  if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"/\\") != std::u16string::npos)
    return false;
  char16_t* dir = sys_GetDriverDirectory(printer);
  if (dir == nullptr) return false;
  // Joined without a separator, so the directory must already end in one.
  const std::u16string full = std::u16string(dir) + name;
  GlobalFree(dir);
  return CP_Utf16ToUtf8(full, path);
}

std::string DocUtf8(const char16_t* text) {
  std::string s;
  CP_Utf16ToUtf8(text, &s);
  return s;
}

}  // namespace

// The result tells whether the printer's data could be read, not whether the tool ran: a model
// without a tool gives 1, and the outcome of the launch is not looked at. The state's device mode
// and settings are refreshed on the way.
int DOC_StartJobTool(HANDLE printer, HDC dc, uint32_t jobId) {
  DOCEVENTSTATE* s = DOC_FindState(printer);
  if (s == nullptr || s->model == nullptr || !DocGetDevmode(dc, &s->devmode)) return -1;
  DDD_MODEL* model = s->model;
  int r = dmd_GetPrinterSettings(printer, &s->settings, model) != 0 ? 1 : -1;
  char16_t name[257] = {};
  // Room for four characters and the terminator.
  char16_t locale[5] = {};
  std::string tool;
  if (r == 1 && !DocPrinterName(printer, name, 257, 256)) r = -1;
  if (r == 1) DocLoadString(kDocStrLocale, locale, 5);
  if (r == 1 && DocToolPath(printer, model, &tool)) {
    // One argument each: no text of the job can become a further option.
    const std::vector<std::string> argv = {
        tool,
        "/ID:" + std::to_string(jobId),
        "/LOCALE:" + DocUtf8(locale),
        "/TRAY:" + std::to_string(esc_Load16(s->devmode.bytes + kDocTrayAt)),
        "/PNAME:" + DocUtf8(name),
        "/DUPLEX:" + std::to_string(static_cast<int16_t>(esc_Load16(s->devmode.bytes + kDocDuplexAt)))};
    // The tray goes out unsigned and duplex signed: a stored 0xFFFF reads as 65535 for the tray
    // but as -1 for duplex.
    LNC_Spawn(argv);
  }
  return r;
}

// ---- pages ------------------------------------------------------------------------------

int DOC_StartPage(HANDLE printer, HDC dc) {
  if (dc == 0) return -1;
  // A local copy, fetched for each page, so a change between pages is seen without altering the
  // state's own mode.
  DRV_DEVMODE devmode;
  if (!DocGetDevmode(dc, &devmode)) return -1;
  ESC_PRINTAREA area{kDocNoForm, {kDocDefaultMargin, kDocDefaultMargin, kDocDefaultMargin, kDocDefaultMargin}};
  uint16_t option = 0;
  const auto paper = static_cast<uint16_t>(sys_GetSettingFieldValue(&devmode, nullptr, kDocIdPaperSize));
  uint16_t margins[4];
  // The form and its margins replace the defaults together or not at all. If either lookup fails,
  // the page still gets an area with the no-form id and the default margins.
  if (ddd_FindFormOption(printer, paper, &option) == 1 &&
      DOC_GetPaperMargins(printer, option, sys_GetSettingFieldValue(&devmode, nullptr, kDocIdMarginStore), margins) ==
          0) {
    area.formId = option;
    std::copy(margins, margins + 4, area.margins);
  }
  uint8_t record[kEscPrintAreaBytes];
  esc_WritePrintArea(area, record);
  return DocSend(dc, VESC_SETPRINTAREA, record, kEscPrintAreaBytes) ? 1 : -1;
}

// Asks the driver which stamps are due and draws them. A failed query or no stamp due gives 1, so
// a driver without this escape does not fail the page. The flag tells it whether the document is
// ending.
int DOC_EndPage(HDC dc, int atEnd) {
  if (dc == 0) return -1;
  uint8_t flag[4], answer[kEscSheetPosBytes] = {};
  esc_Store32(flag, atEnd != 0 ? 1 : 0);
  ESC_SHEETPOS pos{};
  if (DocEscape(dc, VESC_QUERYSHEETPOS, flag, 4, answer, kEscSheetPosBytes) <= 0 ||
      !esc_ReadSheetPosition(answer, kEscSheetPosBytes, &pos) ||
      (pos.sheetStamp == 0 && pos.pageStamp == 0 && pos.infoText == 0))
    return 1;
  DRV_DEVMODE devmode;
  if (!DocGetDevmode(dc, &devmode)) return 1;
  int r = 1;
  bool opened = false;
  if (pos.pageStamp != 0) r = DOC_DrawStamp(dc, pos, &devmode);
  if (pos.sheetStamp != 0) {
    // At the end of the document the last page is already closed, so a sheet stamp or info text
    // needs a page of its own. The flag lets both share that page and makes sure it is closed
    // exactly once.
    if (atEnd != 0) opened = StartPage(dc) > 0;
    r = DOC_DrawStamp(dc, pos, &devmode);
  }
  if (pos.infoText != 0) {
    if (atEnd != 0 && !opened) opened = StartPage(dc) > 0;
    r = DOC_DrawInfoStamp(dc, pos, &devmode);
  }
  if (opened) EndPage(dc);
  return r;
}

// ---- deletion and the export ---------------------------------------------------------------

int DOC_DeleteDc(HANDLE printer) {
  // The state is unlinked under the lock and torn down outside it; once unlinked, no lookup can
  // find it. Walking by the address of the link handles the head and later states alike. An
  // unknown printer gives 1.
  sys_EnterLock(kDocDocStateLock);
  DOCEVENTSTATE** at = &g_docStates;
  while (*at != nullptr && (*at)->printer != printer) at = &(*at)->next;
  DOCEVENTSTATE* s = *at;
  if (s != nullptr) *at = s->next;
  sys_LeaveLock(kDocDocStateLock);
  if (s == nullptr) return 1;
  DOC_FreeJobData(s);
  if (s->model != nullptr) ddd_ClosePrinterModel(s->model);
  // Copied out because the state is freed before the library reference is given back. This
  // balances the load in DOC_CreateDcPre.
  const HMODULE self = s->self;
  GlobalFree(s);
  if (self != nullptr) FreeLibrary(self);
  return 1;
}

// The spooler's entry point for document events: 1 is success, 0 an event not handled here, -1 a
// failure. The resource module is loaded around the whole switch because handlers load strings, so
// a new case must break out and not return early.
int DrvDocumentEvent(HANDLE printer, HDC dc, int event, ULONG, void* in, ULONG, void* out) {
  trc_TraceIn(u"DrvDocumentEvent");
  if (printer == 0) return -1;
  sys_LoadResourceModule();
  int r = 0;
  switch (event) {
    case kDocCreateDcPre: r = DOC_CreateDcPre(printer, in, out); break;
    case kDocCreateDcPost: DocFreeDevmodeAt(in); r = 1; break;
    case kDocResetDcPre: r = DOC_ResetDcPre(printer, DocDevmodeAt(in), out); break;
    case kDocResetDcPost:
      // The block can go before the settings are sent, because DOC_SendJobSettings reads the
      // device mode back from the driver and not from this pointer.
      DocFreeDevmodeAt(in);
      r = DOC_SendJobSettings(printer, dc);
      break;
    case kDocStartDocPre: r = DOC_StartDocPre(printer, dc, in); break;
    case kDocStartPage: r = DOC_StartPage(printer, dc); break;
    case kDocEndPage: r = dc == 0 ? -1 : DOC_EndPage(dc, 0); break;
    case kDocEndDocPre: r = dc == 0 ? -1 : DOC_EndPage(dc, 1); break;
    case kDocDeleteDc: r = DOC_DeleteDc(printer); break;
    case kDocStartDocPost:
      if (dc == 0) {
        r = -1;
      } else {
        // The warning comes first, since a cancelled job must start neither the tool nor the
        // transfer. The identities come before the settings, which carry them. The results of the
        // identities and the tool are ignored, so neither can fail the job; only the settings
        // decide the answer.
        r = DOC_CheckSharedPrinter(printer, dc);
        if (r == 1) {
          DOC_BuildJobIdentities(printer);
          DOC_StartJobTool(printer, dc, in != nullptr ? *static_cast<const DWORD*>(in) : 0);
          r = DOC_SendJobSettings(printer, dc);
        }
      }
      break;
    default: r = 0; break;
  }
  sys_ReleaseResourceModule();
  trc_TraceOut("DrvDocumentEvent RetValue = %d", r);
  return r;
}
