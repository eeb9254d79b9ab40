// The wrappers over the value core, checked against the core's own reads
// and against the device-mode bytes.
#include "settings/value/DMA_Wrap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Tests the wrappers by writing items into zeroed memory blocks and checking what comes back as
// return codes, values, addresses or raw bytes. Each test builds its own blocks, so no state
// passes from one test to the next. The small helpers prepare the arguments for the core's read
// and write calls, and the tests then exercise the wrappers on the same blocks. The typed pointers
// point into the vectors, so they hold only while the block object lives and its vectors keep
// their size.
struct Blocks {
  std::vector<BYTE> dmBytes = std::vector<BYTE>(kDevmodeFullSize, 0);
  std::vector<BYTE> psBytes = std::vector<BYTE>(kPrinterSettingsSize, 0);
  DRV_DEVMODE* dm() { return reinterpret_cast<DRV_DEVMODE*>(dmBytes.data()); }
  DRV_PRINTER_SETTINGS* ps() { return reinterpret_cast<DRV_PRINTER_SETTINGS*>(psBytes.data()); }
};

// For a text or font the read delivers an address, not the content, so the eight value bytes are
// copied into a pointer. A failed read is reported with the id and leaves the buffer zeroed, which
// yields null.
void* AddressOf(Blocks& b, DDMID id) {
  alignas(8) uint8_t v[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  EXPECT_EQ(DMA_OK, dma_GetValueEx(id, b.dm(), b.ps(), &type, &size, v)) << id;
  void* p = nullptr;
  std::memcpy(&p, v, sizeof p);
  return p;
}

// The value travels by address and size says how many of its bytes count. With size 2 on a
// little-endian machine that is the low half, so 0xFFFF arrives as the short -1.
uint16_t Set(Blocks& b, DDMID id, uint16_t type, uint32_t size, uint32_t value) {
  return dma_SetValue(id, b.dm(), b.ps(), type, size, &value);
}

// The size is in bytes and includes the terminator: "x" counts 2 bytes and is passed as 4. The
// core is given the address of the text pointer, not the text itself.
uint16_t SetText(Blocks& b, DDMID id, const char16_t* text) {
  uint32_t bytes = 0;
  while (text[bytes / 2] != 0) bytes += 2;
  return dma_SetValue(id, b.dm(), b.ps(), DMA_TYPE_STRING, bytes + 2, &text);
}

TEST(DmaWrap, TextsAndFontsComeBackAsAddressesInTheirBlocks) {
  Blocks b;
  EXPECT_EQ(b.dmBytes.data() + 224, AddressOf(b, 259));
  EXPECT_EQ(b.dmBytes.data() + 1580, AddressOf(b, 1795));
  EXPECT_EQ(b.psBytes.data() + 18, AddressOf(b, 5121));
  ASSERT_EQ(DMA_OK, SetText(b, 259, u"Colour"));
  // 14 bytes are six UTF-16 letters plus the terminator, so a missing terminator would fail too.
  EXPECT_EQ(0, std::memcmp(dma_GetValuePointer(b.dm(), b.ps(), 259), u"Colour", 14));
  EXPECT_EQ(nullptr, dma_GetValuePointer(b.dm(), b.ps(), 12)) << "a number has no address";
}

TEST(DmaWrap, PseudoIdentifiersNeedNoDeviceMode) {
  uint16_t type = 0;
  uint32_t size = 0, value = 77;
  ASSERT_EQ(DMA_OK, dma_GetValueEx(kDmaPseudoThree, nullptr, nullptr, &type, &size, &value));
  EXPECT_EQ(DMA_TYPE_USHORT, type);
  EXPECT_EQ(2u, size);
  // Only two bytes are reported as written, so the upper half of value is masked off.
  EXPECT_EQ(3u, value & 0xFFFF);
  ASSERT_EQ(DMA_OK, dma_GetValueEx(kDmaPseudoFlag, nullptr, nullptr, &type, &size, &value));
  EXPECT_EQ(DMA_TYPE_FLAG, type);
  EXPECT_EQ(4u, size);
  // The variable still held 3 from the previous read, so 0 proves that the flag was written.
  EXPECT_EQ(0u, value);
  EXPECT_EQ(DMA_ERR_PARAM, dma_GetValueEx(kDmaPseudoThree, nullptr, nullptr, &type, nullptr, &value));
}

TEST(DmaWrap, IntegerReadsCheckTheExpectedSize) {
  Blocks b;
  ASSERT_EQ(DMA_OK, Set(b, 264, DMA_TYPE_USHORT, 2, 7));
  // 0xFFFF is -1 as a short, yet 65535 is expected below: the wrapper widens without extending the
  // sign.
  ASSERT_EQ(DMA_OK, Set(b, 1863, DMA_TYPE_SHORT, 2, 0xFFFF));
  ASSERT_EQ(DMA_OK, SetText(b, 259, u"x"));
  // A refused read returns 0, just like a stored 0. The items are therefore given nonzero contents
  // first, so that a 0 here can only mean refusal.
  struct Case {
    DDMID id;
    uint16_t expected;
    uint32_t result;
  } cases[] = {
      {264, DMA_TYPE_BYTE, 0},     // the item reports two bytes
      {264, DMA_TYPE_USHORT, 7},
      {264, DMA_TYPE_LOGFONT, 0},  // never read
      {1863, DMA_TYPE_SHORT, 65535},
      {259, DMA_TYPE_STRING, 0},   // a text's address does not fit 32 bits
      {259, DMA_TYPE_LONG, 0},
      {60000, DMA_TYPE_USHORT, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, dma_GetValueAsInt(b.dm(), b.ps(), c.id, c.expected)) << c.id << " " << c.expected;
  EXPECT_EQ(0u, dma_GetValueAsInt(nullptr, b.ps(), 264, DMA_TYPE_USHORT));
}

TEST(DmaWrap, CheckedWritesReportTheCoresCode) {
  Blocks b;
  // -1 is the wrapper's own answer to a missing device mode; the other failures below return the
  // core's code.
  EXPECT_EQ(-1, dma_SetValueChecked(nullptr, b.ps(), 12, DMA_TYPE_SHORT, 2, 3));
  EXPECT_EQ(0, dma_SetValueChecked(b.dm(), b.ps(), 12, DMA_TYPE_SHORT, 2, 3));
  EXPECT_EQ(3u, dma_GetValueAsInt(b.dm(), b.ps(), 12, DMA_TYPE_SHORT));
  EXPECT_EQ(DMA_ERR_SIZE, dma_SetValueChecked(b.dm(), b.ps(), 12, DMA_TYPE_SHORT, 4, 9));
  EXPECT_EQ(DMA_ERR_RANGE, dma_SetValueChecked(b.dm(), b.ps(), 60000, DMA_TYPE_SHORT, 2, 9));
  // Still 3 after two refused writes of 9: a rejected write must leave the old value alone.
  EXPECT_EQ(3u, dma_GetValueAsInt(b.dm(), b.ps(), 12, DMA_TYPE_SHORT));
}

TEST(DmaWrap, UserPaperCodesAndIndexesMapBothWays) {
  for (uint16_t i = 0; i < 20; ++i) {
    const uint16_t code = dma_IndexToIndexedID(i);
    EXPECT_EQ(1, dma_IsIndexedID(code));
    EXPECT_EQ(i, dma_IndexedIDToIndex(code));
  }
  EXPECT_EQ(18, dma_IndexedIDToIndex(300));
  EXPECT_EQ(300, dma_IndexToIndexedID(18));
  // 0xFFFF means "no match" in both directions; 20 is the first index past the valid range 0 to
  // 19.
  EXPECT_EQ(0xFFFF, dma_IndexedIDToIndex(267));
  EXPECT_EQ(0xFFFF, dma_IndexToIndexedID(20));
  // The rows sit on both sides of range edges: 5888 and 5929 fall just outside the custom codes,
  // 5889 and 5928 just inside. 256 separates the two indexed checks, since only the second accepts
  // it.
  struct Class {
    uint16_t id;
    int indexed, or256, custom, dependent;
  } classes[] = {{256, 0, 1, 0, 0},   {262, 1, 1, 0, 0},  {267, 0, 0, 0, 0},  {286, 0, 0, 0, 0},
                 {301, 1, 1, 0, 1},   {302, 0, 0, 0, 1},  {297, 1, 1, 0, 1},  {319, 0, 0, 0, 1},
                 {1286, 0, 0, 0, 1},  {1289, 0, 0, 0, 0}, {5888, 0, 0, 0, 0}, {5889, 0, 0, 1, 0},
                 {5928, 0, 0, 1, 0},  {5929, 0, 0, 0, 0}};
  for (const Class& c : classes) {
    EXPECT_EQ(c.indexed, dma_IsIndexedID(c.id)) << c.id;
    EXPECT_EQ(c.or256, dma_IsIndexedIDOr256(c.id)) << c.id;
    EXPECT_EQ(c.custom, dma_IsCustomPaperID(c.id)) << c.id;
    EXPECT_EQ(c.dependent, dma_IsDependentID(c.id)) << c.id;
  }
}

TEST(DmaWrap, CustomPaperSizeMovesBetweenThePartsOfTheDeviceMode) {
  Blocks b;
  ASSERT_EQ(DMA_OK, Set(b, 9, DMA_TYPE_SHORT, 2, 2970));
  ASSERT_EQ(DMA_OK, Set(b, 10, DMA_TYPE_SHORT, 2, 2100));
  const std::vector<BYTE> before = b.dmBytes;
  // 2 is no known direction, so the call returns 0 and must not change a byte.
  EXPECT_EQ(0, dma_SyncCustomPaperSize(2, b.dm(), b.ps()));
  EXPECT_EQ(before, b.dmBytes);
  // Direction 1 copies items 9 and 10 into the pair; direction 0 copies the pair back. Item 10
  // supplies the width and item 9 the length.
  ASSERT_EQ(1, dma_SyncCustomPaperSize(1, b.dm(), b.ps()));
  uint32_t width = 0, length = 0;
  ASSERT_EQ(1, dma_GetValuePair1863(b.dm(), b.ps(), &width, &length));
  EXPECT_EQ(2100u, width);
  EXPECT_EQ(2970u, length);
  // Overwriting both items with 1 ensures that the sizes read later came from the pair.
  ASSERT_EQ(DMA_OK, Set(b, 9, DMA_TYPE_SHORT, 2, 1));
  ASSERT_EQ(DMA_OK, Set(b, 10, DMA_TYPE_SHORT, 2, 1));
  ASSERT_EQ(1, dma_SyncCustomPaperSize(0, b.dm(), b.ps()));
  EXPECT_EQ(2970u, dma_GetValueAsInt(b.dm(), b.ps(), 9, DMA_TYPE_SHORT));
  EXPECT_EQ(2100u, dma_GetValueAsInt(b.dm(), b.ps(), 10, DMA_TYPE_SHORT));
  EXPECT_EQ(0, dma_SyncCustomPaperSize(0, nullptr, b.ps()));
}

TEST(DmaWrap, ValuesCompareByTheirType) {
  const int32_t minus = -1, one = 1;
  const uint32_t big = 0xFFFFFFFF, small = 1;
  const int16_t sMinus = -1, sOne = 1;
  const uint8_t b200 = 200, b3 = 3;
  const char16_t* abc = u"abc";
  const char16_t* abd = u"abd";
  // Results are -1, 0 or 1 for order and 2 for values that cannot be compared, such as a null side
  // or an unsupported type. The same bits 0xFFFF and 1 give -1 as SHORT but 1 as USHORT. Texts are
  // passed directly here, not through the address of a pointer.
  struct Case {
    uint16_t type;
    const void* a;
    const void* b;
    int result;
  } cases[] = {
      {DMA_TYPE_LONG, &minus, &one, -1},   {DMA_TYPE_FLAG, &one, &one, 0},
      {DMA_TYPE_FONTLONG, &one, &minus, 1}, {DMA_TYPE_ULONG, &big, &small, 1},
      {DMA_TYPE_SHORT, &sMinus, &sOne, -1}, {DMA_TYPE_USHORT, &sMinus, &sOne, 1},
      {DMA_TYPE_BYTE, &b200, &b3, 1},      {DMA_TYPE_STRING, abc, abd, -1},
      {DMA_TYPE_STRING, abc, abc, 0},      {DMA_TYPE_STRING, nullptr, abc, 2},
      {DMA_TYPE_NONE, &one, &one, 2},      {DMA_TYPE_LOGFONT, &one, &one, 2},
      {DMA_TYPE_LONG, &one, nullptr, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, ddd_CompareValues(c.type, c.a, c.b)) << c.type;
}

// A result of 1 means equal. Changing the paper length keeps two device modes equal, and item 308
// counts only when item 297 holds a text.
TEST(DmaWrap, DeviceModesCompareOnlyWhatPrintsDifferently) {
  struct Case {
    const char* what;
    DDMID id;
    uint16_t type, size;
    uint32_t value;
    const char16_t* stamp;
    int equal;
  } cases[] = {
      {"copies", 12, DMA_TYPE_SHORT, 2, 3, nullptr, 0},
      {"paper length", 9, DMA_TYPE_SHORT, 2, 2970, nullptr, 1},
      {"font field without stamp", 308, DMA_TYPE_BYTE, 1, 5, nullptr, 1},
      {"font field with stamp", 308, DMA_TYPE_BYTE, 1, 5, u"DRAFT", 0},
      {"stamp text", 0, 0, 0, 0, u"DRAFT", 1},
  };
  for (const Case& c : cases) {
    Blocks a, b;
    // Checks that the untouched blocks compare equal, so a later 0 must come from this case's
    // change.
    ASSERT_EQ(1, dma_CompareDevmodes(a.dm(), b.dm(), a.ps())) << c.what;
    // Both sides get the same stamp, so the text itself adds no difference; only the item written
    // to b can.
    if (c.stamp != nullptr) {
      ASSERT_EQ(DMA_OK, SetText(a, 297, c.stamp));
      ASSERT_EQ(DMA_OK, SetText(b, 297, c.stamp));
    }
    if (c.id != 0) {
      ASSERT_EQ(DMA_OK, Set(b, c.id, c.type, c.size, c.value)) << c.what;
    }
    EXPECT_EQ(c.equal, dma_CompareDevmodes(a.dm(), b.dm(), a.ps())) << c.what;
  }
  // Kept outside the table because the table stamps both sides alike, while here only b has a
  // text.
  Blocks a, b;
  ASSERT_EQ(DMA_OK, SetText(b, 297, u"DRAFT"));
  EXPECT_EQ(0, dma_CompareDevmodes(a.dm(), b.dm(), a.ps())) << "the stamp texts themselves differ";
}

}  // namespace
