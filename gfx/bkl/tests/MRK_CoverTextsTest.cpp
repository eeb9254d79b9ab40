// The cover page's blocks read back by the command reader written from the
// commands' table: the text block with the model's cover fonts at the
// device resolutions, the named form of DDMID 1830 and the cover file, and
// what the cover writers put into a spooler job.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/bkl/MRK_CoverFiles.h"
#include "gfx/bkl/MRK_CoverTexts.h"
#include "gfx/bkl/SEQ_CoverWrite.h"
#include "gfx/bkl/tests/MRK_CoverReader.h"
#include "gfx/bkl/tests/MRK_CoverTestPrinter.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

constexpr int32_t kResX = 600, kResY = 1200;

SYS_MARK_TEXT Item(uint16_t x, uint16_t y, uint16_t size, uint16_t kind, const std::u16string& text) {
  SYS_MARK_TEXT t{};
  t.x = x;
  t.y = y;
  t.size = size;
  t.fontKind = kind;
  std::memcpy(t.text, text.data(), std::min(text.size(), kSysMarkTextChars) * sizeof(char16_t));
  return t;
}

float Advance(int width, uint16_t size) { return static_cast<float>(width * double(kResX) * size / 720.0 / 1000.0); }

class MrkCoverTexts : public CoverPrinterTest {
 public:
  void SetUp() override {
    CoverPrinterTest::SetUp();
    ASSERT_NE(Pdev(), nullptr);
    for (int slot = 0; slot < 2; ++slot) ASSERT_EQ(0, mrk_LoadCoverFont(Pdev(), slot, &fonts_[slot])) << slot;
  }
  void TearDown() override {
    mrk_FreeCoverFont(&fonts_[0]);
    mrk_FreeCoverFont(&fonts_[1]);
    CoverPrinterTest::TearDown();
  }
  // The block of the items, written into a buffer of the size the items
  // need; the reader's commands of it and its size.
  std::vector<CoverCommand> Block(const std::vector<SYS_MARK_TEXT>& items, int32_t* size = nullptr,
                                  int32_t* built = nullptr) {
    const int32_t need = mrk_TextBlockSize(items.data(), static_cast<uint32_t>(items.size()));
    std::vector<uint8_t> out(need > 0 ? static_cast<size_t>(need) : 0, 0xEE);
    const int32_t n = mrk_WriteTextBlock(fonts_, kResX, kResY, items.data(), static_cast<uint32_t>(items.size()),
                                         out.data(), out.size());
    if (size != nullptr) *size = need;
    if (built != nullptr) *built = n;
    EXPECT_GE(n, 0);
    EXPECT_LE(n, need);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return CoverReader(out).all();
  }
  MRK_COVERFONT fonts_[2] = {};
};

TEST_F(MrkCoverTexts, TheFontsAreTheSectionsRecordsWithBitOneSet) {
  EXPECT_EQ(fonts_[0].fontId, kCoverKeyFirst | 2);
  EXPECT_EQ(fonts_[1].fontId, kCoverKeySecond | 2);
  EXPECT_EQ(-1, mrk_LoadCoverFont(Pdev(), 2, &fonts_[0]));
  EXPECT_EQ(0, fonts_[0].loaded);
}

TEST_F(MrkCoverTexts, NoItemsGiveThePrefixAlone) {
  int32_t size = 0, built = 0;
  const auto cmds = Block({}, &size, &built);
  EXPECT_EQ(size, 19);
  EXPECT_EQ(built, 19);
  ASSERT_EQ(CoverOps(cmds), (std::vector<std::string>{"AR", "AK", "AL", "AM"}));
  EXPECT_EQ(cmds[1].ints, std::vector<uint32_t>({2}));
  EXPECT_EQ(cmds[2].ints, std::vector<uint32_t>({1, 13}));
  EXPECT_EQ(cmds[3].ints, std::vector<uint32_t>({2, 4, 0, 0, 0}));
}

TEST_F(MrkCoverTexts, FontAndMatrixAreSentWhenTheyChange) {
  struct Case {
    const char* name;
    std::vector<SYS_MARK_TEXT> items;
    std::vector<std::string> ops;      // after the prefix
    std::vector<uint32_t> fontIds;     // of the DA commands
    std::vector<uint16_t> matrixSizes; // of the Db commands
  } cases[] = {
      {"same font and size", {Item(100, 200, 120, 1, u"Fax"), Item(100, 254, 120, 1, u"To")},
       {"DA", "Db", "Dd", "Dd"}, {603}, {120}},
      {"kind 2 picks the second font, 0 the first again",
       {Item(0, 0, 120, 1, u"a"), Item(0, 0, 120, 2, u"b"), Item(0, 0, 100, 2, u"c"), Item(0, 0, 100, 0, u"d")},
       {"DA", "Db", "Dd", "DA", "Dd", "Db", "Dd", "DA", "Dd"}, {603, 602, 603}, {120, 100}},
      {"a size of 0 needs no matrix", {Item(0, 0, 0, 1, u"z")}, {"DA", "Dd"}, {603}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t size = 0, built = 0;
    const auto cmds = Block(c.items, &size, &built);
    ASSERT_GE(cmds.size(), 4u);
    const std::vector<CoverCommand> body(cmds.begin() + 4, cmds.end());
    EXPECT_EQ(CoverOps(body), c.ops);
    // Single-byte texts take one advance a byte, as the size counts them.
    EXPECT_EQ(size, built);
    std::vector<uint32_t> ids;
    std::vector<uint16_t> sizes;
    size_t item = 0;
    for (const CoverCommand& cmd : body) {
      if (cmd.op == "DA") ids.push_back(cmd.ints[0]);
      if (cmd.op == "Db") {
        ASSERT_EQ(cmd.reals.size(), 6u);
        const float sx = cmd.reals[0];
        sizes.push_back(static_cast<uint16_t>(sx * 720 / kResX + 0.5f));
        EXPECT_FLOAT_EQ(cmd.reals[3], -sx * kResY / kResX);
        EXPECT_EQ(cmd.reals[1], 0.0f);
        EXPECT_EQ(cmd.reals[2], 0.0f);
      }
      if (cmd.op != "Dd") continue;
      const SYS_MARK_TEXT& t = c.items[item++];
      EXPECT_FLOAT_EQ(cmd.reals[0], t.x * float(kResX) / 254);
      EXPECT_FLOAT_EQ(cmd.reals[1], t.y * float(kResY) / 254);
      const std::string text(t.text, t.text + std::char_traits<char16_t>::length(t.text));
      EXPECT_EQ(cmd.bytes, text);
      ASSERT_EQ(cmd.ints, std::vector<uint32_t>({2, uint32_t(text.size()), uint32_t(text.size())}));
      for (size_t i = 0; i < text.size(); ++i)
        EXPECT_FLOAT_EQ(cmd.reals[2 + i], Advance(CoverWidth(mrk_FontSlot(t.fontKind), text[i]), t.size)) << i;
    }
    EXPECT_EQ(item, c.items.size());
    EXPECT_EQ(ids, c.fontIds);
    EXPECT_EQ(sizes, c.matrixSizes);
  }
}

TEST_F(MrkCoverTexts, DoubleByteCharactersTakeOneAdvanceEach) {
  ASSERT_TRUE(CP_SetAnsiCodePage(932));
  // "A", HIRAGANA A (0x82A0 in Shift-JIS), "B".
  int32_t size = 0, built = 0;
  const auto cmds = Block({Item(10, 20, 144, 2, u"A\u3042B")}, &size, &built);
  ASSERT_EQ(CoverOps(cmds).back(), "Dd");
  const CoverCommand& text = cmds.back();
  EXPECT_EQ(text.bytes, std::string("A\x82\xa0" "B"));
  ASSERT_EQ(text.ints, std::vector<uint32_t>({2, 3, 4}));
  EXPECT_LT(text.ints[1], text.ints[2]);
  EXPECT_FLOAT_EQ(text.reals[2], Advance(CoverWidth(1, 'A'), 144));
  EXPECT_FLOAT_EQ(text.reals[3], Advance(kCoverDoubleWidth, 144));
  EXPECT_FLOAT_EQ(text.reals[4], Advance(CoverWidth(1, 'B'), 144));
  // The size counts an advance per byte: one more than the block takes.
  EXPECT_EQ(size, built + 4);
}

TEST_F(MrkCoverTexts, TextsTheCodePageCannotHoldAreLeftOutAndFortyItemsAtMost) {
  // The middle text is no text of code page 1252: it is not written with
  // substitutes, and the item after it follows the first one.
  int32_t size = 0, built = 0;
  auto cmds = Block({Item(0, 0, 120, 1, u"ab"), Item(0, 0, 100, 2, u"\u4e00x"), Item(0, 0, 120, 1, u"cd")}, &size,
                    &built);
  EXPECT_EQ(CoverOps(cmds), (std::vector<std::string>{"AR", "AK", "AL", "AM", "DA", "Db", "Dd", "Dd"}));
  EXPECT_EQ(cmds[6].bytes, "ab");
  EXPECT_EQ(cmds[7].bytes, "cd");
  EXPECT_EQ(size, built);
  // An unterminated text is read to the end of its array.
  std::vector<SYS_MARK_TEXT> items(kSysMarkTextMax + 1, Item(0, 0, 120, 1, u"x"));
  std::fill(std::begin(items[0].text), std::end(items[0].text), u'w');
  cmds = Block(items, &size, &built);
  size_t texts = 0;
  for (const CoverCommand& c : cmds) texts += c.op == "Dd" ? 1 : 0;
  EXPECT_EQ(texts, kSysMarkTextMax);
  EXPECT_EQ(cmds[6].bytes, std::string(kSysMarkTextChars, 'w'));
  EXPECT_EQ(size, built);
}

TEST_F(MrkCoverTexts, FailuresGiveMinusOne) {
  const std::vector<SYS_MARK_TEXT> good = {Item(0, 0, 120, 1, u"ab"), Item(0, 0, 120, 2, u"cd")};
  const int32_t need = mrk_TextBlockSize(good.data(), 2);
  std::vector<uint8_t> out(static_cast<size_t>(need) + 8);
  EXPECT_EQ(need, mrk_WriteTextBlock(fonts_, kResX, kResY, good.data(), 2, out.data(), out.size()));
  // A character the font has no width for fails the whole block.
  const SYS_MARK_TEXT noWidth = Item(0, 0, 120, 1, u"a~");
  EXPECT_EQ(-1, mrk_WriteTextBlock(fonts_, kResX, kResY, &noWidth, 1, out.data(), out.size()));
  const SYS_MARK_TEXT second = Item(0, 0, 120, 2, u"a~");
  EXPECT_GT(mrk_WriteTextBlock(fonts_, kResX, kResY, &second, 1, out.data(), out.size()), 0);
  // The font an item needs is not loaded.
  MRK_COVERFONT onlyFirst[2] = {fonts_[0], MRK_COVERFONT{}};
  EXPECT_EQ(-1, mrk_WriteTextBlock(onlyFirst, kResX, kResY, good.data(), 2, out.data(), out.size()));
  bool used[2];
  mrk_TextBlockFonts(good.data(), 1, used);
  EXPECT_TRUE(used[0]);
  EXPECT_FALSE(used[1]);
  // One byte too little room.
  EXPECT_EQ(-1, mrk_WriteTextBlock(fonts_, kResX, kResY, good.data(), 2, out.data(), static_cast<size_t>(need) - 1));
  EXPECT_EQ(-1, mrk_WriteTextBlock(fonts_, kResX, kResY, good.data(), 2, nullptr, 64));
  EXPECT_EQ(-1, mrk_TextBlockSize(nullptr, 1));
  // Without texts no font is needed.
  const MRK_COVERFONT none[2] = {};
  EXPECT_EQ(19, mrk_WriteTextBlock(none, kResX, kResY, nullptr, 0, out.data(), out.size()));
  // Bytes that are no font metrics are refused.
  MRK_COVERFONT f{};
  const uint8_t junk[40] = {};
  EXPECT_EQ(-1, mrk_SetCoverFont(&f, 9, junk, sizeof junk));
  EXPECT_EQ(0, f.loaded);
}

// The cover record of an own recipient: a heading and the recipient's name.
SEQ_COVERRECORD OwnRecipient(const std::u16string& name) {
  SEQ_COVERRECORD r{};
  r.cover.ownRecipient = 1;
  std::memcpy(r.cover.recipientName, name.data(), name.size() * sizeof(char16_t));
  return r;
}

// The items the layout makes of a record, for comparison with the block.
std::vector<SYS_MARK_TEXT> LaidOut(const SEQ_COVERRECORD& r) {
  SYS_MARK_TEXT* items = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(1, sys_BuildMarkTexts(r.destination, &r.cover, &r.send, &items, &count));
  std::vector<SYS_MARK_TEXT> v(items, items + count);
  GlobalFree(items);
  return v;
}

TEST_F(MrkCoverTexts, TheCoverPagesTextsWithTheModelsFontsAndResolutions) {
  const SEQ_COVERRECORD r = OwnRecipient(u"Ann Example");
  const std::vector<SYS_MARK_TEXT> items = LaidOut(r);
  ASSERT_GE(items.size(), 2u);
  const int32_t size = mrk_MarkTextSize(r.destination, &r.cover, &r.send);
  std::vector<uint8_t> out(static_cast<size_t>(size));
  const int32_t built = mrk_BuildMarkTexts(r.destination, &r.cover, &r.send, Pdev(), &r.paper, out.data(), out.size());
  ASSERT_EQ(built, size);
  const auto cmds = CoverReader(out).all();
  std::vector<std::string> texts;
  for (const CoverCommand& c : cmds) {
    if (c.op == "DA") {
      EXPECT_EQ(c.ints[0], items[0].fontKind == 2 ? 602u : 603u);
    }
    if (c.op == "Dd") texts.push_back(c.bytes);
  }
  // Every text of the layout, in its order, at the model's resolutions.
  ASSERT_EQ(texts.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    std::string ansi;
    ASSERT_TRUE(CP_FromWide(CP_ACP, items[i].text, &ansi));
    EXPECT_EQ(texts[i], ansi) << i;
  }
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Ann Example"), texts.end());
  const auto own = Block(items);
  ASSERT_EQ(own.size(), cmds.size());
  for (size_t i = 0; i < cmds.size(); ++i) {
    EXPECT_EQ(own[i].op, cmds[i].op) << i;
    EXPECT_EQ(own[i].reals, cmds[i].reals) << i;
  }
  // Without a paper record, a PDEV or a buffer nothing is built.
  EXPECT_EQ(-1, mrk_BuildMarkTexts(r.destination, &r.cover, &r.send, Pdev(), nullptr, out.data(), out.size()));
  EXPECT_EQ(-1, mrk_BuildMarkTexts(r.destination, &r.cover, &r.send, nullptr, &r.paper, out.data(), out.size()));
  EXPECT_EQ(-1, mrk_BuildMarkTexts(r.destination, &r.cover, &r.send, Pdev(), &r.paper, nullptr, out.size()));
  EXPECT_EQ(-1, mrk_MarkTextSize(nullptr, &r.cover, &r.send));
}

TEST_F(MrkCoverTexts, TheJobGetsTheBytesBuiltAndNoZeroTail) {
  ASSERT_TRUE(CP_SetAnsiCodePage(932));
  const SEQ_COVERRECORD r = OwnRecipient(u"\u5c71\u7530 Taro");
  const int32_t size = mrk_MarkTextSize(r.destination, &r.cover, &r.send);
  CoverJob job(printer_);
  ASSERT_EQ(0, seq_WriteCoverTexts(Pdev(), job.ctx(), &r));
  const std::vector<uint8_t> bytes = job.Finish();
  EXPECT_LT(bytes.size(), static_cast<size_t>(size)) << "two double-byte characters, two advances fewer";
  const auto cmds = CoverReader(bytes).all();
  const std::string name("\x8e\x52\x93\x63 Taro");
  const auto it = std::find_if(cmds.begin(), cmds.end(), [&](const CoverCommand& c) { return c.bytes == name; });
  ASSERT_NE(it, cmds.end());
  EXPECT_EQ(it->ints, std::vector<uint32_t>({2, 7, 9}));
  EXPECT_EQ(-1, seq_WriteCoverTexts(Pdev(), nullptr, &r));
}

// The named form of DDMID 1830 for each kind of path.
TEST_F(MrkCoverTexts, TheNamedFormCarriesThePlainFileName) {
  struct Case {
    const char16_t* path;
    int32_t size;      // of the record, 0 for none, -1 refused
    const char* name;  // in the record
  } cases[] = {
      {u"dir/abcdef.ext", 35, "abcdef"},
      {u"C:\\Forms\\Cover\\FAXTOP.v2.ovl", 29 + 9, "FAXTOP.v2"},
      {u"plain", 34, "plain"},
      {u"", 0, nullptr},
      {u"dir/", 0, nullptr},
      {u"forms/..", 0, nullptr},  // "." is left: no name
      {u"forms/\u4e00.ovl", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    ASSERT_EQ(DMA_OK, dma_SetValueExBound(1830, &Pdev()->devmode, Pdev()->settings, DMA_TYPE_STRING,
                                          static_cast<uint32_t>(2 * std::char_traits<char16_t>::length(c.path) + 2),
                                          &c.path));
    EXPECT_EQ(c.size, mrk_OverlayNameSize(Pdev()));
    std::vector<uint8_t> out(64, 0xEE);
    const int32_t n = mrk_BuildOverlayName(Pdev(), out.data(), out.size());
    EXPECT_EQ(c.size, n);
    if (c.name == nullptr) continue;
    out.resize(static_cast<size_t>(n));
    const auto cmds = CoverReader(out).all();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].op, "Eg");
    EXPECT_EQ(cmds[0].bytes, c.name);
    EXPECT_EQ(cmds[0].reals, std::vector<float>({1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(cmds[0].ints.back(), 0u);
    CoverJob job(printer_);
    ASSERT_EQ(0, seq_WriteCoverData(Pdev(), job.ctx()));
    EXPECT_EQ(job.Finish(), out);
  }
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t seed = static_cast<uint32_t>(n);
  for (uint8_t& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

TEST_F(MrkCoverTexts, TheCoverFileIsCopiedUnchangedInPiecesOf16384Bytes) {
  struct Case {
    size_t bytes;
    std::vector<std::string> writes;
  } cases[] = {
      {16384, {"WritePrinter 16384 -> 16384"}},
      {40000, {"WritePrinter 16384 -> 16384", "WritePrinter 16384 -> 16384", "WritePrinter 7232 -> 7232"}},
      {700, {"WritePrinter 700 -> 700"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::vector<uint8_t> file = Pattern(c.bytes);
    WriteCoverFile(file);
    CoverJob job(printer_);
    ASSERT_EQ(0, seq_WriteCoverFile(Pdev(), job.ctx()));
    EXPECT_EQ(job.Finish(), file);
    EXPECT_EQ(job.Writes(), c.writes);
  }
  // Nothing to write into: the copy fails at its first write.
  WriteCoverFile(Pattern(10));
  CMDCTX* closed = cmd_AllocContext(nullptr);
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(-1, seq_WriteCoverFile(Pdev(), closed));
  cmd_FreeContext(closed);
}

TEST_F(MrkCoverTexts, TheReaderGivesPiecesAndClosesTheFileAtItsEnd) {
  WriteCoverFile(Pattern(1300));
  const int file = mrk_OpenMarkFile(Pdev());
  ASSERT_GE(file, 0);
  std::vector<uint8_t> buffer(2000);
  EXPECT_EQ(-1, mrk_ReadMarkFile(file, 0, buffer.data()));
  EXPECT_EQ(1000, mrk_ReadMarkFile(file, 1000, buffer.data()));
  EXPECT_EQ(300, mrk_ReadMarkFile(file, 1000, buffer.data() + 1000));
  buffer.resize(1300);
  EXPECT_EQ(buffer, Pattern(1300));
  EXPECT_EQ(0, mrk_ReadMarkFile(file, 1000, buffer.data()));
  EXPECT_EQ(-1, ::fcntl(file, F_GETFD)) << "closed at its end";
  // A file that is gone is nothing to copy.
  std::remove(coverPath_.c_str());
  EXPECT_EQ(-1, mrk_OpenMarkFile(Pdev()));
  CoverJob job(printer_);
  EXPECT_EQ(0, seq_WriteCoverFile(Pdev(), job.ctx()));
  EXPECT_TRUE(job.Finish().empty());
}

TEST(MrkPlainNames, OnlyBareNamesArePlain) {
  for (const char16_t* plain : {u"cover.prn", u"a", u"x..y", u"FAX COVER"}) EXPECT_TRUE(mrk_IsPlainName(plain));
  for (const char16_t* other : {u"", u".", u"..", u"../cover.prn", u"sub/cover", u"..\\cover", u"C:cover",
                                u"/etc/passwd", u"a\u0001b"})
    EXPECT_FALSE(mrk_IsPlainName(other));
}

// A model whose cover file is named with a directory part: it is not
// looked for outside the driver's directory.
class MrkCoverFileOutside : public CoverPrinterTest {
 public:
  std::string SectionLines() override { return "section 27 [ 601 602 ]\nsection 28 [ \"../" + coverName_ + "\" ]"; }
};

TEST_F(MrkCoverFileOutside, IsNeverOpened) {
  WriteCoverFile(Pattern(100), "../");
  ASSERT_TRUE(std::ifstream(coverPath_).good());
  ASSERT_NE(Pdev(), nullptr);
  EXPECT_EQ(-1, mrk_OpenMarkFile(Pdev()));
  CoverJob job(printer_);
  EXPECT_EQ(0, seq_WriteCoverFile(Pdev(), job.ctx()));
  EXPECT_TRUE(job.Finish().empty());
}

// A model whose first cover font names a key no font record has, whose
// section 27 has no second key, and which has no cover file at all.
class MrkCoverFontMissing : public CoverPrinterTest {
 public:
  std::string SectionLines() override { return "section 27 [ 777 ]"; }
};

TEST_F(MrkCoverFontMissing, FailsTheBlocksThatNeedIt) {
  ASSERT_NE(Pdev(), nullptr);
  MRK_COVERFONT font{};
  EXPECT_EQ(-1, mrk_LoadCoverFont(Pdev(), 0, &font)) << "no record of key 777";
  EXPECT_EQ(-1, mrk_LoadCoverFont(Pdev(), 1, &font)) << "no second key";
  const SEQ_COVERRECORD r = OwnRecipient(u"Ann");
  std::vector<uint8_t> out(4096);
  EXPECT_EQ(-1, mrk_BuildMarkTexts(r.destination, &r.cover, &r.send, Pdev(), &r.paper, out.data(), out.size()));
  CoverJob job(printer_);
  EXPECT_EQ(-1, seq_WriteCoverTexts(Pdev(), job.ctx(), &r));
  EXPECT_EQ(-1, mrk_OpenMarkFile(Pdev()));
  EXPECT_EQ(0, seq_WriteCoverFile(Pdev(), job.ctx()));
  EXPECT_TRUE(job.Finish().empty()) << "nothing written by the failed block";
}

}  // namespace
