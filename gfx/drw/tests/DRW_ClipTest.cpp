// The clip tracker through the recording library's call log: which clip
// commands a run of the engine's clips sends, what a failed command leaves
// behind, the flat copies of clip paths, and that every clip path taken
// from the engine is given back.
#include <algorithm>
#include <cstring>
#include <set>

#include "gfx/drw/DRW_Clip.h"
#include "gfx/drw/tests/DRW_TestDoubles.h"
#include "gfx/pdev/PDEV_Heap.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

const std::vector<std::string> kTwoRectangles = {"QR_InitPath",  "QR_MovePoint",   "QR_AddLinePath", "QR_ClosePath",
                                                 "QR_MovePoint", "QR_AddLinePath", "QR_ClosePath"};

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The rectangle a SetRectangleClip line carries.
RECTL SentRectangle(const std::string& line) {
  const auto blocks = CmdBlocks(line);
  EXPECT_EQ(2u, blocks.size()) << line;
  if (blocks.size() != 2) return RECTL{};
  return RECTL{static_cast<LONG>(CmdU32(blocks[0], 0)), static_cast<LONG>(CmdU32(blocks[0], 4)),
               static_cast<LONG>(CmdU32(blocks[1], 0)), static_cast<LONG>(CmdU32(blocks[1], 4))};
}

// The figures a run of path commands describes, each as the rectangle that
// bounds its points (in pixels), read back from the log alone.
std::set<std::vector<float>> SentFigures(const std::vector<std::string>& log) {
  std::set<std::vector<float>> out;
  std::vector<float> xs, ys;
  const auto close = [&] {
    if (xs.empty()) return;
    out.insert({*std::min_element(xs.begin(), xs.end()), *std::min_element(ys.begin(), ys.end()),
                *std::max_element(xs.begin(), xs.end()), *std::max_element(ys.begin(), ys.end())});
    xs.clear();
    ys.clear();
  };
  for (const std::string& l : log) {
    const std::string name = l.substr(0, l.find(' '));
    if (name == "QR_MovePoint") close();
    if (name != "QR_MovePoint" && name != "QR_AddLinePath") continue;
    std::vector<float> v;
    for (const std::string& a : DrwArgs(l))
      for (float f : DrwReals(a)) v.push_back(f);
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
      xs.push_back(v[i]);
      ys.push_back(v[i + 1]);
    }
  }
  close();
  return out;
}

std::vector<float> Box(const RECTL& r) {
  return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
          static_cast<float>(r.bottom)};
}

class DrwClip : public DrwEngineFixture {
 protected:
  void SetUp() override {
    DrwEngineFixture::SetUp();
    clips_[kR] = Clip({{10, 10, 100, 100}});
    clips_[kInner] = Clip({{20, 20, 50, 50}});
    clips_[kLarger] = Clip({{0, 0, 300, 300}});
    // Only the header of a rectangle clip is read, as with a queued band's
    // copy; this one has its corners the wrong way round.
    reversed_.iDComplexity = DC_RECT;
    reversed_.rclBounds = RECTL{100, 100, 10, 10};
    clips_[kReversed] = &reversed_;
    clips_[kA] = Clip(kRectsA);
    clips_[kAgain] = Clip(kRectsA);
    clips_[kB] = Clip(kRectsB);
    clips_[kTrivial] = Clip({});
    livePaths_ = GDI_LivePaths();
  }
  void TearDown() override {
    EXPECT_EQ(livePaths_ + static_cast<long>(paths_.size()), GDI_LivePaths())
        << "every clip path taken from the engine is given back";
    DrwEngineFixture::TearDown();
  }
  int Emit(int clip, const RECTL* bounds = nullptr) {
    return drw_EmitClipOnly(&pdev_, clip < 0 ? nullptr : clips_[clip], bounds);
  }

  enum { kR, kInner, kLarger, kReversed, kA, kAgain, kB, kTrivial, kClips };
  static constexpr int kNone = -1;
  const std::vector<RECTL> kRectsA = {{0, 0, 50, 50}, {100, 0, 150, 50}};
  const std::vector<RECTL> kRectsB = {{0, 200, 50, 250}, {100, 200, 150, 250}};
  CLIPOBJ* clips_[kClips] = {};
  CLIPOBJ reversed_{};
  long livePaths_ = 0;
};

TEST_F(DrwClip, ARunOfClipsSendsOnlyWhatChanged) {
  const RECTL wide{0, 0, 200, 200}, small{5, 5, 6, 6}, insideR{20, 20, 30, 30};
  const struct {
    const char* what;
    int clip;
    const RECTL* bounds;
    std::vector<std::string> sent;
    RECTL rectangle;  // of the SetRectangleClip sent
  } steps[] = {
      {"first clip of the page", kR, &wide, {"QR_InitClip", "QR_SetRectangleClip"}, {10, 10, 100, 100}},
      {"the same rectangle", kR, &wide, {}, {}},
      {"a nested rectangle narrows", kInner, nullptr, {"QR_SetRectangleClip"}, {20, 20, 50, 50}},
      {"a larger rectangle starts afresh", kLarger, nullptr, {"QR_InitClip", "QR_SetRectangleClip"}, {0, 0, 300, 300}},
      {"bounds inside the clip: unclipped", kLarger, &small, {"QR_InitClip"}, {}},
      {"the rectangle again", kLarger, nullptr, {"QR_SetRectangleClip"}, {0, 0, 300, 300}},
      {"a reversed rectangle goes out ordered", kReversed, nullptr, {"QR_SetRectangleClip"}, {10, 10, 100, 100}},
      {"a clip path", kA, nullptr, Then(Then({"QR_InitClip"}, kTwoRectangles), {"QR_SetDrawMode", "QR_ClipPath"}), {}},
      {"the same region again", kAgain, nullptr, {}, {}},
      {"another region of the same size", kB, nullptr, Then(Then({"QR_InitClip"}, kTwoRectangles), {"QR_ClipPath"}),
       {}},
      {"trivial", kTrivial, nullptr, {"QR_InitClip"}, {}},
      {"trivial again", kTrivial, nullptr, {}, {}},
      {"no clip", kNone, nullptr, {}, {}},
      {"a region from no clip", kB, nullptr, Then(kTwoRectangles, {"QR_ClipPath"}), {}},
      {"the rectangle holding the bounds ends the region", kR, &insideR, {"QR_InitClip"}, {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    qrd_.reset();
    ASSERT_EQ(1, Emit(s.clip, s.bounds));
    EXPECT_EQ(s.sent, Names());
    const auto rects = qrd_.Calls("QR_SetRectangleClip");
    if (!rects.empty()) {
      const RECTL r = SentRectangle(rects[0]);
      EXPECT_EQ(Box(s.rectangle), Box(r));
    }
    if (!qrd_.Calls("QR_ClipPath").empty()) {
      const std::vector<RECTL>& want = s.clip == kA ? kRectsA : kRectsB;
      EXPECT_EQ((std::set<std::vector<float>>{Box(want[0]), Box(want[1])}), SentFigures(qrd_.Log()));
    }
  }
  // Regions of one size share one remembered block, which the page start
  // gives back; the next page starts from InitClip and sends its region
  // again.
  EXPECT_EQ(1u, pdh_BlockCount(pdev_.heap));
  ASSERT_EQ(1, Emit(kB));
  NewPage();
  EXPECT_EQ(0u, pdh_BlockCount(pdev_.heap));
  ASSERT_EQ(1, Emit(kB));
  EXPECT_EQ(Then(Then({"QR_InitClip"}, kTwoRectangles), {"QR_SetDrawMode", "QR_ClipPath"}), Names());
}

TEST_F(DrwClip, AFailedClipCommandIsSentAgainOrPassedOverAsItsCallAllows) {
  const std::vector<std::string> regionAfresh =
      Then(Then({"QR_InitClip"}, kTwoRectangles), {"QR_SetDrawMode", "QR_ClipPath"});
  const struct {
    const char* what;
    std::vector<int> before;
    const char* failing;
    int clip;
    int result;
    std::vector<std::string> next;  // the same clip once more
  } cases[] = {
      {"InitClip for a trivial clip passes", {kR}, "QR_InitClip", kTrivial, 1, {}},
      {"InitClip for no clip fails", {kR}, "QR_InitClip", kNone, 0, {"QR_InitClip"}},
      {"InitClip before a larger rectangle passes", {kR}, "QR_InitClip", kLarger, 1, {}},
      {"the first InitClip of a page fails", {}, "QR_InitClip", kR, 0, {"QR_InitClip", "QR_SetRectangleClip"}},
      {"SetRectangleClip", {}, "QR_SetRectangleClip", kR, 0, {"QR_InitClip", "QR_SetRectangleClip"}},
      {"InitClip before a region fails", {kR}, "QR_InitClip", kA, 0, regionAfresh},
      {"ClipPath", {kR}, "QR_ClipPath", kA, 0, Then(Then({"QR_InitClip"}, kTwoRectangles), {"QR_ClipPath"})},
      {"a path command", {}, "QR_AddLinePath", kA, 0, regionAfresh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewPage();
    for (int b : c.before) ASSERT_EQ(1, Emit(b));
    qrd_.reset();
    qrd_.fail(c.failing, 1, -1);
    EXPECT_EQ(c.result, Emit(c.clip));
    qrd_.reset();
    ASSERT_EQ(1, Emit(c.clip));
    EXPECT_EQ(c.next, Names());
  }
}

TEST_F(DrwClip, WithoutMemoryToRememberItARegionIsSentEachTime) {
  PDEV_HEAP* heap = pdev_.heap;
  pdev_.heap = nullptr;
  ASSERT_EQ(1, Emit(kA));
  EXPECT_EQ(Then(Then({"QR_InitClip"}, kTwoRectangles), {"QR_SetDrawMode", "QR_ClipPath"}), Names());
  qrd_.reset();
  ASSERT_EQ(1, Emit(kAgain));
  EXPECT_EQ(Then(Then({"QR_InitClip"}, kTwoRectangles), {"QR_ClipPath"}), Names());
  EXPECT_EQ((std::set<std::vector<float>>{Box(kRectsA[0]), Box(kRectsA[1])}), SentFigures(qrd_.Log()));
  pdev_.heap = heap;
  // With memory again it is remembered once more.
  qrd_.reset();
  ASSERT_EQ(1, Emit(kAgain));
  ASSERT_EQ(1, Emit(kA));
  EXPECT_EQ(Then(Then({"QR_InitClip"}, kTwoRectangles), {"QR_ClipPath"}), Names());
}

TEST_F(DrwClip, SavedCopiesHoldTheRecordsAndCompareByContentOnly) {
  PATHOBJ* engine = Keep(CLIPOBJ_ppoGetPath(clips_[kA]));
  DRWPATHREC* copy = nullptr;
  uint32_t size = 0, count = 0;
  ASSERT_EQ(kClipSaveMade, drw_SaveClipPath(engine, &copy, &size, &count));
  // Two records (one closed rectangle each) of four points.
  ASSERT_EQ(2u, count);
  EXPECT_EQ(2 * sizeof(DRWPATHREC) + 8 * sizeof(POINTFIX), size);
  PATHDATA pd{};
  PATHOBJ_vEnumStart(engine);
  for (uint32_t i = 0; i < count; ++i) {
    PATHOBJ_bEnum(engine, &pd);
    EXPECT_EQ(pd.flags, copy[i].flags);
    ASSERT_EQ(pd.count, copy[i].count);
    const auto* base = reinterpret_cast<const uint8_t*>(copy);
    EXPECT_GE(reinterpret_cast<const uint8_t*>(copy[i].points), base);
    EXPECT_LT(reinterpret_cast<const uint8_t*>(copy[i].points), base + size);
    EXPECT_EQ(0, std::memcmp(pd.pptfx, copy[i].points, pd.count * sizeof(POINTFIX)));
  }
  // A copy of the copy points into itself and equals it; a point or a flag
  // changed does not.
  std::vector<uint8_t> other(size);
  auto* moved = reinterpret_cast<DRWPATHREC*>(other.data());
  ASSERT_EQ(0, drw_CopyClipPath(moved, copy, size, count));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(moved) + 2 * sizeof(DRWPATHREC), reinterpret_cast<uint8_t*>(moved[0].points));
  EXPECT_TRUE(drw_SameClipPath(moved, size, count, copy, size, count));
  moved[1].points[2].x += 1;
  EXPECT_FALSE(drw_SameClipPath(moved, size, count, copy, size, count));
  moved[1].points[2].x -= 1;
  moved[0].flags ^= PD_RESETSTYLE;
  EXPECT_FALSE(drw_SameClipPath(moved, size, count, copy, size, count));
  moved[0].flags ^= PD_RESETSTYLE;
  EXPECT_EQ(-1, drw_CopyClipPath(moved, copy, size - 1, count)) << "counts that do not add up to the size";

  // A band's saved clip under a copy of the CLIPOBJ's header takes no path
  // from the engine; the engine's own clip of the same region then sends
  // nothing, whatever the saved copy's pointers held.
  CLIPOBJ header = *clips_[kA];
  DRWSAVEDCLIP saved{moved, size, count};
  const long live = GDI_LivePaths();
  ASSERT_EQ(1, drw_EmitClip(&pdev_, &header, nullptr, &saved));
  EXPECT_EQ(live, GDI_LivePaths());
  EXPECT_EQ(Then(Then({"QR_InitClip"}, kTwoRectangles), {"QR_SetDrawMode", "QR_ClipPath"}), Names());
  qrd_.reset();
  ASSERT_EQ(1, Emit(kAgain));
  EXPECT_TRUE(Names().empty());
  ASSERT_EQ(1, drw_EmitClip(&pdev_, &header, nullptr, &saved));
  EXPECT_TRUE(Names().empty());
  // A saved clip whose counts do not match its size, or of no records, is
  // refused without a command.
  DRWSAVEDCLIP broken{moved, size + 8, count}, none{moved, 0, 0};
  EXPECT_EQ(0, drw_EmitClip(&pdev_, &header, nullptr, &broken));
  EXPECT_EQ(0, drw_EmitClip(&pdev_, &header, nullptr, &none));
  EXPECT_TRUE(Names().empty());
  GlobalFree(copy);

  // A path without records is nothing to save.
  PATHOBJ* empty = Keep(EngCreatePath());
  copy = reinterpret_cast<DRWPATHREC*>(&other);
  EXPECT_EQ(kClipSaveEmpty, drw_SaveClipPath(empty, &copy, &size, &count));
  EXPECT_EQ(nullptr, copy);
  EXPECT_EQ(0u, size + count);
}

}  // namespace
