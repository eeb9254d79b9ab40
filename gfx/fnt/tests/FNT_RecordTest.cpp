// Device fonts built from font records that the model-file generator wrote:
// the engine's metrics by the records' fields, the simulations read back
// through their offsets, the single-byte widths and the width tables, and
// records cut short or lying about their tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/fnt/FNT_DeviceFont.h"
#include "gfx/fnt/tests/FNT_TestFonts.h"
#include "platform/codepage/CodePage.h"

namespace {

// Builds device fonts from font records that the model-file generator wrote and checks what comes
// out, then feeds the builder and the width reader damaged copies. The fixture reads six records
// into byte vectors; a test passes one to Build and inspects the DEVFONT through its metrics, its
// width table, its width reader or its kerning pairs. The fonts come out of a heap that belongs to
// the fixture, so no test frees one itself. Expected characters and widths depend on code page
// 1252, which has to be set before a font is built.
struct HeapDeleter {
  void operator()(PDEV_HEAP* h) const { pdh_Destroy(h); }
};

class FntRecords : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests index records_ without
  // checking its size.
  void SetUp() override {
    CP_SetAnsiCodePage(1252);
    ASSERT_TRUE(file_.ok());
    // Record numbers start at 1 and the vector at 0: records_[0] is record 1 (Vor Mono),
    // records_[3] record 4 (Vor Sans) and records_[4] record 5 (Vor Mincho).
    for (uint16_t n = 1; n <= 6; ++n) records_.push_back(file_.Record(n));
    // Record returns an empty vector when the number is absent or cannot be read, so a gap in the
    // fixture text shows up here and not as a refused build later.
    for (const auto& r : records_) ASSERT_FALSE(r.empty());
  }
  // The code page is not part of the fixture object and would otherwise carry over into whichever
  // test runs next.
  void TearDown() override { CP_SetAnsiCodePage(0); }
  // Passes the vector's own length, so a shortened copy is announced with its true size. A null
  // result means the record was refused.
  DEVFONT* Build(const std::vector<uint8_t>& r) {
    return fnt_BuildDeviceFont(heap_.get(), r.data(), static_cast<uint32_t>(r.size()));
  }

  FntRecordFile file_{FNT_FixtureText("fonts.txt")};
  std::vector<std::vector<uint8_t>> records_;
  std::unique_ptr<PDEV_HEAP, HeapDeleter> heap_{pdh_Create(4096)};
};

// Takes one of the dpwsz offsets of the metrics. Returning a string makes EXPECT_EQ compare the
// characters and not two addresses.
std::u16string Text(const IFIMETRICS* ifi, PTRDIFF dp) { return GDI_IfiText(ifi, dp); }

TEST_F(FntRecords, EngineMetricsFollowTheRecordFields) {
  DEVFONT* mono = Build(records_[0]);
  DEVFONT* sans = Build(records_[3]);
  DEVFONT* mincho = Build(records_[4]);
  ASSERT_NE(mono, nullptr);
  ASSERT_NE(sans, nullptr);
  ASSERT_NE(mincho, nullptr);
  const IFIMETRICS& m = *fnt_FontIfi(mono);
  const IFIMETRICS& s = *fnt_FontIfi(sans);
  const IFIMETRICS& j = *fnt_FontIfi(mincho);
  struct Field {
    const char* what;
    long got, want;
  };
  // Flag words are cast because a braced list allows no narrowing to long. A caret is packed into
  // one number as x * 10 + y: 12 reads as x 1, y 2, and the upright 1 as x 0, y 1.
  const Field fields[] = {
      // Vor Mono: fixed pitch, modern, weight 0, no extents.
      {"mono weight 0 -> 400", m.usWinWeight, 400},
      {"mono pitch and family", m.jWinPitchAndFamily, 0x31},
      {"mono fixed-pitch info", static_cast<long>(m.flInfo), 0x483010},
      {"mono selection", m.fsSelection, 0},
      {"mono type", m.fsType, 2},
      {"mono em", m.fwdUnitsPerEm, 1000},
      {"mono lowest ppem", m.fwdLowestPPEm, 4},
      {"mono ascender", m.fwdWinAscender, 800},
      {"mono typo ascender", m.fwdTypoAscender, 800},
      {"mono win descender", m.fwdWinDescender, 400},
      {"mono mac descender", m.fwdMacDescender, -400},
      {"mono line gap", m.fwdTypoLineGap, 50},
      {"mono average", m.fwdAveCharWidth, 600},
      {"mono subscript size", m.fwdSubscriptYSize, 300},
      {"mono subscript offset", m.fwdSubscriptYOffset, 100},
      {"mono superscript size", m.fwdSuperscriptYSize, 310},
      {"mono superscript offset", m.fwdSuperscriptYOffset, 350},
      {"mono underscore", m.fwdUnderscorePosition, -25},
      {"mono strikeout above 880 / 4", m.fwdStrikeoutPosition, 225},
      {"mono strikeout size", m.fwdStrikeoutSize, 40},
      {"mono cap height", m.fwdCapHeight, 700},
      {"mono default char", m.chDefaultChar, 32},
      {"mono last unicode of 1252", m.wcLastChar, 0x2122},
      {"mono aspect x", m.ptlAspect.x, 300},
      {"mono aspect y", m.ptlAspect.y, 600},
      {"mono caret", m.ptlCaret.x * 10 + m.ptlCaret.y, 1},
      {"mono box bottom", m.rclFontBox.bottom, -400},
      {"mono box right", m.rclFontBox.right, 600},
      {"mono panose family", m.panose.bFamilyType, 1},
      {"mono panose weight", m.panose.bWeight, 5},
      {"mono panose proportion", m.panose.bProportion, 9},
      // Vor Sans: swiss, variable, weight 1200, average 0 over 500 and 600.
      {"sans weight 1200 -> 400", s.usWinWeight, 400},
      {"sans pitch and family", s.jWinPitchAndFamily, 0x22},
      {"sans info", static_cast<long>(s.flInfo), 0x82010},
      {"sans underline and strikeout", s.fsSelection, 0x12},
      {"sans average of 500 and 600", s.fwdAveCharWidth, 550},
      {"sans maximum", s.fwdMaxCharInc, 700},
      {"sans no negative line gap", s.fwdMacLineGap, 0},
      {"sans strikeout / 2", s.fwdStrikeoutPosition, 300},
      {"sans slant", s.lItalicAngle, 200},
      {"sans slanted caret", s.ptlCaret.x * 10 + s.ptlCaret.y, 12},
      {"sans default char", s.chDefaultChar, 'B'},
      {"sans break char", s.chBreakChar, 'A'},
      {"sans panose proportion", s.panose.bProportion, 0},
      {"sans kerning pairs", static_cast<long>(s.cKerningPairs), 4},
      // Vor Mincho: Shift-JIS, fixed pitch.
      {"mincho double-byte fixed pitch", static_cast<long>(j.flInfo), 0x10482010},
      {"mincho default char", j.chDefaultChar, 0xA5},
      {"mincho default unicode", j.wcDefaultChar, 0xFF65},
      {"mincho break", j.wcBreakChar, 0x20},
      {"mincho last unicode", j.wcLastChar, 0xFFE5},
      {"mincho descender", j.fwdWinDescender, 140},
  };
  for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.what;
  // The vendor id is four characters without a terminator, hence a comparison of exactly four
  // bytes.
  EXPECT_EQ(std::memcmp(m.achVendId, "Unkn", 4), 0);
  EXPECT_EQ(Text(&s, s.dpwszFaceName), u"Vor Sans");
  EXPECT_EQ(Text(&s, s.dpwszFamilyName), u"Vor Sans");
  EXPECT_EQ(Text(&s, s.dpwszStyleName), u"");
  EXPECT_EQ(Text(&s, s.dpwszUniqueName), u"");
  EXPECT_EQ(mono->version, kDevFontVersion);
  EXPECT_EQ(mono->etm.etmCapHeight, 700);
  // The names and simulations lie inside the block the engine copies.
  for (const IFIMETRICS* ifi : {&m, &s, &j}) {
    // Equality, not a mere bound: the FONTSIM and its three FONTDIFFs must end the block exactly,
    // so adding anything behind them or padding the block breaks this check.
    EXPECT_EQ(ifi->dpFontSim + static_cast<PTRDIFF>(sizeof(FONTSIM) + 3 * sizeof(FONTDIFF)),
              static_cast<PTRDIFF>(ifi->cjThis));
    EXPECT_LT(ifi->dpwszFamilyName, ifi->dpFontSim);
  }
}

TEST_F(FntRecords, SimulatedFacesAreBoldItalicAndBoth) {
  DEVFONT* sans = Build(records_[3]);
  ASSERT_NE(sans, nullptr);
  const IFIMETRICS* ifi = fnt_FontIfi(sans);
  // Offsets are nested: dpFontSim counts from the start of the metrics, whereas dpBold, dpItalic
  // and dpBoldItalic count from the FONTSIM.
  const auto* sim = reinterpret_cast<const FONTSIM*>(reinterpret_cast<const uint8_t*>(ifi) + ifi->dpFontSim);
  struct Want {
    PTRDIFF at;
    int weightByte, winWeight, selection, average, maximum, caretX, caretY;
  };
  // Measured against the plain face (selection 0x12, average 550, maximum 700, caret 1, 2): bold
  // adds 0x20 to the selection and one unit to both widths, giving 0x32, 551 and 701. Italic adds
  // 0x01 and moves the caret to 1, 3. The third face has both changes.
  const Want faces[] = {{sim->dpBold, 6, 700, 0x32, 551, 701, 1, 2},
                        {sim->dpItalic, 5, 400, 0x13, 550, 700, 1, 3},
                        {sim->dpBoldItalic, 6, 700, 0x33, 551, 701, 1, 3}};
  for (const Want& w : faces) {
    FONTDIFF d;
    // Copied out bytewise, so the check does not rely on the FONTDIFF being aligned at its offset.
    std::memcpy(&d, reinterpret_cast<const uint8_t*>(sim) + w.at, sizeof d);
    EXPECT_EQ(d.bWeight, w.weightByte);
    EXPECT_EQ(d.usWinWeight, w.winWeight);
    EXPECT_EQ(d.fsSelection, w.selection);
    EXPECT_EQ(d.fwdAveCharWidth, w.average);
    EXPECT_EQ(d.fwdMaxCharInc, w.maximum);
    EXPECT_EQ(d.ptlCaret.x, w.caretX);
    EXPECT_EQ(d.ptlCaret.y, w.caretY);
  }
}

TEST_F(FntRecords, SingleByteWidthsAndTheWidthTables) {
  DEVFONT* mono = Build(records_[0]);
  DEVFONT* sans = Build(records_[3]);
  DEVFONT* mincho = Build(records_[4]);
  ASSERT_NE(sans, nullptr);
  // Without an extent table the maximum, halved for Shift-JIS; with one,
  // the default character's width where the record has none.
  EXPECT_EQ(mono->widths[0], 600);
  EXPECT_EQ(mono->widths[255], 600);
  EXPECT_EQ(mincho->widths[0x41], 500);
  EXPECT_EQ(sans->widths[65], 500);
  EXPECT_EQ(sans->widths[66], 600);
  // The default character of this font is 'B', 600 units wide, so codes 0 and 200 read 600.
  EXPECT_EQ(sans->widths[0], 600);
  EXPECT_EQ(sans->widths[200], 600);
  struct Case {
    uint16_t code;
    int16_t width;
  };
  const Case cases[] = {
      {65, 500},     {66, 600},     {64, -1},      // outside the extents, in no table
      {0x100, 610},  {0x200, 620},                 // the pair table's first and last
      {0x150, 640},                                // no width in the pairs: the range
      {0x300, 630},  {0x30F, 630},  {0x310, -1},   // a range's ends
      {0x400, 650},  {0x401, 651},  {0x402, -1},   // a range array, its last without width
      {0xFFFF, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(fnt_CharWidth(&sans->reader, c.code), c.width) << std::hex << c.code;
  // A code without a width gives -1 and leaves this flag alone; the flag is for reads that leave
  // the record.
  EXPECT_EQ(sans->reader.failed, 0u);
  EXPECT_EQ(fnt_CharWidth(&mono->reader, 65), -1) << "no extent table";
  // The reader answers -1 for 0x402, and the glyph width falls back to the average, (500 + 600) /
  // 2 = 550.
  EXPECT_EQ(fnt_GlyphWidth(sans, 0x402), 550) << "the average stands in";
}

TEST(FntWidthReader, OnePairTableAndReadsPastTheRecord) {
  FntRecordFile file(FNT_RecordLine(1, "first 32 last 33 extents [ 300 300 ] extended { pairs [ { 65 600 } ] }"));
  ASSERT_TRUE(file.ok());
  std::vector<uint8_t> r = file.Record(1);
  // Checked before the subtractions below, which are unsigned and would wrap for an empty record.
  ASSERT_GT(r.size(), kFntRecordMinSize);
  FNT_WIDTHREADER reader;
  // The reader starts at the header, not at the record's first byte, so pointer and size both move
  // by kFntHeaderAt.
  ASSERT_EQ(fnt_WidthReaderInit(r.data() + kFntHeaderAt, &reader, static_cast<uint32_t>(r.size() - kFntHeaderAt)), 0);
  // With a single pair the table's first entry is also its last; 64 and 66 then probe the search
  // just below and just above it.
  EXPECT_EQ(fnt_CharWidth(&reader, 65), 600);
  EXPECT_EQ(fnt_CharWidth(&reader, 64), -1);
  EXPECT_EQ(fnt_CharWidth(&reader, 66), -1);
  EXPECT_EQ(reader.failed, 0u);
  // The pair's width is the record's last word: one byte short, it reads 0.
  std::vector<uint8_t> cut(r.begin(), r.end() - 1);
  ASSERT_EQ(fnt_WidthReaderInit(cut.data() + kFntHeaderAt, &reader, static_cast<uint32_t>(cut.size() - kFntHeaderAt)),
            0);
  // Initialising accepts the cut record, and the damage appears only on reading. The 0 here is
  // therefore no real width, and failed has to be looked at to tell.
  EXPECT_EQ(fnt_CharWidth(&reader, 65), 0);
  EXPECT_EQ(reader.failed, 1u);
  EXPECT_EQ(fnt_WidthReaderInit(nullptr, &reader, 10), -1);
  EXPECT_EQ(fnt_WidthReaderInit(r.data(), nullptr, 10), -1);
}

TEST_F(FntRecords, KerningPairsInUnicodeEndWithAZeroEntry) {
  DEVFONT* sans = Build(records_[3]);
  ASSERT_NE(sans, nullptr);
  const FD_KERNINGPAIR* k = fnt_FontKernPairs(sans);
  ASSERT_NE(k, nullptr);
  // The count leaves out the closing zero entry. It must be fatal, because the loop below reads
  // four pairs and that entry, five in all.
  ASSERT_EQ(sans->kernCount, 4u);
  // 0x80 is the euro sign in 1252; the pair with 0x81, which 1252 leaves
  // undefined, can never occur and is not there.
  const FD_KERNINGPAIR want[] = {{u'A', u'B', -50}, {u'B', u'A', -30}, {0x20AC, u'A', -20}, {u'A', u'A', 10}, {0, 0, 0}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(k[i].wcFirst, want[i].wcFirst) << i;
    EXPECT_EQ(k[i].wcSecond, want[i].wcSecond) << i;
    EXPECT_EQ(k[i].fwdKern, want[i].fwdKern) << i;
  }
  EXPECT_EQ(fnt_FontKernPairs(Build(records_[0])), nullptr);
}

// Every record cut at every length is refused whole, and the width reader
// over the cut record stays inside it (the sanitizer build watches).
TEST_F(FntRecords, RecordsCutShortAreRefused) {
  for (size_t n = 0; n < records_.size(); ++n) {
    const std::vector<uint8_t>& whole = records_[n];
    // The whole record has to build first, or the refusals that follow would prove nothing.
    ASSERT_NE(Build(whole), nullptr) << n;
    for (size_t length = 0; length < whole.size(); ++length) {
      // Each cut gets a vector of its own size, so a read past its end leaves the allocation and
      // does not land in the rest of the record.
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
      EXPECT_EQ(fnt_BuildDeviceFont(heap_.get(), cut.data(), static_cast<uint32_t>(length)), nullptr)
          << "record " << n + 1 << " cut to " << length;
      // A shorter cut would make the size below wrap to a huge number. A cut of exactly
      // kFntHeaderAt bytes goes on, with size 0.
      if (length < kFntHeaderAt) continue;
      FNT_WIDTHREADER reader;
      ASSERT_EQ(fnt_WidthReaderInit(cut.data() + kFntHeaderAt, &reader, static_cast<uint32_t>(length - kFntHeaderAt)),
                0);
      // Runs past the fixture's highest table codes, 0x400 to 0x402, so the lookups go through the
      // tables as well as the extents. The widths are ignored; only where the reads go matters.
      for (uint32_t code = 0; code < 0x410; ++code) fnt_CharWidth(&reader, static_cast<uint16_t>(code));
    }
  }
}

// The record's own offsets, read from its header as the format lays it out.
uint32_t At32(const std::vector<uint8_t>& r, size_t at) {
  // Little-endian: bytes 01 02 00 00 give 0x201. The top byte is widened to unsigned first, since
  // shifting it as an int could reach the sign bit.
  return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
}
void Put16(std::vector<uint8_t>& r, size_t at, uint32_t v) {
  r[at] = static_cast<uint8_t>(v);
  r[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& r, size_t at, uint32_t v) {
  // Put16 keeps only the low 16 bits, so v can be passed whole: 0x12345678 is stored as 78 56 34
  // 12.
  Put16(r, at, v);
  Put16(r, at + 2, v >> 16);
}

TEST_F(FntRecords, OffsetsAndCountsOutsideTheRecordAreRefused) {
  const std::vector<uint8_t>& sans = records_[3];
  // Offsets in the record count from the header, so this is the first offset past the end.
  const uint32_t limit = static_cast<uint32_t>(sans.size() - kFntHeaderAt);
  // Position 83 counts from the record's start, but the offset stored there counts from the
  // header, hence the addition. The same holds for the tables found through the extended block.
  const size_t ext = kFntHeaderAt + At32(sans, 83);
  const size_t ranges = kFntHeaderAt + At32(sans, ext + 6), arrays = kFntHeaderAt + At32(sans, ext + 10),
               pairs = kFntHeaderAt + At32(sans, ext + 14), kerning = kFntHeaderAt + At32(sans, 71);
  struct Lie {
    const char* what;
    size_t at;
    int bytes;
    uint32_t value;
  };
  // Offsets near 0xFFFFFFFF wrap to small numbers once a size is added, so a bounds check that
  // adds first would let them through. Others miss narrowly: extents at limit - 3 leave three
  // bytes where two characters need four, and kerning at limit - 1 leaves one byte for a two-byte
  // count.
  const Lie lies[] = {
      {"names past the end", 45, 4, limit},
      {"names wrapping", 45, 4, 0xFFFFFFFF},
      {"metrics one byte short", 59, 4, limit - 51},
      {"extents one byte short", 63, 4, limit - 3},
      {"kerning count", kerning, 2, 0xFFFF},
      {"kerning past the end", 71, 4, limit - 1},
      {"extended block wrapping", 83, 4, 0xFFFFFFFE},
      {"range count", ranges, 2, 0xFFFF},
      {"range table past the end", ext + 6, 4, limit},
      {"range-array count", arrays + 4, 2, 0xFFFF},
      {"range array backwards", arrays + 6, 2, 0x403},
      {"range array's widths wrapping", arrays + 10, 4, 0xFFFFFFFF},
      {"pair count", pairs, 2, 0xFFFF},
      {"pair table wrapping", ext + 14, 4, 0xFFFFFFFD},
      {"last character before the first", 35, 1, 67},
  };
  ASSERT_NE(Build(sans), nullptr);
  for (const Lie& l : lies) {
    // Every lie goes into a fresh copy, so a refusal is due to that one field alone.
    std::vector<uint8_t> r = sans;
    if (l.bytes == 1) r[l.at] = static_cast<uint8_t>(l.value);
    if (l.bytes == 2) Put16(r, l.at, l.value);
    if (l.bytes == 4) Put32(r, l.at, l.value);
    EXPECT_EQ(Build(r), nullptr) << l.what;
  }
}

}  // namespace
