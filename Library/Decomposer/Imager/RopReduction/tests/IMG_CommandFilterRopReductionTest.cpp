// The reduction filter's three states over the real reducer: idle calls
// pass on as they came, a reduction holds calls back until it ends, an
// unrecordable call or the end of the page empties it first, and a
// reduction that emitted its replacement re-arms with the raster operation
// still in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_CommandFilterRopReduction.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_DrawingAttribute.h"
#include "Library/Decomposer/Imager/RopReduction/tests/RopTestSupport.h"

namespace {

struct Chain {
  roptest::Job job;
  std::FILE* log = std::tmpfile();
  roptest::StateFilter* next;
  IMG_CommandFilter* head;
  std::size_t blocks;
  Chain() {
    job.context()->logStream = log;
    next = roptest::CreateStateFilter(job.context());
    blocks = roptest::Allocs().live.size();
    head = IMG_CommandFilterRopReduction_Create(job.context(), 0, roptest::Head(next));
  }
  ~Chain() {
    head->ops.Destroy(head);
    // Whatever the filter and its reducers held went back to the pool.
    EXPECT_EQ(roptest::Allocs().live.size(), blocks);
    roptest::DestroyStateFilter(next);
    std::fclose(log);
  }
  std::string Log() {
    std::fflush(log);
    std::rewind(log);
    std::string s;
    for (int c; (c = std::fgetc(log)) != EOF;) s += char(c);
    return s;
  }
  std::vector<std::string>& Calls() { return next->calls; }
  // The calls that draw or set the raster operation, in order.
  std::vector<std::string> Drawn() const {
    std::vector<std::string> d;
    for (const std::string& c : next->calls)
      if (c.rfind("Draw", 0) == 0 || c.rfind("SetRopMode", 0) == 0 || c.rfind("SaveClip", 0) == 0 ||
          c.rfind("ShowPage", 0) == 0 || c.rfind("StartClip", 0) == 0 ||
          c.rfind("EndClip", 0) == 0 || c.rfind("RestoreClip", 0) == 0)
        d.push_back(c.substr(0, c.find(' ') == std::string::npos ? c.size() : c.find(' ')) +
                    (c.rfind("SetRopMode", 0) == 0 ? c.substr(c.find(' ')) : ""));
    return d;
  }
};

// A 16 x 2 image of one bit per pixel, black and white.
struct BwImage {
  IMG_ImageRecord record{};
  uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
  uint8_t pixels[4] = {0xF0, 0x0F, 0x3C, 0xC3};
  BwImage() {
    record.width = 16, record.height = 2, record.a = 1, record.d = 1;
    record.image = 1, record.colourSpace = 2, record.colourDepth = 8;
    record.paletteEntries = 2, record.paletteByteSize = 6, record.order = 1;
    record.bitsPerPixel = 1, record.imageSize = 4, record.rowBytes = 2;
  }
  int Draw(IMG_CommandFilter* f) {
    IMG_ImageRecord r = record;
    return f->ops.DrawImage(f, &r, nullptr, palette, pixels, nullptr);
  }
};

// Black wherever the first image is white: the second image of a two-step
// mask-and-paint.
struct PaintImage : BwImage {
  PaintImage() {
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(~p);
    palette[3] = 200, palette[4] = 10, palette[5] = 10;
  }
};

const uint8_t kBlack[3] = {0, 0, 0};

TEST(RopReductionFilter, IdleCallsPassOnAsTheyCame) {
  Chain c;
  roptest::StateFilter* direct = roptest::CreateStateFilter(c.job.context());
  const IMG_Point p{1, 2}, q{3, 4};
  const std::vector<IMG_Point> line = {{0, 0}, {5, 5}};
  for (IMG_CommandFilter* f : {c.head, roptest::Head(direct)}) {
    ASSERT_EQ(f->ops.SetRopMode(f, 0, 13), 0);
    ASSERT_EQ(f->ops.SetSolidColor(f, 2, 0, kBlack), 0);
    ASSERT_EQ(f->ops.SetMatrix(f, 2, 0, 0, 2, 1, 1), 0);
    ASSERT_EQ(f->ops.MovePoint(f, p), 0);
    ASSERT_EQ(f->ops.AddLinePath(f, line.data(), 2), 0);
    ASSERT_EQ(f->ops.ClosePath(f), 0);
    ASSERT_EQ(f->ops.DrawPath(f), 0);
    ASSERT_EQ(f->ops.DrawRectangle(f, p, q, 0), 0);
    ASSERT_EQ(f->ops.SetRectangleClip(f, 2, p, q), 0);
    ASSERT_EQ(f->ops.SaveClip(f), 0);
    ASSERT_EQ(f->ops.SetRopMode(f, 0, 6), 0);
  }
  EXPECT_EQ(c.Calls(), direct->calls);
  EXPECT_EQ(c.Log(), "   1:R2   6 Unsupported\n");
  roptest::DestroyStateFilter(direct);
}

TEST(RopReductionFilter, AReductionHoldsCallsUntilAnUnrecordableCall) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  BwImage image;
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  ASSERT_EQ(f->ops.SetSolidColor(f, 0, 0, kBlack), 0);
  ASSERT_EQ(image.Draw(f), 0);
  EXPECT_TRUE(c.Calls().empty());
  ASSERT_EQ(f->ops.SaveClip(f), 0);
  EXPECT_EQ(c.Drawn(), (std::vector<std::string>{"SetRopMode 1 136", "DrawImage", "SaveClip"}));
  EXPECT_NE(c.Log().find("   1:SaveClip unsupported\n"), std::string::npos) << c.Log();
  EXPECT_NE(c.Log().find(":1Step Cancelled (R3 136) (     2 )"), std::string::npos) << c.Log();
  // Idle again: the next call passes at once.
  const std::size_t before = c.Calls().size();
  ASSERT_EQ(f->ops.DrawRectangle(f, IMG_Point{1, 1}, IMG_Point{2, 2}, 1), 0);
  EXPECT_EQ(c.Calls().size(), before + 1);
}

TEST(RopReductionFilter, ShowPageFinishesTheReductionFirst) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  BwImage image;
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  ASSERT_EQ(image.Draw(f), 0);
  ASSERT_EQ(f->ops.ShowPage(f), 0);
  // One image mask in black with the copy operation stands for the image;
  // the raster operation in force is restored after it.
  EXPECT_EQ(c.Drawn(), (std::vector<std::string>{"SetRopMode 1 204", "DrawImageMask",
                                                 "SetRopMode 1 136", "ShowPage"}));
  EXPECT_NE(c.Log().find(":1Step Reduced   (R3 136)"), std::string::npos) << c.Log();
}

TEST(RopReductionFilter, AReplacementReArmsWithTheRasterOperationInForce) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  BwImage mask;
  PaintImage paint;
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  ASSERT_EQ(mask.Draw(f), 0);
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x66), 0);
  EXPECT_TRUE(c.Calls().empty());
  ASSERT_EQ(paint.Draw(f), 0);
  // The paint image inside the clip of the mask image's black pixels.
  EXPECT_EQ(c.Drawn(),
            (std::vector<std::string>{"SetRopMode 1 204", "SaveClip", "StartClip", "DrawImageMask",
                                      "EndClip", "DrawImage", "RestoreClip", "SetRopMode 1 102"}));
  EXPECT_NE(c.Log().find(":2Step Reduced   (R3 136 - R3 102)"), std::string::npos) << c.Log();
  // The next recordable call opens a new reduction under 0x66 and is held.
  const std::size_t before = c.Calls().size();
  ASSERT_EQ(f->ops.SetSolidColor(f, 0, 0, kBlack), 0);
  ASSERT_EQ(f->ops.SetLineWidth(f, 2), 0);
  EXPECT_EQ(c.Calls().size(), before);
  // An unrecordable call replays it and the filter is idle again.
  ASSERT_EQ(f->ops.SaveClip(f), 0);
  ASSERT_EQ(f->ops.DrawRectangle(f, IMG_Point{3, 3}, IMG_Point{4, 4}, 1), 0);
  const std::vector<std::string> drawn = c.Drawn();
  ASSERT_GE(drawn.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(drawn.end() - 3, drawn.end()),
            (std::vector<std::string>{"SetRopMode 1 102", "SaveClip", "DrawRectangle"}));
  EXPECT_EQ(c.Calls().back(), "DrawRectangle 3 3 4 4 1");
}

TEST(RopReductionFilter, AReplacingClipOfThePaintStepStaysInsideTheMaskClip) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  BwImage mask;
  PaintImage paint;
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  ASSERT_EQ(mask.Draw(f), 0);
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x66), 0);
  ASSERT_EQ(f->ops.SetRectangleClip(f, 2, IMG_Point{0, 0}, IMG_Point{8, 2}), 0);
  ASSERT_EQ(paint.Draw(f), 0);
  std::vector<std::string> flow;
  for (const std::string& call : c.Calls())
    for (const char* kept : {"SaveClip", "RestoreClip", "StartClip", "EndClip", "InitClip",
                             "SetRectangleClip", "DrawImage", "DrawImageMask"})
      if (call.rfind(kept, 0) == 0 && (call.size() == std::string(kept).size() ||
                                       call[std::string(kept).size()] == ' '))
        flow.push_back(std::string(kept) == "SetRectangleClip" ? call.substr(0, 18) : kept);
  // The mask clip, the replacing clip narrowed into a re-established mask
  // clip, both saved clips restored, and then the clip the calls left in
  // force, with the state the rest of the page starts from.
  EXPECT_EQ(flow, (std::vector<std::string>{"SaveClip", "StartClip", "DrawImageMask", "EndClip",
                                            "InitClip", "StartClip", "DrawImageMask", "EndClip",
                                            "SaveClip", "SetRectangleClip 1", "DrawImage",
                                            "RestoreClip", "RestoreClip", "SetRectangleClip 2"}))
      << c.Log();
}

TEST(RopReductionFilter, ARasterOperationThatEndsTheReductionStillReachesThePage) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  BwImage image;
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  ASSERT_EQ(image.Draw(f), 0);
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x66), 0);  // the next step: still held
  EXPECT_TRUE(c.Calls().empty());
  ASSERT_EQ(f->ops.SetRopMode(f, 0, 13), 0);
  const std::vector<std::string> drawn = c.Drawn();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), "SetRopMode 0 13");
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "DrawImageMask"), 1);
  // A drawing under 0x88 fits no template: everything is replayed.
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  ASSERT_EQ(f->ops.DrawRectangle(f, IMG_Point{1, 1}, IMG_Point{2, 2}, 1), 0);
  ASSERT_EQ(f->ops.SetRopMode(f, 0, 13), 0);
  const std::vector<std::string> after = c.Drawn();
  EXPECT_EQ(std::vector<std::string>(after.end() - 3, after.end()),
            (std::vector<std::string>{"SetRopMode 1 136", "DrawRectangle", "SetRopMode 0 13"}));
  EXPECT_NE(c.Log().find("Image Color Not BW"), std::string::npos) << c.Log();
}

TEST(RopReductionFilter, OpeningOverAPathDiscardsTheDownstreamPathAndAReplayRestoresIt) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  ASSERT_EQ(f->ops.MovePoint(f, IMG_Point{1, 1}), 0);
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  EXPECT_EQ(c.Log(), "StartRopReduction currentPath != NULL\n");
  EXPECT_EQ(c.Calls(), (std::vector<std::string>{"MovePoint 1 1", "InitPath"}));
  // The replay re-sends the path the start state knew.
  ASSERT_EQ(f->ops.Flush(f), 0);
  EXPECT_EQ(c.next->state.path.size(), 1u);
  EXPECT_NE(std::find(c.Calls().begin() + 2, c.Calls().end(), "MovePoint 1 1"), c.Calls().end());
}

TEST(RopReductionFilter, ImagesFromFilesOrWithMasksAreNotRecorded) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  IMG_ImageRecord r{};
  r.width = r.height = 1;
  r.imageSize = 1;
  const uint8_t pixel = 0;
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  EXPECT_EQ(f->ops.DrawImage(f, &r, nullptr, nullptr, &pixel, "file"), -1);
  ASSERT_EQ(f->ops.DrawImage(f, &r, nullptr, nullptr, nullptr, "file"), 0);
  EXPECT_NE(c.Log().find("   1:DrawImage unsupported\n"), std::string::npos) << c.Log();
  EXPECT_EQ(c.Drawn(), (std::vector<std::string>{"SetRopMode 1 136", "DrawImage"}));
}

}  // namespace
