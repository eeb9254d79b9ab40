/*
 * Checks the colour balance against floating-point arithmetic and the profile check against real
 * ICC files. The matrix tests first compare coefficients with the slider formulas, then run pixels
 * through the matrix and compare them with a real-valued calculation. The profile tests have lcms2
 * write profiles to a temporary directory, alter one property at a time or cut the file short, and
 * expect the matching result code. The fixture records the files it makes so that it can remove
 * them with the directory.
 */
#include "settings/clr/CLR_Balance.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(ClrBalance, SliderVectors) {
  struct Case {
    int16_t brightness, saturation, contrast;
    double k, s, off;
  };
  // 300 and -120 lie outside the slider range and must act like 100 and -100, while -99 is kept
  // and gives 0.505. In the case 40, 0, 100 the offset is 255 * (1 - 1.3) + 20 = -56.5.
  const Case cases[] = {
      {0, 0, 0, 1.0, 1.0, 0.0},          {0, 0, -100, 0.7, 1.0, 76.5},   {0, -100, 0, 1.0, 0.5, 0.0},
      {0, 100, 0, 1.0, 2.0, 0.0},        {0, 300, 0, 1.0, 2.0, 0.0},      {0, -99, 0, 1.0, 0.505, 0.0},
      {0, -120, 0, 1.0, 0.5, 0.0},       {40, 0, 100, 1.3, 1.0, -56.5},   {-100, 0, 0, 1.0, 1.0, -50.0},
  };
  for (const Case& c : cases) {
    CLR_BALANCE_MATRIX m{};
    ASSERT_EQ(clr_MakeBalanceMatrix(&m, c.brightness, c.saturation, c.contrast), 0);
    const double d = c.k - c.s;
    const double want[12] = {0.3 * c.k + 0.7 * c.s, 0.59 * d, 0.11 * d, 0.3 * d, 0.59 * c.k + 0.401 * c.s,
                             0.11 * d, 0.3 * d, 0.59 * d, 0.11 * c.k + 0.89 * c.s, c.off, c.off, c.off};
    for (int i = 0; i < 12; ++i)
      EXPECT_NEAR(m.m[i], want[i] * 65536.0, 1.0) << c.brightness << "/" << c.saturation << "/" << c.contrast << " m" << i;
  }
  CLR_BALANCE_MATRIX neutral{};
  clr_MakeBalanceMatrix(&neutral, 0, 0, 0);
  EXPECT_EQ(neutral.m[0], 65536);
  EXPECT_EQ(neutral.m[8], 65536);
  // Green sums to 0.59 + 0.401 = 0.991, and 64946.176 loses its fraction; a diagonal of 65536 here
  // would mean that the shipped green coefficient had changed.
  EXPECT_EQ(neutral.m[4], 64946);
  for (int i : {1, 2, 3, 5, 6, 7, 9, 10, 11}) EXPECT_EQ(neutral.m[i], 0) << i;
  CLR_BALANCE_MATRIX low{};
  clr_MakeBalanceMatrix(&low, 0, 0, -100);
  EXPECT_EQ(low.m[9] >> 16, 76);
  EXPECT_EQ(clr_MakeBalanceMatrix(nullptr, 0, 0, 0), -1);
}

// Reference written from the matrix's meaning (a linear map on 0..255 plus
// an offset), not from the fixed-point steps.
TEST(ClrBalance, ApplyMatchesRealArithmetic) {
  const int16_t sliders[][3] = {{0, 0, 0}, {50, 100, 100}, {-100, -100, -100}, {20, -40, 60}};
  std::vector<uint8_t> src;
  // Steps of 15 give 18 pixels whose channels move in different directions, so swapped channels or
  // matrix columns show up. White and black are added after them to reach both ends of the clamp.
  for (int v = 0; v < 256; v += 15) src.insert(src.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)});
  src.insert(src.end(), {255, 255, 255, 0, 0, 0});
  const size_t n = src.size() / 3;
  for (const auto& s : sliders) {
    CLR_BALANCE_MATRIX m{};
    clr_MakeBalanceMatrix(&m, s[0], s[1], s[2]);
    std::vector<uint8_t> dst(src.size());
    clr_ApplyBalanceMatrix(&m, src.data(), dst.data(), n);
    for (size_t i = 0; i < n; ++i) {
      const double b = src[3 * i], g = src[3 * i + 1], r = src[3 * i + 2];
      const double in[3] = {r, g, b};
      for (int row = 0; row < 3; ++row) {
        // The offset is floored because the code under test adds just the integer part of m[9] to
        // m[11]; the coefficients keep their fractions.
        double v = std::floor(m.m[9 + row] / 65536.0);
        for (int col = 0; col < 3; ++col) v += m.m[3 * row + col] / 65536.0 * in[col];
        v = std::min(255.0, std::max(0.0, v));
        // Matrix rows run red, green, blue but pixels are stored blue first, so row 0 is found at
        // byte 2. The tolerance of 1.5 covers the rounding down of the sum, the dropped
        // coefficient bits and the small gain of 257/256.
        EXPECT_NEAR(dst[3 * i + 2 - row], v, 1.5) << "pixel " << i << " row " << row;
      }
    }
  }
  std::vector<uint8_t> copy(src.size());
  clr_ApplyBalanceMatrix(nullptr, src.data(), copy.data(), n);
  EXPECT_EQ(copy, src);
}


}  // namespace

namespace {

// rmdir removes just an empty directory, so a helper that creates a file must add its path to
// files_ or the directory stays behind.
class ClrProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/clrprofXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const auto& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  // Takes over the profile and closes it, so a test must not use the handle afterwards.
  std::string Save(cmsHPROFILE profile, const char* name) {
    std::string path = dir_ + "/" + name;
    EXPECT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
    cmsCloseProfile(profile);
    files_.push_back(path);
    return path;
  }
  // Copies the first bytes of a file to a new one, leaving the source intact for further cuts. The
  // source must hold at least that many bytes; 0 produces an empty file.
  std::string Cut(const std::string& from, size_t bytes, const char* name) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::vector<char> data(bytes);
    EXPECT_EQ(std::fread(data.data(), 1, bytes, in), bytes);
    std::fclose(in);
    std::string path = dir_ + "/" + name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, bytes, out);
    std::fclose(out);
    files_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(ClrProfile, ClassesSpacesAndLengths) {
  const std::string srgb = Save(cmsCreate_sRGBProfile(), "srgb.icc");
  cmsHPROFILE printer = cmsCreate_sRGBProfile();
  cmsSetDeviceClass(printer, cmsSigOutputClass);
  const std::string prtr = Save(printer, "prtr.icc");
  // Starts from a Lab profile and makes it a display class, so the CMYK colour space is the one
  // field left that the check refuses.
  cmsHPROFILE cmyk = cmsCreateLab4Profile(nullptr);
  cmsSetDeviceClass(cmyk, cmsSigDisplayClass);
  cmsSetColorSpace(cmyk, cmsSigCmykData);
  const std::string cmykMntr = Save(cmyk, "cmyk.icc");
  cmsHPROFILE scanner = cmsCreate_sRGBProfile();
  cmsSetDeviceClass(scanner, cmsSigInputClass);
  cmsSetPCS(scanner, cmsSigLabData);
  const std::string scnrLab = Save(scanner, "scnr.icc");
  cmsHPROFILE gray = cmsCreate_sRGBProfile();
  cmsSetPCS(gray, cmsSigGrayData);
  const std::string badPcs = Save(gray, "pcs.icc");

  EXPECT_EQ(clr_CheckIccProfile(srgb.c_str()), kClrProfileOk);
  EXPECT_EQ(clr_CheckIccProfile(scnrLab.c_str()), kClrProfileOk);
  // A refused class and a refused colour space share one code, so this line and the next expect
  // the same answer for different reasons.
  EXPECT_EQ(clr_CheckIccProfile(prtr.c_str()), kClrBadSpaceOrClass);
  EXPECT_EQ(clr_CheckIccProfile(cmykMntr.c_str()), kClrBadSpaceOrClass);
  EXPECT_EQ(clr_CheckIccProfile(badPcs.c_str()), kClrBadConnectionSpace);
  EXPECT_EQ(clr_CheckIccProfile(Cut(srgb, 131, "short.icc").c_str()), kClrShortFile);
  // 132 bytes are enough although the tag table is gone, because the check reads no further; one
  // byte less is a short file.
  EXPECT_EQ(clr_CheckIccProfile(Cut(srgb, 132, "header.icc").c_str()), kClrProfileOk);
  EXPECT_EQ(clr_CheckIccProfile(Cut(srgb, 0, "empty.icc").c_str()), kClrShortFile);
  const std::string notIcc = Cut(srgb, 132, "sig.icc");
  // Mode "r+b" overwrites in place. fputs writes four characters without a terminator, so just the
  // signature at offset 36 changes and the length stays 132.
  std::FILE* f = std::fopen(notIcc.c_str(), "r+b");
  std::fseek(f, 36, SEEK_SET);
  std::fputs("xcsp", f);
  std::fclose(f);
  EXPECT_EQ(clr_CheckIccProfile(notIcc.c_str()), kClrBadSignature);
  EXPECT_EQ(clr_CheckIccProfile((dir_ + "/missing.icc").c_str()), kClrCannotOpen);
  EXPECT_EQ(clr_CheckIccProfile(nullptr), kClrNoPath);
}

TEST(ClrBalance, ByteSwap) {
  EXPECT_EQ(clr_ByteSwap32(0x61637370u), 0x70736361u);
  // Swapping twice must give back the input, which catches a byte that is lost or duplicated by a
  // wrong mask.
  EXPECT_EQ(clr_ByteSwap32(clr_ByteSwap32(0xDEADBEEFu)), 0xDEADBEEFu);
}

}  // namespace
