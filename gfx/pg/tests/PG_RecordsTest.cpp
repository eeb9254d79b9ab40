// The set-up records as the raster library's page start reads them, read
// back by offset from their bytes; the feed of a tray; the set-up segment
// read by offset as the store holds it.
#include "gfx/pg/tests/PG_TestDoubles.h"

namespace {

using PgRecords = PgFixture;

// Fills the records three times with the same page paper, so the pixel measures stay those of A4
// while the paper code and the user size change. The user size of 100.04 by 148.06 mm gives 1000
// and 1481 tenths and does not alter the page's width of 4961 pixels.
TEST_F(PgRecords, TrayPaperAndUserSizeFillThePageRecord) {
  const struct {
    const char* what;
    PGPAPERSIZE size;
    uint8_t code;
    uint32_t userWidth, userLength;
    uint16_t marker;
  } cases[] = {
      {"A4 on a tray", {210.0f, 297.0f}, 9, 0, 0, 0},
      {"a user size restores its tenths", {210.0f, 297.0f}, 255, 2100, 2970, 2},
      {"a user size rounds to the nearest tenth", {100.04f, 148.06f}, 255, 1000, 1481, 2},
  };
  settings_.Set(266, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, pg_FillRecords(&c.size, &pdev_, 2, 3, c.code, 2));
    const std::vector<uint8_t> r = PageRecordBytes();
    EXPECT_EQ(48u, CmdU32(r, 0));
    EXPECT_EQ(c.code, CmdU16(r, 6));
    // 4 mm at 600 dots per inch.
    EXPECT_FLOAT_EQ(40.0f * 600 / 254, PgReal(r, 8));
    EXPECT_FLOAT_EQ(40.0f * 600 / 254, PgReal(r, 12));
    EXPECT_EQ(c.userWidth, CmdU32(r, 16));
    EXPECT_EQ(c.userLength, CmdU32(r, 20));
    EXPECT_EQ(c.marker, CmdU16(r, 24));
    EXPECT_EQ(3u, CmdU16(r, 26)) << "tray";
    EXPECT_EQ(5u, CmdU16(r, 28)) << "media type";
    EXPECT_EQ(0u, CmdU16(r, 30)) << "something was drawn";
    EXPECT_EQ(0u, CmdU16(r, 32));
    EXPECT_EQ(0u, CmdU16(r, 34)) << "one-sided";
    EXPECT_FLOAT_EQ(2020.0f * 600 / 254, PgReal(r, 36));
    EXPECT_FLOAT_EQ(2890.0f * 600 / 254, PgReal(r, 40));
    EXPECT_EQ(0u, CmdU32(r, 44));

    const std::vector<uint8_t> i = PageInfoBytes();
    EXPECT_EQ(20u, CmdU32(i, 0));
    EXPECT_EQ(4961u, CmdU16(i, 6)) << "2100 x 600 / 254 = 4960.6";
    EXPECT_EQ(7016u, CmdU16(i, 8)) << "2970 x 600 / 254 = 7015.7";
    EXPECT_EQ(1u, CmdU16(i, 10)) << "plain feed";
    EXPECT_FLOAT_EQ(2100.0f * 600 / 254, PgReal(i, 12));
    EXPECT_FLOAT_EQ(2970.0f * 600 / 254, PgReal(i, 16));
  }
}

// Paper code 267 sends the measures and offsets to the layout's own fields: 1000 tenths at 600
// dots per inch give 2362 pixels and 1500 give 3543. The argument 255 is a second, independent
// choice.
TEST_F(PgRecords, AUserDefinedPagePaperTakesTheJobsLayout) {
  // The code takes effect while this paper has a width and a length; with one of them at zero
  // pg_PagePaper would return the job's paper instead.
  pdev_.layout.paper.paperCode = 267;
  pdev_.layout.paperWidth = 1000;
  pdev_.layout.paperLength = 1500;
  pdev_.layout.printLeft = 50;
  pdev_.layout.printTop = 60;
  pdev_.layout.printWidth = 900;
  pdev_.layout.printLength = 1380;
  const PGPAPERSIZE size{100.0f, 150.0f};
  ASSERT_EQ(0, pg_FillRecords(&size, &pdev_, 2, 1, 255, 0));
  const std::vector<uint8_t> r = PageRecordBytes();
  EXPECT_FLOAT_EQ(50.0f * 600 / 254, PgReal(r, 8));
  EXPECT_FLOAT_EQ(60.0f * 600 / 254, PgReal(r, 12));
  EXPECT_FLOAT_EQ(900.0f * 600 / 254, PgReal(r, 36));
  EXPECT_FLOAT_EQ(1380.0f * 600 / 254, PgReal(r, 40));
  EXPECT_EQ(1u, CmdU16(r, 30)) << "a page without analysis is empty";
  const std::vector<uint8_t> i = PageInfoBytes();
  EXPECT_EQ(2362u, CmdU16(i, 6));
  EXPECT_EQ(3543u, CmdU16(i, 8));
}

// Checks both places where a page's colour lands, the planes of the information record and the
// 16-bit value at byte 54 of the block. The order of the cases matters: the block outlives a page,
// so the third case shows that colour is written back after monochrome. Mode 1 wins over a colour
// byte of 2, and byte 0 counts as colour.
TEST_F(PgRecords, ColourPlanesAndTheColourBlock) {
  auto* block = reinterpret_cast<uint8_t*>(rlb()->color);
  ASSERT_NE(nullptr, block);
  const struct {
    const char* what;
    int colourMode;
    uint8_t colourByte;
    uint16_t planes;
    uint16_t blockValue;
  } cases[] = {
      {"a colour page", 2, 2, 2, 3},
      {"a monochrome page byte", 0, 1, 1, 4},
      {"a colour page after a monochrome one gets its colour block back", 0, 2, 2, 3},
      {"monochrome mode", 1, 2, 1, 4},
      {"automatic", 0, 0, 2, 3},
  };
  const PGPAPERSIZE size{210.0f, 297.0f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.Set(270, c.colourMode);
    ASSERT_EQ(0, pg_FillRecords(&size, &pdev_, c.colourByte, 1, 9, 2));
    EXPECT_EQ(c.planes, CmdU16(PageInfoBytes(), 4));
    EXPECT_EQ(c.blockValue, block[54] | block[55] << 8);
  }
}

// The side index counts when the job has a binding or is a booklet: index 1 gives 0 for a
// one-sided job and 2 otherwise. Bindings 1 and 2 act alike, as the code tests for a nonzero
// value.
TEST_F(PgRecords, SideOfTwoSidedAndBookletPages) {
  const struct {
    int32_t binding, booklet;
    uint32_t sideIndex;
    uint16_t side;
  } cases[] = {{0, 0, 1, 0}, {2, 0, 0, 1}, {2, 0, 1, 2}, {1, 0, 1, 2}, {0, 1, 0, 1}, {0, 1, 1, 2}};
  const PGPAPERSIZE size{210.0f, 297.0f};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "binding " << c.binding << " booklet " << c.booklet << " side " << c.sideIndex);
    pdev_.layout.binding = c.binding;
    pdev_.job.booklet = c.booklet;
    pdev_.seq.sideIndex = c.sideIndex;
    ASSERT_EQ(0, pg_FillRecords(&size, &pdev_, 2, 1, 9, 2));
    EXPECT_EQ(c.side, CmdU16(PageRecordBytes(), 34));
  }
}

// Orientation 1 portrait, 2 landscape; the turn flag of tray 4 comes from
// the paper's entry in its list, any other tray's from item 1352.
TEST_F(PgRecords, FeedCodeFollowsTheTurnFlagWithCapability61) {
  // The tray, its entry and the two items decide the turn flag; with the capability, the flag then
  // meets the orientation or the cells to give the feed, 3 turned and 1 plain. Landscape on tray 1
  // with item 1352 at 0 has flag 0, and 2 differs from 0 + 1, so the feed is 3; in a booklet the
  // same values give 1. With several pages per sheet, flag 1 is turned against unrotated cells and
  // plain against rotated ones.
  const struct {
    const char* what;
    int capability;
    uint16_t tray;
    int32_t entry;  // of A4 in tray 4's list, -1 none
    int item438, item1352;
    int orientation;
    int32_t booklet, pagesPerSheet, cellsRotated;
    uint16_t turn, feed;
  } cases[] = {
      {"without the capability the feed is plain", 0, 1, -1, 0, 0, 2, 0, 1, 0, 0, 1},
      {"portrait, flag clear: agree", 1, 1, -1, 0, 0, 1, 0, 1, 0, 0, 1},
      {"landscape, flag clear: turned", 1, 1, -1, 0, 0, 2, 0, 1, 0, 0, 3},
      {"landscape, flag from 1352: agree", 1, 1, -1, 0, 1, 2, 0, 1, 0, 1, 1},
      {"tray 4 entry 0 sets the flag", 1, 4, 0, 0, 0, 2, 0, 1, 0, 1, 1},
      {"tray 4 entry 3 unless 438", 1, 4, 3, 1, 0, 2, 0, 1, 0, 0, 3},
      {"tray 4 entry 2 sets it whatever 438", 1, 4, 2, 1, 0, 1, 0, 1, 0, 1, 3},
      {"tray 4 entry 1 clears it", 1, 4, 1, 0, 1, 1, 0, 1, 0, 0, 1},
      {"tray 4 without an entry clears it", 1, 4, -1, 0, 1, 1, 0, 1, 0, 0, 1},
      {"n-up: flag against rotated cells", 1, 1, -1, 0, 1, 1, 0, 2, 0, 1, 3},
      {"n-up: flag with rotated cells", 1, 1, -1, 0, 1, 1, 0, 4, 1, 1, 1},
      {"booklet: orientation equal to flag + 1", 1, 1, -1, 0, 0, 1, 1, 1, 0, 0, 3},
      {"booklet: orientation other than flag + 1", 1, 1, -1, 0, 0, 2, 1, 1, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pgDoubles().capability61 = c.capability;
    pgDoubles().trayEntries.clear();
    // The list was cleared just before, so -1 leaves the tray without an entry. The key is tray 4
    // with paper code 9, the A4 of these tests.
    if (c.entry >= 0) pgDoubles().trayEntries[{4, 9}] = c.entry;
    settings_.Set(438, c.item438);
    settings_.Set(1352, c.item1352);
    settings_.Set(7, c.orientation);
    pdev_.job.booklet = c.booklet;
    pdev_.job.pagesPerSheet = static_cast<uint16_t>(c.pagesPerSheet);
    pdev_.layout.cellsRotated = c.cellsRotated;
    // pg_FillFeed takes the tray from the layout and pg_FillRecords from its argument, so both are
    // given the same tray and must agree.
    pdev_.layout.tray = c.tray;
    ASSERT_EQ(0, pg_FillFeed(&pdev_));
    EXPECT_EQ(c.turn, CmdU16(PageRecordBytes(), 4));
    EXPECT_EQ(c.feed, CmdU16(PageInfoBytes(), 10));
    // The records take the tray they are filled for.
    const PGPAPERSIZE size{210.0f, 297.0f};
    ASSERT_EQ(0, pg_FillRecords(&size, &pdev_, 2, static_cast<uint8_t>(c.tray), 9, 2));
    EXPECT_EQ(c.turn, CmdU16(PageRecordBytes(), 4));
    EXPECT_EQ(c.feed, CmdU16(PageInfoBytes(), 10));
  }
}

// Breaks one condition at a time: the capability answers -1, then it is readable again and the
// size is null, then the library context is gone. pg_FillFeed takes no size and sits out the
// middle step.
TEST_F(PgRecords, UnreadableCapabilitiesOrNoLibraryFail) {
  const PGPAPERSIZE size{210.0f, 297.0f};
  pgDoubles().capability61 = -1;
  EXPECT_EQ(-1, pg_FillFeed(&pdev_));
  EXPECT_EQ(-1, pg_FillRecords(&size, &pdev_, 2, 1, 9, 2));
  pgDoubles().capability61 = 0;
  EXPECT_EQ(-1, pg_FillRecords(nullptr, &pdev_, 2, 1, 9, 2));
  RLBCONTEXT* saved = ctx()->rlb;
  ctx()->rlb = nullptr;
  EXPECT_EQ(-1, pg_FillRecords(&size, &pdev_, 2, 1, 9, 2));
  EXPECT_EQ(-1, pg_FillFeed(&pdev_));
  ctx()->rlb = saved;
}

// Checks the writer by offset first and the reader afterwards, because a round trip alone would
// pass if both had the same field out of place.
TEST(PgSegments, SetUpSegmentReadsBackByOffset) {
  PGSETUP s{};
  s.colourByte = 2;
  s.trayByte = 7;
  s.paperCode = 255;
  s.size = {210.5f, 297.25f};
  s.paper.paperCode = 267;
  s.paper.width = 2105;
  s.paper.length = 2973;
  s.paper.marginBottom = 42;
  s.paper.fits = -3;
  s.pageTray = 0x0102;
  s.colourAnalysis = 0xA0B0C0D0;
  s.sideIndex = 1;
  uint8_t bytes[kPgSetUpBytes];
  // The buffer starts out nonzero, so the zeros expected at 3, 46 and 54 must come from the
  // encoder's fillers.
  std::memset(bytes, 0xEE, sizeof bytes);
  pg_EncodeSetUp(s, bytes);
  const std::vector<uint8_t> b(bytes, bytes + sizeof bytes);
  EXPECT_EQ(2, b[0]);
  EXPECT_EQ(7, b[1]);
  EXPECT_EQ(255, b[2]);
  EXPECT_EQ(0, b[3]);
  EXPECT_FLOAT_EQ(210.5f, PgReal(b, 4));
  EXPECT_FLOAT_EQ(297.25f, PgReal(b, 8));
  EXPECT_EQ(267u, CmdU16(b, 12));
  EXPECT_EQ(2105u, CmdU16(b, 14));
  EXPECT_EQ(2973u, CmdU16(b, 16));
  // The paper starts at 12. marginBottom is its thirteenth 16-bit word, 24 bytes in, and fits
  // follows fourteen words at 28; the paper's 32 bytes end at 44, where the page tray stands.
  EXPECT_EQ(42u, CmdU16(b, 12 + 24));
  EXPECT_EQ(static_cast<uint32_t>(-3), CmdU32(b, 12 + 28));
  EXPECT_EQ(0x0102u, CmdU16(b, 44));
  EXPECT_EQ(0u, CmdU16(b, 46));
  EXPECT_EQ(0xA0B0C0D0u, CmdU32(b, 48));
  EXPECT_EQ(1u, CmdU16(b, 52));
  EXPECT_EQ(0u, CmdU16(b, 54));

  const PGSETUP back = pg_DecodeSetUp(bytes);
  EXPECT_EQ(0, std::memcmp(&s.paper, &back.paper, sizeof s.paper));
  EXPECT_EQ(s.colourAnalysis, back.colourAnalysis);
  EXPECT_EQ(s.pageTray, back.pageTray);
  EXPECT_EQ(s.sideIndex, back.sideIndex);
  EXPECT_EQ(s.size.length, back.size.length);
}

// Six different values catch two swapped fields. The reals travel as their bits, so the results
// are compared for equality and not for nearness.
TEST(PgSegments, TransformSegmentIsSixLittleEndianReals) {
  const IMPMATRIX m{0.5f, -1.0f, 2.0f, 0.25f, 300.0f, -7.5f};
  uint8_t bytes[kPgTransformBytes];
  pg_EncodeTransform(m, bytes);
  const std::vector<uint8_t> b(bytes, bytes + sizeof bytes);
  const float want[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(want[k], PgReal(b, 4 * k));
  const IMPMATRIX back = pg_DecodeTransform(bytes);
  EXPECT_EQ(0, std::memcmp(&m, &back, sizeof m));
}

}  // namespace
