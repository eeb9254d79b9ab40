// Cover-block commands read back by a reader written from the command
// table (opcode, then each argument in its width, big-endian).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/bkl/MRK_CoverBlocks.h"
#include "gfx/bkl/tests/MRK_CoverReader.h"

namespace {

// Commands are packed back to back into one block through the mrk_Put writers, and the filled part
// is decoded by CoverReader and compared with the values passed in. Each writer returns the bytes
// it wrote, which moves the end for the next, so commands read back in call order. Refusals are
// checked against buffers prefilled with 0xAA, where a partial write would show.
constexpr uint8_t kMrkTestBlack[3] = {0, 0, 0};
// At namespace scope, like the colour above, because the case lambdas must capture nothing to
// convert to plain function pointers.
constexpr float kMrkTestIdentity[6] = {1, 0, 0, 1, 0, 0};

// Appends what a writer put at the end of block, failing the test when it refused.
struct CoverBlock {
  // Never resized, so room() shrinks as used grows.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(512);
  size_t used = 0;
  uint8_t* end() { return bytes.data() + used; }
  size_t room() const { return bytes.size() - used; }
  // A failed assertion returns from add alone: used stays put and the test goes on, the next
  // writer starting at the same offset.
  void add(int32_t n) {
    ASSERT_GT(n, 0);
    used += static_cast<size_t>(n);
  }
  std::vector<CoverCommand> read() {
    // Only the used bytes are copied, since the zero tail would throw as an unknown opcode. The
    // reader holds a reference to b, which outlives the call.
    std::vector<uint8_t> b(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(used));
    return CoverReader(b).all();
  }
};

TEST(MrkCoverBlocks, ThePrefixIsNineteenBytesOfFourCommands) {
  CoverBlock b;
  const uint8_t black[3] = {0, 0, 0};
  b.add(mrk_PutResetClip(b.end(), b.room()));
  b.add(mrk_PutDrawMode(b.end(), b.room(), 2));
  b.add(mrk_PutRopMode(b.end(), b.room(), 1, 13));
  b.add(mrk_PutColour(b.end(), b.room(), 2, 4, black));
  // 2 for AR, 3 for AK, 7 for AL (its last value takes four bytes) and 7 for AM make 19.
  EXPECT_EQ(b.used, kMrkCoverPrefixBytes);
  const auto cmds = b.read();
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_EQ(cmds[0].op, "AR");
  EXPECT_EQ(cmds[1].op, "AK");
  EXPECT_EQ(cmds[1].ints, std::vector<uint32_t>({2}));
  EXPECT_EQ(cmds[2].op, "AL");
  EXPECT_EQ(cmds[2].ints, std::vector<uint32_t>({1, 13}));
  EXPECT_EQ(cmds[3].op, "AM");
  EXPECT_EQ(cmds[3].ints, std::vector<uint32_t>({2, 4, 0, 0, 0}));
}

TEST(MrkCoverBlocks, TextItemsReadBackWithTheirFontsAndAdvances) {
  CoverBlock b;
  float matrix[6];
  // Size is in tenths of a point: 120 * 600 / 720 = 100 across and 120 * 1200 / 720 = 200 down,
  // negated in the matrix.
  mrk_MakeFontMatrix(matrix, 120, 600, 1200);  // 12 point
  const float advances[3] = {25.0f, 12.5f, 33.25f};
  const char* text = "A\x82\xa0Z";  // a double-byte character in the middle
  // Bit 1 is already set in 0x1236, so the same id reads back.
  b.add(mrk_PutFont(b.end(), b.room(), 0x1236 | 2));
  b.add(mrk_PutFontMatrix(b.end(), b.room(), matrix));
  b.add(mrk_PutText(b.end(), b.room(), 100.5f, -7.0f, advances, 3, reinterpret_cast<const uint8_t*>(text), 4));
  // Null pointers are accepted here because both counts are zero.
  b.add(mrk_PutText(b.end(), b.room(), 0.0f, 0.0f, nullptr, 0, nullptr, 0));
  const auto cmds = b.read();
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_EQ(cmds[0].op, "DA");
  EXPECT_EQ(cmds[0].ints, std::vector<uint32_t>({0x1236}));
  EXPECT_EQ(cmds[1].op, "Db");
  EXPECT_EQ(cmds[1].reals, std::vector<float>({100.0f, 0.0f, 0.0f, -200.0f, 0.0f, 0.0f}));
  EXPECT_EQ(cmds[2].op, "Dd");
  EXPECT_EQ(cmds[2].reals, std::vector<float>({100.5f, -7.0f, 25.0f, 12.5f, 33.25f}));
  // Three advances for four bytes: the double-byte character takes one advance.
  EXPECT_EQ(cmds[2].ints, std::vector<uint32_t>({2, 3, 4}));
  EXPECT_EQ(cmds[2].bytes, std::string(text, 4));
  EXPECT_EQ(cmds[3].ints, std::vector<uint32_t>({2, 0, 0}));
  // The size rule of the text block: 15 + 4 an advance + 1 a byte.
  EXPECT_EQ(b.used, 4u + 26u + (15u + 12u + 4u) + 15u);
}

TEST(MrkCoverBlocks, ANamedFormCarriesTheBareFileName) {
  const std::u16string name = mrk_FileNameOnly(u"C:\\Forms\\Cover\\FAXTOP.ovl");
  EXPECT_EQ(name, u"FAXTOP");
  EXPECT_EQ(mrk_FileNameOnly(u"/usr/share/forms/cover.v2.frm"), u"cover.v2");
  EXPECT_EQ(mrk_FileNameOnly(u"plain"), u"plain");
  // The dot belongs to the directory, so it must not be taken for an extension.
  EXPECT_EQ(mrk_FileNameOnly(u"dir.d/noext"), u"noext");
  const std::string ansi(name.begin(), name.end());
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  CoverBlock b;
  b.add(mrk_PutNamedForm(b.end(), b.room(), reinterpret_cast<const uint8_t*>(ansi.data()),
                         static_cast<uint16_t>(ansi.size()), identity, 0));
  // 2 opcode, 2 length, 24 matrix and 1 final byte make 29; with FAXTOP, 35.
  EXPECT_EQ(b.used, ansi.size() + 29);
  const auto cmds = b.read();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].op, "Eg");
  EXPECT_EQ(cmds[0].bytes, "FAXTOP");
  EXPECT_EQ(cmds[0].reals, std::vector<float>({1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(cmds[0].ints, std::vector<uint32_t>({6, 0}));
}

TEST(MrkCoverBlocks, GreyColourAndValuesAreBigEndian) {
  // Kind 3 sends one byte, so the 0xEE fillers must not appear in the output.
  const uint8_t grey[3] = {0x80, 0xEE, 0xEE};
  CoverBlock b;
  b.add(mrk_PutColour(b.end(), b.room(), 2, 3, grey));
  b.add(mrk_PutU16(b.end(), b.room(), 0x1234));
  b.add(mrk_PutU32(b.end(), b.room(), 0x89ABCDEF));
  b.add(mrk_PutBytes(b.end(), b.room(), "xy", 2));
  // Compared raw because the bare values carry no opcode and the reader would throw on them.
  EXPECT_EQ(std::vector<uint8_t>(b.bytes.begin(), b.bytes.begin() + static_cast<std::ptrdiff_t>(b.used)),
            std::vector<uint8_t>({'A', 'M', 2, 3, 0x80, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 'x', 'y'}));
}

TEST(MrkCoverBlocks, WritersRefuseTooLittleRoomAndWriteNothing) {
  const float m[6] = {1, 0, 0, 1, 0, 0};
  const float adv[2] = {1, 2};
  const uint8_t t[3] = {'a', 'b', 'c'};
  struct Case {
    const char* name;
    size_t need;
    int32_t (*write)(uint8_t*, size_t);
  } cases[] = {
      {"u16", 2, [](uint8_t* o, size_t r) { return mrk_PutU16(o, r, 1); }},
      {"u32", 4, [](uint8_t* o, size_t r) { return mrk_PutU32(o, r, 1); }},
      {"AR", 2, [](uint8_t* o, size_t r) { return mrk_PutResetClip(o, r); }},
      {"AK", 3, [](uint8_t* o, size_t r) { return mrk_PutDrawMode(o, r, 2); }},
      {"AL", 7, [](uint8_t* o, size_t r) { return mrk_PutRopMode(o, r, 1, 13); }},
      {"AM", 7, [](uint8_t* o, size_t r) { return mrk_PutColour(o, r, 2, 4, kMrkTestBlack); }},
      {"DA", 4, [](uint8_t* o, size_t r) { return mrk_PutFont(o, r, 9); }},
      {"Db", 26, [](uint8_t* o, size_t r) { return mrk_PutFontMatrix(o, r, kMrkTestIdentity); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buf(c.need, 0xAA);
    // One byte short must fail and leave the buffer untouched; the exact size must then succeed.
    EXPECT_EQ(c.write(buf.data(), c.need - 1), -1);
    EXPECT_EQ(buf, std::vector<uint8_t>(c.need, 0xAA));
    EXPECT_EQ(c.write(nullptr, 64), -1);
    EXPECT_EQ(c.write(buf.data(), c.need), static_cast<int32_t>(c.need));
  }
  std::vector<uint8_t> buf(64, 0xAA);
  EXPECT_EQ(mrk_PutText(buf.data(), 15 + 8 + 3 - 1, 0, 0, adv, 2, t, 3), -1);
  // With a nonzero count, a null array is refused even when there is room.
  EXPECT_EQ(mrk_PutText(buf.data(), 64, 0, 0, nullptr, 2, t, 3), -1);
  EXPECT_EQ(mrk_PutText(buf.data(), 64, 0, 0, adv, 2, nullptr, 3), -1);
  EXPECT_EQ(mrk_PutNamedForm(buf.data(), 29 + 3 - 1, t, 3, m, 0), -1);
  EXPECT_EQ(mrk_PutNamedForm(buf.data(), 64, t, 3, nullptr, 0), -1);
  EXPECT_EQ(mrk_PutBytes(buf.data(), 2, t, 3), -1);
  EXPECT_EQ(mrk_PutColour(buf.data(), 64, 2, 4, nullptr), -1);
  // One comparison covers all the refusals above, so it must come before the successful write.
  EXPECT_EQ(buf, std::vector<uint8_t>(64, 0xAA));
  EXPECT_EQ(mrk_PutText(buf.data(), 15 + 8 + 3, 0, 0, adv, 2, t, 3), 26);
}

}  // namespace
