// Paper resolution: the printer's forms first, the model's papers and
// limits behind them.
#include "settings/model/DMD_PaperResolve.h"

#include <cstring>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

constexpr uint32_t kPrFormUnits = 100;  // thousandths of a millimetre per tenth
// The paper whose extents bound custom sizes, see dmd_GetCustomLimits.
constexpr uint16_t kPrLimitsPaper = 262;
// First ids of three runs of settings for user papers, 20 apart. Index 3 has its width in 5892,
// its length in 5912 and its name in 5932.
constexpr DDMID kPrUserWidth = 5889, kPrUserLength = 5909, kPrUserName = 5929;
constexpr DDMID kPrPaperSize = 8, kPrPaperLength = 9, kPrPaperWidth = 10, kPrFormName = 19, kPrFields = 6;
// Either of these flags makes dmd_ResolvePaper search in the custom order and mark the size as
// set.
constexpr DDMID kPrCustomFlagA = 1353, kPrCustomFlagB = 1331;
// The selection bits 0x2, 0x4, 0x8 and 0x10000; with none of them set dmd_MatchPaper has nothing
// to search by and fails.
constexpr uint32_t kPrSelectAny = 0x1000E;

// The limit is tested before the character is read, so a field without a terminator is not read
// past its end.
size_t PrLength(const char16_t* t, size_t limit) {
  size_t n = 0;
  while (n < limit && t[n] != 0) ++n;
  return n;
}

// Exact comparison, upper and lower case being different. A null equals nothing, not even another
// null, so a form without a name is never taken by name.
bool PrEqual(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return false;
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

// A GlobalAlloc'ed copy of at most limit characters, always terminated.
char16_t* PrCopy(const char16_t* t, size_t limit) {
  if (t == nullptr) return nullptr;
  const size_t n = PrLength(t, limit);
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * 2));
  if (out != nullptr) std::memcpy(out, t, n * 2);
  return out;
}

// Takes over the name and frees the one held before. The target must therefore start zeroed or
// hold a GlobalAlloc'ed name, and the new name must not be the old pointer.
void PrSet(DMD_PAPER_SPEC* out, uint16_t code, uint16_t width, uint16_t length, char16_t* name) {
  GlobalFree(out->name);
  out->code = code;
  out->width = width;
  out->length = length;
  out->name = name;
}

// The printer's forms (GlobalFree), or null.
FORM_INFO_1W* PrForms(const char16_t* printerName, DWORD* count) {
  *count = 0;
  // No printer name gives null and a count of 0, which dmd_MatchFormBySize treats as a printer
  // without forms.
  if (printerName == nullptr) return nullptr;
  HANDLE printer = 0;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return nullptr;
  FORM_INFO_1W* forms = nullptr;
  DWORD needed = 0;
  // A result of 1 is success; for any other the count is reset, so that callers never loop over a
  // null array.
  const uint16_t rc = dmd_EnumForms(printer, &forms, &needed, count);
  ClosePrinter(printer);
  if (rc != 1) {
    *count = 0;
    return nullptr;
  }
  return forms;
}

bool PrWithinLimits(DDD_MODEL* model, uint16_t width, uint16_t length) {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Without known limits no custom size is accepted. With them, both ends of each range are
  // allowed.
  if (dmd_GetCustomLimits(model, &x1, &y1, &x2, &y2) == 0) return false;
  return width >= x1 && width <= x2 && length >= y1 && length <= y2;
}

bool PrModelHasPaper(DDD_MODEL* model, const char16_t* name) {
  DMD_PAPER_SPEC key{};
  // The name is only lent to the search key, so it is not freed here.
  key.name = const_cast<char16_t*>(name);
  DDD_PAPER_INFO paper{};
  uint16_t error = 0;
  const int found = ddd_FindPaper(model, kDddPaperFeature, kFindByName, &key, &paper, &error);
  // The info starts zeroed and is freed whether or not the paper was found.
  ddd_FreePaperInfo(&paper);
  return found != 0;
}

// Form sizes are in thousandths of a millimetre and papers in tenths, so 210000 gives 2100 and any
// remainder is dropped.
uint16_t PrFormWidth(const FORM_INFO_1W& f) { return static_cast<uint16_t>(f.Size.cx / kPrFormUnits); }
uint16_t PrFormLength(const FORM_INFO_1W& f) { return static_cast<uint16_t>(f.Size.cy / kPrFormUnits); }

bool PrHeaderValid(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  // Each of these items must pass its own handler's check; the first that does not ends the test.
  for (DDMID id : {DDMID{2}, DDMID{4}, DDMID{5}, DDMID{258}, DDMID{259}})
    if (dmd_CallItemHandler(model, id, devmode, settings, kDmdReasonValidate) != 1) return false;
  return true;
}

int PrReadText(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, char16_t** out) {
  *out = nullptr;
  const auto* text = static_cast<const char16_t*>(dma_GetValuePointer(devmode, settings, id));
  if (text == nullptr) return 0;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  // Called for the item's size in bytes, which bounds the copy: a field of 64 bytes gives at most
  // 32 characters, even without a terminator. On failure the output stays null.
  if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK) return 0;
  *out = PrCopy(text, size / 2);
  return *out != nullptr;
}

// The field holds 31 characters and its terminator; a longer name is cut.
int PrWriteFormName(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const char16_t* name) {
  char16_t* cut = PrCopy(name, kDmdFormNameChars - 1);
  if (cut == nullptr) return 0;
  // A string is passed by the address of its pointer, and the cut copy is freed once the call
  // returns.
  const int ok = dmd_SetItemValue(kPrFormName, devmode, settings, -1, DMA_TYPE_STRING, &cut);
  GlobalFree(cut);
  return ok;
}

}  // namespace

int dmd_GetCustomLimits(DDD_MODEL* model, uint16_t* minWidth, uint16_t* minLength, uint16_t* maxWidth,
                        uint16_t* maxLength) {
  return dmd_GetPaperExtentsWithMargins(model, model, kPrLimitsPaper, minWidth, minLength, maxWidth, maxLength);
}

int dmd_FindCustomPaperSlot(uint16_t code, uint16_t, DDMID* widthId, DDMID* lengthId, DDMID* nameId, char16_t* name,
                            int chars) {
  // Codes outside the user papers are refused before any output is written.
  if (dma_IsIndexedID(code) == 0) return 0;
  const uint16_t i = dma_IndexedIDToIndex(code);
  // Each output may be null when the caller does not want it.
  if (widthId != nullptr) *widthId = static_cast<DDMID>(kPrUserWidth + i);
  if (lengthId != nullptr) *lengthId = static_cast<DDMID>(kPrUserLength + i);
  if (nameId != nullptr) *nameId = static_cast<DDMID>(kPrUserName + i);
  // A failure here comes after the ids were written, so they count only when the result is 1.
  if (name != nullptr && sys_MakeCustomName(i, name, chars) == 0) return 0;
  return 1;
}

int dmd_GetCustomPaper(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const void* code, uint16_t type,
                       DMD_PAPER_SPEC* out, char16_t* name) {
  if (code == nullptr || out == nullptr || name == nullptr) return 0;
  // The code may come in any type the list uses, and is reduced to a word before the slot is
  // looked up.
  const uint16_t c = static_cast<uint16_t>(ddd_VariantToWord(type, code));
  DDMID widthId = 0, lengthId = 0, nameId = 0;
  if (dmd_FindCustomPaperSlot(c, type, &widthId, &lengthId, &nameId, nullptr, 0) == 0) return 0;
  const auto* stored = static_cast<const char16_t*>(dma_GetValuePointer(devmode, settings, nameId));
  if (stored == nullptr) return 0;
  const uint32_t width = dma_GetValueAsInt(devmode, settings, widthId, DMA_TYPE_USHORT);
  const uint32_t length = dma_GetValueAsInt(devmode, settings, lengthId, DMA_TYPE_USHORT);
  // The stored field is longer than the caller's buffer.
  const size_t room = kDmdUserNameBytes / 2 - 1;
  // The buffer must have the full kDmdUserNameBytes. It is cleared whole and at most room
  // characters are copied, so the last place stays zero and ends the text.
  std::memset(name, 0, kDmdUserNameBytes);
  std::memcpy(name, stored, PrLength(stored, room) * 2);
  // The name goes only to the buffer; out->name is left untouched and the caller must not expect
  // it there.
  out->code = c;
  out->width = static_cast<uint16_t>(width);
  out->length = static_cast<uint16_t>(length);
  return 1;
}

int dmd_CopyPrinterPaper(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const char16_t* printerName) {
  // Stops at the first item that fails; those already copied stay changed.
  for (DDMID id : {kPrPaperSize, kPrPaperLength, kPrPaperWidth, kPrFormName})
    if (dmd_CopyPrinterItem(devmode, id, settings, printerName) == 0) return 0;
  return 1;
}

int dmd_MatchFormByNameOrIndex(DDD_MODEL* model, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, const char16_t* printerName,
                               uint16_t strategy, uint16_t, const DMD_PAPER_SPEC* wanted, DMD_PAPER_SPEC* out) {
  if (model == nullptr || wanted == nullptr || out == nullptr) return 0;
  // Just one of the two strategies per call; searching by size belongs to dmd_MatchFormBySize.
  if (strategy != kMatchByName && strategy != kMatchByCode) return 0;
  if (strategy == kMatchByName && wanted->name == nullptr) return 0;
  DWORD count = 0;
  FORM_INFO_1W* forms = PrForms(printerName, &count);
  if (forms == nullptr) return 0;
  int result = 0;
  for (DWORD i = 0; i < count; ++i) {
    const FORM_INFO_1W& form = forms[i];
    // Form codes are positions counted from 1, so code 9 takes forms[8].
    const bool taken = strategy == kMatchByName ? PrEqual(form.pName, wanted->name) : i + 1 == wanted->code;
    if (!taken) continue;
    uint16_t storeCode = 0;
    const bool inStore = ddd_HasFormList(model) != 0 && form.pName != nullptr &&
                         vst_FindEntry(model, kVstByName, form.pName, kVstWhatCode, &storeCode) == VST_OK;
    // A form known to the store or the model is returned with its own code and name.
    if (inStore || (form.pName != nullptr && PrModelHasPaper(model, form.pName))) {
      char16_t* name = PrCopy(form.pName, kDmdFormNameChars);
      if (name != nullptr) {
        PrSet(out, static_cast<uint16_t>(i + 1), PrFormWidth(form), PrFormLength(form), name);
        result = 1;
      }
    } else if (PrWithinLimits(model, PrFormWidth(form), PrFormLength(form))) {
      // An unknown form that fits the limits becomes a custom paper of the same size, without a
      // name.
      PrSet(out, kDmdCustomPaper, PrFormWidth(form), PrFormLength(form), nullptr);
      result = 1;
    }
    // Only the first form that fits the key is judged; when it is unusable, no later one is tried.
    break;
  }
  GlobalFree(forms);
  return result;
}

int dmd_MatchFormBySize(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                        const char16_t* printerName, uint16_t flags, DMD_PAPER_SPEC* out,
                        const DMD_PAPER_SPEC* wanted) {
  if (model == nullptr || wanted == nullptr || out == nullptr) return 0;
  DWORD count = 0;
  // No test for null is needed, as the count is then 0 and the candidate list stays empty.
  FORM_INFO_1W* forms = PrForms(printerName, &count);
  std::vector<DWORD> candidates;
  for (DWORD i = 0; i < count; ++i)
    if (ddd_SizesMatch(PrFormWidth(forms[i]), PrFormLength(forms[i]), wanted->width, wanted->length) != 0)
      candidates.push_back(i);
  int result = 0;
  if (!candidates.empty()) {
    const auto n = static_cast<DWORD>(candidates.size());
    // Several forms may share a size, so the candidates are narrowed by code first, then by name,
    // as far as the flags allow.
    if ((flags & kMatchByCode) != 0 &&
        ddd_MatchFormCandidate(model, devmode, settings, forms, candidates.data(), n, kMatchByCode, wanted, out) != 0)
      result = 1;
    if (result == 0 && (flags & kMatchByName) != 0 && wanted->name != nullptr &&
        ddd_MatchFormCandidate(model, devmode, settings, forms, candidates.data(), n, kMatchByName, wanted, out) != 0)
      result = 1;
    // Otherwise the first candidate whose name the model knows is taken. If none is known the
    // result stays 0, and the size is not turned into a custom one.
    for (DWORD k = 0; result == 0 && k < n; ++k) {
      const FORM_INFO_1W& form = forms[candidates[k]];
      if (form.pName == nullptr || !PrModelHasPaper(model, form.pName)) continue;
      char16_t* name = PrCopy(form.pName, kDmdFormNameChars);
      if (name == nullptr) break;
      // The candidate holds a position from 0, the paper code counts from 1.
      PrSet(out, static_cast<uint16_t>(candidates[k] + 1), PrFormWidth(form), PrFormLength(form), name);
      result = 1;
    }
  } else if (PrWithinLimits(model, wanted->width, wanted->length)) {
    // No form has this size, but the model can take it, so the wanted size is passed on as a
    // custom paper.
    PrSet(out, kDmdCustomPaper, wanted->width, wanted->length, nullptr);
    result = 1;
  }
  GlobalFree(forms);
  return result;
}

// Searches for a paper in up to three ways. The result is 1 with a form or custom size in out, or
// with the wanted paper itself when it may stand. After a result of 0 out still owns a copy of the
// wanted name, so the caller frees out->name either way.
int dmd_MatchPaper(const DMD_PAPER_SPEC* wanted, DDD_MODEL* model, DRV_DEVMODE* in, DRV_PRINTER_SETTINGS* settings,
                   const char16_t* printerName, DMD_PAPER_SPEC* out, uint32_t selection, int customFlag) {
  if (wanted == nullptr || out == nullptr || model == nullptr) return 0;
  if ((selection & kPrSelectAny) == 0) return 0;
  const bool custom = wanted->code == kDmdCustomPaper;
  const bool keepSet = dma_GetValue5200(in, settings) != 0;
  bool keep = false;
  if (custom) {
    // For a custom code with value 5200 set, a selection with both 0x4 and 0x8 keeps the size
    // without a search; otherwise only the code is tried. Without 5200, a complete size narrows
    // the search to the size alone.
    if (keepSet) {
      if ((selection & 0x4) != 0 && (selection & 0x8) != 0) keep = true;
      else selection = kDmdSelectCode;
    } else if (wanted->width != 0 && wanted->length != 0) {
      selection = kDmdSelectSize;
    }
  }
  char16_t* name = PrCopy(wanted->name, kDmdFormNameChars);
  // Tells a failed copy from a paper that had no name.
  if (wanted->name != nullptr && name == nullptr) return 0;
  PrSet(out, wanted->code, wanted->width, wanted->length, name);
  // The key shares the name now owned by out, so out must not be set again until the search is
  // over.
  DMD_PAPER_SPEC key{wanted->code, wanted->width, wanted->length, out->name};
  if (!keep) {
    // A strategy is used only if it was selected and its data is there: a size with a zero side or
    // a missing name drops out.
    uint16_t strategies = 0;
    if ((selection & kDmdSelectCode) != 0) strategies |= kMatchByCode;
    if ((selection & kDmdSelectName) != 0 && key.name != nullptr) strategies |= kMatchByName;
    if ((selection & kDmdSelectSize) != 0 && key.width != 0 && key.length != 0) strategies |= kMatchBySize;
    const uint16_t normal[3] = {kMatchBySize, kMatchByCode, kMatchByName};
    const uint16_t customOrder[3] = {kMatchByCode, kMatchByName, kMatchBySize};
    // The size comes first normally and last for custom papers. With code and name selected both
    // orders try the code and then the name.
    const uint16_t* order = customFlag != 0 ? customOrder : normal;
    DMD_PAPER_SPEC found{};
    int matched = 0;
    for (int k = 0; k < 3 && matched == 0; ++k) {
      const uint16_t s = order[k];
      if ((strategies & s) == 0) continue;
      if (s == kMatchBySize) {
        // All strategies are passed along, because forms of equal size are told apart by code and
        // name.
        matched = dmd_MatchFormBySize(model, in, settings, printerName, strategies, &found, &key);
      } else {
        matched = dmd_MatchFormByNameOrIndex(model, in, settings, printerName, s, strategies, &key, &found);
        // A custom code that matches no form keeps its own size when value 5200 is set, and ends
        // the search.
        if (matched == 0 && s == kMatchByCode && custom && keepSet) keep = true;
      }
      if (keep) break;
    }
    if (matched != 0) {
      // The name found moves to out, which frees its copy of the wanted one.
      PrSet(out, found.code, found.width, found.length, found.name);
      return 1;
    }
    GlobalFree(found.name);
    if (!keep) return 0;
  }
  // The device mode's own custom size stands.
  return 1;
}

int dmd_ResolvePaper(DDD_MODEL* model, DRV_DEVMODE* out, DRV_DEVMODE* in, DRV_PRINTER_SETTINGS* settings,
                     const char16_t* printerName, uint32_t selection) {
  if (in == nullptr) return 0;
  // Without an output the input is changed in place. This also decides what happens when no paper
  // matches.
  const bool given = out != nullptr;
  DRV_DEVMODE* target = given ? out : in;
  const uint32_t length = dma_GetValueAsInt(in, settings, kPrPaperLength, DMA_TYPE_SHORT);
  const uint32_t width = dma_GetValueAsInt(in, settings, kPrPaperWidth, DMA_TYPE_SHORT);
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  // These calls test that all three fields can be read, since the plain reads return only a number
  // and no error.
  if (dma_GetValueEx(kPrPaperLength, in, settings, &type, &size, raw) != DMA_OK ||
      dma_GetValueEx(kPrPaperWidth, in, settings, &type, &size, raw) != DMA_OK ||
      dma_GetValueEx(kPrPaperSize, in, settings, &type, &size, raw) != DMA_OK)
    return 0;
  const uint32_t code = dma_GetValueAsInt(in, settings, kPrPaperSize, DMA_TYPE_SHORT);
  char16_t* name = nullptr;
  // The form name must be readable, though it may be empty; an empty one is passed as null below,
  // so the search does not use it.
  if (PrReadText(in, settings, kPrFormName, &name) == 0) return 0;
  // The custom flags are taken from the input only if its header checks out, otherwise from the
  // target.
  DRV_DEVMODE* flagSource = PrHeaderValid(model, in, settings) ? in : target;
  const int customFlag = dma_GetValueAsInt(flagSource, settings, kPrCustomFlagA, DMA_TYPE_FLAG) != 0 ||
                         dma_GetValueAsInt(flagSource, settings, kPrCustomFlagB, DMA_TYPE_FLAG) != 0;
  DMD_PAPER_SPEC wanted{static_cast<uint16_t>(code), static_cast<uint16_t>(width), static_cast<uint16_t>(length),
                        name[0] != 0 ? name : nullptr};
  DMD_PAPER_SPEC found{};
  const int matched = dmd_MatchPaper(&wanted, model, in, settings, printerName, &found, selection, customFlag);
  // dmd_MatchPaper made its own copy, so the name read above can go whatever the result.
  GlobalFree(name);
  if (matched == 0) {
    GlobalFree(found.name);
    // With a separate output no match is a success that leaves it unchanged; in place, the
    // printer's own paper replaces the settings.
    return given ? 1 : dmd_CopyPrinterPaper(in, settings, printerName);
  }
  // Read before anything is written, because target and input may be the same device mode.
  const uint32_t inFields = dma_GetValueAsInt(in, settings, kPrFields, DMA_TYPE_ULONG);
  // The checked setters return 0 for success, and the first failure stops the chain. Fields
  // already written stay changed.
  int ok = dma_SetValueChecked(target, settings, kPrPaperLength, DMA_TYPE_SHORT, 2, found.length) == 0 &&
           dma_SetValueChecked(target, settings, kPrPaperWidth, DMA_TYPE_SHORT, 2, found.width) == 0 &&
           dma_SetValueChecked(target, settings, kPrPaperSize, DMA_TYPE_SHORT, 2, found.code) == 0;
  // A custom result has no name, so the old form name stays in place and is put out of use by
  // clearing its bit below.
  if (ok && found.name != nullptr)
    ok = PrWriteFormName(target, settings, found.name);
  if (ok) {
    uint32_t fields = dma_GetValueAsInt(target, settings, kPrFields, DMA_TYPE_ULONG);
    // Bits 0x2 and 0x10000 are carried over from the input; the target's other bits are kept.
    fields |= inFields & 0x10002;
    if (customFlag != 0) fields |= kDmdSelectSize;
    // A custom paper is described by its size, so the name bit is cleared even if it was just
    // carried over.
    if (found.code == kDmdCustomPaper) fields = (fields & ~kDmdSelectName) | kDmdSelectSize;
    ok = dma_SetValueChecked(target, settings, kPrFields, DMA_TYPE_ULONG, 4, fields) == 0;
  }
  GlobalFree(found.name);
  return ok ? 1 : 0;
}

// Brings the form name in line with the paper code and then resolves the paper by that name.
// Custom papers and the printer's built-in forms skip the name and are resolved directly.
int dmd_CheckPaperSize(DDD_MODEL* model, const char16_t* printerName, DRV_DEVMODE* devmode,
                       DRV_PRINTER_SETTINGS* settings) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  if (dma_GetValueEx(kPrPaperSize, devmode, settings, &type, &size, raw) != DMA_OK) return 0;
  const auto code = static_cast<uint16_t>(dma_GetValueAsInt(devmode, settings, kPrPaperSize, DMA_TYPE_SHORT));
  if (code == kDmdCustomPaper)
    return dmd_ResolvePaper(model, nullptr, devmode, settings, printerName,
                            dma_GetValueAsInt(devmode, settings, kPrFields, DMA_TYPE_ULONG));
  char16_t* current = nullptr;
  // The present name is read only to make sure the field is there; its text is not used.
  if (PrReadText(devmode, settings, kPrFormName, &current) == 0) return 0;
  GlobalFree(current);
  char16_t* chosen = nullptr;
  // The name for the code comes from the user paper's slot, from the store if the model has a form
  // list, or else from the model's papers.
  if (dma_IsIndexedID(code) != 0) {
    char16_t buffer[kDmdUserNameBytes / 2] = {};
    DMD_PAPER_SPEC spec{};
    if (dmd_GetCustomPaper(devmode, settings, &code, DMA_TYPE_USHORT, &spec, buffer) == 0) return 0;
    chosen = PrCopy(buffer, kDmdFormNameChars);
  } else if (ddd_HasFormList(model) != 0) {
    const char16_t* name = nullptr;
    if (vst_FindEntry(model, kVstByCode, &code, kVstWhatName, &name) != VST_OK || name == nullptr) return 0;
    chosen = PrCopy(name, kDmdFormNameChars);
  } else {
    HANDLE printer = 0;
    uint16_t builtin = 0;
    // A printer that cannot be opened leaves builtin at 0, and the code is then looked up in the
    // model.
    if (printerName != nullptr && OpenPrinterW(printerName, &printer, nullptr)) {
      builtin = dmd_IsBuiltinForm(printer, code);
      ClosePrinter(printer);
    }
    if (builtin == 1)
      return dmd_ResolvePaper(model, nullptr, devmode, settings, printerName, kDmdSelectCode);
    DMD_PAPER_SPEC key{code, 0, 0, nullptr};
    DDD_PAPER_INFO paper{};
    uint16_t error = 0;
    if (ddd_FindPaper(model, kDddPaperFeature, kFindByCode, &key, &paper, &error) == 0) return 0;
    // Copied before the paper info that owns the text is freed.
    chosen = PrCopy(paper.name, kDmdFormNameChars);
    ddd_FreePaperInfo(&paper);
  }
  if (chosen == nullptr) return 0;
  // The name has to be in the device mode before the last call, because dmd_ResolvePaper reads it
  // from there and is told to search by name alone.
  const int written = PrWriteFormName(devmode, settings, chosen);
  GlobalFree(chosen);
  if (written == 0) return 0;
  return dmd_ResolvePaper(model, nullptr, devmode, settings, printerName, kDmdSelectName);
}
