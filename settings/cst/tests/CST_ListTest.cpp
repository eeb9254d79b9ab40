// The resolver's lists, outcome ranks and value comparisons, and the
// bounds of rule operands read from a data file.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/cst/CST_Rules.h"

namespace {

const uint16_t kCodes[] = {6, 1, 7, 8, 15, 14, 12, 10, 13, 11, 2, 5, 3, 9, 4, 0};
const int kRanks[] = {900, 800, 700, 600, 590, 580, 555, 550, 545, 540, 500, 400, 300, 270, 200, 100};

TEST(CstOutcome, AnOutcomeIsOnlyReplacedByAHigherRankedCode) {
  for (size_t a = 0; a < 16; ++a) {
    for (size_t b = 0; b < 16; ++b) {
      uint16_t outcome = kCodes[a];
      cst_RaiseOutcome(&outcome, kCodes[b]);
      EXPECT_EQ(kRanks[b] > kRanks[a] ? kCodes[b] : kCodes[a], outcome) << kCodes[a] << " then " << kCodes[b];
    }
  }
  // Codes outside the table change nothing, not even the lowest.
  for (uint16_t unknown : {16, 99, 255}) {
    uint16_t outcome = 0;
    cst_RaiseOutcome(&outcome, unknown);
    EXPECT_EQ(0, outcome);
  }
}

TEST(CstList, AddingKeepsEachIdentifierOnceAndMovesToTheHeapWhenFull) {
  CST_STATE* s = cst_AllocState();
  ASSERT_NE(nullptr, s);
  std::set<uint16_t> expected;
  // Duplicates interleaved with new identifiers, well past the inline array.
  for (uint16_t i = 0; i < 60; ++i) {
    const uint16_t id = static_cast<uint16_t>(100 + (i * 7) % 37);
    ASSERT_EQ(0, cst_AddID(id, kCstInlineAffected, &s->affectedList, &s->affectedCount));
    expected.insert(id);
    ASSERT_EQ(expected.size(), s->affectedCount);
  }
  EXPECT_NE(s->affectedInline, s->affectedList);
  EXPECT_EQ(expected, std::set<uint16_t>(s->affectedList, s->affectedList + s->affectedCount));

  // A copy owns its own storage; resetting the original leaves it intact.
  CST_STATE* copy = cst_AllocState();
  ASSERT_EQ(0, cst_CopyState(copy, s));
  EXPECT_NE(s->affectedList, copy->affectedList);
  cst_ResetState(s);
  EXPECT_EQ(0, s->affectedCount);
  EXPECT_EQ(s->affectedInline, s->affectedList);
  EXPECT_EQ(expected, std::set<uint16_t>(copy->affectedList, copy->affectedList + copy->affectedCount));
  EXPECT_EQ(1, cst_FreeState(copy));
  EXPECT_EQ(1, cst_FreeState(s));
  EXPECT_EQ(0, cst_FreeState(nullptr));

  uint16_t count = 0;
  EXPECT_EQ(1, cst_AddID(1, 8, nullptr, &count));
}

TEST(CstCompare, OperatorsByValueType) {
  struct Case {
    uint8_t op;
    uint16_t type;
    int64_t first, second;
    uint16_t expected;
  };
  const Case cases[] = {
      {1, DMA_TYPE_USHORT, 2, 2, kCstTrue},     {1, DMA_TYPE_USHORT, 2, 3, kCstFalse},
      {2, DMA_TYPE_USHORT, 2, 3, kCstTrue},     {2, DMA_TYPE_USHORT, 2, 2, kCstFalse},
      {3, DMA_TYPE_SHORT, 1, -1, kCstTrue},     {3, DMA_TYPE_USHORT, 1, 0xFFFF, kCstFalse},
      {4, DMA_TYPE_LONG, -5, -5, kCstTrue},     {5, DMA_TYPE_LONG, -5, 3, kCstTrue},
      {5, DMA_TYPE_ULONG, 0xFFFFFFFB, 3, kCstFalse}, {6, DMA_TYPE_BYTE, 200, 200, kCstTrue},
      {6, DMA_TYPE_BYTE, 201, 200, kCstFalse},  {7, DMA_TYPE_FONTLONG, 4, 4, kCstTrue},
      {12, DMA_TYPE_FLAG, 1, 1, kCstTrue},      {0, DMA_TYPE_FLAG, 1, 0, kCstFalse},
      {3, DMA_TYPE_FLAG, 1, 0, kCstBadOperator}, {6, DMA_TYPE_FLAG, 1, 0, kCstBadOperator},
      {9, DMA_TYPE_USHORT, 1, 1, kCstBadOperator}, {13, DMA_TYPE_USHORT, 1, 1, kCstBadOperator},
      {255, DMA_TYPE_LONG, 1, 1, kCstBadOperator}, {1, DMA_TYPE_NONE, 1, 1, kCstBadType},
      {1, DMA_TYPE_LOGFONT, 1, 1, kCstBadType},
  };
  for (const Case& c : cases) {
    uint8_t a[4] = {}, b[4] = {};
    const uint32_t fa = static_cast<uint32_t>(c.first), fb = static_cast<uint32_t>(c.second);
    std::memcpy(a, &fa, 4);
    std::memcpy(b, &fb, 4);
    EXPECT_EQ(c.expected, cst_CompareValue(c.op, c.type, a, c.type, b))
        << int(c.op) << " type " << c.type << " " << c.first << " " << c.second;
  }
  const char16_t* t1 = u"Tray";
  const char16_t* t2 = u"Trays";
  EXPECT_EQ(kCstTrue, cst_CompareValue(1, DMA_TYPE_STRING, t1, DMA_TYPE_STRING, u"Tray"));
  EXPECT_EQ(kCstTrue, cst_CompareValue(2, DMA_TYPE_STRING, t1, DMA_TYPE_STRING, t2));
  EXPECT_EQ(kCstBadOperator, cst_CompareValue(3, DMA_TYPE_STRING, t1, DMA_TYPE_STRING, t2));
  EXPECT_EQ(kCstNoValue, cst_CompareValue(1, DMA_TYPE_STRING, t1, DMA_TYPE_STRING, nullptr));
  const uint16_t two = 2;
  EXPECT_EQ(kCstTypeMismatch, cst_CompareValue(1, DMA_TYPE_STRING, t1, DMA_TYPE_USHORT, &two));
}

// Operands read from a data file: an image of 8 bytes and conditions whose
// stride, count and type say more or less than the bytes hold.
TEST(CstOperand, OperandsOutsideTheirValueAreRefused) {
  uint8_t image[8] = {1, 0, 2, 0, 3, 0, 4, 0};
  DDD_FILE file{};
  file.isOpen = true;
  file.data = image;
  file.size = sizeof image;
  struct Case {
    uint8_t type;
    uint16_t stride;
    uint16_t count;
    uint32_t offset;
    uint16_t index;
    bool inside;
  };
  const Case cases[] = {
      {DMA_TYPE_USHORT, 2, 4, 0, 3, true},   // the last operand ends at the image's end
      {DMA_TYPE_USHORT, 2, 5, 0, 0, false},  // stride x count runs past the image
      {DMA_TYPE_USHORT, 2, 2, 6, 0, false},  // starts inside, ends outside
      {DMA_TYPE_LONG, 2, 2, 0, 0, false},    // operands narrower than their type
      {DMA_TYPE_USHORT, 2, 2, 0, 2, false},  // beyond the count
      {DMA_TYPE_ULONG, 4, 2, 0, 1, true},
      {DMA_TYPE_NONE, 4, 1, 0, 0, false},
      {128, 2, 1, 0, 0, false},              // an array that was never resolved
  };
  for (const Case& c : cases) {
    DDD_ELEMENT e{};
    e.kind = DDD_EL_SETTING;
    e.file = &file;
    e.operand.type = c.type;
    e.operand.length = c.stride;
    e.operand.data = image + c.offset;
    e.operandCount = c.count;
    const void* at = cst_OperandAt(nullptr, &e, c.index);
    EXPECT_EQ(c.inside, at != nullptr) << int(c.type) << " " << c.stride << "x" << c.count << "+" << c.offset;
  }
  // An owned block is measured by its own size.
  DDD_ELEMENT owned{};
  owned.operand.type = DMA_TYPE_ULONG;
  owned.operand.length = 4;
  owned.operand.owned = true;
  owned.operand.data = GlobalAlloc(GPTR, 8);
  owned.operandCount = 3;
  EXPECT_EQ(nullptr, cst_OperandAt(nullptr, &owned, 0));
  owned.operandCount = 2;
  EXPECT_NE(nullptr, cst_OperandAt(nullptr, &owned, 1));
  GlobalFree(owned.operand.data);
}

}  // namespace
