// Device capabilities without a model and from the colour model with the
// constraint tests' papers, bins and rules.
#include "settings/caps/DDD_Caps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sysinfo/SysInfo.h"
#include "settings/cst/tests/CST_TestModel.h"
#include "settings/lib/SYS_Lib.h"

namespace {

// With a null model the dispatcher still answers some indexes with fixed values. Indexes that need
// the model and numbers without a DC_ name both give -1, so the result alone does not tell a
// caller which of the two it met.
TEST(CapsWithoutModel, FixedAnswersAndUnknownIndexes) {
  struct Case {
    uint16_t index;
    int32_t expected;
  };
  const Case cases[] = {{DC_FIELDS, 0x1FF13}, {DC_COPIES, 999},   {DC_VERSION, 1280},     {DC_DRIVER, 4099},
                        {DC_SIZE, 220},       {DC_EXTRA, 1356},   {DC_TRUETYPE, 6},       {DC_ORIENTATION, 90},
                        {DC_PRINTRATEUNIT, 1}, {DC_PRINTRATE, -1}, {DC_COLORDEVICE, -1},  {DC_DUPLEX, -1},
                        {DC_STAPLE, -1},      {DC_PAPERS, -1},    {DC_BINS, -1},          {DC_MINEXTENT, -1},
                        {DC_ENUMRESOLUTIONS, -1}, {DC_MEDIAREADY, -1}, {19, -1}, {20, -1}, {21, -1}, {23, -1},
                        {24, -1}, {25, -1}, {28, -1}, {33, -1}, {34, -1}, {35, -1}, {0, -1}, {0xFFFF, -1}};
  // Flags 7 is kCapsModel, kCapsDevmode and kCapsSettings together, so the -1 answers come back
  // even though the flags announce all three sources.
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, ddd_DeviceCapsDispatch(0, c.index, nullptr, 7, nullptr, nullptr, nullptr)) << c.index;
  // Every row of the table but the last has a handler.
  for (int i = 0; i < 25; ++i) EXPECT_NE(nullptr, ddd_DeviceCapsHandlers[i].handler) << i;
  EXPECT_EQ(nullptr, ddd_DeviceCapsHandlers[25].handler);
  // The second character is a guard: an empty dependency list writes one terminator and returns 0,
  // which is a count here and not a failure.
  char16_t dependency[2] = {u'x', u'x'};
  EXPECT_EQ(0, ddd_DeviceCapsDispatch(0, DC_FILEDEPENDENCIES, dependency, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, dependency[0]);
  EXPECT_EQ(u'x', dependency[1]);
}

class CapsTest : public CstModelTest {
 protected:
  // With a null output the list indexes return just their count, which is how the tests size a
  // buffer before they call again to have it filled.
  int32_t Caps(uint16_t index, void* out = nullptr) {
    return ddd_DeviceCapsDispatch(printer_, index, out, 7, dm(), ps(), model_);
  }
  // Fits indexes whose entries are 16-bit words, such as DC_PAPERS and DC_BINS. A count of 0 and a
  // failure of -1 both become an empty vector, so a test that must tell them apart has to call
  // Caps itself.
  std::vector<uint16_t> Words(uint16_t index) {
    const int32_t n = Caps(index);
    if (n <= 0) return {};
    // One guard entry past the count must stay untouched.
    std::vector<uint16_t> out(static_cast<size_t>(n) + 1, 0xBEEF);
    EXPECT_EQ(n, Caps(index, out.data()));
    EXPECT_EQ(0xBEEF, out.back());
    out.pop_back();
    return out;
  }
};

// Setting 5200 switches the custom paper, whose code is 256, on and off: five papers without it
// and six with it. Tests that rely on a fixed count set it first.
TEST_F(CapsTest, TheCustomPaperIsListedOnlyWithTheCustomFlag) {
  Set(5200, 0);
  const std::vector<uint16_t> without = Words(DC_PAPERS);
  EXPECT_EQ(5u, without.size());
  EXPECT_EQ(without.end(), std::find(without.begin(), without.end(), 256));
  Set(5200, 1);
  const std::vector<uint16_t> with = Words(DC_PAPERS);
  EXPECT_EQ(6u, with.size());
  EXPECT_NE(with.end(), std::find(with.begin(), with.end(), 256));
}

TEST_F(CapsTest, SizesAndNamesAreWrittenInTheirSlots) {
  Set(5200, 0);
  const int32_t n = Caps(DC_PAPERSIZE);
  ASSERT_EQ(5, n);
  // Two 32-bit values go out per paper, width then length in 0.1 mm, so paper i starts at element
  // 2 * i. The extra element is a guard that shows a write past the fifth paper.
  std::vector<uint32_t> sizes(2 * n + 1, 0xDEADBEEF);
  ASSERT_EQ(n, Caps(DC_PAPERSIZE, sizes.data()));
  EXPECT_EQ(2100u, sizes[0]);
  EXPECT_EQ(2970u, sizes[1]);
  EXPECT_EQ(1480u, sizes[2 * 4]);  // A5, the last paper
  EXPECT_EQ(2100u, sizes[2 * 4 + 1]);
  EXPECT_EQ(0xDEADBEEF, sizes.back());

  std::vector<char16_t> names(64 * n + 1, u'#');
  ASSERT_EQ(n, Caps(DC_PAPERNAMES, names.data()));
  EXPECT_EQ(u"A4", std::u16string(names.data()));
  EXPECT_EQ(u"Letter", std::u16string(names.data() + 64));
  // This is the last character of the "Letter" slot. The buffer was filled with '#', so a zero
  // here proves that the whole slot was written and not just the name and its terminator.
  EXPECT_EQ(0, names[64 * 1 + 63]);  // each slot is filled out with zeros
  EXPECT_EQ(u'#', names.back());
}

TEST_F(CapsTest, ExtentsSpanThePapers) {
  Set(5200, 0);
  // Both extents pack the width into the low word and the length into the high word, so the
  // smallest paper, 148 x 210 mm, reads back as 1480 and 2100.
  const int32_t min = Caps(DC_MINEXTENT);
  EXPECT_EQ(1480, min & 0xFFFF);
  EXPECT_EQ(2100, (min >> 16) & 0xFFFF);
  const int32_t max = Caps(DC_MAXEXTENT);
  EXPECT_EQ(2970, max & 0xFFFF);
  EXPECT_EQ(4200, (max >> 16) & 0xFFFF);
}

TEST_F(CapsTest, BinsThatARuleForbidsAreLeftOut) {
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 4}), Words(DC_BINS));
  // Together these two settings trigger the rule that forbids bin 2. The remaining bins close up,
  // so the second 24-character name slot holds "Bin 3" and values and names keep the same order.
  Set(4101, 1);
  Set(4103, 1);
  EXPECT_EQ((std::vector<uint16_t>{1, 3, 4}), Words(DC_BINS));
  const int32_t n = Caps(DC_BINNAMES);
  ASSERT_EQ(3, n);
  std::vector<char16_t> names(24 * n + 1, u'#');
  ASSERT_EQ(n, Caps(DC_BINNAMES, names.data()));
  EXPECT_EQ(u"Bin 1", std::u16string(names.data()));
  EXPECT_EQ(u"Bin 3", std::u16string(names.data() + 24));
  EXPECT_EQ(u'#', names.back());
}

TEST_F(CapsTest, ModelAnswers) {
  EXPECT_EQ(999, Caps(DC_COPIES));
  EXPECT_EQ(1, Caps(DC_COLORDEVICE));
  EXPECT_EQ(35, Caps(DC_PRINTRATE));
  EXPECT_EQ(35, Caps(DC_PRINTRATEPPM));
  EXPECT_EQ(-1, Caps(DC_ENUMRESOLUTIONS));  // the model lists no resolutions
  // The duplex and staple answers follow the current settings, not just what the model could
  // offer, so changing a setting between two calls changes the result.
  Set(4103, 1);
  EXPECT_EQ(1, Caps(DC_DUPLEX));
  Set(4103, 0);
  EXPECT_EQ(0, Caps(DC_DUPLEX));
  Set(4101, 1);
  Set(5134, 1);
  EXPECT_EQ(1, Caps(DC_STAPLE));
  Set(5134, 0);
  EXPECT_EQ(0, Caps(DC_STAPLE));
  const int32_t n = Caps(DC_MEDIAREADY);
  ASSERT_EQ(6, n);
  std::vector<char16_t> names(64 * n, u'#');
  ASSERT_EQ(n, Caps(DC_MEDIAREADY, names.data()));
  // The custom paper takes the sixth slot, which starts at character 64 * 5 = 320.
  EXPECT_EQ(u"Custom size", std::u16string(names.data() + 64 * 5));
}

TEST_F(CapsTest, TheCustomEntryTakesTheDevmodeSizeWithinTheLimits) {
  Set(5200, 1);
  Set(8, 256);
  const int32_t n = Caps(DC_PAPERSIZE);
  ASSERT_EQ(6, n);
  // Papers come in the same order from DC_PAPERS and DC_PAPERSIZE, so the position of code 256 in
  // one list finds its size in the other.
  const std::vector<uint16_t> codes = Words(DC_PAPERS);
  const size_t custom = static_cast<size_t>(std::find(codes.begin(), codes.end(), 256) - codes.begin());
  ASSERT_LT(custom, codes.size());
  struct Case {
    uint32_t width, length, expectedWidth, expectedLength;
  };
  // Limits 900 x 1480 to 3088 x 12040; outside them the paper feature's
  // default size stands in.
  for (const Case& c : {Case{1000, 1500, 1000, 1500}, Case{800, 1500, 2100, 2970}}) {
    // Setting 10 carries the width and 9 the length. In the second case just the width, 800, is
    // below its limit of 900, yet both dimensions are replaced: 2100 x 2970 comes out and the
    // valid length 1500 is dropped.
    Set(10, c.width);
    Set(9, c.length);
    std::vector<uint32_t> sizes(2 * n, 0);
    ASSERT_EQ(n, Caps(DC_PAPERSIZE, sizes.data()));
    EXPECT_EQ(c.expectedWidth, sizes[2 * custom]) << c.width;
    EXPECT_EQ(c.expectedLength, sizes[2 * custom + 1]) << c.length;
  }
}

// Adds a user-defined paper to the model and points the module directory at the resources that the
// name formatting needs. The directory is set before the base SetUp runs, and on the way down the
// resource references are drained before it is reset.
class CapsUserPaperTest : public CapsTest {
 protected:
  std::string PaperOptions() const override { return "[ 71 72 73 74 75 76 77 ]"; }
  void SetUp() override {
    SYSI_SetModuleDirectory(VORRES_DIR);
    sys_ForgetModuleDirectory();
    CapsTest::SetUp();
  }
  void TearDown() override {
    CapsTest::TearDown();
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
  }
};

TEST_F(CapsUserPaperTest, AUserPaperIsNamedFromItsFormThroughTheMessageFormatter) {
  // A name with format characters must come out as written.
  const char16_t* name = u"50%s %n Poster";
  // Form sizes are in thousandths of a millimetre: 400000 is 400 mm, which the name shows as 400
  // and DC_PAPERSIZE reports as 4000 tenths.
  FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(name), {400000, 500000}, {0, 0, 400000, 500000}};
  ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<BYTE*>(&form)));
  // The setting has to carry the same text as the form's name, since the paper's size is taken
  // from that form.
  SetText(5929, name);
  Set(5200, 0);
  const int32_t n = Caps(DC_PAPERNAMES);
  ASSERT_EQ(6, n);
  std::vector<char16_t> names(64 * n, 0);
  ASSERT_EQ(n, Caps(DC_PAPERNAMES, names.data()));
  EXPECT_EQ(u"50%s %n Poster (400 x 500 mm)", std::u16string(names.data() + 64 * 5));
  std::vector<uint32_t> sizes(2 * n, 0);
  ASSERT_EQ(n, Caps(DC_PAPERSIZE, sizes.data()));
  EXPECT_EQ(4000u, sizes[10]);
  EXPECT_EQ(5000u, sizes[11]);
  const std::vector<uint16_t> codes = Words(DC_PAPERS);
  ASSERT_EQ(6u, codes.size());
  // The code given to a user paper is not pinned down here; it just has to differ from 0 and
  // 0xFFFF.
  EXPECT_NE(0, codes[5]);
  EXPECT_NE(0xFFFF, codes[5]);
}

}  // namespace
