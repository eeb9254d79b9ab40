// Image, image-mask and bitmap shapes: the size and format decision as a
// table, the palette, and what a draw hands the page manager (records,
// palette bytes and pixel rows, checked against the source pixels).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_BitmapShape.h"
#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/IMG_CommandFilterTerminator.h"
#include "Library/Decomposer/Imager/IMG_ImageShape.h"
#include "Library/Decomposer/Imager/IMG_Job.h"
#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/IMG_Page.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/Imager/IMG_TagFilter2Bit.h"
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// ---- the decision ---------------------------------------------------------------

struct DecisionCase {
  const char* name;
  // A row's inputs are copied field by field into an IMG_ImageDecision. The four sizes below are
  // the source's width and height, then the device's.
  int32_t code, bits;
  uint16_t sw, sh, dw, dh;
  IMG_Matrix m;
  // One value serves both axes. It scales the device size down to the resolution the image is sent
  // at: 150 device pixels at 1/3 give 50.
  float ratio;
  // Both are requests. The decision may drop them, so the results have their own fields, smoothing
  // and reductionOut.
  int32_t smoothingFlag, reduction;
  bool twoGrey;
  // Expected.
  int32_t smoothing;
  uint16_t ow, oh;
  // After the decision these are output pixels per source pixel with the matrix's sign kept, so 50
  // rows from 100 under d = -1.5 give -0.5. The smoothed row is different: its matrix stays at 5.
  float termX, termY;  // a and d, or c and b for crossed matrices
  // Becomes 0 when neither axis shrinks, even if 2 was asked for, as in the first row.
  int32_t reductionOut;
  uint8_t small;
  int32_t format, mode, outBits;
};

TEST(ImageDecision, SizeFormatAndSmoothing) {
  // Worked rows: "reduced" has 150 device pixels at 1/3, so 50 are sent and the term is 50/100 =
  // 0.5. "never below one pixel" has 2 at 0.25, which is half a pixel, so 1 is sent and the term
  // is 1/100. "smoothed when magnified 5" sends twice the source size, 40 x 20 for 20 x 10. The
  // two small grey rows bracket the size limit: 400 pixels go as format 0, 600 as format 2.
  const DecisionCase cases[] = {
      {"passed at its size", 1, 8, 100, 100, 300, 300, {3, 0, 0, 3, 0, 0}, 1.0f / 3, 0, 2, false,
       0, 100, 100, 1, 1, 0, 0, 2, 2, 8},
      {"reduced", 1, 8, 100, 100, 150, 150, {1.5f, 0, 0, 1.5f, 0, 0}, 1.0f / 3, 0, 2, false,
       0, 50, 50, 0.5f, 0.5f, 2, 0, 2, 2, 8},
      {"reduced in one axis", 0, 8, 100, 100, 300, 150, {3, 0, 0, -1.5f, 0, 0}, 1.0f / 3, 0, 2,
       false, 0, 100, 50, 1, -0.5f, 2, 0, 0, 0, 8},
      {"never below one pixel", 0, 8, 100, 100, 2, 2, {0.02f, 0, 0, 0.02f, 0, 0}, 0.25f, 0, 0,
       false, 0, 1, 1, 0.01f, 0.01f, 0, 0, 0, 0, 8},
      {"smoothed when magnified 5", 0, 8, 20, 10, 100, 50, {5, 0, 0, 5, 0, 0}, 1, 1, 2, false,
       1, 40, 20, 5, 5, 0, 0, 0, 0, 8},
      {"not smoothed at 3", 0, 8, 20, 10, 60, 30, {3, 0, 0, 3, 0, 0}, 1, 1, 0, false,
       0, 20, 10, 1, 1, 0, 0, 0, 0, 8},
      {"smoothing needs 8 bits", 1, 4, 20, 10, 100, 50, {5, 0, 0, 5, 0, 0}, 1, 1, 0, false,
       0, 20, 10, 1, 1, 0, 0, 2, 2, 8},
      {"small grey image", 1, 8, 20, 20, 20, 20, {1, 0, 0, 1, 0, 0}, 1, 0, 0, false,
       0, 20, 20, 1, 1, 0, 1, 0, 0, 8},
      {"grey image of 600 pixels", 1, 8, 30, 20, 30, 20, {1, 0, 0, 1, 0, 0}, 1, 0, 0, false,
       0, 30, 20, 1, 1, 0, 0, 2, 2, 8},
      {"one bit, two colours", 2, 1, 40, 20, 40, 20, {1, 0, 0, 1, 0, 0}, 1, 0, 0, false,
       0, 40, 20, 1, 1, 0, 0, 1, 2, 1},
      {"reduced palette image", 2, 8, 40, 20, 20, 10, {0.5f, 0, 0, 0.5f, 0, 0}, 1, 0, 2, false,
       0, 20, 10, 0.5f, 0.5f, 2, 0, 0, 0, 8},
      {"reduced two-grey bits", 2, 1, 40, 20, 20, 10, {0.5f, 0, 0, 0.5f, 0, 0}, 1, 0, 2, true,
       0, 20, 10, 0.5f, 0.5f, 2, 0, 2, 2, 8},
      {"reduced coloured bits", 2, 1, 40, 20, 20, 10, {0.5f, 0, 0, 0.5f, 0, 0}, 1, 0, 2, false,
       0, 20, 10, 0.5f, 0.5f, 2, 0, 0, 0, 8},
      {"reduced grey palette", 3, 4, 40, 20, 20, 10, {0.5f, 0, 0, 0.5f, 0, 0}, 1, 0, 2, false,
       0, 20, 10, 0.5f, 0.5f, 2, 0, 2, 2, 8},
      // Device x runs along the source's 40 rows (kept), device y along its
      // 100 columns (halved).
      {"crossed axes pair", 0, 8, 100, 40, 40, 50, {0, 0.5f, 1, 0, 0, 0}, 1, 0, 2, false,
       0, 40, 50, 1, 0.5f, 2, 0, 0, 0, 8},
  };
  for (const DecisionCase& c : cases) {
    IMG_ImageDecision d{};
    d.colourCode = c.code;
    d.bits = c.bits;
    d.sourceWidth = c.sw;
    d.sourceHeight = c.sh;
    d.deviceWidth = c.dw;
    d.deviceHeight = c.dh;
    d.matrix = c.m;
    // Taken from the row's own matrix, before the decision rewrites the copy in d.
    d.orientation = IMG_Matrix_GetOrientation(&c.m);
    d.ratioX = d.ratioY = c.ratio;
    d.smoothingFlag = c.smoothingFlag;
    d.reduction = c.reduction;
    d.twoGreyPalette = c.twoGrey;
    // Works in place: matrix and reduction are both input and result, so every input has to be set
    // before this call.
    IMG_ImageShape_Decide(&d);
    // Names the row in each failure below, as all rows share the same expectations.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(d.smoothing, c.smoothing);
    EXPECT_EQ(d.outputWidth, c.ow);
    EXPECT_EQ(d.outputHeight, c.oh);
    // With crossed axes a and d are zero and the scales sit in c (device x) and b (device y), so
    // the comparison has to read those instead.
    const bool crossed = d.orientation == 109;
    EXPECT_FLOAT_EQ(crossed ? d.matrix.c : d.matrix.a, c.termX);
    EXPECT_FLOAT_EQ(crossed ? d.matrix.b : d.matrix.d, c.termY);
    EXPECT_EQ(d.reduction, c.reductionOut);
    EXPECT_EQ(d.smallImage, c.small);
    EXPECT_EQ(d.format, c.format);
    EXPECT_EQ(d.transferMode, c.mode);
    EXPECT_EQ(d.outputBits, c.outBits);
  }
}

TEST(ImagePalette, BuiltFromTheImagesOwnEntries) {
  // Room for 256 entries of three bytes. The buffer is reused by the calls below, so each one also
  // has to overwrite what the last one left.
  uint8_t out[768];
  // Code 1 brings no palette bytes and gets an inverted grey ramp: entry i is 255 - i, so entry
  // 200 holds 55.
  ASSERT_EQ(IMG_ImageShape_BuildPalette(1, 0, 0, nullptr, 0, out), 0);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[3 * 200 + 2], 55);
  const uint8_t rgb[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(IMG_ImageShape_BuildPalette(2, 1, 3, rgb, 9, out), 0);
  // The tenth byte belongs to entry 3, which held 252 from the ramp above. Zero shows that entries
  // past the given three are cleared.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 10), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
  // Entries the bytes do not hold are zero.
  ASSERT_EQ(IMG_ImageShape_BuildPalette(2, 1, 3, rgb, 7, out), 0);
  // The third entry needs bytes 6 to 8 and only byte 6 is there. The whole entry becomes zero, not
  // 7, 0, 0.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 9), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0, 0}));
  const uint8_t grey[2] = {0, 100};
  ASSERT_EQ(IMG_ImageShape_BuildPalette(3, 2, 2, grey, 2, out), 0);
  // One byte per entry in this mode, inverted and repeated for the three components: 100 gives 255
  // - 100 = 155.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{255, 255, 255, 155, 155, 155}));
  EXPECT_EQ(IMG_ImageShape_BuildPalette(2, 2, 2, grey, 2, out), -1) << "mode does not fit the code";
  // One entry more than the 256 that the output can hold.
  EXPECT_EQ(IMG_ImageShape_BuildPalette(2, 1, 257, rgb, 9, out), -1);
  EXPECT_EQ(IMG_ImageShape_BuildPalette(0, 0, 0, nullptr, 0, out), -1);

  // An entry counts as grey when its three components are equal; 200, 0, 200 is not. The test also
  // wants exactly two entries and all six of their bytes, so three entries or five bytes answer
  // false.
  const uint8_t twoGrey[6] = {0, 0, 0, 200, 200, 200}, coloured[6] = {0, 0, 0, 200, 0, 200};
  EXPECT_TRUE(IMG_ImageShape_PaletteIsTwoGrey(1, 2, twoGrey, 6));
  EXPECT_FALSE(IMG_ImageShape_PaletteIsTwoGrey(1, 2, coloured, 6));
  EXPECT_FALSE(IMG_ImageShape_PaletteIsTwoGrey(1, 3, rgb, 9));
  EXPECT_FALSE(IMG_ImageShape_PaletteIsTwoGrey(1, 2, twoGrey, 5));
}

// ---- drawing through a recording interface ----------------------------------------

// Keeps what the shapes send, and answers image and pattern starts with a
// block sized as the page manager sizes it (or a store file).
struct Recorder {
  // Has to stay the first member: Of turns the interface pointer that a callback receives back
  // into the Recorder around it.
  IMG_PageManagerInterface pmi{};
  std::vector<std::string> calls;
  IMG_PMI_ImageStart image{};
  IMG_PMI_ScaledBitmap scaled{};
  // A copy made during the call, because Draw destroys the shape before a test looks at the
  // result.
  std::vector<uint8_t> scaledData;
  IMG_PMI_Bitmap bitmap{};
  IMG_PMI_PatternStart pattern{};
  // Memory lent to the shape as its output buffer. It is assigned anew at each image or accepted
  // pattern start, so a test checks it before the next one.
  std::vector<uint8_t> block;
  // Opened and closed by the test that sets toStore; the recorder only passes it on.
  std::FILE* store = nullptr;
  bool toStore = false;
  bool refusePatterns = true;  // as the display-list generator does

  static Recorder* Of(IMG_PageManagerInterface* i) { return reinterpret_cast<Recorder*>(i); }
  Recorder() {
    // The callbacks capture nothing and reach their recorder through Of. The comma operator lets
    // one return statement record the call and still give 0 for success.
    pmi.startObject = [](IMG_PageManagerInterface* i, int32_t) {
      return Of(i)->calls.push_back("StartObject"), 0;
    };
    pmi.endObject = [](IMG_PageManagerInterface* i) { return Of(i)->calls.push_back("EndObject"), 0; };
    // Succeeds without leaving an entry, so colour changes never show up in the expected call
    // lists.
    pmi.setSolidColor = [](IMG_PageManagerInterface*, IMG_PMI_Colour) { return 0; };
    pmi.fillBox = [](IMG_PageManagerInterface* i, IMG_FillRect*, uint8_t, uint8_t) {
      return Of(i)->calls.push_back("FillBox"), 0;
    };
    pmi.startImage = [](IMG_PageManagerInterface* i, IMG_PMI_ImageStart* s, uint8_t, uint8_t) {
      Recorder* r = Of(i);
      r->calls.push_back("StartImage");
      // Copied before the answer is filled in, so this is the record as the shape sent it.
      r->image = *s;
      const size_t w = size_t(s->sourceWidth), h = size_t(s->sourceHeight);
      // Format 0 has no palette and three bytes per pixel, format 1 two palette entries and packed
      // bits, format 2 a full palette and one byte per pixel. A 30 x 30 image in format 1 takes 6
      // + 4 * 30 = 126 bytes, so its first sentinel is byte 126.
      const size_t palette = s->format == 1 ? 6 : s->format == 2 ? 768 : 0;
      const size_t data = s->format == 0 ? 3 * w * h : s->format == 1 ? (w + 7) / 8 * h : w * h;
      r->block.assign(r->toStore ? palette + 16 : palette + data + 16, 0xEE);  // 16 sentinel bytes
      s->buffer = r->block.data();
      // Either the shape writes its rows behind the palette in the block, or dataNeeded is 0 and
      // the rows go to the store file. In that case the block has room for the palette only.
      s->dataNeeded = r->toStore ? 0 : 1;
      s->store = r->toStore ? r->store : nullptr;
      return 0;
    };
    pmi.endImage = [](IMG_PageManagerInterface* i) { return Of(i)->calls.push_back("EndImage"), 0; };
    pmi.startPattern = [](IMG_PageManagerInterface* i, IMG_PMI_PatternStart* s, uint8_t, uint8_t) {
      Recorder* r = Of(i);
      r->calls.push_back("StartPattern");
      // The refusal comes after the call is recorded, so a refused pattern shows as StartPattern
      // with no EndPattern.
      if (r->refusePatterns) return -1;
      r->pattern = *s;
      // One coverage byte per pattern pixel and no palette, then the sentinel bytes.
      r->block.assign(size_t(s->sourceWidth) * s->sourceHeight + 16, 0xEE);
      s->buffer = r->block.data();
      s->dataNeeded = 1;
      return 0;
    };
    pmi.endPattern = [](IMG_PageManagerInterface* i) { return Of(i)->calls.push_back("EndPattern"), 0; };
    pmi.drawScaledBitmap = [](IMG_PageManagerInterface* i, IMG_PMI_ScaledBitmap* b, uint8_t, uint8_t) {
      Recorder* r = Of(i);
      r->calls.push_back("DrawScaledBitmap");
      r->scaled = *b;
      // Rows are padded to whole bytes: a mask 16 pixels wide has 2 bytes per row.
      r->scaledData.assign(b->data, b->data + size_t((b->sourceWidth + 7) / 8) * b->sourceHeight);
      return 0;
    };
    pmi.drawBitmap = [](IMG_PageManagerInterface* i, IMG_PMI_Bitmap* b) {
      Of(i)->calls.push_back("DrawBitmap");
      // Keeps the data pointer without copying the rows, so that a test can compare the pointer
      // itself.
      Of(i)->bitmap = *b;
      return 0;
    };
  }
};

struct Shapes : ::testing::Test {
  geomtest::Job job;
  Recorder rec;
  IMG_TagFilter2Bit* tf = nullptr;
  const IMG_Matrix unit{1, 0, 0, 1, 0, 0};
  void SetUp() override {
    // The tag filter works on the same recording interface that Draw hands to the shape.
    tf = IMG_TagFilter2Bit_Create(job.context(), &rec.pmi);
    ASSERT_NE(tf, nullptr);
  }
  void TearDown() override { tf->destroy(tf); }
  // Takes over the shape and destroys it whether or not the draw succeeded. The caller must not
  // use it afterwards and can only look at what the recorder kept.
  int Draw(IMG_BitmapShape* s, const IMG_Matrix& ctm) {
    IMG_TagFilter_Reset(tf);  // as the page does before every object
    const int r = s->draw(s, &rec.pmi, tf, &ctm);
    s->destroy(s);
    return r;
  }
};

// A linear congruential generator, so a seed gives the same bytes on every run and a failure can
// be repeated. The product wraps at 32 bits, and the top byte is taken because the low bits of
// such a generator repeat after short periods.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// A consistent record at one device pixel per source pixel, placed away from the origin so that a
// lost position shows. Tests change single fields afterwards; imageSize is computed here and does
// not follow a later change of rowBytes or height.
IMG_ImageRecord ImageRecord(uint16_t w, uint16_t h, int32_t code, int32_t bits, int32_t rowBytes) {
  IMG_ImageRecord r{};
  r.x = 5;
  r.y = 7;
  r.a = r.d = 1;
  r.width = w;
  r.height = h;
  r.image = 1;
  r.colourSpace = code;
  r.bitsPerPixel = bits;
  r.rowBytes = rowBytes;
  r.imageSize = rowBytes * h;
  r.order = 1;
  r.ratioX = r.ratioY = 1;
  return r;
}

TEST_F(Shapes, GreyImagesGoAsTripletsWhenSmallAndAsIndicesOtherwise) {
  // 20 x 20 device pixels: three bytes per pixel, the grey inverted.
  {
    // Rows are 22 bytes for 20 pixels. The two spare bytes would shift every later row if the
    // width were taken for the row length.
    const std::vector<uint8_t> px = Noise(22 * 20, 1);
    IMG_ImageRecord r = ImageRecord(20, 20, 1, 8, 22);
    IMG_BitmapShape* s = IMG_ImageShape_Create(job.context(), &r, nullptr, nullptr, px.data(), nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Draw(s, unit), 0);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"StartObject", "StartImage", "EndImage", "EndObject"}));
    EXPECT_EQ(rec.image.x, 5);
    EXPECT_EQ(rec.image.y, 7);
    EXPECT_EQ(rec.image.width, 20);
    EXPECT_EQ(rec.image.format, 0);
    // Source rows advance by 22 bytes, output rows by 20 * 3. Code 1 is sent inverted, so each of
    // the three components is 255 minus the source byte.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(rec.block[(y * 20 + x) * 3 + c], 255 - px[y * 22 + x]) << x << "," << y;
    // The first byte past the 1200 of the image: nothing was written beyond the end.
    EXPECT_EQ(rec.block[20 * 20 * 3], 0xEE);
  }
  // 30 x 20: indices behind the inverted grey ramp.
  rec.calls.clear();
  const std::vector<uint8_t> px = Noise(30 * 20, 2);
  IMG_ImageRecord r = ImageRecord(30, 20, 1, 8, 30);
  IMG_BitmapShape* s = IMG_ImageShape_Create(job.context(), &r, nullptr, nullptr, px.data(), nullptr);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(Draw(s, unit), 0);
  EXPECT_EQ(rec.image.format, 2);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(rec.block[3 * i + 1], 255 - i);
  // The 600 pixel bytes are passed on unchanged, since the inversion is already in the palette.
  EXPECT_EQ(std::vector<uint8_t>(rec.block.begin() + 768, rec.block.begin() + 768 + 600), px);
}

TEST_F(Shapes, OneBitImagesWriteOnlyTheirTwoPaletteEntries) {
  // 30 pixels need 4 bytes per row, which leaves two unused bits. The comparison below stops at
  // pixel 29 and leaves those open.
  const std::vector<uint8_t> px = Noise(4 * 30, 3);
  const uint8_t palette[6] = {10, 20, 30, 200, 210, 220};
  IMG_ImageRecord r = ImageRecord(30, 30, 2, 1, 4);
  r.paletteEntries = 2;
  r.paletteByteSize = 6;
  IMG_BitmapShape* s = IMG_ImageShape_Create(job.context(), &r, nullptr, palette, px.data(), nullptr);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(Draw(s, unit), 0);
  ASSERT_EQ(rec.image.format, 1);
  EXPECT_EQ(std::vector<uint8_t>(rec.block.begin(), rec.block.begin() + 6),
            std::vector<uint8_t>(palette, palette + 6));
  // Rows of four bytes follow the six palette bytes; the last row's
  // sentinel is untouched.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      // The leftmost pixel is the highest bit. Pixel 10 is in byte 1, shifted right by 7 - 2 = 5.
      const int want = (px[y * 4 + x / 8] >> (7 - x % 8)) & 1;
      ASSERT_EQ((rec.block[6 + y * 4 + x / 8] >> (7 - x % 8)) & 1, want) << x << "," << y;
    }
  EXPECT_EQ(rec.block[6 + 4 * 30], 0xEE);
}

TEST_F(Shapes, ReducedGreyImageAveragesItsPixels) {
  const std::vector<uint8_t> px = Noise(40 * 40, 4);
  IMG_ImageRecord r = ImageRecord(40, 40, 1, 8, 40);
  r.smoothing.enable = 1;  // reduction by averaging
  // Half the resolution on each axis: 40 x 40 source pixels are sent as 20 x 20.
  r.ratioX = r.ratioY = 0.5f;
  IMG_BitmapShape* s = IMG_ImageShape_Create(job.context(), &r, nullptr, nullptr, px.data(), nullptr);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(Draw(s, unit), 0);
  ASSERT_EQ(rec.image.sourceWidth, 20);
  ASSERT_EQ(rec.image.sourceHeight, 20);
  // The output has 400 pixels, the count that went as triplets in the unreduced test, but a
  // reduced grey image still goes as indices.
  ASSERT_EQ(rec.image.format, 2);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const int sum = px[(2 * y) * 40 + 2 * x] + px[(2 * y) * 40 + 2 * x + 1] +
                      px[(2 * y + 1) * 40 + 2 * x] + px[(2 * y + 1) * 40 + 2 * x + 1];
      // The mean of each 2 x 2 window is rounded down: 10, 11, 12 and 14 add up to 47 and give 11.
      ASSERT_EQ(rec.block[768 + y * 20 + x], sum / 4) << x << "," << y;
    }
}

// A data file in the store's directory, named as the caller names it there.
struct TempFile {
  std::string path, name;
  TempFile(IMG_Sys* sys, const std::vector<uint8_t>& bytes) {
    // Joined without a separator, so the directory string has to end in its own slash.
    std::string n = std::string(IMG_Sys_GetStoreDirectory(sys)) + "vor-image-XXXXXX";
    // mkstemp replaces the X characters inside n, so path and name can only be taken after this
    // call.
    const int fd = mkstemp(n.data());
    path = n;
    name = n.substr(n.rfind('/') + 1);
    std::FILE* f = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Flushes the bytes and closes the descriptor as well, so the data is complete before a shape
    // opens the file.
    std::fclose(f);
  }
  ~TempFile() { std::remove(path.c_str()); }
};

TEST_F(Shapes, ImageFromADataFileAndItsShortForm) {
  const std::vector<uint8_t> px = Noise(3 * 12 * 10, 5);
  IMG_Sys* sys = job.context()->services;
  // The image needs 360 bytes, 10 rows of 36. The half file has 180, so it runs out after five
  // rows.
  TempFile whole(sys, px), half(sys, std::vector<uint8_t>(px.begin(), px.begin() + px.size() / 2));
  for (const TempFile* f : {&whole, &half}) {
    rec.calls.clear();
    IMG_ImageRecord r = ImageRecord(12, 10, 0, 8, 36);
    // No pixel pointer, only the bare file name. A file that is too short still makes a shape; the
    // shortage shows as -1 from the draw.
    IMG_BitmapShape* s = IMG_ImageShape_Create(job.context(), &r, nullptr, nullptr, nullptr, f->name.c_str());
    ASSERT_NE(s, nullptr);
    const int result = Draw(s, unit);
    // The page manager's image and the object are closed either way.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"StartObject", "StartImage", "EndImage", "EndObject"}));
    if (f == &whole) {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(std::vector<uint8_t>(rec.block.begin(), rec.block.begin() + px.size()), px);
    } else {
      EXPECT_EQ(result, -1);
    }
  }
  IMG_ImageRecord r = ImageRecord(12, 10, 0, 8, 36);
  // A file that does not exist is noticed earlier than a short one: no shape is made.
  EXPECT_EQ(IMG_ImageShape_Create(job.context(), &r, nullptr, nullptr, nullptr, "vor-no-such-image"), nullptr);
}

TEST_F(Shapes, ImageRowsGoToTheStoreFileWhenAsked) {
  const std::vector<uint8_t> px = Noise(32 * 20, 6);
  rec.toStore = true;
  rec.store = std::tmpfile();
  IMG_ImageRecord r = ImageRecord(32, 20, 1, 8, 32);
  IMG_BitmapShape* s = IMG_ImageShape_Create(job.context(), &r, nullptr, nullptr, px.data(), nullptr);
  ASSERT_EQ(Draw(s, unit), 0);
  // First component of palette entry 7: 255 - 7.
  EXPECT_EQ(rec.block[3 * 7], 248) << "the palette stays in the block";
  // A stream has to be repositioned between writing and reading, and the check starts at the first
  // row.
  std::rewind(rec.store);
  // One byte more than expected, so that surplus output would show in the count from fread. The
  // spare byte is dropped before the rows are compared.
  std::vector<uint8_t> rows(px.size() + 1);
  EXPECT_EQ(std::fread(rows.data(), 1, rows.size(), rec.store), px.size());
  rows.pop_back();
  EXPECT_EQ(rows, px);
  std::fclose(rec.store);
}

TEST_F(Shapes, ImagesThatAreNotMade) {
  const std::vector<uint8_t> px(400);
  const uint8_t palette[12] = {};
  // Each row breaks one rule of an otherwise usable record. In the last two, 10 pixels of three
  // bytes need 30 bytes per row and 29 are given, and 10 rows of 10 bytes need 100 and 99 are
  // given.
  struct { const char* name; IMG_ImageRecord r; const uint8_t* palette; } cases[] = {
      {"palette with a colour image", ImageRecord(10, 10, 0, 8, 30), palette},
      {"three entries for one bit", [] { auto r = ImageRecord(16, 10, 2, 1, 2); r.paletteEntries = 3; r.paletteByteSize = 9; return r; }(), palette},
      {"no resolution ratio", [] { auto r = ImageRecord(10, 10, 1, 8, 10); r.ratioX = 0; return r; }(), nullptr},
      {"ratio above one", [] { auto r = ImageRecord(10, 10, 1, 8, 10); r.ratioY = 1.5f; return r; }(), nullptr},
      {"rows shorter than the width", ImageRecord(10, 10, 0, 8, 29), nullptr},
      {"fewer bytes than rows", [] { auto r = ImageRecord(10, 10, 1, 8, 10); r.imageSize = 99; return r; }(), nullptr},
  };
  for (auto& c : cases)
    EXPECT_EQ(IMG_ImageShape_Create(job.context(), &c.r, nullptr, c.palette, px.data(), nullptr), nullptr)
        << c.name;
}

// A negative d mirrors the mask in y. The data size follows from rows padded to whole bytes: 16 x
// 6 gives 2 * 6 = 12.
IMG_ImageMaskRecord MaskRecord(uint16_t w, uint16_t h, float d) {
  IMG_ImageMaskRecord r{};
  r.x = 10;
  r.y = 20;
  r.a = 1;
  r.d = d;
  r.width = w;
  r.height = h;
  r.dataSize = (w + 7) / 8 * h;
  return r;
}

TEST_F(Shapes, MaskIsDrawnAsItIsOrTurnedFirst) {
  const std::vector<uint8_t> bits = Noise(2 * 6, 7);
  {
    IMG_ImageMaskRecord r = MaskRecord(16, 6, 1);
    IMG_BitmapShape* s = IMG_ImageMaskShape_Create(job.context(), &r, bits.data());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Draw(s, unit), 0);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"StartObject", "DrawScaledBitmap", "EndObject"}));
    EXPECT_EQ(rec.scaled.x, 10);
    EXPECT_EQ(rec.scaled.y, 20);
    EXPECT_EQ(rec.scaledData, bits);
    EXPECT_EQ(rec.scaled.polarity, 0);
  }
  // Mirrored in y: the rows come in reverse order, the bits inverted for
  // the caller's TRUE polarity, and the mask then draws its set bits.
  rec.calls.clear();
  IMG_ImageMaskRecord r = MaskRecord(16, 6, -1);
  // With d = -1 the six rows run upwards from 26, so the mask covers the same place as before and
  // its top is again at 20.
  r.y = 26;
  IMG_BitmapShape* s = IMG_ImageMaskShape_Create(job.context(), &r, bits.data());
  ASSERT_EQ(Draw(s, unit), 0);
  ASSERT_EQ(rec.scaledData.size(), bits.size());
  EXPECT_EQ(rec.scaled.y, 20);
  EXPECT_EQ(rec.scaled.polarity, 1);
  // Output row 0 is source row 5, and so on. The cast is needed because ~ works on int and would
  // otherwise leave high bits set.
  for (int y = 0; y < 6; ++y)
    for (int b = 0; b < 2; ++b) EXPECT_EQ(rec.scaledData[y * 2 + b], uint8_t(~bits[(5 - y) * 2 + b]));
}

TEST_F(Shapes, ReducedMaskBecomesACoveragePattern) {
  const std::vector<uint8_t> bits = Noise(2 * 16, 9);
  rec.refusePatterns = false;
  IMG_ImageMaskRecord r = MaskRecord(16, 16, 1);
  // Two mask pixels per device pixel on each axis, so the 16 x 16 mask covers 8 x 8.
  r.a = r.d = 2;
  // With this polarity the set bits are the painted ones, so they can be counted directly below.
  r.invertedPolarity = 1;
  r.rasterMode.enable = 1;
  IMG_BitmapShape* s = IMG_ImageMaskShape_Create(job.context(), &r, bits.data());
  ASSERT_EQ(Draw(s, unit), 0);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"StartObject", "StartPattern", "EndPattern", "EndObject"}));
  EXPECT_EQ(rec.pattern.width, 8);
  EXPECT_EQ(rec.pattern.sourceWidth, 8);
  // Each coverage byte is the share of set bits in its 2 x 2 window.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      int set = 0;
      for (int v = 0; v < 2; ++v)
        for (int u = 0; u < 2; ++u) {
          const int sx = 2 * x + u, sy = 2 * y + v;
          set += (bits[sy * 2 + sx / 8] >> (7 - sx % 8)) & 1;
        }
      // Multiplied before dividing, so the five possible values are 0, 63, 127, 191 and 255.
      ASSERT_EQ(rec.block[y * 8 + x], set * 255 / 4) << x << "," << y;
    }
  EXPECT_EQ(rec.block[64], 0xEE);
}

TEST_F(Shapes, MasksThatCannotBeDrawnLeaveThePageGoingOn) {
  const std::vector<uint8_t> bits = Noise(2 * 16, 8);
  // A reduced mask needs a pattern start, which the page manager refuses.
  IMG_ImageMaskRecord r = MaskRecord(16, 16, 1);
  r.a = r.d = 2;  // half size on the device
  r.rasterMode.enable = 1;
  IMG_BitmapShape* s = IMG_ImageMaskShape_Create(job.context(), &r, bits.data());
  // Unlike the short image file, a refused pattern is no error: the draw returns 0 and the object
  // is still closed.
  ASSERT_EQ(Draw(s, unit), 0);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"StartObject", "StartPattern", "EndObject"}));
  // A turned matrix cannot place it.
  rec.calls.clear();
  // A fresh record without the reduction, so the matrix is the only thing that keeps this mask
  // from being drawn.
  r = MaskRecord(16, 16, 1);
  s = IMG_ImageMaskShape_Create(job.context(), &r, bits.data());
  const IMG_Matrix turned{0.7f, 0.7f, -0.7f, 0.7f, 0, 0};
  ASSERT_EQ(Draw(s, turned), 0);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"StartObject", "EndObject"}));
  // Too few bytes make no shape.
  r.dataSize = 31;
  EXPECT_EQ(IMG_ImageMaskShape_Create(job.context(), &r, bits.data()), nullptr);

  // Through the page: the draw succeeds and the next shape is drawn.
  IMG_Job imager{};
  // The page and the terminator are given only the context, so the recorder is attached to the
  // context's job before they are created.
  imager.pmi = &rec.pmi;
  job.context()->job = &imager;
  IMG_Page* page = IMG_Page_Create(job.context(), 64, 64, 1);
  ASSERT_NE(page, nullptr);
  IMG_CommandFilter* t = IMG_CommandFilterTerminator_Create(job.context(), 0, page);
  ASSERT_NE(t, nullptr);
  rec.calls.clear();
  IMG_ImageMaskRecord reduced = MaskRecord(16, 16, 1);
  reduced.a = reduced.d = 2;
  reduced.rasterMode.enable = 1;
  // The same reduced mask as above. The rectangle after it shows that a refused pattern neither
  // stops the page nor leaves an object open.
  EXPECT_EQ(t->ops.DrawImageMask(t, &reduced, bits.data()), 0);
  EXPECT_EQ(t->ops.SetDrawMode(t, 0), 0);
  EXPECT_EQ(t->ops.DrawRectangle(t, {1, 1}, {5, 5}, 1), 0);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"StartObject", "StartPattern", "EndObject",
                                                 "StartObject", "FillBox", "EndObject"}));
  // Destroyed before the page it was created on.
  t->ops.Destroy(t);
  IMG_Page_Destroy(page);
}

TEST_F(Shapes, BitmapRowBytesCarryPast2048Pixels) {
  // The record has one byte for the row length, so it holds only the low eight bits: 514 is stored
  // as 2 and 256 as 0. The width has to supply the rest, which is why 4100 and 16 pixels share the
  // field value 2 but differ in their row lengths.
  struct { uint16_t width; uint8_t field; uint16_t rowBytes; } cases[] = {
      {4100, 2, 514}, {16, 2, 2}, {2048, 0, 256}};
  for (const auto& c : cases) {
    // An 18-byte header, then three rows. The header holds the offsets dx and dy, width, height
    // and the row length byte, with the low byte first.
    std::vector<uint8_t> record(18 + size_t{c.rowBytes} * 3, 0);
    const float dx = 1.25f, dy = -2.0f;
    std::memcpy(&record[0], &dx, 4);  // little-endian hosts only run these tests
    std::memcpy(&record[4], &dy, 4);
    record[8] = uint8_t(c.width & 0xFF);
    record[9] = uint8_t(c.width >> 8);
    record[10] = 3;
    record[12] = c.field;
    const IMG_Point at{10.4f, 20};
    rec.calls.clear();
    IMG_BitmapShape* s = IMG_BitmapShape_Create(job.context(), &at, record.data());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Draw(s, unit), 0);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"StartObject", "DrawBitmap", "EndObject"}));
    // The width sent is the whole row in pixels with its padding: 4100 becomes 514 * 8 = 4112.
    EXPECT_EQ(rec.bitmap.width, c.rowBytes * 8);
    EXPECT_EQ(rec.bitmap.height, 3);
    EXPECT_EQ(rec.bitmap.x, 12);  // 10.4 + 1.25 rounded
    EXPECT_EQ(rec.bitmap.y, 18);
    // The rows are passed on from the record itself, so the record has to live until the draw is
    // done.
    EXPECT_EQ(rec.bitmap.data, record.data() + 18);
  }
}

}  // namespace
