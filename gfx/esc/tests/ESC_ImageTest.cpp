// What the escapes draw, through the drawing state, as the recording raster
// library receives it: for private page images the placement record
// checked whole before anything is sent, the clip, raster operation, matrix
// and image record of each format, the data of a JPEG made and read back by
// libjpeg, the palette of an indexed PNG made by libpng, a failed drawing
// call, the transfer identifiers and the private feature table, an image's
// clip in place of an earlier path's and that path's clip sent again after
// it; and the page origin as the drawing state's axis.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/CMX_Setup.h"
#include "gfx/ddi/DDI_Entry.h"
#include "gfx/drw/DRW_Clip.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/esc/ESC_Document.h"
#include "gfx/esc/ESC_Escape.h"
#include "gfx/esc/ESC_Image.h"
#include "gfx/esc/ESC_Private.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/esc/tests/ESC_Doubles.h"
#include "gfx/imp/IMP_Impose.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/rlb/RLB_Binding.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- images made by the reference libraries -------------------------------------------

Bytes MakeJpeg(int width, int height) {
  // The compressor's structure is zeroed and given an error manager before jpeg_create_compress,
  // because libjpeg reports through c.err even while creating. The standard manager ends the
  // process on a fatal error, so no return code is checked here.
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null pointer with size 0 makes jpeg_mem_dest allocate the output buffer itself and replace
  // it as the data grows. Both variables are filled in for good by jpeg_finish_compress, so
  // neither may be read before that call.
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  Bytes row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The three channels vary differently with x and y, so the picture has real content to
      // compress. At the usual 100 x 50 the largest values are 99 * 2 = 198 and 49 * 4 = 196, so
      // the casts cut nothing off; wider pictures would wrap.
      row[3 * x] = static_cast<uint8_t>(x * 2);
      row[3 * x + 1] = static_cast<uint8_t>(y * 4);
      row[3 * x + 2] = static_cast<uint8_t>((x ^ y) & 0xFF);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The bytes are copied out before the buffer is freed. That buffer belongs to the caller, not to
  // the compressor: jpeg_destroy_compress does not release it.
  Bytes out(mem, mem + size);
  std::free(mem);
  jpeg_destroy_compress(&c);
  return out;
}

// The size libjpeg decodes, and whether every scanline came.
struct Decoded {
  // These stay 0 when the header cannot be read, so a caller comparing sizes fails plainly instead
  // of reading stale numbers.
  int width = 0, height = 0, lines = 0;
};
// Decodes in memory and counts the scanlines libjpeg really hands over. The count is kept apart
// from the height the header announces, so the two can be compared.
Decoded DecodeJpeg(const Bytes& data) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
  Decoded out;
  if (jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK) {
    jpeg_start_decompress(&d);
    out.width = static_cast<int>(d.output_width);
    out.height = static_cast<int>(d.output_height);
    Bytes row(static_cast<size_t>(d.output_width) * static_cast<size_t>(d.output_components));
    while (d.output_scanline < d.output_height) {
      JSAMPROW r = row.data();
      // At most one line is asked for at a time, into the same row buffer. The pixels are
      // overwritten by the next line; just the number of lines delivered is kept.
      out.lines += static_cast<int>(jpeg_read_scanlines(&d, &r, 1));
    }
    jpeg_finish_decompress(&d);
  }
  jpeg_destroy_decompress(&d);
  return out;
}

// libpng hands over the file piece by piece. The I/O pointer registered with png_set_write_fn is
// the output vector, and appending to it keeps the pieces in file order.
void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// The vector holds no buffered output, so there is nothing to flush, but a callback is still given
// to png_set_write_fn.
void PngFlush(png_structp) {}

// An indexed PNG of the palette's colours, one per column.
Bytes MakeIndexedPng(int width, int height, const std::vector<png_color>& palette) {
  // The order of calls is libpng's own: the write function before any output, then IHDR and PLTE,
  // then png_write_info, the rows and png_write_end. The vector must outlive the write structure,
  // which keeps its address.
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  Bytes row(static_cast<size_t>(width));
  // One byte is one pixel at 8 bits, and its value is a palette index. With 16 colours column 17
  // gets index 1. The palette must not be empty, since its size is the divisor.
  for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(x % palette.size());
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- the placement record -----------------------------------------------------------

struct Picture {
  // The defaults describe a 24-bit JPEG of 100 x 50 at (10, 20), unscaled and unturned, without a
  // target rectangle. A test changes just the fields it is about, and Record turns the whole into
  // bytes.
  uint32_t compression = kEscBiJpeg;
  uint16_t bitCount = 24;
  uint16_t width = 100, height = 50;
  uint16_t headerWidth = 0, headerHeight = 0;  // 0: as the item's
  uint16_t rotation = 0;
  uint16_t targetWidth = 0, targetHeight = 0;
  int16_t x = 10, y = 20;
  uint16_t reserved = 0;
  uint32_t rop = kEscSrcCopy;
  bool hasRect = false;
  ESC_TARGETRECT rect{};
  uint32_t clrUsed = 0;
  Bytes table;  // 4-byte entries
  Bytes data;   // the whole image
};

// The parts lie end to end: 40 bytes of transfer, 32 of bitmap item from 40 to 72, 8 of rectangle
// from 72 to 80, 40 of header from 80 to 120, then the colour table. A change in one size moves
// the offsets behind it.
constexpr uint32_t kItemAt = 40, kRectAt = 72, kHeaderAt = 80, kTableAt = 120;

// One call's record: the transfer, the item, the rectangle, the header,
// its colour table and this chunk of the data.
Bytes Record(const Picture& p, uint32_t offset, uint32_t length, uint16_t id) {
  // The data follows the table, so its place depends on the picture: 16 entries take 64 bytes and
  // put it at 184, while no table leaves it at 120. The record ends exactly with the chunk, so
  // taking off one byte already cuts the data.
  const uint32_t dataAt = kTableAt + static_cast<uint32_t>(p.table.size());
  Bytes r(dataAt + length, 0);
  ESC_TRANSFER t{};
  t.bitmapItemAt = kItemAt;
  t.totalSize = static_cast<uint32_t>(p.data.size());
  t.chunkOffset = offset;
  t.chunkLength = length;
  t.transferId = id;
  t.rotation = p.rotation;
  // A picture without a target rectangle gets an offset 100 bytes past the record's end, which the
  // escape takes as no rectangle and clips to the printable area. An offset that starts inside but
  // leaves less than the 8 bytes is refused instead.
  t.rectItemAt = p.hasRect ? kRectAt : static_cast<uint32_t>(r.size()) + 100;
  esc_WriteTransfer(t, r.data());
  ESC_BITMAPITEM item{};
  item.x = p.x;
  item.y = p.y;
  item.targetWidth = p.targetWidth;
  item.targetHeight = p.targetHeight;
  item.reserved[1] = p.reserved;
  item.width = p.width;
  item.height = p.height;
  item.dataAt = dataAt;
  item.headerAt = kHeaderAt;
  item.rop = p.rop;
  esc_WriteBitmapItem(item, r.data() + kItemAt);
  if (p.hasRect) esc_WriteTargetRect(p.rect, r.data() + kRectAt);
  ESC_BITMAPHEADER h{};
  h.size = 40;
  // The header normally repeats the item's size, as the escape demands. A nonzero override makes
  // the two disagree, such as 101 in the header against 100 in the item.
  h.width = p.headerWidth != 0 ? p.headerWidth : p.width;
  h.height = p.headerHeight != 0 ? p.headerHeight : p.height;
  h.planes = 1;
  h.bitCount = p.bitCount;
  h.compression = p.compression;
  h.clrUsed = p.clrUsed;
  esc_WriteBitmapHeader(h, r.data() + kHeaderAt);
  std::copy(p.table.begin(), p.table.end(), r.begin() + kTableAt);
  // A chunk that runs past the picture's data is left as zeros instead of being read out of
  // bounds. The offsets and lengths in the record are written as asked either way.
  if (offset + length <= p.data.size())
    std::copy(p.data.begin() + offset, p.data.begin() + offset + length, r.begin() + dataAt);
  return r;
}

// The word is one marker character followed by the bits of a float in hexadecimal, so the digits
// 3f800000 give 1.0. The bits are copied with memcpy because reading an integer through a float
// pointer is undefined.
float RealOf(const std::string& word) {
  const uint32_t bits = static_cast<uint32_t>(std::stoul(word.substr(1), nullptr, 16));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The image call's arguments by name.
struct ImageCall {
  // The first two values are the image's position x and y, and the six after them are its matrix.
  // This is why tests compare matrix[2 + i] with their expected value i.
  float matrix[8];
  int width, height, mask, image, space, depth, entries, tableBytes, order, componentBits, method, size;
  Bytes palette, data;
};
ImageCall ParseImage(const std::string& line) {
  const std::vector<std::string> w = Words(line);
  ImageCall c{};
  // The highest word read below is number 26, so 27 words are needed. A shorter line, such as the
  // empty one OnlyImage gives when nothing was drawn, yields zeros and empty data, and the test
  // fails on its comparisons and not on a bad index.
  if (w.size() < 27) return c;
  for (int i = 0; i < 8; ++i) c.matrix[i] = RealOf(w[2 + i]);
  const auto n = [&w](int i) { return std::stoi(w[static_cast<size_t>(i)]); };
  c.width = n(10);
  c.height = n(11);
  c.mask = n(12);
  c.image = n(15);
  c.space = n(16);
  c.depth = n(17);
  c.entries = n(18);
  c.tableBytes = n(19);
  c.order = n(21);
  c.componentBits = n(22);
  c.method = n(23);
  c.size = n(24);
  // A null pointer is logged as the word null and becomes an empty vector. For other words the
  // first memory block is taken, and at() throws if the word carries none.
  const auto bytes = [](const std::string& word) { return word == "null" ? Bytes{} : CmdBlocks(word).at(0); };
  c.palette = bytes(w[20]);
  c.data = bytes(w[26]);
  return c;
}

// Holds a device with a recording library, an enabled private escape record and a real drawing
// state, with the surface pointing at the device. Tests send records through ddi_Escape and then
// compare the return value, the library's log in qrd_ and the calls noted by the doubles.
class EscImage : public CmdFixture {
 protected:
  // The order matters: the library is bound before a drawing state is made for the device, and the
  // private record must exist before it can be enabled. The log is emptied last, so what setup
  // itself sent does not count in a test.
  void SetUp() override {
    CmdFixture::SetUp();
    ASSERT_EQ(0, rlb_Setup(&pdev_));
    ctx()->mode = 1;  // drawing goes straight to the library
    escDoubles() = EscDoubles{};
    ASSERT_EQ(0, esc_CreatePrivateRecord(&pdev_));
    pdev_.privateEscapes->enabled = 1;
    pdev_.drawState = drw_CreateDrawState(&pdev_);
    ASSERT_NE(pdev_.drawState, nullptr);
    // A page of a started document, open for drawing.
    pdev_.doc.state = kDocPageFull;
    escA4Layout(pdev_.layout);
    surface_.dhpdev = &pdev_;
    qrd_.reset();
  }
  void TearDown() override {
    // The drawing state and the private records go before the base fixture tears the device down.
    // The doubles are shared by the tests, so a failure set in one must be cleared here or it
    // would reach the next.
    drw_FreeDrawState(pdev_.drawState);
    pdev_.drawState = nullptr;
    esc_FreeRecords(&pdev_);
    escDoubles() = EscDoubles{};
    CmdFixture::TearDown();
  }
  // The escape takes a writable pointer, so it works on a copy and the caller's record stays as it
  // was. The result is read as signed because refusals are negative: -1, -4 and -5.
  int32_t Send(const Bytes& record) {
    Bytes in = record;
    return static_cast<int32_t>(ddi_Escape(&surface_, VESC_PRIVBITMAP, static_cast<ULONG>(in.size()),
                                           in.empty() ? nullptr : in.data(), 0, nullptr));
  }
  // The whole picture in one call.
  int32_t SendWhole(const Picture& p) { return Send(Record(p, 0, static_cast<uint32_t>(p.data.size()), 0)); }
  // A helper that returns a value cannot use ASSERT, so a wrong count is reported by EXPECT and an
  // empty line stands in for a missing call.
  std::string OnlyImage() {
    const auto calls = qrd_.Calls("QR_DrawImage");
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? std::string() : calls[0];
  }
  // Reduces the log to call names in order, each ended by a semicolon, so one string comparison
  // checks presence, order and absence of extra calls. An empty string means that nothing was
  // sent.
  std::string Sent() {
    std::string s;
    for (const std::string& l : qrd_.Log()) s += l.substr(0, l.find(' ')) + ";";
    return s;
  }

  SURFOBJ surface_{};
};

Picture Jpeg(uint16_t width = 100, uint16_t height = 50) {
  Picture p;
  p.width = width;
  p.height = height;
  p.data = MakeJpeg(width, height);
  return p;
}

// ---- malformed and unsupported records ----------------------------------------------------

TEST_F(EscImage, MalformedRecordsAreRefusedBeforeAnythingIsSentOrCounted) {
  // The results fall into three groups: -5 for a record whose parts do not fit or agree, -1 for an
  // image format that is not supported, and 0 for a raster operation other than SRCCOPY. Each case
  // starts from the same good picture and spoils one thing, so the result can be put down to it.
  const Picture good = Jpeg();
  const uint32_t n = static_cast<uint32_t>(good.data.size());
  struct Case {
    const char* what;
    std::function<Bytes()> record;
    int32_t result;
  } cases[] = {
      {"a reserved word set", [&] {
         Picture p = good;
         p.reserved = 1;
         return Record(p, 0, n, 0);
       }, -5},
      {"a width the header does not have", [&] {
         Picture p = good;
         p.headerWidth = 101;
         return Record(p, 0, n, 0);
       }, -5},
      {"a rotation of 45 degrees", [&] {
         Picture p = good;
         p.rotation = 45;
         return Record(p, 0, n, 0);
       }, -5},
      {"shorter than the transfer", [&] { return Bytes(39, 0); }, -5},
      {"the bitmap item past the input", [&] {
         Bytes r = Record(good, 0, n, 0);
         // The word at 8 is the item's offset. An item of 32 bytes that starts 31 before the end
         // misses its last byte, which tests the bound exactly.
         esc_Store32(r.data() + 8, static_cast<uint32_t>(r.size()) - 31);
         return r;
       }, -5},
      {"the header past the input", [&] {
         Bytes r = Record(good, 0, n, 0);
         // The word at 24 in the item is the header's offset. Starting 39 bytes before the end,
         // the 40-byte header is short by one.
         esc_Store32(r.data() + kItemAt + 24, static_cast<uint32_t>(r.size()) - 39);
         return r;
       }, -5},
      {"the header offset near 4 GiB", [&] {
         Bytes r = Record(good, 0, n, 0);
         // Adding the header's 40 bytes to this offset in 32 bits wraps round to 24, which looks
         // like a place inside the record. The bound must therefore be checked without letting the
         // sum overflow.
         esc_Store32(r.data() + kItemAt + 24, 0xFFFFFFF0u);
         return r;
       }, -5},
      {"the chunk runs past the input", [&] {
         Bytes r = Record(good, 0, n, 0);
         r.pop_back();
         return r;
       }, -5},
      {"the chunk past the record's own size", [&] {
         Bytes r = Record(good, 0, n, 0);
         // The input holds the full chunk, but the size the record states for itself in its first
         // word ends one byte earlier. Both limits count, not just the input's length.
         esc_Store32(r.data(), static_cast<uint32_t>(r.size()) - 1);
         return r;
       }, -5},
      {"a record size that cuts the bitmap item", [&] {
         Bytes r = Record(good, 0, n, 0);
         // The stated size is 56, while the item covers 40 to 72, so it is cut in the middle
         // although the input has the bytes.
         esc_Store32(r.data(), kItemAt + 16);
         return r;
       }, -5},
      {"a target rectangle cut by the input's end", [&] {
         Bytes r = Record(good, 0, n, 0);
         // The word at 36 is the rectangle's offset. It lies inside the input with 4 of its 8
         // bytes there, so it counts as a damaged rectangle and not as an absent one.
         esc_Store32(r.data() + 36, static_cast<uint32_t>(r.size()) - 4);
         return r;
       }, -5},
      {"a colour table past the input", [&] {
         // The table starts at 120, and 200 entries of 4 bytes would end at 920. The record has 16
         // entries and 16 bytes of data and ends at 200.
         Picture p = good;
         p.compression = kEscBiPng;
         p.bitCount = 8;
         p.clrUsed = 200;
         p.table.assign(16 * 4, 1);
         p.data.resize(16);
         return Record(p, 0, 16, 0);
       }, -5},
      {"a chunk larger than one call may carry", [&] {
         Picture p = good;
         p.data.assign(0xFF01, 0x55);
         return Record(p, 0, 0xFF01, 0);
       }, -5},
      {"no image format", [&] {
         Picture p = good;
         p.compression = 0;
         return Record(p, 0, n, 0);
       }, -1},
      {"a 4-bit PNG", [&] {
         Picture p = good;
         p.compression = kEscBiPng;
         p.bitCount = 4;
         return Record(p, 0, n, 0);
       }, -1},
      {"another raster operation", [&] {
         Picture p = good;
         p.rop = 0x8800C6;
         return Record(p, 0, n, 0);
       }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both logs are emptied per case, so a call left from an earlier record cannot hide or cause a
    // failure.
    qrd_.reset();
    escDoubles().calls.clear();
    EXPECT_EQ(Send(c.record()), c.result);
    EXPECT_EQ(Sent(), "");
    EXPECT_TRUE(escDoubles().calls.empty()) << "the page stays as it was";
    // A refused record must not use up a transfer identifier or leave a transfer open. The good
    // picture after the loop shows the same from outside: it still gets identifier 1.
    EXPECT_EQ(pdev_.privateEscapes->lastTransfer, 0);
    EXPECT_EQ(pdev_.privateEscapes->currentTransfer, 0);
  }
  // The same picture, sound, goes through.
  EXPECT_EQ(SendWhole(good), 1);
  EXPECT_EQ(qrd_.Calls("QR_DrawImage").size(), 1u);
}

TEST_F(EscImage, NothingHappensUntilTheInterfaceIsEnabledAndThePageOpens) {
  // The three conditions answer differently: a disabled interface gives 0, while a missing
  // document or a failed flush gives -1. Each is put right before the next is broken, so each call
  // fails for one reason.
  pdev_.privateEscapes->enabled = 0;
  EXPECT_EQ(SendWhole(Jpeg()), 0);
  pdev_.privateEscapes->enabled = 1;
  pdev_.doc.state = 0;  // no document
  EXPECT_EQ(SendWhole(Jpeg()), -1);
  pdev_.doc.state = kDocPageFull;
  escDoubles().flush = -1;
  EXPECT_EQ(SendWhole(Jpeg()), -1) << "pending drawing could not be flushed";
  EXPECT_EQ(Sent(), "");
}

// ---- what is sent --------------------------------------------------------------------------

TEST_F(EscImage, QuarterTurnsAndScalesGiveTheirMatrices) {
  // The matrices belong to a bitmap of 100 x 50. The last two values are its own width or height
  // in pixels and are not scaled: a quarter turn has 50 there with or without a target size. At
  // 200 x 25 the factors are 100 / 200 = 0.5 and 50 / 25 = 2. In the last case one target side is
  // 0, so no scaling takes place.
  struct Case {
    uint16_t rotation, targetWidth, targetHeight;
    float m[6];
  } cases[] = {
      {0, 0, 0, {1, 0, 0, 1, 0, 0}},
      {90, 0, 0, {0, -1, 1, 0, 0, 50}},
      {180, 0, 0, {-1, 0, 0, -1, 100, 50}},
      {270, 0, 0, {0, 1, -1, 0, 100, 0}},
      // Shown at 200 x 25: bitmap width over target width, and so on.
      {0, 200, 25, {0.5f, 0, 0, 2, 0, 0}},
      {90, 200, 25, {0, -2, 0.5f, 0, 0, 50}},
      {0, 200, 0, {1, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rotation) + " to " + std::to_string(c.targetWidth) + "x" + std::to_string(c.targetHeight));
    qrd_.reset();
    Picture p = Jpeg();
    p.rotation = c.rotation;
    p.targetWidth = c.targetWidth;
    p.targetHeight = c.targetHeight;
    // The result is the transfer's identifier, which grows from case to case, so it is tested for
    // being positive and not for a fixed value.
    ASSERT_GT(SendWhole(p), 0);
    const ImageCall call = ParseImage(OnlyImage());
    EXPECT_EQ(call.matrix[0], 10) << "x";
    EXPECT_EQ(call.matrix[1], 20) << "y";
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(call.matrix[2 + i], c.m[i]) << i;
    EXPECT_EQ(call.width, 100);
    EXPECT_EQ(call.height, 50);
  }
}

TEST_F(EscImage, JpegInTwoChunksArrivesWholeAndDecodes) {
  const Picture p = Jpeg(64, 48);
  const uint32_t n = static_cast<uint32_t>(p.data.size());
  // The half is rounded down and the second chunk takes n - half, so the two cover the data
  // exactly for odd sizes too.
  const uint32_t half = n / 2;
  const int32_t id = Send(Record(p, 0, half, 0));
  ASSERT_GT(id, 0);
  EXPECT_TRUE(qrd_.Calls("QR_DrawImage").empty()) << "drawn once the last byte is there";
  EXPECT_EQ(Sent(), "QR_InitClip;QR_SetRectangleClip;QR_SetRopMode;") << "the first chunk sets up the image";
  qrd_.reset();
  // The first chunk names transfer 0 and is given an identifier; the second must name that
  // identifier and start where the first stopped. It gets the same identifier back.
  EXPECT_EQ(Send(Record(p, half, n - half, static_cast<uint16_t>(id))), id);
  EXPECT_EQ(Sent(), "QR_DrawImage;") << "the second sends only data";
  const ImageCall call = ParseImage(OnlyImage());
  EXPECT_EQ(call.data, p.data);
  EXPECT_EQ(call.size, static_cast<int>(n));
  EXPECT_EQ(call.space, 5);
  EXPECT_EQ(call.method, 4);
  EXPECT_EQ(call.mask, 0) << "no mask";
  EXPECT_EQ(call.image, 1);
  EXPECT_EQ(call.componentBits, 8);
  EXPECT_EQ(call.order, 1);
  EXPECT_TRUE(call.palette.empty());
  // Decoding the recorded bytes shows that the joined chunks form a complete JPEG, with all 48
  // lines present.
  const Decoded d = DecodeJpeg(call.data);
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
  EXPECT_EQ(d.lines, 48);
}

TEST_F(EscImage, IndexedPngCarriesItsPaletteThreeBytesAnEntryInStoredOrder) {
  // The channels run differently, so swapped colours show up. Entry 1 is red 16, green 254, blue 3
  // and is stored as 3, 254, 16.
  std::vector<png_color> colours;
  for (int i = 0; i < 16; ++i)
    colours.push_back(png_color{static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 3)});
  Picture p;
  p.compression = kEscBiPng;
  p.bitCount = 8;
  p.width = 16;
  p.height = 4;
  p.data = MakeIndexedPng(16, 4, colours);
  p.clrUsed = 16;
  Bytes expected;
  for (const png_color& c : colours) {
    // The table's entries as the application stores them: blue, green, red, 0.
    const uint8_t entry[4] = {c.blue, c.green, c.red, 0xEE};
    p.table.insert(p.table.end(), entry, entry + 4);
    // The fourth byte of an entry is left out: 16 entries become 48 bytes. Its value 0xEE would be
    // seen in the palette if it were copied along.
    expected.insert(expected.end(), entry, entry + 3);
  }
  ASSERT_GT(SendWhole(p), 0);
  const ImageCall call = ParseImage(OnlyImage());
  EXPECT_EQ(call.space, 11);
  EXPECT_EQ(call.method, 8);
  EXPECT_EQ(call.depth, 8);
  EXPECT_EQ(call.entries, 16);
  EXPECT_EQ(call.tableBytes, 48);
  EXPECT_EQ(call.palette, expected);
  EXPECT_EQ(call.data, p.data);
  EXPECT_EQ(Bytes(call.data.begin() + 1, call.data.begin() + 4), (Bytes{'P', 'N', 'G'}));

  // Without a count the table has 256 entries; a direct-colour PNG none.
  qrd_.reset();
  // With 8 bits and a count of 0 the table is taken as 256 entries, 1024 bytes in the record and
  // 768 in the palette.
  p.clrUsed = 0;
  p.table.assign(256 * 4, 7);
  ASSERT_GT(SendWhole(p), 0);
  const ImageCall full = ParseImage(OnlyImage());
  EXPECT_EQ(full.entries, 256);
  EXPECT_EQ(full.palette, Bytes(768, 7));
  qrd_.reset();
  // The data is still the indexed PNG; the bit count in the record's header alone turns the call
  // into a direct-colour one without a palette.
  p.bitCount = 24;
  p.table.clear();
  ASSERT_GT(SendWhole(p), 0);
  const ImageCall direct = ParseImage(OnlyImage());
  EXPECT_EQ(direct.space, 4);
  EXPECT_EQ(direct.method, 8);
  EXPECT_EQ(direct.tableBytes, 0);
}

TEST_F(EscImage, ClipIsTheTargetRectangleOrTheWholePrintableArea) {
  // The printable area: origin 0, its size in pixels, top below bottom.
  IMPOSEPARAMS params{};
  ASSERT_EQ(imp_BuildParams(&pdev_.layout, &params), 0);
  ASSERT_GT(SendWhole(Jpeg()), 0);
  auto clips = qrd_.Calls("QR_SetRectangleClip");
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(qrd_.Calls("QR_InitClip").size(), 1u);
  auto blocks = CmdBlocks(clips[0]);
  ASSERT_EQ(blocks.size(), 2u);
  // The clip call carries two points of two 32-bit values each. The first is the origin, eight
  // zero bytes.
  EXPECT_EQ(blocks[0], Bytes(8, 0));
  const auto i32 = [](const Bytes& b, size_t at) { return static_cast<int32_t>(CmdU32(b, at)); };
  // The layout counts in tenths of a millimetre, 254 to the inch, at 600 pixels per inch: 2014 *
  // 600 / 254 gives 4757 and 2868 * 600 / 254 gives 6774. The tolerance of 2 pixels allows for
  // rounding along the way.
  const int32_t printWidth = (2100 - 86) * 600 / 254, printHeight = (2970 - 102) * 600 / 254;
  EXPECT_NEAR(i32(blocks[1], 0), printWidth, 2);
  EXPECT_NEAR(i32(blocks[1], 4), printHeight, 2) << "a positive height";
  // Images take the ROP3 kind with the code of the application's SRCCOPY.
  const auto rops = qrd_.Calls("QR_SetRopMode");
  ASSERT_EQ(rops.size(), 1u);
  // 204 is 0xCC, the operation byte of the SRCCOPY code 0x00CC0020. The blanks around the pair
  // keep it from matching inside longer numbers.
  EXPECT_NE(rops[0].find(" 2 204 "), std::string::npos) << rops[0];

  // The clip goes again with every image; the raster operation, unchanged,
  // does not.
  qrd_.reset();
  Picture p = Jpeg();
  p.hasRect = true;
  // The rectangle is given as left, top, width and height, while the library gets two corners: 30
  // + 200 = 230 and 40 + 100 = 140.
  p.rect = ESC_TARGETRECT{30, 40, 200, 100};
  ASSERT_GT(SendWhole(p), 0);
  EXPECT_EQ(qrd_.Calls("QR_InitClip").size(), 1u) << "the rectangle replaces the clip in force";
  clips = qrd_.Calls("QR_SetRectangleClip");
  ASSERT_EQ(clips.size(), 1u);
  blocks = CmdBlocks(clips[0]);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ((std::vector<int32_t>{i32(blocks[0], 0), i32(blocks[0], 4), i32(blocks[1], 0), i32(blocks[1], 4)}),
            (std::vector<int32_t>{30, 40, 230, 140}));
  EXPECT_TRUE(qrd_.Calls("QR_SetRopMode").empty());
}

TEST_F(EscImage, AFailedDrawingCallFailsThePlacementAndNothingFollowsIt) {
  const std::string all = "QR_InitClip;QR_SetRectangleClip;QR_SetRopMode;QR_DrawImage;";
  struct Case {
    const char* failing;
    std::string sent;
    // The next image: a raster operation that did not go out is sent again.
    std::string next;
  } cases[] = {
      {"QR_InitClip", "QR_InitClip;", all},
      {"QR_SetRectangleClip", "QR_InitClip;QR_SetRectangleClip;", all},
      {"QR_SetRopMode", "QR_InitClip;QR_SetRectangleClip;QR_SetRopMode;", all},
      {"QR_DrawImage", all, "QR_InitClip;QR_SetRectangleClip;QR_DrawImage;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // The drawing state remembers the raster operation it last sent. Without this reset the later
    // cases would not send it again, and their expected lists would not hold.
    ASSERT_EQ(drw_ResetDrawState(pdev_.drawState), 0);
    qrd_.reset();
    qrd_.fail(c.failing, 1, -1);
    // The failure is set for the first call of that name. The sequence stops there, and the next
    // image shows what the drawing state remembers: the raster operation is left out just in the
    // last case, where it had gone out before the drawing failed.
    EXPECT_EQ(SendWhole(Jpeg()), -1);
    EXPECT_EQ(Sent(), c.sent);
    qrd_.reset();
    EXPECT_GT(SendWhole(Jpeg()), 0);
    EXPECT_EQ(Sent(), c.next);
  }
}

TEST_F(EscImage, PageColourIsMarkedOnAFullyStartedAutomaticPageAndTheCensusCleared) {
  pdev_.doc.state = kEscDocPageReady;
  // A nonzero count is planted so that the clearing can be seen; a census of zeros would pass
  // without it.
  pdev_.doc.colorCensus[2] = 9;
  ASSERT_GT(SendWhole(Jpeg()), 0);
  EXPECT_EQ(pdev_.doc.colorCensus[2], 0u);
  EXPECT_EQ(pdev_.doc.pageColor, 2u) << "marked as colour";
  // The value 1 stands for a page whose colour is already decided. The second image must leave it
  // alone, where the first changed the page to 2.
  pdev_.doc.pageColor = 1;
  ASSERT_GT(SendWhole(Jpeg()), 0);
  EXPECT_EQ(pdev_.doc.pageColor, 1u) << "a decided page keeps its colour";
}

// ---- transfers ------------------------------------------------------------------------

TEST_F(EscImage, TransfersAreNumberedAndEveryChunkMustFollowItsPredecessor) {
  const Picture p = Jpeg(32, 16);
  const uint32_t n = static_cast<uint32_t>(p.data.size());
  // The steps below use chunks up to offset 22 and a last chunk of n - 20 bytes, so the picture
  // must be longer than that for them to mean what they say.
  ASSERT_GT(n, 30u);
  EXPECT_EQ(Send(Record(p, 0, n, 0)), 1);
  EXPECT_EQ(Send(Record(p, 0, n, 0)), 2) << "one call, one transfer";

  struct Step {
    uint32_t offset, length;
    uint16_t id;
    int32_t result;
  };
  // currentAfter is the transfer still open at the end, 0 for none. A wrong identifier closes the
  // transfer, so naming 3 afterwards fails as well. A gap leaves it open: after 10 bytes a chunk
  // at 12 is refused, yet one at 10 goes on. A chunk past the total, 10 + (n - 9) = n + 1, is
  // refused and transfer 3 stays open.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint16_t currentAfter;
  } cases[] = {
      {"a first chunk that does not start the data", {{4, 4, 0, -4}}, 0},
      {"a first chunk that names a transfer", {{0, 4, 3, -4}}, 0},
      {"three chunks", {{0, 10, 0, 3}, {10, 10, 3, 3}, {20, n - 20, 3, 3}}, 0},
      {"another identifier ends the transfer", {{0, 10, 0, 3}, {10, 10, 9, -4}, {10, 10, 3, -4}}, 0},
      {"a gap keeps the transfer", {{0, 10, 0, 3}, {12, 10, 3, -4}, {10, n - 10, 3, 3}}, 0},
      {"a chunk past the total", {{0, 10, 0, 3}, {10, n - 9, 3, -4}}, 3},
      {"a first chunk past the total", {{0, n + 1, 0, -4}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PRIVESC& priv = *pdev_.privateEscapes;
    // Starting from 2 makes the first accepted chunk of each case transfer 3, the number the steps
    // are written with.
    priv.lastTransfer = 2;
    priv.currentTransfer = 0;
    priv.expectedSize = priv.receivedSize = 0;
    for (const Step& s : c.steps) {
      Picture chunk = p;
      // Record copies a chunk only if the picture has the bytes, so the copy is lengthened for
      // steps that run past the end. That also raises the total Record writes, which is why the
      // word at 12 is put back to n afterwards.
      if (s.offset + s.length > chunk.data.size()) chunk.data.resize(s.offset + s.length, 0);
      Bytes r = Record(chunk, s.offset, s.length, s.id);
      esc_Store32(r.data() + 12, n);  // the total stays the picture's
      EXPECT_EQ(Send(r), s.result) << s.offset;
    }
    EXPECT_EQ(priv.currentTransfer, c.currentAfter);
  }

  // The identifier wraps from 0x3FFF to 1.
  pdev_.privateEscapes->currentTransfer = 0;
  // The wrap skips 0, because a chunk naming 0 asks for a new transfer and could not continue an
  // open one.
  pdev_.privateEscapes->lastTransfer = 0x3FFF;
  EXPECT_EQ(Send(Record(p, 0, n, 0)), 1);
  EXPECT_EQ(esc_NextTransferId(0), 1);
  EXPECT_EQ(esc_NextTransferId(0x3FFE), 0x3FFF);
}

// A triangle filled with a solid brush by the engine's path call, under a
// clip of the rectangles (one: a rectangle clip; more: a clip path), with
// the colour matching a fill needs.
class EscImageAfterPath : public EscImage {
 protected:
  // The base fixture comes first, since it makes the device and the settings this one adds to. The
  // colour state is allocated zeroed, the grey cell is shared by cell_ and the device, and the
  // page state is reset at the end so the tests begin with no clip remembered.
  void SetUp() override {
    EscImage::SetUp();
    settings_.Set(kCmxIdColourMode, 0);
    settings_.Set(kCmxIdCorrectionMode, 0);
    pdev_.colorState = static_cast<CMXSTATE*>(GlobalAlloc(GPTR, sizeof(CMXSTATE)));
    ASSERT_EQ(cmx_CreateGreyCell(&cell_), 0);
    pdev_.greyCell = cell_;
    clip_ = EngCreateClip();
    triangle_ = EngCreatePath();
    // Path points are in GDI's fixed-point form with 4 fraction bits, so 400 pixels are stored as
    // 6400. The triangle's corners are (0, 0), (400, 0) and (0, 400).
    const POINTFIX rest[2] = {{FixFromLong(400), FixFromLong(0)}, {FixFromLong(0), FixFromLong(400)}};
    PATHOBJ_bMoveTo(triangle_, POINTFIX{0, 0});
    PATHOBJ_bPolyLineTo(triangle_, rest, 2);
    PATHOBJ_bCloseFigure(triangle_);
    brush_ = GDI_CreateSolidBrush(0x204060);
    drw_ResetPageState(&pdev_);
  }
  // What this fixture added is released and its pointers in the device are set to null before the
  // base fixture runs, so that one does not meet freed memory through the device.
  void TearDown() override {
    GDI_DeleteBrush(brush_);
    EngDeletePath(triangle_);
    EngDeleteClip(clip_);
    cmx_FreeGreyCell(&cell_);
    pdev_.greyCell = nullptr;
    GlobalFree(pdev_.colorState);
    pdev_.colorState = nullptr;
    EscImage::TearDown();
  }
  BOOL Fill(const std::vector<RECTL>& clip) {
    EXPECT_TRUE(GDI_ClipSetRects(clip_, clip.data(), static_cast<ULONG>(clip.size())));
    POINTL origin{0, 0};
    // The mix holds two raster operations, the foreground in the low byte and the background in
    // the next. Both are R2_COPYPEN, so the brush colour simply replaces what lies below.
    DRW_PATHARGS fill{kPathFill, &surface_, triangle_, clip_, nullptr, nullptr, brush_, &origin, nullptr,
                      R2_COPYPEN << 8 | R2_COPYPEN, FP_ALTERNATEMODE};
    return drw_Path(&fill);
  }
  // The names of the clip calls the library received, in order.
  std::vector<std::string> ClipCalls() const {
    // The match on "Clip" takes in QR_InitClip, QR_SetRectangleClip and QR_ClipPath and drops
    // colour, brush and path calls, which are not this helper's concern.
    std::vector<std::string> out;
    for (const std::string& l : qrd_.Log())
      if (const std::string name = l.substr(0, l.find(' ')); name.find("Clip") != std::string::npos)
        out.push_back(name);
    return out;
  }

  uint32_t* cell_ = nullptr;
  CLIPOBJ* clip_ = nullptr;
  PATHOBJ* triangle_ = nullptr;
  BRUSHOBJ* brush_ = nullptr;
};

// The image's clip is set past the clip tracker, so a path drawn after it
// under the clip the path had before sends that clip again, from InitClip;
// before the image the same clip is not sent twice.
TEST_F(EscImageAfterPath, APathAfterAnImageSendsItsClipAgain) {
  const std::vector<RECTL> clip{{10, 10, 300, 300}};
  ASSERT_EQ(Fill(clip), TRUE_);
  EXPECT_EQ(ClipCalls(), (std::vector<std::string>{"QR_InitClip", "QR_SetRectangleClip"}));
  qrd_.reset();
  ASSERT_EQ(Fill(clip), TRUE_);
  EXPECT_TRUE(ClipCalls().empty());
  Picture p = Jpeg();
  p.hasRect = true;
  p.rect = ESC_TARGETRECT{30, 40, 200, 100};
  ASSERT_GT(SendWhole(p), 0);
  // The image's own clip calls are dropped from the log here, so the ones checked next can come
  // from the path alone.
  qrd_.reset();
  ASSERT_EQ(Fill(clip), TRUE_);
  EXPECT_EQ(ClipCalls(), (std::vector<std::string>{"QR_InitClip", "QR_SetRectangleClip"}));
  const auto rects = qrd_.Calls("QR_SetRectangleClip");
  const auto corners = rects.empty() ? std::vector<Bytes>{} : CmdBlocks(rects[0]);
  EXPECT_EQ(corners.size(), 2u);
  if (corners.size() == 2) {
    // The right and bottom edges tell the two clips apart: the path's are 300 and 300, the image's
    // would be 230 and 140.
    EXPECT_EQ(CmdU32(corners[1], 0), 300u) << "the path's own clip";
    EXPECT_EQ(CmdU32(corners[1], 4), 300u);
  }
  EXPECT_EQ(qrd_.Calls("QR_DrawPath").size(), 1u);
}

// The library narrows the clip in force by each rectangle, so an image
// placed after a path under a clip path or a rectangle clip would come out
// cut by it: its target rectangle goes in place of that clip, from
// InitClip, before the image.
TEST_F(EscImageAfterPath, ATargetRectangleReplacesTheClipOfAnEarlierPath) {
  const struct {
    const char* what;
    std::vector<RECTL> clip;
    std::vector<std::string> pathClip;
  } cases[] = {
      {"a clip path", {{10, 10, 100, 300}, {150, 10, 300, 300}}, {"QR_InitClip", "QR_ClipPath"}},
      {"a rectangle clip", {{10, 10, 100, 300}}, {"QR_InitClip", "QR_SetRectangleClip"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Forgetting the page state makes each path send its clip from the start, so the second case
    // does not depend on what the first left in force.
    drw_ResetPageState(&pdev_);
    qrd_.reset();
    ASSERT_EQ(Fill(k.clip), TRUE_);
    ASSERT_EQ(ClipCalls(), k.pathClip) << "the path's clip is in force";
    qrd_.reset();
    Picture p = Jpeg();
    p.hasRect = true;
    p.rect = ESC_TARGETRECT{30, 40, 200, 100};
    ASSERT_GT(SendWhole(p), 0);
    EXPECT_EQ(ClipCalls(), (std::vector<std::string>{"QR_InitClip", "QR_SetRectangleClip"}));
    const std::string sent = Sent();
    EXPECT_LT(sent.find("QR_SetRectangleClip;"), sent.find("QR_DrawImage;")) << sent;
    const auto rects = qrd_.Calls("QR_SetRectangleClip");
    ASSERT_EQ(rects.size(), 1u);
    const auto corners = CmdBlocks(rects[0]);
    ASSERT_EQ(corners.size(), 2u);
    EXPECT_EQ((std::vector<uint32_t>{CmdU32(corners[0], 0), CmdU32(corners[0], 4), CmdU32(corners[1], 0),
                                     CmdU32(corners[1], 4)}),
              (std::vector<uint32_t>{30, 40, 230, 140}));
  }
}

// ---- the page origin -------------------------------------------------------------------

TEST_F(EscImage, PageOriginBecomesTheAxisOfTheDrawingState) {
  const IMPMATRIX turned{0, -1, 1, 0, 5, 6};
  // The expected log is built with the same landscape value the layout yields, so the test checks
  // that it is passed on, whatever it is.
  const int32_t landscape = imp_EffectiveLandscape(&pdev_.layout, pdev_.job.booklet);
  const std::string asked = "FlushPending 1;OffsetTransform 120 -40 " + std::to_string(landscape) + ";";
  struct Case {
    const char* what;
    std::function<void()> before;
    int32_t result;
    std::string calls;  // the doubles' log
    bool axisSent;
  } cases[] = {
      // A started page whose content is not open yet is opened for it.
      {"a page to open", [this] { pdev_.doc.state = kDocPageReady; }, 1, asked, true},
      {"its content open", [this] { pdev_.doc.state = kDocContentOpen; }, 1, asked, true},
      {"the page cannot open", [] {}, -1, "", false},
      {"pending drawing cannot be flushed",
       [this] {
         pdev_.doc.state = kDocPageReady;
         escDoubles().flush = -1;
       },
       -1, "FlushPending 1;", false},
      {"no transform",
       [this] {
         pdev_.doc.state = kDocPageReady;
         escDoubles().offset = -1;
       },
       -1, asked, false},
      {"the library refuses the axis",
       [this] {
         pdev_.doc.state = kDocPageReady;
         qrd_.fail("QR_SetAxis", 1, -1);
       },
       -1, asked, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The drawing state keeps the axis it last sent. Each case uses the same matrix, so without
    // the reset a later one would send nothing.
    ASSERT_EQ(drw_ResetDrawState(pdev_.drawState), 0);
    pdev_.doc.state = 0;
    escDoubles() = EscDoubles{};
    escDoubles().offsetMatrix = turned;
    qrd_.reset();
    c.before();
    // Two signed 32-bit values, low byte first: 0x78 is 120, and 0xFFFFFFD8 is -40. This also
    // shows that a negative origin keeps its sign.
    const Bytes origin = {120, 0, 0, 0, 0xD8, 0xFF, 0xFF, 0xFF};  // (120, -40)
    Bytes in = origin;
    EXPECT_EQ(static_cast<int32_t>(ddi_Escape(&surface_, VESC_SETPAGEORIGIN, 8, in.data(), 0, nullptr)), c.result);
    std::string calls;
    for (const std::string& l : escDoubles().calls) calls += l + ";";
    EXPECT_EQ(calls, c.calls);
    const auto axes = qrd_.Calls("QR_SetAxis");
    // axisSent tells whether the call went out, not whether it worked: in the last case the
    // library receives the axis and refuses it, and the escape answers -1.
    ASSERT_EQ(axes.size(), c.axisSent ? 1u : 0u);
    EXPECT_EQ(Sent(), c.axisSent ? "QR_SetAxis;" : "");
    if (!c.axisSent) continue;
    const std::vector<std::string> w = Words(axes[0]);
    ASSERT_GE(w.size(), 8u);
    const float sent[6] = {RealOf(w[2]), RealOf(w[3]), RealOf(w[4]), RealOf(w[5]), RealOf(w[6]), RealOf(w[7])};
    EXPECT_EQ((std::vector<float>(sent, sent + 6)), (std::vector<float>{0, -1, 1, 0, 5, 6}));
  }

  // An axis the library refused goes again; once it has it, the same
  // origin sends nothing more.
  ASSERT_EQ(drw_ResetDrawState(pdev_.drawState), 0);
  escDoubles() = EscDoubles{};
  escDoubles().offsetMatrix = turned;
  qrd_.reset();
  qrd_.fail("QR_SetAxis", 1, -1);
  Bytes in = {1, 0, 0, 0, 2, 0, 0, 0};
  const auto origin = [&] {
    return static_cast<int32_t>(ddi_Escape(&surface_, VESC_SETPAGEORIGIN, 8, in.data(), 0, nullptr));
  };
  EXPECT_EQ(origin(), -1);
  EXPECT_EQ(origin(), 1);
  EXPECT_EQ(origin(), 1);
  // Three requests make two calls: the first is refused, the second is sent again and accepted,
  // and the third is answered from the drawing state.
  EXPECT_EQ(qrd_.Calls("QR_SetAxis").size(), 2u);
}

// ---- the private feature table ------------------------------------------------------------

TEST_F(EscImage, FeatureTableAnswersByVersionModelAndSettings) {
  // Result 0 means available and -1 not. The cases put the version just outside both ends,
  // 0x2FFFFFF and 0x3010001, then vary one condition at a time. Setting 0x101 has low byte 1 and
  // still switches page mode off. For the layout feature, 799 is 0x31F, and without 0xC it is
  // 0x313, or 787.
  PRIVESC& priv = *pdev_.privateEscapes;
  struct Case {
    const char* what;
    uint16_t feature;
    uint32_t version, modelFlag, value4103;
    int32_t pageModeOff, noIcm;
    uint32_t trailerOff;
    int result;
    uint32_t flags;
  } cases[] = {
      {"page mode on the older version", 4355, 0x3000000, 1, 1, 0, 0, 0, -1, 0},
      {"page mode on the newer version", 4355, 0x3010000, 1, 1, 0, 0, 0, 0, 31},
      {"page mode switched off by the setting", 4355, 0x3010000, 1, 1, 1, 0, 0, -1, 0},
      {"page mode setting read as a byte", 4355, 0x3010000, 1, 1, 0x101, 0, 0, -1, 0},
      {"page mode on a model without the flag", 4355, 0x3010000, 0, 1, 0, 0, 0, -1, 0},
      {"page mode off in the trailer", 4355, 0x3010000, 1, 1, 0, 0, 1, -1, 0},
      {"a version above the range", 4353, 0x3010001, 1, 1, 0, 0, 0, -1, 0},
      {"a version below the range", 4353, 0x2FFFFFF, 1, 1, 0, 0, 0, -1, 0},
      {"the gateway", 4353, 0x3000000, 0, 0, 0, 0, 0, 0, 15},
      {"layout with 4103 set", 4356, 0x3000000, 0, 1, 0, 0, 0, 0, 799},
      {"layout without 4103 loses 0xC", 4356, 0x3000000, 0, 0, 0, 0, 0, 0, 799 & ~0xCu},
      {"images", 4354, 0x3000000, 0, 0, 0, 0, 0, 0, 0},
      {"images refused when colour matching is off", 4354, 0x3000000, 0, 0, 0, 1, 0, -1, 0},
      {"the last entry", 4359, 0x3000000, 0, 0, 0, 0, 0, 0, 0},
      {"a code not in the table", 4360, 0x3000000, 0, 0, 0, 0, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets all six inputs, so nothing carries over from the one before it.
    priv.devmodeVersion = c.version;
    priv.modelFlag = c.modelFlag;
    priv.value4103 = c.value4103;
    settings_.Set(5202, c.pageModeOff);
    settings_.Set(1333, c.noIcm);
    pdev_.trailer.feature4355Off = c.trailerOff;
    ESC_FEATURE f{};
    EXPECT_EQ(esc_FeatureAvailable(&pdev_, c.feature, &f), c.result);
    // The copy of the entry is checked just for available features; a refusal promises nothing
    // about its contents.
    if (c.result == 0) {
      EXPECT_EQ(f.feature, c.feature);
      EXPECT_EQ(f.flags, c.flags);
    }
  }
  // The flags the query answers are the copy's, the table unchanged.
  priv.devmodeVersion = 0x3000000;
  priv.value4103 = 0;
  settings_.Set(5202, 0);
  settings_.Set(1333, 0);
  Bytes answer(18, 0);
  // The feature code is in the last two bytes, low byte first: 0x1104 is 4356. The first four
  // bytes hold 8, the query's own length.
  Bytes query = {8, 0, 0, 0, 3, 0, 0x04, 0x11};  // feature 4356
  ASSERT_EQ(static_cast<int32_t>(ddi_Escape(&surface_, VESC_PRIVINFO, 8, query.data(), 18, answer.data())), 1);
  ESC_FEATURE got{};
  ASSERT_TRUE(esc_ReadFeatureAnswer(answer.data(), answer.size(), &got));
  EXPECT_EQ(got.escape, 4212);
  EXPECT_EQ(got.flags, 799u & ~0xCu);
  EXPECT_EQ(got.word1, 139u);
  // The query cleared 0xC in its answer. The shared table must still hold the full 799, or a later
  // query with 4103 set would get too few flags.
  EXPECT_EQ(kEscFeatures[3].flags, 799u);
}

}  // namespace
