// Pages drawn into the display list and rendered into the printer's job
// stream through the whole output pipeline, read back with the job-stream
// viewer's reader and decoder: the planes are the directly painted page,
// and a display-list area so small that the page falls back several times
// (each part rendered into a page file that the next part is laid over)
// gives the same planes as one rendering.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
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
  int renderings = 0;
  std::string error;
};

// One page of the scene through a job; dlBytes sizes the display-list area.
JobRun RenderJob(const rndtest::Scene& scene, int w, int h, size_t dlBytes, const RND_Parameter& p,
              rndtest::Reference* ref) {
  JobRun out;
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
      } else if (out.error.empty() && PM_Generator_ClosePage(f.handle, &page) != 0) {
        out.error = "page not closed";
      } else if (out.error.empty() && CountingRender(f.renderer, d, page, &p, 0, location) != 0) {
        out.error = "page not rendered";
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
  if (!out.error.empty()) return out;
  const jobview::Job parsed = jobview::ParseJobStream(ReadAll(path));
  if (!parsed.ok || parsed.pages.size() != 1) {
    out.error = "job stream: " + parsed.error;
    return out;
  }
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

}  // namespace
