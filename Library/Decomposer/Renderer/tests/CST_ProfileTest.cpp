// Profiles written by lcms2 and read by the profile stage: the converted
// colours agree with lcms2's own transform to sRGB, and damaged files are
// refused without harm.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Library/Decomposer/Renderer/CST_Object.h"
#include "Library/Decomposer/Renderer/CST_Profile.h"
#include "rast/sys/ES_Sys.h"

namespace {

struct Pool {
  std::vector<uint64_t> area = std::vector<uint64_t>((4u << 20) / 8);
  ES_Sys* sys = nullptr;
  std::string dir;
  Pool() {
    char tmpl[] = "/tmp/cstprofileXXXXXX";
    dir = mkdtemp(tmpl);
    void* const addresses[1] = {area.data()};
    const size_t sizes[1] = {area.size() * 8};
    sys = ES_Sys_Create(addresses, sizes, 1, dir.c_str());
  }
  ~Pool() {
    ES_Sys_Destroy(sys);
    std::string cmd = "rm -rf " + dir;
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }
  std::string Path(const char* name) const { return dir + "/" + name; }
};

cmsToneCurve* Tabulated(double gamma) {
  cmsUInt16Number t[256];
  for (int i = 0; i < 256; ++i) t[i] = static_cast<cmsUInt16Number>(65535 * std::pow(i / 255.0, gamma) + 0.5);
  return cmsBuildTabulatedToneCurve16(nullptr, 256, t);
}

void Save(cmsHPROFILE p, const std::string& path) {
  cmsSetProfileVersion(p, 2.1);
  ASSERT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
}

// A monitor profile: sRGB primaries and D65 white, gamma 1.8 curves.
std::string WriteMonitor(const Pool& pool) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* c = Tabulated(1.8);
  cmsToneCurve* curves[3] = {c, c, c};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(c);
  const std::string path = pool.Path("monitor.icc");
  Save(p, path);
  cmsCloseProfile(p);
  return path;
}

// The stage ends in sRGB under its own chromatic adaptation (a von Kries
// scaling in its cone space), while lcms2 adapts with Bradford; on saturated
// colours the two differ by up to five percent of linear cross-talk, which
// the steep foot of the sRGB curve turns into some sixty levels.  So lcms2 is
// given the destination the stage means: sRGB primaries and curve, with the
// colorants carried to the connection space's D50 by the stage's adaptation.
// Everything the file defines (curves, tables, grids, the Lab and XYZ
// encodings) is then read by lcms2 alone.
cmsHPROFILE AdaptedSrgb() {
  const float d50[3] = {0.9642f, 1.0f, 0.8249f};
  float a[9];
  if (!CST_AdaptationMatrix(d50, a)) return nullptr;
  cmsMAT3 m, inv;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.v[i].n[j] = a[3 * i + j];
  if (!_cmsMAT3inverse(&m, &inv)) return nullptr;
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetDeviceClass(p, cmsSigDisplayClass);
  cmsSetColorSpace(p, cmsSigRgbData);
  cmsSetPCS(p, cmsSigXYZData);
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int j = 0; j < 3; ++j) {
    const cmsCIEXYZ c = {inv.v[0].n[j], inv.v[1].n[j], inv.v[2].n[j]};
    cmsWriteTag(p, colorants[j], &c);
  }
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsWriteTag(p, cmsSigRedTRCTag, curve);
  cmsWriteTag(p, cmsSigGreenTRCTag, curve);
  cmsWriteTag(p, cmsSigBlueTRCTag, curve);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsFreeToneCurve(curve);
  return p;
}

// A scanner profile whose A2B0 lookup table holds the stage's own sRGB in the
// given connection space, as lcms2 computes it: colours inside the gamut, so
// that neither side clips.
struct Sampler {
  cmsHTRANSFORM toPcs;
};
int Sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  auto* s = static_cast<Sampler*>(cargo);
  cmsUInt16Number rgb[3] = {in[0], in[1], in[2]};
  cmsDoTransform(s->toPcs, rgb, out, 1);
  return 1;
}
std::string WriteScanner(const Pool& pool, bool lab, const char* name) {
  cmsHPROFILE srgb = AdaptedSrgb();
  cmsHPROFILE pcs = lab ? cmsCreateLab2Profile(nullptr) : cmsCreateXYZProfile();
  Sampler s{cmsCreateTransform(srgb, TYPE_RGB_16, pcs, lab ? TYPE_Lab_16 : TYPE_XYZ_16,
                               INTENT_RELATIVE_COLORIMETRIC, 0)};
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetDeviceClass(p, cmsSigInputClass);
  cmsSetColorSpace(p, cmsSigRgbData);
  cmsSetPCS(p, lab ? cmsSigLabData : cmsSigXYZData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
  cmsStageSampleCLut16bit(clut, Sample, &s, 0);
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, clut);
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  const std::string path = pool.Path(name);
  Save(p, path);
  cmsPipelineFree(lut);
  cmsCloseProfile(p);
  cmsDeleteTransform(s.toPcs);
  cmsCloseProfile(pcs);
  cmsCloseProfile(srgb);
  return path;
}

struct Converter {
  QR_ColorParams params;
  CST_Object* c = nullptr;
  ES_Sys* sys;
  Converter(ES_Sys* s, const std::string& path) : sys(s) {
    CST_SetDefaults(&params);
    params.control = CST_CONTROL_NOTHING & 0;  // prepared, but the stage runs in working form
    params.outputMode = 0;
    params.flags[0] = CST_INPUT | CST_PROFILE1 | CST_NO_CURVES | CST_NO_TONE | CST_SIMPLE_BLACK;
    params.flags[1] = params.flags[2] = params.flags[0];
    std::snprintf(params.profilePath[0], sizeof params.profilePath[0], "%s", path.c_str());
    c = CST_Create(&params, sys, nullptr);
  }
  ~Converter() {
    CST_EndJob(c);
    CST_Destroy(c);
  }
};

// Largest differences from lcms2's transform of the same file, for greys and
// for other colours.
std::pair<int, int> Disagreement(ES_Sys* sys, const std::string& path) {
  Converter v(sys, path);
  EXPECT_EQ(CST_StartJob(v.c), 0);
  EXPECT_NE(v.c->params.flags[0] & CST_PROFILE1, 0u) << "the profile stage is on";
  cmsHPROFILE in = cmsOpenProfileFromFile(path.c_str(), "r");
  cmsHPROFILE out = AdaptedSrgb();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
  int worst[2] = {0, 0};
  std::mt19937 rng(11);
  for (int n = 0; n < 3000; ++n) {
    uint8_t bgr[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    if (n < 256) bgr[0] = bgr[1] = bgr[2] = static_cast<uint8_t>(n);
    // The corners of the cube: the most saturated colours there are.
    if (n >= 256 && n < 264)
      for (int k = 0; k < 3; ++k) bgr[k] = (n - 256) >> k & 1 ? 255 : 0;
    uint8_t ref[3];
    cmsDoTransform(t, bgr, ref, 1);
    uint8_t got[4] = {bgr[0], bgr[1], bgr[2], 0};
    CST_ConvertPixel(v.c, got, 0);
    int& w = worst[n < 256 ? 0 : 1];
    for (int k = 0; k < 3; ++k) w = std::max(w, std::abs(got[k] - ref[k]));
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(out);
  cmsCloseProfile(in);
  return {worst[0], worst[1]};
}

TEST(CST_Profile, AgreesWithLcms) {
  Pool pool;
  const std::string monitor = WriteMonitor(pool);
  const std::string xyz = WriteScanner(pool, false, "scanner-xyz.icc");
  const std::string lab = WriteScanner(pool, true, "scanner-lab.icc");
  // The matrix path agrees within a level everywhere.  The grid path looks
  // the connection space up through 12 bits (the output tables have 4,096
  // entries), and for Lab interpolates in another domain than lcms2 (linear
  // RGB against lcms2's trilinear Lab), which the foot of the sRGB curve
  // magnifies on dark saturated colours.  A white off D50 by a digit
  // (0.8294 for 0.8249) shows here as five levels on blues.
  struct Case {
    const char* name;
    std::string path;
    int mode;
    int greys, colours;
  } cases[] = {{"monitor", monitor, 0, 1, 1}, {"scanner XYZ", xyz, 1, 2, 3}, {"scanner Lab", lab, 1, 2, 4}};
  for (const Case& t : cases) {
    auto* block = static_cast<CST_ProfileBlock*>(ES_Sys_Alloc(pool.sys, sizeof(CST_ProfileBlock)));
    block->path = t.path.c_str();
    EXPECT_EQ(CST_ProfileLoad(pool.sys, block), 0) << t.name;
    EXPECT_EQ(block->mode, t.mode) << t.name;
    ES_Sys_Free(pool.sys, block);
    const std::pair<int, int> worst = Disagreement(pool.sys, t.path);
    std::printf("%s: greys within %d, colours within %d levels of lcms2\n", t.name, worst.first,
                worst.second);
    EXPECT_LE(worst.first, t.greys) << t.name;
    EXPECT_LE(worst.second, t.colours) << t.name;
  }
}

// The adaptation carries any white to sRGB's white and, seen in its cone
// space, only scales the three responses.
TEST(CST_Profile, AdaptationIsVonKries) {
  cmsMAT3 s = {{{{3.2410, -1.5374, -0.4986}}, {{-0.9692, 1.8760, 0.0416}}, {{0.0556, -0.2040, 1.0570}}}};
  cmsMAT3 q = {{{{0.7465, -5.9428, 0.1748}}, {{0.2535, 6.914, 0.0044}}, {{0.0, 0.0288, 0.8208}}}};
  cmsMAT3 sInv, qInv;
  ASSERT_TRUE(_cmsMAT3inverse(&s, &sInv));
  ASSERT_TRUE(_cmsMAT3inverse(&q, &qInv));
  const float whites[][3] = {{0.9642f, 1.0f, 0.8249f}, {1.0985f, 1.0f, 0.3558f}, {0.9531f, 1.0f, 1.4127f},
                             {0.9504f, 1.0f, 1.0889f}};
  for (const auto& w : whites) {
    float a[9];
    ASSERT_TRUE(CST_AdaptationMatrix(w, a));
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(a[3 * i] * w[0] + a[3 * i + 1] * w[1] + a[3 * i + 2] * w[2], 1.0, 2e-3) << w[2] << " " << i;
    cmsMAT3 m, t, cone;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m.v[i].n[j] = a[3 * i + j];
    _cmsMAT3per(&t, &sInv, &m);
    _cmsMAT3per(&t, &t, &q);
    _cmsMAT3per(&cone, &qInv, &t);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (i != j) {
          EXPECT_NEAR(cone.v[i].n[j], 0.0, 1e-3) << w[2] << " " << i << j;
        }
  }
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

TEST(CST_Profile, RefusesWhatItCannotUse) {
  Pool pool;
  const std::vector<uint8_t> lab = ReadAll(WriteScanner(pool, true, "lab.icc"));
  auto load = [&](const std::vector<uint8_t>& bytes) {
    const std::string path = pool.Path("case.icc");
    WriteAll(path, bytes);
    auto* block = static_cast<CST_ProfileBlock*>(ES_Sys_Alloc(pool.sys, sizeof(CST_ProfileBlock)));
    block->path = path.c_str();
    const int r = CST_ProfileLoad(pool.sys, block);
    if (r != 0) {
      EXPECT_EQ(block->mode, -1);
    }
    ES_Sys_Free(pool.sys, block);
    return r;
  };
  auto edit = [&](size_t at, const char* sig) {
    std::vector<uint8_t> b = lab;
    std::memcpy(&b[at], sig, 4);
    return b;
  };
  EXPECT_EQ(load(lab), 0);
  EXPECT_EQ(load(edit(12, "mntr")), -6) << "a monitor profile must use XYZ";
  EXPECT_EQ(load(edit(36, "xxxx")), -5);
  EXPECT_EQ(load(edit(16, "CMYK")), -6);
  EXPECT_EQ(load(edit(20, "Luv ")), -7);
  EXPECT_EQ(load(edit(128, "\0\0\0\0")), -6) << "no tags";
  EXPECT_EQ(load(edit(128, "\x7f\xff\xff\xff")), -3) << "tag count beyond the file";
  EXPECT_EQ(load(std::vector<uint8_t>(lab.begin(), lab.begin() + 100)), -3);
  auto* none = static_cast<CST_ProfileBlock*>(ES_Sys_Alloc(pool.sys, sizeof(CST_ProfileBlock)));
  none->path = "/nonexistent/profile.icc";
  EXPECT_EQ(CST_ProfileLoad(pool.sys, none), -2);
  EXPECT_EQ(CST_ProfileLoad(pool.sys, nullptr), -1);
  ES_Sys_Free(pool.sys, none);

  // Every truncation and random damage: a code, no read beyond the data
  // (the sanitizers watch), and the pool whole afterwards.
  const SYS_PoolStats before = ES_Sys_PoolStatistics(pool.sys);
  for (size_t n = 0; n < lab.size(); n += std::max<size_t>(1, lab.size() / 300))
    EXPECT_LT(load(std::vector<uint8_t>(lab.begin(), lab.begin() + static_cast<long>(n))), 0) << n;
  std::mt19937 rng(5);
  for (int n = 0; n < 300; ++n) {
    std::vector<uint8_t> b = lab;
    for (int k = 0; k < 4; ++k) b[128 + rng() % (b.size() - 128)] = static_cast<uint8_t>(rng());
    load(b);
  }
  const SYS_PoolStats after = ES_Sys_PoolStatistics(pool.sys);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "every tag buffer went back";

  // A refused profile switches its stage off and the conversion runs without it.
  const std::string bad = pool.Path("bad.icc");
  WriteAll(bad, edit(36, "xxxx"));
  Converter v(pool.sys, bad);
  EXPECT_EQ(CST_StartJob(v.c), 0);
  EXPECT_EQ(v.c->params.flags[0] & CST_PROFILE1, 0u);
}

TEST(CST_Profile, CurveTags) {
  struct Case {
    const char* name;
    std::vector<uint8_t> tag;
  } cases[] = {
      {"count 0", {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 0}},
      {"gamma 1.0", {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
      {"two entries", {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0xFF, 0xFF}},
  };
  for (const Case& t : cases) {
    uint16_t out[256];
    ASSERT_TRUE(CST_ReadCurveTag(t.tag.data(), static_cast<uint32_t>(t.tag.size()), out)) << t.name;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], 257 * i) << t.name << " " << i;
  }
  std::vector<uint8_t> shortTag = cases[2].tag;
  shortTag.pop_back();
  uint16_t out[256];
  EXPECT_FALSE(CST_ReadCurveTag(shortTag.data(), static_cast<uint32_t>(shortTag.size()), out));
  EXPECT_FALSE(CST_ReadCurveTag(shortTag.data(), 11, out));
  // A white with the chromaticity of D65 adapts nothing.
  const float d65[3] = {0.9504f * 2, 2.0f, 1.0889f * 2};
  float a[9];
  ASSERT_TRUE(CST_AdaptationMatrix(d65, a));
  const float s[9] = {3.2410f, -1.5374f, -0.4986f, -0.9692f, 1.8760f, 0.0416f, 0.0556f, -0.2040f, 1.0570f};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], s[i], 1e-3) << i;
}

}  // namespace
