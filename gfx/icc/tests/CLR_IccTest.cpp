// Colour tables from profiles that lcms2 writes, held to lcms2's own
// transforms of the same profiles; damaged profiles made from good ones.
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/icc/CLR_IccTable.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr cmsCIExyY kD65xyY = {0.3127, 0.3290, 1.0};
constexpr cmsCIExyYTRIPLE kSrgbPrimaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};

// The driver adapts the profile white to D65 by scaling in a response
// space of its own (below), where lcms2 uses Bradford's; the two part most
// for saturated colours.  An sRGB output profile whose colorants were taken
// to D50 in the driver's response space lets lcms2 check everything else.
using M3 = std::array<std::array<double, 3>, 3>;
// Multiplies in plain row-by-column order, so in a chain of calls the rightmost matrix acts on a
// column vector first. The result starts zeroed because the loop adds into it.
M3 Mul(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}
// Inverts by cofactors over the determinant. The matrix must be invertible because the determinant
// is divided by without a test; both matrices passed in here are fixed constants with a nonzero
// determinant.
M3 Inverse(const M3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  M3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Taking the other two rows and columns in cyclic order builds the cofactor's sign in, and
      // deriving rows from j and columns from i transposes at once. For i = 0, j = 1 this gives
      // m[2][1] * m[0][2] - m[2][2] * m[0][1], which is already the negated minor.
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  return r;
}

// Declared ahead of its definition because the scanner sampler below needs it.
M3 DriverAdaptedColorants();

// Reaches the sampler through lcms2's untyped cargo pointer and selects whether grid nodes are
// encoded as Lab or as XYZ.
struct ScannerCargo {
  bool lab;
};

// Device values after the input curves are linear light in sRGB primaries,
// taken to D50 as the driver adapts white points, so that its grid and
// lcms2's transform part only where they compute differently.
cmsInt32Number SampleScanner(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const bool lab = static_cast<ScannerCargo*>(cargo)->lab;
  double rgb[3];
  for (int c = 0; c < 3; ++c) rgb[c] = in[c] / 65535.0;
  cmsCIEXYZ xyz;
  double* v[3] = {&xyz.X, &xyz.Y, &xyz.Z};
  // Static, so the matrix products and inversions run once and not at each grid node; a 33-point
  // grid has 35937 of them.
  static const M3 m = DriverAdaptedColorants();
  for (int r = 0; r < 3; ++r) *v[r] = m[r][0] * rgb[0] + m[r][1] * rgb[1] + m[r][2] * rgb[2];
  if (lab) {
    cmsCIELab l;
    // The profile is written as version 2, whose 16-bit Lab encoding puts L* 100 at 0xFF00, so the
    // V2 encoder has to be used to match. The values are relative to D50, the white of the
    // connection space.
    cmsXYZ2Lab(cmsD50_XYZ(), &l, &xyz);
    cmsFloat2LabEncodedV2(out, &l);
  } else {
    // XYZ is stored with 1.0 at 32768, so white's Y of 1.0 becomes 0x8000 and the cap at 65535
    // stands for just under 2.0.
    for (int c = 0; c < 3; ++c) out[c] = static_cast<cmsUInt16Number>(std::min(65535.0, std::round(*v[c] * 32768.0)));
  }
  // A false return would make lcms2 stop sampling with the rest of the grid unfilled.
  return TRUE;
}

cmsToneCurve* TabulatedGamma(double gamma, unsigned entries) {
  std::vector<cmsUInt16Number> values(entries);
  for (unsigned i = 0; i < entries; ++i)
    values[i] = static_cast<cmsUInt16Number>(std::lround(std::pow(i / double(entries - 1), gamma) * 65535.0));
  return cmsBuildTabulatedToneCurve16(nullptr, entries, values.data());
}

// Tests fill this by position, so the order of the fields matters: {true, false, 33, 2.0, 1024} is
// a Lab, 16-bit, 33-point scanner. With eightBit set the callers ask for 256 input entries, the
// fixed table length of the 8-bit lookup type.
struct ScannerSpec {
  bool lab = false;
  bool eightBit = false;
  unsigned points = 9;
  double inputGamma = 2.0;
  unsigned inputEntries = 1024;
};

// Builds an input profile whose A2B0 is input curves, then a grid, then output curves, the stage
// order the old lookup types can store. The returned handle is open and belongs to the caller;
// ToBytes closes it.
cmsHPROFILE MakeScanner(const ScannerSpec& spec) {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  // Below version 4 lcms2 writes A2B0 as mft2 or mft1, the types the grid cases are about; a
  // version 4 profile would get the newer type instead.
  cmsSetProfileVersion(h, 2.1);
  cmsSetDeviceClass(h, cmsSigInputClass);
  cmsSetColorSpace(h, cmsSigRgbData);
  cmsSetPCS(h, spec.lab ? cmsSigLabData : cmsSigXYZData);
  cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsToneCurve* in[3];
  for (auto& c : in) c = TabulatedGamma(spec.inputGamma, spec.inputEntries);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, in));
  // Allocated without node values; the sampling call that follows fills each node, so it has to
  // run before the stage goes into the pipeline and is saved.
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, spec.points, 3, 3, nullptr);
  ScannerCargo cargo{spec.lab};
  cmsStageSampleCLut16bit(clut, SampleScanner, &cargo, 0);
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  cmsToneCurve* out[3];
  // Two-entry identity curves, so the grid's values pass through unchanged and the output entry
  // count stored in an mft2 tag is 2.
  for (auto& c : out) c = TabulatedGamma(1.0, 2);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, out));
  if (spec.eightBit) cmsPipelineSetSaveAs8bitsFlag(lut, TRUE);
  cmsWriteTag(h, cmsSigAToB0Tag, lut);
  // Writing the tag and building the curve stages both copy, so the pipeline and the six curves
  // are still this function's to free.
  cmsPipelineFree(lut);
  for (int c = 0; c < 3; ++c) {
    cmsFreeToneCurve(in[c]);
    cmsFreeToneCurve(out[c]);
  }
  return h;
}

cmsHPROFILE MakeSrgbMonitor() {
  cmsHPROFILE h = cmsCreate_sRGBProfile();
  // Version 2 profiles keep their curves as sampled curve tags.
  cmsSetProfileVersion(h, 2.1);
  return h;
}

// One curve object serves the three channels and is freed as soon as the profile exists, because
// the profile keeps its own copy of it.
cmsHPROFILE MakeGammaMonitor(double gamma) {
  cmsToneCurve* g = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE h = cmsCreateRGBProfile(&kD65xyY, &kSrgbPrimaries, curves);
  cmsFreeToneCurve(g);
  cmsSetProfileVersion(h, 2.1);
  return h;
}

cmsHPROFILE MakeLinearSrgb() { return MakeGammaMonitor(1.0); }

// sRGB's colorants at D50 in the driver's response space (columns red,
// green, blue; rows X, Y, Z).
M3 DriverAdaptedColorants() {
  const M3 response = {{{0.7465, -5.9428, 0.1748}, {0.2535, 6.914, 0.0044}, {0.0, 0.0288, 0.8208}}};
  const M3 toRgb = {{{3.241, -1.5374, -0.4986}, {-0.9692, 1.876, 0.0416}, {0.0556, -0.204, 1.057}}};
  const double d50[3] = {0.9642, 1.0, 0.8249}, d65[3] = {0.9504, 1.0, 1.0889};
  // The response matrix takes cone-like responses to XYZ, so its inverse is what turns the two
  // whites into responses that can be compared channel by channel.
  const M3 inv = Inverse(response);
  M3 scale{};
  for (int i = 0; i < 3; ++i) {
    double a = 0, b = 0;
    for (int j = 0; j < 3; ++j) {
      a += inv[i][j] * d50[j];
      b += inv[i][j] * d65[j];
    }
    // Each response is scaled by D50's value over D65's, which comes to about 1.045, 0.970 and
    // 0.757. That moves the D65 white exactly onto D50 and carries the other colours along in
    // proportion.
    scale[i][i] = a / b;
  }
  // Read from the right: linear sRGB to XYZ under D65, XYZ to responses, the scaling, and back to
  // XYZ. The columns are the colorants, so their sum is D50 up to the rounding of the constants.
  const M3 colorants = Mul(Mul(Mul(response, scale), inv), Inverse(toRgb));
  return colorants;
}

// The reference output profile: with linear set it yields light values to hold against table
// contents, otherwise sRGB-encoded levels to hold against converted pixels.
cmsHPROFILE MakeDriverAdaptedSrgb(bool linear) {
  const M3 colorants = DriverAdaptedColorants();
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, 4.3);
  cmsSetDeviceClass(h, cmsSigDisplayClass);
  cmsSetColorSpace(h, cmsSigRgbData);
  cmsSetPCS(h, cmsSigXYZData);
  cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  const cmsTagSignature sigs[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    cmsCIEXYZ xyz = {colorants[0][c], colorants[1][c], colorants[2][c]};
    cmsWriteTag(h, sigs[c], &xyz);
  }
  // The order is exponent, a, b, c, d: from d upwards the curve is (a * x + b) to the exponent,
  // below it c * x. At the join x = 0.04045 the straight part gives 0.04045 / 12.92, about
  // 0.00313.
  const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* t = linear ? cmsBuildGamma(nullptr, 1.0) : cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsWriteTag(h, cmsSigRedTRCTag, t);
  cmsWriteTag(h, cmsSigGreenTRCTag, t);
  cmsWriteTag(h, cmsSigBlueTRCTag, t);
  cmsFreeToneCurve(t);
  return h;
}

// Changes the connection space in the header and nothing else. The colorants and curves are still
// there, so a refusal must come from the header field.
cmsHPROFILE MakeLabMonitor() {
  cmsHPROFILE h = MakeSrgbMonitor();
  cmsSetPCS(h, cmsSigLabData);
  return h;
}

// A scanner whose A2B0 is of a later type than the reader knows, with
// colorants, sampled curves and a white point beside it.
cmsHPROFILE MakeScannerWithNewerLut() {
  // The colorants and white point come from the sRGB profile; the curves are replaced by sampled
  // ones. Version 4.3 has to be set before saving because it decides that A2B0 is written as the
  // newer type.
  cmsHPROFILE h = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(h, 4.3);
  cmsSetDeviceClass(h, cmsSigInputClass);
  cmsToneCurve* t = TabulatedGamma(2.2, 256);
  cmsWriteTag(h, cmsSigRedTRCTag, t);
  cmsWriteTag(h, cmsSigGreenTRCTag, t);
  cmsWriteTag(h, cmsSigBlueTRCTag, t);
  cmsToneCurve* curves[3] = {t, t, t};
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  cmsWriteTag(h, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  cmsFreeToneCurve(t);
  return h;
}

// Asks for the size with a null buffer, then saves into a buffer of that size. It closes the
// handle, so a profile can be turned into bytes once and must not be used afterwards.
Bytes ToBytes(cmsHPROFILE h) {
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(h, nullptr, &size));
  Bytes b(size);
  EXPECT_TRUE(cmsSaveProfileToMem(h, b.data(), &size));
  cmsCloseProfile(h);
  return b;
}

// Profile numbers are big-endian. The widening before the shifts matters: a byte of 0x80 or more,
// promoted to int and shifted by 24, would run into the sign bit. The four bytes must lie inside
// the buffer.
uint32_t Get32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Where a tag's table entry is, read from the profile layout (header of 128
// bytes, count, 12-byte entries of signature, offset and size).
size_t TagEntry(const Bytes& b, const char* sig) {
  const uint32_t count = Get32(b, 128);
  for (uint32_t n = 0; n < count; ++n) {
    const size_t at = 132 + 12 * size_t(n);
    if (std::memcmp(&b[at], sig, 4) == 0) return at;
  }
  ADD_FAILURE() << "no tag " << sig;
  return 0;
}

// Gives the tag's offset within the file, held 4 bytes into its table entry; the size sits at 8,
// which is why the damage cases below write at + 4 and + 8.
size_t TagData(const Bytes& b, const char* sig) { return Get32(b, TagEntry(b, sig) + 4); }

// Gives each test a directory of its own and a table that is validly empty from the start, and
// releases both even when an ASSERT ends the test early.
class IccTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/clr_icc_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::memset(&table_, 0, sizeof table_);
    // Zeroed memory alone would read as kClrKindMatrix, which is 0, so the kind has to be set. The
    // null grid from the memset matters as well, since loading and resetting deal with whatever
    // grid the table holds.
    table_.kind = kClrKindEmpty;
  }
  void TearDown() override {
    clr_ResetTable(&table_);
    // The files go first, as rmdir takes only an empty directory. Repeated loads list the same
    // path several times, and the later removals simply fail unnoticed.
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }

  std::string Write(const Bytes& b, const std::string& name) {
    const std::string path = dir_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    // The truncation test writes a profile of zero bytes, for which data() may be null; the empty
    // file must still be created.
    if (!b.empty()) {
      EXPECT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    }
    std::fclose(f);
    files_.push_back(path);
    return path;
  }

  // Overwrites the same file on each call and loads into the fixture's table without resetting it,
  // so tests that load repeatedly also exercise the replacement of an earlier table.
  int Load(const Bytes& b) { return clr_LoadIccProfile(&table_, Write(b, "p.icc").c_str()); }

  // The colours of a cube of levels 64 to 255 whose channels lie within
  // spread of each other (below 64 a grid cell spans too much of a curve
  // raised to the power 2 for either interpolation to be the reference), through the table and through lcms2 from the profile to out (an
  // sRGB profile, closed here); the largest difference in levels.
  int MaxDifferenceToLcms(const Bytes& profile, cmsHPROFILE out, int spread = 255) {
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHTRANSFORM xf =
        cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    EXPECT_NE(xf, nullptr);
    std::vector<uint8_t> pixels;
    // Seven levels per channel: 64, 96 and so on to 224, then 256, which is stored as 255. The
    // default spread keeps all 343 colours; a spread of 32 keeps the 43 whose channels are at most
    // one step apart.
    for (int r = 64; r <= 256; r += 32)
      for (int g = 64; g <= 256; g += 32)
        for (int b = 64; b <= 256; b += 32) {
          if (std::max({r, g, b}) - std::min({r, g, b}) > spread) continue;
          // Pushed blue first to match both the table's pixel order and TYPE_BGR_8.
          for (int v : {b, g, r}) pixels.push_back(static_cast<uint8_t>(std::min(v, 255)));
        }
    const size_t count = pixels.size() / 3;
    std::vector<uint8_t> ours(pixels.size()), theirs(pixels.size());
    EXPECT_EQ(clr_ConvertPixels(&table_, pixels.data(), ours.data(), count), ours.data() + ours.size());
    cmsDoTransform(xf, pixels.data(), theirs.data(), static_cast<cmsUInt32Number>(count));
    cmsDeleteTransform(xf);
    cmsCloseProfile(out);
    cmsCloseProfile(in);
    int worst = 0;
    for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
    return worst;
  }

  // Both comparisons: every colour against lcms2 with the driver's
  // adaptation, the near-neutral ones against plain sRGB.
  void ExpectCloseToLcms(const Bytes& profile, int tolerance) {
    EXPECT_LE(MaxDifferenceToLcms(profile, MakeDriverAdaptedSrgb(false)), tolerance);
    // The output profile is made anew for each comparison because the call closes it. The limit of
    // 32 equals one step of the cube, so neighbours of the grey axis are included.
    EXPECT_LE(MaxDifferenceToLcms(profile, cmsCreate_sRGBProfile(), 32), tolerance);
  }

  std::string dir_;
  std::vector<std::string> files_;
  CLRTABLE table_;
};

TEST_F(IccTest, ProfilesGiveTheirKindOrCode) {
  struct Case {
    const char* name;
    std::function<cmsHPROFILE()> make;
    int code;
    int32_t kind;
  };
  const Case cases[] = {
      {"sRGB monitor", MakeSrgbMonitor, kClrIccOk, kClrKindMatrix},
      {"gamma monitor", [] { return MakeGammaMonitor(1.8); }, kClrIccOk, kClrKindMatrix},
      {"Lab monitor", MakeLabMonitor, kClrIccUnusableSpace, kClrKindEmpty},
      {"XYZ scanner, mft2", [] { return MakeScanner({}); }, kClrIccOk, kClrKindGrid},
      {"Lab scanner, mft2", [] { return MakeScanner({true, false, 33, 2.0, 1024}); }, kClrIccOk, kClrKindGrid},
      {"XYZ scanner, mft1", [] { return MakeScanner({false, true, 9, 1.0, 256}); }, kClrIccOk, kClrKindGrid},
      {"scanner with a newer A2B0", MakeScannerWithNewerLut, kClrIccOk, kClrKindMatrix},
      {"printer class",
       [] {
         cmsHPROFILE h = MakeSrgbMonitor();
         cmsSetDeviceClass(h, cmsSigOutputClass);
         return h;
       },
       kClrIccUnusableSpace, kClrKindEmpty},
      {"grey colour space",
       [] {
         cmsHPROFILE h = MakeSrgbMonitor();
         cmsSetColorSpace(h, cmsSigGrayData);
         return h;
       },
       kClrIccUnusableSpace, kClrKindEmpty},
      {"monitor without a blue curve",
       [] {
         cmsHPROFILE h = MakeSrgbMonitor();
         // Writing a null pointer removes the tag from the profile.
         cmsWriteTag(h, cmsSigBlueTRCTag, nullptr);
         return h;
       },
       kClrIccNoTagSet, kClrKindEmpty},
      {"scanner without a white point",
       [] {
         cmsHPROFILE h = MakeScanner({});
         cmsWriteTag(h, cmsSigMediaWhitePointTag, nullptr);
         return h;
       },
       kClrIccNoTagSet, kClrKindEmpty},
  };
  // The cases share one table, so a failing case that follows a good one also shows that the
  // earlier kind and grid are gone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(ToBytes(c.make())), c.code);
    EXPECT_EQ(table_.kind, c.kind);
    EXPECT_EQ(table_.grid != nullptr, c.kind == kClrKindGrid);
  }
}

TEST_F(IccTest, HeaderChecksAndFileErrors) {
  const Bytes good = ToBytes(MakeSrgbMonitor());
  EXPECT_EQ(clr_LoadIccProfile(nullptr, "x"), kClrIccNoTable);
  EXPECT_EQ(clr_LoadIccProfile(&table_, nullptr), kClrIccCannotOpen);
  EXPECT_EQ(clr_LoadIccProfile(&table_, (dir_ + "/missing.icc").c_str()), kClrIccCannotOpen);
  EXPECT_EQ(clr_LoadIccProfile(&table_, dir_.c_str()), kClrIccCannotOpen);
  Bytes noSignature = good;
  // Byte 36 starts the profile file signature, which marks the file as a profile at all.
  noSignature[36] = 'x';
  EXPECT_EQ(Load(noSignature), kClrIccNotProfile);
  Bytes cmykPcs = good;
  // Bytes 20 to 23 name the connection space. An unknown one is answered as a missing tag set,
  // unlike Lab on a monitor, which is an unusable space.
  std::memcpy(&cmykPcs[20], "CMYK", 4);
  EXPECT_EQ(Load(cmykPcs), kClrIccNoTagSet);
  // One byte short of the 132 that the header and the tag count take together.
  EXPECT_EQ(Load(Bytes(good.begin(), good.begin() + 131)), kClrIccCannotRead);
}

TEST_F(IccTest, FailedLoadLeavesAnEarlierTableEmpty) {
  // The first load has to produce a grid, otherwise the later null check would prove nothing about
  // the grid being released.
  ASSERT_EQ(Load(ToBytes(MakeScanner({}))), kClrIccOk);
  ASSERT_NE(table_.grid, nullptr);
  EXPECT_EQ(Load(ToBytes(MakeLabMonitor())), kClrIccUnusableSpace);
  EXPECT_EQ(table_.kind, kClrKindEmpty);
  EXPECT_EQ(table_.grid, nullptr);
  const uint8_t in[6] = {1, 2, 3, 250, 128, 7};
  uint8_t out[6];
  clr_ConvertPixels(&table_, in, out, 2);
  EXPECT_EQ(0, std::memcmp(in, out, 6));
}

TEST_F(IccTest, SrgbMonitorKeepsWhiteAndGreys) {
  const Bytes profile = ToBytes(MakeSrgbMonitor());
  ASSERT_EQ(Load(profile), kClrIccOk);
  for (int v = 0; v < 256; ++v) {
    const uint8_t in[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
    uint8_t out[3];
    clr_ConvertPixels(&table_, in, out, 1);
    SCOPED_TRACE(v);
    // Greys are held tighter to each other than to their input level: a tint of more than one
    // level fails, while a shift in lightness of two passes.
    EXPECT_LE(std::abs(out[0] - out[2]), 1);
    EXPECT_LE(std::abs(out[1] - out[2]), 1);
    EXPECT_LE(std::abs(out[1] - v), 2);
    if (v == 255) {
      // Bytes stop at 255, so this sum can be reached only with each channel at full scale; white
      // gets no tolerance.
      EXPECT_EQ(out[0] + out[1] + out[2], 3 * 255);
    }
  }
  ExpectCloseToLcms(profile, 3);
}

TEST_F(IccTest, ConvertedColoursFollowLcms) {
  struct Case {
    const char* name;
    std::function<cmsHPROFILE()> make;
    int tolerance;
  };
  const Case cases[] = {
      {"gamma monitor", [] { return MakeGammaMonitor(1.8); }, 3},
      {"XYZ scanner, mft2", [] { return MakeScanner({}); }, 4},
      {"Lab scanner, mft2", [] { return MakeScanner({true, false, 33, 2.0, 1024}); }, 4},
      {"XYZ scanner, mft1", [] { return MakeScanner({false, true, 17, 2.0, 256}); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes profile = ToBytes(c.make());
    ASSERT_EQ(Load(profile), kClrIccOk);
    ExpectCloseToLcms(profile, c.tolerance);
  }
}

// lcms2 would read the newer A2B0; the driver reads the matrix tags beside
// it, which lcms2 reads once the A2B0 is gone.
TEST_F(IccTest, ScannerWithANewerLutUsesItsMatrixTags) {
  ASSERT_EQ(Load(ToBytes(MakeScannerWithNewerLut())), kClrIccOk);
  EXPECT_EQ(table_.kind, kClrKindMatrix);
  // A second instance, because ToBytes closed the first. A2B0 is removed before saving, so lcms2
  // has to use the same matrix and curves as the table loaded above.
  cmsHPROFILE h = MakeScannerWithNewerLut();
  cmsWriteTag(h, cmsSigAToB0Tag, nullptr);
  ExpectCloseToLcms(ToBytes(h), 3);
}

// The grid holds linear sRGB at its points; lcms2 gives the same from the
// device values that the profile's input curves take to those points.
TEST_F(IccTest, GridPointsAgreeWithLcms) {
  for (bool lab : {false, true}) {
    SCOPED_TRACE(lab ? "Lab" : "XYZ");
    const Bytes profile = ToBytes(MakeScanner({lab, false, 9, 2.0, 1024}));
    ASSERT_EQ(Load(profile), kClrIccOk);
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE linear = MakeDriverAdaptedSrgb(true);
    cmsHTRANSFORM xf = cmsCreateTransform(in, TYPE_RGB_DBL, linear, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(xf, nullptr);
    double worst = 0;
    for (int i = 0; i < kClrGridPoints; ++i)
      for (int j = 0; j < kClrGridPoints; ++j)
        for (int k = 0; k < kClrGridPoints; ++k) {
          // The input curves raise to the power 2, so the root undoes them: for i = 4 the device
          // value is 0.5, which the curve takes to 0.25, or 4 / 16. Since the profile's own grid
          // has 9 points, even indices fall on its nodes and odd ones midway between them.
          const double device[3] = {std::sqrt(i / 16.0), std::sqrt(j / 16.0), std::sqrt(k / 16.0)};
          double expect[3];
          cmsDoTransform(xf, device, expect, 1);
          // Red is outermost and each point has three values: i = 1, j = 2, k = 3 is point (17 +
          // 2) * 17 + 3 = 326, at element 978.
          const uint16_t* got = table_.grid + ((i * 17 + j) * 17 + k) * 3;
          for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(got[c] / 65535.0 - std::clamp(expect[c], 0.0, 1.0)));
        }
    // XYZ grids keep the reader's white of Z 0.8294 (D50's is 0.8249), which
    // takes half a percent off the blue end.
    EXPECT_LT(worst, lab ? 0.002 : 0.008);
    cmsDeleteTransform(xf);
    cmsCloseProfile(linear);
    cmsCloseProfile(in);
  }
}

TEST_F(IccTest, MatrixTableAgreesWithLcmsAtTheCurvePoints) {
  const Bytes profile = ToBytes(MakeGammaMonitor(2.2));
  ASSERT_EQ(Load(profile), kClrIccOk);
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE linear = MakeDriverAdaptedSrgb(true);
  cmsHTRANSFORM xf = cmsCreateTransform(in, TYPE_RGB_DBL, linear, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(xf, nullptr);
  double worst = 0;
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 17) {
        const double device[3] = {r / 255.0, g / 255.0, b / 255.0};
        double expect[3];
        cmsDoTransform(xf, device, expect, 1);
        // The table's curves and matrix are applied here in floating point, so a failure points to
        // how the table was built and not to the integer arithmetic of the pixel conversion.
        const double curve[3] = {double(table_.red[r]), double(table_.green[g]), double(table_.blue[b])};
        for (int c = 0; c < 3; ++c) {
          double v = 0;
          for (int j = 0; j < 3; ++j) v += table_.matrix[c * 3 + j] / 65536.0 * curve[j];
          // Both sides are clamped, since colours outside sRGB legitimately give linear values
          // below 0 or above 1.
          worst = std::max(worst, std::abs(std::clamp(v / 65535.0, 0.0, 1.0) - std::clamp(expect[c], 0.0, 1.0)));
        }
      }
  // In 16-bit terms this is about 33 steps out of 65535.
  EXPECT_LT(worst, 0.0005);
  cmsDeleteTransform(xf);
  cmsCloseProfile(linear);
  cmsCloseProfile(in);
}

TEST_F(IccTest, OneEntryGammaOfOneIsTheIdentityCurve) {
  ASSERT_EQ(Load(ToBytes(MakeGammaMonitor(1.0))), kClrIccOk);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    // Multiplying by 257 spreads a byte over 16 bits: 255 * 257 is 65535. One step of rounding is
    // allowed in between, but the top entry is checked exactly below.
    EXPECT_LE(std::abs(int(table_.red[i]) - i * 257), 1);
    EXPECT_EQ(table_.red[i], table_.blue[i]);
  }
  EXPECT_EQ(table_.red[255], 65535);
}

// Profiles whose numbers point outside their file or their own tags.
TEST_F(IccTest, LyingAndDamagedProfilesFailCleanly) {
  const Bytes monitor = ToBytes(MakeSrgbMonitor());
  const Bytes scanner = ToBytes(MakeScanner({}));
  const Bytes scanner8 = ToBytes(MakeScanner({false, true, 9, 1.0, 256}));
  struct Case {
    const char* name;
    const Bytes* base;
    std::function<void(Bytes&)> damage;
    int code;
  };
  // Two codes divide these cases. A count, offset or size that reaches past the file or the tag is
  // kClrIccCannotRead; a field that can be read but describes nothing the table can be built from
  // is kClrIccNoTagSet.
  const Case cases[] = {
      {"huge tag count", &monitor, [](Bytes& b) { Put32(b, 128, 0xFFFFFFFFu); }, kClrIccCannotRead},
      {"one tag more than the file holds", &monitor,
       [](Bytes& b) { Put32(b, 128, uint32_t((b.size() - 132) / 12 + 1)); }, kClrIccCannotRead},
      {"curve offset past the end", &monitor,
       [](Bytes& b) { Put32(b, TagEntry(b, "rTRC") + 4, uint32_t(b.size() - 4)); }, kClrIccCannotRead},
      {"offset and size wrap 32 bits", &monitor,
       [](Bytes& b) {
         // The sum is 0x100000100, which in 32 bits wraps to 0x100 and would look like a place
         // inside the file. The bounds check has to hold without that wrap.
         Put32(b, TagEntry(b, "gTRC") + 4, 0xFFFFFF00u);
         Put32(b, TagEntry(b, "gTRC") + 8, 0x200u);
       },
       kClrIccCannotRead},
      {"curve count past its tag", &monitor, [](Bytes& b) { Put32(b, TagData(b, "bTRC") + 8, 0x7FFFFFFFu); },
       kClrIccCannotRead},
      {"white point shorter than its numbers", &monitor, [](Bytes& b) { Put32(b, TagEntry(b, "wtpt") + 8, 12); },
       kClrIccCannotRead},
      {"grid larger than its tag", &scanner, [](Bytes& b) { b[TagData(b, "A2B0") + 10] = 255; }, kClrIccCannotRead},
      {"8-bit grid larger than its tag", &scanner8, [](Bytes& b) { b[TagData(b, "A2B0") + 10] = 40; },
       kClrIccCannotRead},
      {"input table count past its tag", &scanner,
       [](Bytes& b) {
         // In an mft2 tag bytes 48 and 49 hold the input entry count and 50 and 51 the output
         // count. This claims 65535 entries per channel where 1024 are stored.
         const size_t at = TagData(b, "A2B0") + 48;
         b[at] = b[at + 1] = 0xFF;
       },
       kClrIccCannotRead},
      {"lookup table cut short", &scanner, [](Bytes& b) { Put32(b, TagEntry(b, "A2B0") + 8, 100); },
       kClrIccCannotRead},
      {"one grid point", &scanner, [](Bytes& b) { b[TagData(b, "A2B0") + 10] = 1; }, kClrIccNoTagSet},
      {"no grid points", &scanner8, [](Bytes& b) { b[TagData(b, "A2B0") + 10] = 0; }, kClrIccNoTagSet},
      {"four input channels", &scanner, [](Bytes& b) { b[TagData(b, "A2B0") + 8] = 4; }, kClrIccNoTagSet},
      {"one output channel", &scanner8, [](Bytes& b) { b[TagData(b, "A2B0") + 9] = 1; }, kClrIccNoTagSet},
      {"no output entries", &scanner,
       [](Bytes& b) {
         const size_t at = TagData(b, "A2B0") + 50;
         b[at] = b[at + 1] = 0;
       },
       kClrIccNoTagSet},
      {"white point of zeros", &scanner,
       [](Bytes& b) {
         const size_t at = TagData(b, "wtpt");
         // The type signature and the reserved word in bytes 0 to 7 stay intact, so the tag still
         // reads well and it is the white itself that is refused.
         for (int i = 8; i < 20; ++i) b[at + i] = 0;
       },
       kClrIccNoTagSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy, so the base profiles stay good and the damage does not add
    // up.
    Bytes b = *c.base;
    c.damage(b);
    EXPECT_EQ(Load(b), c.code);
    EXPECT_EQ(table_.kind, kClrKindEmpty);
    EXPECT_EQ(table_.grid, nullptr);
  }
}

// A profile cut anywhere before the end of the tags the table is built
// from fails; tags it does not use may be cut away.
TEST_F(IccTest, TruncatedProfilesFailCleanly) {
  for (const Bytes& whole : {ToBytes(MakeSrgbMonitor()), ToBytes(MakeScanner({}))}) {
    size_t usedEnd = 0;
    for (const char* sig : {"rTRC", "gTRC", "bTRC", "rXYZ", "gXYZ", "bXYZ", "wtpt", "A2B0"}) {
      const uint32_t count = Get32(whole, 128);
      // The table is walked here instead of through TagEntry because neither profile has all eight
      // tags, and TagEntry would record a failure for an absent one.
      for (uint32_t n = 0; n < count; ++n) {
        const size_t at = 132 + 12 * size_t(n);
        if (std::memcmp(&whole[at], sig, 4) == 0)
          usedEnd = std::max<size_t>(usedEnd, Get32(whole, at + 4) + Get32(whole, at + 8));
      }
    }
    ASSERT_GT(usedEnd, 132u);
    // Keeps the run to about 300 loads per profile whatever its size: 30000 used bytes give a step
    // of 100. The floor of 1 keeps the loop moving for a small profile.
    const size_t step = std::max<size_t>(1, usedEnd / 300);
    for (size_t cut = 0; cut < usedEnd; cut += step) {
      SCOPED_TRACE(cut);
      const int rc = Load(Bytes(whole.begin(), whole.begin() + cut));
      EXPECT_TRUE(rc == kClrIccCannotRead || rc == kClrIccNoTagSet) << rc;
      EXPECT_EQ(table_.kind, kClrKindEmpty);
    }
    // Cut exactly at the last used byte, the tag table may still list unused tags whose data is
    // gone, and those entries must not fail the load.
    EXPECT_EQ(Load(Bytes(whole.begin(), whole.begin() + usedEnd)), kClrIccOk);
  }
}

TEST_F(IccTest, PresetsKeepWhiteAndWarmOrCoolNearWhite) {
  EXPECT_EQ(clr_SetColourTemperature(&table_, 6500, 10), 0);
  const uint8_t white[3] = {255, 255, 255};
  uint8_t out[3];
  clr_ConvertPixels(&table_, white, out, 1);
  EXPECT_EQ(out[0] + out[1] + out[2], 3 * 255);
  for (int v = 0; v < 256; v += 5) {
    const uint8_t grey[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
    clr_ConvertPixels(&table_, grey, out, 1);
    EXPECT_LE(std::abs(out[0] - out[2]), 1) << v;
    EXPECT_LE(std::abs(out[1] - out[2]), 1) << v;
  }
  // With the gamma close to sRGB's the middle and upper greys stay put.
  EXPECT_EQ(clr_SetColourTemperature(&table_, 6500, 22), 0);
  for (int v = 64; v < 256; v += 3) {
    const uint8_t grey[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
    clr_ConvertPixels(&table_, grey, out, 1);
    EXPECT_LE(std::abs(out[1] - v), 3) << v;
  }

  struct Case {
    int temperature;
    bool warm;
  };
  for (const Case c : {Case{5000, true}, Case{9300, false}}) {
    SCOPED_TRACE(c.temperature);
    ASSERT_EQ(clr_SetColourTemperature(&table_, c.temperature, 22), 0);
    EXPECT_EQ(table_.nearWhiteFlag, 1);
    clr_ConvertPixels(&table_, white, out, 1);
    EXPECT_EQ(out[0] + out[1] + out[2], 3 * 255);
    // The lowest grey whose curve value passes 0xEFFF is where the
    // near-white corners take over from the matrix, without a step.
    int first = 0;
    while (table_.red[first] <= 0xEFFF) ++first;
    // Equal greys go in, so looking at the red curve alone finds the switch. For a plain power of
    // 2.2 the level would be 248, the first whose value passes 0xEFFF, about 0.9375 of full scale.
    uint8_t below[3], above[3];
    const uint8_t under[3] = {uint8_t(first - 1), uint8_t(first - 1), uint8_t(first - 1)};
    const uint8_t over[3] = {uint8_t(first), uint8_t(first), uint8_t(first)};
    clr_ConvertPixels(&table_, under, below, 1);
    clr_ConvertPixels(&table_, over, above, 1);
    for (int ch = 0; ch < 3; ++ch) EXPECT_LE(std::abs(above[ch] - below[ch]), 3) << ch;
    if (c.warm) {
      // Red is the third byte and blue the first. The tint is looked for just above the switch
      // because white itself must stay at 255 in each channel.
      EXPECT_GT(above[2], above[0]);
    } else {
      EXPECT_GT(above[0], above[2]);
    }
  }
}

TEST_F(IccTest, UnknownPresetsLeaveTheTableEmpty) {
  for (auto [temperature, type] : {std::pair{5500, 22}, std::pair{6500, 20}, std::pair{9300, 0}}) {
    // A valid preset is set before each bad one, so the empty kind afterwards must come from the
    // failing call.
    ASSERT_EQ(clr_SetColourTemperature(&table_, 6500, 18), 0);
    EXPECT_EQ(clr_SetColourTemperature(&table_, temperature, type), -1);
    EXPECT_EQ(table_.kind, kClrKindEmpty);
  }
  EXPECT_EQ(clr_SetColourTemperature(nullptr, 6500, 22), -1);
  EXPECT_EQ(clr_ResetTable(nullptr), -1);
}

// A table whose grid is linear sRGB and whose curves are the identity acts
// as a linear-light sRGB profile; lcms2 converts the same to sRGB.  White
// reaches the last cell (index 15, fraction 4095), never past it.
TEST_F(IccTest, GridInterpolationReachesTheTopOfTheScale) {
  // Taken from GlobalAlloc because TearDown hands the table to clr_ResetTable, which frees the
  // grid; memory from new or malloc would not match.
  table_.grid = static_cast<uint16_t*>(GlobalAlloc(GPTR, kClrGridBytes));
  ASSERT_NE(table_.grid, nullptr);
  for (int i = 0; i < 17; ++i)
    for (int j = 0; j < 17; ++j)
      for (int k = 0; k < 17; ++k) {
        uint16_t* p = table_.grid + ((i * 17 + j) * 17 + k) * 3;
        const int idx[3] = {i, j, k};
        // Grid points lie 4096 apart, so index 15 is 61440 and index 16 would be 65536, one more
        // than 16 bits hold; the cap keeps it from wrapping to 0.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(std::min(65535, idx[c] * 4096));
      }
  for (int i = 0; i < 256; ++i) table_.red[i] = table_.green[i] = table_.blue[i] = uint16_t(i * 257);
  table_.kind = kClrKindGrid;

  cmsHPROFILE linear = MakeLinearSrgb();
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM xf = cmsCreateTransform(linear, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
  std::vector<uint8_t> in;
  // Each pixel mixes a rising, a falling and a fast cycling channel, so many different cells are
  // crossed: v = 100 gives 100, 155 and 188.
  for (int v = 0; v < 256; v += 3)
    for (int c : {v, 255 - v, (v * 7) % 256}) in.push_back(uint8_t(c));
  // The loop does not produce white, since its last pixel is 255, 0, 249, so it is added by hand
  // and is the pixel checked exactly below.
  in.insert(in.end(), {255, 255, 255});
  const size_t n = in.size() / 3;
  std::vector<uint8_t> ours(in.size()), theirs(in.size());
  clr_ConvertPixels(&table_, in.data(), ours.data(), n);
  cmsDoTransform(xf, in.data(), theirs.data(), static_cast<cmsUInt32Number>(n));
  for (size_t i = 0; i < in.size(); ++i) EXPECT_LE(std::abs(ours[i] - theirs[i]), 2) << i;
  EXPECT_EQ(ours[in.size() - 1], 255);
  cmsDeleteTransform(xf);
  cmsCloseProfile(srgb);
  cmsCloseProfile(linear);
}

// Factors above 2.0 times a full channel need more than 32 bits.
TEST_F(IccTest, LargeMatrixFactorsSaturateInsteadOfWrapping) {
  for (int i = 0; i < 256; ++i) table_.red[i] = table_.green[i] = table_.blue[i] = uint16_t(i * 257);
  const int32_t big = 3 * 65536;
  // For white input the rows ask for 3 times red, 6 times full scale in green and -3 times in
  // blue. A single product, 196608 * 65535, is already about 12.9 thousand million, far beyond 32
  // bits, and a wrapped sum could land anywhere.
  const int32_t m[9] = {big, 0, 0, 0, big, big, -big, 0, 0};
  std::memcpy(table_.matrix, m, sizeof m);
  table_.kind = kClrKindMatrix;
  const uint8_t in[3] = {255, 255, 255};
  uint8_t out[3];
  clr_ConvertPixels(&table_, in, out, 1);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[0], 0);
  table_.kind = kClrKindEmpty;
}

TEST_F(IccTest, ConversionWorksInPlaceAndCopiesWithoutATable) {
  ASSERT_EQ(Load(ToBytes(MakeScanner({}))), kClrIccOk);
  std::vector<uint8_t> pixels = {10, 20, 30, 200, 100, 50, 255, 255, 255};
  std::vector<uint8_t> apart(pixels.size());
  // The separate output has to be made first, because the in-place call overwrites its own source.
  clr_ConvertPixels(&table_, pixels.data(), apart.data(), 3);
  EXPECT_EQ(clr_ConvertPixels(&table_, pixels.data(), pixels.data(), 3), pixels.data() + 9);
  EXPECT_EQ(pixels, apart);
  std::vector<uint8_t> copy(9);
  EXPECT_EQ(clr_ConvertPixels(nullptr, apart.data(), copy.data(), 3), copy.data() + 9);
  EXPECT_EQ(copy, apart);
}

TEST(GreyGainTest, BrightnessAndContrastFollowTheirLine) {
  struct Case {
    int brightness, contrast;
  };
  for (const Case c : {Case{0, 0}, Case{20, 0}, Case{-40, 50}, Case{10, -99}, Case{100, 100}}) {
    SCOPED_TRACE(::testing::Message() << c.brightness << "," << c.contrast);
    CLRGREYGAIN gain;
    ASSERT_EQ(clr_MakeGreyGain(&gain, c.brightness, c.contrast), 0);
    uint8_t in[256], out[256];
    for (int v = 0; v < 256; ++v) in[v] = uint8_t(v);
    clr_ApplyGreyGain(&gain, in, out, 256);
    // Contrast turns the line about white and brightness then shifts it by half a level per unit.
    // For -40 and 50, k is 1.15 and a grey of 200 becomes 230 - 38.25 - 20 = 171.75.
    const double k = 1 + 0.003 * c.contrast;
    for (int v = 0; v < 256; ++v) {
      const double want = std::clamp(v * k + (1 - k) * 255 + 0.5 * c.brightness, 0.0, 255.0);
      // Two levels of slack cover the rounding of the 16.16 gain and offset and of the output
      // byte.
      EXPECT_LE(std::abs(out[v] - want), 2.0) << v;
    }
  }
}

TEST(GreyGainTest, SlidersAreClampedAndNoGainCopies) {
  CLRGREYGAIN wide, edge;
  // The range is uneven: 300 is brought down to 100, but -300 up to -99. Comparing the stored
  // numbers shows the clamping without depending on any pixel.
  ASSERT_EQ(clr_MakeGreyGain(&wide, 300, -300), 0);
  ASSERT_EQ(clr_MakeGreyGain(&edge, 100, -99), 0);
  EXPECT_EQ(wide.gain, edge.gain);
  EXPECT_EQ(wide.offset, edge.offset);
  EXPECT_EQ(clr_MakeGreyGain(nullptr, 0, 0), -1);
  const uint8_t in[4] = {0, 1, 128, 255};
  uint8_t out[4];
  clr_ApplyGreyGain(nullptr, in, out, 4);
  EXPECT_EQ(0, std::memcmp(in, out, 4));
}

}  // namespace
