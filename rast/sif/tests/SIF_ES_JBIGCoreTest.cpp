// The bi-level coder against an independent codec: every image it codes must
// decode with the system's JBIG library to exactly the lines given, and come
// out byte for byte as that library's own encoder codes it with the same
// options (one layer, three-line template, no prediction, one stripe).
#include <gtest/gtest.h>

extern "C" {
#include <jbig.h>
}

#include <cstring>
#include <random>
#include <vector>

#include "rast/sif/SIF_ES_JBIGCore.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Image {
  uint32_t width, height;
  Bytes bits;  // rows of (width + 7) / 8 bytes, padding bits clear
  // Rounds up to whole bytes: width 13 gives 2, width 8 gives 1. Both coders and the row offsets
  // in the tests depend on this same row length.
  uint32_t Stride() const { return (width + 7) / 8; }
};

// Output callback for the core. The context has to be the Bytes vector that was handed to
// SIF_ES_JBIGCoreSetOutput.
void Append(uint8_t byte, void* context) { static_cast<Bytes*>(context)->push_back(byte); }

// Drives the core through its full call order: init, the settings, begin, start, one call per row,
// finish. The rows argument swaps in other pixel bytes while the size still comes from image, so
// it must hold Stride() * height bytes.
Bytes CodeWithCore(const Image& image, uint32_t stripeLines, const Bytes* rows = nullptr) {
  Bytes out;
  auto core = std::make_unique<SIF_ES_JBIGCore>();
  EXPECT_EQ(SIF_ES_JBIGCoreInit(core.get(), 0, 1, 4, SIF_JBIG_CORE_SIZE), 0);
  EXPECT_EQ(SIF_ES_JBIGCoreSetSize(core.get(), image.width, image.height), 0);
  EXPECT_EQ(SIF_ES_JBIGCoreSetStripeLines(core.get(), stripeLines), 0);
  EXPECT_EQ(SIF_ES_JBIGCoreSetOutput(core.get(), Append, &out), 0);
  EXPECT_EQ(SIF_ES_JBIGCoreBegin(core.get()), 0);
  EXPECT_EQ(SIF_ES_JBIGCoreStart(core.get()), 0);
  const Bytes& src = rows != nullptr ? *rows : image.bits;
  for (uint32_t y = 0; y < image.height; ++y)
    EXPECT_EQ(SIF_ES_JBIGCoreEncodeLine(core.get(), src.data() + y * image.Stride()), 0);
  EXPECT_EQ(SIF_ES_JBIGCoreFinish(core.get()), 0);
  return out;
}

void LibOut(unsigned char* start, size_t len, void* file) {
  auto* out = static_cast<Bytes*>(file);
  out->insert(out->end(), start, start + len);
}

Bytes CodeWithLibrary(const Image& image, uint32_t stripeLines) {
  // The library takes planes through non-const pointers, so it gets a copy and the caller's image
  // stays const.
  Bytes copy = image.bits, out;
  unsigned char* planes[1] = {copy.data()};
  jbg_enc_state s;
  jbg_enc_init(&s, image.width, image.height, 1, planes, LibOut, &out);
  // Zero differential layers means that only the full-resolution image is coded, which is the one
  // layer the core writes.
  jbg_enc_layers(&s, 0);
  // The zeros after the state are order and option flags, those after the stripe height the
  // adaptive template offsets. They must agree with the last four header bytes checked in
  // HeaderAndStripeEnd, or the byte comparison fails.
  jbg_enc_options(&s, 0, 0, stripeLines, 0, 0);
  jbg_enc_out(&s);
  jbg_enc_free(&s);
  return out;
}

// Decodes with the library; empty on any decoding error.
Bytes DecodeWithLibrary(const Bytes& data, uint32_t* width, uint32_t* height) {
  jbg_dec_state d;
  jbg_dec_init(&d);
  Bytes copy = data;
  size_t used = 0;
  const int rc = jbg_dec_in(&d, copy.data(), copy.size(), &used);
  Bytes plane;
  // On failure width and height are left alone, so a caller that starts them at 0 also fails its
  // size checks.
  if (rc == JBG_EOK) {
    *width = static_cast<uint32_t>(jbg_dec_getwidth(&d));
    *height = static_cast<uint32_t>(jbg_dec_getheight(&d));
    // The plane belongs to the decoder state, so it has to be copied out before jbg_dec_free.
    const unsigned char* p = jbg_dec_getimage(&d, 0);
    plane.assign(p, p + jbg_dec_getsize(&d));
  } else {
    ADD_FAILURE() << "decoder: " << jbg_strerror(rc);
  }
  jbg_dec_free(&d);
  return plane;
}

Image Blank(uint32_t w, uint32_t h) { return {w, h, Bytes(((w + 7) / 8) * h, 0)}; }

void SetPixel(Image& im, uint32_t x, uint32_t y) {
  // The leftmost pixel is the top bit: x = 10 lands in byte 1 of the row as 0x80 >> 2 = 0x20.
  im.bits[y * im.Stride() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

Image Random(uint32_t w, uint32_t h, unsigned seed, int percentBlack) {
  Image im = Blank(w, h);
  // The engine's sequence is fixed by the C++ standard and is reduced with a plain remainder, so a
  // seed gives the same image on every platform.
  std::mt19937 rng(seed);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (static_cast<int>(rng() % 100) < percentBlack) SetPixel(im, x, y);
  return im;
}

// Text-like shapes: runs, edges and halftone-like dots, where the contexts
// matter and carries and 0xFF bytes occur in the coded data.
Image Shapes(uint32_t w, uint32_t h) {
  Image im = Blank(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const bool bar = (x / 7) % 5 == 0 && y % 40 < 30;
      // The differences are unsigned and wrap left of or above the centre, but the squares come
      // out right modulo 2^32: with w = 40 and x = 18, the wrapped -2 squares to 4. The radius is
      // about h / 3.
      const bool disc = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (h * h) / 9;
      const bool dots = y > h / 2 && ((x * 3 + y * 5) % 11) < 3;
      if (bar || disc || dots) SetPixel(im, x, y);
    }
  return im;
}

struct Case {
  const char* name;
  Image image;
  uint32_t stripeLines;
};

TEST(JbigCoreTest, DecodesToTheLinesAndMatchesTheLibraryEncoder) {
  // 300 lines in stripes of 64 make four full stripes and a last one of 44, the one case here with
  // more than one stripe.
  std::vector<Case> cases = {
      {"one pixel", Blank(1, 1), 1},
      {"white page", Blank(640, 200), 200},
      {"black page", [] {
         Image im = Blank(96, 50);
         // Filling whole bytes keeps the padding rule only because 96 is a multiple of 8. Another
         // width would set padding bits, and the decoded plane might no longer equal the input.
         std::fill(im.bits.begin(), im.bits.end(), 0xFF);
         return im;
       }(), 50},
      {"noise 50%", Random(203, 61, 1, 50), 61},
      {"noise 3%", Random(1000, 120, 2, 3), 120},
      {"shapes odd width", Shapes(333, 250), 250},
      {"shapes several stripes", Shapes(257, 300), 64},
      {"widest line", Random(SIF_JBIG_MAX_WIDTH, 3, 3, 10), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes ours = CodeWithCore(c.image, c.stripeLines);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(DecodeWithLibrary(ours, &w, &h), c.image.bits);
    EXPECT_EQ(w, c.image.width);
    EXPECT_EQ(h, c.image.height);
    // Checked apart from the decoding: a stream can decode correctly and still differ in bytes
    // from the library's.
    EXPECT_EQ(ours, CodeWithLibrary(c.image, c.stripeLines));
  }
}

TEST(JbigCoreTest, HeaderAndStripeEnd) {
  const Bytes out = CodeWithCore(Blank(300, 7), 7);
  // Numbers are big-endian: 300 is 0x012C, followed by 7 lines and 7 lines per stripe.
  const Bytes header = {0, 0, 1, 0, 0, 0, 0x01, 0x2C, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 0};
  // 20 header bytes plus the two-byte end mark. It is an ASSERT because the reads below need that
  // many bytes.
  ASSERT_GE(out.size(), 22u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), header);
  EXPECT_EQ(out[out.size() - 2], 0xFF);
  EXPECT_EQ(out.back(), 0x02);
}

TEST(JbigCoreTest, PaddingBitsDoNotChangeTheCode) {
  Image im = Shapes(13, 40);
  Bytes dirty = im.bits;
  // 13 pixels use five bits of the second byte, so 0x07 sets just the three padding bits of each
  // row.
  for (uint32_t y = 0; y < im.height; ++y) dirty[y * im.Stride() + 1] |= 0x07;
  EXPECT_EQ(CodeWithCore(im, 40, &dirty), CodeWithCore(im, 40));
}

TEST(JbigCoreTest, RejectsBadParametersAndKeepsTheError) {
  struct Bad {
    uint32_t width, height, stripe;
    int32_t error;
  };
  for (const Bad& b : {Bad{0, 10, 10, SIF_JBIG_ERR_XD}, Bad{32769, 10, 10, SIF_JBIG_ERR_XD},
                       Bad{100, 0, 1, SIF_JBIG_ERR_YD}, Bad{100, 10, 0, SIF_JBIG_ERR_L0}}) {
    SIF_ES_JBIGCore core;
    ASSERT_EQ(SIF_ES_JBIGCoreInit(&core, 0, 1, 4, SIF_JBIG_CORE_SIZE), 0);
    // The setters' results are not checked here. What counts is that Begin reports the bad value,
    // whichever setting it came from.
    SIF_ES_JBIGCoreSetSize(&core, b.width, b.height);
    SIF_ES_JBIGCoreSetStripeLines(&core, b.stripe);
    EXPECT_EQ(SIF_ES_JBIGCoreBegin(&core), b.error);
    EXPECT_EQ(SIF_ES_JBIGCoreStart(&core), b.error);  // the first error stays
  }
  SIF_ES_JBIGCore core;
  EXPECT_EQ(SIF_ES_JBIGCoreInit(&core, 0, 1, 3, SIF_JBIG_CORE_SIZE), SIF_JBIG_ERR_VERSION);
  EXPECT_EQ(SIF_ES_JBIGCoreInit(&core, 0, 1, 4, 100), SIF_JBIG_ERR_VERSION);
  EXPECT_EQ(SIF_ES_JBIGCoreInit(&core, 3, 1, 4, SIF_JBIG_CORE_SIZE), SIF_JBIG_ERR_MODE);
  // A good init after three refused ones must succeed, so an earlier error may not outlive a new
  // init.
  ASSERT_EQ(SIF_ES_JBIGCoreInit(&core, 0, 1, 4, SIF_JBIG_CORE_SIZE), 0);
  const uint8_t line[1] = {0};
  EXPECT_EQ(SIF_ES_JBIGCoreEncodeLine(&core, line), SIF_JBIG_ERR_STATE);  // before begin
}

TEST(JbigCoreTest, LinesAfterTheLastAreIgnored) {
  Image im = Shapes(40, 12);
  Bytes out;
  SIF_ES_JBIGCore core;
  SIF_ES_JBIGCoreInit(&core, 0, 1, 4, SIF_JBIG_CORE_SIZE);
  SIF_ES_JBIGCoreSetSize(&core, 40, 12);
  SIF_ES_JBIGCoreSetStripeLines(&core, 12);
  SIF_ES_JBIGCoreSetOutput(&core, Append, &out);
  SIF_ES_JBIGCoreBegin(&core);
  SIF_ES_JBIGCoreStart(&core);
  // Two lines more than the height. The remainder keeps the reads inside the 12-row buffer: y = 12
  // and 13 send rows 0 and 1 again, and both calls must still return 0.
  for (uint32_t y = 0; y < 14; ++y)
    ASSERT_EQ(SIF_ES_JBIGCoreEncodeLine(&core, im.bits.data() + (y % 12) * im.Stride()), 0);
  ASSERT_EQ(SIF_ES_JBIGCoreFinish(&core), 0);
  EXPECT_EQ(out, CodeWithCore(im, 12));
}

}  // namespace
