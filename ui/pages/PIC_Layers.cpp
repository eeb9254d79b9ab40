// Layered, colour-mode, colour-sample and paper-path pictures.
#include "ui/pages/PIC_Layers.h"

#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "platform/window/Paint.h"
#include "settings/clr/CLR_Balance.h"
#include "settings/cst/CST_Rules.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Up to width bytes of a listed value, little-endian; a value shorter than
// the type's width is read only as far as it goes.
uint32_t Listed(const uint8_t* value, uint16_t stride, uint32_t width) {
  uint32_t v = 0;
  // Bytes 0x34, 0x12 with a stride of 2 and a width of 4 give 0x1234; the missing upper bytes
  // count as zero.
  for (uint32_t i = 0; i < width && i < stride; ++i) v |= uint32_t{value[i]} << (8 * i);
  return v;
}

// Connectors 3 and 4 end a clause. In PIC_LayerChosen 2 joins alternatives, and any other value
// requires the next condition as well.
bool Closes(uint8_t link) { return link == 3 || link == 4; }

// One code unit of a text that may lie at any byte: values left in the
// data file's image and texts inside the settings are not aligned.
char16_t UnitAt(const void* text, size_t i) {
  char16_t c;
  std::memcpy(&c, static_cast<const uint8_t*>(text) + 2 * i, sizeof c);
  return c;
}

}  // namespace

// ---- layers of the driver data file ------------------------------------------------

bool PIC_ConditionInScope(int32_t controlId, uint32_t optionFlags, const DDD_ELEMENT& condition) {
  // For control 1310 only keys 4097 to 4368 and 5123 count. A condition out of scope is taken as
  // not met by PIC_LayerChosen, and its setting is not read at all.
  if (controlId == 1310) return (condition.key >= 4097 && condition.key <= 4368) || condition.key == 5123;
  return !(condition.key == 4114 && (optionFlags & kPicSkip4114) != 0);
}

// The setting's number is cut to the width of the listed type before comparing, so 0x10005 equals
// a listed 5 for types 2 and 3 but not for 1, 4 and 5. A type not named here matches nothing.
bool PIC_CompareValue(uint8_t type, uint32_t number, const char16_t* text, const uint8_t* value, uint16_t stride) {
  switch (type) {
    case 1: case 4: case 5: return Listed(value, stride, 4) == number;
    case 2: case 3: return Listed(value, stride, 2) == (number & 0xFFFF);
    case 8: return Listed(value, stride, 1) == (number & 0xFF);
    case 6: {
      if (text == nullptr) return false;
      // The listed text is the value's own; it ends at its terminator or
      // at the stride, whichever comes first.
      const size_t room = stride / 2;
      size_t n = 0;
      for (; n < room && UnitAt(value, n) != 0; ++n)
        if (UnitAt(text, n) != UnitAt(value, n)) return false;
      // Both texts have to end together: a listed "AB" does not match "ABC". A setting's text that
      // ends early already differs in the loop, so it is not read past its terminator.
      return UnitAt(text, n) == 0;
    }
    default: return false;
  }
}

// Answers 1 for met, 0 for not met and -1 when the setting or the value list cannot be read.
// Operator 1 is met when one listed value equals the setting, any other operator when none does.
int PIC_EvalCondition(HWND dialog, DDD_ELEMENT* condition) {
  uint32_t number = 0;
  const char16_t* text = nullptr;
  if (!PIC_WorkingValue(dialog, condition->key, &number, &text)) return -1;
  // The operand and its count are used only after this call, which has to succeed first.
  if (ddd_ExpandValueArray(condition->file, condition) != DDD_OK) return -1;
  const bool equalMeets = condition->op == 1;
  const DDD_VALUE& v = condition->operand;
  // An empty list equals nothing, so operator 1 fails and the other operators are met.
  if (condition->operandCount == 0 || v.data == nullptr || v.length == 0) return equalMeets ? 0 : 1;
  // A text value is one text; other values are operandCount values a
  // stride apart, each taken only where it lies inside the stored value.
  const uint16_t count = v.type == DDD_TYPE_TEXT ? 1 : condition->operandCount;
  for (uint16_t i = 0; i < count; ++i) {
    const void* at = v.type == DDD_TYPE_TEXT ? v.data : cst_OperandAt(nullptr, condition, i);
    if (at != nullptr && PIC_CompareValue(v.type, number, text, static_cast<const uint8_t*>(at), v.length))
      return equalMeets ? 1 : 0;
  }
  return equalMeets ? 0 : 1;
}

// Walks the conditions as clauses and answers 1 as soon as one clause is met, -1 on a read
// failure. Connectors 2, 1, 3 read as (first or second) and third: if the first is met the second
// is skipped and the third decides; if the first two fail, the walk jumps behind the third.
int PIC_LayerChosen(HWND dialog, int32_t controlId, uint32_t optionFlags, const DDD_RECORD* layer) {
  const uint16_t n = layer->settings.count;
  DDD_ELEMENT* c = layer->settings.items;
  // A layer without conditions is always drawn.
  if (n == 0) return 1;
  bool lastMet = false;
  uint16_t i = 0;
  while (i < n) {
    int met = 0;
    if (PIC_ConditionInScope(controlId, optionFlags, c[i])) {
      met = PIC_EvalCondition(dialog, &c[i]);
      if (met < 0) return -1;
    }
    lastMet = met == 1;
    const uint8_t link = c[i].connector;
    if (lastMet) {
      if (Closes(link)) return 1;
      if (link != 2) {
        ++i;
        continue;
      }
      // The rest of the alternatives are skipped up to the chain's close.
      uint16_t j = static_cast<uint16_t>(i + 1);
      while (j < n && c[j].connector == 2) ++j;
      // The met alternative was in the last group of its clause, or the list ended with it, so the
      // layer is chosen. Otherwise the walk goes on after the group's last alternative.
      if (j >= n || Closes(c[j].connector)) return 1;
      i = static_cast<uint16_t>(j + 1);
    } else if (link == 2) {
      ++i;
    } else {
      // The clause failed: on after its end.
      uint16_t k = i;
      while (k < n && !Closes(c[k].connector)) ++k;
      // Past the closing condition the next clause begins. When no close follows, the walk moves
      // on by a single condition, so i grows in each round and the loop ends.
      i = static_cast<uint16_t>(k < n ? k + 1 : i + 1);
    }
  }
  // Reached when the conditions run out before a met clause closes; the last one evaluated
  // decides.
  return lastMet ? 1 : 0;
}

int PIC_AddLayerRecord(HWND dialog, int32_t controlId, const DDD_RECORD* layer, BITMAPENTRY** table,
                       HPALETTE* palette) {
  DDD_MODEL* model = CTX_ModelFromDlg(dialog);
  if (model == nullptr) return kPicModelError;
  uint16_t x = 0, y = 0;
  uint8_t* dib = nullptr;
  if (ddd_GetPictureBitmap(model->mainDataFile, model->linkedDataFile, layer, &x, &y, &dib) != DDD_OK)
    return kPicModelError;
  HBITMAP bitmap = 0;
  const HWND control = GetDlgItem(dialog, controlId);
  const HDC dc = GetDC(control);
  const int made = PIC_BitmapFromDib(control, dc, dib, palette, &bitmap);
  ReleaseDC(control, dc);
  // The block is released before the result is looked at, so a refused picture does not leak it.
  GlobalFree(dib);
  // A picture that fails the check is not drawn; the others still are.
  if (made != kPicOk) return kPicOk;
  // The offsets arrive unsigned but are meant as signed 16-bit values: 0xFFFE places the layer at
  // -2.
  if (PIC_AppendLayer(table, bitmap, int16_t(x), int16_t(y)) != kPicOk) {
    // The table did not take the bitmap, so it is still owned here.
    DeleteObject(bitmap);
    return kPicNoMemory;
  }
  return kPicOk;
}

// Adds the chosen layers in record order, which is also the order they are drawn in. When none is
// chosen the answer is kPicOk with a null table.
int PIC_LayerSource(const RSM_Module*, HWND dialog, int32_t controlId, void** table, HPALETTE* palette) {
  if (table == nullptr || palette == nullptr) return kPicNoArgument;
  *table = nullptr;
  DDD_MODEL* model = CTX_ModelFromDlg(dialog);
  if (model == nullptr) return kPicModelError;
  const uint32_t flags = ddd_GetSectionValue(model->mainDataFile, 26, 4, 0);
  BITMAPENTRY* made = nullptr;
  int code = kPicOk;
  // Records are numbered from 1. The missing entry after the last one is the normal end of the
  // loop, not an error.
  for (uint16_t n = 1; code == kPicOk; ++n) {
    DDD_RECORD* layer = nullptr;
    const uint16_t rc = ddd_ReadIndexedRecord(1, model->mainDataFile, model->linkedDataFile, 9, n, &layer);
    if (rc == DDD_NO_ENTRY) break;
    if (rc != DDD_OK) {
      code = kPicModelError;
      break;
    }
    const int chosen = PIC_LayerChosen(dialog, controlId, flags, layer);
    if (chosen < 0) code = kPicNoSetting;
    else if (chosen == 1) code = PIC_AddLayerRecord(dialog, controlId, layer, &made, palette);
    // Freed for skipped, added and failed layers alike, before the loop condition looks at the
    // code.
    ddd_FreeRecord(&layer, DDD_OWN_KIND);
    // Without this the 16-bit counter would wrap to 0 and the loop could start over.
    if (n == 0xFFFF) break;
  }
  if (code != kPicOk) {
    // A half-built table is not handed out; its bitmaps go with it and *table stays null.
    PIC_FreeBitmapTable(made);
    return code;
  }
  *table = made;
  return kPicOk;
}

// ---- colour-mode picture -----------------------------------------------------------

namespace {

// Takes the length from the array type, so a pair can be added to a table without a count to keep
// in step.
template <size_t N>
constexpr uint32_t Count(const PICPAIR (&)[N]) { return N; }

// Keyed by setting 271, unlike the tables below, which are keyed by 293 or 390. Several keys may
// share one bitmap, as 769, 8, 776 and 1288 do with 902.
constexpr PICPAIR kMode1[] = {{1, 903}, {513, 901}, {769, 902}, {8, 902}, {264, 903}, {776, 902}, {257, 901}, {1288, 902}};
// Keyed by 293. It serves mode 2, and also modes 0 and 3 when the option list has no option 2.
constexpr PICPAIR kMode2By293[] = {{1, 896}, {3, 915}, {4, 917}};
constexpr PICPAIR kMode2A[] = {{0, 906}, {1, 912}, {4, 943}, {2, 936}, {8, 922}, {6, 931}};  // 271: 1, 257
constexpr PICPAIR kMode2B[] = {{0, 905}, {1, 911}, {4, 942}, {2, 935}, {8, 921}, {6, 932}};  // 8, 769
constexpr PICPAIR kMode2C[] = {{0, 907}, {1, 913}, {4, 944}, {2, 937}, {8, 923}, {6, 930}};  // 1032
constexpr PICPAIR kMode0A[] = {{0, 900}, {1, 909}, {4, 940}, {2, 926}, {8, 925}, {6, 947}, {9, 1015}, {3, 1333}};
constexpr PICPAIR kMode0B[] = {{0, 898}, {1, 908}, {4, 939}, {2, 919}, {8, 918}, {6, 946}, {9, 1014}, {3, 1332}};
// Has no pair for 390 values 1 and 8, so these combinations end without a picture.
constexpr PICPAIR kMode0C[] = {{0, 897}, {4, 938}, {2, 924}, {6, 945}, {9, 1013}, {3, 1331}};
constexpr PICPAIR kMode0D[] = {{0, 899}, {1, 910}, {4, 941}, {2, 948}, {8, 920}, {6, 933}};
constexpr PICPAIR kMode0With2[] = {{1, 895}, {3, 914}, {4, 916}};

}  // namespace

// A linear search in which the first match wins. 0 stands for no match, so no table may use it as
// a bitmap id.
int32_t PIC_LookupPair(const PICPAIR* pairs, uint32_t count, uint32_t key) {
  for (uint32_t i = 0; i < count; ++i)
    if (pairs[i].key == key) return pairs[i].bitmapId;
  return 0;
}

// Mode picks the branch, 293 and 271 pick the table, and 390 picks the pair where 293 is 2. For
// example mode 0 with 293 at 2, 271 at 264 and 390 at 4 goes to kMode0A and gives 940.
int32_t PIC_ColourModeId(uint32_t mode, uint32_t v271, uint32_t v390, uint32_t v293, int hasOption2) {
  auto by390 = [&](const PICPAIR* pairs, uint32_t n) { return PIC_LookupPair(pairs, n, v390); };
  if (mode == 1) return PIC_LookupPair(kMode1, Count(kMode1), v271);
  if (mode == 2) {
    if (v293 != 2) return PIC_LookupPair(kMode2By293, Count(kMode2By293), v293);
    if (v271 == 1 || v271 == 257) return by390(kMode2A, Count(kMode2A));
    if (v271 == 8 || v271 == 769) return by390(kMode2B, Count(kMode2B));
    if (v271 == 1032) return by390(kMode2C, Count(kMode2C));
    return 0;
  }
  if (mode == 0 || mode == 3) {
    // An unknown option list refuses modes 0 and 3 altogether, even where 293 is 2 and the option
    // would not be looked at.
    if (hasOption2 < 0) return 0;
    if (v293 == 2) {
      if (v271 == 1 || v271 == 264) return by390(kMode0A, Count(kMode0A));
      if (v271 == 8 || v271 == 769 || v271 == 776 || v271 == 1288) return by390(kMode0B, Count(kMode0B));
      if (v271 == 257 || v271 == 513) return by390(kMode0C, Count(kMode0C));
      if (v271 == 1032) return by390(kMode0D, Count(kMode0D));
      return 0;
    }
    return hasOption2 != 0 ? PIC_LookupPair(kMode0With2, Count(kMode0With2), v293)
                           : PIC_LookupPair(kMode2By293, Count(kMode2By293), v293);
  }
  return 0;
}

int PIC_ColourModeSource(const RSM_Module* instance, HWND dialog, int32_t controlId, void** table,
                         HPALETTE* palette) {
  uint32_t mode = 0, v271 = 0, v390 = 0, v293 = 0;
  uint16_t type = 0;
  if (!PIC_WorkingValue(dialog, 270, &mode, nullptr, &type) || !PIC_WorkingValue(dialog, 271, &v271) ||
      !PIC_WorkingValue(dialog, 390, &v390) || !PIC_WorkingValue(dialog, 293, &v293))
    return kPicNoSetting;
  // -1 means that no option list was found, which PIC_ColourModeId treats differently from 0, a
  // list without option 2.
  int hasOption2 = -1;
  if (mode == 0 || mode == 3) {
    const OPTCACHEREC* cached = CTX_FindCachedOptionList(dialog, 270);
    if (cached != nullptr && cached->list != nullptr) {
      const uint32_t two = 2;
      // The type was filled in by the read of setting 270 above, so that read has to come first.
      hasOption2 = CTX_FindOption(cached->list, &two, type) != kUiNoItem ? 1 : 0;
    }
  }
  const int32_t id = PIC_ColourModeId(mode, v271, v390, v293, hasOption2);
  if (id == 0) return kPicFailed;
  return PIC_LoadCtlBitmap(instance, dialog, controlId, id, table, palette);
}

// ---- colour sample -------------------------------------------------------------------

int PIC_LoadColourSample(UISESSION* session) {
  if (session == nullptr) return kPicNoArgument;
  // Loaded once for each session; later calls keep the sample that is there.
  if (session->pictures != nullptr) return kPicOk;
  const RSM_Module* instance = sys_GetResourceInstance();
  const HRSRC found = FindResourceW(instance, RSM_IntResource(kPicSampleBitmap), RT_BITMAP());
  if (found == nullptr) return kPicMissing;
  const HGLOBAL loaded = LoadResource(instance, found);
  const void* bytes = LockResource(loaded);
  PICDIB dib{};
  if (!PIC_CheckDib(bytes, SizeofResource(instance, found), &dib)) {
    FreeResource(loaded);
    return kPicFailed;
  }
  auto* sample = static_cast<COLOURSAMPLE*>(GlobalAlloc(GPTR, sizeof(COLOURSAMPLE)));
  // Room for the header and four bytes a colour: 128 colours take 40 + 512 = 552 bytes.
  const size_t head = 40 + size_t{4} * dib.colours;
  auto* copy = static_cast<uint8_t*>(GlobalAlloc(GPTR, head));
  // Either allocation may have failed alone. GlobalFree accepts null, so both are released without
  // asking which one it was.
  if (sample == nullptr || copy == nullptr) {
    GlobalFree(sample);
    GlobalFree(copy);
    FreeResource(loaded);
    return kPicNoMemory;
  }
  // The copy holds the header and the colour table; the masks of a
  // bit-field image have no place in a palettized sample.
  std::memcpy(copy, bytes, 40);
  // The colour table ends where the pixels begin, so counting back from the pixels finds it
  // whether or not masks lie before it.
  std::memcpy(copy + 40, dib.pixels - 4 * size_t{dib.colours}, 4 * size_t{dib.colours});
  *sample = COLOURSAMPLE{loaded, copy, dib.pixels, dib};
  // The session becomes the owner only now that the sample is complete. The resource stays loaded
  // with it, because dib.pixels points into the resource and is not copied.
  session->pictures = sample;
  return kPicOk;
}

void PIC_FreeColourSample(UISESSION* session) {
  if (session == nullptr || session->pictures == nullptr) return;
  auto* sample = static_cast<COLOURSAMPLE*>(session->pictures);
  // The sample block goes last, since its fields name the other two. Clearing the slot makes a
  // second call harmless and lets the sample be loaded again.
  FreeResource(sample->resource);
  GlobalFree(sample->copy);
  GlobalFree(sample);
  session->pictures = nullptr;
}

int PIC_ReadBalance(HWND dialog, uint32_t target, int16_t values[3], uint32_t* mode) {
  // One row for each target and one column for each of the three values; row 3 belongs to the
  // undivided range.
  static constexpr DDMID kBalance[4][3] = {{275, 279, 283}, {276, 280, 284}, {277, 281, 285}, {274, 278, 282}};
  if (target > 3) return kPicNoArgument;
  for (int i = 0; i < 3; ++i) {
    uint32_t v = 0;
    if (!PIC_WorkingValue(dialog, kBalance[target][i], &v)) return kPicNoSetting;
    // The number comes back unsigned, and the casts restore its sign: 0xFFFFFFFB becomes -5.
    values[i] = static_cast<int16_t>(static_cast<int32_t>(v));
  }
  return PIC_WorkingValue(dialog, 270, mode) ? kPicOk : kPicNoSetting;
}

// Packs the colours from 4-byte table entries into 3-byte triples, balances them, and writes them
// back to the same entries of the copy. The source is only read, and the fourth byte of an entry
// is not touched.
int PIC_ApplyBalanceRange(const uint8_t* source, uint8_t* copy, uint32_t first, uint32_t last,
                          const int16_t values[3], uint32_t mode) {
  // An empty range has to leave here, because the unsigned count below would wrap.
  if (last < first) return kPicOk;
  const uint32_t n = last - first + 1;
  std::string in(size_t{n} * 3, '\0'), out(size_t{n} * 3, '\0');
  for (uint32_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) in[size_t{i} * 3 + k] = static_cast<char>(source[4 * size_t{first + i} + k]);
  // In mode 1 the second value is ignored, so it can neither cause nor change a balance step.
  const int16_t second = mode == 1 ? 0 : values[1];
  const auto* from = reinterpret_cast<const uint8_t*>(in.data());
  auto* to = reinterpret_cast<uint8_t*>(&out[0]);
  // With all values zero the colours pass through exactly as they are.
  if (values[0] != 0 || second != 0 || values[2] != 0) {
    CLR_BALANCE_MATRIX matrix{};
    clr_MakeBalanceMatrix(&matrix, values[0], second, values[2]);
    clr_ApplyBalanceMatrix(&matrix, from, to, n);
  } else {
    out = in;
  }
  if (mode == 1) {
    std::string grey(n, '\0');
    clr_RgbToGray(reinterpret_cast<const uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(&grey[0]), n, 1);
    // The one grey value goes into all three channels, so the entry stays a full colour-table
    // entry.
    for (uint32_t i = 0; i < n; ++i) out[size_t{i} * 3] = out[size_t{i} * 3 + 1] = out[size_t{i} * 3 + 2] = grey[i];
  }
  for (uint32_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) copy[4 * size_t{first + i} + k] = static_cast<uint8_t>(out[size_t{i} * 3 + k]);
  return kPicOk;
}

// Entries 0 and 1 and those from 128 on keep their colours. Both range lists cover 2 to 127
// without a gap, so a complete pass overwrites everything an earlier pass changed, even when
// setting 1314 has switched in between.
int PIC_AdjustColourRange(HWND dialog, COLOURSAMPLE* sample) {
  uint32_t split = 0;
  if (!PIC_WorkingValue(dialog, 1314, &split)) return kPicNoSetting;
  struct Range {
    uint32_t target, first, last;
  };
  const Range split3[] = {{2, 2, 97}, {0, 98, 113}, {1, 114, 127}};
  const Range whole[] = {{3, 2, 127}};
  const Range* ranges = split == 1 ? split3 : whole;
  const int count = split == 1 ? 3 : 1;
  // The colours are taken from the resource and not from the copy, so repeated adjustments do not
  // add up.
  const uint8_t* source = sample->dib.pixels - 4 * size_t{sample->dib.colours};
  // The ranges ascend, so the first one beyond the colour table ends the loop. With 100 colours
  // the split list recolours 2 to 97, then 98 to 99, and stops at 114.
  for (int i = 0; i < count; ++i) {
    // A sample with fewer colours has fewer entries to recolour.
    if (ranges[i].first >= sample->dib.colours) break;
    const uint32_t last = std::min(ranges[i].last, sample->dib.colours - 1);
    int16_t values[3] = {};
    uint32_t mode = 0;
    const int code = PIC_ReadBalance(dialog, ranges[i].target, values, &mode);
    if (code != kPicOk) return code;
    PIC_ApplyBalanceRange(source, sample->copy + 40, ranges[i].first, last, values, mode);
  }
  return kPicOk;
}

// Loads the sample on first use, recolours its copy from the current settings, and joins header,
// colours and pixels into one block for the device bitmap.
int PIC_ColourSampleSource(const RSM_Module*, HWND dialog, int32_t controlId, void** table, HPALETTE* palette) {
  if (table == nullptr || palette == nullptr) return kPicNoArgument;
  *table = nullptr;
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr) return kPicNoArgument;
  if (session->pictures == nullptr && PIC_LoadColourSample(session) != kPicOk) return kPicFailed;
  auto* sample = static_cast<COLOURSAMPLE*>(session->pictures);
  const int code = PIC_AdjustColourRange(dialog, sample);
  if (code != kPicOk) return code;
  // The adjusted header and colours over the resource's own pixels.
  PICDIB adjusted = sample->dib;
  // The pixels must follow the adjusted colour table directly, while in the resource they follow
  // the original one, so a contiguous block is built.
  std::string block(40 + 4 * size_t{adjusted.colours}, '\0');
  std::memcpy(&block[0], sample->copy, block.size());
  block.append(reinterpret_cast<const char*>(adjusted.pixels), size_t{adjusted.stride} * adjusted.rows);
  // The block carries no masks, so the compression is set to match and the pixel offset is counted
  // without them.
  adjusted.header.biCompression = BI_RGB;
  std::memcpy(&block[0], &adjusted.header, sizeof adjusted.header);
  adjusted.pixelOffset = 40 + 4 * size_t{adjusted.colours};
  // Taken only after the append, which may move the string's storage. The block has to live until
  // the device bitmap is made.
  adjusted.pixels = reinterpret_cast<const uint8_t*>(block.data()) + adjusted.pixelOffset;
  if (*palette == 0 && (*palette = PIC_PaletteFromDib(adjusted)) == 0) return kPicFailed;
  const HBITMAP bitmap = PIC_DibToDeviceBitmap(GetDlgItem(dialog, controlId), *palette, adjusted);
  if (bitmap == 0) return kPicFailed;
  // Without memory this call deletes the bitmap itself, so nothing is left to release here.
  return PIC_SingleBitmapTable(bitmap, table);
}

// ---- paper path -----------------------------------------------------------------------

namespace {

// Indexed by keys[0], that is 4 * g + 2 * large + a, as is kTable2. With g 1, large 0 and a 1
// entry 5 is taken: bitmap 7602 at 40, 19.
constexpr PATHENTRY kTable0[8] = {{7597, 32, 31, 3}, {7598, 40, 19, 3}, {7599, 32, 31, 3}, {7600, 40, 19, 3},
                                  {7601, 32, 31, 3}, {7602, 40, 19, 3}, {7599, 32, 31, 3}, {7600, 40, 19, 3}};
constexpr PATHENTRY kTable2[8] = {{7599, 27, 26, 3}, {7600, 35, 14, 3}, {7683, 27, 26, 3}, {7684, 35, 14, 3},
                                  {7599, 27, 26, 3}, {7600, 35, 14, 3}, {7685, 27, 14, 3}, {7686, 23, 14, 3}};
// Drawn only when g, large and c are all 1; keys[2] is then 0 and otherwise kPathNone.
constexpr PATHENTRY kTable5[1] = {{7719, 52, 39, 3}};
// Indexed by 6 * large + 3 * a + e. The entries for e 0 have no bitmap and add no layer.
constexpr PATHENTRY kTable6[12] = {{0, 0, 0, 0},      {7505, 29, 28, 3}, {7504, 29, 42, 3}, {0, 0, 0, 0},
                                   {7505, 37, 16, 3}, {7506, 51, 16, 3}, {0, 0, 0, 0},      {7505, 30, 29, 3},
                                   {7504, 32, 42, 3}, {0, 0, 0, 0},      {7505, 38, 17, 3}, {7506, 51, 19, 3}};
// Indexed by 8 * large + 4 * a + f, again with empty entries where f is 0.
constexpr PATHENTRY kTable7[16] = {{0, 0, 0, 0},      {7518, 30, 53, 3}, {7522, 30, 36, 3}, {7520, 30, 36, 3},
                                   {0, 0, 0, 0},      {7523, 62, 17, 3}, {7527, 45, 17, 3}, {7525, 45, 17, 3},
                                   {0, 0, 0, 0},      {7518, 34, 53, 3}, {7522, 34, 36, 3}, {7520, 34, 36, 3},
                                   {0, 0, 0, 0},      {7523, 62, 21, 3}, {7527, 45, 21, 3}, {7525, 45, 21, 3}};

// The long tables by K1's bits (D 0-1, C 2, B 3, L 4, S 5-6, G 7) draw the
// print: table 4 on the front sheet, table 1 on the sheet behind it (drawn
// before the front sheet, it shows at the edges of the stack), table 3 the
// logo of the large papers whose C is 0 (which take none from table 1).
// Small papers go through on their side, so their print is turned (columns
// in place of lines); the sheet lies across when A is 0.
constexpr bool LargeWithoutC(uint32_t k) { return (k >> 4 & 1) != 0 && (k >> 2 & 1) == 0; }

// The values index kPrintPlaces and the counters of MakeLongTables, so their order has to match
// the rows there.
enum PathPrint { kTurnedAcross, kTurnedUpright, kAcross, kUpright };

// With bit 4 clear bit 3 decides, with bit 4 set bit 2 does: key 8 is kTurnedUpright, 0x14 is
// kAcross and 0x10 is kUpright.
constexpr PathPrint PrintOf(uint32_t k) {
  if ((k >> 4 & 1) == 0) return (k >> 3 & 1) == 0 ? kTurnedAcross : kTurnedUpright;
  return (k >> 2 & 1) != 0 ? kAcross : kUpright;
}

// A print's bitmap draws the same in tables 1 and 4, so a table-4 entry may
// name a table-1 bitmap of its kind of print.
constexpr uint32_t kTurnedAcrossIds[] = {7605, 7606, 7609, 7610};
constexpr uint32_t kTurnedUprightIds[] = {7613, 7614, 7617, 7618};
constexpr uint32_t kTable1Rest[] = {
    7604, 7607, 7608, 7611, 7612, 7615, 7616, 7619, 7620, 7621, 7622, 7623, 7624, 7625, 7626, 7627, 7628, 7629,
    7630, 7631, 7632, 7633, 7634, 7635, 7636, 7637, 7638, 7639, 7640, 7641, 7642, 7643, 7644, 7645, 7646, 7647,
    7648, 7649, 7650, 7651, 7652, 7653, 7654, 7655, 7656, 7657, 7658, 7659, 7660, 7661, 7662, 7663, 7664, 7665,
    7666, 7667, 7668, 7669, 7670, 7671, 7672, 7673, 7674, 7675, 7676, 7677, 7678, 7679, 7680, 7681, 7682};
// The shares used by Table1Id are 22, 22 and 27 entries, starting at 0, 22 and 44. Changing the
// list means changing those numbers too.
static_assert(sizeof kTable1Rest / sizeof kTable1Rest[0] == 71);

// Table 1's bitmap for the n-th entry of a kind of print: each kind takes
// its own share of the ids, the turned kinds with the ids table 4 shares.
constexpr uint32_t Table1Id(PathPrint print, uint32_t n) {
  switch (print) {
    // A cycle of 26 takes the four shared ids first and then 22 of its own: n 4 gives 7604, and n
    // 26 starts again at 7605.
    case kTurnedAcross: return n % 26 < 4 ? kTurnedAcrossIds[n % 26] : kTable1Rest[n % 26 - 4];
    case kTurnedUpright: return n % 26 < 4 ? kTurnedUprightIds[n % 26] : kTable1Rest[22 + n % 26 - 4];
    default: return kTable1Rest[44 + n % 27];
  }
}

// Beside the shared ids, each kind has its own run within 7704 to 7718, repeated when n passes the
// end of its cycle.
constexpr uint32_t Table4Id(PathPrint print, uint32_t n) {
  switch (print) {
    case kTurnedAcross: return n % 7 < 4 ? kTurnedAcrossIds[n % 7] : 7714 + n % 7 - 4;
    case kTurnedUpright: return n % 6 < 4 ? kTurnedUprightIds[n % 6] : 7717 + n % 6 - 4;
    case kAcross: return 7704 + n % 5;
    default: return 7709 + n % 5;
  }
}

// Where the print of each kind stands: on the sheet behind (table 1, or the
// logo of table 3) and on the front sheet (table 4).
struct PrintPlaces {
  uint8_t backX, backY, frontX, frontY;
};
constexpr PrintPlaces kPrintPlaces[] = {{36, 35, 31, 30}, {44, 23, 39, 18}, {36, 35, 31, 30}, {68, 26, 39, 18}};

struct LongTables {
  PATHENTRY t1[256], t3[256], t4[256];
};

// Built at compile time. The counters advance as k ascends, so each id depends on all smaller keys
// of its kind, and another loop order would move the bitmaps. For k 1 both counters are still 0,
// so tables 1 and 4 both take 7605, at 36, 35 and at 31, 30.
constexpr LongTables MakeLongTables() {
  LongTables t{};
  uint32_t back[4] = {}, front[4] = {}, n3 = 0;
  for (uint32_t k = 0; k < 256; ++k) {
    const PathPrint print = PrintOf(k);
    const PrintPlaces& at = kPrintPlaces[print];
    if (LargeWithoutC(k)) {
      // Cycles through 7687 to 7702. Table 1 keeps its zeroed entry for such a key, so the two
      // tables never both add a layer.
      t.t3[k] = PATHENTRY{7687 + n3++ % 16, at.backX, at.backY, 3};
    } else if (k == 0) {
      // A4 portrait on thick paper, whose places are fixed.
      t.t1[k] = PATHENTRY{7603, 80, 44, 3};
    } else {
      t.t1[k] = PATHENTRY{Table1Id(print, back[print]++), at.backX, at.backY, 3};
    }
    // Unlike tables 1 and 3, table 4 has an entry for every key.
    t.t4[k] = k == 0 ? PATHENTRY{7703, 35, 53, 3} : PATHENTRY{Table4Id(print, front[print]++), at.frontX, at.frontY, 3};
  }
  return t;
}
constexpr LongTables kLong = MakeLongTables();

// The family has to stay within 0 to 3 to fit its two bits of the long key. Other papers count as
// large and get kPathNone, which drops tables 1, 3 and 4 but leaves the tables with other keys.
uint32_t FamilyOf(uint32_t paper, uint32_t* large) {
  switch (paper) {
    case 1: *large = 0; return 2;
    case 3: *large = 1; return 2;
    case 8: *large = 1; return 0;
    case 9: *large = 0; return 0;
    case 12: *large = 1; return 1;
    case 13: *large = 0; return 1;
    case 257: case 282: *large = 1; return 3;
    case 258: case 283: *large = 0; return 3;
    default: *large = 1; return kPathNone;
  }
}

}  // namespace

const PATHENTRY* PIC_PathTable(uint32_t n) {
  switch (n) {
    case 0: return kTable0;
    case 1: return kLong.t1;
    case 2: return kTable2;
    case 3: return kLong.t3;
    case 4: return kLong.t4;
    case 5: return kTable5;
    case 6: return kTable6;
    case 7: return kTable7;
    default: return nullptr;
  }
}

int PIC_ReadPathSettings(HWND dialog, PATHSETTINGS* out) {
  // Runs in step with fields below: the setting at position i goes to the field at position i.
  const DDMID ids[8] = {7, 328, 8, 342, 343, 437, 1329, 445};
  uint32_t* fields[8] = {&out->orientation, &out->v328, &out->paper, &out->v342,
                         &out->v343,        &out->v437, &out->v1329, &out->v445};
  for (int i = 0; i < 8; ++i)
    if (!PIC_WorkingValue(dialog, ids[i], fields[i])) return kPicNoSetting;
  return kPicOk;
}

PATHCODES PIC_PathCodes(const PATHSETTINGS& s) {
  PATHCODES c{};
  c.family = FamilyOf(s.paper, &c.large);
  // Large papers take a from the orientation, c as its opposite and b from 328. Small papers take
  // both a and b from the orientation and c from 328.
  if (c.large != 0) {
    c.a = s.orientation == 1 ? 1 : 0;
    c.c = c.a != 0 ? 0 : 1;
    c.b = s.v328 != 1 ? 1 : 0;
  } else {
    c.a = c.b = s.orientation != 1 ? 1 : 0;
    c.c = s.v328 != 1 ? 1 : 0;
  }
  // Values outside 1 to 3 become 0, which keeps d within its two bits of the key.
  c.d = s.v437 >= 1 && s.v437 <= 3 ? s.v437 : 0;
  c.e = s.v342 == 1 || s.v342 == 2 ? s.v342 : 0;
  // f stays 0 while 343 is 0. Otherwise 445 values 0, 2 and 1 become 1, 2 and 3, in that order.
  if (s.v343 != 0) c.f = s.v445 == 0 ? 1 : s.v445 == 2 ? 2 : s.v445 == 1 ? 3 : 0;
  c.g = s.v1329 != 0 ? 1 : 0;
  return c;
}

void PIC_PathKeys(const PATHCODES& c, uint32_t keys[5]) {
  keys[0] = 4 * c.g + 2 * c.large + c.a;
  // Puts the codes at the bit places the long tables are built for. Paper 12 has family 1 and
  // large 1; with g 0, b 0, c 0 and d 2 the key is 32 + 16 + 2 = 50.
  keys[1] = c.family == kPathNone ? kPathNone : ((((8 * c.g + 2 * c.family + c.large) * 2 + c.b) * 2 + c.c) * 4 + c.d);
  keys[2] = c.g == 1 && c.large == 1 && c.c == 1 ? 0 : kPathNone;
  keys[3] = 6 * c.large + 3 * c.a + c.e;
  keys[4] = 8 * c.large + 4 * c.a + c.f;
}

// Takes at most one entry from each table, so eight places are enough. The tables are visited from
// 0 to 7, and that order becomes the drawing order.
uint32_t PIC_CollectPathLayers(const uint32_t keys[5], PATHENTRY out[8]) {
  // Table n is keyed by keys[kKeyOf[n]] and holds kSizes[n] entries.
  static constexpr uint32_t kKeyOf[8] = {0, 1, 0, 1, 1, 2, 3, 4};
  static constexpr uint32_t kSizes[8] = {8, 256, 8, 256, 256, 1, 12, 16};
  uint32_t n = 0;
  for (uint32_t t = 0; t < 8; ++t) {
    const uint32_t key = keys[kKeyOf[t]];
    // kPathNone leaves a table out, and the size test keeps any other key inside it.
    if (key == kPathNone || key >= kSizes[t]) continue;
    const PATHENTRY& e = PIC_PathTable(t)[key];
    if (e.bitmapId != 0) out[n++] = e;
  }
  return n;
}

int PIC_PathSource(const RSM_Module* instance, HWND dialog, int32_t controlId, void** table, HPALETTE* palette) {
  if (table == nullptr || palette == nullptr) return kPicNoArgument;
  *table = nullptr;
  PATHSETTINGS s{};
  if (PIC_ReadPathSettings(dialog, &s) != kPicOk) return kPicNoSetting;
  uint32_t keys[5];
  PIC_PathKeys(PIC_PathCodes(s), keys);
  PATHENTRY layers[8];
  const uint32_t count = PIC_CollectPathLayers(keys, layers);
  const HWND control = GetDlgItem(dialog, controlId);
  BITMAPENTRY* made = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    // Sources 1 and 3 load from the caller's module, other values from the common resource module.
    const RSM_Module* from = layers[i].source == 1 || layers[i].source == 3 ? instance : sys_GetResourceModule();
    HBITMAP bitmap = 0;
    if (PIC_LoadResBitmap(from, control, int32_t(layers[i].bitmapId), palette, &bitmap) != kPicOk) continue;
    if (PIC_AppendLayer(&made, bitmap, layers[i].x, layers[i].y) != kPicOk) {
      // The bitmap was not taken by the table, so it is deleted on its own before the table
      // releases the earlier ones.
      DeleteObject(bitmap);
      PIC_FreeBitmapTable(made);
      return kPicNoMemory;
    }
  }
  // A layer that did not load leaves the others standing; without any
  // there is no picture.
  if (made == nullptr) return kPicMissing;
  *table = made;
  return kPicOk;
}
