// The six initialisation blocks as the raster library receives them, read
// back from the recording library's log field by field at the offsets the
// blocks are laid out with.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "gfx/rlb/tests/CMD_TestSupport.h"
#include "gfx/tmp/TMP_Store.h"

namespace {

// Runs the set-up under chosen settings and compares the bytes the recording library was given
// with expected values. The settings and pair tables go in first, rlb_Setup fills and passes the
// blocks, and the log line of QR_Initialize is cut back into six byte vectors, held here in
// argument order. Fields are then read by offset, including gaps that must stay zero. Further
// tests cover settings and paths that must stop the set-up before the library is called.
struct Blocks {
  std::vector<uint8_t> init, channel, sink, colour, debug, resources;
};

// The blocks of the one QR_Initialize call.
Blocks RlbInitBlocks(const QrdClient& qrd) {
  const auto calls = qrd.Calls("QR_Initialize");
  EXPECT_EQ(1u, calls.size());
  Blocks b;
  // EXPECT does not stop the function, so it returns empty blocks here instead of indexing a call
  // that is not there. The size checks in the caller then fail.
  if (calls.size() != 1) return b;
  const auto blocks = CmdBlocks(calls[0]);
  EXPECT_EQ(6u, blocks.size());
  if (blocks.size() != 6) return b;
  b = Blocks{blocks[0], blocks[1], blocks[2], blocks[3], blocks[4], blocks[5]};
  return b;
}

// Reads all sixteen slots, used or not, so that a stray entry after the last filter is noticed.
std::vector<uint32_t> RlbFilters(const std::vector<uint8_t>& sink, size_t at) {
  std::vector<uint32_t> v;
  for (int i = 0; i < 16; ++i) v.push_back(CmdU32(sink, at + 4 * i));
  return v;
}

struct DeviceMode {
  const char* name;
  std::map<DDMID, int32_t> settings;
  // One inner list for each option record of the model.
  std::vector<std::vector<DCFPAIR>> pairs;
  // Expected fields.
  uint16_t imageResolution, duplex;
  std::vector<uint32_t> filterIds, filterValues;
  uint32_t paperCode;
  uint32_t classWords[3];
  uint32_t whitePoint, gamma;
  uint32_t screens[3];
  uint16_t outputMode;
  uint8_t density[12];
  int8_t levels[16];
};

DCFPAIR RlbPair(uint32_t first, uint32_t second) { return DCFPAIR{{first, 3, 0}, {second, 3, 0}}; }

// Pads with zeros to the sixteen slots RlbFilters returns, so the two compare as whole vectors.
std::vector<uint32_t> Padded(std::vector<uint32_t> v) {
  v.resize(16, 0);
  return v;
}

class RlbBlocks : public CmdFixture {};

TEST_F(RlbBlocks, ThreeDeviceModesFillEveryField) {
  // The first mode has no class bits, but setting 286 turns on bit 1 in all classes, giving 0xC01;
  // indexes 1 and 2 select 6500 and 18. In the second, paper 9 is found as 8 through the pair
  // whose second value, 0x10009, has 9 in its low sixteen bits, while the first mode has no match
  // and falls back to 64. The third sets 1318 and 1320 together: the filter value is 35, and the
  // densities mix 77 with 128. Its screen value 5 adds 0x1000 although 1355 replaces the screens.
  const DeviceMode modes[] = {
      {"monochrome",
       {{20, 600}, {21, 600}, {270, 1}, {1319, 1}, {471, 0}, {1302, 1}, {16, 2}, {321, 2}, {4355, 9},
        {286, 1}, {287, 1}, {288, 2}},
       {{RlbPair(5, 3)}},
       200, 3,
       Padded({0x3002}), Padded({10}),
       64,
       {0xC01, 0xC01, 0xC01}, 6500, 18,
       {1, 1, 2}, 4,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"screen 2 with halftone 2",
       {{20, 300}, {21, 300}, {270, 2}, {293, 2}, {390, 2}, {1319, 1}, {471, 0}, {1320, 1}, {16, 2}, {4355, 9},
        {1314, 1}, {273, 5}, {1309, 1}, {1306, 1}, {392, 1 << 0}, {403, 1 << 14}, {397, 3}, {398, 1 << 18}},
       {{RlbPair(5, 3), RlbPair(7, 9)}, {RlbPair(8, 0x10009)}},
       600, 2,
       Padded({0x3002, 0x3003}), Padded({2, 70}),
       8,
       {0xC03, 0xC00, 0xC01}, 0, 0,
       {3, 3, 4}, 3,
       {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
       {0, 0, 3, 0, -1, 0, 0, 0, 0, 0, 0, 0, -3, 0, 0, 0}},
      {"all four filters",
       {{20, 600}, {21, 600}, {270, 2}, {293, 5}, {1325, 1}, {1319, 1}, {471, 2}, {1861, 2}, {1318, 1},
        {1320, 1}, {1355, 1}, {273, 2}, {1309, 1}, {16, 3}},
       {},
       600, 3,
       Padded({0x3001, 0x3002, 0x3004, 0x3003}), Padded({5, 5, 0x205, 35}),
       64,
       {0x1C03, 0x1C01, 0x1C01}, 0, 0,
       {23, 23, 24}, 3,
       {77, 128, 128, 128, 77, 128, 128, 128, 77, 128, 128, 128},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const DeviceMode& m : modes) {
    SCOPED_TRACE(m.name);
    // Settings carry over between modes unless cleared, and a flag left from the previous mode
    // would change the blocks.
    settings_.clear();
    for (const auto& [id, v] : m.settings) settings_.Set(id, v);
    fakeModel().pairTables = m.pairs;
    qrd_.reset();
    ASSERT_EQ(0, rlb_Setup(&pdev_));
    const Blocks b = RlbInitBlocks(qrd_);
    ASSERT_EQ(296u, b.init.size());
    ASSERT_EQ(540u, b.channel.size());
    ASSERT_EQ(236u, b.sink.size());
    ASSERT_EQ(14380u, b.colour.size());
    ASSERT_EQ(268u, b.debug.size());
    ASSERT_EQ(264u, b.resources.size());

    // Init parameters.
    EXPECT_EQ(296u, CmdU32(b.init, 0));
    for (size_t at : {4, 8, 12}) EXPECT_EQ(0u, CmdU32(b.init, at));
    EXPECT_EQ(600, CmdU16(b.init, 16));
    EXPECT_EQ(600, CmdU16(b.init, 18));
    // at() throws for a missing key, so each mode has to list settings 20 and 21.
    EXPECT_EQ(m.settings.at(20), CmdU16(b.init, 20));
    EXPECT_EQ(m.settings.at(21), CmdU16(b.init, 22));
    EXPECT_EQ(m.imageResolution, CmdU16(b.init, 24));
    EXPECT_EQ(m.imageResolution, CmdU16(b.init, 26));
    EXPECT_EQ(7200, CmdU16(b.init, 28));
    EXPECT_EQ(21260, CmdU16(b.init, 30));
    const std::string temp = CmdText(b.init, 32, 260);
    struct stat st {};
    ASSERT_EQ(0, ::stat(temp.c_str(), &st)) << temp;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The directory must be open to its owner alone: 0700 and no bits for group or others.
    EXPECT_EQ(0700u, st.st_mode & 0777u);
    // The library appends its file names to the directory as given, so
    // only a closing separator keeps its files inside the private folder.
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ('/', temp.back());
    EXPECT_EQ(tmp_PrivateDirectory() + "/", temp);
    EXPECT_EQ(m.duplex, CmdU16(b.init, 292));
    EXPECT_EQ(0, CmdU16(b.init, 294));

    // Output channel.
    EXPECT_EQ(540u, CmdU32(b.channel, 0));
    // The handle the fixture puts in the context.
    EXPECT_EQ(0x4242u, CmdU32(b.channel, 4));
    // The fixture's "libqr?S.so" behind "/drv/", with the question mark turned into I.
    EXPECT_EQ("/drv/libqrIS.so", CmdText(b.channel, 8, 260));
    EXPECT_EQ("", CmdText(b.channel, 268, 260));
    for (size_t at : {528, 532, 536}) EXPECT_EQ(0u, CmdU32(b.channel, at));

    // Sink specification.
    const uint32_t fixed[][2] = {{0, 236}, {4, 0},  {8, 1},  {12, 1}, {16, 0}, {20, 0},   {24, 4},  {28, 4},
                                 {32, 1},  {36, 3}, {40, 8}, {44, 0}, {48, 1}, {52, 1},   {56, 0},  {60, 0},
                                 {64, 8},  {68, 0}, {72, 4}, {76, 4}, {80, 1}, {84, 3},   {88, 0x6200}, {92, 0},
                                 {224, 0x2001}, {228, 5}};
    for (const auto& f : fixed) EXPECT_EQ(f[1], CmdU32(b.sink, f[0])) << "sink offset " << f[0];
    EXPECT_EQ(m.filterIds, RlbFilters(b.sink, 96));
    EXPECT_EQ(m.filterValues, RlbFilters(b.sink, 160));
    EXPECT_EQ(m.paperCode, CmdU32(b.sink, 232));

    // Colour parameters.
    EXPECT_EQ(0u, CmdU32(b.colour, 0));
    // The white point and gamma are one pair repeated for each class, eight bytes apart, whereas
    // class words and screens differ by class.
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(m.classWords[k], CmdU32(b.colour, 4 + 4 * k)) << "class " << k;
      EXPECT_EQ(m.whitePoint, CmdU32(b.colour, 16 + 8 * k));
      EXPECT_EQ(m.gamma, CmdU32(b.colour, 20 + 8 * k));
      EXPECT_EQ(m.screens[k], CmdU32(b.colour, 56 + 4 * k)) << "screen " << k;
      for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.levels[i], static_cast<int8_t>(b.colour[80 + 16 * k + i])) << "level " << k << "," << i;
    }
    EXPECT_EQ(1, CmdU16(b.colour, 52));
    EXPECT_EQ(m.outputMode, CmdU16(b.colour, 54));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m.density[i], b.colour[68 + i]) << "density " << i;
    // The three pairs end at 40 and the next written field starts at 52, so the bytes between must
    // be zero.
    for (size_t i = 40; i < 52; ++i) EXPECT_EQ(0, b.colour[i]);
    bool restZero = true;
    // The level groups end at 80 + 3 * 16 = 128; nothing beyond that is filled.
    for (size_t i = 128; i < b.colour.size(); ++i) restZero &= b.colour[i] == 0;
    EXPECT_TRUE(restZero);

    // Debug file and resource path.
    EXPECT_EQ(268u, CmdU32(b.debug, 0));
    EXPECT_EQ("/sys32\\Spool\\Drivers\\w32x86\\3\\QZDBG.tmp", CmdText(b.debug, 4, 260));
    EXPECT_EQ(0, CmdU16(b.debug, 264));
    EXPECT_EQ(264u, CmdU32(b.resources, 0));
    EXPECT_EQ(CmdDirOf(QRDOUBLE_PATH) + "libres.so", CmdText(b.resources, 4, 260));

    // Each pass unloads, so the next mode's set-up starts from a context without blocks.
    EXPECT_EQ(0, rlb_Unload(ctx()));
    EXPECT_EQ(0u, ctx()->liveBlocks);
  }
}

TEST_F(RlbBlocks, WhitePointAndGammaOutsideTheirTablesFailTheSetUp) {
  struct Case {
    // White indexes run from 0 to 2 and gamma from 0 to 4. The first case takes the last entry of
    // both tables; 3 and 5 are the first values past the end, and -1 lies below the start.
    int white, gamma, result;
  } cases[] = {{2, 4, 0}, {3, 0, -1}, {11, 0, -1}, {0, 5, -1}, {0, 19, -1}, {-1, 0, -1}, {12, 0, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.white << "," << k.gamma);
    settings_.clear();
    settings_.Set(286, 1);
    settings_.Set(287, k.white);
    settings_.Set(288, k.gamma);
    qrd_.reset();
    EXPECT_EQ(k.result, rlb_Setup(&pdev_));
    // The block is filled whole either way.
    ASSERT_NE(nullptr, ctx()->rlb->color);
    const auto* colour = reinterpret_cast<const uint8_t*>(ctx()->rlb->color);
    EXPECT_EQ(1, colour[52]);
    // A refused index must stop the set-up before the library sees the block.
    EXPECT_EQ(k.result == 0 ? 1u : 0u, qrd_.Calls("QR_Initialize").size());
    rlb_Unload(ctx());
    EXPECT_EQ(0u, ctx()->liveBlocks);
  }
}

TEST_F(RlbBlocks, PathsTooLongForTheirFieldsFail) {
  // The directory is 1 + 258 + 1 = 260 characters, so it still fits a buffer of 261 with its
  // terminator; adding the ten of "libqrIS.so" makes 270, too long for the 260-byte field.
  fakeModel().moduleDirectory = u"/" + std::u16string(258, u'd') + u"/";
  EXPECT_EQ(-1, rlb_Setup(&pdev_));
  EXPECT_TRUE(qrd_.Calls("QR_Initialize").empty());
  rlb_Unload(ctx());
  // The short directory is restored so that the next failure can come only from the debug-file
  // path: 251 characters plus a suffix of 33 make 284.
  fakeModel().moduleDirectory = u"/drv/";
  fakeModel().systemDirectory = u"/" + std::u16string(250, u's');
  EXPECT_EQ(-1, rlb_Setup(&pdev_));
  rlb_Unload(ctx());
  EXPECT_EQ(0u, ctx()->liveBlocks);
}

}  // namespace
