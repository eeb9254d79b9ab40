// Test support for the geometry: a job context over a real pool, and a
// page-manager interface that records every primitive and paints it into a
// bitmap by the page manager's pixel rules (written here from the rules:
// pixel-centre boxes, spans and trapezoids, rounded-down lines).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_GraphicsContext.h"
#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"

namespace geomtest {

// A job context whose services are a real pool over heap memory.
class Job {
 public:
  explicit Job(std::size_t bytes = 8u << 20);
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  IMG_JobContext* context() { return &context_; }
  // Takes every free byte of the pool, so that later allocations fail.
  void Exhaust();

 private:
  std::vector<unsigned char> dl_, rb_;
  IMG_JobContext context_{};
};

struct Box { IMG_FillRect rect; uint8_t fx, fy; };

class Page {
 public:
  Page(int width, int height);
  IMG_PageManagerInterface* pmi() { return &hook_.pmi; }
  bool At(int x, int y) const;
  int Count() const;
  void Clear();
  // The next call of a slot after `n` successful ones fails.
  int failAfter = -1;

  std::vector<Box> boxes;
  std::vector<IMG_FillTrapezoid> trapezoids;
  std::vector<IMG_HSpan> spans;
  std::vector<IMG_LineSegment> lines;
  // Every call in order, one line each ("StartObject 1", "FillBox 10 18
  // 10.00 19.00 1 1", "EndClip"), for checking a page's sequence.
  std::vector<std::string> calls;

  int width, height;
  std::vector<uint8_t> bits;

 private:
  void Set(int x, int y);
  void Span(int row, int a, int b);
  static int FillBox(IMG_PageManagerInterface*, IMG_FillRect*, uint8_t, uint8_t);
  static int FillTrap(IMG_PageManagerInterface*, IMG_FillTrapezoid*);
  static int HSpan(IMG_PageManagerInterface*, IMG_HSpan*);
  static int Line(IMG_PageManagerInterface*, IMG_LineSegment*);
  void Log(std::string call) { calls.push_back(std::move(call)); }
  bool Fail();
  // The interface first, so that a slot finds its page from the interface.
  struct Hook {
    IMG_PageManagerInterface pmi;
    Page* page;
  };
  static Page* PageOf(IMG_PageManagerInterface* pmi) { return reinterpret_cast<Hook*>(pmi)->page; }
  Hook hook_{};
};

// A graphics context with the page's start values and a copy operation.
IMG_GraphicsContext DefaultGC();

}  // namespace geomtest
