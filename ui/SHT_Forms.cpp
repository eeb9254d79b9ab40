// The printer forms the driver adds for its papers, the match of a printer
// form chosen as paper to the model's paper of the same form, and the names
// of the temporary settings files a sheet hands to the rendering driver.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Printers.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/dfax/USR_FaxTemp.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/SHT_Session.h"

namespace {

// Keeps the spooler's forms and the model's papers in step and reserves names for settings files.
// SHT_AddUserForms walks the model's paper records, works out a form name for each usable one and
// has SHT_AddDriverForm register the names the spooler lacks. SHT_MatchFormToPaper goes the other
// way: it takes the paper code in the device mode and replaces it with the model's code when the
// two differ. SHT_TempFileNames stands apart and creates an empty file to claim its name.
constexpr uint16_t kFormPaperKind = 10;
constexpr uint16_t kUserSizePaper = 256;
constexpr DDMID kFormPaperId = 8;
constexpr DDMID kIdFields = 7;
constexpr DDMID kIdUserSizeSet = 5200;
// A custom paper's form is A4 in thousandths of a millimetre.
constexpr LONG kCustomFormWidth = 210000, kCustomFormHeight = 297000;
constexpr uint32_t kMaxTempNumber = 0xFFFF;

bool SpoolerHasForm(HANDLE printer, const char16_t* name) {
  // Asked with no buffer first. A needed size still at 0 means there is no such form; otherwise
  // the second call with a real buffer decides.
  DWORD needed = 0;
  if (GetFormW(printer, name, 1, nullptr, 0, &needed)) return true;
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  return GetFormW(printer, name, 1, buffer.data(), needed, &needed) != 0;
}

}  // namespace

BOOL SHT_AddDriverForm(const char16_t* formName, const DDD_RECORD* paper, HANDLE printer) {
  if (formName == nullptr || paper == nullptr) return FALSE_;
  const DDD_EXTENT* size = ddd_PaperSizeOf(paper);
  const DDD_EXTENT* first = nullptr;
  const DDD_EXTENT* second = nullptr;
  if (size == nullptr || ddd_PaperMarginsOf(paper, &first, &second) != DDD_OK) return FALSE_;
  FORM_INFO_1W form{};
  form.Flags = FORM_PRINTER;
  form.pName = const_cast<LPWSTR>(formName);
  // A custom paper has no fixed size in the model, so its form starts as A4; the margins below
  // still come from the record.
  if (dma_IsIndexedID(paper->value1) != 0) {
    form.Size = SIZEL{kCustomFormWidth, kCustomFormHeight};
  } else {
    // Record sizes are tenths of a millimetre and form sizes thousandths, so 2100 becomes 210000.
    form.Size = SIZEL{static_cast<LONG>(size->first) * 100, static_cast<LONG>(size->second) * 100};
  }
  form.ImageableArea.left = static_cast<LONG>(first->first) * 100;
  form.ImageableArea.top = static_cast<LONG>(second->second) * 100;
  // The four margins are spread over two extents: first holds left and bottom, second holds right
  // and top. With a width of 210000 and a right margin of 50 the printable area ends at 205000.
  form.ImageableArea.right = form.Size.cx - static_cast<LONG>(second->first) * 100;
  form.ImageableArea.bottom = form.Size.cy - static_cast<LONG>(first->second) * 100;
  return AddFormW(printer, 1, reinterpret_cast<BYTE*>(&form)) ? TRUE_ : FALSE_;
}

BOOL SHT_AddUserForms(HANDLE printer, DDD_MODEL* model) {
  if (model == nullptr) return FALSE_;
  BOOL all = TRUE_;
  // Records are numbered from 1 without gaps as far as this loop goes: the first number that
  // cannot be read ends it. The test against 0 stops it when the 16-bit counter wraps after 65535.
  for (uint16_t number = 1; number != 0; ++number) {
    DDD_RECORD* paper = nullptr;
    if (ddd_ReadIndexedRecord(1, model->mainDataFile, model->linkedDataFile, kFormPaperKind, number, &paper) !=
            DDD_OK ||
        paper == nullptr)
      break;
    const uint16_t code = paper->value1;
    char16_t name[64] = {};
    bool named = false;
    // The user-size code and forms the spooler has built in need no form of the driver's; they
    // stay unnamed and are passed over below.
    if (code != kUserSizePaper && dmd_IsBuiltinForm(printer, code) != 1) {
      if (dma_IsIndexedID(code) != 0) {
        named = sys_MakeCustomName(dma_IndexedIDToIndex(code), name, 64) != 0;
      } else if (const DDD_TEXT* own = ddd_GetRecordName(paper); own != nullptr && own->text != nullptr) {
        // At most 63 units are copied into the zeroed 64, which leaves the terminator in place.
        const size_t n = sys_WcsLenMax(own->text, 63);
        std::memcpy(name, own->text, n * sizeof(char16_t));
        named = n > 0;
      }
    }
    // One refused form turns the result to FALSE_ but the remaining papers are still tried.
    if (named && !SpoolerHasForm(printer, name) && !SHT_AddDriverForm(name, paper, printer)) all = FALSE_;
    ddd_FreeRecord(&paper, kFormPaperKind);
  }
  return all;
}

int SHT_MatchFormToPaper(HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  if (devmode == nullptr) return 1;
  const uint32_t code = SHT_ReadNumber(devmode, settings, kFormPaperId, 0);
  // Codes are 16-bit from here on; the casts below rely on this check.
  if (code == 0 || code > 0xFFFF) return 1;
  if (dmd_IsBuiltinForm(printer, code) == 1 && ddd_IsModelPaperCode(printer, static_cast<uint16_t>(code)) == 1)
    return 0;
  if (code == kUserSizePaper) {
    // A user-defined size stands as it is only when the device mode marks both length and width as
    // set and setting 5200 is non-zero. Otherwise the code is looked up like any other.
    const uint32_t fields = SHT_ReadNumber(devmode, settings, kIdFields, 0);
    if ((fields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) == (DM_PAPERLENGTH | DM_PAPERWIDTH) &&
        SHT_ReadNumber(devmode, settings, kIdUserSizeSet, 0) != 0)
      return 0;
  }
  uint16_t paper = 0;
  // With a form list in the value store, the code is an index into that list; without one the
  // spooler's forms are searched. A failed lookup returns before anything is written, so the
  // device mode keeps its code.
  if (model != nullptr && model->valueStore != nullptr && ddd_HasFormList(model) != 0) {
    const auto index = static_cast<uint16_t>(code);
    if (vst_FindEntry(model, kVstByIndex, &index, kVstWhatCode, &paper) != VST_OK) return 1;
  } else {
    DWORD needed = 0, count = 0;
    EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
    // The result 2 is kept for a spooler that lists no forms, apart from 1 for a failed match.
    if (needed == 0) return 2;
    if (ddd_FindFormOption(printer, code, &paper) != 1) return 1;
  }
  return SHT_WriteNumber(devmode, settings, kFormPaperId, paper) ? 0 : 1;
}

int SHT_TempFileNames(char16_t* buffer, int) {
  if (buffer == nullptr) return 0;
  // Emptied first, so a failing return leaves an empty name. The buffer must hold
  // kShtTempPathChars units.
  buffer[0] = 0;
  char16_t folder[kShtTempPathChars];
  std::string dir;
  if (!usr_GetFaxTempFolder(folder, kShtTempPathChars) || !CP_Utf16ToUtf8(std::u16string(folder), &dir)) return 0;
  // Names are tried from a point that differs per process and call, as
  // the system's unique names are, so that two processes seldom meet.
  const uint32_t start = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(std::time(nullptr));
  for (uint32_t i = 0; i < kMaxTempNumber; ++i) {
    // Keeps the number within 1 to 65535: a sum of 65534 gives 65535 and the next sum, 65535,
    // wraps to 1.
    const uint32_t number = (start + i) % kMaxTempNumber + 1;
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "%s%X.tmp", kFaxTempPrefix, number);
    const std::string path = dir + "/" + leaf;
    if (path.size() + 1 > kShtTempPathChars) return 0;
    // O_EXCL makes the existence test and the creation one step, so two processes cannot both
    // claim a name. Only a name already taken moves on to the next number; any other error ends
    // the search.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    close(fd);
    std::u16string wide;
    // The file exists by now, so a path that cannot be handed back must also be removed from disk.
    if (!CP_Utf8ToUtf16(path, &wide) || wide.size() + 1 > kShtTempPathChars) {
      unlink(path.c_str());
      return 0;
    }
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return 1;
  }
  return 0;
}
