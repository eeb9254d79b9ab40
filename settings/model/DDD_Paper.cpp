// Paper lookups in the model and option-list accessors.
#include "settings/model/DDD_Paper.h"

#include <cstring>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Bounds the search in ddd_IsCustomPaperName: counted from kFirstUserPaperName, the stored names
// are items 5929 to 5929 + 19 = 5948.
constexpr int kUserPapers = 20;
constexpr DDMID kFirstUserPaperName = 5929;
constexpr int kGeneratedNameChars = 15;  // a 30-byte buffer
// Divides a form's size down to the unit of the paper extents: a form width of 210000 becomes
// 2100.
constexpr uint32_t kFormUnitsPerTenthMm = 100;
constexpr int kItemTextChars = 256;
constexpr uint16_t kPaletteVersion = 0x300;
constexpr DWORD kCoreHeaderSize = 12;

size_t Length(const char16_t* t) {
  size_t n = 0;
  while (t[n] != 0) ++n;
  return n;
}

// Null on either side is a mismatch, even null against null, so an unnamed paper cannot match an
// unnamed form. The last comparison also catches a text that is just the start of the other: "A4"
// against "A4R" stops at 0 against R.
bool Equal(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return false;
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

// The caller owns the copy. Null comes back both for a null text and for a failed allocation, so a
// caller that reports errors has to look at the source text to tell them apart.
char16_t* Copy(const char16_t* t) {
  if (t == nullptr) return nullptr;
  const size_t n = Length(t);
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * 2));
  // The terminator is not copied: GPTR zero-fills the block, so the extra character at its end is
  // already 0.
  if (out != nullptr) std::memcpy(out, t, n * 2);
  return out;
}

// Whether name begins with prefix.  An empty prefix (a user paper never
// named) is no prefix of anything.
bool StartsWith(const char16_t* name, const char16_t* prefix, size_t limit) {
  // limit caps the scan because a prefix may fill its buffer without a terminator.
  size_t n = 0;
  while (n < limit && prefix[n] != 0) ++n;
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t p;
    std::memcpy(&p, prefix + i, 2);
    // name needs no length check of its own: its terminator differs from the non-zero prefix
    // character, so a shorter name leaves here.
    if (name[i] != p) return false;
  }
  return true;
}

// spec must be initialised before its first use here, since whatever name holds goes to
// GlobalFree.
void ClearSpec(DMD_PAPER_SPEC* spec) {
  GlobalFree(spec->name);
  *spec = DMD_PAPER_SPEC{};
}

// Process-wide slots of ddd_SetItemText (valid until the next call).
uint32_t itemValueSlot = 0;
char16_t itemTextBuffer[kItemTextChars];

}  // namespace

// Works in two steps: it finds the option record that holds value, then follows that option to the
// record it links to. The caller receives the target and releases it with ddd_ReleaseRecord; the
// option is released here. error starts as DDD_ERR_BAD, which therefore covers null arguments and
// a found record of another kind.
DDD_RECORD* ddd_GetLinkedRecordForValue(uint32_t id, const DDD_SOUGHT* value, uint16_t* error, DDD_MODEL* model) {
  if (error != nullptr) *error = DDD_ERR_BAD;
  if (model == nullptr || value == nullptr) return nullptr;
  void* found = nullptr;
  uint16_t kind = 0;
  uint16_t rc = ddd_GetRecordByID(0, model->mainDataFile, model->linkedDataFile, id, value, &kind, &found);
  if (rc != DDD_OK) {
    if (error != nullptr) *error = ddd_MapErrorCode(rc);
    return nullptr;
  }
  // Kinds 13 and 14 go on as options. What came back otherwise still has to be released, and kind
  // 1 is a plain memory block while the rest are records, so each needs its own release call.
  if (kind != 13 && kind != 14) {
    if (kind == 1) GlobalFree(found);
    else ddd_ReleaseRecord(static_cast<DDD_RECORD*>(found));
    return nullptr;
  }
  auto* option = static_cast<DDD_RECORD*>(found);
  DDD_RECORD* target = nullptr;
  uint16_t targetKind = 0;
  rc = ddd_GetOptionTarget(0, model->mainDataFile, model->linkedDataFile, option, &targetKind, &target);
  ddd_ReleaseRecord(option);
  if (rc != DDD_OK || target == nullptr) {
    // A successful call without a target has no code to map, so it is reported as not found.
    if (error != nullptr) *error = rc != DDD_OK ? ddd_MapErrorCode(rc) : DDD_ERR_NOT_FOUND;
    return nullptr;
  }
  if (error != nullptr) *error = DDD_ERR_NONE;
  return target;
}

// Needs both the size and the printable extent of the paper; the four outputs are written together
// or not at all. On failure error ends as DDD_ERR_BAD, replacing the finer code
// ddd_GetLinkedRecordForValue may have left.
int ddd_GetPaperExtentsForValue(DDD_MODEL* model, uint32_t id, const DDD_SOUGHT* value, uint16_t* sizeFirst,
                                uint16_t* sizeSecond, uint16_t* printableFirst, uint16_t* printableSecond,
                                uint16_t* error) {
  uint16_t scratch = 0;
  if (error == nullptr) error = &scratch;
  if (sizeFirst == nullptr || sizeSecond == nullptr || printableFirst == nullptr || printableSecond == nullptr) {
    *error = DDD_ERR_BAD;
    return 0;
  }
  DDD_RECORD* paper = ddd_GetLinkedRecordForValue(id, value, error, model);
  const DDD_EXTENT* size = ddd_PaperSizeOf(paper);
  const DDD_EXTENT* printable = ddd_PaperPrintableOf(paper);
  const int ok = size != nullptr && printable != nullptr;
  if (ok) {
    *sizeFirst = size->first;
    *sizeSecond = size->second;
    *printableFirst = printable->first;
    *printableSecond = printable->second;
  }
  // The extents were obtained from this record, so they are copied out before it is released.
  ddd_ReleaseRecord(paper);
  *error = ok ? DDD_ERR_NONE : DDD_ERR_BAD;
  return ok;
}

// Takes the feature's default value and looks it up like a given one. The printable extents are
// dropped, yet the lookup still requires them: a default paper without them gives 0.
int ddd_GetDefaultPaperExtents(DDD_MODEL* model, uint32_t id, uint16_t* first, uint16_t* second, uint16_t* error) {
  uint16_t scratch = 0;
  if (error == nullptr) error = &scratch;
  void* value = nullptr;
  uint8_t type = 0;
  if (ddd_GetTypedDefaultValue(id, model, error, &value, &type) == 0) return 0;
  uint16_t pf = 0, ps = 0;
  const DDD_SOUGHT sought = ddd_SoughtBlock(value, type);
  const int ok = ddd_GetPaperExtentsForValue(model, id, &sought, first, second, &pf, &ps, error);
  // Freed after the lookup, because sought was built from this block.
  ddd_FreeValueBlock(value);
  return ok;
}

char16_t* ddd_GetDefaultLinkedName(DDD_MODEL* model, uint32_t id, uint16_t* error) {
  uint16_t scratch = 0;
  if (error == nullptr) error = &scratch;
  void* value = nullptr;
  uint8_t type = 0;
  if (ddd_GetTypedDefaultValue(id, model, error, &value, &type) == 0) return nullptr;
  const DDD_SOUGHT sought = ddd_SoughtBlock(value, type);
  DDD_RECORD* target = ddd_GetLinkedRecordForValue(id, &sought, error, model);
  ddd_FreeValueBlock(value);
  if (target == nullptr) return nullptr;
  const DDD_TEXT* name = ddd_GetRecordName(target);
  char16_t* copy = name != nullptr ? Copy(name->text) : nullptr;
  // Copy gives null in two cases; a name text that exists means the allocation failed, otherwise
  // there was nothing to copy.
  if (copy == nullptr) *error = name != nullptr && name->text != nullptr ? DDD_ERR_NO_MEMORY : DDD_ERR_NOT_FOUND;
  ddd_ReleaseRecord(target);
  return copy;
}

// Walks the options from 1 to count, follows each to its paper and returns the first match, so the
// lowest option number wins among duplicates. An option that cannot be read or links to no paper
// ends the search with 0. out is zeroed without freeing a name it held, so release an earlier
// result with ddd_FreePaperInfo first.
int ddd_FindPaper(DDD_MODEL* model, uint32_t id, uint16_t mode, const DMD_PAPER_SPEC* key, DDD_PAPER_INFO* out,
                  uint16_t* error) {
  if (error == nullptr) return 0;
  *error = DDD_ERR_BAD;
  if (model == nullptr || key == nullptr || out == nullptr) return 0;
  if (mode == kFindByName && key->name == nullptr) return 0;
  *out = DDD_PAPER_INFO{};

  uint16_t flags = 0;
  uint32_t count = 0;
  const char16_t* title = nullptr;
  DDD_RECORD* feature = nullptr;
  if (ddd_GetFeature(model, id, &flags, &count, &title, &feature, error) == 0) return 0;
  ddd_ReleaseRecord(feature);
  if (count == 0) {
    *error = DDD_ERR_NOT_FOUND;
    return 0;
  }
  for (uint32_t i = 1; i <= count; ++i) {
    DDD_OPTION_RECORD* option = nullptr;
    if (ddd_GetOptionRecord(model, id, static_cast<uint16_t>(i), &option, error) == 0) return 0;
    const DDD_SOUGHT sought = ddd_SoughtBlock(option->value, option->type);
    DDD_RECORD* paper = option->value != nullptr ? ddd_GetLinkedRecordForValue(id, &sought, error, model) : nullptr;
    ddd_FreeOptionRecord(&option);
    if (paper == nullptr) {
      // An option without a value arrives here without a lookup having set error; this keeps a 0
      // result from going out with DDD_ERR_NONE.
      if (*error == DDD_ERR_NONE) *error = DDD_ERR_NOT_FOUND;
      return 0;
    }
    const DDD_EXTENT* size = ddd_PaperSizeOf(paper);
    const DDD_TEXT* name = ddd_GetRecordName(paper);
    bool match = false;
    // A mode outside the three matches nothing, and the search then ends as not found.
    if (mode == kFindByCode) match = paper->id == key->code;
    else if (mode == kFindBySize) match = size != nullptr && ddd_SizesMatch(size->first, size->second, key->width, key->length);
    else if (mode == kFindByName) match = name != nullptr && Equal(name->text, key->name);
    if (!match) {
      ddd_ReleaseRecord(paper);
      continue;
    }
    int ok = 0;
    if (name == nullptr || name->text == nullptr) {
      *error = DDD_ERR_NOT_FOUND;
    } else if ((out->name = Copy(name->text)) == nullptr) {
      *error = DDD_ERR_NO_MEMORY;
    } else {
      out->code = paper->id;
      // A paper found by code or name may lack a size; that still counts as success, with extents
      // of 0.
      out->width = size != nullptr ? size->first : 0;
      out->length = size != nullptr ? size->second : 0;
      *error = DDD_ERR_NONE;
      ok = 1;
    }
    ddd_ReleaseRecord(paper);
    return ok;
  }
  *error = DDD_ERR_NOT_FOUND;
  return 0;
}

void ddd_FreePaperInfo(DDD_PAPER_INFO* info) {
  if (info == nullptr) return;
  GlobalFree(info->name);
  info->name = nullptr;
}

// Compares by prefix, not equality: a stored name "Custom 1" also claims "Custom 12". Mode 2 works
// without devmode and settings.
int ddd_IsCustomPaperName(int mode, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const char16_t* name) {
  if (name == nullptr || (mode != 1 && mode != 2)) return 0;
  for (int i = 0; i < kUserPapers; ++i) {
    if (mode == 1) {
      alignas(8) uint8_t value[8] = {};
      uint16_t type = 0;
      uint32_t size = 0;
      // Mode 1 answers 0 at the first slot that does not read as a text, whereas mode 2 skips a
      // slot whose name cannot be made.
      if (dma_GetValueEx(static_cast<DDMID>(kFirstUserPaperName + i), devmode, settings, &type, &size, value) != DMA_OK ||
          type != DMA_TYPE_STRING)
        return 0;
      const char16_t* stored = nullptr;
      // For a text the value buffer holds its address. size counts bytes, hence size / 2 as the
      // limit in characters.
      std::memcpy(&stored, value, sizeof stored);
      if (StartsWith(name, stored, size / 2)) return 1;
    } else {
      char16_t generated[kGeneratedNameChars] = {};
      if (sys_MakeCustomName(i, generated, kGeneratedNameChars) == 0) continue;
      if (StartsWith(name, generated, kGeneratedNameChars)) return 1;
    }
  }
  return 0;
}

// Picks the candidates that fit wanted by name or code and accepts the first whose name the model
// also has as a paper. out must be initialised, because its old name is freed on success.
int ddd_MatchFormCandidate(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                           const FORM_INFO_1W* forms, const DWORD* candidates, DWORD count, uint16_t strategy,
                           const DMD_PAPER_SPEC* wanted, DMD_PAPER_SPEC* out) {
  if (model == nullptr || forms == nullptr || candidates == nullptr || wanted == nullptr || out == nullptr) return 0;
  if (strategy == kMatchByName &&
      (wanted->name == nullptr || ddd_IsCustomPaperName(1, devmode, settings, wanted->name) != 0))
    return 0;
  for (DWORD c = 0; c < count; ++c) {
    const DWORD index = candidates[c];
    const FORM_INFO_1W& form = forms[index];
    bool marked = false;
    if (strategy == kMatchByName) marked = Equal(form.pName, wanted->name);
    else if (strategy == kMatchByCode) marked = index + 1 == wanted->code;
    if (!marked) continue;
    DMD_PAPER_SPEC key{};
    key.name = form.pName;
    DDD_PAPER_INFO paper{};
    uint16_t error = 0;
    if (ddd_FindPaper(model, kDddPaperFeature, kFindByName, &key, &paper, &error) != 0) {
      ddd_FreePaperInfo(&paper);
      // Copied before out is cleared, so a failed allocation leaves out as it was.
      char16_t* name = Copy(form.pName);
      if (name == nullptr) return 0;
      ClearSpec(out);
      out->code = static_cast<uint16_t>(index + 1);
      out->width = static_cast<uint16_t>(form.Size.cx / kFormUnitsPerTenthMm);
      out->length = static_cast<uint16_t>(form.Size.cy / kFormUnitsPerTenthMm);
      out->name = name;
      return 1;
    }
    // A code fits a single index, so there is nothing left to try; by name, a later form may still
    // fit.
    if (strategy == kMatchByCode) return 0;
  }
  return 0;
}

// Tries three tests in turn: a built-in form of the printer, a model paper of that name, then a
// model paper of that size. The first two leave spec alone; the third needs a matching printer
// form and rewrites spec from it.
int ddd_CheckFormPaper(DMD_PAPER_SPEC* spec, DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                       const char16_t* printerName) {
  if (spec == nullptr || model == nullptr) return 0;
  if (printerName != nullptr) {
    HANDLE printer = 0;
    if (OpenPrinterW(printerName, &printer, nullptr)) {
      const uint16_t builtin = dmd_IsBuiltinForm(printer, spec->code);
      ClosePrinter(printer);
      if (builtin == 1) return 1;
    }
  }
  uint16_t error = 0;
  DDD_PAPER_INFO paper{};
  if (spec->name != nullptr && ddd_FindPaper(model, kDddPaperFeature, kFindByName, spec, &paper, &error) != 0) {
    ddd_FreePaperInfo(&paper);
    return 1;
  }
  // paper can be reused: the lookup by name either was not made, failed, or had its name freed.
  if (ddd_FindPaper(model, kDddPaperFeature, kFindBySize, spec, &paper, &error) == 0) return 0;
  DMD_PAPER_SPEC wanted = *spec;
  // wanted borrows this name from paper and owns nothing, so it is not freed itself.
  wanted.name = paper.name;
  DMD_PAPER_SPEC match{};
  int result = 0;
  if (dmd_MatchFormByNameOrIndex(model, devmode, settings, printerName, kMatchByName, 0, &wanted, &match) != 0) {
    GlobalFree(spec->name);
    spec->code = match.code;
    spec->width = match.width;
    spec->length = match.length;
    // The matched name is not handed over: it is freed below, and after this path spec has a code
    // and extents but no name.
    spec->name = nullptr;
    result = 1;
  }
  GlobalFree(match.name);
  ddd_FreePaperInfo(&paper);
  return result;
}

// ---- option lists ---------------------------------------------------------

const char16_t* ddd_ListGetTitle(const DDD_OPTION_LIST* list) { return list != nullptr ? list->title : nullptr; }
DDD_OPTION_ENTRY* ddd_ListGetItems(const DDD_OPTION_LIST* list) { return list != nullptr ? list->entries : nullptr; }
uint16_t ddd_ListGetKind(const DDD_OPTION_LIST* list) { return list != nullptr ? list->kind : 0; }

int ddd_ListSetKind(DDD_OPTION_LIST* list, uint16_t kind) {
  if (list == nullptr) return 0;
  list->kind = kind;
  return 1;
}

// -1 tells a missing list from an empty one, which gives 0.
int32_t ddd_ListGetCount(const DDD_OPTION_LIST* list) {
  return list != nullptr ? static_cast<int32_t>(list->count) : -1;
}

int ddd_ListFree(DDD_OPTION_LIST* list) {
  if (list == nullptr) return 0;
  GlobalFree(list->title);
  if (list->entries != nullptr) {
    // Kind 6 lists point at values they do not own.
    const bool ownsTexts = list->valueType == DMA_TYPE_STRING && list->kind != 6;
    // Entries go before the array and the array before the list, as each is reached through the
    // next.
    for (uint32_t i = 0; i < list->count; ++i) {
      DDD_OPTION_ENTRY& e = list->entries[i];
      GlobalFree(e.name);
      if (e.icon != 0) DestroyIcon(e.icon);
      if (e.palette != 0) DeleteObject(e.palette);
      if (ownsTexts) GlobalFree(e.value);
    }
    GlobalFree(list->entries);
  }
  GlobalFree(list);
  return 1;
}

// ---- bitmaps --------------------------------------------------------------

uint32_t ddd_DibColorCount(const void* header) {
  if (header == nullptr) return 0;
  DWORD size = 0;
  // Both header forms begin with their own size, which decides the layout to read.
  std::memcpy(&size, header, 4);
  uint16_t bits = 0;
  if (size == kCoreHeaderSize) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, header, sizeof core);
    bits = core.bcBitCount;
  } else {
    BITMAPINFOHEADER info;
    std::memcpy(&info, header, sizeof info);
    // A stated count wins over the depth: 8 bits with 16 colours used gives 16, with 0 gives 256.
    if (info.biClrUsed != 0) return info.biClrUsed;
    bits = info.biBitCount;
  }
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

HPALETTE ddd_CreateDibPalette(const void* header) {
  if (header == nullptr) return 0;
  DWORD size = 0;
  std::memcpy(&size, header, 4);
  const bool core = size == kCoreHeaderSize;
  uint32_t colours = 0;
  uint16_t bits = 0;
  if (core) {
    BITMAPCOREHEADER h;
    std::memcpy(&h, header, sizeof h);
    bits = h.bcBitCount;
  } else {
    BITMAPINFOHEADER h;
    std::memcpy(&h, header, sizeof h);
    bits = h.biBitCount;
    colours = h.biClrUsed;
  }
  // Without a stated count the depth gives it: 4 bits make 1 << 4 = 16 entries.
  if (colours == 0 && bits < 9) colours = 1u << bits;
  if (colours == 0 || colours > 256 || bits == 24) return 0;
  // The core form stores three bytes per colour, the info form four; the table starts right after
  // the header.
  const size_t entrySize = core ? 3 : 4;
  const auto* table = static_cast<const uint8_t*>(header) + size;
  // LOGPALETTE already contains one entry, so the block has room for one more than is filled.
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + colours * sizeof(PALETTEENTRY));
  auto* pal = reinterpret_cast<LOGPALETTE*>(block.data());
  pal->palVersion = kPaletteVersion;
  pal->palNumEntries = static_cast<uint16_t>(colours);
  for (uint32_t i = 0; i < colours; ++i) {
    const uint8_t* q = table + i * entrySize;  // blue, green, red
    pal->palPalEntry[i] = PALETTEENTRY{q[2], q[1], q[0], 0};
  }
  return CreatePalette(pal);
}

// ---- item texts -----------------------------------------------------------

int ddd_SetItemText(const char16_t* text, DDD_ITEM_TEXT* record, UINT number, uint32_t value, uint16_t kind) {
  if (record == nullptr) return 0;
  itemValueSlot = value;
  if (record->value != nullptr) *record->value = &itemValueSlot;
  if (record->kind != nullptr) *record->kind = kind;
  if (number != 0) {
    // A failed load returns 0 after value and kind have already been written.
    if (sys_LoadString(number + record->baseNumber, itemTextBuffer, kItemTextChars) == 0) return 0;
    if (record->text != nullptr) *record->text = itemTextBuffer;
  } else if (record->text != nullptr) {
    *record->text = text;
  }
  return 1;
}

void ddd_SelectItemValue(DDD_ITEM_VALUE* record, const void* first, const void* second, const void* third,
                         uint16_t kind) {
  if (record == nullptr) return;
  const void* chosen[3] = {first, second, third};
  // A selector of 3 or more leaves the value untouched, while kind is still written.
  if (record->value != nullptr && record->selector < 3) *record->value = chosen[record->selector];
  if (record->kind != nullptr) *record->kind = kind;
}
