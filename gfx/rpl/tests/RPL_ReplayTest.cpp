// The replay: a page recorded by every emitter replays into the very calls
// the direct run made, and damaged stores end cleanly with their codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "gfx/rec/REC_Emitters.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"
#include "gfx/rpl/RPL_Replay.h"

namespace {

// Stored-command bytes, big-endian as the store keeps them.
struct Bytes {
  std::string s;
  Bytes& Op(const char* op) {
    s += op;
    return *this;
  }
  // Only the low eight bits are kept, so the wider writers can pass a shifted value unmasked:
  // U16(0x1234) hands over 0x12 and then 0x1234, which land as 12 34.
  Bytes& U8(uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    return *this;
  }
  Bytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
  Bytes& U32(uint32_t v) { return U16(v >> 16).U16(v); }
  // The float's bit pattern is stored, not a converted number: 1.5f is 0x3FC00000 and lands as 3F
  // C0 00 00.
  Bytes& F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return U32(v);
  }
  // Glyph records keep their fields little-endian.
  Bytes& L16(uint32_t v) { return U8(v).U8(v >> 8); }
  // Low half first, the reverse of U32: 0x11223344 lands as 44 33 22 11.
  Bytes& L32(uint32_t v) { return L16(v).L16(v >> 16); }
  // A literal passed here ends at its first zero byte, so zeros inside test data have to come from
  // U8, U16 or Zeros.
  Bytes& Raw(const std::string& r) {
    s += r;
    return *this;
  }
  Bytes& Zeros(size_t n) {
    s.append(n, '\0');
    return *this;
  }
};

// Cq up to its image byte, without a mask.
Bytes ImageHead(uint16_t width, uint16_t height, uint8_t mask, uint32_t maskSize, uint8_t image) {
  Bytes b;
  b.Op("Cq");
  for (int i = 0; i < 8; ++i) b.F32(static_cast<float>(i));
  b.U16(width).U16(height).U8(mask);
  // A mask value of 2 is followed by five more bytes, a polarity and a 32-bit size; with any other
  // value the image byte comes next.
  if (mask == 2) b.U8(1).U32(maskSize);
  // U8 returns a reference to the local, so without the move the whole string would be copied on
  // return.
  return std::move(b.U8(image));
}

// Gives each test an open page store and a fake library that logs its calls. Tests put bytes or
// recorded commands into a page, replay it and compare the log.
class RplStore : public CmdFixture {
 protected:
  void SetUp() override {
    CmdFixture::SetUp();
    ASSERT_EQ(0, rlb_Setup(&pdev_));
    ctx()->output = 0;
    ctx()->mode = 1;
    ASSERT_EQ(0, pst_BeginStore(ctx(), 1, 116, 1));
    // Taken once the store is open, so that the blocks the store itself holds are not counted as a
    // leak of the replay.
    baseline_ = ctx()->liveBlocks;
    qrd_.reset();
  }
  void TearDown() override {
    // Compared before the store is ended, since the baseline was counted with it open.
    EXPECT_EQ(baseline_, ctx()->liveBlocks) << "the replay frees what it allocates";
    EXPECT_EQ(0, pst_EndStore(ctx()));
    CmdFixture::TearDown();
  }
  int Replay() {
    // page_ has already moved on when a page is stored, so the last stored page is one below it.
    // Opening it anew on every call is what lets one page be replayed repeatedly.
    EXPECT_EQ(0, pst_OpenStoredPage(ctx(), page_ - 1));
    qrd_.reset();
    uint8_t buffer[kRplReadSize];
    return rpl_PlayStore(ctx(), kRplReadSize, buffer);
  }
  // Stores the bytes as one page and replays it.
  int Play(const std::string& bytes) {
    EXPECT_EQ(0, pst_BeginPage(ctx(), page_++));
    // A successful write answers with its byte count, not with 0.
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), pst_Write(ctx(), static_cast<uint32_t>(bytes.size()), bytes.data()));
    EXPECT_EQ(0, pst_EndPage(ctx()));
    return Replay();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    // A log line is the call's name, a space and its arguments; a line without a space would be
    // kept whole.
    for (const std::string& l : qrd_.Log()) out.push_back(l.substr(0, l.find(' ')));
    return out;
  }
  uint16_t page_ = 1;
  uint32_t baseline_ = 0;
};

// Counts a failure and carries on. The gtest ASSERT macros return void and so cannot be used in a
// function that returns a number.
#define OK(call) failures += (call) != 0 ? 1 : 0

// Every emitter once or more, as a page of a job.
int EveryEmitter(CMDCTX* c) {
  // The test runs this twice, once straight to the library and once into a page, and compares the
  // logs, so every value passed must be the same on both runs.
  int failures = 0;
  const int16_t dashes[] = {4, 2};
  const float realDashes[] = {1.5f, 0.5f, 2.25f};
  const uint8_t rows10[] = {0xF0, 0xC0, 0x0F, 0x03};
  const uint8_t rows8[] = {0x5A};
  const uint8_t raster[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const int32_t pixels[] = {5, 6, 70, -80};
  const int32_t fixed[] = {24, -40, 1601, 7};
  // One curve: three points of two coordinates each.
  const int32_t bezier[] = {16, 32, 48, 64, 80, 96};
  // An outline of one point (move, end) and a bitmap of one row of eight
  // pixels, each padded to four bytes as the text output sizes them.
  const uint8_t outline[28] = {1, 0, 0, 0, 28, 0, 0, 0, 0, 0, 0x20, 0x41, 1, 0, 2, 0,
                               0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0x16, 0, 0, 0};
  // The counts, one row of eight pixels, ask for 22 + 1 * 1 = 23 bytes. The stated length of 24
  // also takes in the pad byte 0x11.
  const uint8_t bitmap[24] = {2, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0x80, 0xBF, 0, 0, 0, 0xC0, 1, 0, 8, 0, 1, 1, 0xA5, 0x11};
  OK(rec_StartJob(c, 0x80, 1, 7));
  OK(rec_StartPage(c));
  OK(rec_SetPatternResolution(c, 9, 300));
  OK(rec_SetAxis(c, 1, 0, 0, -1, 10.5f, 20.25f));
  OK(rec_InitClip(c));
  OK(rec_SetRectangleClipI(c, -5, 6, 700, 800));
  OK(rec_SetRectangleClipR(c, 1.7f, 2.2f, 300.9f, 400.1f));
  OK(rec_SetLineWidthI(c, 3));
  OK(rec_SetLineWidthR(c, 2.5f));
  OK(rec_SetLineCap(c, 1));
  OK(rec_SetLineJoin(c, 2));
  OK(rec_AdjustStroke(c, 1));
  OK(rec_SetFillMode(c, 2));
  OK(rec_SetDrawMode(c, 1));
  OK(rec_SetMiterLimitI(c, -3));
  OK(rec_SetMiterLimitR(c, 10.5f));
  OK(rec_SetLineTypeI(c, 6, 2, 2, dashes));
  // No dashes: a count of zero goes with a null array.
  OK(rec_SetLineTypeI(c, 1, 0, 0, nullptr));
  OK(rec_SetLineTypeR(c, 6, 0.5f, 3, realDashes));
  OK(rec_SetRopMode(c, 1, 0xCC));
  OK(rec_SetSolidColor(c, 1, 4, 0x123456));
  OK(rec_SetSolidColor(c, 2, 3, 0x77));
  // The hatch patterns below are set over this background. The replay starts with the background
  // state cleared, so the recorded page must carry it for the calls to match.
  OK(rec_SetPatternBackground(c, 1, 4, 1, 0xFFEEDD));
  OK(rec_SetHatchPatternI(c, 3, 4, 1, 4, 0x102030, 0x12));
  OK(rec_SetHatchPatternR(c, 5.75f, -6.5f, 1, 3, 0x40, 0x05));
  // A different background before the mask patterns, so that one left over from the hatches would
  // show as a difference.
  OK(rec_SetPatternBackground(c, 1, 3, 0, 0x99));
  // Ten pixels take (10 + 7) / 8 = 2 bytes a row, so the two rows use all four bytes of rows10.
  OK(rec_SetMaskPatternI(c, 1, 2, 1, 4, 0xABCDEF, 10, 2, rows10));
  OK(rec_SetMaskPatternR(c, 1.5f, 2.5f, 1, 3, 0x33, 8, 1, rows8));
  // Two pixels of 24 bits are 6 bytes a row, and two rows make the 12 bytes announced.
  OK(rec_SetRasterPattern(c, -7, 8, 1, 4, 24, 2, 2, 1, 12, raster));
  OK(rec_InitPath(c));
  OK(rec_MovePointI(c, 10, -20));
  OK(rec_MovePointR(c, 1.25f, 2.5f));
  OK(rec_AddLinePathI(c, 2, pixels));
  OK(rec_AddPolylineI(c, 1, pixels, 0));
  OK(rec_AddLinePathR(c, 2, fixed));
  OK(rec_AddBezierPathR(c, 1, bezier));
  OK(rec_ClosePath(c));
  OK(rec_ClipPath(c));
  OK(rec_DrawPath(c));
  OK(rec_DrawRectangleI(c, 1, 2, 30, 40));
  OK(rec_DrawRectangleR(c, 1.5f, 2.5f, 3.5f, 4.5f));
  OK(rec_DrawEllipseArc(c, 1, 2, 3, 4, 5, 6.5f));
  OK(rec_SetGraphicsMode(c, 1, 0));
  OK(rec_SetGraphicsMode(c, 0, 1));

  // An RGB image with a mask, its data in pieces.
  CMDIMAGE img{};
  img.x = 10;
  img.y = 20;
  img.a = 2;
  img.d = -2;
  img.tx = 0.5f;
  img.width = 2;
  img.height = 3;
  img.maskFlag = 2;
  img.polarity = 1;
  img.maskSize = 3;
  img.sourceFlag = 2;
  img.colorSpace = 4;
  img.order = 1;
  img.imageDataDepth = 8;
  img.compressionMethod = 1;
  // Two pixels of three bytes over three rows: 2 * 3 * 3 = 18.
  img.imageSize = 18;
  // The announced mask size and image size together, 3 + 18; the pieces sent below, 3 + 10 + 8,
  // must add up to the same.
  std::vector<uint8_t> data(21);
  // The values run from 0 to 140 without repeating, so a lost or misplaced byte shows in the log.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  OK(rec_DrawImage(c, &img));
  OK(rec_ImageData(c, data.data(), 3));
  OK(rec_ImageData(c, data.data() + 3, 10));
  OK(rec_ImageData(c, data.data() + 13, 8));

  // Another method: the header's tail comes in a second step.
  CMDIMAGE other = img;
  other.maskFlag = 1;
  other.maskSize = 0;
  other.polarity = 0;  // the store keeps a polarity only with a mask
  other.compressionMethod = 5;
  OK(rec_DrawImage(c, &other));
  OK(rec_DrawImageTail(c, &other));
  // Only the 18 image bytes follow, as this header announces no mask.
  OK(rec_ImageData(c, data.data(), 18));

  // Indexed, with its palette, and larger than the replay's buffer.
  const uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
  CMDIMAGE big{};
  big.width = 100;
  big.height = 30;
  big.maskFlag = 1;
  big.sourceFlag = 2;
  big.colorSpace = 11;
  big.colorDepth = 8;
  big.paletteEntries = 2;
  // Two entries of three bytes each.
  big.paletteByteSize = 6;
  big.palette = palette;
  big.order = 1;
  big.imageDataDepth = 8;
  big.compressionMethod = 1;
  big.imageSize = 3000;
  std::vector<uint8_t> pixelsBig(3000);
  // Alternates 0 and 1, the only indices a palette of two entries has.
  for (size_t i = 0; i < pixelsBig.size(); ++i) pixelsBig[i] = static_cast<uint8_t>(i % 2);
  OK(rec_DrawImage(c, &big));
  OK(rec_ImageData(c, pixelsBig.data(), 1500));
  OK(rec_ImageData(c, pixelsBig.data() + 1500, 1500));

  CMDMASKIMAGE mask{};
  mask.x = 4;
  mask.y = 5;
  mask.a = 1;
  mask.d = 1;
  mask.width = 16;
  mask.height = 2;
  mask.polarity = 1;
  // Sixteen pixels are 2 bytes a row, times two rows.
  mask.dataSize = 4;
  OK(rec_DrawImageMask(c, &mask));
  OK(rec_ImageData(c, rows10, 4));
  // A size of zero announces no data, so no data call follows and the next command starts right
  // behind this one.
  mask.dataSize = 0;
  OK(rec_DrawImageMask(c, &mask));

  OK(rec_DrawDataFont(c, 1.5f, 2.5f, 42, outline));
  OK(rec_DrawDataFontAtPoint(c, 3, 4, 0, bitmap));
  OK(rec_ShowPage(c));
  OK(rec_EndPage(c));
  OK(rec_EndJob(c));
  return failures;
}

TEST_F(RplStore, RecordedPageReplaysIntoTheDirectCalls) {
  // No page is open yet, so the emitters call the library directly and this run gives the
  // reference log.
  ctx()->mode = 1;
  ASSERT_EQ(0, EveryEmitter(ctx()));
  const std::vector<std::string> direct = qrd_.Log();
  // Guards against a vacuous pass, in which two nearly empty logs would compare equal.
  ASSERT_GE(direct.size(), 50u);

  qrd_.reset();
  // With a page open the same emitters store their commands instead of calling the library.
  ASSERT_EQ(0, pst_BeginPage(ctx(), page_++));
  ASSERT_EQ(0, EveryEmitter(ctx()));
  EXPECT_EQ(0, qrd_.count()) << "recording alone calls nothing";
  ASSERT_EQ(0, pst_EndPage(ctx()));

  // Clears what the emitters left behind, so that the background checked below can only come from
  // the replayed page.
  ctx()->rlb->patternBackground = RLBPATTERNBG{};
  EXPECT_EQ(0, Replay());
  const std::vector<std::string> replayed = qrd_.Log();
  // Must stop the test on a mismatch, because the loop indexes both logs with the same i.
  ASSERT_EQ(direct.size(), replayed.size());
  for (size_t i = 0; i < direct.size(); ++i) {
    if (direct[i] == replayed[i]) continue;
    // The position of the first difference. The search ends with the shorter string, so the
    // position lies within both and the substr calls below cannot throw. With a difference at 100,
    // the message shows 120 characters from 60 on.
    const size_t at = static_cast<size_t>(
        std::mismatch(direct[i].begin(), direct[i].end(), replayed[i].begin(), replayed[i].end()).first - direct[i].begin());
    ADD_FAILURE() << "call " << i << " differs from character " << at << ": " << direct[i].substr(at > 40 ? at - 40 : 0, 120)
                  << " / " << replayed[i].substr(at > 40 ? at - 40 : 0, 120);
  }
  // The last mask pattern's background is the state again.
  EXPECT_EQ(3, ctx()->rlb->patternBackground.colorSpace);
  EXPECT_EQ(1, ctx()->rlb->patternBackground.transparency);
  // The grey 0x99 set by the emitters comes back with its byte repeated in all three colour bytes.
  EXPECT_EQ(0x999999u, ctx()->rlb->patternBackground.color);

  // The page replays as often as it is asked.
  EXPECT_EQ(0, Replay());
  EXPECT_EQ(direct, qrd_.Log());
}

TEST_F(RplStore, EndsAndRefusals) {
  // Result -3 means the bytes could not be read as a command, -4 that a command was recognised and
  // failed. Commands run as they are read, so those ahead of a bad one still appear in calls. The
  // name in a report is not the stored opcode: the bytes AQ are reported as "BC Command".
  const struct {
    const char* what;
    std::string bytes;
    int result;
    std::vector<std::string> calls;
    const char16_t* report;
  } cases[] = {
      {"empty", "", 0, {}, nullptr},
      {"zero padding", std::string(40, '\0'), 0, {}, nullptr},
      {"zeros around commands", Bytes().Zeros(3).Op("BA").Zeros(2).Op("BC").s, 0, {"QR_InitPath", "QR_ClosePath"}, nullptr},
      {"unknown second byte", Bytes().Op("BA").Op("AZ").Op("BC").s, -3, {"QR_InitPath"}, nullptr},
      {"no group", "Q", -3, {}, nullptr},
      {"a lone opcode byte", Bytes().Op("BA").Op("B").s, -3, {"QR_InitPath"}, nullptr},
      {"cut inside its arguments", Bytes().Op("AD").U8(1).s, -3, {}, nullptr},
      {"colour space 5", Bytes().Op("AM").U8(1).U8(5).U8(0).s, -4, {}, nullptr},
      {"BC", "AQ", -4, {}, u"BC Command"},
      {"RL", "B0", -4, {}, nullptr},
      {"LR", "C!", -4, {}, u"LR Command"},
      {"EF", "Db", -4, {}, u"EF Command"},
      {"HL", "DL", -4, {}, u"HL Command"},
      {"HS", "DM", -4, {}, u"HS Command"},
      {"FE", "DF", -4, {}, u"FE Command"},
      {"PR", "Fa", -4, {}, u"PR Command"},
  };
  for (const auto& k : cases) {
    // Discards reports left by an earlier case, so that those taken after the replay belong to
    // this one.
    rlb_TakeReports();
    EXPECT_EQ(k.result, Play(k.bytes)) << k.what;
    EXPECT_EQ(k.calls, Names()) << k.what;
    const auto reports = rlb_TakeReports();
    if (k.report != nullptr) {
      // Stops here when there is no report, since the next line reads the first one.
      ASSERT_EQ(1u, reports.size()) << k.what;
      EXPECT_NE(std::u16string::npos, reports[0].find(k.report)) << k.what;
    } else {
      EXPECT_TRUE(reports.empty()) << k.what;
    }
  }
}

TEST_F(RplStore, AFailingCommandStopsTheSegment) {
  const std::string bytes = Bytes().Op("BA").Op("BC").Op("BD").s;
  ASSERT_EQ(0, pst_BeginPage(ctx(), page_++));
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), pst_Write(ctx(), static_cast<uint32_t>(bytes.size()), bytes.data()));
  ASSERT_EQ(0, pst_EndPage(ctx()));
  ASSERT_EQ(0, pst_OpenStoredPage(ctx(), page_ - 1));
  qrd_.reset();
  // Armed between the reset and the replay, which is why the steps of Play are written out here.
  // The first QR_ClosePath then answers -1.
  qrd_.fail("QR_ClosePath", 1, -1);
  uint8_t buffer[kRplReadSize];
  EXPECT_EQ(-4, rpl_PlayStore(ctx(), kRplReadSize, buffer));
  // The failing call is itself logged; BD behind it is never run.
  EXPECT_EQ((std::vector<std::string>{"QR_InitPath", "QR_ClosePath"}), Names());
}

TEST_F(RplStore, ValuesAcrossTheRefillAreReadWhole) {
  // The AL command takes 7 bytes and BA 2. At 1015 both end exactly with the 1024-byte buffer, and
  // at 1024 both lie behind it. In between, the refill falls at each byte in turn: at 1019 the
  // 32-bit value has two bytes on either side.
  for (size_t pad = 1015; pad <= 1024; ++pad) {
    EXPECT_EQ(0, Play(Bytes().Zeros(pad).Op("AL").U8(1).U32(0x11223344).Op("BA").s)) << pad;
    const auto log = qrd_.Log();
    ASSERT_EQ(2u, log.size()) << pad;
    // 287454020 is 0x11223344, so bytes lost or swapped at the refill would change it.
    EXPECT_EQ("QR_SetRopMode h 1 287454020 -> 0", log[0]) << pad;
  }
}

TEST_F(RplStore, ImagesConsumeExactlyTheirAnnouncedBytes) {
  // Mask rows of an image without image data are passed over: were they
  // read as commands, "BA" would start a path.
  EXPECT_EQ(0, Play(ImageHead(2, 2, 2, 3, 1).Raw("BA").U8(0).Op("BC").s));
  EXPECT_EQ((std::vector<std::string>{"QR_ClosePath"}), Names());

  // Seven bytes over three rows: two whole rows of two, all seven read.
  EXPECT_EQ(0, Play(ImageHead(1, 3, 1, 0, 2).U8(3).U8(1).U8(8).U8(2).U32(7).Raw("BABABAB").Op("BC").s));
  ASSERT_EQ((std::vector<std::string>{"QR_DrawImage", "QR_ClosePath"}), Names());
  // 7 / 3 gives 2 bytes a row, so the library gets the 6 bytes "BABABA". The seventh is read and
  // dropped; left in place, it would pair with the next B into the opcode "BB".
  EXPECT_NE(std::string::npos, qrd_.Log()[0].find(" 2 6 [] [424142414241] nofile")) << qrd_.Log()[0];

  // No rows at all: the bytes are still consumed.
  EXPECT_EQ(0, Play(ImageHead(1, 0, 1, 0, 2).U8(3).U8(1).U8(8).U8(1).U32(2).Raw("BA").Op("BC").s));
  // An image of height zero still makes its call, and no QR_InitPath shows that "BA" was not run
  // as a command.
  EXPECT_EQ((std::vector<std::string>{"QR_DrawImage", "QR_ClosePath"}), Names());
}

TEST_F(RplStore, LengthsBeyondTheSegmentFailCleanly) {
  // The largest 32-bit length. Adding to it in 32 bits wraps, 0xFFFFFFFF + 8 giving 7, so a length
  // check has to be done in a wider type or by subtraction to refuse it.
  const uint32_t kAll = 0xFFFFFFFF;
  Bytes glyph;
  // The record's length stands at its byte 4, behind four zero bytes, and is 0xFFFFFFFF here.
  glyph.Op("DE").F32(0).F32(0).U32(1).U32(0).U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFF);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"mask size", ImageHead(1, 1, 2, kAll, 2).U8(3).U8(1).U8(8).U8(1).U32(1).s},
      {"image size", ImageHead(1, 1, 1, 0, 2).U8(3).U8(1).U8(8).U8(1).U32(kAll).s},
      {"both sizes", ImageHead(1, 1, 2, kAll, 2).U8(3).U8(1).U8(8).U8(1).U32(kAll).s},
      {"palette", ImageHead(1, 1, 1, 0, 2).U8(10).U8(8).U16(0xFFFF).U16(0xFFFF).s},
      {"mask rows without image", ImageHead(1, 1, 2, kAll, 1).s},
      {"mask image", Bytes().Op("Cp").F32(0).F32(0).U16(1).U16(1).U8(1).Zeros(24).U32(kAll).s},
      {"raster pattern", Bytes().Op("AP").Zeros(4).U8(1).U8(4).U8(24).U16(1).U16(1).U8(1).U32(kAll).s},
      {"mask pattern", Bytes().Op("AO").Zeros(4).U8(1).U8(3).U8(0).U8(1).U16(0xFFFF).U16(0xFFFF).s},
      {"glyph record", glyph.s},
      {"download", Bytes().Op("DH").U32(0).U32(kAll).s},
      {"line points", Bytes().Op("BP").U16(0xFFFF).s},
      {"real line points", Bytes().Op("Bp").U16(0xFFFF).s},
      {"bezier", Bytes().Op("Bu").U16(0xFFFF).s},
      {"bezier curve", Bytes().Op("Cf").U16(0xFFFF).F32(0).F32(0).s},
      {"polyline", Bytes().Op("CA").U16(0xFFFF).s},
      {"real polyline", Bytes().Op("Ca").U16(0xFFFF).s},
      {"spans", Bytes().Op("C,").U16(0xFFFF).s},
      {"text advances", Bytes().Op("DC").F32(0).F32(0).U8(0).U16(0xFFFF).s},
      {"text bytes", Bytes().Op("DD").F32(0).F32(0).U8(0).U16(0).U16(0xFFFF).s},
      {"font name", Bytes().Op("DA").Zeros(28).U8(0xFF).s},
      {"line dashes", Bytes().Op("AH").U8(6).U16(0).U8(0xFF).s},
  };
  for (const auto& k : cases) {
    // The sixteen extra bytes let a read of the announced data begin before the segment runs out.
    // Either refusal code is accepted, but a read error or a success is not.
    const int r = Play(k.bytes + std::string(16, 'B'));
    EXPECT_TRUE(r == -3 || r == -4) << k.what << " " << r;
  }
}

// A glyph record of length bytes (at least 8): its kind, its length and,
// where the record is long enough for them, two counts at 12 (an outline's
// points and codes) or at 16 (a bitmap's rows and width, then its row
// length); zeros elsewhere.
std::string GlyphRecord(uint8_t kind, uint32_t length, uint16_t first, uint16_t second) {
  Bytes b;
  b.U8(kind).Zeros(3).L32(length);
  const size_t countsAt = kind == 2 ? 16 : 12;
  // Eight bytes are written already, so this adds four zeros for an outline and eight for a
  // bitmap.
  b.Zeros(countsAt - 8);
  if (length >= countsAt + 4) b.L16(first).L16(second);
  // The row length in bytes, rounded up: 16 pixels give 2 and 17 give 3. Only the low byte is
  // stored, so the largest width, 0xFFFF, leaves 0 here.
  if (kind == 2 && length >= 22) b.U8((second + 7u) / 8u).U8(1);
  // Pads with zeros or cuts, so the record always has exactly the length it states.
  b.s.resize(length, '\0');
  return b.s;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // The cast keeps bytes from 0x80 up from turning into negative indices where char is signed.
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// The library reads a glyph record by its own counts and is told no length,
// so a record whose counts reach past its length, or of a kind it does not
// know, is a bad command and never reaches it; one that holds exactly what
// its counts describe is drawn whole.
TEST_F(RplStore, GlyphRecordsMustHoldWhatTheirCountsDescribe) {
  // An outline needs 16 + 8 * points + (codes + 1) / 2 bytes: 1 and 2 give 25, one more point 33,
  // one more code 26. A bitmap needs 22 + rows * ((width + 7) / 8): 3 and 16 give 28, a fourth row
  // 30, a width of 17 gives 31. With no rows the width adds nothing, so 22 bytes are enough.
  const struct {
    const char* what;
    std::string record;
    bool drawn;
  } cases[] = {
      {"outline, exact fit", GlyphRecord(1, 25, 1, 2), true},
      {"outline, a point too many", GlyphRecord(1, 25, 2, 2), false},
      {"outline, a code too many", GlyphRecord(1, 25, 1, 3), false},
      {"outline, largest counts", GlyphRecord(1, 25, 0xFFFF, 0xFFFF), false},
      {"outline shorter than its head", GlyphRecord(1, 12, 0, 0), false},
      {"empty outline", GlyphRecord(1, 16, 0, 0), true},
      {"bitmap, exact fit", GlyphRecord(2, 28, 3, 16), true},
      {"bitmap, a row too many", GlyphRecord(2, 28, 4, 16), false},
      {"bitmap, a pixel wider", GlyphRecord(2, 28, 3, 17), false},
      {"bitmap, largest counts", GlyphRecord(2, 28, 0xFFFF, 0xFFFF), false},
      {"bitmap shorter than its head", GlyphRecord(2, 21, 0, 0), false},
      {"empty bitmap", GlyphRecord(2, 22, 0, 2040), true},
      {"kind 0", GlyphRecord(0, 28, 0, 0), false},
      {"kind 3", GlyphRecord(3, 28, 0, 0), false},
      {"kind 255", GlyphRecord(255, 28, 0, 0), false},
  };
  for (const auto& k : cases) {
    rlb_TakeReports();
    // The BA behind the record shows whether the replay goes on at the right byte after a drawn
    // record and stops after a refused one.
    const std::string bytes = Bytes().Op("DE").F32(1.5f).F32(2.5f).U32(7).Raw(k.record).Op("BA").s;
    EXPECT_EQ(k.drawn ? 0 : -3, Play(bytes)) << k.what;
    if (k.drawn) {
      ASSERT_EQ((std::vector<std::string>{"QR_DrawDataFont", "QR_InitPath"}), Names()) << k.what;
      EXPECT_NE(std::string::npos, qrd_.Log()[0].find("[" + Hex(k.record) + "]")) << k.what << ": the record whole";
    } else {
      EXPECT_TRUE(Names().empty()) << k.what;
    }
    EXPECT_TRUE(rlb_TakeReports().empty()) << k.what;
  }
}
TEST_F(RplStore, ReplayOnlyCommandsReachTheLibrary) {
  Bytes b;
  // The cast stores -4 as the 16-bit pattern 0xFFFC.
  b.Op("BV").U16(3).U16(static_cast<uint16_t>(-4));
  b.Op("Bv").F32(1.5f).F32(2);
  b.Op("Br").Zeros(24).Op("Bs").Zeros(24).Op("Bo").Zeros(24).Op("Bw").Zeros(24);
  b.Op("CA").U16(1).U16(1).U16(2).U16(3).U16(4);
  // A count of zero still carries one point. 7.9 becomes 7 and -1e9 becomes -32768, logged low
  // byte first as 0700 and 0080.
  b.Op("Ca").U16(0).F32(7.9f).F32(-1e9f);
  b.Op("Cb").Zeros(20).Op("Cd").Zeros(24).Op("Ce").Zeros(20).Op("Ch").Zeros(24).Op("Cj").Zeros(24);
  // One curve: the starting point as two reals, then three points in 24 bytes.
  b.Op("Cf").U16(1).F32(1).F32(2).Zeros(24);
  // Spans: (10, 3, 5) and then +2, +1, -1.
  b.Op("C,").U16(2).U8(10).U8(3).U8(5).U8(2).U8(1).U8(0x41);
  b.Op("DI").U16(1).U16(2).U32(3);
  b.Op("DA").Zeros(28).U8(4).Raw("Face").U8(0).U8(0);
  b.Op("DC").F32(0).F32(0).U8(0).U16(1).F32(1).U16(2).Raw("Hi").U8(0).U16(0).U16(0).U16(4).Raw("abc").U16(0).Zeros(16);
  b.Op("DH").U32(0).U32(6).U16(0);
  // The spans and the DI, DA, DC and DH commands add no call to the list below. The result of 0
  // still requires their arguments to be consumed to the byte, or what follows would be misread.
  EXPECT_EQ(0, Play(b.s));
  EXPECT_EQ((std::vector<std::string>{"QR_AddRectanglePath", "QR_AddRectanglePath", "QR_AddEllipseArcPath",
                                      "QR_AddEllipseChordPath", "QR_AddEllipsePiePath", "QR_AddRoundRectanglePath",
                                      "QR_DrawLine", "QR_DrawLine", "QR_DrawCircleArc", "QR_DrawEllipseChord",
                                      "QR_DrawCirclePie", "QR_DrawRoundRectangle", "QR_DrawEllipsePie",
                                      "QR_DrawBezier"}),
            Names());
  // A polyline of n carries n + 1 points; the library is given n.
  EXPECT_EQ("QR_DrawLine h 1 [0100020003000400] -> 0", qrd_.Log().at(6));
  // Reals are cut to 16-bit points, far ones to the range's end.
  EXPECT_EQ("QR_DrawLine h 0 [07000080] -> 0", qrd_.Log().at(7));
}

// The first byte holds a continuation bit 0x80, a sign bit 0x40 and six value bits; later bytes
// hold a continuation bit and seven value bits, high groups first. C1 80 01 is thus (1 * 128 + 0)
// * 128 + 1 = 16385 with a minus sign.
TEST(RplVarInt, SignAndContinuation) {
  // Decoded from bytes written as the format describes them.
  const struct {
    std::vector<uint8_t> bytes;
    int32_t value;
    int count;
  } cases[] = {{{0x05}, 5, 1}, {{0x45}, -5, 1}, {{0x81, 0x00}, 128, 2}, {{0xC1, 0x80, 0x01}, -16385, 3},
               {{0x3F}, 63, 1}};
  for (const auto& k : cases) {
    CMDCTX ctx{};
    // A copy, because the reader's data pointer is not const while the case table is.
    std::vector<uint8_t> data = k.bytes;
    // All bytes count as already buffered, from position 0 and with status 0, so the decoder needs
    // no refill from the empty context.
    STOREREADER r{data.data(), static_cast<uint32_t>(data.size()), 0, &ctx, 16, 0, 0};
    int32_t v = 0;
    EXPECT_EQ(k.count, rpl_ReadVarInt(&r, &v));
    EXPECT_EQ(k.value, v);
  }
}

}  // namespace
