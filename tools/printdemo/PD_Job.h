// A small job controller for driving the output pipeline outside the raster
// library: it lays out the controller-area pool, makes the temporary-file
// stream groups and the spool output over a file descriptor, fills the job
// record and the two sink specifications as the controller does, and feeds
// pages of KCMY pixels through the distributor line by line, as the
// renderer would.  Used by the print demo, the pipeline's tests and its
// benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "rast/controller/DCP_Job.h"

struct ES_Sys;
struct ES_EdgeSink2Mgr;
struct ES_StreamGroup;
struct ES_StreamOutput;
struct ES_Stream;

namespace printdemo {

// One span of a raster row as FillLine cuts it: pixels x0 to x1, solid or
// image.
struct RowSpan {
  int16_t x0, x1;
  bool image;
};

// A page of four bytes per pixel (K, C, M, Y ink amounts, 0 = none).
struct Raster {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
  // Each row's spans, when PrepareSpans has cut them (rowStart[y] to
  // rowStart[y + 1] in spans); empty: FillLine cuts each row as it goes.
  std::vector<RowSpan> spans;
  std::vector<uint32_t> rowStart;
  const uint8_t* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * width * 4; }
};

// Cuts every row into its spans once, so that FillLine hands lines on as a
// renderer does, without searching the raster for runs: the benchmarks time
// the pipeline, not this harness's search.  The lines are the same either way.
void PrepareSpans(Raster* page);

// 600-dpi A4.
constexpr int32_t kA4Width = 4960;
constexpr int32_t kA4Height = 7016;

Raster MakeOfficePage(int32_t width, int32_t height);
Raster MakePhotoPage(int32_t width, int32_t height);
Raster MakeBlankPage(int32_t width, int32_t height);

struct Options {
  int32_t maxWidth = kA4Width;
  int32_t maxHeight = kA4Height;
  int32_t planeMode = 5;
  int32_t codecId = ES_CODEC_ALLA2;
  uint32_t budgetMB = 64;        // page memory budget (number of kind 100)
  size_t poolBytes = 24u << 20;
  std::vector<int32_t> filterIds;
  std::vector<int32_t> filterValues;  // one per filter id (missing ones are 0)
  // The engine resource library to load, as the controller does; empty: a
  // built-in answer of budgetMB for every page budget and no blocks.  When
  // a library is named, the budget is the library's number.
  std::string resourceLibrary;
};

// The sink specifications the controller builds for this printer.
ES_SinkSpec DirectSpec(const Options& o);
ES_SinkSpec FileSpec();

class Job {
 public:
  // output: the descriptor the job stream is written to.  directory: where
  // the pool's temporary files go (must exist).
  Job(int outputFd, const std::string& directory, const Options& options);
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Everything was made (the manager included).
  bool ok() const { return manager_ != nullptr; }
  ES_Sys* sys() const { return sys_; }
  ES_EdgeSink2Mgr* manager() const { return manager_; }
  DCP_Job* job() const { return job_; }

  int StartJob();
  // One page: SetPageMode(flag), distributor page in `mode` (0 direct, 1
  // stored into pageFileFd), lines from the raster (or from the replayed
  // page file when replayFd is not -1), EndPage, EndPageMode.  lines < 0:
  // all of the raster's lines.  The first failing result.
  int RunPage(const Raster& page, int32_t flag, int32_t mode = 0, int32_t replayFd = -1,
              int32_t pageFileFd = -1, int32_t lines = -1);
  int EndJob();
  // Destroys the manager; its result.
  int DestroyManager();

  // Pool bytes in use (blocks handed out and not given back).
  int64_t PoolUsed() const;

 private:
  std::vector<uint8_t> area_;
  ES_Sys* sys_ = nullptr;
  std::vector<ES_Stream*> streams_;
  ES_StreamGroup* groups_[5] = {};
  ES_StreamOutput* output_ = nullptr;
  DCP_Job* job_ = nullptr;
  ES_EdgeSink2Mgr* manager_ = nullptr;
  Options options_;
  int32_t outputPair_[2] = {-1, -1};
};

// The most the pool has handed out at once (its low end's extent).
int64_t PoolHighWater(const Job& job);

// Fills a span line from a raster row: runs of equal pixels become solid
// spans, the rest image spans whose pixels are copied into the line.
void FillLine(const Raster& page, int32_t y, ES_SpanLine* line);

}  // namespace printdemo
