#include "gfx/drw/tests/DRW_TestDoubles.h"

#include <cstdio>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/CMX_Convert.h"
#include "gfx/cmx/CMX_Later.h"
#include "gfx/drw/DRW_Later.h"
#include "gfx/drw/DRW_TextLater.h"

DrwDoubles& drwDoubles() {
  static DrwDoubles d;
  return d;
}

int doc_InPageMode(GFXPDEV*) { return drwDoubles().inPageMode; }
int32_t doc_PageModeScreen(GFXPDEV*) { return drwDoubles().screen; }

int drw_FlushPending(GFXPDEV*, int flag) {
  ++drwDoubles().flushCalls;
  drwDoubles().flushFlag = flag;
  return drwDoubles().flushResult;
}
int doc_EnsurePage(GFXPDEV*) {
  ++drwDoubles().ensureCalls;
  return drwDoubles().ensureResult;
}
int doc_PageModeUnclipped(GFXPDEV*) { return drwDoubles().unclipped; }
int doc_DrawingSuppressed(GFXPDEV*) { return drwDoubles().suppressed; }
int drw_EmitClipOnly(GFXPDEV*, CLIPOBJ* clip, const RECTL* bounds) {
  DrwDoubles& d = drwDoubles();
  ++d.clipCalls;
  d.clip = clip;
  d.clipBounds = bounds != nullptr;
  return d.clipResult;
}

int cmx_ConvertImage(CMXSTATE*, uint32_t*, GFXPDEV* pdev, DRV_DEVMODE* devmode, const uint8_t* source,
                     uint8_t* destination, uint32_t width, uint32_t rows, int32_t, int group, int) {
  DrwDoubles& d = drwDoubles();
  ++d.convertCalls;
  EXPECT_EQ(1, group) << "pens and brushes are graphics";
  EXPECT_EQ(&pdev->devmode, devmode);
  if (d.convertResult != 1 && d.convertResult != 2) return d.convertResult;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(rows);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = source + 3 * i;
    if (d.convertResult == 2) {
      destination[i] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
    } else {
      for (int k = 0; k < 3; ++k) destination[3 * i + k] = static_cast<uint8_t>(255 - p[k]);
    }
  }
  return d.convertResult;
}

int cmx_DetectImageColour(uint32_t*, PGCCENSUS*, GFXPDEV*, const uint8_t*, uint32_t, uint32_t, const uint8_t*,
                          uint32_t, int format, int depth) {
  DrwDoubles& d = drwDoubles();
  ++d.detectCalls;
  EXPECT_EQ(4, format);
  EXPECT_EQ(24, depth);
  return d.detectResult;
}

// The image transfer comes along with the driver's shell but is not drawn
// through here; the rest of its colour matching answers as failing, so
// that the real colour matching stays out of these tests.
int cmx_ConvertBrush(CMXSTATE*, IMGBANDLIST*, DRV_DEVMODE*, GFXPDEV*, const void*, uint32_t, uint32_t, int, int, int,
                     uint16_t) {
  return -1;
}
int cmx_ConvertBitmap(CMXSTATE*, const uint8_t*, uint8_t*, uint32_t, uint32_t, const uint8_t*, uint8_t*, uint32_t, int,
                      int, int, int32_t) {
  return -1;
}
int cmx_DeferState(const CMXSTATE*) { return 3; }
int cmx_CorrectDeferredBands(CMXSTATE*, IMGBANDLIST*, int) { return -1; }

std::string DrwReal(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  char b[16];
  std::snprintf(b, sizeof b, "r%08x", bits);
  return b;
}

std::string DrwHex(const std::vector<uint8_t>& bytes) {
  std::string s = "[";
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s + "]";
}

std::vector<std::string> DrwArgs(const std::string& line) {
  std::vector<std::string> out;
  size_t at = line.find(' ');
  at = line.find(' ', at + 1);  // past the handle
  while (at != std::string::npos) {
    const size_t next = line.find(' ', at + 1);
    std::string piece = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (piece == "->") break;
    out.push_back(piece);
    at = next;
  }
  return out;
}

std::vector<float> DrwReals(const std::string& argument) {
  std::vector<float> out;
  size_t at = 0;
  while ((at = argument.find('r', at)) != std::string::npos) {
    const uint32_t bits = static_cast<uint32_t>(std::stoul(argument.substr(at + 1, 8), nullptr, 16));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    out.push_back(f);
    at += 9;
  }
  return out;
}

void DrwFixture::SetUp() {
  CmdFixture::SetUp();
  ASSERT_EQ(0, rlb_Setup(&pdev_));
  ctx()->output = 0;
  ctx()->mode = 1;
  drwDoubles() = DrwDoubles{};
  pdev_.drawState = drw_CreateDrawState(&pdev_);
  ASSERT_NE(nullptr, pdev_.drawState);
  qrd_.reset();
}

void DrwFixture::TearDown() {
  drw_FreeDrawState(pdev_.drawState);
  pdev_.drawState = nullptr;
  ctx()->bufferFill = 0;
  ctx()->mode = 1;
  CmdFixture::TearDown();
}

std::vector<std::string> DrwFixture::Names() const {
  std::vector<std::string> out;
  for (const std::string& l : qrd_.Log()) out.push_back(l.substr(0, l.find(' ')));
  return out;
}
