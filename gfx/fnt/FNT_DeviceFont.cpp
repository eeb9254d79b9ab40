// Device fonts built from font metrics records: the block's layout, the
// single-byte widths, the engine's metrics with their names and
// simulations, and the kerning pairs in Unicode.
#include "gfx/fnt/FNT_DeviceFont.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gfx/lib/GFX_Lib.h"
#include "platform/codepage/CodePage.h"
#include "platform/gdi/Gdi.h"

namespace {

// IFIMETRICS constants of every device font.
constexpr FLONG kIfiInfo = 0x82010;
constexpr FLONG kIfiFixedPitch = FM_INFO_OPTICALLY_FIXED_PITCH | FM_INFO_CONSTANT_WIDTH;
constexpr FLONG kIfiDbcsFixedPitch = FM_INFO_DBCS_FIXED_PITCH | FM_INFO_OPTICALLY_FIXED_PITCH;
constexpr uint16_t kIfiType = 2;
constexpr uint16_t kDefaultWeight = 400, kMaxWeight = 1000, kBoldWeightStep = 300;
constexpr FWORD kHighStrikeoutAscent = 880;
constexpr uint8_t kVariablePitch = 2, kFixedPitch = 1;
constexpr BYTE kPanoseFixedProportion = 9;
constexpr uint32_t kSimulations = 3;
constexpr UINT kLatinCodePage = 1252;
// The Shift-JIS fonts' characters, whatever the record says.
constexpr uint8_t kSjisBreak = 0x20, kSjisDefault = 0xA5;
constexpr WCHAR kSjisDefaultUnicode = 0xFF65, kSjisLastUnicode = 0xFFE5;

// These sets mix one-byte and two-byte characters. The answer halves the width of a font without
// an extent table and picks the fixed-pitch flags in the metrics.
bool IsDbcsCharSet(uint8_t set) {
  return set == SHIFTJIS_CHARSET || set == HANGEUL_CHARSET || set == GB2312_CHARSET || set == CHINESEBIG5_CHARSET;
}

// Zero in the low four bits means fixed pitch in the record. The metrics code these bits
// differently, so FillIfiMetrics replaces them and keeps the upper four: 0x30 becomes 0x31
// (fixed), 0x31 becomes 0x32 (variable).
bool IsFixedPitch(const FNT_RECORDINFO& r) { return (r.pitchAndFamily & 0x0F) == 0; }

// The sum is formed in 64 bits, so adding to - 1 cannot wrap before the division; 13 aligned to 8
// gives 20 / 8 * 8 = 16. The result is cut to 32 bits.
uint32_t AlignUp(uint64_t v, uint32_t to) { return static_cast<uint32_t>((v + to - 1) / to * to); }

// A name's room behind the metrics: its characters and zero, to 4 bytes.
uint32_t NameBytes(uint32_t chars) { return (2 * chars + 5) & ~3u; }

// The Latin page's characters of the 256 bytes, converted once; a byte the
// page leaves undefined stands for itself, as the system's own table has it.
struct LatinTable {
  WCHAR chars[256];
  WCHAR lowest, highest;
};

const LatinTable& Latin() {
  static const LatinTable table = [] {
    LatinTable t{};
    // Starts at the top of the range so that the first character converted replaces it; highest
    // starts at zero from the braces above.
    t.lowest = 0xFFFF;
    for (unsigned b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      WCHAR w = 0;
      t.chars[b] = MultiByteToWideChar(kLatinCodePage, 0, &c, 1, &w, 1) == 1 ? w : static_cast<WCHAR>(b);
      t.lowest = std::min(t.lowest, t.chars[b]);
      t.highest = std::max(t.highest, t.chars[b]);
    }
    return t;
  }();
  return table;
}

// The characters of single bytes in one code page, each byte converted at
// most once: a kerning table names few characters many times.
class ByteChars {
 public:
  // Both markers are negative and so lie outside the range of a WCHAR, which lets one int32_t per
  // byte hold either a character or its state. A failed conversion is remembered too and not tried
  // again.
  explicit ByteChars(UINT codePage) : codePage_(codePage) { known_.fill(kUnknown); }
  // False for a byte the code page has no character for.
  bool Of(uint8_t byte, WCHAR* out) {
    if (known_[byte] == kUnknown) {
      const char c = static_cast<char>(byte);
      WCHAR w = 0;
      known_[byte] = MultiByteToWideChar(codePage_, 0, &c, 1, &w, 1) == 1 ? w : kNone;
    }
    *out = static_cast<WCHAR>(known_[byte]);
    // On false, out has received 0xFFFF, the low half of kNone, so the caller must test the result
    // before using the character.
    return known_[byte] != kNone;
  }

 private:
  static constexpr int32_t kUnknown = -2, kNone = -1;
  UINT codePage_;
  std::array<int32_t, 256> known_;
};

struct FntNames {
  char16_t face[kFntNameChars + 1];
  char16_t family[kFntNameChars + 1];
  uint32_t faceChars, familyChars;
};

void ConvertNames(const FNT_RECORDINFO& r, FntNames* n) {
  sys_AnsiToWide(r.face, n->face, kFntNameChars + 1);
  sys_AnsiToWide(r.family, n->family, kFntNameChars + 1);
  // The lengths count characters, not bytes; Layout and FillIfiMetrics double them where they need
  // bytes.
  n->faceChars = static_cast<uint32_t>(CP_WideLength(n->face));
  n->familyChars = static_cast<uint32_t>(CP_WideLength(n->family));
}

uint16_t ExtentWidth(FNT_WIDTHREADER* reader, uint8_t code) {
  // A negative width from the reader counts as zero in the table, while fnt_GlyphWidth answers the
  // same case with the average width.
  const int16_t w = fnt_CharWidth(reader, code);
  return w < 0 ? 0 : static_cast<uint16_t>(w);
}

// Every code gets the default character's width, then the record's own
// codes theirs; without an extent table every code gets the maximum width,
// half of it in the double-byte sets (whose single bytes are half width).
void SingleByteWidths(const FNT_RECORDINFO& r, FNT_WIDTHREADER* reader, uint16_t widths[256]) {
  if (r.extentAt == 0) {
    const uint16_t w = IsDbcsCharSet(r.charSet) ? r.maximumWidth / 2 : r.maximumWidth;
    std::fill(widths, widths + 256, w);
    return;
  }
  // The record stores its default character as a distance from the first one: first 0x20 with
  // offset 0x0E means code 0x2E.
  const uint8_t defaultChar = static_cast<uint8_t>(r.first + r.defaultOffset);
  std::fill(widths, widths + 256, ExtentWidth(reader, defaultChar));
  // The counter is wider than a byte, so the loop also ends when the last code is 255. It runs
  // after the fill because it overwrites part of it.
  for (unsigned c = r.first; c <= r.last; ++c) widths[c] = ExtentWidth(reader, static_cast<uint8_t>(c));
}

// The pairs in Unicode through the code page of the font's character set.
// A pair with a byte the code page has no character for can never occur
// in text, so it is left out.
std::vector<FD_KERNINGPAIR> KerningPairs(const uint8_t* data, const FNT_RECORDINFO& r) {
  std::vector<FD_KERNINGPAIR> pairs;
  if (r.kerningAt == 0) return pairs;
  // The default and symbol sets name no code page of their own to convert through, so their pairs
  // are read as ANSI.
  const uint8_t set = r.charSet == DEFAULT_CHARSET || r.charSet == SYMBOL_CHARSET ? ANSI_CHARSET : r.charSet;
  CHARSETINFO info{};
  // With TCI_SRCCHARSET the first argument carries the character set's value itself, not an
  // address, hence the cast from integer to pointer.
  TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<uintptr_t>(set)), &info, TCI_SRCCHARSET);
  ByteChars chars(info.ciACP);
  for (uint16_t i = 0; i < r.pairCount; ++i) {
    uint8_t a = 0, b = 0;
    int16_t amount = 0;
    fnt_KerningPair(data, r, i, &a, &b, &amount);
    WCHAR wa = 0, wb = 0;
    // Both bytes need a character, so the result can be shorter than pairCount. The builder
    // therefore takes the font's pair count from the vector and not from the record.
    if (chars.Of(a, &wa) && chars.Of(b, &wb)) pairs.push_back(FD_KERNINGPAIR{wa, wb, amount});
  }
  return pairs;
}

// The block holds, in this order, the DEVFONT, the metrics with names and simulations, the kerning
// pairs and a copy of the record. Offsets count from the start of the block, except simAt, which
// counts from the start of the metrics.
struct FntLayout {
  uint32_t ifiAt, faceBytes, familyBytes, simAt, ifiBytes;
  uint32_t kernAt, kernBytes, recordAt, total;
};

bool Layout(const FntNames& n, size_t pairs, uint32_t recordSize, FntLayout* l) {
  l->ifiAt = AlignUp(sizeof(DEVFONT), alignof(IFIMETRICS));
  l->faceBytes = NameBytes(n.faceChars);
  l->familyBytes = NameBytes(n.familyChars);
  // The simulations hold offsets of pointer width: they start on a pointer's alignment.
  l->simAt = AlignUp(sizeof(IFIMETRICS) + uint64_t{l->faceBytes} + l->familyBytes, alignof(FONTSIM));
  l->ifiBytes = l->simAt + static_cast<uint32_t>(sizeof(FONTSIM) + kSimulations * sizeof(FONTDIFF));
  const uint64_t kernAt = uint64_t{l->ifiAt} + l->ifiBytes;
  // Zero stands for a font without pairs, and fnt_FontKernPairs tests for it. It cannot be a real
  // position, since the DEVFONT lies at the start of the block.
  l->kernAt = pairs != 0 ? static_cast<uint32_t>(kernAt) : 0;
  // One entry more than there are pairs, for the zero entry that ends the list: three pairs take
  // four entries.
  l->kernBytes = pairs != 0 ? static_cast<uint32_t>((pairs + 1) * sizeof(FD_KERNINGPAIR)) : 0;
  const uint64_t recordAt = kernAt + l->kernBytes;
  const uint64_t total = recordAt + recordSize;
  // The total is compared while still in 64 bits; narrowed first, a block too large would pass as
  // a small one.
  if (total > UINT32_MAX) return false;
  l->recordAt = static_cast<uint32_t>(recordAt);
  l->total = static_cast<uint32_t>(total);
  return true;
}

// Copies the base font's values and changes only what the style affects, so the metrics read here
// must already be filled in. Bold turns weight 400 into 700 and panose weight 5 into 6, and widens
// both widths by one unit.
FONTDIFF Simulation(const IFIMETRICS& ifi, bool bold, bool italic) {
  FONTDIFF d{};
  d.bWeight = ifi.panose.bWeight;
  d.usWinWeight = ifi.usWinWeight;
  d.fsSelection = ifi.fsSelection;
  d.fwdAveCharWidth = ifi.fwdAveCharWidth;
  d.fwdMaxCharInc = ifi.fwdMaxCharInc;
  d.ptlCaret = ifi.ptlCaret;
  if (bold) {
    d.bWeight = static_cast<BYTE>(d.bWeight + 1);
    d.fsSelection |= FM_SEL_BOLD;
    d.usWinWeight = static_cast<uint16_t>(d.usWinWeight + kBoldWeightStep);
    d.fwdAveCharWidth = static_cast<FWORD>(d.fwdAveCharWidth + 1);
    d.fwdMaxCharInc = static_cast<FWORD>(d.fwdMaxCharInc + 1);
  }
  if (italic) {
    d.fsSelection |= FM_SEL_ITALIC;
    // Replaces the caret copied from the base font, even where that one was already slanted.
    d.ptlCaret = POINTL{1, 3};
  }
  return d;
}

// Expects zeroed memory behind ifi: the selection flags are added with |=, and the ends of the
// names are not written. The widths must be complete, because the average may be computed from
// them.
void FillIfiMetrics(const FNT_RECORDINFO& r, const uint16_t widths[256], const FntNames& n, const FntLayout& l,
                    uint32_t kernCount, IFIMETRICS* ifi) {
  auto* block = reinterpret_cast<uint8_t*>(ifi);
  ifi->cjThis = l.ifiBytes;
  ifi->dpwszFaceName = sizeof(IFIMETRICS);
  ifi->dpwszFamilyName = ifi->dpwszFaceName + l.faceBytes;
  // Style and unique names are the empty text at the family name's end.
  ifi->dpwszStyleName = ifi->dpwszUniqueName = ifi->dpwszFamilyName + 2 * static_cast<PTRDIFF>(n.familyChars);
  // Only the characters are copied; the closing zero is the block's own zeroed memory, for which
  // NameBytes left room.
  std::memcpy(block + ifi->dpwszFaceName, n.face, 2 * n.faceChars);
  std::memcpy(block + ifi->dpwszFamilyName, n.family, 2 * n.familyChars);
  ifi->flInfo = kIfiInfo;
  ifi->fsType = kIfiType;
  ifi->jWinCharSet = r.charSet;
  const bool fixed = IsFixedPitch(r);
  ifi->jWinPitchAndFamily = static_cast<BYTE>((r.pitchAndFamily & 0xF0) | (fixed ? kFixedPitch : kVariablePitch));
  // A weight of 0 or above 1000 is replaced by 400; 1000 itself is kept.
  ifi->usWinWeight = r.weight == 0 || r.weight > kMaxWeight ? kDefaultWeight : r.weight;
  if (fixed) ifi->flInfo |= IsDbcsCharSet(r.charSet) ? kIfiDbcsFixedPitch : kIfiFixedPitch;
  if (r.underline != 0) ifi->fsSelection |= FM_SEL_UNDERSCORE;
  if (r.strikeOut != 0) ifi->fsSelection |= FM_SEL_STRIKEOUT;

  const EXTTEXTMETRIC& e = r.etm;
  ifi->fwdUnitsPerEm = kFntUnitsPerEm;
  ifi->fwdLowestPPEm = e.etmMinScale;
  const FWORD ascent = static_cast<FWORD>(r.ascent);
  ifi->fwdWinAscender = ifi->fwdMacAscender = ifi->fwdTypoAscender = ascent;
  // The em is the ascent without the internal leading, plus the descent.
  const FWORD descent = static_cast<FWORD>(r.internalLeading - r.ascent + kFntUnitsPerEm);
  // The Win descender is a positive distance below the baseline, while the Mac and typographic
  // ones are the same distance negated.
  ifi->fwdWinDescender = descent;
  ifi->fwdMacDescender = ifi->fwdTypoDescender = static_cast<FWORD>(-descent);
  // Only external leading beyond the internal leading becomes a line gap: 200 against 50 gives
  // 150, and 50 against 200 gives 0 instead of a negative gap.
  ifi->fwdMacLineGap = ifi->fwdTypoLineGap =
      static_cast<FWORD>(std::max(0, int32_t{r.externalLeading} - int32_t{r.internalLeading}));
  int32_t average = r.averageWidth;
  // A record without an average gets the mean width of its own codes, rounded to nearest by adding
  // half the count: a sum of 10 over 4 codes gives (10 + 2) / 4 = 3.
  if (average == 0) {
    const int32_t count = r.last - r.first + 1;
    int32_t sum = 0;
    for (unsigned c = r.first; c <= r.last; ++c) sum += widths[c];
    average = (sum + count / 2) / count;
  }
  ifi->fwdAveCharWidth = static_cast<FWORD>(average);
  // Keeps the maximum from falling below the average when the record's maximum is smaller.
  ifi->fwdMaxCharInc = static_cast<FWORD>(std::max<int32_t>(r.maximumWidth, average));
  ifi->fwdSubscriptYSize = e.etmSubScriptSize;
  ifi->fwdSubscriptYOffset = e.etmSubScript;
  ifi->fwdSuperscriptYSize = e.etmSuperScriptSize;
  ifi->fwdSuperscriptYOffset = e.etmSuperScript;
  ifi->fwdUnderscoreSize = e.etmUnderlineWidth;
  // Places the underscore half its thickness below the baseline: 50 units thick gives -25.
  ifi->fwdUnderscorePosition = static_cast<FWORD>(-(e.etmUnderlineWidth / 2));
  ifi->fwdStrikeoutSize = e.etmStrikeOutWidth;
  // Half the lower-case ascent, or a quarter when that ascent is above 880: 880 gives 440, but 900
  // gives 225.
  ifi->fwdStrikeoutPosition =
      static_cast<FWORD>(e.etmLowerCaseAscent / (e.etmLowerCaseAscent > kHighStrikeoutAscent ? 4 : 2));
  ifi->fwdCapHeight = e.etmCapHeight;
  ifi->fwdXHeight = e.etmXHeight;

  ifi->chFirstChar = r.first;
  ifi->chLastChar = r.last;
  if (r.charSet == SHIFTJIS_CHARSET) {
    ifi->chDefaultChar = kSjisDefault;
    ifi->chBreakChar = kSjisBreak;
    ifi->wcDefaultChar = kSjisDefaultUnicode;
    ifi->wcBreakChar = kSjisBreak;
    ifi->wcFirstChar = 0;
    ifi->wcLastChar = kSjisLastUnicode;
  } else {
    // Outside Shift-JIS the default and break characters are distances from the first code. Their
    // Unicode values come from the Latin table even for the other double-byte sets.
    ifi->chDefaultChar = static_cast<BYTE>(r.first + r.defaultOffset);
    ifi->chBreakChar = static_cast<BYTE>(r.first + r.breakOffset);
    ifi->wcDefaultChar = Latin().chars[ifi->chDefaultChar];
    ifi->wcBreakChar = Latin().chars[ifi->chBreakChar];
    ifi->wcFirstChar = Latin().lowest;
    ifi->wcLastChar = Latin().highest;
  }
  ifi->ptlBaseline = POINTL{1, 0};
  ifi->ptlAspect = POINTL{r.horzRes, r.vertRes};
  ifi->lItalicAngle = e.etmSlant;
  ifi->ptlCaret = e.etmSlant != 0 ? POINTL{1, 2} : POINTL{0, 1};
  // Built from the ascender, descender and maximum width set above; the bottom is negative for a
  // positive descent because y grows upwards here.
  ifi->rclFontBox = RECTL{0, ifi->fwdTypoAscender, ifi->fwdMaxCharInc, ifi->fwdTypoDescender};
  std::memcpy(ifi->achVendId, "Unkn", 4);
  ifi->cKerningPairs = kernCount;
  if ((r.pitchAndFamily & 0xF0) != 0) ifi->panose.bFamilyType = ifi->panose.bSerifStyle = 1;
  // Weight 400 gives 5 and 1000 gives 11.
  ifi->panose.bWeight = static_cast<BYTE>(ifi->usWinWeight / 100 + 1);
  ifi->panose.bProportion = fixed ? kPanoseFixedProportion : 0;

  ifi->dpFontSim = l.simAt;
  auto* sim = reinterpret_cast<FONTSIM*>(block + l.simAt);
  // These offsets count from the FONTSIM, whereas dpFontSim counts from the start of the metrics.
  sim->dpBold = sizeof(FONTSIM);
  sim->dpItalic = sim->dpBold + sizeof(FONTDIFF);
  sim->dpBoldItalic = sim->dpItalic + sizeof(FONTDIFF);
  auto* diffs = reinterpret_cast<uint8_t*>(sim);
  // Must come after the weights, widths, selection flags and caret are final, since each
  // simulation starts as a copy of them.
  const FONTDIFF faces[kSimulations] = {Simulation(*ifi, true, false), Simulation(*ifi, false, true),
                                        Simulation(*ifi, true, true)};
  std::memcpy(diffs + sim->dpBold, &faces[0], sizeof(FONTDIFF));
  std::memcpy(diffs + sim->dpItalic, &faces[1], sizeof(FONTDIFF));
  std::memcpy(diffs + sim->dpBoldItalic, &faces[2], sizeof(FONTDIFF));
}

}  // namespace

IFIMETRICS* fnt_FontIfi(DEVFONT* font) {
  return font == nullptr ? nullptr : reinterpret_cast<IFIMETRICS*>(reinterpret_cast<uint8_t*>(font) + font->ifiAt);
}

FD_KERNINGPAIR* fnt_FontKernPairs(DEVFONT* font) {
  return font == nullptr || font->kernAt == 0
             ? nullptr
             : reinterpret_cast<FD_KERNINGPAIR*>(reinterpret_cast<uint8_t*>(font) + font->kernAt);
}

const uint8_t* fnt_FontRecord(const DEVFONT* font) {
  return font == nullptr ? nullptr : reinterpret_cast<const uint8_t*>(font) + font->recordAt;
}

// Returns one heap block holding the whole font, or null when the heap is null, the record is
// rejected, the size exceeds 32 bits, memory runs out or reading the widths fails. The pairs and
// names are converted before allocation because their sizes decide the layout.
DEVFONT* fnt_BuildDeviceFont(PDEV_HEAP* heap, const uint8_t* data, uint32_t size) {
  FNT_RECORDINFO info;
  if (heap == nullptr || fnt_ReadRecordInfo(data, size, &info) != 0) return nullptr;
  FntNames names{};
  ConvertNames(info, &names);
  const std::vector<FD_KERNINGPAIR> pairs = KerningPairs(data, info);
  FntLayout layout{};
  if (!Layout(names, pairs.size(), size, &layout)) return nullptr;
  auto* block = static_cast<uint8_t*>(pdh_Alloc(heap, layout.total));
  if (block == nullptr) return nullptr;
  auto* font = reinterpret_cast<DEVFONT*>(block);
  font->version = kDevFontVersion;
  font->totalSize = layout.total;
  font->ifiAt = layout.ifiAt;
  font->kernCount = static_cast<uint32_t>(pairs.size());
  font->kernAt = layout.kernAt;
  font->recordSize = size;
  font->recordAt = layout.recordAt;
  font->etm = info.etm;

  uint8_t* record = block + layout.recordAt;
  std::memcpy(record, data, size);
  // The reader is set up over the block's own copy of the record, not over the caller's data, so
  // the copy has to be made first.
  font->readerValid = fnt_WidthReaderInit(record + kFntHeaderAt, &font->reader, size - kFntHeaderAt) == 0;
  // The order matters: the widths come through the reader, and the metrics may average the widths.
  SingleByteWidths(info, &font->reader, font->widths);
  FillIfiMetrics(info, font->widths, names, layout, font->kernCount, fnt_FontIfi(font));
  // Adds up the parts again as they were written, to be compared below with the size the layout
  // promised.
  uint64_t end = uint64_t{layout.ifiAt} + fnt_FontIfi(font)->cjThis;
  if (!pairs.empty()) {
    // The zero entry after the pairs is already there: the block is zeroed.
    std::memcpy(block + layout.kernAt, pairs.data(), pairs.size() * sizeof(FD_KERNINGPAIR));
    end += layout.kernBytes;
  }
  end += size;
  // The reader's failure mark is tested only now, after the width table has been read through it;
  // a failure gives the block back instead of returning a partly filled font.
  if (end != layout.total || font->reader.failed != 0) {
    pdh_Free(heap, block);
    return nullptr;
  }
  return font;
}

// Takes 16-bit codes, so it asks the reader and not the 256-entry table. A negative width is
// answered with the average width. The font must not be null, unlike in the accessors above.
int32_t fnt_GlyphWidth(DEVFONT* font, uint16_t code) {
  const int16_t w = fnt_CharWidth(&font->reader, code);
  return w < 0 ? fnt_FontIfi(font)->fwdAveCharWidth : w;
}
