// What the drawing tests share: the document lifecycle (page mode, page
// opening, suppression), the deferred-band flush and the colour matching
// as the test sets them, and a PDEV with its drawing state over the
// recording raster library.  The clip tracker and the page set-up are the
// real ones.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/drw/DRW_State.h"
#include "gfx/imp/IMP_Impose.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"

// The page mode and the colour matching of the tests.  Converted colours
// are the bytes inverted (so a test sees that the converted colour went
// out); a grey answer gives the mean of each triple.  The page opening
// and the band flush answer as set.
struct DrwDoubles {
  int inPageMode = 0;
  int32_t screen = 0;
  int convertResult = 1;
  int detectResult = 0;
  int convertCalls = 0;
  int detectCalls = 0;
  int unclipped = 0;
  int suppressed = 0;
  int ensureResult = 0;
  int ensureCalls = 0;
  int flushResult = 0;
  std::vector<int> flushFlags;
};
DrwDoubles& drwDoubles();

// A real's bit pattern as the recording library logs it.
std::string DrwReal(float v);
// Bytes as the recording library logs them.
std::string DrwHex(const std::vector<uint8_t>& bytes);
// The pieces of a log line after its name and handle, up to the result.
std::vector<std::string> DrwArgs(const std::string& line);
// The reals of a "{r..,r..}" argument.
std::vector<float> DrwReals(const std::string& argument);

// A straight segment of a path, in the library's coordinates.
struct DrwSegment {
  float x0, y0, x1, y1;
};
// Each path of the log that draws one straight line (init, move, one line,
// draw) as its segment; a path of another form is a test failure.
std::vector<DrwSegment> DrwPathSegments(const std::vector<std::string>& log);

class DrwFixture : public CmdFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  DRAWSTATE* ds() { return pdev_.drawState; }
  // What one call records (mode 3 keeps small commands in the buffer).
  template <typename F>
  std::vector<uint8_t> Recorded(F call) {
    const uint16_t mode = ctx()->mode;
    ctx()->mode = 3;
    ctx()->bufferFill = 0;
    EXPECT_EQ(0, call());
    std::vector<uint8_t> out(ctx()->buffer, ctx()->buffer + ctx()->bufferFill);
    ctx()->bufferFill = 0;
    ctx()->mode = mode;
    return out;
  }
  // The log's names only.
  std::vector<std::string> Names() const;
};

// A device of the driver's function table with a device surface that hooks
// the path calls and text output, over the fixture's PDEV with a heap of
// its own, at the start of a page; brushes, paths and clips made here are
// freed at the end.
class DrwEngineFixture : public DrwFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new page: the drawing state and the clip forgotten, the log emptied.
  void NewPage();
  BRUSHOBJ* Solid(ULONG colour);
  // A closed figure of the points (pixels).
  PATHOBJ* Polygon(const std::vector<POINTL>& points);
  // The four corners of a rectangle, first edge horizontal.
  PATHOBJ* Rectangle(LONG left, LONG top, LONG right, LONG bottom);
  PATHOBJ* Keep(PATHOBJ* path);
  // A clip of the union of the rectangles (one: a rectangle clip).
  CLIPOBJ* Clip(const std::vector<RECTL>& rects);
  // The log's lines that are not state the pens and brushes send.
  std::vector<std::string> ClipAndDrawing() const;

  HDEV device_ = nullptr;
  HSURF surface_ = nullptr;
  SURFOBJ* so_ = nullptr;
  POINTL origin_{0, 0};
  std::vector<BRUSHOBJ*> brushes_;
  std::vector<PATHOBJ*> paths_;
  std::vector<CLIPOBJ*> clips_;
};
