// The colour-matching tests' stand-ins and fixture.
#include "gfx/cmx/tests/CMX_TestSupport.h"

#include <dlfcn.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "gfx/cmx/CMX_Later.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBoxDefaults.h"

CmxLaterDouble& cmxLater() {
  static CmxLaterDouble d;
  return d;
}

// The flag is recorded before onFlush runs, so the callback already finds its own call in
// flushFlags.
int drw_FlushPending(GFXPDEV*, int flag) {
  cmxLater().flushFlags.push_back(flag);
  return cmxLater().onFlush ? cmxLater().onFlush(flag) : 0;
}

// The list owns the band, and the returned pointer is good only until Take. GPTR zeroes the
// record, so next is null at the tail.
IMGBAND* BandListDouble::Append(const std::vector<uint8_t>& rows, uint16_t width, uint16_t height) {
  auto* band = static_cast<IMGBAND*>(GlobalAlloc(GPTR, sizeof(IMGBAND)));
  band->image.width = width;
  band->image.height = height;
  band->image.colorSpace = kCmxFormatColour;
  band->image.imageDataDepth = 8;
  band->image.imageSize = static_cast<uint32_t>(rows.size());
  // An empty band still gets a one-byte block, while its imageSize stays 0.
  band->data = GlobalAlloc(GMEM_FIXED, rows.empty() ? 1 : rows.size());
  std::memcpy(band->data, rows.data(), rows.size());
  band->previous = list.last;
  if (list.last != nullptr) list.last->next = band;
  else list.first = band;
  list.last = band;
  ++list.count;
  return band;
}

std::vector<std::vector<uint8_t>> BandListDouble::Take() {
  std::vector<std::vector<uint8_t>> out;
  for (IMGBAND* band = list.first; band != nullptr;) {
    IMGBAND* next = band->next;
    const auto* rows = static_cast<const uint8_t*>(band->data);
    // The smaller of the described and the allocated size is copied: a 2 by 2 band gives 12 bytes,
    // or 10 if its block holds 10.
    const size_t bytes = std::min(size_t{band->image.width} * band->image.height * 3,
                                  band->data != nullptr ? GlobalSize(band->data) : 0);
    out.emplace_back(rows, rows + bytes);
    GlobalFree(band->data);
    GlobalFree(band);
    band = next;
  }
  list.first = list.last = nullptr;
  list.count = 0;
  return out;
}

CmxStateHolder::CmxStateHolder() {
  state = static_cast<CMXSTATE*>(GlobalAlloc(GPTR, sizeof(CMXSTATE)));
  clr_ResetTable(&state->tableA);
  clr_ResetTable(&state->tableB);
}

void CmxFixture::SetUp() {
  StoreTest::SetUp();
  ASSERT_TRUE(settings_.Bind());
  settings_.clear();
  fakeModel() = FakeModel{};
  fakeModel().driverDirectory = CmdWide(dir_ + "/");
  std::memset(&pdev_, 0, sizeof pdev_);
  // Signing follows the memset, which would wipe a signature written earlier.
  pdev_Sign(&pdev_);
  cmxLater() = CmxLaterDouble{};
  MSGB_ResetBoxDefaults();
}

void CmxFixture::TearDown() {
  EXPECT_EQ(cmx_Release(&state_), 0);
  if (cil_ != nullptr) dlclose(cil_);
  SPL_ForgetJobs();
  StoreTest::TearDown();
}

// Unreadable ids are erased last, so they win over values. Seven defaults with one id unreadable
// leave six settings written.
void CmxFixture::Settings(const std::map<DDMID, int32_t>& values, const std::vector<DDMID>& unreadable) {
  settings_.clear();
  std::map<DDMID, int32_t> all{{kCmxIdColourMode, 2},  {kCmxIdGroupsApart, 0}, {kCmxIdGroups, 0},
                               {kCmxIdTableMode, 0},   {kCmxIdTextGrey, 0},    {kCmxIdGraphicsGrey, 0},
                               {kCmxIdCorrectionMode, 0}};
  for (const auto& [id, v] : values) all[id] = v;
  for (DDMID id : unreadable) all.erase(id);
  for (const auto& [id, v] : all) settings_.Set(id, v);
}

int CmxFixture::SetUpColour(const RSM_Module* resources) {
  return cmx_SetupDocument(&state_, &pdev_.devmode, resources, printer_);
}

void CmxFixture::InstallCorrection(const std::string& tincolName, const std::string& libraryName) {
  if (cil_ != nullptr) dlclose(cil_);
  cil_ = nullptr;
  namespace fs = std::filesystem;
  // New files rather than rewritten ones: a library still mapped must not
  // change under the process.
  const std::string tincol = dir_ + "/" + tincolName, cil = dir_ + "/" + libraryName;
  // copy_file without options fails on an existing target, so a second install under the same
  // names needs these removals.
  fs::remove(tincol);
  fs::remove(cil);
  fs::copy_file(TINCOL_PATH, tincol);
  fs::copy_file(FAKE_CIL, cil);
  fakeModel().strings[4] = CmdWide(tincolName);
  fakeModel().strings[1] = CmdWide(libraryName);
  // Opened here first, the library tincol loads by the same path is this
  // one, with its log, and stays loaded while the test looks at it.
  cil_ = dlopen(cil.c_str(), RTLD_NOW);
  ASSERT_NE(cil_, nullptr) << dlerror();
  reinterpret_cast<void (*)()>(dlsym(cil_, "fake_cil_Reset"))();
}

// The text is copied into a string before the reset, because the pointer belongs to the library.
// InstallCorrection must have set cil_ first.
std::string CmxFixture::CilLog() {
  const std::string log = reinterpret_cast<const char* (*)()>(dlsym(cil_, "fake_cil_Log"))();
  reinterpret_cast<void (*)()>(dlsym(cil_, "fake_cil_Reset"))();
  return log;
}

void CmxFixture::CilAnswer(const char* name, int answer) {
  reinterpret_cast<void (*)(const char*, int)>(dlsym(cil_, "fake_cil_SetAnswer"))(name, answer);
}

std::string CmxWriteGammaProfile(const std::string& dir, const std::string& name, double gamma) {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE h = cmsCreateRGBProfile(&d65, &primaries, curves);
  // One curve serves all three channels, so it is freed once.
  cmsFreeToneCurve(g);
  // Version 2 keeps the curves as curve tags the driver reads.
  cmsSetProfileVersion(h, 2.1);
  const std::string path = dir + "/" + name;
  EXPECT_TRUE(cmsSaveProfileToFile(h, path.c_str()));
  cmsCloseProfile(h);
  return path;
}
