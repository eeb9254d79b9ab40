// Device capabilities from the model.  Outputs are written as the caller's
// buffers expect them: WORD arrays, pairs of 32-bit values and fixed-width
// UTF-16 slots, never more entries than the count answered.
#include "settings/caps/DDD_Caps.h"

#include <cstring>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DDD_Paper.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Answers device capability queries. ddd_DeviceCapsDispatch clears the flags of missing blocks,
// finds the handler for the index in a table and calls it; the handler then tests the flags for
// the blocks it needs and answers -1 or a fixed default without them. List handlers take a null
// output as a question for the count alone. Papers, bins and resolutions are built from the
// options of model features, except that papers come from the form store when the model has a form
// list. Current settings are read through CapsRead and CapsReadText.
constexpr uint32_t kCapsNoModelFields = 0x1FF13;
constexpr uint16_t kCapsCustomPaper = 256;

// True only when all bits of need are set, so one call can ask for several blocks.
bool Has(uint16_t flags, uint16_t need) { return (flags & need) == need; }

// Reads a setting as a number. A failed read and a text type both give 0, so callers cannot tell
// them from a stored 0. The buffer starts zeroed, which keeps the upper bytes of a shorter value
// at 0.
uint32_t CapsRead(DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, DDMID id) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t v[8] = {};
  if (dma_GetValueEx(id, dm, ps, &type, &size, v) != DMA_OK) return 0;
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) return 0;
  uint32_t n = 0;
  std::memcpy(&n, v, 4);
  return n;
}

// For a text type the value buffer holds a pointer to the characters, not the characters
// themselves. Null means the read failed or the setting is not text.
const char16_t* CapsReadText(DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, DDMID id) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t v[8] = {};
  if (dma_GetValueEx(id, dm, ps, &type, &size, v) != DMA_OK || type != DMA_TYPE_STRING) return nullptr;
  const char16_t* t = nullptr;
  std::memcpy(&t, v, sizeof t);
  return t;
}

// Copies at most chars - 1 characters and always terminates.
void CopyName(char16_t* to, uint32_t chars, const char16_t* from) {
  // The test n + 1 < chars keeps room for the terminator: chars 4 takes 3 characters. The rest is
  // zeroed so that a fixed-width slot carries no old contents, and a null source gives an empty
  // name.
  uint32_t n = 0;
  for (; from != nullptr && n + 1 < chars && from[n] != 0; ++n) to[n] = from[n];
  for (uint32_t i = n; i < chars; ++i) to[i] = 0;
}

bool SameText(const char16_t* a, const char16_t* b) {
  // Two null texts do not match, so a paper without a name cannot pick up a form without one.
  if (a == nullptr || b == nullptr) return false;
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

// The bytes go through memcpy, so the caller's buffer needs no particular alignment.
void PutWord(void* out, uint32_t i, uint16_t v) { std::memcpy(static_cast<uint8_t*>(out) + i * 2u, &v, 2); }
void PutPair(void* out, uint32_t i, uint32_t a, uint32_t b) {
  const uint32_t pair[2] = {a, b};
  std::memcpy(static_cast<uint8_t*>(out) + i * 8u, pair, 8);
}
void PutSlot(void* out, uint32_t i, uint32_t chars, const char16_t* text) {
  std::vector<char16_t> slot(chars, 0);
  CopyName(slot.data(), chars, text);
  // Slots lie back to back: with chars 64, slot 2 starts at byte 256.
  std::memcpy(static_cast<uint8_t*>(out) + uint64_t{i} * chars * 2u, slot.data(), chars * 2u);
}

// A one-value section, read with its own element size.
uint32_t SectionValue(DDD_MODEL* model, uint32_t id) {
  const DDD_SECTION_DESC* row = ddd_FindSection(model->mainDataFile, id);
  // A missing section reads as 0, which CapsColorDevice turns into -1 and CapsPrintRate passes on
  // as 0.
  if (row == nullptr) return 0;
  return ddd_GetSectionValue(model->mainDataFile, id, row->elementSize, 0);
}

int32_t CapsFields(HANDLE, uint16_t, void*, uint16_t flags, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps,
                   DDD_MODEL* model) {
  // The device mode's own value comes first, then the model's mask; the constant serves only when
  // neither block is valid.
  if (Has(flags, kCapsDevmode)) return static_cast<int32_t>(CapsRead(dm, ps, 6));
  if (!Has(flags, kCapsModel)) return static_cast<int32_t>(kCapsNoModelFields);
  uint32_t mask = 0;
  return dmd_GetFieldsMask(model, &mask, 2) == 1 ? static_cast<int32_t>(mask) : -1;
}

int32_t CapsCopies(HANDLE, uint16_t, void*, uint16_t flags, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, DDD_MODEL* model) {
  return Has(flags, kCapsModel) ? ddd_GetSection4Value(model->mainDataFile) : 999;
}

int32_t CapsDuplex(HANDLE, uint16_t, void*, uint16_t flags, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps,
                   DDD_MODEL*) {
  if (!Has(flags, kCapsDevmode | kCapsSettings)) return -1;
  return CapsRead(dm, ps, 4103) != 0 ? 1 : 0;
}

int32_t CapsTrueType(HANDLE, uint16_t, void*, uint16_t, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, DDD_MODEL*) { return 6; }
int32_t CapsOrientation(HANDLE, uint16_t, void*, uint16_t, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, DDD_MODEL*) {
  return 90;
}

int32_t CapsFileDependencies(HANDLE, uint16_t, void* out, uint16_t, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*,
                             DDD_MODEL*) {
  if (out != nullptr) PutWord(out, 0, 0);
  return 0;
}

int32_t CapsColorDevice(HANDLE, uint16_t, void*, uint16_t flags, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*,
                        DDD_MODEL* model) {
  if (!Has(flags, kCapsModel)) return -1;
  const uint32_t kind = SectionValue(model, 5);
  if (kind == 1) return 0;
  if (kind == 2 || kind == 18) return 1;
  return -1;
}

int32_t CapsPrintRate(HANDLE, uint16_t index, void*, uint16_t flags, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*,
                      DDD_MODEL* model) {
  // The unit is fixed and needs no model. The other two indexes routed here share one section
  // value.
  if (index == DC_PRINTRATEUNIT) return 1;
  return Has(flags, kCapsModel) ? static_cast<int32_t>(SectionValue(model, 16)) : -1;
}

int32_t CapsStaple(HANDLE, uint16_t, void*, uint16_t flags, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, DDD_MODEL*) {
  if (!Has(flags, kCapsModel | kCapsSettings)) return -1;
  // Both settings must read 1. As CapsRead turns a failed read into 0, an unreadable setting
  // answers 0 here and not -1.
  return CapsRead(dm, ps, 4101) == 1 && CapsRead(dm, ps, 5134) == 1 ? 1 : 0;
}

int32_t CapsCollate(HANDLE, uint16_t, void*, uint16_t, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, DDD_MODEL*) {
  return sys_IsWinXPOrLater() ? 1 : -1;
}

int32_t CapsVersion(HANDLE, uint16_t, void*, uint16_t flags, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, DDD_MODEL*) {
  return Has(flags, kCapsDevmode) ? static_cast<int32_t>(CapsRead(dm, ps, 2)) : 1280;
}
int32_t CapsDriver(HANDLE, uint16_t, void*, uint16_t flags, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, DDD_MODEL*) {
  return Has(flags, kCapsDevmode) ? static_cast<int32_t>(CapsRead(dm, ps, 258)) : 4099;
}
int32_t CapsSize(HANDLE, uint16_t, void*, uint16_t flags, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, DDD_MODEL*) {
  return Has(flags, kCapsDevmode) ? static_cast<int32_t>(CapsRead(dm, ps, 4)) : 220;
}
int32_t CapsExtra(HANDLE, uint16_t, void*, uint16_t flags, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, DDD_MODEL*) {
  return Has(flags, kCapsDevmode) ? static_cast<int32_t>(CapsRead(dm, ps, 5))
                                  : static_cast<int32_t>(kDevmodeShortSize - kDevmodePublicSize);
}

// The custom entry's size from the device mode, when it lies within the
// model's custom limits.
bool CustomSize(DDD_MODEL* model, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, uint32_t* w, uint32_t* l) {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (dmd_GetPaperExtentsWithMargins(model, nullptr, 262, &x1, &y1, &x2, &y2) != 1) return false;
  const uint32_t width = CapsRead(dm, ps, 10), length = CapsRead(dm, ps, 9);
  // The limits are inclusive: for 100 to 300, both 100 and 300 pass and 301 is refused. The
  // outputs are written only on success, so callers set them to a fallback size beforehand.
  if (width < x1 || width > x2 || length < y1 || length > y2) return false;
  *w = width;
  *l = length;
  return true;
}

int32_t PapersFromStore(uint16_t index, void* out, bool custom, DDD_MODEL* model, DRV_DEVMODE* dm,
                        DRV_PRINTER_SETTINGS* ps) {
  uint16_t count = 0;
  // The kind of count and the custom argument of vst_GetColumn below both follow custom, so that
  // count and column describe the same set of papers.
  if (vst_CountEntries(model, &count, custom ? kVstCountBoth : kVstCountBothLessUser) != VST_OK) return -1;
  // A count query ends here, before a column exists that would need freeing.
  if (out == nullptr || count == 0) return count;
  const int what = index == DC_PAPERS ? kVstWhatCode : index == DC_PAPERSIZE ? kVstWhatSize : kVstWhatName;
  void* column = nullptr;
  uint32_t bytes = 0;
  int32_t user = -1;
  if (vst_GetColumn(model, what, &column, &bytes, custom ? 1 : 0, &user) != VST_OK) return -1;
  const uint32_t width = what == kVstWhatName ? kCapsPaperNameChars * 2 : what == kVstWhatSize ? 8 : 2;
  // Takes the smaller of the announced count and the whole cells present: a 20-byte code column
  // holds 10 cells, so count 8 writes 8 and count 12 writes 10.
  const uint32_t n = bytes / width < count ? bytes / width : count;
  const auto* cells = static_cast<const uint8_t*>(column);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* cell = cells + uint64_t{i} * width;
    if (what == kVstWhatCode) {
      uint16_t code = 0;
      std::memcpy(&code, cell, 2);
      // Row user is the custom entry and gets code 256 whatever its cell holds. The initial -1
      // matches no row.
      PutWord(out, i, static_cast<int32_t>(i) == user ? kCapsCustomPaper : code);
    } else if (what == kVstWhatSize) {
      uint32_t pair[2] = {};
      std::memcpy(pair, cell, 8);
      // The answer may be ignored, because on failure the pair keeps the size from the cell.
      if (static_cast<int32_t>(i) == user) CustomSize(model, dm, ps, &pair[0], &pair[1]);
      PutPair(out, i, pair[0], pair[1]);
    } else {
      std::vector<char16_t> name(kCapsPaperNameChars, 0);
      std::memcpy(name.data(), cell, kCapsPaperNameChars * 2);
      name[kCapsPaperNameChars - 1] = 0;
      PutSlot(out, i, kCapsPaperNameChars, name.data());
    }
  }
  GlobalFree(column);
  return static_cast<int32_t>(n);
}

int32_t CapsPapers(HANDLE printer, uint16_t index, void* out, uint16_t flags, DRV_DEVMODE* dm,
                   DRV_PRINTER_SETTINGS* ps, DDD_MODEL* model) {
  // Names, sizes and codes all come through this handler and walk the papers in the same order, so
  // that entry i of each list belongs to the same paper.
  if (!Has(flags, kCapsModel | kCapsDevmode | kCapsSettings)) return -1;
  const bool custom = dma_GetValue5200(dm, ps) != 0;
  // From here on the branches set result and do not return, so that vst_FreeStore at the end runs
  // on each path.
  if (vst_BuildFormList(printer, model, ps) != VST_OK) return -1;
  int32_t result = -1;
  if (ddd_HasFormList(model) != 0) {
    result = PapersFromStore(index, out, custom, model, dm, ps);
  } else if (out == nullptr) {
    result = static_cast<int32_t>(ddd_CollectPapers(printer, dm, ps, nullptr, custom ? 1 : 0, model));
  } else {
    const uint32_t n = ddd_CollectPapers(printer, dm, ps, nullptr, custom ? 1 : 0, model);
    // For n 0 an empty vector's data() may be null, which ddd_CollectPapers would take as a count
    // query. The extra element prevents that.
    std::vector<DDD_CAPS_PAPER> papers(n + 1);
    const uint32_t got = ddd_CollectPapers(printer, dm, ps, papers.data(), custom ? 1 : 0, model);
    // The filling pass skips options it cannot read, which the counting pass includes, so got can
    // be lower than n.
    const uint32_t count = got < n ? got : n;
    const bool customPaper = CapsRead(dm, ps, 8) == kCapsCustomPaper;
    for (uint32_t i = 0; i < count; ++i) {
      const DDD_CAPS_PAPER& p = papers[i];
      if (index == DC_PAPERS) {
        PutWord(out, i, p.code);
      } else if (index == DC_PAPERSIZE) {
        uint32_t w = p.width, l = p.length;
        // The device mode's size replaces the listed one only while custom paper is the selected
        // paper. Outside the model's limits, w and l keep the listed size.
        if (p.code == kCapsCustomPaper && customPaper) CustomSize(model, dm, ps, &w, &l);
        PutPair(out, i, w, l);
      } else {
        PutSlot(out, i, kCapsPaperNameChars, p.name);
      }
    }
    result = static_cast<int32_t>(count);
  }
  vst_FreeStore(model);
  return result;
}

int32_t CapsResolutions(HANDLE, uint16_t, void* out, uint16_t flags, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*,
                        DDD_MODEL* model) {
  if (!Has(flags, kCapsModel)) return -1;
  const uint32_t n = ddd_GetResolutionList(model, nullptr);
  // ddd_GetResolutionList gives 0 both for a failure and for an empty list, and both are answered
  // with -1.
  if (n == 0) return -1;
  if (out != nullptr) {
    std::vector<uint16_t[2]> pairs(n);
    const uint32_t got = ddd_GetResolutionList(model, pairs.data());
    for (uint32_t i = 0; i < got && i < n; ++i) PutPair(out, i, pairs[i][0], pairs[i][1]);
  }
  return static_cast<int32_t>(n);
}

int32_t CapsExtent(HANDLE printer, uint16_t index, void*, uint16_t flags, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps,
                   DDD_MODEL* model) {
  if (!Has(flags, kCapsModel | kCapsDevmode | kCapsSettings)) return -1;
  const int custom = dma_GetValue5200(dm, ps) != 0 ? 1 : 0;
  const uint32_t n = ddd_CollectPapers(printer, dm, ps, nullptr, custom, model);
  if (n == 0) return -1;
  std::vector<DDD_CAPS_PAPER> papers(n);
  const uint32_t got = ddd_CollectPapers(printer, dm, ps, papers.data(), custom, model);
  if (got == 0) return -1;
  const bool smallest = index == DC_MINEXTENT;
  // The minimum starts from the first paper; a start of 0 would always win.
  uint32_t w = smallest ? papers[0].width : 0, l = smallest ? papers[0].length : 0;
  // Width and length are compared separately, so the result need not be a real paper: 2100 x 2970
  // and 1500 x 4000 give the minimum 1500 x 2970.
  for (uint32_t i = 0; i < got && i < n; ++i) {
    const DDD_CAPS_PAPER& p = papers[i];
    if (smallest) {
      if (p.width < w) w = p.width;
      if (p.length < l) l = p.length;
    } else {
      if (p.width > w) w = p.width;
      if (p.length > l) l = p.length;
    }
  }
  // Length goes into the high word and width into the low word: 2100 x 2970 becomes 0x0B9A0834.
  return static_cast<int32_t>(((l & 0xFFFF) << 16) | (w & 0xFFFF));
}

int32_t CapsMediaReady(HANDLE, uint16_t, void* out, uint16_t flags, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*,
                       DDD_MODEL* model) {
  if (!Has(flags, kCapsModel)) return -1;
  uint16_t fflags = 0, error = 0;
  uint32_t count = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* feature = nullptr;
  if (ddd_GetFeature(model, 8, &fflags, &count, &name, &feature, &error) != 1) return -1;
  // Only the option count is wanted, so the record is given back at once.
  ddd_ReleaseRecord(feature);
  for (uint32_t i = 0; out != nullptr && i < count; ++i) {
    char16_t slot[kCapsPaperNameChars] = {};
    // Options are numbered from 1 and slots from 0. One unreadable name fails the whole query,
    // although earlier slots are already written.
    if (ddd_ReadOptionName(model, 8, static_cast<uint16_t>(i + 1), slot, kCapsPaperNameChars) != DDD_OK) return -1;
    PutSlot(out, i, kCapsPaperNameChars, slot);
  }
  return static_cast<int32_t>(count);
}

int32_t CapsBins(HANDLE printer, uint16_t index, void* out, uint16_t flags, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps,
                 DDD_MODEL* model) {
  if (!Has(flags, kCapsModel | kCapsDevmode | kCapsSettings)) return -1;
  uint32_t count = 0;
  DDD_CAPS_BIN* bins = nullptr;
  if (ddd_CollectBins(model, printer, dm, ps, &count, &bins) != 1) return -1;
  // A count query skips the loop but still has to free the collected list below.
  for (uint32_t i = 0; out != nullptr && i < count; ++i) {
    if (index == DC_BINS) {
      PutWord(out, i, bins[i].value);
    } else {
      PutSlot(out, i, kCapsBinNameChars, bins[i].name);
    }
  }
  GlobalFree(bins);
  return static_cast<int32_t>(count);
}

// The name points into the option record, so it must be copied before FreeRecordPair releases that
// record; code and size are copies and stay usable.
struct PaperOption {
  uint16_t code = 0;
  const char16_t* name = nullptr;
  DDD_EXTENT size{};
};

// The paper an option of the paper feature stands for.
bool ReadPaperOption(DDD_MODEL* model, uint16_t number, DDD_RECORD** option, DDD_RECORD** paper, PaperOption* out) {
  // The caller releases both records whatever the answer, since one may be set when the other is
  // not. The size stays 0 x 0 when no paper record is reached.
  uint16_t kind = 0;
  if (ddd_GetOptionByNumber(1, model->mainDataFile, model->linkedDataFile, 8, number, &kind, option) != DDD_OK ||
      *option == nullptr)
    return false;
  out->name = (*option)->name.text;
  // The option's value is the paper code the device mode holds; an option
  // valued otherwise takes its paper record's code.
  const DDD_VALUE& v = (*option)->optionValue;
  // The copy takes exactly two bytes, so a shorter value does not count as numeric.
  const bool numeric = v.data != nullptr && v.length >= 2 && v.type != DMA_TYPE_STRING && v.type != 128;
  if (numeric) std::memcpy(&out->code, v.data, 2);
  uint16_t linkKind = 0;
  // Only a target of kind 10 supplies a size or a fallback code. A missing target is no failure:
  // the option still counts with what it has.
  if (ddd_GetOptionTarget(0, model->mainDataFile, model->linkedDataFile, *option, &linkKind, paper) == DDD_OK &&
      *paper != nullptr && (*paper)->kind == 10) {
    if (!numeric) out->code = (*paper)->value1;
    out->size = (*paper)->sizeExtent;
  }
  return true;
}

// The pointers come by value, so the caller's variables are not cleared and must not be used
// afterwards.
void FreeRecordPair(DDD_RECORD* a, DDD_RECORD* b) {
  if (a != nullptr) ddd_FreeRecord(&a, DDD_OWN_KIND);
  if (b != nullptr) ddd_FreeRecord(&b, DDD_OWN_KIND);
}

}  // namespace

// The row with the null handler ends the search and must stay last. A new row goes before it and
// needs the array size raised here and in any declaration that states it.
const DDD_CAPS_ROW ddd_DeviceCapsHandlers[26] = {
    {DC_PAPERNAMES, CapsPapers},        {DC_PAPERSIZE, CapsPapers},          {DC_PAPERS, CapsPapers},
    {DC_BINS, CapsBins},                {DC_BINNAMES, CapsBins},             {DC_ENUMRESOLUTIONS, CapsResolutions},
    {DC_TRUETYPE, CapsTrueType},        {DC_VERSION, CapsVersion},           {DC_DRIVER, CapsDriver},
    {DC_SIZE, CapsSize},                {DC_EXTRA, CapsExtra},               {DC_FIELDS, CapsFields},
    {DC_COPIES, CapsCopies},            {DC_DUPLEX, CapsDuplex},             {DC_ORIENTATION, CapsOrientation},
    {DC_FILEDEPENDENCIES, CapsFileDependencies}, {DC_MINEXTENT, CapsExtent}, {DC_MAXEXTENT, CapsExtent},
    {DC_COLORDEVICE, CapsColorDevice},  {DC_MEDIAREADY, CapsMediaReady},     {DC_PRINTRATE, CapsPrintRate},
    {DC_PRINTRATEPPM, CapsPrintRate},   {DC_PRINTRATEUNIT, CapsPrintRate},   {DC_STAPLE, CapsStaple},
    {DC_COLLATE, CapsCollate},          {0, nullptr},
};

int32_t ddd_DeviceCapsDispatch(HANDLE printer, uint16_t index, void* output, uint16_t flags, DRV_DEVMODE* devmode,
                               DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model) {
  // A flag names what is valid; a missing block does not count as valid.
  if (model == nullptr) flags &= static_cast<uint16_t>(~kCapsModel);
  if (devmode == nullptr) flags &= static_cast<uint16_t>(~kCapsDevmode);
  if (settings == nullptr) flags &= static_cast<uint16_t>(~kCapsSettings);
  // The first row with the index wins. An unknown index answers -1, the same as a handler that
  // cannot answer.
  for (const DDD_CAPS_ROW* row = ddd_DeviceCapsHandlers; row->handler != nullptr; ++row)
    if (row->index == index) return row->handler(printer, index, output, flags, devmode, settings, model);
  return -1;
}

// With a null out this only counts. Otherwise out must have room for the count given for the same
// customSize, and the result is the number of entries really written.
uint32_t ddd_CollectPapers(HANDLE printer, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, DDD_CAPS_PAPER* out,
                           int customSize, DDD_MODEL* model) {
  if (model == nullptr) return 0;
  uint16_t fflags = 0, error = 0;
  uint32_t n = 0;
  const char16_t* fname = nullptr;
  DDD_RECORD* feature = nullptr;
  if (ddd_GetFeature(model, 8, &fflags, &n, &fname, &feature, &error) != 1) return 0;
  ddd_ReleaseRecord(feature);
  if (out == nullptr) {
    // With customSize set, no option needs reading and the count is n. Without it a custom paper
    // is left out: 12 options, one of them custom, give 11.
    for (uint32_t i = 1; customSize == 0 && i <= n; ++i) {
      DDD_RECORD* option = nullptr;
      DDD_RECORD* paper = nullptr;
      PaperOption p;
      const bool ok = ReadPaperOption(model, static_cast<uint16_t>(i), &option, &paper, &p);
      FreeRecordPair(option, paper);
      if (ok && p.code == kCapsCustomPaper) return n - 1;
    }
    return n;
  }
  FORM_INFO_1W* forms = nullptr;
  DWORD needed = 0, formCount = 0;
  // Failing to list the forms does not fail the call. The form loops then run zero times and
  // papers keep their fallback codes.
  if (dmd_EnumForms(printer, &forms, &needed, &formCount) != 1) {
    forms = nullptr;
    formCount = 0;
  }
  char16_t format[128] = {};
  const bool haveFormat = sys_LoadString(5174, format, 128) > 0;
  // Here k counts entries written and i options read. A skipped option advances i alone, so the
  // output has no gaps.
  uint32_t k = 0;
  for (uint32_t i = 1; i <= n; ++i) {
    DDD_RECORD* option = nullptr;
    DDD_RECORD* paper = nullptr;
    PaperOption p;
    if (!ReadPaperOption(model, static_cast<uint16_t>(i), &option, &paper, &p)) {
      FreeRecordPair(option, paper);
      continue;
    }
    if (p.code == kCapsCustomPaper && customSize == 0) {
      FreeRecordPair(option, paper);
      continue;
    }
    DDD_CAPS_PAPER& e = out[k];
    e = DDD_CAPS_PAPER{};
    if (dma_IsIndexedID(p.code) != 0) {
      // An indexed code stands for a paper whose name is held in a setting, at 5929 plus the
      // index: index 2 reads setting 5931.
      const char16_t* name = CapsReadText(dm, ps, static_cast<DDMID>(5929 + dma_IndexedIDToIndex(p.code)));
      // Stays when no form bears the name; the entry is still listed, with size 0 x 0.
      e.code = 0xFFFF;
      for (DWORD f = 0; f < formCount; ++f) {
        if (!SameText(forms[f].pName, name)) continue;
        // The code is the form's position counted from 1, so the form at f 4 gets code 5.
        e.code = static_cast<uint16_t>(f + 1);
        // Form sizes are in thousandths of a millimetre, and the list holds tenths: 210000 becomes
        // 2100.
        e.width = static_cast<uint32_t>(forms[f].Size.cx / 100);
        e.length = static_cast<uint32_t>(forms[f].Size.cy / 100);
        break;
      }
      // The format is a resource text: it goes to the positional formatter,
      // never to printf.
      if (haveFormat && name != nullptr) {
        // Tenths become whole millimetres for display, cutting the remainder: 2159 shows as 215.
        sys_FormatTextArgs(e.name, kCapsPaperNameChars, format, name, static_cast<int>(e.width / 10),
                           static_cast<int>(e.length / 10));
        e.name[kCapsPaperNameChars - 1] = 0;
      } else {
        CopyName(e.name, kCapsPaperNameChars, name);
      }
    } else {
      e.width = p.size.first;
      e.length = p.size.second;
      if (p.code == kCapsCustomPaper) {
        uint16_t w = 0, l = 0, err = 0;
        // The model's default extents take the place of the paper record's size, which stays when
        // they cannot be read.
        if (ddd_GetDefaultPaperExtents(model, 8, &w, &l, &err) == 1) {
          e.width = w;
          e.length = l;
        }
      }
      CopyName(e.name, kCapsPaperNameChars, p.name);
      // The code is settled in this order: custom paper keeps 256, a form built into the printer
      // keeps its own code, and another paper takes the position, counted from 1, of the form with
      // the same name, or 0 when there is none.
      if (p.code == kCapsCustomPaper) {
        e.code = kCapsCustomPaper;
      } else if (dmd_IsBuiltinForm(printer, p.code) == 1) {
        e.code = p.code;
      } else {
        e.code = 0;
        for (DWORD f = 0; f < formCount; ++f)
          if (SameText(forms[f].pName, e.name)) {
            e.code = static_cast<uint16_t>(f + 1);
            break;
          }
      }
    }
    FreeRecordPair(option, paper);
    ++k;
  }
  GlobalFree(forms);
  return k;
}

// A null out asks for the count alone. One unreadable option makes the whole answer 0, unlike
// ddd_CollectPapers, which skips it.
uint32_t ddd_GetResolutionList(DDD_MODEL* model, uint16_t (*out)[2]) {
  if (model == nullptr) return 0;
  uint16_t fflags = 0, error = 0;
  uint32_t n = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* feature = nullptr;
  if (ddd_GetFeature(model, 14, &fflags, &n, &name, &feature, &error) != 1) return 0;
  ddd_ReleaseRecord(feature);
  uint32_t got = 0;
  for (uint32_t i = 1; i <= n; ++i) {
    DDD_RECORD* option = nullptr;
    uint16_t kind = 0;
    if (ddd_GetOptionByNumber(0, model->mainDataFile, model->linkedDataFile, 14, static_cast<uint16_t>(i), &kind,
                              &option) != DDD_OK || option == nullptr)
      return 0;
    // Starts at 0 because a value may have fewer than four bytes, or none that can be used.
    uint32_t v = 0;
    const DDD_VALUE& value = option->optionValue;
    if (value.data != nullptr && value.type != DMA_TYPE_STRING)
      std::memcpy(&v, value.data, value.length < 4 ? value.length : 4);
    ddd_FreeRecord(&option, DDD_OWN_KIND);
    if (out != nullptr) {
      // The low half comes first and the high half second: 0x02580258 gives 600 and 600.
      out[got][0] = static_cast<uint16_t>(v & 0xFFFF);
      out[got][1] = static_cast<uint16_t>(v >> 16);
    }
    ++got;
  }
  return got;
}

uint16_t ddd_ReadOptionName(DDD_MODEL* model, DDMID feature, uint16_t number, char16_t* out, uint32_t chars) {
  if (model == nullptr || out == nullptr || chars == 0) return DDD_BAD;
  DDD_RECORD* option = nullptr;
  uint16_t kind = 0;
  const uint16_t rc =
      ddd_GetOptionByNumber(0, model->mainDataFile, model->linkedDataFile, feature, number, &kind, &option);
  // A lookup that reports success without a record is turned into DDD_BAD, so DDD_OK means that
  // out holds a name.
  if (rc != DDD_OK || option == nullptr) return rc != DDD_OK ? rc : DDD_BAD;
  CopyName(out, chars, option->name.text);
  ddd_FreeRecord(&option, DDD_OWN_KIND);
  return DDD_OK;
}

// On success the caller owns the list and releases it with ddd_FreeOptionValues. A feature without
// options is a success with count 0 and a null list; ids other than 13 and 265 are refused.
int ddd_CollectOptionValues(DDD_MODEL* model, DDMID id, uint32_t* count, DDD_OPTION_VALUE** out) {
  if (model == nullptr || count == nullptr || out == nullptr || (id != 13 && id != 265)) return 0;
  *count = 0;
  *out = nullptr;
  uint16_t fflags = 0, error = 0;
  uint32_t n = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* feature = nullptr;
  if (ddd_GetFeature(model, id, &fflags, &n, &name, &feature, &error) != 1) return 0;
  ddd_ReleaseRecord(feature);
  if (n == 0) return 1;
  // GPTR zeroes the block, so flags start clear for the later marking, and an option without a
  // numeric value keeps value 0.
  auto* values = static_cast<DDD_OPTION_VALUE*>(GlobalAlloc(GPTR, n * sizeof(DDD_OPTION_VALUE)));
  if (values == nullptr) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    DDD_RECORD* option = nullptr;
    uint16_t kind = 0;
    if (ddd_GetOptionByNumber(1, model->mainDataFile, model->linkedDataFile, id, static_cast<uint16_t>(i + 1), &kind,
                              &option) != DDD_OK || option == nullptr) {
      // Entries 0 to i - 1 hold names, so i of them are released. With i 0 the call still frees
      // the array itself.
      ddd_FreeOptionValues(i, values);
      return 0;
    }
    const DDD_VALUE& v = option->optionValue;
    if (v.data != nullptr && v.type != DMA_TYPE_STRING && v.length >= 1)
      std::memcpy(&values[i].value, v.data, v.length < 2 ? v.length : 2);
    uint32_t chars = 0;
    while (option->name.text != nullptr && option->name.text[chars] != 0) ++chars;
    // The name is copied because the option record is released just below. The zeroed block
    // supplies the terminator.
    values[i].name = static_cast<char16_t*>(GlobalAlloc(GPTR, (chars + 1) * 2u));
    if (values[i].name != nullptr && chars > 0) std::memcpy(values[i].name, option->name.text, chars * 2u);
    ddd_FreeRecord(&option, DDD_OWN_KIND);
    if (values[i].name == nullptr) {
      ddd_FreeOptionValues(i + 1, values);
      return 0;
    }
  }
  *count = n;
  *out = values;
  return 1;
}

int ddd_FreeOptionValues(uint32_t count, DDD_OPTION_VALUE* values) {
  // The array is freed here too; the answer 0 only says that there were no entries to release.
  if (count == 0 || values == nullptr) {
    GlobalFree(values);
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) GlobalFree(values[i].name);
  GlobalFree(values);
  return 1;
}

// Sets bit 1 in a and leaves b alone: values 1, 2, 3 against 2, 3 mark the last two entries of a.
int ddd_MarkSharedValues(DDD_OPTION_VALUE* a, const DDD_OPTION_VALUE* b, uint32_t countA, uint32_t countB) {
  if (a == nullptr || b == nullptr) return 0;
  for (uint32_t i = 0; i < countA; ++i)
    for (uint32_t j = 0; j < countB; ++j)
      if (a[i].value == b[j].value) a[i].flags |= 1;
  return 1;
}

// Lists the options of feature 13 that cst_Resolve does not rule out for the current settings. In
// an entry's flags, 1 means that feature 265 has the value too, and 2 that the bin is usable. The
// caller frees the list with GlobalFree.
int ddd_CollectBins(DDD_MODEL* model, HANDLE printer, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, uint32_t* count,
                    DDD_CAPS_BIN** out) {
  if (model == nullptr || dm == nullptr || ps == nullptr || count == nullptr || out == nullptr) return 0;
  *count = 0;
  *out = nullptr;
  uint32_t na = 0, nb = 0;
  DDD_OPTION_VALUE* a = nullptr;
  DDD_OPTION_VALUE* b = nullptr;
  if (ddd_CollectOptionValues(model, 13, &na, &a) != 1) return 0;
  if (ddd_CollectOptionValues(model, 265, &nb, &b) != 1) {
    ddd_FreeOptionValues(na, a);
    return 0;
  }
  if (a != nullptr && b != nullptr) ddd_MarkSharedValues(a, b, na, nb);
  CST_STATE* state = cst_AllocState();
  bool ok = state != nullptr;
  uint32_t usable = 0;
  for (uint32_t i = 0; ok && i < na; ++i) {
    // This bit does two jobs: it makes the mode 2 or 3, and it picks the feature the value is
    // resolved for, 265 for a shared value and 13 otherwise.
    const int marked = a[i].flags & 1;
    const uint16_t value = a[i].value;
    const uint16_t rc = cst_Resolve(marked | 2, printer, model, dm, ps, nullptr, marked != 0 ? 265 : 13,
                                    DMA_TYPE_USHORT, &value, state, nullptr, 0);
    // A failing resolve drops the whole list, while outcomes 1 and 6 below only leave out the one
    // bin.
    if (rc != 0) {
      ok = false;
      break;
    }
    if (state->outcome != 1 && state->outcome != 6) {
      a[i].flags |= 2;
      ++usable;
    }
    // One state serves all bins, so it is reset before the next value is resolved.
    cst_ResetState(state);
  }
  cst_FreeState(state);
  DDD_CAPS_BIN* bins = nullptr;
  // No usable bin is still a success, answered with count 0 and a null list.
  if (ok && usable > 0) {
    bins = static_cast<DDD_CAPS_BIN*>(GlobalAlloc(GPTR, usable * sizeof(DDD_CAPS_BIN)));
    ok = bins != nullptr;
    for (uint32_t i = 0, k = 0; ok && i < na; ++i) {
      // The same flag was counted into usable, so k stays within the allocated entries.
      if ((a[i].flags & 2) == 0) continue;
      bins[k].value = a[i].value;
      // Copied, because the option names are freed right after this loop.
      CopyName(bins[k].name, kCapsBinNameChars, a[i].name);
      ++k;
    }
  }
  ddd_FreeOptionValues(na, a);
  ddd_FreeOptionValues(nb, b);
  if (!ok) {
    GlobalFree(bins);
    return 0;
  }
  *count = usable;
  *out = bins;
  return 1;
}
