// A small job controller for driving the output pipeline.
#include "tools/printdemo/PD_Job.h"

#include <cmath>
#include <cstring>


#include "Library/Decomposer/EdgeSink/Distributor/ES_Distributor.h"
#include "Library/Decomposer/EdgeSink2/Manager/ES_EdgeSink2Mgr.h"
#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"

namespace printdemo {
namespace {

// The budget the stand-in resource library answers for every id; one job
// at a time drives it.
uint32_t g_budgetMB = 64;

// The id is ignored, and a kind other than RES_KIND_NUMBERS gets 0. The Job constructor sets
// g_budgetMB before it hands this function out.
uint32_t BudgetNumber(int32_t kind, int32_t) { return kind == RES_KIND_NUMBERS ? g_budgetMB : 0; }
const void* NoBuffer(int32_t, int32_t) { return nullptr; }

// The two sets differ only in their second value, 8 against 1; the manager receives them as one
// array, so their order matters.
constexpr ES_MatchParams kMatchPair[2] = {
    {{1, 8, 31, 31, 3, 31, static_cast<int32_t>(0x80000000u)}},
    {{1, 1, 31, 31, 3, 31, static_cast<int32_t>(0x80000000u)}},
};

// xorshift noise, so the pages are the same on every run.
struct Noise {
  // Must start non-zero: shifts and XORs of zero give zero, and the noise would stay 0 for good.
  uint32_t s;
  uint8_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<uint8_t>(s >> 24);
  }
};

// Fills the half-open box [x0, x1) by [y0, y1). Only the right and bottom edges are clipped, so x0
// and y0 must not be negative; a box with x1 <= x0 or y1 <= y0 draws nothing.
void Fill(Raster& r, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t kcmy[4]) {
  for (int32_t y = y0; y < y1 && y < r.height; ++y)
    for (int32_t x = x0; x < x1 && x < r.width; ++x)
      std::memcpy(&r.pixels[(static_cast<size_t>(y) * r.width + x) * 4], kcmy, 4);
}

}  // namespace

Raster MakeBlankPage(int32_t width, int32_t height) {
  Raster r;
  r.width = width;
  r.height = height;
  r.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  return r;
}

// Lines of black "text" with words of varying length, a coloured heading,
// a bar chart and a photo.
Raster MakeOfficePage(int32_t width, int32_t height) {
  Raster r = MakeBlankPage(width, height);
  Noise n{0x12345678u};
  const int32_t margin = width / 12;
  const uint8_t black[4] = {255, 0, 0, 0};
  const uint8_t paper[4] = {0, 0, 0, 0};
  const uint8_t blue[4] = {0, 200, 120, 0};
  Fill(r, margin, height / 20, width - margin, height / 20 + height / 80, blue);
  for (int32_t y = height / 8; y < height * 3 / 5; y += 70) {
    int32_t x = margin;
    while (x < width - margin) {
      const int32_t word = 40 + n.Next() % 200;
      for (int32_t g = x; g < x + word && g < width - margin; g += 28) {
        // Glyphs are 18 to 25 wide at a step of 28, which leaves gaps of 3 to 10 pixels. With
        // heights of 30 to 43 their tops lie at y + 1 to y + 14, and all share the base line y +
        // 44.
        const int32_t gw = 18 + n.Next() % 8, gh = 30 + n.Next() % 14;
        Fill(r, g, y + (44 - gh), g + gw, y + 44, black);
        // Half the glyphs get a counter (an unprinted hole), like "o" or "e".
        Fill(r, g + 4, y + (44 - gh) + 6, g + gw - 4, y + 38, (n.Next() & 1) ? paper : black);
      }
      x += word + 30;
    }
  }
  for (int b = 0; b < 6; ++b) {
    const uint8_t c[4] = {0, static_cast<uint8_t>(40 * b), static_cast<uint8_t>(200 - 30 * b),
                          static_cast<uint8_t>(30 + 35 * b)};
    const int32_t bx = margin + b * (width / 14);
    // Each bar starts 60 rows lower while the bottom stays put, so the bars get shorter. At a
    // height of 1800 the sixth would run from 1500 to 1500, and Fill draws nothing.
    Fill(r, bx, height * 2 / 3 + b * 60, bx + width / 20, height * 5 / 6, c);
  }
  const int32_t px0 = width * 3 / 5, py0 = height * 2 / 3, px1 = width - margin, py1 = height * 7 / 8;
  for (int32_t y = py0; y < py1; ++y)
    for (int32_t x = px0; x < px1; ++x) {
      uint8_t* p = &r.pixels[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>((x - px0) / 8);
      p[1] = static_cast<uint8_t>((y - py0) / 4 + (n.Next() & 15));
      p[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + y) / 50.0));
      p[3] = static_cast<uint8_t>(n.Next() & 31);
    }
  return r;
}

Raster MakePhotoPage(int32_t width, int32_t height) {
  Raster r = MakeBlankPage(width, height);
  // Fresh noise in two channels of each pixel makes long equal runs rare, so CutRow turns nearly
  // the whole page into image spans.
  Noise n{0x9E3779B9u};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &r.pixels[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>((x * 255) / width / 3 + (n.Next() & 7));
      p[1] = static_cast<uint8_t>(128 + 90 * std::sin(x / 90.0) * std::cos(y / 70.0));
      p[2] = static_cast<uint8_t>((y * 255) / height + (n.Next() & 7));
      p[3] = static_cast<uint8_t>(64 + 60 * std::cos((x - y) / 120.0));
    }
  return r;
}

namespace {

// The first pixel after x that differs from pixel x (w when none does),
// two pixels to a compare: a page's blank runs are most of what is read.
int32_t RunEnd(const uint8_t* row, int32_t x, int32_t w) {
  uint32_t p;
  std::memcpy(&p, row + 4 * x, 4);
  // Both halves hold the same pixel, so one 64-bit compare tests two neighbours at once. memcpy
  // keeps the reads free of alignment demands.
  const uint64_t pair = p | static_cast<uint64_t>(p) << 32;
  int32_t j = x + 1;
  for (; j + 2 <= w; j += 2) {
    uint64_t two;
    std::memcpy(&two, row + 4 * j, 8);
    // On a little-endian machine the low half is the pixel at j. For A A B the pair at j = 1 is
    // (A, B): the low half equals A, so the run ends at 2.
    if (two != pair) return static_cast<uint32_t>(two) != p ? j : j + 1;
  }
  // The pair loop can leave one last pixel over, which is compared alone.
  if (j < w && std::memcmp(row + 4 * j, &p, 4) == 0) ++j;
  return j;
}

// Row y's spans: runs of at least kSolidRun equal pixels (or a whole row of
// one colour) are solid, the rest image spans up to the next long run.
template <typename Emit>
void CutRow(const Raster& page, int32_t y, Emit emit) {
  constexpr int32_t kSolidRun = 8;
  const uint8_t* row = page.Row(y);
  const int32_t w = page.width;
  int32_t x = 0;
  while (x < w) {
    const int32_t j = RunEnd(row, x, w);
    // The second test lets a one-colour row narrower than 8 pixels count as solid. Span ends are
    // inclusive and stored in 16 bits, so a page may be at most 32768 pixels wide.
    if (j - x >= kSolidRun || (x == 0 && j == w)) {
      emit(RowSpan{static_cast<int16_t>(x), static_cast<int16_t>(j - 1), false});
      x = j;
      continue;
    }
    // Short runs are gathered until a long one begins. Runs of 3, 4 and 20 pixels give an image
    // span 0 to 6; the outer loop then measures the 20 again and emits 7 to 26 as solid.
    int32_t e = j;
    while (e < w) {
      const int32_t k = RunEnd(row, e, w);
      if (k - e >= kSolidRun) break;
      e = k;
    }
    emit(RowSpan{static_cast<int16_t>(x), static_cast<int16_t>(e - 1), true});
    x = e;
  }
}

}  // namespace

// Caches the cuts of all rows: row y owns the spans from rowStart[y] up to, not including,
// rowStart[y + 1]. Call it again after changing pixels, since FillLine takes a solid span's colour
// from its first pixel alone and would miss a change further along.
void PrepareSpans(Raster* page) {
  page->spans.clear();
  page->rowStart.assign(1, 0);
  for (int32_t y = 0; y < page->height; ++y) {
    CutRow(*page, y, [&](const RowSpan& s) { page->spans.push_back(s); });
    page->rowStart.push_back(static_cast<uint32_t>(page->spans.size()));
  }
}

void FillLine(const Raster& page, int32_t y, ES_SpanLine* line) {
  const uint8_t* row = page.Row(y);
  int32_t count = 0;
  int32_t images = 0;
  auto put = [&](const RowSpan& r) {
    ES_Span& s = line->spans[count++];
    s.spare[0] = s.spare[1] = s.spare[2] = 0;
    s.x0 = r.x0;
    s.x1 = r.x1;
    if (!r.image) {
      s.flags = 0;
      std::memcpy(s.color, row + 4 * r.x0, 4);
      return;
    }
    s.flags = ES_SPAN_IMAGE;
    // Image pixels are copied to the same x in the line's own buffer, so the span points there and
    // not into the page.
    s.pixels = line->pixels + 4 * r.x0;
    std::memcpy(s.pixels, row + 4 * r.x0, static_cast<size_t>(r.x1 - r.x0 + 1) * 4);
    ++images;
  };
  // A prepared page has one more entry than rows, 1001 for 1000 rows. With another count the row
  // is cut afresh, so PrepareSpans saves time but is not required.
  if (static_cast<int32_t>(page.rowStart.size()) == page.height + 1) {
    for (uint32_t i = page.rowStart[static_cast<size_t>(y)]; i < page.rowStart[static_cast<size_t>(y) + 1]; ++i)
      put(page.spans[i]);
  } else {
    CutRow(page, y, put);
  }
  line->spanCount = count;
  // With an image present, a count of 1 means that this image span covers the whole row.
  line->imageKind = images == 0 ? ES_LINE_SOLID : (count == 1 ? ES_LINE_IMAGE : ES_LINE_MIXED);
  // Cut from the row, its spans cover it in order with clean heads: the
  // line is vouched for, as the renderer vouches for its own, so that the
  // coder does not check it again.
  line->spansSound = 1;
}

ES_SinkSpec DirectSpec(const Options& o) {
  ES_SinkSpec s{};
  s.formatCode = ES_FORMAT_MARROW;
  // Filters beyond ES_MAX_FILTERS are dropped, and one without a matching value gets 0.
  for (size_t i = 0; i < o.filterIds.size() && i < ES_MAX_FILTERS; ++i) {
    s.filterIds[i] = o.filterIds[i];
    s.filterValues[i] = i < o.filterValues.size() ? o.filterValues[i] : 0;
  }
  s.codecId = o.codecId;
  s.planeMode = o.planeMode;
  s.setA = {8, 0, {ES_COLOR_KCMY, 4, 0, 0}};
  s.setB = {8, 0, {ES_COLOR_KCMY, 4, 0, 0}};
  s.budgetResourceId = 4;
  return s;
}

constexpr int32_t kFileTagWord = 8;

ES_SinkSpec FileSpec() {
  ES_SinkSpec s{};
  s.formatCode = ES_FORMAT_ALLA_PAGE;
  s.codecId = ES_CODEC_ALLA;
  // All four channels of a KCMY page: three-channel pixels with a raw
  // flag byte (tag mode 255, {2, 4, 2, 1}) would drop the fourth.  Tag mode
  // 8 keeps the one tag distinction the printer's tag map draws.
  s.setA = {8, kFileTagWord, {ES_COLOR_KCMY, 4, 0, 0}};
  s.setB = {8, kFileTagWord, {ES_COLOR_KCMY, 4, 0, 0}};
  return s;
}

// A failed step returns at once and leaves manager_ unset; the destructor tests the pointers and
// releases what was made so far. The services work inside area_, which therefore has to outlive
// sys_.
Job::Job(int outputFd, const std::string& directory, const Options& options)
    : area_(options.poolBytes), options_(options) {
  g_budgetMB = options.budgetMB;
  void* const addresses[1] = {area_.data()};
  const size_t sizes[1] = {area_.size()};
  sys_ = ES_Sys_Create(addresses, sizes, 1, directory.c_str());
  if (sys_ == nullptr) return;
  // Plane mode 0 still needs one stream per group. Mode 4 makes four writers and four readers in
  // each pair, 16 streams in all.
  const int32_t planes = options.planeMode == 0 ? 1 : options.planeMode;
  // Two pairs of groups, each pair a writer and a reader over the same files.
  for (int pair = 0; pair < 2; ++pair) {
    std::vector<ES_Stream*> writers, readers;
    for (int32_t i = 0; i < planes; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "tmpsif_p%d_%d", pair, i);
      const std::string path = directory + "/" + name;
      auto* w = ES_StreamFileWriter_Create(sys_, path.c_str());
      auto* r = ES_StreamFileReader_Create(sys_, path.c_str());
      if (w == nullptr || r == nullptr) return;
      streams_.push_back(&w->pub);
      streams_.push_back(&r->pub);
      writers.push_back(&w->pub);
      readers.push_back(&r->pub);
    }
    auto* wg = ES_StreamWriterGroup_Create(sys_, planes, writers.data());
    auto* rg = ES_StreamReaderGroup_Create(sys_, planes, readers.data());
    if (wg == nullptr || rg == nullptr) return;
    // Even slots hold the writer groups and odd slots the readers: pair 1 goes to 2 and 3.
    groups_[2 * pair] = &wg->pub;
    groups_[2 * pair + 1] = &rg->pub;
  }
  auto* out = ES_StreamSpoolOutput_Create(ES_StreamWriteDescriptor,
                                          static_cast<uint32_t>(outputFd), planes, sys_);
  if (out == nullptr) return;
  output_ = &out->pub;
  outputPair_[0] = outputFd;

  job_ = static_cast<DCP_Job*>(ES_Sys_Alloc(sys_, sizeof(DCP_Job)));
  if (job_ == nullptr) return;
  std::memset(job_, 0, sizeof *job_);
  job_->services = sys_;
  if (options.resourceLibrary.empty()) {
    job_->resources.getBuffer = NoBuffer;
    job_->resources.getNumber = BudgetNumber;
  } else if (RES_Load(options.resourceLibrary.c_str(), &job_->resources) != 0) {
    return;
  }
  job_->location[0] = outputFd;
  job_->location[1] = -1;
  const ES_SinkSpec direct = DirectSpec(options);
  const ES_SinkSpec file = FileSpec();
  job_->directPlaneMode = direct.planeMode;
  job_->channelsA = direct.setA.format[ES_FMT_CHANNELS];
  job_->channelsB = direct.setB.format[ES_FMT_CHANNELS];
  job_->tagWordA = direct.setA.tagWord;
  job_->tagWordB = direct.setB.tagWord;
  manager_ = ES_EdgeSink2MgrCreate(options.maxWidth, options.maxHeight, 4, 600, 600, &direct, &file,
                                   kMatchPair, groups_, output_, sys_, job_);
  if (manager_ != nullptr) job_->manager = manager_;
}

// Takes things down in reverse order of dependence: the manager uses the output, the groups and
// job_; the groups use the streams; and job_ lies in the pool of sys_, which goes last. The
// library is unloaded before job_ is freed because its handle is kept there.
Job::~Job() {
  DestroyManager();
  if (sys_ == nullptr) return;
  if (output_ != nullptr) ES_StreamOutputDestroy(output_);
  if (job_ != nullptr && job_->resources.module != nullptr) RES_Unload(&job_->resources);
  for (ES_StreamGroup* g : groups_)
    if (g != nullptr) ES_StreamGroupDestroy(g);
  for (ES_Stream* s : streams_) ES_StreamFileDestroy(s);
  if (job_ != nullptr) ES_Sys_Free(sys_, job_);
  ES_Sys_Destroy(sys_);
}

int Job::StartJob() { return ES_EdgeSink2MgrStartJob(manager_, job_->location, 0); }

// Runs one page from page mode to page mode end and returns the first error. Needs a fully
// constructed job, as job_ is used untested. A negative lines means the whole page; a smaller
// count ends the page early. Unless replaying, it must not exceed page.height, because each line
// is read from the raster.
int Job::RunPage(const Raster& page, int32_t flag, int32_t mode, int32_t replayFd,
                 int32_t pageFileFd, int32_t lines) {
  DCP_PageRecord record{};
  record.size = DCP_PAGE_RECORD_SIZE;
  job_->pageWidth = static_cast<uint16_t>(page.width);
  job_->pageHeight = static_cast<uint16_t>(page.height);
  int r = ES_EdgeSink2MgrSetPageMode(manager_, flag, &record);
  if (r != 0) return r;
  ES_Distributor* d = ES_EdgeSink2MgrGetDistributor(manager_);
  const int32_t colour[4] = {2, 4, 2, 1};
  int32_t replay[2] = {replayFd, -1};
  int32_t pageFiles[2] = {pageFileFd, -1};
  int32_t extra = 0;
  // Mode 1 writes to the page file; the other modes write to the job's output descriptor.
  r = ES_DistributorStartPage(d, mode, nullptr, 0, page.width, page.height, colour, replay,
                              mode == 1 ? pageFiles : outputPair_, &extra);
  if (r == 0) {
    const int32_t n = lines < 0 ? page.height : lines;
    for (int32_t y = 0; y < n && r == 0; ++y) {
      ES_SpanLine* line = ES_DistributorGetLine(d);
      if (line == nullptr) {
        r = -1;
        break;
      }
      // With a replay descriptor the line goes back as the distributor gave it, and the raster's
      // pixels are not read.
      if (replayFd == -1) FillLine(page, y, line);
      r = ES_DistributorPutLine(d);
    }
    // The page is ended even after a failed line, and page mode even after a failed start, so that
    // neither stays open; their results count only when nothing failed earlier.
    const int end = ES_DistributorEndPage(d);
    if (r == 0) r = end;
  }
  const int endMode = ES_EdgeSink2MgrEndPageMode(manager_, 0);
  return r != 0 ? r : endMode;
}

int Job::EndJob() { return ES_EdgeSink2MgrEndJob(manager_, 0); }

// May be called ahead of the destructor to learn the result. Clearing both pointers makes a second
// call return 0 instead of destroying the manager twice.
int Job::DestroyManager() {
  if (manager_ == nullptr) return 0;
  const int r = ES_EdgeSink2MgrDestroy(manager_);
  manager_ = nullptr;
  if (job_ != nullptr) job_->manager = nullptr;
  return r;
}

// Subtracts low.sumBytes from the figure that PoolHighWater reports: 1000 and 300 give 700.
int64_t Job::PoolUsed() const {
  const SYS_PoolStats s = ES_Sys_PoolStatistics(sys_);
  return s.lowBytes - s.low.sumBytes;
}

int64_t PoolHighWater(const Job& job) { return ES_Sys_PoolStatistics(job.sys()).lowBytes; }

}  // namespace printdemo
