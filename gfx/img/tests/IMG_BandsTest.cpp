// Deferred image bands: the list against a model of its own, images queued
// under their clips and sent first when the next drawing call flushes them,
// the queue's failures, and the document's image store.
#include <deque>
#include <filesystem>

#include "gfx/cmx/CMX_Convert.h"
#include "gfx/cmx/CMX_Later.h"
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
        clip.path = GlobalAlloc(GMEM_FIXED, 8);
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
// first, each with the clip it was drawn under, though the engine has
// changed those clips since.
TEST_F(ImgBands, QueuedImagesGoOutFirstWithTheirOwnClips) {
  CLIPOBJ* rect = Clip({RECTL{10, 10, 300, 300}});
  CLIPOBJ* region = Clip({RECTL{0, 0, 50, 50}, RECTL{60, 60, 120, 120}});
  ASSERT_EQ(DC_COMPLEX, region->iDComplexity);
  PATHOBJ* regionPath = CLIPOBJ_ppoGetPath(region);
  const ImgPath originalPath = ImgFlatten(regionPath);
  EngDeletePath(regionPath);
  const RECTL dests[3] = {{20, 30, 60, 50}, {5, 5, 100, 90}, {400, 400, 433, 411}};
  std::vector<SURFOBJ*> sources;
  const auto commands = Stored([&] {
    sources.push_back(Deferred(dests[0], rect, 1));
    sources.push_back(Deferred(dests[1], region, 2));
    sources.push_back(Deferred(dests[2], nullptr, 3));
    EXPECT_EQ(3u, pst_BandList(&pdev_)->count);
    EXPECT_TRUE(imgLater().clips.empty()) << "no clip goes out while images wait";
    GDI_ClipSetRects(rect, std::vector<RECTL>{{500, 500, 600, 600}}.data(), 1);
    GDI_ClipSetRects(region, std::vector<RECTL>{{1, 1, 2, 2}, {3, 3, 4, 4}}.data(), 2);
    EXPECT_TRUE(BitBlt(nullptr, RECTL{0, 0, 5, 5}, POINTL{0, 0}, 0x0000));
  });
  EXPECT_EQ((std::vector<std::string>{"AL", "AB", "Cq", "AB", "Cq", "Cq", "AM", "AJ", "AL", "AK", "CG"}),
            StoredOps(commands));
  EXPECT_EQ((std::vector<int64_t>{2, 0xCC}), commands[0].ints);
  EXPECT_EQ((std::vector<int64_t>{10, 10, 300, 300}), commands[1].ints);
  EXPECT_EQ((std::vector<int64_t>{0, 0, 120, 120}), commands[3].ints);
  const auto images = Images(commands);
  ASSERT_EQ(3u, images.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Colours(sources[i]), StoredPixels(*images[i])) << i;
    EXPECT_EQ(float(dests[i].left), images[i]->x) << i;
  }
  const auto& clips = imgLater().clips;
  ASSERT_EQ(4u, clips.size());
  const uint8_t complexity[3] = {DC_RECT, DC_COMPLEX, DC_TRIVIAL};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(clips[i].onlyForm);
    EXPECT_TRUE(clips[i].hasClip);
    EXPECT_EQ(complexity[i], clips[i].complexity);
    EXPECT_EQ(dests[i].left, clips[i].bounds.left);
    EXPECT_EQ(dests[i].bottom, clips[i].bounds.bottom);
    EXPECT_EQ(i == 1, clips[i].withSaved);
  }
  EXPECT_EQ(originalPath, clips[1].path) << "the band's own copy of the region";
  EXPECT_EQ(dests[2].right, clips[2].clipBounds.right) << "an image without a clip is drawn unclipped";
  EXPECT_TRUE(clips[3].onlyForm) << "the fill's own clip comes after the images";
  EXPECT_EQ(0u, pst_BandList(&pdev_)->count);
  EXPECT_EQ(0, drw_FlushPending(&pdev_, 1)) << "an empty queue flushes";
}

// A band whose clip cannot be copied is not queued; a flush that cannot
// send its bands drops them, and the drawing call that flushed fails.
TEST_F(ImgBands, QueueAndFlushFailuresDropTheImages) {
  CLIPOBJ* region = Clip({RECTL{0, 0, 50, 50}, RECTL{60, 60, 120, 120}});
  const struct {
    const char* what;
    int saveResult;     // of the clip copy
    bool queued;
    bool colourFails;   // the colour matching's pass fails
    int emitAtFlush;    // what the clip calls answer at the flush
  } cases[] = {
      {"no memory for the clip copy", 3, false, false, 1},
      {"an empty clip path", 0, false, false, 1},
      {"the colour matching's pass fails", 4, true, true, 1},
      {"the clip cannot be sent", 4, true, false, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    imgLater() = ImgLaterDouble{};
    imgLater().saveResult = k.saveResult;
    SURFOBJ* src = Bitmap(16, 16, BMF_24BPP, true);
    BeginPage();
    DeferImages(true);
    EXPECT_EQ(k.queued, BitBlt(src, RECTL{0, 0, 16, 16}, POINTL{0, 0}, 0xCCCC, nullptr, region) != 0);
    EXPECT_EQ(k.queued ? 1u : 0u, pst_BandList(&pdev_)->count);
    if (k.queued) {
      imgLater().emitResult = k.emitAtFlush;
      CMXSTATE* kept = pdev_.colorState;
      if (k.colourFails) pdev_.colorState = nullptr;
      EXPECT_FALSE(BitBlt(nullptr, RECTL{0, 0, 5, 5}, POINTL{0, 0}, 0x0000));
      pdev_.colorState = kept;
      EXPECT_EQ(0u, pst_BandList(&pdev_)->count);
    }
    const auto commands = EndPage();
    for (const StoredCommand& c : commands) EXPECT_NE("Cq", c.op);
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
