// Option lists, measurement texts and item icons.
#include "settings/model/DMD_OptionList.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DMD_PaperResolve.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// A feature of the model names its option list's kind in the low three
// bits of its flags byte (1 two states, 2 a list, 3 one value, 4 a range
// of its first two options, 6 a text); 0 leaves the kind to the control
// engine's guess from the options, as for a data file that does not say.
uint16_t OlKindOfFlags(uint16_t flags) {
  // Codes 5 and 7 fall back to 0 just like an unset field, so flags of 0x0D give 5 and then 0,
  // while 0x0A gives 2.
  const uint16_t kind = flags & 7;
  return kind == 5 || kind == 7 ? 0 : kind;
}

// Ids of text resources read through OlLoad: the text between a name and its size, the metric
// template, the decimal separator and the inch template.
constexpr UINT kOlSeparator = 2009;
constexpr UINT kOlMetric = 703;
constexpr UINT kOlDecimal = 9241;
constexpr UINT kOlImperial = 9247;
constexpr int kOlTextChars = 128;
// Room added to the name's own bytes in dmd_FormatMeasure. 130 bytes are 65 characters, one of
// them the terminator, so separator and size text may take 64 together.
constexpr uint32_t kOlMeasureBytes = 130;
// Entry values that mark the one entry whose name gets a size: 256 for
// dmd_AppendSizeToCustomEntry, 275 for dmd_AppendSizeToValueEntry.
constexpr uintptr_t kOlCustomValue = 256;
constexpr uintptr_t kOlSizeValue = 275;
constexpr uint32_t kOlUserPapers = 20;
// Smallest header accepted in front of a packed bitmap, the size of a BITMAPINFOHEADER.
constexpr DWORD kOlInfoHeader = 40;

// The text must be non-null and terminated; nothing here bounds the scan.
size_t OlLength(const char16_t* t) {
  size_t n = 0;
  while (t[n] != 0) ++n;
  return n;
}

// GPTR zeroes the block, so the terminator is already there and only the characters are copied.
// Null means either no input or no memory; a caller that must tell them apart checks its input, as
// dmd_FillListHeader does for the title. The copy is released with GlobalFree.
char16_t* OlCopy(const char16_t* t) {
  if (t == nullptr) return nullptr;
  const size_t n = OlLength(t);
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * 2));
  if (out != nullptr) std::memcpy(out, t, n * 2);
  return out;
}

// Callers take a result of 0 as a missing text.
int OlLoad(const RSM_Module* module, UINT id, char16_t* buffer, int chars) {
  return module != nullptr ? LoadStringW(module, id, buffer, chars) : sys_LoadString(id, buffer, chars);
}

// The number as text (ASCII digits widened).
void OlNumber(char16_t* out, size_t chars, const char* format, unsigned whole, const char16_t* separator,
              unsigned fraction) {
  char narrow[48] = {};
  // The format has to match the choice made here: one number without a separator, otherwise a
  // number, a string and a number.
  if (separator == nullptr) {
    std::snprintf(narrow, sizeof narrow, format, whole);
  } else {
    char sep[4] = {};
    // Only the first character is used, and only when it is ASCII, because the text is built from
    // single bytes and widened afterwards.
    if (separator[0] != 0 && separator[0] < 0x80) sep[0] = static_cast<char>(separator[0]);
    std::snprintf(narrow, sizeof narrow, format, whole, sep, fraction);
  }
  size_t i = 0;
  // The bound i + 1 keeps one place for the terminator, so a text that is too long is cut and
  // still ends properly.
  for (; i + 1 < chars && narrow[i] != 0; ++i) out[i] = static_cast<char16_t>(narrow[i]);
  out[i] = 0;
}

// Replaces an entry's name by the name followed by the paper's size.
bool OlAppendMeasure(const RSM_Module* module, DDD_OPTION_ENTRY* entry, DRV_DEVMODE* devmode,
                     DRV_PRINTER_SETTINGS* settings, const char16_t* name, uint32_t width, uint32_t length,
                     const DMD_MEASURE_UNITS* units) {
  // The spec only borrows the name, and dmd_FormatMeasure only reads it, which is why the const
  // can be cast away. Without a name of its own the call extends the entry's present name. Sizes
  // are narrowed to 16 bits.
  DMD_PAPER_SPEC spec{0, static_cast<uint16_t>(width), static_cast<uint16_t>(length),
                      const_cast<char16_t*>(name != nullptr ? name : entry->name)};
  if (spec.name == nullptr) return false;
  char16_t* text = dmd_FormatMeasure(module, devmode, settings, &spec, units);
  if (text == nullptr) return false;
  // The old name may be the very text the spec pointed to, so it is freed only after the new one
  // exists. A failure above leaves the entry with its old name.
  GlobalFree(entry->name);
  entry->name = text;
  return true;
}

// The two size settings shown beside the entry of value 275 of a list.
bool OlSizeSettingsOf(DDMID id, DDMID* width, DDMID* length) {
  // In both ranges the 15 list ids are followed by 15 width ids and 15 length ids: list 6145 has
  // its width in 6160 and its length in 6175, list 6234 has them in 6249 and 6264.
  if ((id >= 6145 && id <= 6159) || (id >= 6220 && id <= 6234)) {
    *width = static_cast<DDMID>(id + 15);
    *length = static_cast<DDMID>(id + 30);
    return true;
  }
  if (id == 262) {
    *width = 265;
    *length = 266;
    return true;
  }
  // The outputs are not written for other ids, so the result must be tested before they are used.
  return false;
}

// Names of the stamp list: the buffer's names one after another (a name
// may be empty), never read past the block.
std::vector<const char16_t*> OlSplitNames(const DMD_NAME_LIST& list) {
  // The result holds pointers into the list's block, not copies, so it must not be used after that
  // block is freed.
  std::vector<const char16_t*> out;
  if (list.list == nullptr) return out;
  const size_t chars = GlobalSize(list.list) / 2;
  size_t at = 0;
  for (uint32_t i = 0; i < list.count && at < chars; ++i) {
    size_t end = at;
    while (end < chars && list.list[end] != 0) ++end;
    // A last name that runs to the end of the block without a terminator is dropped, since a
    // reader of it would run on past the block.
    if (end == chars) break;
    out.push_back(list.list + at);
    // Stepping over one terminator keeps empty names: the characters A, 0, 0, B, 0 with a count of
    // 3 give "A", "" and "B", so positions still agree with the stored order.
    at = end + 1;
  }
  return out;
}

// Makes entry i of a descriptor's fixed list. On success the name is a new block that passes to
// the caller; an unknown kind, a missing text or lack of memory gives false, and
// dmd_FillListEntries then gives up the whole list.
bool OlStaticEntry(const DMD_STATIC_LIST* s, const RSM_Module* module, uint32_t i, char16_t** name,
                   uintptr_t* value) {
  char16_t text[kOlTextChars] = {};
  switch (s->kind) {
    // The two states come with the set one first: entry 0 has value 1 and entry 1 has value 0,
    // each named by its digit.
    case 1:
      *value = i == 0 ? 1 : 0;
      OlNumber(text, kOlTextChars, "%u", static_cast<unsigned>(*value), nullptr, 0);
      break;
    case 2:
      // The names are consecutive resources, so with a base of 500 entry 3 loads text 503.
      // Changing their order in the resources changes which value a name stands for.
      if (OlLoad(module, s->base + i, text, kOlTextChars) == 0) return false;
      *value = i;
      break;
    case 3: case 4:
      *value = i;
      OlNumber(text, kOlTextChars, "%u", i, nullptr, 0);
      break;
    // The second bound comes first: with first 1 and second 99 the entries read 99, 1 and 0. The
    // third value is not stored, because dmd_FillListEntries skips entry 2 of a kind 6 list.
    case 6:
      *value = i == 0 ? s->second : i == 1 ? s->first : 0;
      OlNumber(text, kOlTextChars, "%u", static_cast<unsigned>(*value), nullptr, 0);
      break;
    default: return false;
  }
  *name = OlCopy(text);
  return *name != nullptr;
}

}  // namespace

// ---- measurement texts ----------------------------------------------------------

char16_t* dmd_FormatMeasure(const RSM_Module* module, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, const DMD_PAPER_SPEC* paper,
                            const DMD_MEASURE_UNITS* units) {
  if (paper == nullptr || paper->name == nullptr || units == nullptr) return nullptr;
  const size_t nameChars = OlLength(paper->name);
  // A name of 10 characters gives 150 bytes, that is 75 characters for the whole text.
  const size_t bytes = nameChars * 2 + kOlMeasureBytes;
  const size_t chars = bytes / 2;
  char16_t separator[kOlTextChars] = {};
  char16_t format[kOlTextChars] = {};
  char16_t widthText[24] = {}, lengthText[24] = {};
  if (OlLoad(module, kOlSeparator, separator, kOlTextChars) == 0) return nullptr;
  if (units->imperial == 0) {
    if (OlLoad(module, kOlMetric, format, kOlTextChars) == 0) return nullptr;
    // Sizes are in tenths of a millimetre and the remainder is dropped, so 2159 is shown as 215.
    OlNumber(widthText, 24, "%u", paper->width / 10u, nullptr, 0);
    OlNumber(lengthText, 24, "%u", paper->length / 10u, nullptr, 0);
  } else {
    char16_t decimal[2] = {};
    // Two places hold one separator character and its terminator.
    if (OlLoad(module, kOlDecimal, decimal, 2) == 0 || OlLoad(module, kOlImperial, format, kOlTextChars) == 0)
      return nullptr;
    const int oneDigit = units->twoDigits == 0 ? 1 : 0;
    // With two digits the fraction is padded, so 8 and 5 hundredths read 8.05 and not 8.5.
    const char* pattern = oneDigit != 0 ? "%u%s%u" : "%u%s%02u";
    const uint16_t sizes[2] = {paper->width, paper->length};
    char16_t* outs[2] = {widthText, lengthText};
    for (int k = 0; k < 2; ++k) {
      const int32_t hundredths = sys_MmToInchValue(sizes[k], nullptr);
      uint16_t whole = 0, fraction = 0;
      // The sign is tested before the cast, as a negative result narrowed to 16 bits would pass
      // for a large size.
      if (hundredths < 0 || sys_SplitHundredths(oneDigit, static_cast<uint16_t>(hundredths), &whole, &fraction) == 0)
        return nullptr;
      OlNumber(outs[k], 24, pattern, whole, decimal, fraction);
    }
  }
  // The first pass has no buffer and only measures. The second pass below must get the same
  // template and arguments, or the check on the length no longer covers what is written.
  const int measured = sys_FormatTextArgs(nullptr, 0, format, widthText, lengthText);
  const size_t sepChars = OlLength(separator);
  // The 1 stands for the terminator. With 75 characters in the block, a name of 10 and a separator
  // of 2, a size text of 62 just fits and one of 63 gives null.
  if (measured < 0 || nameChars + sepChars + static_cast<size_t>(measured) + 1 > chars) return nullptr;
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, bytes));
  if (out == nullptr) return nullptr;
  std::memcpy(out, paper->name, nameChars * 2);
  std::memcpy(out + nameChars, separator, sepChars * 2);
  const size_t at = nameChars + sepChars;
  // The room passed is what remains behind the name and separator, not the size of the whole
  // block.
  sys_FormatTextArgs(out + at, static_cast<int>(chars - at), format, widthText, lengthText);
  return out;
}

// ---- icons --------------------------------------------------------------------

int dmd_CreateIconFromBytes(const uint8_t* bytes, size_t size, HICON* icon, HPALETTE* palette) {
  // The icon is required, the palette is optional. Both are zeroed before the data is looked at,
  // so a caller finds no stale handles after a failure.
  if (icon == nullptr) return 0;
  *icon = 0;
  if (palette != nullptr) *palette = 0;
  if (bytes == nullptr || size < kOlInfoHeader) return 0;
  BITMAPINFOHEADER h;
  // The header is copied out because the bytes need not be aligned for its fields.
  std::memcpy(&h, bytes, sizeof h);
  // Longer headers are accepted and their extra fields are ignored; the colours are then looked
  // for behind biSize, not behind 40 bytes.
  if (h.biSize < kOlInfoHeader || h.biSize > size) return 0;
  if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32)
    return 0;
  // The stored height counts image and mask, so it must be even and may be 512 for an icon of 256
  // rows. Negative, top-down heights are refused. These limits also keep the size arithmetic below
  // small.
  if (h.biWidth <= 0 || h.biWidth > 256 || h.biHeight <= 0 || h.biHeight > 512 || h.biHeight % 2 != 0 ||
      h.biPlanes != 1 || h.biCompression != BI_RGB)
    return 0;
  uint64_t colours = h.biClrUsed;
  if (h.biBitCount <= 8) {
    // Zero used colours means a full table: 16 for 4 bits, 256 for 8. A table larger than the
    // depth can index is refused.
    if (colours == 0) colours = 1u << h.biBitCount;
    if (colours > (1u << h.biBitCount)) return 0;
  } else if (colours > 256) {
    return 0;
  }
  const int32_t width = h.biWidth;
  const int32_t height = h.biHeight / 2;
  // Rows are padded to whole 32-bit units: 32 pixels of 4 bits take 16 bytes, and 33 mask pixels
  // take 8.
  const uint64_t imageStride = (static_cast<uint64_t>(width) * h.biBitCount + 31) / 32 * 4;
  const uint64_t maskStride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
  // Example for 32 by 32 pixels at 4 bits: 40 bytes of header and 64 of colours put the image at
  // 104, 512 bytes of image put the mask at 616, and 128 bytes of mask end at 744.
  const uint64_t imageAt = h.biSize + colours * 4;
  const uint64_t maskAt = imageAt + imageStride * static_cast<uint64_t>(height);
  // The mask lies last, so this one test covers every later read of colours, image and mask.
  if (maskAt + maskStride * static_cast<uint64_t>(height) > size) return 0;

  // The header and colours as one block, with the image's own height.
  std::vector<uint8_t> infoBlock(sizeof(BITMAPINFOHEADER) + (colours > 0 ? colours : 1) * 4, 0);
  BITMAPINFOHEADER half = h;
  // The colours are placed straight behind a plain header in the block, so biSize has to say 40
  // even when the source header was longer.
  half.biSize = sizeof(BITMAPINFOHEADER);
  half.biHeight = height;
  std::memcpy(infoBlock.data(), &half, sizeof half);
  std::memcpy(infoBlock.data() + sizeof half, bytes + h.biSize, static_cast<size_t>(colours * 4));
  const auto* info = reinterpret_cast<const BITMAPINFO*>(infoBlock.data());

  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  if (dc == 0) return 0;
  HPALETTE made = 0, before = 0;
  // Only an 8-bit image with its full table of 256 colours gets a palette.
  if (h.biBitCount == 8 && (colours == 256 || h.biClrUsed == 0)) {
    made = ddd_CreateDibPalette(infoBlock.data());
    if (made != 0) {
      // The palette is selected and realized before the bitmap is made, because the conversion to
      // device colours uses the palette the context holds at that moment.
      before = SelectPalette(dc, made, FALSE_);
      RealizePalette(dc);
    }
  }
  HBITMAP image = CreateDIBitmap(dc, &half, CBM_INIT, bytes + imageAt, info, DIB_RGB_COLORS);
  // The mask is stored bottom-up; a plain bitmap runs top-down with rows of
  // whole 16-bit words.
  const auto wordStride = static_cast<size_t>((width + 15) / 16 * 2);
  std::vector<uint8_t> mask(wordStride * static_cast<size_t>(height), 0);
  for (int32_t r = 0; r < height; ++r)
    std::memcpy(mask.data() + static_cast<size_t>(r) * wordStride,
                bytes + maskAt + static_cast<uint64_t>(height - 1 - r) * maskStride, wordStride);
  // One plane of one bit, the form an icon's mask must have.
  HBITMAP maskBitmap = CreateBitmap(width, height, 1, 1, mask.data());
  if (image != 0 && maskBitmap != 0) {
    // CreateIconIndirect copies both bitmaps, so they are deleted below whether or not it
    // succeeds.
    ICONINFO ii{TRUE_, 0, 0, maskBitmap, image};
    *icon = CreateIconIndirect(&ii);
  }
  if (image != 0) DeleteObject(image);
  if (maskBitmap != 0) DeleteObject(maskBitmap);
  // The old palette goes back first, since a palette still selected into a context must not be
  // deleted or handed on.
  if (made != 0 && before != 0) SelectPalette(dc, before, FALSE_);
  DeleteDC(dc);
  // Without an icon the palette is of no use to the caller and is deleted, leaving both outputs
  // zero.
  if (*icon == 0) {
    if (made != 0) DeleteObject(made);
    return 0;
  }
  // On success the palette passes to the caller if it asked for one, and is deleted otherwise. The
  // icon always passes to the caller.
  if (palette != nullptr) *palette = made;
  else if (made != 0) DeleteObject(made);
  return 1;
}

int dmd_CreateItemIcon(HMODULE, const DDD_RECORD* image, HICON* icon, HPALETTE* palette) {
  // This return leaves icon and palette as they were, unlike the failures of
  // dmd_CreateIconFromBytes, which zero them.
  if (image == nullptr) return 0;
  return dmd_CreateIconFromBytes(image->data, image->dataSize, icon, palette);
}

// ---- building a list ------------------------------------------------------------

int dmd_FillListHeader(DDD_MODEL* model, const RSM_Module* module, const DMD_ITEM_DEF* def, const DDD_LIST_CONTEXT* context,
                       const DMD_NAME_TABLE* names, DDD_OPTION_LIST* list, DDMID id) {
  if (list == nullptr || def == nullptr) return 0;
  list->id = id;
  // The header comes from one of three sources: the descriptor's fixed list, the descriptor's
  // handler, or the feature in the data file. A descriptor that answers for the header rules out
  // the data file, even when it fails.
  if (dmd_ItemHasReason(def, kDmdReasonListHeader) != 0) {
    const DMD_STATIC_DEFAULT* s = def->desc->staticDefault;
    if (s != nullptr && (s->flags & kDmdStaticList) != 0 && s->list != nullptr) {
      switch (s->list->kind) {
        // The count must agree with what OlStaticEntry can make for the kind. Kind 2 takes the
        // number of its texts; the others have a fixed number of entries.
        case 1: list->count = 2; break;
        case 2: list->count = s->list->count; break;
        case 3: list->count = 1; break;
        case 4: case 6: list->count = 3; break;
        default: return 0;
      }
      list->kind = s->list->kind;
      // Fixed lists hold numbers, and the title stays null as the zeroed block left it.
      list->valueType = DMA_TYPE_USHORT;
      return 1;
    }
    if (def->desc->handler == nullptr) return 0;
    DMD_LIST_CALL call{};
    call.module = module;
    call.devmode = context != nullptr ? context->devmode : nullptr;
    call.settings = context != nullptr ? context->settings : nullptr;
    call.names = names;
    if (def->desc->handler(model, kDmdReasonListHeader, id, &call) != 1) {
      // The handler may have made a title before it failed. The list has not taken it over yet, so
      // it is freed here.
      GlobalFree(call.title);
      return 0;
    }
    list->kind = call.kind;
    list->count = call.count;
    // From here the list owns the title.
    list->title = call.title;
    return 1;
  }
  uint16_t flags = 0, error = 0;
  uint32_t count = 0;
  const char16_t* title = nullptr;
  DDD_RECORD* feature = nullptr;
  if (ddd_GetFeature(model, id, &flags, &count, &title, &feature, &error) == 0) return 0;
  list->count = count;
  list->kind = OlKindOfFlags(flags);
  // The title is copied before the feature is released, so the list does not depend on the record.
  list->title = OlCopy(title);
  ddd_ReleaseRecord(feature);
  // A feature without a title is fine; a title that could not be copied is a failure.
  return title == nullptr || list->title != nullptr;
}

// Makes the list with its header but no entries. On success def holds the descriptor that
// dmd_FillListEntries needs next. The block in stampNames stays with the caller, which must free
// it even when the result is null.
DDD_OPTION_LIST* dmd_CreateOptionList(DMD_NAME_LIST* stampNames, const DMD_ITEM_DEF** def, const RSM_Module* module,
                                      DDD_MODEL* model, DDMID id, const DDD_LIST_CONTEXT* context) {
  if (stampNames == nullptr || def == nullptr) return nullptr;
  *def = dmd_FindItemDef(id);
  if (*def == nullptr) return nullptr;
  // The block is zeroed, so a list given up halfway shows ddd_ListFree null pointers for the parts
  // not yet made.
  auto* list = static_cast<DDD_OPTION_LIST*>(GlobalAlloc(GPTR, sizeof(DDD_OPTION_LIST)));
  if (list == nullptr) return nullptr;
  std::vector<const char16_t*> split;
  DMD_NAME_TABLE table{0, nullptr};
  const DMD_NAME_TABLE* names = context != nullptr ? context->names : nullptr;
  // Only list 298 takes its names from the stamp list; others use the caller's table. The split
  // table lives until this method returns, so ddd_BuildOptionList makes it again for the entries.
  if (id == 298) {
    if (dmd_GetStampNameList(model, stampNames, context != nullptr ? context->settings : nullptr) == 0) {
      ddd_ListFree(list);
      return nullptr;
    }
    split = OlSplitNames(*stampNames);
    table = DMD_NAME_TABLE{static_cast<uint32_t>(split.size()), split.data()};
    names = &table;
  }
  if (dmd_FillListHeader(model, module, *def, context, names, list, id) == 0) {
    ddd_ListFree(list);
    return nullptr;
  }
  return list;
}

int dmd_FillListEntries(DDD_OPTION_LIST* list, DDD_MODEL* model, DDMID id, const DDD_LIST_CONTEXT* context,
                        const DMD_ITEM_DEF* def, const DMD_NAME_TABLE* names, const RSM_Module* module) {
  if (list == nullptr || def == nullptr) return 0;
  // An empty list is a success and keeps null entries, which the readers below check for.
  if (list->count == 0) return 1;
  // Options are asked for by a 16-bit number counted from 1, so 65535 is the highest count that
  // does not wrap.
  if (list->count > 0xFFFF) return 0;
  // Zeroed, so that after a failure the entries not reached hold no pointers. The caller frees the
  // list in that case.
  list->entries = static_cast<DDD_OPTION_ENTRY*>(GlobalAlloc(GPTR, list->count * sizeof(DDD_OPTION_ENTRY)));
  if (list->entries == nullptr) return 0;
  DRV_DEVMODE* devmode = context != nullptr ? context->devmode : nullptr;
  DRV_PRINTER_SETTINGS* settings = context != nullptr ? context->settings : nullptr;
  // The source is settled once for the whole list, by the same kind of test as for the header but
  // with the reason for entries.
  const bool byDescriptor = dmd_ItemHasReason(def, kDmdReasonListEntry) != 0;
  const DMD_STATIC_DEFAULT* s = byDescriptor ? def->desc->staticDefault : nullptr;
  const bool staticList = s != nullptr && (s->flags & kDmdStaticList) != 0 && s->list != nullptr;
  for (uint32_t i = 0; i < list->count; ++i) {
    DDD_OPTION_ENTRY& e = list->entries[i];
    if (byDescriptor) {
      uintptr_t value = 0;
      if (staticList) {
        if (!OlStaticEntry(s->list, module, i, &e.name, &value)) return 0;
      } else {
        if (def->desc->handler == nullptr) return 0;
        DMD_LIST_CALL call{};
        call.module = module;
        call.devmode = devmode;
        call.settings = settings;
        call.names = names;
        call.index = i;
        if (def->desc->handler(model, kDmdReasonListEntry, id, &call) != 1) {
          GlobalFree(call.name);
          return 0;
        }
        e.name = call.name;
        value = call.value;
        // The first entry sets the type for the list; later types are not looked at.
        if (i == 0) list->valueType = call.type;
      }
      // The third entry of a kind 6 list keeps its name but a null value.
      if (!(list->kind == 6 && i == 2)) e.value = reinterpret_cast<void*>(value);
      continue;
    }
    DDD_OPTION_RECORD* option = nullptr;
    uint16_t error = 0;
    // Entry 0 is option 1 of the data file.
    if (ddd_GetOptionRecord(model, id, static_cast<uint16_t>(i + 1), &option, &error) == 0) return 0;
    bool ok = option->name != nullptr;
    if (ok) {
      e.name = OlCopy(option->name);
      ok = e.name != nullptr;
    }
    // The first option also fixes the list's type here, and this must happen before textList is
    // worked out.
    if (ok && i == 0) list->valueType = option->type;
    // An entry holds a value only in the list's own type: a text among
    // numbers (or a number in a text list) would be freed or read wrongly.
    const bool textList = list->valueType == DMA_TYPE_STRING;
    if (ok && option->value != nullptr && (option->type == DMA_TYPE_STRING) == textList) {
      if (textList) {
        e.value = OlCopy(static_cast<const char16_t*>(option->value));
        ok = e.value != nullptr;
      } else {
        uint32_t v = 0;
        const size_t have = GlobalSize(option->value);
        // At most four bytes are read and v starts at zero, so a shorter value leaves the upper
        // bytes clear.
        std::memcpy(&v, option->value, have < 4 ? have : 4);
        e.value = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
      }
    }
    // A bitmap that does not make an icon leaves the entry without one.
    if (ok && option->image != nullptr) dmd_CreateItemIcon(nullptr, option->image, &e.icon, &e.palette);
    // The option is freed before the failure is acted on, so neither way out of the loop keeps it.
    ddd_FreeOptionRecord(&option);
    if (!ok) return 0;
  }
  const DMD_MEASURE_UNITS units = context != nullptr ? context->units : DMD_MEASURE_UNITS{0, 0};
  // Lists 8 and 1883 get the custom size only when the model has no value store; list 1824 gets it
  // regardless. The results are ignored, because a list with plain names is still usable.
  if (((id == 8 || id == 1883) && (model == nullptr || model->valueStore == nullptr)) || id == 1824)
    dmd_AppendSizeToCustomEntry(list, module, devmode, settings, &units);
  // The same ids as in OlSizeSettingsOf; a range changed in one place must change in the other.
  if (id == 262 || (id >= 6145 && id <= 6159) || (id >= 6220 && id <= 6234)) {
    dmd_AppendSizeToUserPapers(module, list->valueType, list, devmode, settings, &units);
    dmd_AppendSizeToValueEntry(module, list, devmode, settings, &units);
  }
  return 1;
}

// Builds a whole list in two steps, header and then entries, and returns it complete or not at
// all. The caller owns the result.
DDD_OPTION_LIST* ddd_BuildOptionList(const RSM_Module* module, DDD_MODEL* model, DDMID id,
                                     const DDD_LIST_CONTEXT* context) {
  DMD_NAME_LIST stamps{0, nullptr};
  const DMD_ITEM_DEF* def = nullptr;
  DDD_OPTION_LIST* list = dmd_CreateOptionList(&stamps, &def, module, model, id, context);
  if (list != nullptr) {
    // For ids other than 298 the stamp block is null and the split gives an empty table that is
    // not used.
    std::vector<const char16_t*> split = OlSplitNames(stamps);
    DMD_NAME_TABLE table{static_cast<uint32_t>(split.size()), split.data()};
    const DMD_NAME_TABLE* names = id == 298 ? &table : (context != nullptr ? context->names : nullptr);
    if (def == nullptr || dmd_FillListEntries(list, model, id, context, def, names, module) == 0) {
      ddd_ListFree(list);
      list = nullptr;
    }
  }
  // Freed last and on both outcomes, because the names handed to the entry builders point into
  // this block.
  GlobalFree(stamps.list);
  return list;
}

// ---- sizes after names ----------------------------------------------------------

int dmd_AppendSizeToCustomEntry(DDD_OPTION_LIST* list, const RSM_Module* module, DRV_DEVMODE* devmode,
                                DRV_PRINTER_SETTINGS* settings, const DMD_MEASURE_UNITS* units) {
  if (list == nullptr || list->entries == nullptr) return 1;
  uint32_t width = 0, length = 0;
  // Without a stored pair of sizes the names stay as they are, which still counts as success.
  if (dma_GetValuePair1863(devmode, settings, &width, &length) == 0) return 1;
  for (uint32_t i = 0; i < list->count; ++i) {
    DDD_OPTION_ENTRY& e = list->entries[i];
    // Only the first entry with value 256 is extended, and a second call on the same list would
    // add the size again.
    if (reinterpret_cast<uintptr_t>(e.value) != kOlCustomValue) continue;
    OlAppendMeasure(module, &e, devmode, settings, nullptr, width, length, units);
    break;
  }
  return 1;
}

int dmd_AppendSizeToValueEntry(const RSM_Module* module, DDD_OPTION_LIST* list, DRV_DEVMODE* devmode,
                               DRV_PRINTER_SETTINGS* settings, const DMD_MEASURE_UNITS* units) {
  if (list == nullptr || list->entries == nullptr) return 1;
  DDMID widthId = 0, lengthId = 0;
  // Lists without size settings are left alone. The id comes from the list itself, so the header
  // must have been filled before.
  if (!OlSizeSettingsOf(list->id, &widthId, &lengthId)) return 1;
  for (uint32_t i = 0; i < list->count; ++i) {
    DDD_OPTION_ENTRY& e = list->entries[i];
    if (reinterpret_cast<uintptr_t>(e.value) != kOlSizeValue) continue;
    const uint32_t width = dma_GetValueAsInt(devmode, settings, widthId, DMA_TYPE_USHORT);
    const uint32_t length = dma_GetValueAsInt(devmode, settings, lengthId, DMA_TYPE_USHORT);
    OlAppendMeasure(module, &e, devmode, settings, nullptr, width, length, units);
    break;
  }
  return 1;
}

int dmd_AppendSizeToUserPapers(const RSM_Module* module, uint16_t valueType, DDD_OPTION_LIST* list,
                               DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const DMD_MEASURE_UNITS* units) {
  if (list == nullptr) return 0;
  if (list->entries == nullptr) return 1;
  uint32_t done = 0;
  for (uint32_t i = 0; i < list->count && done < kOlUserPapers; ++i) {
    DDD_OPTION_ENTRY& e = list->entries[i];
    // Values are cut to 16 bits for the test, since user papers are told by their code.
    const auto code = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(e.value));
    if (dma_IsIndexedID(code) == 0) continue;
    DMD_PAPER_SPEC spec{};
    char16_t name[kDmdUserNameBytes / 2] = {};
    // The code is passed as a 16-bit number even for a list of texts, so a string type is replaced
    // by the number type it really has.
    if (dmd_GetCustomPaper(devmode, settings, &code, valueType == DMA_TYPE_STRING ? DMA_TYPE_USHORT : valueType,
                           &spec, name) == 0)
      return 0;
    // Papers without a name count towards the limit of 20 too, but keep the entry's own label.
    ++done;
    if (name[0] == 0) continue;
    // The stored user name, not the entry's label, is what goes in front of the size.
    OlAppendMeasure(module, &e, devmode, settings, name, spec.width, spec.length, units);
  }
  return 1;
}

// ---- reading entries ------------------------------------------------------------

DDD_OPTION_ENTRY* ddd_ListGetEntryPtr(const DDD_OPTION_LIST* list, int32_t index) {
  // The sign is tested before the cast, as -1 would otherwise become a huge unsigned index. Every
  // reader below relies on this check.
  if (list == nullptr || list->entries == nullptr || index < 0 || static_cast<uint32_t>(index) >= list->count)
    return nullptr;
  return &list->entries[index];
}

DDD_OPTION_ENTRY* ddd_ListGetEntry(const DDD_OPTION_LIST* list, int32_t index) {
  return ddd_ListGetEntryPtr(list, index);
}

const char16_t* ddd_ListGetName(const DDD_OPTION_LIST* list, int32_t index) {
  const DDD_OPTION_ENTRY* e = ddd_ListGetEntryPtr(list, index);
  return e != nullptr ? e->name : nullptr;
}

// Finds the first entry whose name begins with the text, so "A4" finds a name that has its size
// added behind it. It also finds a longer name such as "A4 Extra" if that comes first, and an
// empty text finds the first entry with a name.
DDD_OPTION_ENTRY* ddd_ListFindName(const DDD_OPTION_LIST* list, const char16_t* text) {
  if (list == nullptr || list->entries == nullptr || text == nullptr) return nullptr;
  const size_t n = OlLength(text);
  for (uint32_t i = 0; i < list->count; ++i) {
    const char16_t* name = list->entries[i].name;
    if (name == nullptr) continue;
    size_t k = 0;
    while (k < n && name[k] == text[k]) ++k;
    if (k == n) return &list->entries[i];
  }
  return nullptr;
}

// The list's valueType tells how to read the result: a pointer to text for strings, otherwise the
// number itself held in the pointer. Null can therefore be a stored 0 as well as a bad index.
void* ddd_ListGetEntryValue(const DDD_OPTION_LIST* list, int32_t index) {
  const DDD_OPTION_ENTRY* e = ddd_ListGetEntryPtr(list, index);
  return e != nullptr ? e->value : nullptr;
}

HICON ddd_ListGetEntryIcon(const DDD_OPTION_LIST* list, int32_t index) {
  const DDD_OPTION_ENTRY* e = ddd_ListGetEntryPtr(list, index);
  return e != nullptr ? e->icon : 0;
}
