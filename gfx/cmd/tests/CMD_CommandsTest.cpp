// The command operations against the recording raster library: each
// argument reaching its place in the call, the image that arrives in
// pieces, and the colour block handed again at every page.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gfx/rlb/tests/CMD_TestSupport.h"

namespace {

std::string Real(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  char b[16];
  std::snprintf(b, sizeof b, "r%08x", bits);
  return b;
}

class CmdCalls : public CmdFixture {
 protected:
  void SetUp() override {
    CmdFixture::SetUp();
    ASSERT_EQ(0, rlb_Setup(&pdev_));
    // Setting up may log calls and leave blocks in use; clearing and counting only now keeps both
    // out of the tests' expectations.
    qrd_.reset();
    baseline_ = ctx()->liveBlocks;
  }
  void TearDown() override {
    EXPECT_EQ(baseline_, ctx()->liveBlocks) << "every call frees what it allocated";
    CmdFixture::TearDown();
  }
  std::string Only(const std::string& name) {
    const auto calls = qrd_.Calls(name);
    // EXPECT, because ASSERT's bare return does not compile in a function that returns a value;
    // the empty string lets the caller's own checks fail.
    EXPECT_EQ(1u, calls.size()) << name;
    return calls.empty() ? std::string() : calls[0];
  }
  uint32_t baseline_ = 0;
};

TEST_F(CmdCalls, ConversionsReachTheirArguments) {
  // 70000 is 0x11170, logged low byte first as 70110100, so a coordinate cut to 16 bits would
  // show.
  const CMDRECT r{-5, 6, 70000, 8};
  const int16_t dashes[] = {3, -2};
  const int16_t line[] = {1, 2, 3, 4};
  // Curve points arrive in sixteenths: 16 becomes 1.0, 8 becomes 0.5 and -16 becomes -1.0.
  const int32_t bezier[] = {16, 32, 8, -16, 160, 0};
  // Some arguments change shape on the way. A solid colour of 0x1122AB sent with 3 instead of 4
  // shrinks to its low byte ab, and the hatch's 0x15 comes out as two arguments, 1 and 5.
  struct Case {
    std::function<int()> call;
    std::string expected;
  } cases[] = {
      {[&] { return cmd_SetRectangleClip(ctx(), &r); },
       "QR_SetRectangleClip h 1 [fbffffff06000000] [7011010008000000] -> 0"},
      {[&] { return cmd_ClipPath(ctx()); }, "QR_ClipPath h 2 -> 0"},
      {[&] { return cmd_SetLineWidthI(ctx(), 3); }, "QR_SetLineWidth h " + Real(3) + " -> 0"},
      {[&] { return cmd_SetMiterLimitI(ctx(), 10); }, "QR_SetMiterLimit h " + Real(10) + " -> 0"},
      {[&] { return cmd_SetLineTypeI(ctx(), 2, 4, 2, dashes); },
       "QR_SetLineType h 2 " + Real(4) + " 2 {" + Real(3) + "," + Real(-2) + "} -> 0"},
      {[&] { return cmd_SetGraphicsMode(ctx(), 0, 1); }, "QR_SetGraphicsMode h fill=1 line=0 -> 0"},
      {[&] { return cmd_SetSolidColor(ctx(), 1, 4, 0x112233); }, "QR_SetSolidColor h 1 4 [112233] -> 0"},
      {[&] { return cmd_SetSolidColor(ctx(), 2, 3, 0x1122AB); }, "QR_SetSolidColor h 2 3 [ab] -> 0"},
      {[&] { return cmd_SetHatchPattern(ctx(), 70000, -1, 1, 4, 3, 0x15, 0xA0B0C0, 0x7F, 2); },
       "QR_SetHatchPattern h [70110000ffffffff] 1 4 3 1 [a0b0c0] [7f] 2 5 -> 0"},
      {[&] { return cmd_AddLinePathI(ctx(), 2, line); },
       "QR_AddLinePath h 2 {" + Real(1) + "," + Real(2) + "," + Real(3) + "," + Real(4) + "} -> 0"},
      {[&] { return cmd_AddBezierPoints(ctx(), 1, bezier); },
       "QR_AddBezierPath h 1 {" + Real(1) + "," + Real(2) + "," + Real(0.5f) + "," + Real(-1) + "," + Real(10) +
           "," + Real(0) + "} -> 0"},
      {[&] { return cmd_DrawRectangle(ctx(), 1.5f, 2, 3, 4); },
       "QR_DrawRectangle h " + Real(1.5f) + " " + Real(2) + " " + Real(3) + " " + Real(4) + " 1 -> 0"},
      {[&] { return cmd_EndPage(ctx(), nullptr); }, "QR_EndPage h 0 -> 0"},
      {[&] { return cmd_StartJob(ctx(), 2, 1, 7); }, "QR_StartJob h 2 -> 0"},
  };
  // The log is cleared for each case, so log[0] is the first call that case made.
  for (Case& k : cases) {
    qrd_.reset();
    EXPECT_EQ(0, k.call());
    const auto log = qrd_.Log();
    ASSERT_FALSE(log.empty()) << k.expected;
    EXPECT_EQ(k.expected, log[0]);
  }
  // This is still the log of the last case, whose 1 and 7 arrive here after the job start; a case
  // added behind it would break the check.
  EXPECT_EQ("QR_SetRasterSmoothingMode h 1 7 -> 0", qrd_.Log().back());
}

TEST_F(CmdCalls, RefusalsWithoutACall) {
  EXPECT_EQ(-1, cmd_SetSolidColor(ctx(), 1, 5, 0));
  EXPECT_EQ(-1, cmd_SetHatchPattern(ctx(), 0, 0, 1, 4, 2, 0, 0, 0, 1));
  EXPECT_EQ(-1, cmd_SetFont(ctx(), nullptr));
  EXPECT_EQ(-1, cmd_DrawText(ctx(), nullptr));
  // Zero curves are a success that sends nothing, even with a null pointer.
  EXPECT_EQ(0, cmd_AddBezierPoints(ctx(), 0, nullptr));
  EXPECT_EQ(0, cmd_DefineFont(ctx(), 1, 2, nullptr));
  EXPECT_EQ(0, qrd_.count());
  // A failed job start leaves smoothing alone; the library's result comes back.
  qrd_.fail("QR_StartJob", 1, -1);
  EXPECT_EQ(-1, cmd_StartJob(ctx(), 0, 1, 1));
  EXPECT_TRUE(qrd_.Calls("QR_SetRasterSmoothingMode").empty());
  // Without a library nothing is called.
  CMDCTX* bare = cmd_AllocContext(nullptr);
  EXPECT_EQ(-1, cmd_InitPath(bare));
  cmd_FreeContext(bare);
}

TEST_F(CmdCalls, HeaderAndTrailerResults) {
  // The words 12 and 3 are followed by three bytes of text and one of padding. The log shows 8 + 3
  // = 11 bytes, without the padding.
  alignas(QR_ByteBlock) uint8_t raw[12] = {12, 0, 0, 0, 3, 0, 0, 0, 'H', 'D', 'R', 0};
  const auto* block = reinterpret_cast<const QR_ByteBlock*>(raw);
  qrd_.fail("QR_SendJobHeader", 1, 5);
  // The library's 5 comes back as 0, while the trailer's -1 below comes back as -1.
  EXPECT_EQ(0, cmd_SendJobHeaderTrailer(ctx(), block, 99, 1));
  qrd_.fail("QR_SendJobTrailer", 1, -1);
  EXPECT_EQ(-1, cmd_SendJobHeaderTrailer(ctx(), block, 99, 0));
  EXPECT_EQ("QR_SendJobHeader h [0c00000003000000484452] -> 5", Only("QR_SendJobHeader"));
}

TEST_F(CmdCalls, ColourBlockAfterEveryPageStart) {
  QR_PageOutput page{};
  IMG_PageRecord info{};
  for (int i = 0; i < 2; ++i) EXPECT_EQ(0, cmd_StartPage(ctx(), &page, ctx()->rlb->channel, &info));
  // The number includes calls already made: two starts have run, so the next one fails, before its
  // colour block is sent.
  qrd_.fail("QR_StartPage", 3, -1);
  EXPECT_EQ(-1, cmd_StartPage(ctx(), &page, ctx()->rlb->channel, &info));
  // The refused start sent no colour block, so the third such call belongs to the fourth start and
  // its failure becomes that start's result.
  qrd_.fail("QR_SetColorParameter", 3, -1);
  EXPECT_EQ(-1, cmd_StartPage(ctx(), &page, ctx()->rlb->channel, &info));
  std::vector<std::string> order;
  for (const std::string& l : qrd_.Log()) order.push_back(l.substr(0, l.find(' ')));
  const std::vector<std::string> expected = {"QR_StartPage", "QR_SetColorParameter", "QR_StartPage",
                                             "QR_SetColorParameter", "QR_StartPage", "QR_StartPage",
                                             "QR_SetColorParameter"};
  EXPECT_EQ(expected, order);
}

TEST_F(CmdCalls, ImageInThreePiecesIsDrawnOnceAtTheLast) {
  const uint8_t palette[3] = {9, 8, 7};
  CMDIMAGE img{};
  img.x = 1;
  img.width = 2;
  img.height = 3;
  img.maskFlag = 0;
  img.polarity = 5;
  img.maskSize = 4;
  img.sourceFlag = 0;
  img.colorSpace = 4;
  img.paletteByteSize = 3;
  img.palette = palette;
  img.imageSize = 6;
  ASSERT_EQ(0, cmd_DrawImage(ctx(), &img));
  // Four mask bytes, then six image bytes. The second piece covers bytes 3 to 5 and so crosses the
  // border between them.
  const uint8_t data[10] = {0xA1, 0xA2, 0xA3, 0xA4, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(0, cmd_DrawImageBlock(ctx(), data, 3));
  EXPECT_EQ(0, cmd_DrawImageBlock(ctx(), data + 3, 3));
  EXPECT_TRUE(qrd_.Calls("QR_DrawImage").empty());
  EXPECT_EQ(0, cmd_DrawImageBlock(ctx(), data + 6, 4));
  const std::string call = Only("QR_DrawImage");
  const auto blocks = CmdBlocks(call);
  ASSERT_EQ(3u, blocks.size());
  EXPECT_EQ((std::vector<uint8_t>{9, 8, 7}), blocks[0]);
  EXPECT_EQ((std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}), blocks[1]) << "mask = the buffer";
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6}), blocks[2]) << "image = the buffer + mask size";
  EXPECT_NE(std::string::npos, call.find(" 2 3 1 1 4 1 4 ")) << call;
  EXPECT_NE(std::string::npos, call.find(" nofile -> 0"));
  EXPECT_EQ(-1, cmd_DrawImageBlock(ctx(), data, 1)) << "nothing pending any more";
}

TEST_F(CmdCalls, MaskImageOverrunDrawsNothing) {
  CMDMASKIMAGE m{};
  m.width = 8;
  m.height = 1;
  m.polarity = 1;
  m.dataSize = 4;
  ASSERT_EQ(0, cmd_DrawImageMask(ctx(), &m));
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(0, cmd_DrawImageBlock(ctx(), data, 2));
  // 2 + 3 passes the 4 bytes announced. The next 2 would have fitted beside the first 2, so their
  // refusal shows that the overrun dropped the pending image.
  EXPECT_EQ(-1, cmd_DrawImageBlock(ctx(), data, 3));
  EXPECT_EQ(-1, cmd_DrawImageBlock(ctx(), data, 2));
  EXPECT_TRUE(qrd_.Calls("QR_DrawImageMask").empty());
  // The same image in pieces that fit.
  ASSERT_EQ(0, cmd_DrawImageMask(ctx(), &m));
  EXPECT_EQ(0, cmd_DrawImageBlock(ctx(), data, 4));
  const auto blocks = CmdBlocks(Only("QR_DrawImageMask"));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), blocks[0]);
}

TEST_F(CmdCalls, EmptyImagesAreDrawnAtOnceAndOversizedOnesRefused) {
  CMDMASKIMAGE m{};
  // With a dataSize of 0 no piece will follow to trigger the drawing, so this call has to draw.
  EXPECT_EQ(0, cmd_DrawImageMask(ctx(), &m));
  EXPECT_NE(std::string::npos, Only("QR_DrawImageMask").find(" 0 null -> 0"));
  CMDIMAGE img{};
  img.maskFlag = 1;
  img.sourceFlag = 1;
  EXPECT_EQ(0, cmd_DrawImage(ctx(), &img));
  EXPECT_NE(std::string::npos, Only("QR_DrawImage").find(" null null nofile -> 0"));
  // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so a sum taken in that width would look small.
  img.imageSize = 0xFFFFFFF0u;
  img.maskSize = 0x20;
  EXPECT_EQ(-1, cmd_DrawImage(ctx(), &img));
  // This sum, 0x80000010, does not wrap but exceeds the largest signed 32-bit value.
  img.imageSize = 0x7FFFFFF0u;
  EXPECT_EQ(-1, cmd_DrawImage(ctx(), &img)) << "the sum passes what the library takes";
  EXPECT_EQ(-1, cmd_DrawImageBlock(ctx(), "x", 1));
}

TEST_F(CmdCalls, APendingImageIsFreedWhenReplacedAndAtUnload) {
  CMDMASKIMAGE m{};
  m.dataSize = 100;
  ASSERT_EQ(0, cmd_DrawImageMask(ctx(), &m));
  ASSERT_EQ(0, cmd_DrawImageMask(ctx(), &m));
  // One pending image accounts for two blocks; a first image that was not freed would raise the
  // count further.
  EXPECT_EQ(baseline_ + 2, ctx()->liveBlocks);
  EXPECT_EQ(0, rlb_Unload(ctx()));
  EXPECT_EQ(0u, ctx()->liveBlocks);
  EXPECT_TRUE(rlb_TakeReports().empty());
  // Unloading also released the blocks counted in the baseline, so TearDown must now compare with
  // zero.
  baseline_ = 0;
}

}  // namespace
