// The fax cover's base paper read from model data made from a description,
// the expected values worked out from that description by hand.
#include <gtest/gtest.h>

#include "gfx/doc/DOC_Document.h"
#include "gfx/doc/tests/DOC_TestModel.h"

namespace {

// fixtures/docmodel.txt: A4 of 2100 x 2970, third extent 1901 x 2974,
// margin pairs (42, 50) and (44, 52), paper word 263.
TEST(DocBasePaper, TheA4RecordGivesSizeCentredAreaAndMargins) {
  DocModel model("docmodel", "DC0100.DDD");
  ASSERT_TRUE(model.open());
  GFXPDEV pdev{};
  model.GiveTo(&pdev);

  PAPERREC p{};
  p.fits = 5;
  ASSERT_EQ(0, doc_ReadBasePaper(&pdev, &p, nullptr, nullptr));
  EXPECT_EQ(p.paperCode, 9);
  EXPECT_EQ(p.width, 2100);
  EXPECT_EQ(p.length, 2970);
  EXPECT_EQ(p.printWidth, 1901);
  EXPECT_EQ(p.printLength, 2974);
  EXPECT_EQ(p.printLeft, 100) << "199 over two, rounded up";
  EXPECT_EQ(p.printTop, 0xFFFF) << "-4 + 1 over two, towards zero: -1";
  EXPECT_EQ(p.reserved[0], 0);
  EXPECT_EQ(p.reserved[1], 0);
  // a, c, d, b
  EXPECT_EQ(p.marginLeft, 42);
  EXPECT_EQ(p.marginRight, 44);
  EXPECT_EQ(p.marginTop, 52);
  EXPECT_EQ(p.marginBottom, 50);
  EXPECT_EQ(p.fits, 0) << "nothing of an earlier paper is left";

  uint8_t word = 0xAA;
  uint16_t pair[2] = {7, 7};
  ASSERT_EQ(0, doc_ReadBasePaper(&pdev, &p, &word, pair));
  EXPECT_EQ(word, 263 & 0xFF) << "the low byte of the paper word";
  EXPECT_EQ(pair[0], 0);
  EXPECT_EQ(pair[1], 0);
  pair[0] = pair[1] = 7;
  ASSERT_EQ(0, doc_ReadBasePaper(&pdev, &p, nullptr, pair));
  EXPECT_EQ(pair[0], 7) << "the pair goes with the paper word";
  DocModel::TakeFrom(&pdev);
}

TEST(DocBasePaper, WithoutTheRecordOrAModelThereIsNone) {
  DocModel bare("docbare", "DC0200.DDD");
  ASSERT_TRUE(bare.open());
  GFXPDEV pdev{};
  PAPERREC p{};
  p.width = 1234;
  EXPECT_EQ(-1, doc_ReadBasePaper(&pdev, &p, nullptr, nullptr)) << "no model";
  bare.GiveTo(&pdev);
  EXPECT_EQ(-1, doc_ReadBasePaper(&pdev, &p, nullptr, nullptr)) << "no paper 9";
  EXPECT_EQ(p.width, 1234) << "the record is left as it was";
  EXPECT_EQ(-1, doc_ReadBasePaper(&pdev, nullptr, nullptr, nullptr));
  EXPECT_EQ(-1, doc_ReadBasePaper(nullptr, &p, nullptr, nullptr));
  DocModel::TakeFrom(&pdev);
}

}  // namespace
