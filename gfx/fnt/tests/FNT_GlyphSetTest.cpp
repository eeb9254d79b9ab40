// Glyph sets: the Shift-JIS set built from a glyph-set resource written
// here from its layout, resources that lie about their counts, the set read
// once however often (and from however many threads) it is asked for, and
// the shared set of the single-byte fonts.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gfx/fnt/FNT_Globals.h"
#include "gfx/fnt/FNT_GlyphSet.h"
#include "gfx/fnt/tests/FNT_TestFonts.h"
#include "platform/codepage/CodePage.h"
#include "settings/lib/SYS_Lib.h"

namespace {

struct Run {
  uint16_t low;
  std::vector<uint32_t> handles;
};

// A resource in its stored layout: header, runs, then every run's handles.
std::vector<uint8_t> Resource(const std::vector<Run>& runs, uint32_t flags = 0) {
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  uint32_t glyphs = 0;
  for (const Run& r : runs) glyphs += static_cast<uint32_t>(r.handles.size());
  u32(static_cast<uint32_t>(16 + 8 * runs.size() + 4 * glyphs));
  u32(flags);
  u32(glyphs);
  u32(static_cast<uint32_t>(runs.size()));
  for (const Run& r : runs) {
    u16(r.low);
    u16(static_cast<uint32_t>(r.handles.size()));
    u32(0xDEADBEEF);  // the stored handle pointer means nothing here
  }
  for (const Run& r : runs)
    for (uint32_t h : r.handles) u32(h);
  return b;
}

const std::vector<Run> kSjisRuns = {{0x20, {0x20, 0x21, 0x22}}, {0x3000, {0x8140, 0x8141}}, {0xFF61, {0xA1}}};

void Patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(FntGlyphSet, BuiltFromTheResourcesRuns) {
  const std::vector<uint8_t> bytes = Resource(kSjisRuns, 0x2);
  FD_GLYPHSET* set = fnt_BuildGlyphSet(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->flAccel, 0x2u);
  EXPECT_EQ(set->cGlyphsSupported, 6u);
  ASSERT_EQ(set->cRuns, 3u);
  const auto* begin = reinterpret_cast<const uint8_t*>(set);
  for (uint32_t r = 0; r < 3; ++r) {
    const WCRUN& run = set->awcrun[r];
    EXPECT_EQ(run.wcLow, kSjisRuns[r].low);
    ASSERT_EQ(run.cGlyphs, kSjisRuns[r].handles.size());
    // Each run's handles are its own, inside the set's block.
    const auto* at = reinterpret_cast<const uint8_t*>(run.phg);
    EXPECT_GE(at, begin);
    EXPECT_LE(at + run.cGlyphs * sizeof(HGLYPH), begin + set->cjThis);
    for (uint16_t g = 0; g < run.cGlyphs; ++g) EXPECT_EQ(run.phg[g], kSjisRuns[r].handles[g]);
  }
  EngFreeMem(set);
}

TEST(FntGlyphSet, ResourcesThatLieAreRefused) {
  const std::vector<uint8_t> good = Resource(kSjisRuns);
  struct Lie {
    const char* what;
    size_t at;
    uint32_t value;
  };
  const Lie lies[] = {
      {"claims more bytes than it has", 0, static_cast<uint32_t>(good.size() + 1)},
      {"more glyphs than its runs", 8, 7},
      {"fewer glyphs than its runs", 8, 5},
      {"more runs than fit", 12, 0x20000000},
      {"one run more than it has", 12, 4},
      {"a run past the last code", 16, 0x0003FFFE},  // low 0xFFFE, three glyphs
  };
  for (const Lie& l : lies) {
    std::vector<uint8_t> b = good;
    Patch32(b, l.at, l.value);
    EXPECT_EQ(fnt_BuildGlyphSet(b.data(), static_cast<uint32_t>(b.size())), nullptr) << l.what;
  }
  for (size_t length = 0; length < good.size(); ++length) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(length));
    EXPECT_EQ(fnt_BuildGlyphSet(cut.data(), static_cast<uint32_t>(length)), nullptr) << length;
  }
  const std::vector<uint8_t> empty = Resource({});
  FD_GLYPHSET* none = fnt_BuildGlyphSet(empty.data(), static_cast<uint32_t>(empty.size()));
  ASSERT_NE(none, nullptr) << "no runs is a set without glyphs";
  EXPECT_EQ(none->cRuns, 0u);
  EngFreeMem(none);
}

using FntGlyphSets = FntPrinterTest;

TEST_F(FntGlyphSets, ShiftJisSetIsReadOnceAndKept) {
  ASSERT_NE(Pdev(), nullptr);
  const RSM_Module* module = sys_GetResourceModule();
  ASSERT_NE(module, nullptr) << "the resource module beside the test";
  GDI_RegisterResource(module, kFntGlyphSetResourceName, kFntGlyphSetResourceType, nullptr, 0);
  ULONG_PTR id = 9;
  EXPECT_EQ(ddi_QueryFontTree(Pdev(), 0, 3, QFT_GLYPHSET, &id), nullptr) << "no resource yet";
  EXPECT_EQ(id, 0u);
  const std::vector<uint8_t> first = Resource(kSjisRuns);
  ASSERT_TRUE(GDI_RegisterResource(module, kFntGlyphSetResourceName, kFntGlyphSetResourceType, first.data(),
                                   static_cast<ULONG>(first.size())));
  std::vector<void*> got(8, nullptr);
  std::vector<std::thread> askers;
  for (size_t i = 0; i < got.size(); ++i)
    askers.emplace_back([&, i] { got[i] = ddi_QueryFontTree(Pdev(), 0, 3, QFT_GLYPHSET, nullptr); });
  for (std::thread& t : askers) t.join();
  ASSERT_NE(got[0], nullptr);
  for (void* g : got) EXPECT_EQ(g, got[0]);
  // Another resource now: the set already read is what the font keeps.
  const std::vector<uint8_t> second = Resource({{0x41, {1}}});
  GDI_RegisterResource(module, kFntGlyphSetResourceName, kFntGlyphSetResourceType, second.data(),
                       static_cast<ULONG>(second.size()));
  auto* set = static_cast<FD_GLYPHSET*>(ddi_QueryFontTree(Pdev(), 0, 3, QFT_GLYPHSET, nullptr));
  EXPECT_EQ(set, got[0]);
  EXPECT_EQ(set->cRuns, 3u);
  EXPECT_EQ(set->awcrun[1].phg[1], 0x8141u);
  GDI_ForgetResource(module, kFntGlyphSetResourceName, kFntGlyphSetResourceType);
}

// The handle of a character in a set, 0 when no run holds it.
HGLYPH HandleOf(const FD_GLYPHSET* set, WCHAR c) {
  for (ULONG r = 0; r < set->cRuns; ++r) {
    const WCRUN& w = set->awcrun[r];
    if (c >= w.wcLow && c - w.wcLow < w.cGlyphs) return w.phg[c - w.wcLow];
  }
  return 0;
}

TEST_F(FntGlyphSets, AShiftJisFontGetsTheShippedModulesSet) {
  ASSERT_NE(Pdev(), nullptr);
  const RSM_Module* module = sys_GetResourceModule();
  ASSERT_NE(module, nullptr);
  GDI_ForgetResource(module, kFntGlyphSetResourceName, kFntGlyphSetResourceType);
  // Whatever an earlier case left read is dropped, so the module is asked.
  fnt_EnterFontLock();
  EngFreeMem(*fnt_ResourceGlyphSetSlot());
  *fnt_ResourceGlyphSetSlot() = nullptr;
  fnt_LeaveFontLock();
  auto* set = static_cast<FD_GLYPHSET*>(ddi_QueryFontTree(Pdev(), 0, 3, QFT_GLYPHSET, nullptr));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(HandleOf(set, 0x3042), 0x82A0u);  // HIRAGANA LETTER A
  EXPECT_EQ(HandleOf(set, 0xFF71), 0xB1u);    // HALFWIDTH KATAKANA LETTER A
  EXPECT_EQ(HandleOf(set, 0x00E9), 0u) << "not in code page 932";
  EXPECT_GT(set->cGlyphsSupported, 7000u);
}

TEST_F(FntGlyphSets, SingleByteFontsShareTheCodePagesSet) {
  ASSERT_NE(Pdev(), nullptr);
  auto* mono = static_cast<FD_GLYPHSET*>(ddi_QueryFontTree(Pdev(), 0, 1, QFT_GLYPHSET, nullptr));
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(mono, ddi_QueryFontTree(Pdev(), 0, 2, QFT_GLYPHSET, nullptr));
  EXPECT_EQ(mono, fnt_SharedGlyphSet());
  // The euro sign is byte 0x80 of the ANSI code page (1252).
  bool euro = false;
  for (ULONG r = 0; r < mono->cRuns; ++r) {
    const WCRUN& run = mono->awcrun[r];
    if (run.wcLow <= 0x20AC && 0x20AC < run.wcLow + run.cGlyphs) euro = run.phg[0x20AC - run.wcLow] == 0x80;
  }
  EXPECT_TRUE(euro);
}

}  // namespace
