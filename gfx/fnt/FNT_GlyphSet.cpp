// Glyph sets of the device fonts: the resource's set parsed run by run into
// the engine's record, and the choice of set by the font's character set.
#include "gfx/fnt/FNT_GlyphSet.h"

#include <cstddef>

#include "gfx/fnt/FNT_Globals.h"
#include "platform/gdi/Gdi.h"
#include "settings/lib/SYS_Lib.h"

namespace {

constexpr uint32_t kSetHeaderBytes = 16, kRunBytes = 8, kHandleBytes = 4;
constexpr uint64_t kCodeSpace = 0x10000;

uint32_t SetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t SetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

FD_GLYPHSET* fnt_BuildGlyphSet(const uint8_t* resource, uint32_t size) {
  if (resource == nullptr || size < kSetHeaderBytes) return nullptr;
  const uint32_t claimed = SetU32(resource), accel = SetU32(resource + 4);
  const uint32_t glyphs = SetU32(resource + 8), runs = SetU32(resource + 12);
  // Dividing the room left by the run size avoids a product that could wrap in 32 bits: a 40-byte
  // resource has 24 bytes after its header, so at most 3 runs pass. The loop below relies on this
  // and reads the runs without further checks.
  if (claimed > size || runs > (size - kSetHeaderBytes) / kRunBytes) return nullptr;
  const uint8_t* run = resource + kSetHeaderBytes;
  uint64_t total = 0;
  for (uint32_t r = 0; r < runs; ++r) {
    const uint16_t low = SetU16(run + r * kRunBytes), count = SetU16(run + r * kRunBytes + 2);
    // The sum may equal 0x10000, since a run may end on the last code: low 0xFFFF with count 1
    // passes, with count 2 it is refused.
    if (low + uint64_t{count} > kCodeSpace) return nullptr;
    total += count;
  }
  const uint64_t handlesAt = kSetHeaderBytes + uint64_t{runs} * kRunBytes;
  // With 2 runs the handles start at 16 + 16 = 32, so 5 glyphs need 52 bytes. The match with the
  // header's count also means the handles written below are exactly those the runs point at.
  if (total != glyphs || handlesAt + total * kHandleBytes > size) return nullptr;

  // The engine's structure already declares one run at its end, so an empty set still reserves
  // that one and the block is never smaller than the structure.
  const uint64_t head = offsetof(FD_GLYPHSET, awcrun) + uint64_t{runs == 0 ? 1 : runs} * sizeof(WCRUN);
  const uint64_t bytes = head + total * sizeof(HGLYPH);
  if (bytes > UINT32_MAX) return nullptr;
  auto* set = static_cast<FD_GLYPHSET*>(EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(bytes), 0));
  if (set == nullptr) return nullptr;
  set->cjThis = static_cast<ULONG>(bytes);
  set->flAccel = accel;
  set->cGlyphsSupported = glyphs;
  set->cRuns = runs;
  auto* handles = reinterpret_cast<HGLYPH*>(reinterpret_cast<uint8_t*>(set) + head);
  const uint8_t* from = resource + handlesAt;
  for (uint64_t i = 0; i < total; ++i) handles[i] = SetU32(from + i * kHandleBytes);
  // Each run takes the handles that follow the previous run's: runs of 3 and 2 glyphs point at
  // handles 0 and 3.
  HGLYPH* next = handles;
  for (uint32_t r = 0; r < runs; ++r) {
    WCRUN& w = set->awcrun[r];
    w.wcLow = SetU16(run + r * kRunBytes);
    w.cGlyphs = SetU16(run + r * kRunBytes + 2);
    w.phg = next;
    next += w.cGlyphs;
  }
  return set;
}

FD_GLYPHSET* fnt_FindFontResource(DEVFONT* font) {
  IFIMETRICS* ifi = fnt_FontIfi(font);
  if (ifi == nullptr) return nullptr;
  if (ifi->jWinCharSet != SHIFTJIS_CHARSET) return fnt_SharedGlyphSet();
  // The lock is held from the test of the slot until it is filled, so two threads cannot both
  // build a set and lose one of them.
  fnt_EnterFontLock();
  FD_GLYPHSET** slot = fnt_ResourceGlyphSetSlot();
  if (*slot == nullptr) {
    // A missing or refused resource is looked for again next time.
    ULONG size = 0;
    const RSM_Module* module = sys_GetResourceModule();
    const void* data = module == nullptr ? nullptr
                                         : EngFindResource(module, kFntGlyphSetResourceName,
                                                           kFntGlyphSetResourceType, &size);
    if (data != nullptr) *slot = fnt_BuildGlyphSet(static_cast<const uint8_t*>(data), size);
  }
  // The slot keeps ownership: callers must not free the set, and it stays valid until
  // fnt_FreeGlobals.
  FD_GLYPHSET* set = *slot;
  fnt_LeaveFontLock();
  return set;
}
