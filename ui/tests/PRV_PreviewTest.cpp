// BMP files of bitmap stamps: files of every kind written here from the
// format's description, read into blocks and decoded by the test's own
// reader, which netpbm's bmptopnm must agree with; the files that are
// refused, the rows a short file leaves zero, the messages shown once per
// path, and the grey preview.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/tests/GDI_TestCanvas.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "settings/lib/SYS_Lib.h"
#include "ui/pages/PIC_Bitmaps.h"
#include "ui/pages/PRV_Preview.h"
#include "ui/tests/UI_SharedResourcesTest.h"

namespace {

// ---- writing BMP files -----------------------------------------------------------

struct PrvBmpSpec {
  // The defaults describe a valid 3 x 2 picture of 24 bits, stored bottom-up behind a 40-byte
  // header, so a test sets just the fields it is about.
  uint16_t bits = 24;
  int32_t width = 3;
  int32_t height = 2;  // negative: top-down
  bool core = false;   // the 12-byte header
  bool masks = false;  // bit fields with the masks below
  uint32_t mask[3] = {0, 0, 0};
  uint32_t compression = 0;
  uint32_t colours = 0;  // written colour-used field (0: the full table is written)
  uint32_t sizeImage = 0;
  int32_t xppm = 2835, yppm = 2835;
  int32_t rowsWritten = -1;  // pixel rows the file holds (-1: all)
  uint32_t headerSize = 0;   // nonzero: written as the header size
  bool v4 = false;           // the masks inside a 108-byte header (for netpbm)
};

// Writes the low byte first, as BMP files store numbers, and drops whatever lies above 16 bits.
void PrvPut16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void PrvPut32(std::vector<uint8_t>& b, uint32_t v) {
  PrvPut16(b, v & 0xFFFF);
  PrvPut16(b, v >> 16);
}

// An explicit count wins at any depth, even one the depth cannot index, which is how the file with
// 300 colours at 8 bits arises. Otherwise 4 bits give 16 entries, 8 bits give 256 and deeper
// pixels none.
uint32_t PrvEntries(const PrvBmpSpec& s) {
  if (s.colours != 0) return s.colours;
  return s.bits <= 8 ? 1u << s.bits : 0;
}
// Rows are padded to four bytes: 13 pixels of 1 bit take 4 bytes, and 5 pixels of 24 bits take 16,
// of which 15 are used.
size_t PrvStride(const PrvBmpSpec& s) { return (size_t(s.width) * s.bits + 31) / 32 * 4; }

// A pattern of pixels that fills every field: index, or the row's bytes.
uint8_t PrvPattern(size_t row, size_t byte) { return uint8_t(row * 37 + byte * 11 + 5); }

// Writes the 14-byte file header, the picture header, any masks, the colour table and then the
// rows. Rows go out in file order, so with a positive height the first one written is the bottom
// of the picture, and a file cut short lacks its top.
std::vector<uint8_t> PrvBmp(const PrvBmpSpec& s) {
  std::vector<uint8_t> b = {'B', 'M'};
  const uint32_t entries = PrvEntries(s);
  // A headerSize override changes just the stored number. The layout and the pixel offset still
  // follow the header really written, so such a file is wrong in a single field.
  const uint32_t header = s.headerSize != 0 ? s.headerSize : s.core ? 12 : s.v4 ? 108 : 40;
  // Masks count here only when they follow a 40-byte header; the 108-byte one contains them. Table
  // entries take three bytes after a 12-byte header and four otherwise.
  const size_t table = size_t{entries} * (s.core ? 3 : 4) + (s.masks && !s.v4 ? 12 : 0);
  const size_t rows = size_t(s.height < 0 ? -s.height : s.height);
  const size_t written = s.rowsWritten < 0 ? rows : size_t(s.rowsWritten);
  const uint32_t offset = uint32_t(14 + (s.core ? 12 : s.v4 ? 108 : 40) + table);
  PrvPut32(b, uint32_t(offset + PrvStride(s) * written));
  PrvPut32(b, 0);
  PrvPut32(b, offset);
  PrvPut32(b, header);
  if (s.core) {
    PrvPut16(b, uint32_t(s.width));
    PrvPut16(b, uint32_t(s.height));
    PrvPut16(b, 1);
    PrvPut16(b, s.bits);
  } else {
    PrvPut32(b, uint32_t(s.width));
    PrvPut32(b, uint32_t(s.height));
    PrvPut16(b, 1);
    PrvPut16(b, s.bits);
    // 3 is BI_BITFIELDS, and it takes precedence over the compression the spec asks for.
    PrvPut32(b, s.masks ? 3 : s.compression);
    PrvPut32(b, s.sizeImage);
    PrvPut32(b, uint32_t(s.xppm));
    PrvPut32(b, uint32_t(s.yppm));
    PrvPut32(b, s.colours);
    PrvPut32(b, 0);
  }
  if (s.masks)
    for (uint32_t m : s.mask) PrvPut32(b, m);
  // Alpha mask, colour space, end points and gammas of the larger header.
  if (s.v4) b.resize(b.size() + 4 + 4 + 36 + 12, 0);
  for (uint32_t i = 0; i < entries; ++i) {
    // Because 7 is odd, i * 7 cut to a byte does not repeat within 256 entries. Each index
    // therefore has a colour of its own, and a wrong index shows up as a wrong pixel.
    b.push_back(uint8_t(i * 7));        // blue
    b.push_back(uint8_t(255 - i * 3));  // green
    b.push_back(uint8_t(i * 13 + 1));   // red
    if (!s.core) b.push_back(0);
  }
  const size_t stride = PrvStride(s);
  // Bytes that carry pixels, without the padding, which is written as zero: 13 pixels of 1 bit use
  // 2 bytes of the 4.
  const size_t used = (size_t(s.width) * s.bits + 7) / 8;
  for (size_t y = 0; y < written; ++y)
    for (size_t x = 0; x < stride; ++x) {
      uint8_t v = x < used ? PrvPattern(y, x) : 0;
      // Indices stay inside a short colour table.
      if (s.bits == 8 && entries < 256) v = uint8_t(v % entries);
      b.push_back(v);
    }
  return b;
}

// ---- the test's own decoding of a block ----------------------------------------------

struct PrvImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, top row first, each 0-255
};

// Brings a value from 0..max to 0..255, rounding to nearest: 10 of 31 gives (2550 + 15) / 31 = 82.
// A max of 0 yields 0 instead of a division by zero.
uint32_t PrvScale(uint32_t v, uint32_t max) { return max == 0 ? 0 : (v * 255 + max / 2) / max; }

// Shifts the field down to bit 0 and uses the shifted mask as its maximum, so 0x07E0 is shifted by
// 5 and scaled from 63. The mask's bits must be adjacent. Zero is handled first because
// __builtin_ctz has no defined result for it.
uint32_t PrvField(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctz(mask);
  return PrvScale((pixel & mask) >> shift, mask >> shift);
}

// Decodes without calling the code under test, so the two can be compared. It expects a block as
// the reader returns it: a 40-byte header, then masks if the compression is 3, then four-byte
// table entries and the rows. It checks no sizes.
PrvImage PrvDecode(const uint8_t* dib) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  PrvImage out;
  out.width = h.biWidth;
  out.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const bool fields = h.biCompression == 3;
  uint32_t masks[3] = {0, 0, 0};
  if (fields) std::memcpy(masks, dib + 40, 12);
  else if (h.biBitCount == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  else masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  const uint8_t* table = dib + 40 + (fields ? 12 : 0);
  // The rows are found through biClrUsed, so that field must hold the real number of entries. A 0
  // standing for a full table would make the table be read as pixels.
  const uint8_t* rows = table + 4 * size_t{h.biClrUsed};
  const size_t stride = (size_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  for (int y = 0; y < out.height; ++y) {
    // A positive height means bottom-up: with three rows, the top row of the picture is stored row
    // 2. A negative height keeps the stored order.
    const uint8_t* row = rows + stride * size_t(h.biHeight < 0 ? y : out.height - 1 - y);
    for (int x = 0; x < out.width; ++x) {
      uint32_t c = 0;
      if (h.biBitCount <= 8) {
        const size_t bit = size_t(x) * h.biBitCount;
        // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 is shifted down by 4 and
        // pixel 1 by 0, both from byte 0.
        const uint32_t index = (row[bit / 8] >> (8 - h.biBitCount - bit % 8)) & ((1u << h.biBitCount) - 1);
        const uint8_t* e = table + 4 * index;
        c = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
      } else if (h.biBitCount == 24) {
        const uint8_t* p = row + 3 * x;
        c = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      } else {
        const uint8_t* p = row + x * (h.biBitCount / 8);
        uint32_t v = p[0] | uint32_t(p[1]) << 8;
        if (h.biBitCount == 32) v |= uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        c = PrvField(v, masks[0]) << 16 | PrvField(v, masks[1]) << 8 | PrvField(v, masks[2]);
      }
      out.pixels.push_back(c);
    }
  }
  return out;
}

// netpbm's reading of the file, brought to 0-255 per component.
bool PrvNetpbm(const std::string& path, PrvImage* out) {
  // ppmtoppm turns bitmap and greymap output into a pixmap as well, so the P6 format is the only
  // one to be parsed below.
  const std::string command = "bmptopnm '" + path + "' 2>/dev/null | ppmtoppm 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  // The shell reports the status of the last command in the pipe. Output that is empty or of
  // another kind is caught by the P6 test.
  if (pclose(pipe) != 0) return false;
  size_t at = 0;
  // Reads the next decimal number of the header and moves the position past it, so width, height
  // and maximum have to be asked for in that order.
  const auto number = [&]() {
    while (at < bytes.size() && isspace(bytes[at])) ++at;
    uint32_t v = 0;
    while (at < bytes.size() && isdigit(bytes[at])) v = v * 10 + (bytes[at++] - '0');
    return v;
  };
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return false;
  at = 2;
  out->width = int(number());
  out->height = int(number());
  const uint32_t max = number();
  // Exactly one whitespace byte separates the maximum from the samples. Skipping more could
  // swallow samples that happen to have the value of a space.
  ++at;
  // Samples take two bytes, high byte first, once the maximum exceeds 255.
  const size_t wide = max > 255 ? 2 : 1;
  // The loop below reads without checking, so the whole picture has to be present before it
  // starts.
  if (bytes.size() < at + size_t(out->width) * out->height * 3 * wide) return false;
  out->pixels.clear();
  for (int i = 0; i < out->width * out->height; ++i) {
    uint32_t c = 0;
    for (int k = 0; k < 3; ++k) {
      uint32_t v = bytes[at];
      if (wide == 2) v = v << 8 | bytes[at + 1];
      at += wide;
      c = c << 8 | PrvScale(v, max);
    }
    out->pixels.push_back(c);
  }
  return true;
}

class PrvBmpTest : public UI_SharedResourcesTest {
 protected:
  void SetUp() override {
    UI_SharedResourcesTest::SetUp();
    char pattern[] = "/tmp/prvbmp_XXXXXX";
    // mkdtemp replaces the X characters in the array itself, so the pattern must be a writable
    // local and holds the folder's name afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // The message list and the grey switch outlive a single test. Both are reset here and again in
    // TearDown so that tests do not influence one another.
    MSGB_Clear();
    PRV_SetGreyPreview(false);
  }
  void TearDown() override {
    PRV_SetGreyPreview(false);
    MSGB_Clear();
    std::system(("rm -rf '" + folder_ + "'").c_str());
    UI_SharedResourcesTest::TearDown();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder_ + "/" + name;
    // Opening with "wb" empties an existing file, so a name used again in a loop holds just the
    // latest case.
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    return path;
  }
  // Turns each byte into one UTF-16 unit, which is right for ASCII; the paths made here are ASCII.
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  // Looks up the expected wording by its id, so the tests compare messages without containing
  // their text.
  std::u16string Text(UINT id) {
    char16_t buffer[512] = {};
    sys_LoadString(id, buffer, 512);
    return buffer;
  }
  std::string folder_;
};

TEST_F(PrvBmpTest, EveryKindReadsToItsHeaderAndAgreesWithNetpbm) {
  const auto spec = [](uint16_t bits, int32_t width, int32_t height) {
    PrvBmpSpec s;
    s.bits = bits;
    s.width = width;
    s.height = height;
    return s;
  };
  std::vector<std::pair<const char*, PrvBmpSpec>> cases = {
      {"1 bit", spec(1, 13, 3)},   {"4 bits", spec(4, 5, 4)},      {"8 bits", spec(8, 7, 3)},
      {"24 bits", spec(24, 5, 3)}, {"16 bits 5-5-5", spec(16, 3, 2)}, {"32 bits", spec(32, 3, 2)},
      {"top-down", spec(24, 4, -3)}};
  PrvBmpSpec m16 = spec(16, 5, 2);
  m16.masks = true;
  m16.mask[0] = 0xF800, m16.mask[1] = 0x07E0, m16.mask[2] = 0x001F;
  cases.push_back({"16 bits 5-6-5 masks", m16});
  PrvBmpSpec m32 = spec(32, 3, 2);
  m32.masks = true;
  // This netpbm takes 32-bit pixels in the plain order whatever the masks.
  m32.mask[0] = 0x00FF0000, m32.mask[1] = 0x0000FF00, m32.mask[2] = 0x000000FF;
  cases.push_back({"32 bits masks", m32});
  PrvBmpSpec core = spec(8, 6, 3);
  core.core = true;
  cases.push_back({"12-byte header, 8 bits", core});
  PrvBmpSpec few = spec(8, 4, 2);
  few.colours = 5;
  cases.push_back({"8 bits, five colours", few});

  for (const auto& [what, s] : cases) {
    const std::string path = Write("k.bmp", PrvBmp(s));
    auto* dib = static_cast<uint8_t*>(PRV_ReadBmpFile(Wide(path).c_str(), 0));
    ASSERT_NE(dib, nullptr) << what;
    BITMAPINFOHEADER h{};
    ASSERT_EQ(PRV_DibHeader(dib, &h), 1);
    EXPECT_EQ(h.biSize, 40u) << what;
    EXPECT_EQ(h.biWidth, s.width) << what;
    EXPECT_EQ(h.biHeight, s.height) << what;
    EXPECT_EQ(h.biBitCount, s.bits) << what;
    // The count is filled in even where the file has 0 there: an 8-bit file with a full table
    // comes back with 256.
    EXPECT_EQ(h.biClrUsed, PrvEntries(s)) << what;
    const size_t rows = size_t(s.height < 0 ? -s.height : s.height);
    EXPECT_EQ(h.biSizeImage, PrvStride(s) * rows) << what;
    // PRV_DibBitsOffset counts from the end of the header, so 40 is added. The 7 x 3 picture of 8
    // bits gives 40 + 1024 + 3 * 8 = 1088 bytes.
    EXPECT_EQ(GlobalSize(dib), 40 + PRV_DibBitsOffset(h) + PrvStride(s) * rows) << what;
    PICDIB checked{};
    EXPECT_TRUE(PIC_CheckDib(dib, GlobalSize(dib), &checked)) << what;
    if (s.masks) {
      EXPECT_EQ(std::memcmp(dib + 40, s.mask, 12), 0) << what;
    }
    // This netpbm reads masks only from the larger header: it is given the
    // same picture in that form.
    PrvBmpSpec forNetpbm = s;
    forNetpbm.v4 = s.masks;
    PrvImage theirs;
    ASSERT_TRUE(PrvNetpbm(Write("n.bmp", PrvBmp(forNetpbm)), &theirs)) << what;
    const PrvImage ours = PrvDecode(dib);
    EXPECT_EQ(ours.width, theirs.width) << what;
    EXPECT_EQ(ours.height, theirs.height) << what;
    // An assertion that stops the test, because the loop below indexes both pictures by the size
    // of one.
    ASSERT_EQ(ours.pixels.size(), theirs.pixels.size()) << what;
    // netpbm widens 5- and 6-bit fields by truncation, the test by rounding.
    const int slack = s.bits == 16 ? 1 : 0;
    for (size_t i = 0; i < ours.pixels.size(); ++i)
      for (int shift : {0, 8, 16}) {
        const int a = int(ours.pixels[i] >> shift & 0xFF), b = int(theirs.pixels[i] >> shift & 0xFF);
        ASSERT_LE(std::abs(a - b), slack) << what << " pixel " << i << " shift " << shift;
      }
    GlobalFree(dib);
  }
  EXPECT_TRUE(MSGB_Shown().empty());
}

TEST_F(PrvBmpTest, HeaderArithmetic) {
  BITMAPINFOHEADER h{};
  h.biSize = 40, h.biWidth = 10, h.biHeight = -3, h.biBitCount = 4;
  EXPECT_EQ(PRV_DibColourCount(h), 16u);
  // 16 entries of four bytes; the header's own 40 bytes are not included.
  EXPECT_EQ(PRV_DibBitsOffset(h), 64u);
  h.biBitCount = 32, h.biCompression = 3;
  EXPECT_EQ(PRV_DibColourCount(h), 0u);
  EXPECT_EQ(PRV_DibBitsOffset(h), 12u);
  h.biClrUsed = 7;
  // 12 bytes of masks and 7 * 4 of table make 40. Colours listed for a 32-bit picture still take
  // up space before the pixels.
  EXPECT_EQ(PRV_DibBitsOffset(h), 40u);
  BITMAPINFOHEADER read{};
  EXPECT_EQ(PRV_DibHeader(&h, &read), 1);
  EXPECT_EQ(read.biSizeImage, 40u * 3);  // from the absolute height
  EXPECT_EQ(PRV_DibHeader(nullptr, &read), 0);
  // A 12-byte record: 8 bits in its last word, three bytes an entry.
  const uint8_t core[40] = {12, 0, 0, 0, 4, 0, 2, 0, 1, 0, 8, 0};
  // The short record keeps its depth at offset 10, the long one at 14. Read as a long header this
  // one would have depth 0, so biSize has to be looked at first.
  std::memcpy(&h, core, sizeof h);
  EXPECT_EQ(PRV_DibColourCount(h), 256u);
  EXPECT_EQ(PRV_DibBitsOffset(h), 768u);
}

TEST_F(PrvBmpTest, BadFilesAreRefusedWithTheirMessageOncePerPath) {
  // Starts from a valid 4 x 2 picture of 8 bits and applies the case's change, so that the change
  // is what gets the file refused.
  const auto with = [](auto change) {
    PrvBmpSpec s;
    s.bits = 8;
    s.width = 4;
    s.height = 2;
    change(s);
    return PrvBmp(s);
  };
  std::vector<uint8_t> notBm = with([](PrvBmpSpec&) {});
  notBm[0] = 'X';
  std::vector<uint8_t> header20 = with([](PrvBmpSpec& s) { s.headerSize = 20; });
  std::vector<uint8_t> colours300 = with([](PrvBmpSpec& s) { s.colours = 300; });
  std::vector<uint8_t> rle = with([](PrvBmpSpec& s) { s.compression = 1; });
  std::vector<uint8_t> bits7 = with([](PrvBmpSpec& s) { s.bits = 7; s.colours = 2; });
  std::vector<uint8_t> fields24 = with([](PrvBmpSpec& s) { s.bits = 24; s.masks = true; s.mask[0] = 0xFF; });
  // The masks keep their default of zero, so no component has any bits.
  std::vector<uint8_t> zeroMasks = with([](PrvBmpSpec& s) { s.bits = 32; s.masks = true; });
  std::vector<uint8_t> minHeight = with([](PrvBmpSpec& s) { s.height = 1; });
  // The height is at offset 22: 14 bytes of file header, then the size and the width. The bytes
  // give -2^31, whose absolute value does not fit in 32 bits.
  std::memcpy(minHeight.data() + 22, "\x00\x00\x00\x80", 4);
  std::vector<uint8_t> wide = with([](PrvBmpSpec& s) { s.height = 1; });
  std::memcpy(wide.data() + 18, "\x01\x00\x01\x00", 4);  // 65537 pixels
  std::vector<uint8_t> cutHeader = with([](PrvBmpSpec&) {});
  // 30 bytes hold the file header and 16 of the 40 bytes of the picture header.
  cutHeader.resize(30);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    UINT message;
  } cases[] = {
      {"not BM", notBm, 9364},           {"header size 20", header20, 9363}, {"300 colours", colours300, 9363},
      {"compression 1", rle, 9363},      {"7 bits", bits7, 9363},            {"24-bit fields", fields24, 9363},
      {"zero masks", zeroMasks, 9363},   {"most negative height", minHeight, 9363},
      {"too wide", wide, 9363},          {"header cut off", cutHeader, 9363},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Every case gets a file name of its own. Clearing the message list does not make the reader
    // forget a path it has complained about, so a shared name would leave the later cases without
    // a message.
    const std::u16string path = Wide(Write("bad" + std::to_string(n++) + ".bmp", c.bytes));
    MSGB_Clear();
    EXPECT_EQ(PRV_ReadBmpFile(path.c_str(), 0), nullptr) << c.what;
    ASSERT_EQ(MSGB_Shown().size(), 1u) << c.what;
    EXPECT_EQ(MSGB_Shown()[0].text, Text(c.message)) << c.what;
    EXPECT_EQ(MSGB_Shown()[0].caption, Text(9365)) << c.what;
    EXPECT_EQ(MSGB_Shown()[0].type & 0xF0, MB_ICONWARNING) << c.what;
    // The same path again says nothing; another failed path would.
    EXPECT_EQ(PRV_ReadBmpFile(path.c_str(), 0), nullptr) << c.what;
    EXPECT_EQ(MSGB_Shown().size(), 1u) << c.what;
  }
  // A missing file and a FIFO cannot be opened as files; neither waits.
  const std::string fifo = folder_ + "/fifo.bmp";
  // The FIFO has no writer, so an ordinary blocking open for reading would hang the test here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The third path is the folder itself, which exists but is not a regular file.
  for (const std::string& path : {folder_ + "/missing.bmp", fifo, folder_}) {
    MSGB_Clear();
    EXPECT_EQ(PRV_ReadBmpFile(Wide(path).c_str(), 0), nullptr) << path;
    ASSERT_EQ(MSGB_Shown().size(), 1u) << path;
    EXPECT_EQ(MSGB_Shown()[0].text, Text(9364)) << path;
  }
}

TEST_F(PrvBmpTest, RowsTheFileDoesNotHoldStayZero) {
  // A 1 x 1 picture claiming 65536 rows, and an image size of 1 with 100
  // rows: the block holds every row, the file's rows are read, the rest
  // are zero.
  PrvBmpSpec tall;
  tall.bits = 24, tall.width = 1, tall.height = 16384, tall.rowsWritten = 1;
  std::vector<uint8_t> claiming = PrvBmp(tall);
  // Changes the height in the header alone, leaving the single row. 65536 rows are refused,
  // whereas the 16384 of the unpatched spec are accepted below.
  std::memcpy(claiming.data() + 22, "\x00\x00\x01\x00", 4);  // 65536 rows
  EXPECT_EQ(PRV_ReadBmpFile(Wide(Write("tall.bmp", claiming)).c_str(), 0), nullptr);
  EXPECT_EQ(MSGB_Shown().size(), 1u);

  const struct {
    const char* what;
    PrvBmpSpec spec;
  } cases[] = {
      {"16384 rows, one written", tall},
      {"image size 1, 100 rows, 3 written", [] {
         PrvBmpSpec s;
         // Five bytes padded to 8, times 100 rows, need 800 bytes. The stored image size of 1 must
         // not decide how large the block becomes.
         s.bits = 8, s.width = 5, s.height = 100, s.sizeImage = 1, s.rowsWritten = 3;
         return s;
       }()},
  };
  for (const auto& c : cases) {
    auto* dib = static_cast<uint8_t*>(PRV_ReadBmpFile(Wide(Write("short.bmp", PrvBmp(c.spec))).c_str(), 0));
    ASSERT_NE(dib, nullptr) << c.what;
    BITMAPINFOHEADER h{};
    PRV_DibHeader(dib, &h);
    const size_t stride = PrvStride(c.spec), rows = size_t(c.spec.height);
    ASSERT_EQ(GlobalSize(dib), 40 + PRV_DibBitsOffset(h) + stride * rows) << c.what;
    const uint8_t* pixels = dib + 40 + PRV_DibBitsOffset(h);
    const size_t used = (size_t(c.spec.width) * c.spec.bits + 7) / 8;
    for (size_t y = 0; y < rows; ++y)
      for (size_t x = 0; x < used; ++x) {
        // Rows are compared in file order without flipping, and only their used bytes, against the
        // pattern the writer put there.
        uint8_t want = y < size_t(c.spec.rowsWritten) ? PrvPattern(y, x) : 0;
        if (c.spec.bits == 8 && y < size_t(c.spec.rowsWritten)) want = uint8_t(want % 256);
        ASSERT_EQ(pixels[y * stride + x], want) << c.what << " row " << y;
      }
    GlobalFree(dib);
  }
}

TEST_F(PrvBmpTest, TheGreyPreviewTurnsColoursAndPixelsGrey) {
  // Red alone gives 84 rather than the 85 of an exact third, while the masked form further down
  // gives 0x55, which is 85. The two calculations are not interchangeable.
  EXPECT_EQ(PRV_Grey(0xFF, 0, 0), 84);  // pure red
  EXPECT_EQ(PRV_Grey(0, 0, 0xFF), 84);
  EXPECT_EQ(PRV_Grey(0xFF, 0xFF, 0xFF), 255);
  const uint32_t m555[3] = {0x7C00, 0x03E0, 0x001F};
  EXPECT_EQ(PRV_GreyMaskedPixel(0x7C00, m555), 10u << 10 | 10u << 5 | 10u);  // 31 / 3, rounded
  const uint32_t m888[3] = {0xFF0000, 0xFF00, 0xFF};
  // Bits outside all three masks are carried over, so 0xAB survives while green's 0xFF spreads as
  // 0x55 to each field.
  EXPECT_EQ(PRV_GreyMaskedPixel(0xAB00FF00, m888), 0xAB555555u);  // the top byte is no field

  // The switch has to be on before the files are read, because the returned block already holds
  // the grey values.
  PRV_SetGreyPreview(true);
  for (uint16_t bits : {8, 24, 32}) {
    PrvBmpSpec s;
    s.bits = bits, s.width = 3, s.height = 2;
    auto* dib = static_cast<uint8_t*>(PRV_ReadBmpFile(Wide(Write("g.bmp", PrvBmp(s))).c_str(), 0));
    ASSERT_NE(dib, nullptr) << bits;
    // Decoding goes through the colour table at 8 bits and straight to the pixels at 24 and 32, so
    // both kinds of conversion are covered.
    for (uint32_t c : PrvDecode(dib).pixels) {
      const uint32_t r = c >> 16, g = c >> 8 & 0xFF, b = c & 0xFF;
      EXPECT_TRUE(r == g && g == b) << bits << " " << std::hex << c;
    }
    GlobalFree(dib);
  }
}

using PrvCanvas = GDI_TestCanvas;

TEST_F(PrvBmpTest, DibsAreDrawnWholeAndClippedAndBadBlocksNotAtAll) {
  // The canvases below live in inner scopes so that they are gone before the count is compared at
  // the end.
  const uint32_t objects = GDI_LiveObjects();
  for (uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    PrvBmpSpec s;
    s.bits = bits, s.width = 5, s.height = bits == 8 ? -3 : 3;
    auto* dib = static_cast<uint8_t*>(PRV_ReadBmpFile(Wide(Write("d.bmp", PrvBmp(s))).c_str(), 0));
    ASSERT_NE(dib, nullptr) << bits;
    const PrvImage want = PrvDecode(dib);
    {
      // Placed at (2, 1) on a canvas that cuts its last column off.
      PrvCanvas canvas(6, 5);
      ASSERT_EQ(PRV_DrawDib(canvas.dc, RECT{2, 1, 7, 4}, dib, RECT{0, 0, 5, 3}, SRCCOPY), 1) << bits;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
          const bool inside = x >= 2 && y >= 1 && y < 4;
          const uint32_t expected = inside ? want.pixels[size_t(y - 1) * 5 + size_t(x - 2)] : 0xFFFFFF;
          if (bits == 16) {
            // The canvas keeps 8 bits a component; five-bit fields widen either way.
            for (int shift : {0, 8, 16})
              EXPECT_LE(std::abs(int(canvas.At(x, y) >> shift & 0xFF) - int(expected >> shift & 0xFF)), 8);
          } else {
            EXPECT_EQ(canvas.At(x, y), expected) << bits << " at " << x << "," << y;
          }
        }
      // SRCAND keeps only what both have: black stays black.
      PatBlt(canvas.dc, 0, 0, 6, 5, BLACKNESS);
      ASSERT_EQ(PRV_DrawDib(canvas.dc, RECT{0, 0, 5, 3}, dib, RECT{0, 0, 5, 3}, SRCAND), 1);
      EXPECT_EQ(canvas.At(1, 1), 0u);
      // Twice the size: each source pixel covers two by two.
      PrvCanvas big(10, 6);
      ASSERT_EQ(PRV_DrawDib(big.dc, RECT{0, 0, 10, 6}, dib, RECT{0, 0, 5, 3}, SRCCOPY), 1);
      // Exact colours are compared except at 16 bits, where widening may differ. Pixel (9, 5)
      // comes from source (4, 2), index 2 * 5 + 4 = 14, and (2, 3) from (1, 1), index 6.
      if (bits != 16) {
        EXPECT_EQ(big.At(9, 5), want.pixels[14]) << bits;
        EXPECT_EQ(big.At(2, 3), want.pixels[6]) << bits;
      }
    }
    // A copy of the block one byte short of its rows is not drawn, nor is a
    // pointer that is no block.
    const size_t size = GlobalSize(dib);
    void* cut = GlobalAlloc(GPTR, size - 1);
    std::memcpy(cut, dib, size - 1);
    PrvCanvas canvas(5, 3);
    EXPECT_EQ(PRV_DrawDib(canvas.dc, RECT{0, 0, 5, 3}, cut, RECT{0, 0, 5, 3}, SRCCOPY), 0) << bits;
    // The bytes are complete and valid here, but they lie in a vector rather than in a GlobalAlloc
    // block, so drawing must be refused for that reason alone.
    std::vector<uint8_t> plain(dib, dib + size);
    EXPECT_EQ(PRV_DrawDib(canvas.dc, RECT{0, 0, 5, 3}, plain.data(), RECT{0, 0, 5, 3}, SRCCOPY), 0) << bits;
    EXPECT_EQ(canvas.At(0, 0), 0xFFFFFFu);
    GlobalFree(cut);
    GlobalFree(dib);
  }
  // Bit fields in any order are drawn by their masks.
  {
    PrvBmpSpec s;
    s.bits = 32, s.width = 3, s.height = 2, s.masks = true;
    // Blue occupies the top byte, which a plain 32-bit picture leaves unused, and red and green
    // are away from their usual places. Drawing that ignored the masks would give other colours.
    s.mask[0] = 0x0000FF00, s.mask[1] = 0x00FF0000, s.mask[2] = 0xFF000000;
    void* dib = PRV_ReadBmpFile(Wide(Write("m.bmp", PrvBmp(s))).c_str(), 0);
    ASSERT_NE(dib, nullptr);
    const PrvImage want = PrvDecode(static_cast<uint8_t*>(dib));
    PrvCanvas canvas(3, 2);
    ASSERT_EQ(PRV_DrawDib(canvas.dc, RECT{0, 0, 3, 2}, dib, RECT{0, 0, 3, 2}, SRCCOPY), 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(canvas.At(i % 3, i / 3), want.pixels[size_t(i)]) << i;
    GlobalFree(dib);
  }
  // Without a DIB the destination is filled by the operation.
  {
    PrvCanvas canvas(4, 4);
    // The right and bottom edges are exclusive, so columns and rows 1 and 2 turn black and (3, 3)
    // keeps the canvas's white.
    EXPECT_EQ(PRV_DrawDib(canvas.dc, RECT{1, 1, 3, 3}, nullptr, RECT{0, 0, 1, 1}, BLACKNESS), 1);
    EXPECT_EQ(canvas.At(1, 1), 0u);
    EXPECT_EQ(canvas.At(2, 2), 0u);
    EXPECT_EQ(canvas.At(3, 3), 0xFFFFFFu);
  }
  // An image size of 1 with 100 rows, three of them in the file: drawn
  // from the whole block, the missing rows black.
  PrvBmpSpec s;
  s.bits = 24, s.width = 2, s.height = 100, s.sizeImage = 1, s.rowsWritten = 3;
  void* dib = PRV_ReadBmpFile(Wide(Write("short.bmp", PrvBmp(s))).c_str(), 0);
  ASSERT_NE(dib, nullptr);
  {
    PrvCanvas canvas(2, 100);
    ASSERT_EQ(PRV_DrawDib(canvas.dc, RECT{0, 0, 2, 100}, dib, RECT{0, 0, 2, 100}, SRCCOPY), 1);
    // The picture is bottom-up, so the three rows in the file are its lowest ones and the top row
    // is among the missing.
    EXPECT_EQ(canvas.At(0, 0), 0u);
    // Row 99, column 1 is index 99 * 2 + 1 = 199, the end of the first row stored in the file.
    EXPECT_EQ(canvas.At(1, 99), PrvDecode(static_cast<uint8_t*>(dib)).pixels[199]);
  }
  GlobalFree(dib);
  EXPECT_EQ(GDI_LiveObjects(), objects);
}

}  // namespace
