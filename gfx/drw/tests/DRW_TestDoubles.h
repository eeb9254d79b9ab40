// What the drawing tests share: the document lifecycle (page mode, page
// opening, suppression), the clip, the deferred-band flush and the colour
// matching as the test sets them, and a PDEV with its drawing state over
// the recording raster library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/drw/DRW_State.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"

// The page mode and the colour matching of the tests.  Converted colours
// are the bytes inverted (so a test sees that the converted colour went
// out); a grey answer gives the mean of each triple.
struct DrwDoubles {
  int inPageMode = 0;
  int32_t screen = 0;
  int convertResult = 1;
  int detectResult = 0;
  int convertCalls = 0;
  int detectCalls = 0;
  // The deferred-band flush, the page opening, the clip and the page's
  // suppression as the text output meets them, and what reached them.
  int flushResult = 0;
  int ensureResult = 0;
  int clipResult = 1;
  int unclipped = 0;
  int suppressed = 0;
  int flushCalls = 0;
  int flushFlag = -1;
  int ensureCalls = 0;
  int clipCalls = 0;
  CLIPOBJ* clip = nullptr;
  bool clipBounds = false;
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
