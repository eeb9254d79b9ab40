// Image band compression: JPEG bands decoded by libjpeg itself, predictive
// bands by the coder tests' reader written from the stream's description,
// the choice of method, and the scratch file refusing writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <signal.h>
#include <sys/resource.h>
#include <vector>

#include <jpeglib.h>

#include "gfx/imc/IMC_Compress.h"
#include "gfx/pbc/tests/PBC_StreamReader.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/store/tests/StoreFixture.h"

namespace {

// One band with the request that describes it.
struct Band {
  // The request built below points at method, format and size, so the coder answers through them:
  // size goes in as the band's length and comes back as the coded length. A copied Band still
  // points at the fields of the one it came from until the pointers are set again.
  uint8_t method = kImcMethodNone;
  uint8_t format = kImcFormatRgb;
  uint32_t size = 0;
  std::vector<uint8_t> data;
  std::vector<uint8_t> palette;
  IMCREQUEST req{};

  Band(uint8_t fmt, uint8_t depth, uint16_t width, uint16_t rows, uint8_t mode, TMPSTORE* store) {
    format = fmt;
    // A 24-bit row takes three bytes a pixel and an 8-bit row one; a one-bit row is rounded up to
    // whole bytes, so 256 pixels take (256 + 7) / 8 = 32.
    const size_t rowBytes = depth == 24 ? size_t{width} * 3 : depth == 8 ? width : (width + 7u) / 8u;
    data.assign(rowBytes * rows, 0);
    size = static_cast<uint32_t>(data.size());
    req.kind = 1;
    req.depth = depth;
    req.width = width;
    req.rows = rows;
    req.method = &method;
    req.mode = mode;
    req.format = &format;
    req.size = &size;
    req.store = store;
    req.ropKind = 2;
    req.ropCode = 0xCC;
  }
  void setPalette(std::vector<uint8_t> p) {
    // The request keeps a bare pointer into this vector, so the palette must not be resized
    // afterwards. Entries and bytes are the same number because these palettes hold one grey byte
    // per entry.
    palette = std::move(p);
    req.palette = palette.data();
    req.paletteEntries = static_cast<int16_t>(palette.size());
    req.paletteBytes = static_cast<uint16_t>(palette.size());
  }
  std::vector<uint8_t> coded() const { return {data.begin(), data.begin() + size}; }
};

struct Decoded {
  int width = 0, height = 0, components = 0;
  bool baseline = false;
  int firstLumaQuant = 0;
  std::vector<uint8_t> pixels;
};

// pub has to stay the first member: libjpeg hands the handler only the address of pub, and the
// cast back to TestJpegError works because both share that address.
struct TestJpegError {
  jpeg_error_mgr pub;
  std::jmp_buf back;
};

// Decodes with the system's libjpeg, independent of the coder's shim.
Decoded decodeJpeg(const std::vector<uint8_t>& bytes) {
  Decoded d;
  jpeg_decompress_struct cinfo;
  TestJpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  // libjpeg's own error_exit ends the process, and a replacement must not return; the jump leads
  // back to the setjmp below.
  err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<TestJpegError*>(c->err)->back, 1); };
  // Set before the decoder is created, so that an error raised from there on finds a valid target.
  // A stream that fails gives an empty Decoded, whose zero width and components then fail the
  // caller's assertions.
  if (setjmp(err.back) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return Decoded{};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  d.baseline = !cinfo.progressive_mode && cinfo.data_precision == 8;
  // Entry 0 of table 0 is the step of the DC coefficient; -1 stands for a stream without that
  // table and matches no real step.
  d.firstLumaQuant = cinfo.quant_tbl_ptrs[0] != nullptr ? cinfo.quant_tbl_ptrs[0]->quantval[0] : -1;
  jpeg_start_decompress(&cinfo);
  d.width = static_cast<int>(cinfo.output_width);
  d.height = static_cast<int>(cinfo.output_height);
  d.components = cinfo.output_components;
  d.pixels.resize(size_t(d.width) * d.height * d.components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = d.pixels.data() + size_t(cinfo.output_scanline) * d.width * d.components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // 1000 lies above the largest byte difference, 255, so a wrong size fails the limits the tests
  // set.
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1000;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

// Each test starts with a newly initialised scratch store, which the bands' requests point to, and
// with the message box state cleared. The store is deleted before the base fixture is torn down,
// the reverse of the set-up.
class ImageCompression : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    tmp_InitStore(&store_, 0, nullptr);
    MSGB_Clear();
  }
  void TearDown() override {
    tmp_DeleteStore(&store_);
    StoreTest::TearDown();
  }
  TMPSTORE store_{};
};

void fillWavesRgb(Band& b) {
  for (uint32_t y = 0; y < b.req.rows; ++y)
    for (uint32_t x = 0; x < b.req.width; ++x) {
      uint8_t* p = &b.data[(size_t(y) * b.req.width + x) * 3];
      const double wave = std::sin(x / 3.0) * std::cos(y / 4.0);
      // The channels stay inside a byte for the 256 x 128 band: red within 28 to 228, green within
      // 68 to 219 as y / 4 adds at most 31, blue from 64 to 127. A wrapped value would put in hard
      // edges, which JPEG reproduces badly.
      p[0] = static_cast<uint8_t>(128 + 100 * wave);
      p[1] = static_cast<uint8_t>(128 + 60 * wave + y / 4);
      p[2] = static_cast<uint8_t>(64 + x / 4);
    }
}

// mt19937 gives the same sequence for the same seed everywhere, so the tests see the same bytes on
// each run. A limit of 2 gives only 0 and 1.
void fillNoise(std::vector<uint8_t>& v, unsigned seed, int limit = 256) {
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng() % unsigned(limit));
}

TEST_F(ImageCompression, RgbBandBecomesBaselineJpegAtQuality83) {
  // Waves rather than a ramp, so that the output needs several of the
  // destination's 4096-byte pieces.
  Band b(kImcFormatRgb, 24, 256, 128, kImcMethodJpeg, &store_);
  fillWavesRgb(b);
  const std::vector<uint8_t> original = b.data;
  ASSERT_EQ(kImcResultCoded, imc_CompressImage(&b.req, b.data.data()));
  EXPECT_EQ(kImcMethodJpeg, b.method);
  EXPECT_EQ(kImcFormatJpeg, b.format);
  EXPECT_LT(b.size, original.size());
  EXPECT_GT(b.size, 2u * 4096u);
  const Decoded d = decodeJpeg(b.coded());
  ASSERT_EQ(256, d.width);
  ASSERT_EQ(128, d.height);
  ASSERT_EQ(3, d.components);
  EXPECT_TRUE(d.baseline);
  // Quality 83 scales the standard luminance table by 34 %: 16 becomes 5.
  EXPECT_EQ(5, d.firstLumaQuant);
  EXPECT_LE(maxDifference(original, d.pixels), 28);  // chroma is subsampled
  EXPECT_LE(meanDifference(original, d.pixels), 3.5);
}

// The index pattern reaches (63 + 19) * 63 / 82 = 63, the last of the 64 palette entries, so the
// whole table is used without passing it. The coded samples are 255 minus the palette's grey:
// index 0 maps to 40 and is coded as 215.
TEST_F(ImageCompression, GreyIndexedBandGoesThroughItsPaletteInverted) {
  Band b(kImcFormatGreyIndexed, 8, 64, 40, kImcMethodJpeg, &store_);
  std::vector<uint8_t> palette(64);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(40 + 3 * i);
  b.setPalette(palette);
  for (uint32_t y = 0; y < b.req.rows; ++y)
    for (uint32_t x = 0; x < b.req.width; ++x) b.data[y * 64 + x] = static_cast<uint8_t>((x + y / 2) * 63 / 82);
  std::vector<uint8_t> expected(b.data.size());
  for (size_t i = 0; i < b.data.size(); ++i) expected[i] = static_cast<uint8_t>(255 - palette[b.data[i]]);
  ASSERT_EQ(kImcResultCoded, imc_CompressImage(&b.req, b.data.data()));
  EXPECT_EQ(kImcFormatJpeg, b.format);
  EXPECT_EQ(kImcMethodJpeg, b.method);
  const Decoded d = decodeJpeg(b.coded());
  ASSERT_EQ(1, d.components);
  EXPECT_LE(maxDifference(expected, d.pixels), 10);
}

// A refused JPEG still changes this band: its indices have become grey values and its format says
// so. The size stays at 1024, but the data are compared with the mapped pixels and not with the
// input.
TEST_F(ImageCompression, NoiseThatJpegCannotShrinkStaysAsDirectGrey) {
  Band b(kImcFormatGreyIndexed, 8, 32, 32, kImcMethodJpeg, &store_);
  std::vector<uint8_t> palette(256);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(255 - i);
  b.setPalette(palette);
  // Black and white pixels at random, in the smallest band that is coded:
  // the coefficients and the tables cost more than the pixels.
  fillNoise(b.data, 7, 2);
  for (auto& v : b.data) v = v != 0 ? 255 : 0;
  std::vector<uint8_t> expected(b.data.size());
  for (size_t i = 0; i < b.data.size(); ++i) expected[i] = palette[b.data[i]];
  EXPECT_EQ(kImcResultUncoded, imc_CompressImage(&b.req, b.data.data()));
  EXPECT_EQ(kImcFormatGrey, b.format);
  EXPECT_EQ(kImcMethodNone, b.method);
  EXPECT_EQ(expected.size(), b.size);
  EXPECT_EQ(expected, b.data);  // mapped, and the inversion undone
  // The band is plain grey by now, so this call has no palette to apply; comparing again shows
  // that a refusal also leaves direct grey as it was.
  EXPECT_EQ(kImcNotSmaller, imc_CompressJpeg(&b.req, b.data.data()));
  EXPECT_EQ(expected, b.data);
}

TEST_F(ImageCompression, PaletteIndexPastTheCountLeavesTheBand) {
  Band b(kImcFormatGreyIndexed, 8, 32, 32, kImcMethodJpeg, &store_);
  b.setPalette(std::vector<uint8_t>(16, 9));
  fillNoise(b.data, 3, 16);
  // Entries 0 to 15 exist, so 16 is the first index past the table. It sits at pixel 500, so the
  // comparison also covers the valid pixels before it, which must not stay mapped.
  b.data[500] = 16;
  const std::vector<uint8_t> original = b.data;
  EXPECT_EQ(kImcResultUncoded, imc_CompressImage(&b.req, b.data.data()));
  EXPECT_EQ(kImcFormatGreyIndexed, b.format);
  EXPECT_EQ(original, b.data);
}

// A refused write ends the coding at once; the data are left as they came
// rather than half read back from a short scratch file.
TEST_F(ImageCompression, RefusedScratchWriteLeavesTheData) {
  Band b(kImcFormatGrey, 8, 128, 128, kImcMethodJpeg, &store_);
  for (size_t i = 0; i < b.data.size(); ++i) b.data[i] = static_cast<uint8_t>((i * 7) ^ (i >> 7));
  const std::vector<uint8_t> original = b.data;
  ASSERT_EQ(0, tmp_CreateStore(&store_));
  struct rlimit old {};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  // By default SIGXFSZ kills the process; when it is ignored, a write past the limit fails with an
  // error instead.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // 1000 bytes is less than one 4096-byte output piece, so the first full piece cannot be written
  // whole. Only the soft limit is lowered, so it can be raised again.
  small.rlim_cur = 1000;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  MSGB_Script({IDCANCEL});
  const uint16_t direct = imc_CompressJpeg(&b.req, b.data.data());
  MSGB_Script({IDCANCEL});
  const uint16_t whole = imc_CompressImage(&b.req, b.data.data());
  MSGB_Script({IDCANCEL});
  const uint16_t predictive = imc_CompressPredictiveOn(&b.req, b.data.data(), ImcPath::File);
  // The limit and the signal setting hold for the whole process, so they are put back before the
  // results are checked; that is why the three answers are kept in variables.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(kImcScratchFailed, direct);
  EXPECT_EQ(kImcResultUncoded, whole);
  EXPECT_EQ(kImcScratchFailed, predictive);
  EXPECT_EQ(original, b.data);
  EXPECT_EQ(kImcFormatGrey, b.format);
  EXPECT_EQ(kImcMethodNone, b.method);
  EXPECT_EQ(original.size(), b.size);
}

TEST_F(ImageCompression, PredictiveMemoryAndFilePathsGiveTheSameStream) {
  // All three bands hold at least 1024 bytes (4500, 1600 and 1155), the smallest length the
  // chooser codes.
  struct Case {
    uint8_t format, depth;
    uint16_t width, rows;
  } cases[] = {{kImcFormatRgb, 24, 50, 30}, {kImcFormatGrey, 8, 40, 40}, {kImcFormatIndexed, 8, 33, 35}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format));
    Band mem(c.format, c.depth, c.width, c.rows, kImcMethodPredictive, &store_);
    for (size_t i = 0; i < mem.data.size(); ++i) mem.data[i] = static_cast<uint8_t>(i / 97 % 5 * 40);
    fillNoise(mem.data, 11, 4);  // small differences over flat areas
    for (size_t i = 0; i < mem.data.size() / 2; ++i) mem.data[i] = 200;
    const std::vector<uint8_t> original = mem.data;
    Band file = mem;
    // The copy was made before coding, so it holds the same pixels, but its request still points
    // at mem's fields; without these lines the second run would overwrite mem's results.
    file.req.method = &file.method;
    file.req.format = &file.format;
    file.req.size = &file.size;
    ASSERT_EQ(kImcResultCoded, imc_CompressImage(&mem.req, mem.data.data()));
    EXPECT_EQ(kImcMethodPredictive, mem.method);
    EXPECT_EQ(c.format, mem.format);
    EXPECT_LT(mem.size, original.size());
    const PbcReadResult read = pbcReadStream(mem.coded(), c.width, c.rows, c.format == kImcFormatRgb ? 24 : 8);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(original, read.pixels);

    ASSERT_EQ(kImcCoded, imc_CompressPredictiveOn(&file.req, file.data.data(), ImcPath::File));
    EXPECT_EQ(kImcMethodPredictive, file.method);
    EXPECT_EQ(mem.coded(), file.coded());
  }
}

// Output exactly as long as the input fits back over it in memory; the file
// path stops as soon as its output reaches the input's length.
TEST_F(ImageCompression, PredictiveOutputAsLongAsTheInput) {
  Band probe(kImcFormatRgb, 24, 40, 20, kImcMethodPredictive, &store_);
  fillNoise(probe.data, 5);
  const std::vector<uint8_t> noise = probe.data;
  // The noise is 2400 bytes and costs more when coded, so the band is declared four times as long.
  // That gives the memory path the room to finish and report the exact coded length.
  probe.data.resize(noise.size() * 4);  // room for what noise costs
  probe.size = static_cast<uint32_t>(probe.data.size());
  ASSERT_EQ(kImcCoded, imc_CompressPredictiveOn(&probe.req, probe.data.data(), ImcPath::Memory));
  const uint32_t codedLength = probe.size;
  ASSERT_GT(codedLength, noise.size());

  for (ImcPath path : {ImcPath::Memory, ImcPath::File}) {
    Band b(kImcFormatRgb, 24, 40, 20, kImcMethodPredictive, &store_);
    b.data = noise;
    // Zeros pad the noise to the coded length, which makes the declared size and the output equal.
    // The 40 x 20 pixels use only the first 2400 bytes, so the decoded pixels are compared with
    // noise and not with original.
    b.data.resize(codedLength, 0);
    b.size = codedLength;
    const std::vector<uint8_t> original = b.data;
    const uint16_t r = imc_CompressPredictiveOn(&b.req, b.data.data(), path);
    if (path == ImcPath::Memory) {
      EXPECT_EQ(kImcCoded, r);
      EXPECT_EQ(codedLength, b.size);
      const PbcReadResult read = pbcReadStream(b.coded(), 40, 20, 24);
      ASSERT_TRUE(read.ok) << read.error;
      EXPECT_EQ(noise, read.pixels);
    } else {
      EXPECT_EQ(kImcNotSmaller, r);
      EXPECT_EQ(original, b.data);
      EXPECT_EQ(codedLength, b.size);
    }
  }
}

TEST_F(ImageCompression, NoisePredictiveBandIsSentAsItCame) {
  Band b(kImcFormatGrey, 8, 64, 64, kImcMethodPredictive, &store_);
  fillNoise(b.data, 9);
  const std::vector<uint8_t> original = b.data;
  EXPECT_EQ(kImcResultUncoded, imc_CompressImage(&b.req, b.data.data()));
  EXPECT_EQ(kImcMethodNone, b.method);
  EXPECT_EQ(original, b.data);
  EXPECT_EQ(original.size(), b.size);
}

TEST_F(ImageCompression, ChooserByModeFormatSizeAndRasterOperation) {
  // The limit counts bytes, not pixels: 31 x 33 grey pixels stay below it at 1023, 32 x 32 reach
  // it, and one-bit bands need 256 x 32 pixels for their 32 * 32 = 1024 bytes. Under mode 4 an
  // 8-bit or 24-bit band that JPEG does not take, by its format or raster operation, falls to the
  // predictive method.
  struct Case {
    const char* what;
    uint32_t kind;
    uint8_t mode, format, depth;
    uint16_t width, rows;
    uint8_t ropKind;
    uint32_t ropCode;
    uint8_t expected;
  } cases[] = {
      {"1023 bytes", 1, 8, kImcFormatGrey, 8, 31, 33, 2, 0xCC, kImcMethodNone},
      {"1024 bytes", 1, 8, kImcFormatGrey, 8, 32, 32, 2, 0xCC, kImcMethodPredictive},
      {"1024 bytes jpeg", 1, 4, kImcFormatGrey, 8, 32, 32, 2, 0xCC, kImcMethodJpeg},
      {"no source image", 2, 8, kImcFormatGrey, 8, 32, 32, 2, 0xCC, kImcMethodNone},
      {"mode none", 1, 1, kImcFormatRgb, 24, 32, 32, 2, 0xCC, kImcMethodNone},
      {"unknown mode", 1, 5, kImcFormatRgb, 24, 32, 32, 2, 0xCC, kImcMethodNone},
      {"rgb jpeg", 1, 4, kImcFormatRgb, 24, 32, 32, 2, 0xCC, kImcMethodJpeg},
      {"rgb other code", 1, 4, kImcFormatRgb, 24, 32, 32, 2, 0x88, kImcMethodPredictive},
      {"rgb other kind", 1, 4, kImcFormatRgb, 24, 32, 32, 1, 0xCC, kImcMethodPredictive},
      {"grey indexed jpeg", 1, 4, kImcFormatGreyIndexed, 8, 32, 32, 2, 0xCC, kImcMethodJpeg},
      {"colour indexed not jpeg", 1, 4, kImcFormatIndexed, 8, 32, 32, 2, 0xCC, kImcMethodPredictive},
      {"rgb format with depth 8", 1, 8, kImcFormatRgb, 8, 32, 32, 2, 0xCC, kImcMethodNone},
      {"one bit under 8", 1, 8, kImcFormatIndexed, 1, 256, 32, 2, 0xCC, kImcMethodWriterSecond},
      {"one bit under 4", 1, 4, kImcFormatGreyIndexed, 1, 256, 32, 2, 0xCC, kImcMethodWriterSecond},
      {"one bit mode 7", 1, 7, kImcFormatIndexed, 1, 256, 32, 2, 0xCC, kImcMethodWriterSecond},
      {"one bit mode 6", 1, 6, kImcFormatIndexed, 1, 256, 32, 2, 0xCC, kImcMethodWriterFirst},
      {"mode 6 with 8 bits", 1, 6, kImcFormatIndexed, 8, 32, 32, 2, 0xCC, kImcMethodNone},
      {"one bit grey format", 1, 8, kImcFormatGrey, 1, 256, 32, 2, 0xCC, kImcMethodNone},
      {"four bits", 1, 8, kImcFormatIndexed, 4, 64, 32, 2, 0xCC, kImcMethodNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Band b(c.format, c.depth, c.width, c.rows, c.mode, &store_);
    b.req.kind = c.kind;
    b.req.ropKind = c.ropKind;
    b.req.ropCode = c.ropCode;
    uint8_t chosen = 0;
    imc_ChooseMethod(&b.req, b.data.data(), &chosen);
    EXPECT_EQ(c.expected, chosen);
  }
}

TEST_F(ImageCompression, MissingOrShortInputIsNeverCoded) {
  Band b(kImcFormatRgb, 24, 64, 64, kImcMethodPredictive, &store_);
  EXPECT_EQ(kImcResultUncoded, imc_CompressImage(nullptr, b.data.data()));
  EXPECT_EQ(kImcResultUncoded, imc_CompressImage(&b.req, nullptr));
  // Rows the data do not hold are not read: 65535 x 65535 x 3 passes 32 bits.
  b.req.width = 65535;
  b.req.rows = 65535;
  EXPECT_EQ(kImcResultUncoded, imc_CompressImage(&b.req, b.data.data()));
  EXPECT_EQ(kImcMissingArgument, imc_CompressJpeg(&b.req, b.data.data()));
  EXPECT_EQ(kImcMissingArgument, imc_CompressPredictive(&b.req, b.data.data()));
  b.req.width = 64;
  b.req.rows = 64;
  b.req.store = nullptr;
  EXPECT_EQ(kImcMissingArgument, imc_CompressJpeg(&b.req, b.data.data()));
  EXPECT_EQ(kImcMethodNone, b.method);
}

// A JPEG the library refuses (wider than it codes) fails inside libjpeg;
// the error unwinds to the method, which reports it with the data intact.
TEST_F(ImageCompression, LibraryErrorUnwindsToTheMethod) {
  // libjpeg's limit is 65500 pixels a side. One row of 65535 grey bytes is well above the
  // 1024-byte minimum, so its size does not stop the band earlier.
  Band b(kImcFormatGrey, 8, 65535, 1, kImcMethodJpeg, &store_);
  fillNoise(b.data, 4, 2);
  const std::vector<uint8_t> original = b.data;
  EXPECT_EQ(kImcNoCoder, imc_CompressJpeg(&b.req, b.data.data()));
  EXPECT_EQ(kImcResultUncoded, imc_CompressImage(&b.req, b.data.data()));
  EXPECT_EQ(original, b.data);
  EXPECT_EQ(kImcFormatGrey, b.format);
}

// codedLength is set by the test and is what the writer's code callback reports; the other fields
// record how the writer was called.
struct WriterLog {
  int variant = 0;
  uint16_t rowBytes = 0;
  uint32_t codedLength = 0;
  int ends = 0;
};

TEST_F(ImageCompression, OneBitBandsNeedAnImageWriter) {
  Band b(kImcFormatIndexed, 1, 256, 40, kImcMethodWriterSecond, &store_);
  fillNoise(b.data, 2);
  const std::vector<uint8_t> original = b.data;
  EXPECT_EQ(kImcResultUncoded, imc_CompressImage(&b.req, b.data.data()));
  EXPECT_EQ(original, b.data);

  WriterLog log;
  IMCWRITER w{};
  w.context = &log;
  w.begin = [](void* c, int variant, uint16_t, uint16_t, uint16_t rowBytes) {
    static_cast<WriterLog*>(c)->variant = variant;
    static_cast<WriterLog*>(c)->rowBytes = rowBytes;
    return 0;
  };
  w.code = [](void* c, const uint8_t*, uint32_t, uint32_t* n) {
    *n = static_cast<WriterLog*>(c)->codedLength;
    return 0;
  };
  w.copy = [](void*, uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) data[i] = 0xA5;
    return 0;
  };
  w.end = [](void* c) {
    ++static_cast<WriterLog*>(c)->ends;
    return 0;
  };
  b.req.writer = &w;
  // The band is 32 * 40 = 1280 bytes, so the writer reports 1281. Nothing may be copied over the
  // band then, and end must still be called.
  log.codedLength = b.size + 1;  // longer than the band: refused
  EXPECT_EQ(kImcResultUncoded, imc_CompressImage(&b.req, b.data.data()));
  EXPECT_EQ(original, b.data);
  EXPECT_EQ(1, log.ends);
  log.codedLength = 100;
  ASSERT_EQ(kImcResultCoded, imc_CompressImage(&b.req, b.data.data()));
  EXPECT_EQ(1, log.variant);
  EXPECT_EQ(32, log.rowBytes);
  EXPECT_EQ(100u, b.size);
  EXPECT_EQ(kImcMethodWriterSecond, b.method);
  EXPECT_EQ(0xA5, b.data[99]);
  // The writer is closed once for each attempt, whether its output was refused or taken.
  EXPECT_EQ(2, log.ends);
}

}  // namespace
