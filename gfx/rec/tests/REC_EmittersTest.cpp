// The emitters: which modes run and which record, and the recorded bytes
// read back by a reader of the store's layouts of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gfx/rec/REC_Emitters.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"

namespace {

// Reads stored commands into words, from the layouts alone.
class LayoutReader {
 public:
  // Takes the bytes by value, so the reader owns them and can be built straight from the temporary
  // that Record returns.
  explicit LayoutReader(std::vector<uint8_t> b) : b_(std::move(b)) {}
  bool AtEnd() const { return at_ >= b_.size(); }
  size_t Left() const { return b_.size() - at_; }
  // The bounds-checked at() throws when a record is shorter than its layout, so the test fails
  // there instead of reading past the end.
  uint32_t U8() { return b_.at(at_++); }
  uint32_t U16() {
    // The high byte is read in a statement of its own because the two operands of | may be
    // evaluated in either order. Stored 01 2C gives 300.
    const uint32_t high = U8();
    return high << 8 | U8();
  }
  // The cast through int16_t brings back the sign: stored FF FF is -1, not 65535.
  int32_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    const uint32_t high = U16();
    return high << 16 | U16();
  }
  float F32() {
    const uint32_t v = U32();
    float f;
    // Copies the bit pattern; a plain conversion would turn the stored integer into a number of
    // that size.
    std::memcpy(&f, &v, 4);
    return f;
  }
  std::string Real() {
    char t[32];
    // %g drops trailing zeros, so the expected texts read "1.5" or "2" without padding.
    std::snprintf(t, sizeof t, "%g", static_cast<double>(F32()));
    return t;
  }
  // n reals, space-separated, in stored order.
  std::string Reals(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i != 0 ? " " : "") + Real();
    return s;
  }
  std::string Hex(size_t n) {
    std::string s;
    char t[4];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(t, sizeof t, "%02x", U8());
      s += t;
    }
    return s;
  }
  std::string Colour() {
    // The space byte decides how many colour bytes follow: one for 3, three for 4. Any other space
    // consumes nothing more, which leaves the reader in front of the unread bytes.
    const uint32_t space = U8();
    if (space == 3) return "grey:" + Hex(1);
    if (space == 4) return "rgb:" + Hex(3);
    return "space" + std::to_string(space);
  }
  std::string Opcode() {
    std::string s;
    s += static_cast<char>(U8());
    s += static_cast<char>(U8());
    return s;
  }

 private:
  std::vector<uint8_t> b_;
  size_t at_ = 0;
};

std::string N(uint32_t v) { return std::to_string(v); }

class RecEmit : public CmdFixture {
 protected:
  void SetUp() override {
    CmdFixture::SetUp();
    // rlb_Setup refuses an output of 0, so the field can be cleared only after it has succeeded.
    ASSERT_EQ(0, rlb_Setup(&pdev_));
    ctx()->output = 0;
    // Forgets the calls logged during set-up, so that each test counts its own alone.
    qrd_.reset();
  }
  void TearDown() override {
    // Puts the context back to an empty buffer and run-only mode before the base fixture takes it
    // down, whatever a test left behind.
    ctx()->bufferFill = 0;
    ctx()->mode = 1;
    CmdFixture::TearDown();
  }
  // What one call records (mode 3 keeps small commands in the buffer).
  std::vector<uint8_t> Record(const std::function<int()>& call, int expected = 0) {
    // Mode 3 records without running, and the emptied buffer makes the copied bytes those of this
    // call alone. The mode stays 3 afterwards, so a test that wants a command to run must set it
    // again.
    ctx()->mode = 3;
    ctx()->bufferFill = 0;
    EXPECT_EQ(expected, call());
    // Copied before the fill is reset, so the result stays valid while later calls reuse the
    // buffer.
    std::vector<uint8_t> out(ctx()->buffer, ctx()->buffer + ctx()->bufferFill);
    ctx()->bufferFill = 0;
    return out;
  }
};

// Running shows in the library's call log and recording in the buffer fill. The 6 bytes are two of
// opcode and four for the real width.
TEST_F(RecEmit, ModesRunRecordOrDoNeither) {
  const struct {
    uint16_t mode;
    bool runs, records;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true},
               {3, false, true},  {4, true, true},  {5, false, false}};
  for (const auto& k : cases) {
    qrd_.reset();
    ctx()->mode = k.mode;
    ctx()->bufferFill = 0;
    EXPECT_EQ(0, rec_SetLineWidthR(ctx(), 2.5f)) << k.mode;
    EXPECT_EQ(k.runs ? 1u : 0u, qrd_.Calls("QR_SetLineWidth").size()) << k.mode;
    EXPECT_EQ(k.records ? 6u : 0u, ctx()->bufferFill) << k.mode;
  }
  ctx()->bufferFill = 0;
}

// Mode 4 runs before it records, so a failing run has to return its error with the store
// untouched; otherwise a replay would contain a command that was never carried out.
TEST_F(RecEmit, AFailedRunRecordsNothing) {
  ctx()->mode = 4;
  ctx()->bufferFill = 0;
  qrd_.fail("QR_SetLineWidth", 1, -1);
  EXPECT_EQ(-1, rec_SetLineWidthR(ctx(), 2.5f));
  EXPECT_EQ(0u, ctx()->bufferFill);
  qrd_.fail("QR_ShowPage", 1, -1);
  EXPECT_EQ(-1, rec_ShowPage(ctx()));
  EXPECT_EQ(0u, ctx()->bufferFill);
  // The failure set up above is spent by the first call, so this one succeeds and records its bare
  // two-byte opcode.
  EXPECT_EQ(0, rec_ShowPage(ctx()));
  EXPECT_EQ(2u, ctx()->bufferFill);
}

TEST_F(RecEmit, LineTypesAndColours) {
  const int16_t dashes[] = {5, -7};
  // The integer form is opcode, type byte, 16-bit offset, count byte, then 16-bit dashes: 10 bytes
  // for two dashes.
  LayoutReader ah(Record([&] { return rec_SetLineTypeI(ctx(), 6, 3, 2, dashes); }));
  EXPECT_EQ("AH", ah.Opcode());
  EXPECT_EQ(6u, ah.U8());
  EXPECT_EQ(3, ah.S16());
  ASSERT_EQ(2u, ah.U8());
  EXPECT_EQ(5, ah.S16());
  EXPECT_EQ(-7, ah.S16());
  EXPECT_TRUE(ah.AtEnd());

  // Other line types keep only their type byte.
  EXPECT_EQ((std::vector<uint8_t>{'A', 'H', 2}), Record([&] { return rec_SetLineTypeI(ctx(), 2, 3, 0, nullptr); }));
  const float realDashes[] = {1.5f};
  LayoutReader lt(Record([&] { return rec_SetLineTypeR(ctx(), 6, 0.25f, 1, realDashes); }));
  EXPECT_EQ("Ah", lt.Opcode());
  EXPECT_EQ(6u, lt.U8());
  EXPECT_EQ("0.25", lt.Real());
  EXPECT_EQ(1u, lt.U8());
  EXPECT_EQ("1.5", lt.Real());

  LayoutReader am(Record([&] { return rec_SetSolidColor(ctx(), 1, 4, 0x112233); }));
  EXPECT_EQ("AM", am.Opcode());
  EXPECT_EQ(1u, am.U8());
  EXPECT_EQ("rgb:112233", am.Colour());
  EXPECT_TRUE(am.AtEnd());
  // Grey keeps only the lowest byte of the colour argument, so 0x1122AB is stored as AB.
  LayoutReader grey(Record([&] { return rec_SetSolidColor(ctx(), 2, 3, 0x1122AB); }));
  grey.Opcode();
  grey.U8();
  EXPECT_EQ("grey:ab", grey.Colour());
  EXPECT_TRUE(grey.AtEnd());
}

TEST_F(RecEmit, RefusedArgumentsWriteNothing) {
  // The dash count is stored in one byte, so 256 is the first count that does not fit.
  std::vector<int16_t> many(256, 1);
  const struct {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"unknown colour space", [&] { return rec_SetSolidColor(ctx(), 1, 5, 0); }},
      {"unknown hatch space", [&] { return rec_SetHatchPatternI(ctx(), 0, 0, 1, 9, 0, 0x11); }},
      {"256 dashes", [&] { return rec_SetLineTypeI(ctx(), 6, 0, 256, many.data()); }},
      {"resolution 0", [&] { return rec_SetPatternResolution(ctx(), 0, 0); }},
      {"glyph record under 8 bytes",
       [&] {
         // The length in bytes 4-7 reads 7, too short to cover even the eight bytes that contain
         // it.
         static const uint8_t glyph[8] = {0, 0, 0, 0, 7, 0, 0, 0};
         return rec_DrawDataFont(ctx(), 0, 0, 1, glyph);
       }},
  };
  for (const auto& k : cases) {
    // Mode 1 shows that the refusal comes before the library call, mode 3 that it comes before the
    // first stored byte.
    for (uint16_t mode : {1, 3}) {
      qrd_.reset();
      ctx()->mode = mode;
      ctx()->bufferFill = 0;
      EXPECT_EQ(-1, k.call()) << k.what;
      EXPECT_EQ(0u, ctx()->bufferFill) << k.what;
      EXPECT_EQ(0, qrd_.count()) << k.what;
    }
  }
}

TEST_F(RecEmit, PathsAreStoredAsTheLibraryGetsThem) {
  // In 28.4 fixed point a unit is 16, so 24, 32, -8 and 160 are stored as the reals 1.5, 2, -0.5
  // and 10.
  const int32_t fixed[] = {24, 32, -8, 160};
  LayoutReader bp(Record([&] { return rec_AddLinePathR(ctx(), 2, fixed); }));
  EXPECT_EQ("Bp", bp.Opcode());
  ASSERT_EQ(2u, bp.U16());
  EXPECT_EQ("1.5 2 -0.5 10", bp.Reals(4));
  EXPECT_TRUE(bp.AtEnd());

  // An empty path is still a command with count 0, and its null pointer is not read.
  EXPECT_EQ((std::vector<uint8_t>{'B', 'P', 0, 0}), Record([&] { return rec_AddLinePathI(ctx(), 0, nullptr); }));
  // Pixel coordinates arrive as 32-bit integers but take two bytes each in the store, high byte
  // first: -1 is FF FF and 300 is 01 2C.
  const int32_t pixels[] = {-1, 300};
  EXPECT_EQ((std::vector<uint8_t>{'B', 'P', 0, 1, 0xFF, 0xFF, 0x01, 0x2C}),
            Record([&] { return rec_AddLinePathI(ctx(), 1, pixels); }));

  // The real clip keeps left, bottom, right, top.
  LayoutReader ab(Record([&] { return rec_SetRectangleClipR(ctx(), 1, 2, 3, 4); }));
  EXPECT_EQ("Ab", ab.Opcode());
  EXPECT_EQ("1 4 3 2", ab.Reals(4));
}

TEST_F(RecEmit, GraphicsModePacksFillAndLine) {
  // Fill goes to bit 0 and line to bit 2 of the packed byte, so both set give 5. When run, the
  // library gets the two values separately.
  const struct {
    int fill, line;
    uint8_t packed;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 4}, {1, 1, 5}};
  for (const auto& k : cases) {
    EXPECT_EQ((std::vector<uint8_t>{'F', 'F', k.packed}), Record([&] { return rec_SetGraphicsMode(ctx(), k.fill, k.line); }));
    qrd_.reset();
    ctx()->mode = 1;
    EXPECT_EQ(0, rec_SetGraphicsMode(ctx(), k.fill, k.line));
    EXPECT_EQ("QR_SetGraphicsMode h fill=" + N(k.fill) + " line=" + N(k.line) + " -> 0", qrd_.Log().at(0));
  }
}

TEST_F(RecEmit, PatternsCarryTheBackgroundStateOfTheirTime) {
  // The background is kept as state and written at the end of each later pattern command. Flag 1
  // is stored as 2 (transparent) and flag 0 as 1 (opaque).
  ASSERT_EQ(0, rec_SetPatternBackground(ctx(), 7, 3, 1, 0x000080));
  const uint8_t rows[] = {0xAA, 0x55};
  LayoutReader ao(Record([&] { return rec_SetMaskPatternI(ctx(), 3, -4, 1, 4, 0xA0B0C0, 8, 2, rows); }));
  EXPECT_EQ("AO", ao.Opcode());
  EXPECT_EQ(3, ao.S16());
  EXPECT_EQ(-4, ao.S16());
  EXPECT_EQ(1u, ao.U8());
  EXPECT_EQ("rgb:a0b0c0", ao.Colour());
  EXPECT_EQ(1u, ao.U8()) << "polarity";
  EXPECT_EQ(8u, ao.U16());
  EXPECT_EQ(2u, ao.U16());
  EXPECT_EQ("aa55", ao.Hex(2));
  EXPECT_EQ(2u, ao.U8()) << "transparent";
  EXPECT_EQ("grey:80", ao.Colour());
  EXPECT_TRUE(ao.AtEnd());

  // Changes the state between two patterns, so the second record must show the new background and
  // nothing of the first.
  ASSERT_EQ(0, rec_SetPatternBackground(ctx(), 7, 4, 0, 0x123456));
  LayoutReader an(Record([&] { return rec_SetHatchPatternR(ctx(), 1.5f, 2, 1, 3, 0x44, 0x13); }));
  EXPECT_EQ("An", an.Opcode());
  EXPECT_EQ("1.5 2", an.Reals(2));
  EXPECT_EQ(1u, an.U8());
  EXPECT_EQ("grey:44", an.Colour());
  EXPECT_EQ(0x13u, an.U8());
  EXPECT_EQ(1u, an.U8()) << "opaque";
  EXPECT_EQ("rgb:123456", an.Colour());
  EXPECT_TRUE(an.AtEnd());
}

// Gives the fields mostly different values, so that swapped ones show up in the bytes. Fields not
// set here stay zero. The 18 data bytes are 2 by 3 pixels of three 8-bit colours.
CMDIMAGE TestImage(int32_t method) {
  CMDIMAGE m{};
  m.x = 1;
  m.y = 2;
  m.a = 3;
  m.d = 4;
  m.width = 2;
  m.height = 3;
  m.maskFlag = 2;
  m.polarity = 1;
  m.maskSize = 3;
  m.sourceFlag = 2;
  m.colorSpace = 4;
  m.order = 1;
  m.imageDataDepth = 8;
  m.compressionMethod = method;
  m.imageSize = 18;
  return m;
}

TEST_F(RecEmit, ImageHeaderInOneStepOrWithItsTail) {
  const CMDIMAGE plain = TestImage(1);
  const std::vector<uint8_t> single = Record([&] { return rec_DrawImage(ctx(), &plain); });
  LayoutReader cq(single);
  EXPECT_EQ("Cq", cq.Opcode());
  // The zeros are the matrix and offset fields that TestImage leaves unset; only x, y, a and d
  // have values.
  EXPECT_EQ("1 2 3 0 0 4 0 0", cq.Reals(8));
  EXPECT_EQ(2u, cq.U16());
  EXPECT_EQ(3u, cq.U16());
  EXPECT_EQ(2u, cq.U8());
  EXPECT_EQ(1u, cq.U8());
  EXPECT_EQ(3u, cq.U32());
  EXPECT_EQ(2u, cq.U8());
  EXPECT_EQ(4u, cq.U8()) << "colour space";
  EXPECT_EQ(1u, cq.U8());
  EXPECT_EQ(8u, cq.U8());
  EXPECT_EQ(1u, cq.U8());
  EXPECT_EQ(18u, cq.U32());
  EXPECT_TRUE(cq.AtEnd());

  // Another method: the first step stops at the image byte and the tail
  // completes the same header.
  const CMDIMAGE other = TestImage(5);
  std::vector<uint8_t> head = Record([&] { return rec_DrawImage(ctx(), &other); });
  // The missing 8 bytes are colour space, order, depth and method at one byte each, plus the
  // four-byte image size.
  EXPECT_EQ(single.size() - 8, head.size());
  const std::vector<uint8_t> tail = Record([&] { return rec_DrawImageTail(ctx(), &other); });
  head.insert(head.end(), tail.begin(), tail.end());
  std::vector<uint8_t> expected = single;
  // The method byte stands just before the four-byte size, hence fifth from the end. It is the
  // only difference between the two headers.
  expected[single.size() - 5] = 5;
  EXPECT_EQ(expected, head);

  // Indexed colours carry their palette.
  CMDIMAGE indexed = TestImage(1);
  const uint8_t palette[] = {1, 2, 3, 4, 5, 6};
  indexed.colorSpace = 11;
  indexed.colorDepth = 8;
  indexed.paletteEntries = 2;
  indexed.paletteByteSize = 6;
  indexed.palette = palette;
  const std::vector<uint8_t> withPalette = Record([&] { return rec_DrawImageTail(ctx(), &indexed); });
  LayoutReader t(withPalette);
  EXPECT_EQ(11u, t.U8());
  EXPECT_EQ(8u, t.U8());
  EXPECT_EQ(2u, t.U16());
  EXPECT_EQ(6u, t.U16());
  EXPECT_EQ("010203040506", t.Hex(6));
  // After the palette come order, depth, method and size: the usual 8-byte tail less the colour
  // space already read.
  EXPECT_EQ(7u, t.Left());

  // The tail has no command of its own.
  ctx()->mode = 1;
  qrd_.reset();
  EXPECT_EQ(0, rec_DrawImageTail(ctx(), &other));
  EXPECT_EQ(0, qrd_.count());
}

TEST_F(RecEmit, JobTextIsRecordedRawAfterItsHead) {
  // Eight head bytes, with the text length 5 in the second four, then the text; 13 is the total of
  // both. Only the text is recorded, without an opcode. The alignment is needed because the array
  // is read as a QR_ByteBlock.
  alignas(4) uint8_t raw[8 + 5] = {0, 0, 0, 0, 5, 0, 0, 0, 'H', 'e', 'l', 'l', 'o'};
  const auto* block = reinterpret_cast<const QR_ByteBlock*>(raw);
  EXPECT_EQ((std::vector<uint8_t>{'H', 'e', 'l', 'l', 'o'}), Record([&] { return rec_JobHeaderTrailer(ctx(), block, 13, 1); }));
}

TEST_F(RecEmit, GlyphRecordKeepsItsOwnByteOrder) {
  // The record's length, 10, counts its own first eight bytes and the two after them. These bytes
  // are stored unchanged, so the length stays little-endian while the tag before it is stored high
  // byte first.
  const uint8_t glyph[10] = {9, 8, 7, 6, 10, 0, 0, 0, 0xEE, 0xFF};
  LayoutReader de(Record([&] { return rec_DrawDataFontAtPoint(ctx(), 3, -2, 0x01020304, glyph); }));
  EXPECT_EQ("DE", de.Opcode());
  // The integer position is stored as two reals, unlike the 16-bit coordinates of the integer path
  // commands.
  EXPECT_EQ("3 -2", de.Reals(2));
  EXPECT_EQ(0x01020304u, de.U32());
  EXPECT_EQ("090807060a000000eeff", de.Hex(10));
  EXPECT_TRUE(de.AtEnd());
}

}  // namespace
