/*
 * Exercises dma_GetValue and dma_SetValue on plain memory and checks both what they return and
 * which raw bytes they touch. Two tests walk kDmaRanges, one for the shape of the table and one
 * for the bits that each item's write changes. The others use chosen identifiers and compare byte
 * positions with the values read back. Device mode and printer settings share one vector, so a
 * single position names a byte in either. Within a test the steps build on the bytes left by
 * earlier ones, so their order matters.
 */
#include "settings/value/DMA_Value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A full-size device mode and a printer-settings block, zeroed or filled.
struct Blocks {
  // The settings follow the full device mode directly, so a write that runs from one into the
  // other still lands inside the vector, where a position check can see it.
  std::vector<BYTE> all = std::vector<BYTE>(kDevmodeFullSize + kPrinterSettingsSize, 0);
  DRV_DEVMODE* dm() { return reinterpret_cast<DRV_DEVMODE*>(all.data()); }
  DRV_PRINTER_SETTINGS* ps() {
    return reinterpret_cast<DRV_PRINTER_SETTINGS*>(all.data() + kDevmodeFullSize);
  }
  void Fill(BYTE b) { std::fill(all.begin(), all.end(), b); }
  uint32_t U32(uint32_t at) const {
    // Assembles the bytes low byte first. The top byte is widened to uint32_t before the shift,
    // because 0x80 shifted by 24 does not fit a signed int.
    return all[at] | (all[at + 1] << 8) | (all[at + 2] << 16) | (uint32_t{all[at + 3]} << 24);
  }
  uint16_t U16(uint32_t at) const { return static_cast<uint16_t>(all[at] | (all[at + 1] << 8)); }
  void Put16(uint32_t at, uint16_t v) {
    all[at] = static_cast<BYTE>(v);
    all[at + 1] = static_cast<BYTE>(v >> 8);
  }
  void Put32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) all[at + i] = static_cast<BYTE>(v >> (8 * i));
  }
};

// Four bytes are enough for value even with texts, since the core returns their offset and not an
// address.
struct Read {
  uint16_t result, type, location;
  uint32_t size, value;
};

Read Get(Blocks& b, DDMID id) {
  Read r{};
  r.result = dma_GetValue(id, b.dm(), b.ps(), &r.type, &r.size, &r.value, &r.location);
  return r;
}

// Four readable bytes stand behind the pointer whatever size is claimed, so a test can pass a
// wrong size without the core reading past the variable.
uint16_t Set(Blocks& b, DDMID id, uint16_t type, uint32_t size, uint32_t value) {
  return dma_SetValue(id, b.dm(), b.ps(), type, size, &value);
}

// The core wants a pointer to the text's address, hence &p. Here size is the room claimed in
// bytes, which the tests vary independently of the text's length.
uint16_t SetText(Blocks& b, DDMID id, const std::u16string& text, uint32_t size) {
  const char16_t* p = text.c_str();
  return dma_SetValue(id, b.dm(), b.ps(), DMA_TYPE_STRING, size, &p);
}

// Absolute position of a block's byte inside Blocks::all.
uint32_t Base(uint16_t block) {
  // The private part lies inside the device mode, so its base is an offset there, while the
  // settings start only after the full device mode.
  return block == DMA_BLOCK_DEVMODE ? 0 : block == DMA_BLOCK_PRIVATE_B ? kDevmodePartBOffset
                                                                       : kDevmodeFullSize;
}

uint32_t BlockSize(uint16_t block) {
  return block == DMA_BLOCK_DEVMODE ? kDevmodeShortSize
         : block == DMA_BLOCK_PRIVATE_B ? kDevmodeFullSize - kDevmodePartBOffset
                                        : kPrinterSettingsSize;
}

TEST(ValueCoreTable, RangesHoldTheDefinedItemsInsideTheirBlocks) {
  // Keyed by the first identifier of each range. Adding or removing an item means changing its
  // count here and the total of 878 below; a range with an unlisted first identifier makes at()
  // throw and fails the test.
  const std::map<uint16_t, int> expected = {{257, 45}, {304, 46}, {352, 47}, {400, 28},
                                            {448, 24}, {1281, 96}, {1793, 82}, {4097, 80},
                                            {4609, 32}, {5121, 77}, {5633, 296}, {1, 25}};
  int total = 0;
  std::set<uint16_t> seen;
  for (const DMA_ID_RANGE* r = kDmaRanges; r->items != nullptr; ++r) {
    SCOPED_TRACE(r->first);
    int n = 0;
    for (const DMA_ITEM* it = r->items; it->id != 0; ++it, ++n) {
      EXPECT_GE(it->id, r->first);
      EXPECT_LE(it->id, r->last);
      EXPECT_TRUE(seen.insert(it->id).second) << "twice: " << it->id;
      uint32_t size = 0;
      ASSERT_EQ(dma_GetTypeSize(it->type, &size), 1) << it->id;
      // Texts and fonts occupy the bytes given by maximum; for other items the type alone fixes
      // the width.
      const uint32_t field = it->type == DMA_TYPE_STRING || it->type == DMA_TYPE_LOGFONT
                                 ? it->maximum
                                 : size;
      EXPECT_LE(it->offset + field, BlockSize(r->block)) << it->id;
      EXPECT_EQ(it->maximum != 0, it->type == DMA_TYPE_STRING || it->type == DMA_TYPE_LOGFONT);
    }
    EXPECT_EQ(n, expected.at(r->first));
    total += n;
    // Ranges must not overlap, so that an identifier belongs to one range at most.
    for (const DMA_ID_RANGE* o = kDmaRanges; o->items != nullptr; ++o)
      if (o != r) {
        EXPECT_TRUE(o->last < r->first || o->first > r->last);
      }
  }
  EXPECT_EQ(total, 878);
}

// The bits a write of the item can change: from zeroed blocks with every
// bit of the value set, and from filled blocks with the value cleared.
std::vector<std::pair<uint32_t, BYTE>> Footprint(DDMID id, uint16_t type, uint32_t maximum) {
  std::vector<std::pair<uint32_t, BYTE>> bits;
  std::map<uint32_t, BYTE> changed;
  // Writing ones over zeros shows the bits an item can set, and writing zeros over ones those it
  // can clear. The two results are merged. Result codes are not looked at, because a write can
  // store its value and still report an error, as 267 does with 9.
  for (BYTE fill : {BYTE{0}, BYTE{0xFF}}) {
    Blocks b;
    b.Fill(fill);
    const Blocks before = b;
    uint32_t size = 0;
    dma_GetTypeSize(type, &size);
    if (type == DMA_TYPE_STRING) {
      // One character is left for the terminator: in a 64-byte field, 31 characters and the
      // terminator fill it exactly.
      std::u16string text = fill == 0 ? std::u16string(maximum / 2 - 1, u'\xFFFF') : u"";
      SetText(b, id, text, maximum);
    } else if (type == DMA_TYPE_LOGFONT) {
      std::vector<BYTE> font(kLogFontSize, fill == 0 ? 0xFF : 0);
      const BYTE* p = font.data();
      dma_SetValue(id, b.dm(), b.ps(), type, kLogFontSize, &p);
    } else {
      // 1284 is stored inverted, so its "set" value is 0.
      uint32_t v = fill == 0 ? 0xFFFFFFFFu : 0;
      // The first run must turn the stored bit on and the second must turn it off. Ordinary flags
      // therefore get 1 and then 0, while 1284 gets 0 and then 1.
      if (type == DMA_TYPE_FLAG) v = (fill == 0) == (id != 1284) ? 1 : 0;
      Set(b, id, type, size, v);
    }
    for (uint32_t i = 0; i < b.all.size(); ++i)
      if (b.all[i] != before.all[i]) changed[i] |= b.all[i] ^ before.all[i];
  }
  for (const auto& [at, mask] : changed) bits.emplace_back(at, mask);
  return bits;
}

bool DocumentedOverlap(DDMID a, DDMID b) {
  // Puts the smaller identifier first, so each pair is listed in one order only: 21 with 14 is
  // looked up as 14 with 21.
  if (a > b) std::swap(a, b);
  auto in = [](DDMID v, DDMID lo, DDMID hi) { return v >= lo && v <= hi; };
  // The pairs are of two kinds: an item that covers others, as 260 is the whole word whose single
  // bits are 1281 to 1312, and an item whose write also updates another, as 267 does with 325.
  return (a == 14 && (b == 20 || b == 21)) || (a == 260 && in(b, 1281, 1312)) ||
         (a == 261 && in(b, 1313, 1344)) || (a == 462 && in(b, 1345, 1376)) ||
         (a == 304 && in(b, 305, 319)) || (a == 357 && in(b, 358, 372)) ||
         (a == 309 && b == 311) || (a == 310 && b == 311) || (a == 362 && b == 364) ||
         (a == 363 && b == 364) || (a == 297 && b == 298) || (a == 267 && b == 325) ||
         (a == 320 && b == 326) || (a == 341 && b == 344);
}

TEST(ValueCoreTable, OnlyTheDocumentedOverlapsShareBits) {
  // Maps each byte to the items that change it, with their bit masks. Flags may share a byte as
  // long as their masks have no bit in common.
  std::map<uint32_t, std::vector<std::pair<DDMID, BYTE>>> owners;
  for (const DMA_ID_RANGE* r = kDmaRanges; r->items != nullptr; ++r) {
    for (const DMA_ITEM* it = r->items; it->id != 0; ++it) {
      const auto bits = Footprint(it->id, it->type, it->maximum);
      EXPECT_FALSE(bits.empty()) << it->id << " changes nothing";
      for (const auto& [at, mask] : bits) {
        // Every write stays in its own block (dependents live in block 0 too).
        EXPECT_GE(at, Base(r->block)) << it->id;
        EXPECT_LT(at, Base(r->block) + BlockSize(r->block)) << it->id;
        owners[at].emplace_back(it->id, mask);
      }
    }
  }
  for (const auto& [at, list] : owners)
    for (size_t i = 0; i < list.size(); ++i)
      for (size_t j = i + 1; j < list.size(); ++j)
        if ((list[i].second & list[j].second) != 0) {
          EXPECT_TRUE(DocumentedOverlap(list[i].first, list[j].first))
              << list[i].first << " and " << list[j].first << " share byte " << at;
        }
}

TEST(ValueCore, UnknownAndMissingItems) {
  Blocks b;
  struct Case {
    // An identifier inside a range but without an item, such as 289, gives DMA_ERR_PARAM; one
    // outside the ranges, such as 26, gives DMA_ERR_RANGE.
    DDMID id;
    uint16_t result;
  } cases[] = {{289, DMA_ERR_PARAM}, {1869, DMA_ERR_PARAM}, {36905, DMA_ERR_RANGE},
               {0, DMA_ERR_RANGE},   {26, DMA_ERR_RANGE},   {5122, DMA_ERR_PARAM}};
  for (const Case& c : cases) EXPECT_EQ(Get(b, c.id).result, c.result) << c.id;
  // 99 serves as a marker, so the check below proves that the failing call did write the location.
  uint16_t type, loc = 99;
  uint32_t size, value;
  EXPECT_EQ(dma_GetValue(5127, b.dm(), nullptr, &type, &size, &value, &loc), DMA_ERR_PARAM);
  EXPECT_EQ(loc, DMA_BLOCK_SETTINGS);  // the block is known before the base is checked
  EXPECT_EQ(dma_GetValue(1795, nullptr, b.ps(), &type, &size, &value, &loc), DMA_ERR_PARAM);
  EXPECT_EQ(dma_GetValue(7, b.dm(), b.ps(), nullptr, &size, &value, &loc), DMA_ERR_PARAM);
  EXPECT_EQ(dma_SetValue(7, b.dm(), b.ps(), DMA_TYPE_SHORT, 2, nullptr), DMA_ERR_PARAM);
}

TEST(ValueCore, ReportedTypesAndSizeChecks) {
  Blocks b;
  // Item 264 accepts its one-byte stored type and its two-byte reported type, each only with its
  // own size. The cases share one set of blocks, which is harmless because only result codes are
  // compared.
  struct Case {
    DDMID id;
    uint16_t type;
    uint32_t size;
    uint16_t result;
  } cases[] = {
      {264, DMA_TYPE_BYTE, 1, DMA_OK},   {264, DMA_TYPE_USHORT, 2, DMA_OK},
      {264, DMA_TYPE_ULONG, 4, DMA_ERR_TYPE}, {264, DMA_TYPE_USHORT, 4, DMA_ERR_SIZE},
      {7, DMA_TYPE_SHORT, 4, DMA_ERR_SIZE}, {1296, DMA_TYPE_BYTE, 1, DMA_OK},
      {1296, DMA_TYPE_FLAG, 4, DMA_OK},  {1296, DMA_TYPE_BYTE, 4, DMA_ERR_SIZE},
      {1290, DMA_TYPE_FLAG, 1, DMA_OK},  // a flag without reported type is always 4 bytes
      {5168, DMA_TYPE_FLAG, 2, DMA_ERR_SIZE}, {8206, DMA_TYPE_FLAG, 4, DMA_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Set(b, c.id, c.type, c.size, 0x1234), c.result) << c.id << " type " << c.type;
  ASSERT_EQ(Set(b, 264, DMA_TYPE_USHORT, 2, 0xAB), DMA_OK);
  const Read r = Get(b, 264);
  EXPECT_EQ(r.type, DMA_TYPE_USHORT);
  EXPECT_EQ(r.size, 2u);
  EXPECT_EQ(r.value, 0xABu);
  EXPECT_EQ(b.all[300], 0xAB);
  EXPECT_EQ(b.all[301], 0);  // one byte stored
}

TEST(ValueCore, FlagsLanesAndTheCombinedResolution) {
  Blocks b;
  b.Put32(288, 0xFFFFFFFF);
  EXPECT_EQ(Set(b, 1290, DMA_TYPE_FLAG, 4, 0x100), DMA_OK);  // low byte 0 clears
  // The bit number is the distance from 1281, so 1290 is bit 9. In the same way 1284 is bit 3, the
  // 0x8 below, and 4640 is bit 31 counted from 4609.
  EXPECT_EQ(b.U32(288), 0xFFFFFFFFu & ~(1u << 9));
  b.Put32(288, 0);
  EXPECT_EQ(Get(b, 1284).value, 1u);  // stored inverted
  EXPECT_EQ(Get(b, 1284).type, DMA_TYPE_ULONG);
  EXPECT_EQ(Set(b, 1284, DMA_TYPE_FLAG, 4, 2), DMA_OK);  // bit 0 of 2 is 0: the bit is set
  EXPECT_EQ(b.U32(288), 0x8u);
  EXPECT_EQ(Get(b, 1284).value, 0u);
  EXPECT_EQ(Get(b, 260).value, 0x8u);
  ASSERT_EQ(Set(b, 4640, DMA_TYPE_FLAG, 4, 1), DMA_OK);
  EXPECT_EQ(b.U32(kDevmodeFullSize + 2988), 0x80000000u);

  b.Put32(356, 0xFFFFFFFF);
  // Item 393 owns bits 8 to 15 and takes its value already in place, without shifting. 0x12 has no
  // bits there and clears the lane, while 0x1200 stores 0x12 in it; the neighbouring bits keep
  // their ones.
  EXPECT_EQ(Set(b, 393, DMA_TYPE_ULONG, 4, 0x12), DMA_OK);
  EXPECT_EQ(b.U32(356), 0xFFFF00FFu);
  EXPECT_EQ(Set(b, 393, DMA_TYPE_ULONG, 4, 0x1200), DMA_OK);
  EXPECT_EQ(b.U32(356), 0xFFFF12FFu);
  EXPECT_EQ(Get(b, 393).value, 0x1200u);
  EXPECT_EQ(Get(b, 403).value, 0u);

  // The high half goes to byte 90 and the low half to byte 96.
  EXPECT_EQ(Set(b, 14, DMA_TYPE_ULONG, 4, 600u * 65536 + 600), DMA_OK);
  EXPECT_EQ(b.U16(90), 600);
  EXPECT_EQ(b.U16(96), 600);
  EXPECT_EQ(Get(b, 14).value, 600u * 65536 + 600);
  b.Put16(96, static_cast<uint16_t>(-3));
  // The low half is added as a signed number: 600 * 65536 - 3 is 39321597, whereas joining the raw
  // 16-bit patterns would give 39387133.
  EXPECT_EQ(static_cast<int32_t>(Get(b, 14).value), 600 * 65536 - 3);
  EXPECT_EQ(static_cast<int16_t>(Get(b, 21).value), -3);
}

TEST(ValueCore, TextAngleFollowsBothFontFields) {
  Blocks b;
  ASSERT_EQ(Set(b, 311, DMA_TYPE_FONTLONG, 4, 90), DMA_OK);
  EXPECT_EQ(b.U32(596), 90u);
  EXPECT_EQ(b.U32(600), 90u);
  EXPECT_EQ(Get(b, 311).value, 90u);
  // Changes one of the two fields that 311 writes together. Reading 311 requires them to agree, so
  // 90 beside 0 gives an error, while 309 can still be read on its own.
  ASSERT_EQ(Set(b, 310, DMA_TYPE_FONTLONG, 4, 0), DMA_OK);
  EXPECT_EQ(Get(b, 311).result, DMA_ERR_PARAM);
  EXPECT_EQ(Get(b, 309).value, 90u);
  ASSERT_EQ(Set(b, 364, DMA_TYPE_FONTLONG, 4, 45), DMA_OK);
  EXPECT_EQ(b.U32(828), 45u);
  ASSERT_EQ(Set(b, 363, DMA_TYPE_FONTLONG, 4, 0), DMA_OK);
  EXPECT_EQ(Get(b, 364).result, DMA_OK);  // only font 1 checks
}

TEST(ValueCore, TextsFitTheirFieldAndKeepTheRest) {
  Blocks b;
  // The terminator counts: 32 characters need 66 bytes and 31 need 64. A text must fit both the
  // 64-byte field and the claimed size, so claiming 66 does not help the longer text and claiming
  // 62 fails the shorter one.
  EXPECT_EQ(SetText(b, 259, std::u16string(32, u'x'), 66), DMA_ERR_BUFFER);
  EXPECT_EQ(SetText(b, 259, std::u16string(32, u'x'), 64), DMA_ERR_BUFFER);
  EXPECT_EQ(SetText(b, 259, std::u16string(31, u'x'), 64), DMA_OK);
  EXPECT_EQ(SetText(b, 259, std::u16string(31, u'x'), 62), DMA_ERR_BUFFER);
  ASSERT_EQ(SetText(b, 259, std::u16string(10, u'y'), 64), DMA_OK);
  // Ten characters take bytes 224 to 243 and the terminator the next two, which makes the 22 bytes
  // reported as the size. What follows still holds the earlier text.
  EXPECT_EQ(b.U16(224 + 18), u'y');
  EXPECT_EQ(b.U16(224 + 20), 0);
  EXPECT_EQ(b.U16(224 + 22), u'x');  // beyond the 22 bytes written
  const Read r = Get(b, 259);
  EXPECT_EQ(r.value, 224u);  // the offset in the block, never an address
  EXPECT_EQ(r.location, DMA_BLOCK_DEVMODE);
  EXPECT_EQ(r.size, 22u);
  EXPECT_EQ(r.type, DMA_TYPE_STRING);
  // The pointer to the value is valid here; it is the text address stored in it that is null.
  const char16_t* none = nullptr;
  EXPECT_EQ(dma_SetValue(259, b.dm(), b.ps(), DMA_TYPE_STRING, 64, &none), DMA_ERR_PARAM);
  // A user paper name of the second half of the array.
  ASSERT_EQ(SetText(b, 5948, u"Post", 64), DMA_OK);
  // The names sit 68 bytes apart, each 4 bytes into its entry, so the one at index 9 starts at
  // 3156 + 612 + 4 = 3772 in the settings block.
  EXPECT_EQ(b.U16(kDevmodeFullSize + 3156 + 9 * 68 + 4), u'P');
  EXPECT_EQ(Get(b, 5948).value, 3156u + 9 * 68 + 4);
}

TEST(ValueCore, DependentWrites) {
  Blocks b;
  ASSERT_EQ(Set(b, 267, DMA_TYPE_BYTE, 1, 2), DMA_OK);
  EXPECT_EQ(Get(b, 325).value, 4u);
  // The main value is stored before the dependent one is worked out. 9 has no counterpart for 325,
  // so the call reports an error, yet 267 already holds 9 and 325 keeps the 4 from the write
  // before.
  EXPECT_EQ(Set(b, 267, DMA_TYPE_BYTE, 1, 9), DMA_ERR_PARAM);
  EXPECT_EQ(Get(b, 267).value, 9u);  // the main value stays written
  EXPECT_EQ(Get(b, 325).value, 4u);

  // 7 and 295 are set before 320 because they take part in choosing its row. The same 3 written to
  // 320 gives 0x0101 while 295 is 1 and 0x0303 once it is 2.
  ASSERT_EQ(Set(b, 7, DMA_TYPE_SHORT, 2, 1), DMA_OK);    // portrait
  ASSERT_EQ(Set(b, 295, DMA_TYPE_BYTE, 1, 1), DMA_OK);   // a kind-1 binding
  ASSERT_EQ(Set(b, 320, DMA_TYPE_BYTE, 1, 3), DMA_OK);   // row 1: (1,1) stays row 1
  EXPECT_EQ(Get(b, 326).value, 0x0101u);
  ASSERT_EQ(Set(b, 295, DMA_TYPE_BYTE, 1, 2), DMA_OK);   // kind 2: row 3
  ASSERT_EQ(Set(b, 320, DMA_TYPE_BYTE, 1, 3), DMA_OK);
  EXPECT_EQ(Get(b, 326).value, 0x0303u);
  ASSERT_EQ(Set(b, 341, DMA_TYPE_BYTE, 1, 5), DMA_OK);   // row 9 keeps its own
  EXPECT_EQ(Get(b, 344).value, 0x0606u);
  // Unlike 267, a value of 341 without a row is no error: the write succeeds and 344 becomes 0
  // instead of keeping 0x0606.
  ASSERT_EQ(Set(b, 341, DMA_TYPE_BYTE, 1, 77), DMA_OK);  // no row: 0
  EXPECT_EQ(Get(b, 344).value, 0u);
}

}  // namespace
