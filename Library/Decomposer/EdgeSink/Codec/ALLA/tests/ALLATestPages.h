// Test pages for the ALLA codec and formatter tests: a pool, page makers and
// conversions between test lines and the pipeline's span lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLATestReader.h"

struct ES_Sys;

// A pool and a temporary store directory for one test.
class TestPool {
 public:
  explicit TestPool(size_t bytes = size_t(4) << 20);
  ~TestPool();
  ES_Sys* sys() const { return sys_; }

 private:
  std::vector<uint64_t> memory_;
  std::string dir_;
  ES_Sys* sys_ = nullptr;
};

// An unlinked temporary file.
class TempFd {
 public:
  TempFd();
  ~TempFd();
  int fd() const { return fd_; }
  std::vector<uint8_t> Contents() const;
  void Replace(const std::vector<uint8_t>& bytes) const;

 private:
  int fd_;
};

enum class PageStyle { Random, Structured, Repeat, LongRuns, Uniform };

// Bytes per incoming pixel for a format (3-byte pixels for byteOrder 3 trials
// are chosen by inBytes).
struct PageFormat {
  TestFormat f;
  int inBytes;  // 1, 3 or 4
};

std::vector<TestLine> MakePage(uint32_t seed, int width, int height, const PageFormat& pf,
                               PageStyle style);

// Writes a test line into a span line of the store (image pixels of the same
// flag form one image span, equal solid pixels one solid span).
void FillSpanLine(ES_SpanLine* line, const TestLine& pixels, const PageFormat& pf);
TestLine ReadSpanLine(const ES_SpanLine* line, int width, const PageFormat& pf);

// Checks the span-line invariants: spans in order covering 0..W-1, image
// pointers at x0 times the pixel size.  Empty when sound, else what is wrong.
std::string CheckSpanLine(const ES_SpanLine* line, int width, int pixelSize);

// Tag bits and coded bytes equal.  Empty when equal, else the first difference.
std::string ComparePages(const std::vector<TestLine>& want, const std::vector<TestLine>& got,
                         const PageFormat& pf);

ES_LineStore* MakeStore(ES_Sys* sys, int width, int spanLines);
