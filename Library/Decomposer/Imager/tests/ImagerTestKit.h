// Test kit for the Imager's job, entries and command processor: a
// recording last filter in place of the terminator, a filter that holds a
// block back until it is flushed, and a job over stand-ins (the recording
// renderer, the rasterising test generator, the recording font processor,
// a page that only keeps its colour object); the page manager is the real
// one with its display-list generator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/IMG_Imager.h"
#include "Library/Decomposer/Imager/IMG_JobComponents.h"
#include "Library/Decomposer/PageManager/tests/PM_DLTestKit.h"
#include "rast/tests/doubles/FontProcessorDouble.h"

namespace imgtest {

// One call that reached the end of the chain.
struct Call {
  std::string op;
  std::vector<double> values;        // scalar arguments in order (a point as x, y)
  std::vector<const void*> pointers; // pointer arguments in order
  std::vector<IMG_Point> points;     // a point buffer's contents
  std::vector<float> floats;         // a dash buffer's contents
  std::vector<uint16_t> lengths;     // a span-length buffer's contents
  IMG_ImageRecord image{};
  IMG_ImageMaskRecord imageMask{};
  IMG_LogFontRecord font{};
  IMG_TextRecord text{};
  IMG_HatchRecord hatch{};
  IMG_MaskPatternRecord mask{};
  IMG_RasterPatternRecord raster{};
  std::vector<uint8_t> bytes;  // a colour's three bytes
};

struct Recording {
  std::vector<Call> calls;
  std::string failOp;        // this operation answers -1
  int flushes = 0;           // of the holding filter
  int heldBytes = 4096;      // what each holding filter keeps back
  bool failHolder = false;   // the holding filter cannot be made
  int terminators = 0;
  int colourObject = 0;       // what the page stand-in answers as its colour
  int pagesMade = 0;
  int lastPageMode = -1;
  int pagesDestroyed = 0;
  bool failPage = false;
  bool failTerminator = false;
  const Call* Last(const std::string& op) const;
  std::vector<std::string> Ops() const;
};

// The recording last filter, made for the page.
IMG_CommandFilter* CreateRecordingFilter(IMG_JobContext* context, int32_t pageCount, IMG_Page*);
// A pass-through filter holding heldBytes of the pool until flushed.
IMG_CommandFilter* CreateHoldingFilter(IMG_JobContext* context, int32_t pageCount,
                                       IMG_CommandFilter* next);

// The job's components over the stand-ins; holding adds the holding filter
// above the recording one.
IMG_JobComponents Components(bool holding = false);

// Makes the stand-ins write into this recording while it lives.
struct RecordingScope {
  explicit RecordingScope(Recording* r);
  ~RecordingScope();
  Recording* previous;
};

struct JobFixture {
  std::vector<uint64_t> dl;
  std::vector<uint64_t> rb;
  IMG_JobComponents components;
  Recording recording;
  pmtest::RecordingRenderer renderer;
  int distributor = 0;
  int colourObject = 0;  // handed to the job as its colour parameter
  IMG_Job* job = nullptr;
  int32_t pmParameter[4] = {3, 4, 2, 1};
  explicit JobFixture(bool holding = false, std::size_t dlBytes = 8u << 20);
  ~JobFixture();
  JobFixture(const JobFixture&) = delete;
  JobFixture& operator=(const JobFixture&) = delete;
  // Starts a page of kind 2 (colour) of the given size.
  int StartPage(uint16_t width = 64, uint16_t height = 48, uint16_t kind = 2);
  FontProcessorDouble* Font() const;
};

}  // namespace imgtest
