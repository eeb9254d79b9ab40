// Pages drawn into the display list and rendered into the printer's job
// stream through the whole output pipeline, read back with the job-stream
// viewer's reader and decoder: the planes are the directly painted page,
// and a display-list area so small that the page falls back several times
// (each part rendered into a page file that the next part is laid over)
// gives the same planes as one rendering.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Manager/ES_EdgeSink2Mgr.h"
#include "Library/Decomposer/EdgeSink2/Manager/tests/JobTestFiles.h"
#include "Library/Decomposer/Renderer/RND_DLRenderer.h"
#include "Library/Decomposer/Renderer/tests/RND_TestKit.h"
#include "tools/jobview/JV_Decode.h"
#include "tools/printdemo/PD_Job.h"

namespace {

int g_renderings = 0;

int CountingRender(RND_Renderer* r, void* d, RND_PageDescription* page, const RND_Parameter* p,
                   int32_t spare, const int32_t* location) {
  ++g_renderings;
  return RND_Renderer_RenderPage(r, d, page, p, spare, location);
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

struct JobRun {
  jobview::Planes planes;
  std::vector<std::vector<uint8_t>> streams;  // the page's plane streams
  int renderings = 0;
  std::string error;
  int rendered = -1;       // what the rendering of the page answered
  std::string reports;     // standard error while the page was rendered
  std::vector<uint8_t> job;  // the job file, its time of day blanked
  int64_t pagesAhead = 0;    // renderings whose rows the worker rendered
};

// How the page is made: rendering ahead on the worker (-1 as the process
// decides), a drawing after the scene's, and a step between the page's
// close and its rendering.
struct JobSteps {
  int ahead = -1;
  std::function<int(PM_Generator*, int, int)> draw;
  std::function<void(RND_PageDescription*)> closed;
};

// One page of the scene through a job; dlBytes sizes the display-list area.
JobRun RenderJob(const rndtest::Scene& scene, int w, int h, size_t dlBytes, const RND_Parameter& p,
              rndtest::Reference* ref, const JobSteps& steps = {}) {
  JobRun out;
  const int64_t aheadBefore = RND_PagesRenderedAhead();
  struct Ahead {
    explicit Ahead(int mode) { RND_SetRenderAhead(mode); }
    ~Ahead() { RND_SetRenderAhead(-1); }
  } ahead(steps.ahead);
  jobtest::TempDir dir("/tmp/rnd_job_");
  const std::string path = dir.path() + "/job.prn";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    out.error = "no job file";
    return out;
  }
  {
    printdemo::Options o;
    o.maxWidth = w;
    o.maxHeight = h;
    printdemo::Job job(fd, dir.path(), o);
    if (!job.ok() || job.StartJob() != 0) {
      out.error = "job not started";
      ::close(fd);
      return out;
    }
    DCP_PageRecord record{};
    record.size = DCP_PAGE_RECORD_SIZE;
    job.job()->pageWidth = static_cast<uint16_t>(w);
    job.job()->pageHeight = static_cast<uint16_t>(h);
    if (ES_EdgeSink2MgrSetPageMode(job.manager(), 0, &record) != 0) out.error = "page mode";
    ES_Distributor* d = ES_EdgeSink2MgrGetDistributor(job.manager());
    {
      rndtest::RenderFixture f(w, h, d, dlBytes, scene.device ? 4 : 2);
      PM_DLGenerator_Of(f.handle)->render = CountingRender;
      g_renderings = 0;
      const int32_t location[2] = {fd, -1};
      RND_PageDescription* page = nullptr;
      if (out.error.empty() && rndtest::DrawScene(f.handle, f.services.sys, scene, ref) != 0) {
        out.error = "scene not drawn";
      } else if (out.error.empty() && steps.draw && steps.draw(f.handle, w, h) != 0) {
        out.error = "drawing not drawn";
      } else if (out.error.empty() && PM_Generator_ClosePage(f.handle, &page) != 0) {
        out.error = "page not closed";
      } else if (out.error.empty()) {
        if (steps.closed) steps.closed(page);
        testing::internal::CaptureStderr();
        out.rendered = CountingRender(f.renderer, d, page, &p, 0, location);
        out.reports = testing::internal::GetCapturedStderr();
        if (out.rendered != 0 && !steps.closed) out.error = "page not rendered";
      }
      out.renderings = g_renderings;
      PM_Generator_EndPage(f.handle);
    }
    if (ES_EdgeSink2MgrEndPageMode(job.manager(), 0) != 0 && out.error.empty()) {
      out.error = "page mode not ended";
    }
    if (job.EndJob() != 0 && out.error.empty()) out.error = "job not ended";
  }
  ::close(fd);
  out.pagesAhead = RND_PagesRenderedAhead() - aheadBefore;
  out.job = ReadAll(path);
  static const std::string kTime = "TIME=";
  for (auto at = std::search(out.job.begin(), out.job.end(), kTime.begin(), kTime.end());
       at != out.job.end() && out.job.end() - at >= 13; at = out.job.end()) {
    std::fill(at + 5, at + 13, uint8_t{'-'});
  }
  if (!out.error.empty() || out.rendered != 0) return out;
  const jobview::Job parsed = jobview::ParseJobStream(out.job);
  if (!parsed.ok || parsed.pages.size() != 1) {
    out.error = "job stream: " + parsed.error;
    return out;
  }
  out.streams = parsed.pages[0].streams;
  if (!jobview::DecodePlanes(parsed.pages[0], &out.planes, &out.error)) return out;
  return out;
}

// Column 0 is the encoder's fixed white pixel.
std::string CompareWithReference(const jobview::Planes& planes, const rndtest::Reference& ref) {
  if (planes.width != ref.w || planes.height != ref.h) return "page size";
  for (int y = 0; y < ref.h; ++y) {
    for (int x = 1; x < ref.w; ++x) {
      uint32_t v = 0;
      for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(planes.At(x, y, b)) << (8 * b);
      if ((v & ref.mask) != ref.px[static_cast<size_t>(y) * ref.w + x]) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d,%d): %08X, want %08X", x, y, v & ref.mask,
                      ref.px[static_cast<size_t>(y) * ref.w + x]);
        return text;
      }
    }
  }
  return "";
}

struct FallbackCase {
  const char* name;
  rndtest::Scene scene;
  RND_Parameter parameter;
  int objects;  // enough to fill the small area several times
};

TEST(RND_JobStream, FallbackPagesEqualOneRenderingAndTheReference) {
  rndtest::Scene working{7, true, true};
  rndtest::Scene device{9, false, false};
  device.device = true;
  const FallbackCase cases[] = {
      {"working colours, raster operations and images", working, {2, 4, 2, 1}, 2500},
      {"device colours", device, {4, 4, 1, 3}, 8000},
  };
  const int w = 301, h = 203;
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      rndtest::Scene scene = c.scene;
      scene.seed = seed;
      scene.objects = c.objects;
      rndtest::Reference refLarge(w, h, scene.device), refSmall(w, h, scene.device);
      const JobRun large = RenderJob(scene, w, h, 8u << 20, c.parameter, &refLarge);
      ASSERT_EQ(large.error, "");
      EXPECT_EQ(CompareWithReference(large.planes, refLarge), "") << "seed " << seed;
      const JobRun small = RenderJob(scene, w, h, 120000, c.parameter, &refSmall);
      ASSERT_EQ(small.error, "") << "seed " << seed;
      EXPECT_GE(small.renderings, 3) << "seed " << seed << ": the page fell back";
      EXPECT_GT(small.renderings, large.renderings) << "seed " << seed;
      EXPECT_EQ(CompareWithReference(small.planes, refSmall), "") << "seed " << seed;
      EXPECT_EQ(small.planes.pixels, large.planes.pixels) << "seed " << seed;
    }
  }
}

// A tall image (its rows in the page's image store) low on the page.
int DrawStoredImage(PM_Generator* g, int w, int h) {
  constexpr int kWidth = 100, kHeight = 60;
  PM_ImageRecord rec{w - kWidth - 3, h - kHeight - 20, kWidth, kHeight, kWidth, kHeight,
                     PM_IMAGE_RGB, 0, nullptr, nullptr};
  if (PM_Generator_StartImage(g, &rec) != 0 || rec.stored == 0) return 1;
  std::vector<uint8_t> rows(size_t{kWidth} * kHeight * 3);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 + i / 300);
  if (std::fwrite(rows.data(), 1, rows.size(), static_cast<std::FILE*>(rec.store)) != rows.size()) {
    return 1;
  }
  std::vector<PM_SpanTriple> spans;
  for (int y = rec.y; y < rec.y + kHeight; ++y) {
    spans.push_back({static_cast<int16_t>(y), static_cast<int16_t>(rec.x),
                     static_cast<int16_t>(rec.x + kWidth - 1)});
  }
  if (PM_Generator_EndImage(g, spans.data(), static_cast<int32_t>(spans.size())) != 0) return 1;
  return PM_Generator_EndObject(g);
}

// The next rows rendered on a worker thread while the pipeline codes the
// row before: the same job, byte for byte, as the rows rendered in turn,
// over many bands, in working and device colours, with raster operations,
// images in memory and in the store, and a page that falls back (its later
// parts laid over the replayed page file, which the worker must not touch).
TEST(RND_JobStream, RenderingAheadGivesTheSameJob) {
  rndtest::Scene working{11, true, true};
  rndtest::Scene device{12, false, false};
  device.device = true;
  struct AheadCase {
    FallbackCase page;
    size_t dlBytes;
  };
  const AheadCase cases[] = {
      {{"working colours, raster operations and images", working, {2, 4, 2, 1}, 300}, 8u << 20},
      {{"device colours", device, {4, 4, 1, 3}, 300}, 8u << 20},
      {{"a page in parts", working, {2, 4, 2, 1}, 700}, 120000},
  };
  const int w = 333, h = 260;
  for (const AheadCase& ac : cases) {
    const FallbackCase& c = ac.page;
    SCOPED_TRACE(c.name);
    rndtest::Scene scene = c.scene;
    scene.objects = c.objects;
    {
      const size_t dlBytes = ac.dlBytes;
      JobRun runs[2];
      for (int ahead = 0; ahead <= 1; ++ahead) {
        rndtest::Reference ref(w, h, c.scene.device);
        JobSteps steps;
        steps.ahead = ahead;
        if (!c.scene.device) steps.draw = DrawStoredImage;
        runs[ahead] = RenderJob(scene, w, h, dlBytes, c.parameter, &ref, steps);
        ASSERT_EQ(runs[ahead].error, "") << "ahead " << ahead << ", area " << dlBytes;
      }
      EXPECT_EQ(runs[0].pagesAhead, 0);
      // Every part but the first is laid over the replayed page file, in turn.
      EXPECT_EQ(runs[1].pagesAhead, 1);
      EXPECT_FALSE(runs[0].streams.empty());
      EXPECT_TRUE(runs[0].streams == runs[1].streams) << "area " << dlBytes;
      EXPECT_TRUE(runs[0].job == runs[1].job) << "area " << dlBytes;
      EXPECT_EQ(runs[0].renderings, runs[1].renderings);
      EXPECT_EQ(runs[0].renderings > 1, dlBytes < 1000000) << runs[0].renderings;
      EXPECT_EQ(runs[0].reports, runs[1].reports);
    }
  }
}

// A row that fails on the worker (its image's rows are gone from the
// store) fails the page with the same reports, in the same order, and the
// same job as when the rows are rendered in turn; the worker is joined
// before the page's buffers go (the sanitizers see to the rest).
TEST(RND_JobStream, ARowFailingAheadFailsThePageAsInTurn) {
  rndtest::Scene scene{13, false, true};
  scene.objects = 60;
  const int w = 300, h = 240;
  JobRun runs[2];
  for (int ahead = 0; ahead <= 1; ++ahead) {
    rndtest::Reference ref(w, h, false);
    JobSteps steps;
    steps.ahead = ahead;
    steps.draw = DrawStoredImage;
    steps.closed = [](RND_PageDescription* page) {
      const auto* table = static_cast<const PM_DLRowTable*>(page->displayList);
      ASSERT_NE(table->imageStore, nullptr);
      std::fflush(table->imageStore);
      ASSERT_EQ(::ftruncate(::fileno(table->imageStore), 0), 0);
    };
    runs[ahead] = RenderJob(scene, w, h, 8u << 20, RND_Parameter{2, 4, 2, 1}, &ref, steps);
    ASSERT_EQ(runs[ahead].error, "") << "ahead " << ahead;
    EXPECT_EQ(runs[ahead].pagesAhead, ahead);
  }
  EXPECT_NE(runs[0].rendered, 0);
  EXPECT_EQ(runs[0].rendered, runs[1].rendered);
  EXPECT_NE(runs[0].reports.find("ERR:RND_DLRasterSupport"), std::string::npos) << runs[0].reports;
  EXPECT_EQ(runs[0].reports, runs[1].reports);
  EXPECT_TRUE(runs[0].job == runs[1].job);
}

// One renderer's worker serves page after page of a job: each page
// rendered ahead equals its reference, a blank page is rendered in turn,
// and the job's end takes the worker down.
TEST(RND_JobStream, OneRendererRendersPageAfterPageAhead) {
  const int w = 173, h = 97;
  rndtest::CaptureDistributor d(w, h);
  rndtest::RenderFixture f(w, h, d.get());
  ASSERT_NE(f.handle, nullptr);
  RND_SetRenderAhead(1);
  const int64_t before = RND_PagesRenderedAhead();
  const int32_t colourType = 2;
  const int kSteps = 4, kBlank = 2;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE(step);
    if (step > 0) {
      ASSERT_EQ(PM_Generator_StartPage(f.handle, w, h, 0, &colourType), 0);
    }
    rndtest::Reference ref(w, h);
    if (step != kBlank) {
      const rndtest::Scene scene{static_cast<uint32_t>(step + 1), true, true};
      ASSERT_EQ(rndtest::DrawScene(f.handle, f.services.sys, scene, &ref), 0);
    }
    ASSERT_EQ(f.Render(d.get(), RND_Parameter{2, 4, 2, 1}), 0);
    PM_Generator_EndPage(f.handle);
    ASSERT_EQ(d.pages.size(), static_cast<size_t>(step + 1));
    EXPECT_EQ(d.pages.back().fault, "");
    size_t same = 0;
    for (size_t i = 0; i < ref.px.size(); ++i) {
      same += (d.pages.back().pixels[i] & 0x00FFFFFF) == ref.px[i];
    }
    EXPECT_EQ(same, ref.px.size()) << "pixels equal to the reference";
    EXPECT_EQ(RND_PagesRenderedAhead() - before, step < kBlank ? step + 1 : step);
    EXPECT_NE(f.renderer->body->context->aheadThread, nullptr);
  }
  EXPECT_EQ(RND_Renderer_EndJob(f.renderer), 0);
  EXPECT_EQ(f.renderer->body->context->aheadThread, nullptr);
  RND_SetRenderAhead(-1);
}

}  // namespace

// A page whose row fails, between two good pages of one renderer: the
// failed page answers and reports the same with the worker as in turn, and
// the page after it renders to its reference both ways (the distributor has
// one line, so the failed row's line must have gone back to it).
TEST(RND_JobStream, APageFailedAheadLeavesTheNextPageAsInTurn) {
  const int w = 300, h = 240;
  const int32_t colourType = 2;
  struct Run {
    int failed = 0;
    std::string reports;
    int third = -1;
  } runs[2];
  for (int ahead = 0; ahead <= 1; ++ahead) {
    SCOPED_TRACE(ahead);
    rndtest::CaptureDistributor d(w, h);
    rndtest::RenderFixture f(w, h, d.get());
    ASSERT_NE(f.handle, nullptr);
    RND_SetRenderAhead(ahead);
    for (int step = 0; step < 3; ++step) {
      SCOPED_TRACE(step);
      if (step > 0) {
        ASSERT_EQ(PM_Generator_StartPage(f.handle, w, h, 0, &colourType), 0);
      }
      rndtest::Reference ref(w, h);
      rndtest::Scene scene{static_cast<uint32_t>(21 + step), true, true};
      scene.objects = 60;
      ASSERT_EQ(rndtest::DrawScene(f.handle, f.services.sys, scene, &ref), 0);
      if (step == 1) {
        ASSERT_EQ(DrawStoredImage(f.handle, w, h), 0);
      }
      RND_PageDescription* page = nullptr;
      ASSERT_EQ(PM_Generator_ClosePage(f.handle, &page), 0);
      if (step == 1) {
        const auto* table = static_cast<const PM_DLRowTable*>(page->displayList);
        ASSERT_NE(table->imageStore, nullptr);
        std::fflush(table->imageStore);
        ASSERT_EQ(::ftruncate(::fileno(table->imageStore), 0), 0);
      }
      const RND_Parameter p{2, 4, 2, 1};
      testing::internal::CaptureStderr();
      const int rendered = RND_Renderer_RenderPage(f.renderer, d.get(), page, &p, 0, nullptr);
      const std::string reports = testing::internal::GetCapturedStderr();
      PM_Generator_EndPage(f.handle);
      if (step == 1) {
        runs[ahead].failed = rendered;
        runs[ahead].reports = reports;
        continue;
      }
      EXPECT_EQ(rendered, 0) << reports;
      EXPECT_EQ(reports, "");
      if (step == 0 || rendered != 0) continue;
      runs[ahead].third = rendered;
      ASSERT_FALSE(d.pages.empty());
      EXPECT_EQ(d.pages.back().fault, "");
      size_t same = 0;
      for (size_t i = 0; i < ref.px.size(); ++i) {
        same += (d.pages.back().pixels[i] & 0x00FFFFFF) == ref.px[i];
      }
      EXPECT_EQ(same, ref.px.size()) << "pixels equal to the reference";
    }
    RND_SetRenderAhead(-1);
  }
  EXPECT_NE(runs[0].failed, 0);
  EXPECT_EQ(runs[0].failed, runs[1].failed);
  EXPECT_NE(runs[0].reports.find("ERR:RND_DLRasterSupport"), std::string::npos) << runs[0].reports;
  EXPECT_EQ(runs[0].reports, runs[1].reports);
  EXPECT_EQ(runs[0].third, 0);
  EXPECT_EQ(runs[1].third, 0);
}
