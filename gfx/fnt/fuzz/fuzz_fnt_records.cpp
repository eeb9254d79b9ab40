// Font metrics records and glyph-set resources from arbitrary bytes.  The
// first byte chooses: bit 0 a glyph-set resource instead of a record, bit 1
// the double-byte ANSI code page 932 instead of 1252.  A record is read
// through the width reader whatever it holds, and when it makes a device
// font, through the font's widths, names and kerning table too; a glyph
// set's runs are walked to their last handle.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/fnt/FNT_DeviceFont.h"
#include "gfx/fnt/FNT_GlyphSet.h"
#include "platform/codepage/CodePage.h"

namespace {

volatile uint32_t g_sink;

void WalkRecord(const uint8_t* data, uint32_t size) {
  if (size >= kFntHeaderAt) {
    FNT_WIDTHREADER reader;
    fnt_WidthReaderInit(data + kFntHeaderAt, &reader, size - kFntHeaderAt);
    for (uint32_t code = 0; code < 0x600; code += 3) g_sink += static_cast<uint16_t>(fnt_CharWidth(&reader, static_cast<uint16_t>(code)));
  }
  PDEV_HEAP* heap = pdh_Create(1024);
  DEVFONT* font = fnt_BuildDeviceFont(heap, data, size);
  if (font != nullptr) {
    for (uint32_t code = 0; code < 0x10000; code += 97) g_sink += fnt_GlyphWidth(font, static_cast<uint16_t>(code));
    const IFIMETRICS* ifi = fnt_FontIfi(font);
    for (const char16_t* t = GDI_IfiText(ifi, ifi->dpwszFaceName); *t != 0; ++t) g_sink += *t;
    for (const char16_t* t = GDI_IfiText(ifi, ifi->dpwszFamilyName); *t != 0; ++t) g_sink += *t;
    for (const FD_KERNINGPAIR* k = fnt_FontKernPairs(font); k != nullptr && k->wcFirst != 0; ++k) g_sink += k->wcSecond;
  }
  pdh_Destroy(heap);
}

void WalkGlyphSet(const uint8_t* data, uint32_t size) {
  FD_GLYPHSET* set = fnt_BuildGlyphSet(data, size);
  if (set == nullptr) return;
  for (ULONG r = 0; r < set->cRuns; ++r)
    for (uint16_t g = 0; g < set->awcrun[r].cGlyphs; ++g) g_sink += set->awcrun[r].phg[g];
  EngFreeMem(set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x10000) return 0;
  CP_SetAnsiCodePage((data[0] & 2) != 0 ? 932 : 1252);
  // An exact copy, so that a read one past the end is caught.
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const auto n = static_cast<uint32_t>(bytes.size());
  if ((data[0] & 1) != 0) WalkGlyphSet(bytes.data(), n);
  else WalkRecord(bytes.data(), n);
  return 0;
}
