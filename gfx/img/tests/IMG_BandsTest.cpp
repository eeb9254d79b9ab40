// Deferred image bands: the list against a model of its own, images queued
// under their clips and sent first when the next drawing call flushes them,
// each clip read back from the stored page's clip commands, the queue's
// failures, and the document's image store.
#include <deque>
#include <filesystem>

#include "gfx/cmx/CMX_Convert.h"
#include "gfx/cmx/CMX_Later.h"
#include "gfx/drw/DRW_Clip.h"
#include "gfx/img/DRW_BandList.h"
#include "gfx/img/DRW_Deferred.h"
#include "gfx/img/tests/IMG_TestSupport.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

// Bands appended and taken off at both ends follow a deque of the same
// operations; each band is known by its image width.
TEST(ImgBandList, FollowsAModelOfItsOperations) {
  IMGBANDLIST* list = nullptr;
  ASSERT_EQ(0, drw_NewBandList(&list));
  std::deque<uint16_t> model;
  std::mt19937 rng(7);
  uint16_t next = 1;
  for (int step = 0; step < 400; ++step) {
    const unsigned op = rng() % 4;
    if (op < 2) {
      IMGBAND* band = nullptr;
      ASSERT_EQ(0, drw_AppendBand(list, &band));
      CMDIMAGE image{};
      image.width = next;
      ASSERT_EQ(0, drw_SetBandImage(band, &image));
      // Some bands own rows and a clip copy, which their removal frees.
      if (next % 3 == 0) {
        ASSERT_EQ(0, drw_StoreBandData(band, GlobalAlloc(GMEM_FIXED, 12)));
        IMGBANDCLIP clip{};
        clip.saved.path = static_cast<DRWPATHREC*>(GlobalAlloc(GMEM_FIXED, 8));
        ASSERT_EQ(0, drw_SetBandClip(band, &clip));
      }
      model.push_back(next++);
    } else {
      const int end = op == 2 ? kDrwBandFirst : kDrwBandLast;
      ASSERT_EQ(model.empty() ? 1 : 0, drw_RemoveBand(list, end, true, true));
      if (!model.empty()) end == kDrwBandFirst ? model.pop_front() : model.pop_back();
    }
    ASSERT_EQ(model.size(), list->count);
    std::vector<uint16_t> walked;
    IMGBAND* band = nullptr;
    for (int r = drw_BandAtEnd(list, kDrwBandFirst, &band); r == 0; r = drw_NextBand(band, &band))
      walked.push_back(band->image.width);
    ASSERT_EQ(std::vector<uint16_t>(model.begin(), model.end()), walked);
    IMGBAND* last = nullptr;
    ASSERT_EQ(model.empty() ? 1 : 0, drw_BandAtEnd(list, kDrwBandLast, &last));
    if (!model.empty()) {
      ASSERT_EQ(model.back(), last->image.width);
      ASSERT_EQ(nullptr, last->next);
    }
  }
  const IMGBANDINFO info{3, 24, 100, 20, 100, 40};
  ASSERT_EQ(0, drw_SetBandListInfo(list, &info));
  IMGBANDINFO back{};
  ASSERT_EQ(0, drw_GetBandListInfo(list, &back));
  EXPECT_EQ(0, std::memcmp(&info, &back, sizeof info));
  EXPECT_EQ(-1, drw_AppendBand(nullptr, nullptr));
  EXPECT_EQ(-1, drw_RemoveBand(list, 7, false, false));
  EXPECT_EQ(-1, drw_LockBandData(nullptr, nullptr));
  ASSERT_EQ(0, drw_FreeBandList(&list));
  EXPECT_EQ(nullptr, list);
}

// A figure as whole pixels, and the figures of a clip path: an engine
// path's records, or the path commands of the stored page from the next
// InitPath at or after *at up to its ClipPath (*at moves past it).
using Figure = std::vector<std::pair<int64_t, int64_t>>;
std::vector<Figure> EngineFigures(CLIPOBJ* clip) {
  std::vector<Figure> out;
  PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
  PATHOBJ_vEnumStart(path);
  PATHDATA d{};
  BOOL more;
  do {
    more = PATHOBJ_bEnum(path, &d);
    if ((d.flags & PD_BEGINSUBPATH) != 0) out.emplace_back();
    for (ULONG i = 0; i < d.count && !out.empty(); ++i) out.back().emplace_back(d.pptfx[i].x / 16, d.pptfx[i].y / 16);
  } while (more);
  EngDeletePath(path);
  return out;
}
std::vector<Figure> StoredClipFigures(const std::vector<StoredCommand>& commands, size_t* at) {
  std::vector<Figure> out;
  while (*at < commands.size() && commands[*at].op != "BA") ++*at;
  for (; *at < commands.size() && commands[*at].op != "AC"; ++*at) {
    const StoredCommand& c = commands[*at];
    if (c.op == "BB") out.push_back({{c.ints[0], c.ints[1]}});
    if (c.op == "BP" && !out.empty())
      for (size_t i = 1; i + 1 < c.ints.size(); i += 2) out.back().emplace_back(c.ints[i], c.ints[i + 1]);
  }
  return out;
}

class ImgBands : public ImgFixture {
 protected:
  // A colour image at dest, deferred by the colour matching.
  SURFOBJ* Deferred(RECTL dest, CLIPOBJ* clip, unsigned seed) {
    SURFOBJ* src = Bitmap(dest.right - dest.left, dest.bottom - dest.top, BMF_24BPP, false);
    FillRandom(src, seed);
    DeferImages(true);
    EXPECT_TRUE(BitBlt(src, dest, POINTL{0, 0}, 0xCCCC, nullptr, clip));
    return src;
  }
  static std::vector<uint32_t> Colours(SURFOBJ* s) {
    std::vector<uint32_t> out;
    for (LONG y = 0; y < s->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < s->sizlBitmap.cx; ++x) out.push_back(GDI_GetPixel(s, x, y));
    return out;
  }
  static std::vector<const StoredImage*> Images(const std::vector<StoredCommand>& commands) {
    std::vector<const StoredImage*> out;
    for (const StoredCommand& c : commands)
      if (c.op == "Cq") out.push_back(&c.image);
    return out;
  }
};

// Three images under three clips wait; the next drawing call sends them
// first, each under the clip it was drawn with, though the engine has
// changed those clips since, and then its own clip.
TEST_F(ImgBands, QueuedImagesGoOutFirstWithTheirOwnClips) {
  CLIPOBJ* rect = Clip({RECTL{10, 10, 300, 300}});
  CLIPOBJ* region = Clip({RECTL{0, 0, 50, 50}, RECTL{60, 60, 120, 120}});
  ASSERT_EQ(DC_COMPLEX, region->iDComplexity);
  const std::vector<Figure> drawnUnder = EngineFigures(region);
  // The first image sticks out of its rectangle clip, so that it needs it.
  const RECTL dests[3] = {{5, 30, 60, 50}, {5, 5, 100, 90}, {400, 400, 433, 411}};
  std::vector<SURFOBJ*> sources;
  std::vector<Figure> fillUnder;
  const auto commands = Stored([&] {
    sources.push_back(Deferred(dests[0], rect, 1));
    sources.push_back(Deferred(dests[1], region, 2));
    sources.push_back(Deferred(dests[2], nullptr, 3));
    EXPECT_EQ(3u, pst_BandList(&pdev_)->count);
    EXPECT_EQ(kClipUnknown, pdev_.clip.state) << "no clip goes out while images wait";
    GDI_ClipSetRects(rect, std::vector<RECTL>{{500, 500, 600, 600}}.data(), 1);
    GDI_ClipSetRects(region, std::vector<RECTL>{{1, 1, 2, 2}, {3, 3, 4, 4}}.data(), 2);
    fillUnder = EngineFigures(region);
    EXPECT_TRUE(BitBlt(nullptr, RECTL{0, 0, 5, 5}, POINTL{0, 0}, 0x0000, nullptr, region));
  });
  const std::vector<std::string> regionPath = {"BA", "BB", "BP", "BC", "BB", "BP", "BC"};
  std::vector<std::string> expected = {"AL", "AR", "AB", "Cq", "AR"};
  expected.insert(expected.end(), regionPath.begin(), regionPath.end());
  expected.insert(expected.end(), {"AK", "AC", "Cq", "AR", "Cq"});
  expected.insert(expected.end(), regionPath.begin(), regionPath.end());
  expected.insert(expected.end(), {"AC", "AM", "AJ", "AL", "CG"});
  EXPECT_EQ(expected, StoredOps(commands)) << "the last image unclipped, the fill under its own clip";
  EXPECT_EQ((std::vector<int64_t>{2, 0xCC}), commands[0].ints);
  EXPECT_EQ((std::vector<int64_t>{10, 10, 300, 300}), commands[2].ints);
  size_t at = 0;
  EXPECT_EQ(drawnUnder, StoredClipFigures(commands, &at)) << "the band's own copy of the region";
  EXPECT_EQ(fillUnder, StoredClipFigures(commands, &at));
  const auto images = Images(commands);
  ASSERT_EQ(3u, images.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Colours(sources[i]), StoredPixels(*images[i])) << i;
    EXPECT_EQ(float(dests[i].left), images[i]->x) << i;
  }
  EXPECT_EQ(0u, pst_BandList(&pdev_)->count);
  EXPECT_EQ(0, drw_FlushPending(&pdev_, 1)) << "an empty queue flushes";
}

// A band whose clip cannot be copied is not queued; a flush that cannot
// send its bands drops them, and the drawing call that flushed fails.
// Drawn straight to the library, whose calls can fail.
TEST_F(ImgBands, QueueAndFlushFailuresDropTheImages) {
  CLIPOBJ* region = Clip({RECTL{0, 0, 50, 50}, RECTL{60, 60, 120, 120}});
  // Two closed rectangles: two records of four points.
  const size_t regionCopy = 2 * sizeof(DRWPATHREC) + 8 * sizeof(POINTFIX);
  // A region with nothing in it, as a faulty engine might hand one over.
  CLIPOBJ* empty = Clip({});
  empty->iDComplexity = DC_COMPLEX;
  const struct {
    const char* what;
    CLIPOBJ* clip;
    size_t failingAllocation;  // bytes; 0 for none
    bool queued;
    bool colourFails;         // the colour matching's pass fails
    const char* failsAtFlush;  // the library call that fails then
  } cases[] = {
      {"no memory for the clip copy", region, regionCopy, false, false, nullptr},
      {"an empty clip path", empty, 0, false, false, nullptr},
      {"the colour matching's pass fails", region, 0, true, true, nullptr},
      {"the clip cannot be sent", region, 0, true, false, "QR_InitClip"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    drw_ResetPageState(&pdev_);
    qrd_.reset();
    SURFOBJ* src = Bitmap(16, 16, BMF_24BPP, true);
    DeferImages(true);
    GMEM_FailNextOfSize(k.failingAllocation);
    EXPECT_EQ(k.queued, BitBlt(src, RECTL{0, 0, 16, 16}, POINTL{0, 0}, 0xCCCC, nullptr, k.clip) != 0);
    GMEM_FailNextOfSize(0);
    EXPECT_EQ(k.queued ? 1u : 0u, pst_BandList(&pdev_)->count);
    if (k.queued) {
      if (k.failsAtFlush != nullptr) qrd_.fail(k.failsAtFlush, 1, -1);
      CMXSTATE* kept = pdev_.colorState;
      if (k.colourFails) pdev_.colorState = nullptr;
      EXPECT_FALSE(BitBlt(nullptr, RECTL{0, 0, 5, 5}, POINTL{0, 0}, 0x0000));
      pdev_.colorState = kept;
      EXPECT_EQ(0u, pst_BandList(&pdev_)->count);
    }
    EXPECT_TRUE(qrd_.Calls("QR_DrawImage").empty());
  }
}

// The store of a document: mode 1 and an empty queue when made; its
// scratch file and whatever still waits go with it.
TEST_F(ImgBands, TheImageStoreTakesItsFileAndBandsAlong) {
  EXPECT_EQ(-1, pst_Create(nullptr, nullptr));
  EXPECT_EQ(-1, pst_Destroy(nullptr));
  PSTIMAGESTORE* s = nullptr;
  ASSERT_EQ(0, pst_Create(&s, nullptr));
  EXPECT_EQ(1, s->mode);
  ASSERT_NE(nullptr, s->bands);
  EXPECT_EQ(0u, s->bands->count);
  EXPECT_EQ(-1, s->scratch.file);
  ASSERT_EQ(0, tmp_CreateStore(&s->scratch));
  const std::u16string wide(s->scratch.name);
  const std::string path(wide.begin(), wide.end());
  EXPECT_TRUE(std::filesystem::exists(path));
  // A cancelled write leaves the file held but the store closed.
  ASSERT_EQ(0, tmp_MarkFailed(&s->scratch));
  IMGBAND* band = nullptr;
  ASSERT_EQ(0, drw_AppendBand(s->bands, &band));
  ASSERT_EQ(0, drw_StoreBandData(band, GlobalAlloc(GMEM_FIXED, 30)));
  ASSERT_EQ(0, pst_Destroy(&s));
  EXPECT_EQ(nullptr, s);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(0, pst_Destroy(&s));
}

}  // namespace
