// The device sheet's paper tables over the sheet model's printer settings:
// the user paper records read back from the block, the custom-paper name
// settings and the printer-settings ranges.
#include <gtest/gtest.h>

#include <string>

#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/pages/PG_DevicePaper.h"
#include "ui/tests/UI_SharedResourcesTest.h"

namespace pg_device_paper {

// Checks the paper tables against a printer-settings block freshly filled with the model's
// defaults. The fixture opens the sheet model and then builds the defaults from it. One test
// writes settings by id and reads them back as a user paper record; the other checks id mapping
// and range membership, which need no settings block.
class DevicePaperTest : public UI_SharedResourcesTest {
 protected:
  void SetUp() override {
    UI_SharedResourcesTest::SetUp();
    OpenModel(kSheetModel);
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
  }
};

TEST_F(DevicePaperTest, UserPaperRecordsReadTheBlocksSettings) {
  int32_t index = 0;
  // Index 0 with every output null asks for the count, which comes back through index itself.
  ASSERT_EQ(1, PG_UserPaperRecord(&index, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(20, index);

  const uint16_t width = 1000, height = 1480;
  // Ids 5891, 5911 and 5931 are the width, height and name of record 3, as the loop below
  // confirms.
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5891, nullptr, ps(), 3, 2, &width));
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5911, nullptr, ps(), 3, 2, &height));
  const std::u16string card = u"Card";
  const char16_t* cardText = card.c_str();
  // The size is in bytes and includes the terminator: 2 * (4 + 1) = 10 for "Card".
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5931, nullptr, ps(), 6, static_cast<uint32_t>(2 * (card.size() + 1)), &cardText));
  // Entries 1-5 are papers 262-266, 6-20 papers 287-301.
  const struct {
    int32_t index;
    uint16_t paper;
  } kCodes[] = {{1, 262}, {3, 264}, {5, 266}, {6, 287}, {20, 301}};
  for (const auto& c : kCodes) {
    index = c.index;
    uint16_t paper = 0, w = 0, h = 0;
    const char16_t* label = nullptr;
    ASSERT_EQ(1, PG_UserPaperRecord(&index, ps(), &paper, &w, &h, &label)) << c.index;
    EXPECT_EQ(c.paper, paper) << c.index;
    ASSERT_NE(nullptr, label);
    if (c.index == 3) {
      EXPECT_EQ(1000, w);
      EXPECT_EQ(1480, h);
      EXPECT_EQ(card, label);
    }
  }
  // Zero is left out here because it is the count request, tested separately below.
  for (const int32_t bad : {-1, 21, 100}) {
    index = bad;
    uint16_t paper = 0;
    EXPECT_EQ(0, PG_UserPaperRecord(&index, ps(), &paper, nullptr, nullptr, nullptr)) << bad;
  }
  index = 1;
  uint16_t paper = 0;
  // Index 1 is valid, so the null settings block alone makes this call fail.
  EXPECT_EQ(0, PG_UserPaperRecord(&index, nullptr, &paper, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, PG_UserPaperRecord(nullptr, ps(), &paper, nullptr, nullptr, nullptr));
  // A count request with an output is no request for the count.
  index = 0;
  EXPECT_EQ(0, PG_UserPaperRecord(&index, ps(), &paper, nullptr, nullptr, nullptr));
}

TEST_F(DevicePaperTest, CustomPaperNamesAndPrinterRanges) {
  // Runs one past each end of 13 to 17; media 13 maps to id 6401 and 17 to 6405.
  for (uint16_t media = 12; media <= 18; ++media) {
    DDMID id = 0;
    const int found = PG_CustomPaperNameSetting(media, &id);
    EXPECT_EQ(media >= 13 && media <= 17 ? 1 : 0, found) << media;
    if (found != 0) {
      EXPECT_EQ(6401 + (media - 13), id);
    }
  }
  EXPECT_EQ(0, PG_CustomPaperNameSetting(13, nullptr));

  // Each id list ends at its first 0. The rows probe range edges: 4097 and 4368 count while 4096
  // and 4369 do not, and one matching id anywhere in the list is enough.
  const struct {
    DDMID ids[4];
    int touches;
  } kLists[] = {{{8, 0}, 0},           {{4096, 4369, 0}, 0}, {{8, 4097, 0}, 1}, {{4368, 0}, 1},
                {{6144, 6190, 0}, 0},  {{6189, 0}, 1},       {{6410, 0}, 1},    {{6411, 6219, 6265, 0}, 0},
                {{6220, 0}, 1},        {{6264, 0}, 1},       {{0}, 0}};
  for (const auto& l : kLists) EXPECT_EQ(l.touches, PG_TouchesPrinterSettings(l.ids)) << l.ids[0];
  EXPECT_EQ(0, PG_TouchesPrinterSettings(nullptr));
}

}  // namespace pg_device_paper
