// The job decisions over a device mode and printer-settings block of the
// colour model's defaults, read through the value-access library.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gfx/job/JOB_Later.h"
#include "gfx/pdev/tests/PDEV_TestPrinter.h"
#include "platform/osver/OsVersion.h"

namespace {

// Runs the job decisions over a real device mode and settings block and compares the results with
// worked cases. SetUp keeps a copy of both buffers, and Reset restores them and writes a plain
// one-sided, one-copy job, so each test or table row starts from the same state and changes only
// what it is about. One test feeds job_BuildSettings from a table; the others go through a
// GFXPDEV, either created bare and filled by hand or obtained from Enable and given back to
// ddi_DisablePDEV.
class JobSettings : public PdevPrinterTest {
 public:
  void SetUp() override {
    PdevPrinterTest::SetUp();
    // Copied after the base class has set the buffers up, since these copies are what Reset
    // returns to.
    base_ = ext_;
    baseSettings_ = ps_;
  }
  void Reset() {
    // Restoring the whole buffers also undoes settings that the plain job below does not list,
    // such as 296 or 5126 from an earlier case.
    ext_ = base_;
    ps_ = baseSettings_;
    // A plain job every case starts from.
    for (const auto& [id, value] : std::vector<std::pair<DDMID, int32_t>>{
             {270, 2}, {1289, 0}, {16, 1}, {295, 1}, {321, 0}, {332, 0}, {12, 1}, {18, 0}, {262, 0},
             {1312, 0}, {1344, 0}})
      Set(id, value);
  }
  // Writes through the printer-settings block as well as the device mode. A failed ASSERT leaves
  // only this helper, not the test that called it.
  void SetPs(DDMID id, int32_t value) { ASSERT_TRUE(job_WriteSetting(Ext(), ps(), id, value)) << id; }
  std::vector<uint8_t> base_, baseSettings_;
};

TEST_F(JobSettings, EdgeCasesOfTheDecisions) {
  // This capability is a plain mask in the first word, unlike the numbered one below.
  const uint32_t collateCap[3] = {kCapDriverCollate, 0, 0};
  // kCapManualDuplex names bit 55 counted across the words, which is bit 23 of the second word.
  const uint32_t manualDuplexCap[3] = {0, 1u << (55 - 32), 0};
  const uint32_t none[3] = {0, 0, 0};
  // One row: the settings to change, the capability words, the expected return value and a check
  // of the record. Refused rows carry no check, because their record is only partly filled.
  struct Case {
    const char* what;
    std::function<void(JobSettings*)> set;
    const uint32_t* caps;
    int result;
    std::function<void(const JOBSETTINGS&)> check;
  };
  const Case cases[] = {
      {"auto colour allowed", [](JobSettings* t) { t->Set(270, 3); t->Set(1289, 1); }, none, 0,
       [](const JOBSETTINGS& j) { EXPECT_EQ(j.colorMode, 0); EXPECT_EQ(j.autoColorAllowed, 1); }},
      {"auto colour not allowed", [](JobSettings* t) { t->Set(270, 3); }, none, 0,
       [](const JOBSETTINGS& j) { EXPECT_EQ(j.colorMode, 2); }},
      {"three pages a sheet", [](JobSettings* t) { t->Set(295, 3); }, none, -1, nullptr},
      {"poster 2 x 3", [](JobSettings* t) { t->Set(321, 1); t->Set(296, 0x203); }, none, -1, nullptr},
      {"poster 3 x 3", [](JobSettings* t) { t->Set(321, 1); t->Set(296, 0x303); }, none, 0,
       [](const JOBSETTINGS& j) {
         // 0x303 carries 3 in each byte, so both counts are 3.
         EXPECT_EQ(j.poster, 1);
         EXPECT_EQ(j.posterColumns, 3);
         EXPECT_EQ(j.posterRows, 3);
       }},
      {"one copy never collates in the driver", [](JobSettings* t) { t->Set(18, 1); }, collateCap, 0,
       [](const JOBSETTINGS& j) { EXPECT_EQ(j.driverCollate, 0); EXPECT_EQ(j.collate, 1); }},
      {"three copies, the driver collates", [](JobSettings* t) { t->Set(12, 3); t->Set(18, 1); }, collateCap, 0,
       [](const JOBSETTINGS& j) { EXPECT_EQ(j.driverCollate, 1); EXPECT_EQ(j.storePages, 1); }},
      {"three copies, the printer collates",
       [](JobSettings* t) { t->Set(12, 3); t->Set(18, 1); t->Set(1344, 1); t->SetPs(4099, 1); }, collateCap, 0,
       [](const JOBSETTINGS& j) { EXPECT_EQ(j.driverCollate, 0); EXPECT_EQ(j.storePages, 0); }},
      {"two-sided by hand", [](JobSettings* t) { t->Set(16, 2); }, manualDuplexCap, 0,
       [](const JOBSETTINGS& j) {
         // Setting 16 at 2 with the capability means the sheets are turned by hand, and that alone
         // makes the pages be stored.
         EXPECT_EQ(j.duplex, 2);
         EXPECT_EQ(j.manualDuplex, 1);
         EXPECT_EQ(j.storePages, 1);
       }},
      {"two-sided in the printer", [](JobSettings* t) { t->Set(16, 3); }, none, 0,
       [](const JOBSETTINGS& j) { EXPECT_EQ(j.manualDuplex, 0); EXPECT_EQ(j.storePages, 0); }},
      {"user-defined paper", [](JobSettings* t) { t->Set(262, 267); }, none, 0,
       [](const JOBSETTINGS& j) { EXPECT_EQ(j.customPaper, 1); EXPECT_EQ(j.perPageTray, 1); }},
      {"user-defined paper four up", [](JobSettings* t) { t->Set(262, 267); t->Set(295, 4); }, none, 0,
       [](const JOBSETTINGS& j) { EXPECT_EQ(j.customPaper, 0); EXPECT_EQ(j.perPageTray, 0); }},
      {"colour mode 4", [](JobSettings* t) { t->Set(270, 4); }, none, -1, nullptr},
      {"duplex 4", [](JobSettings* t) { t->Set(16, 4); }, none, -1, nullptr},
      {"layout 3", [](JobSettings* t) { t->Set(321, 3); }, none, -1, nullptr},
      {"booklet division 3", [](JobSettings* t) { t->Set(321, 2); t->Set(446, 3); }, none, -1, nullptr},
      {"insert 3", [](JobSettings* t) { t->Set(332, 3); }, none, -1, nullptr},
      {"colour scan mode 2",
       [](JobSettings* t) { t->Set(270, 0); t->SetPs(4129, 1); t->SetPs(5153, 1); t->SetPs(5126, 0x210); }, none, -1,
       nullptr},
      {"colour scan mode 1",
       [](JobSettings* t) { t->Set(270, 0); t->SetPs(4129, 1); t->SetPs(5153, 1); t->SetPs(5126, 0x110); }, none, 0,
       [](const JOBSETTINGS& j) {
         // 0x110 splits into level 0x10 and mode 1. The row sets 270 to 0 because the colour scan
         // is off in any fixed colour mode.
         EXPECT_EQ(j.colorScan, 1);
         EXPECT_EQ(j.colorScanLevel, 0x10);
         EXPECT_EQ(j.colorScanMode, 1);
       }},
      {"stored job 5", [](JobSettings* t) { t->Set(334, 5); }, none, 0,
       [](const JOBSETTINGS& j) { EXPECT_EQ(j.storedJobType, 4); }},
      {"information texts", [](JobSettings* t) { t->Set(1298, 1); t->Set(353, 7); }, none, 0,
       [](const JOBSETTINGS& j) {
         // Switch 1298 is 1296 + 2 and position 353 is 351 + 2, so slot 2 holds the 7 while slot 0
         // keeps its off mark.
         EXPECT_EQ(j.infoTextsOn, 1);
         EXPECT_EQ(j.infoTextPositions[2], 7);
         EXPECT_EQ(j.infoTextPositions[0], kNoInfoText);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed in every round: all rows share one fixture, and the settings of the row before would
    // otherwise still be in the buffers.
    Reset();
    c.set(this);
    // A new zeroed record per row, so no field can pass on a value left by another row.
    JOBSETTINGS j{};
    EXPECT_EQ(job_BuildSettings(&j, kDevmodeVersionLow, Ext(), ps(), c.caps), c.result);
    // A row's nullptr makes an empty std::function, which tests false here; calling it would
    // throw.
    if (c.check) c.check(j);
  }
  Reset();
  JOBSETTINGS j{};
  // One past the top of the window is already refused; the build does not clamp, as
  // job_GetDevmodeVersion does.
  EXPECT_EQ(job_BuildSettings(&j, kDevmodeVersionHigh + 1, Ext(), ps(), none), -1);
  EXPECT_EQ(job_BuildSettings(&j, kDevmodeVersionLow, nullptr, ps(), none), -1);
  // The record is checked before anything is written, so a null one gives -1.
  EXPECT_EQ(job_BuildSettings(nullptr, kDevmodeVersionLow, Ext(), ps(), none), -1);
}

TEST_F(JobSettings, VersionIsClampedAndResolutionFallsBackTo600) {
  // make_unique value-initialises the record. No printer is enabled for this test, so the fields
  // it needs are set by hand.
  auto pdev = std::make_unique<GFXPDEV>();
  Reset();
  // One value above the window, one below and one inside; the first two move to the nearer end and
  // the last is kept.
  for (const auto& [stored, want] : std::vector<std::pair<uint32_t, uint32_t>>{
           {0x3020000, kDevmodeVersionHigh}, {0x2000000, kDevmodeVersionLow}, {0x3000500, 0x3000500}}) {
    SetPs(8205, static_cast<int32_t>(stored));
    EXPECT_EQ(job_GetDevmodeVersion(pdev.get(), Ext(), ps()), want) << std::hex << stored;
  }
  // A missing PDEV gives the low end even though 8205 still holds 0x3000500 from the loop.
  EXPECT_EQ(job_GetDevmodeVersion(nullptr, Ext(), ps()), kDevmodeVersionLow);
  // The version escape's answer: the version only when 1332 is set.
  Set(1332, 1);
  EXPECT_EQ(job_GetEffectiveVersion(0x3000500, Ext(), ps()), 0x3000500u);
  // Outside the window the answer is the low end, even for a version above it.
  EXPECT_EQ(job_GetEffectiveVersion(0x3020000, Ext(), ps()), kDevmodeVersionLow);
  Set(1332, 0);
  EXPECT_EQ(job_GetEffectiveVersion(0x3000500, Ext(), ps()), kDevmodeVersionLow);
  // The first page is laid out on the device context's papers: A4 in units
  // of 1/18432 inch, printable to 5 mm of each edge, asked for and printed on.
  PAPERGEOM& form = pdev->requested;
  // A4 is 210 mm wide: 210 / 25.4 x 18432 gives 152391 units, and the 5 mm edge gives 3628.
  form.width = 152391;
  form.height = 215525;
  form.left = form.top = 3628;
  // Right and bottom are positions measured from the sheet's origin, not margin widths: 152391 -
  // 3628 = 148763.
  form.right = form.width - 3628;
  form.bottom = form.height - 3628;
  pdev->output = form;
  // 0 and a negative resolution both fall back to 600, and 300 is used as it stands. One PDEV
  // serves all three rounds, so each call must replace the resolution of the one before.
  for (const auto& [res, want] : std::vector<std::pair<int32_t, int32_t>>{{0, 600}, {-5, 600}, {300, 300}}) {
    Set(20, res);
    ASSERT_EQ(job_PrepareJob(pdev.get(), Ext(), ps()), 0);
    EXPECT_EQ(pdev->xResolution, want);
    EXPECT_EQ(pdev->yResolution, want);
  }
  // The record holds 0x3000500, the last value the version loop wrote to 8205, so the same version
  // passes and one higher does not.
  EXPECT_EQ(job_VersionAtLeast(pdev.get(), 0x3000500), 1);
  EXPECT_EQ(job_VersionAtLeast(pdev.get(), 0x3000501), 0);
}

TEST_F(JobSettings, TheFirstPageIsLaidOutFromTheDeviceModeAndTakesItsTray) {
  auto pdev = std::make_unique<GFXPDEV>();
  Reset();
  Set(7, 1);
  // Four pages on a sheet should come out as two columns by two rows. No build has filled
  // pdev->job here, so the count has to come from the device mode.
  Set(295, 4);
  Set(264, 3);
  Set(265, 3);
  // The source is set to 5 and the tray item 265 to 3, so the tray in the layout shows which of
  // the two was used.
  Set(13, 5);
  // A4 in the device context's units, asked for and printed on.
  PAPERGEOM form{};
  form.width = 152391;
  form.height = 215525;
  form.left = form.top = 3628;
  form.right = form.width - 3628;
  form.bottom = form.height - 3628;
  pdev->requested = pdev->output = form;
  // Counters that are not zero show that preparing the first page resets them.
  pdev->seq.logicalPageCount = 7;  // left from an earlier document
  pdev->seq.sideIndex = 1;
  // Called with a null settings block, so the device mode alone must be enough.
  ASSERT_EQ(0, lay_PrepareFirstPage(pdev.get(), Ext(), nullptr));
  const PAGELAYOUT& l = pdev->layout;
  EXPECT_EQ(4, l.pagesPerSheet);
  EXPECT_EQ(2, l.cellColumns);
  EXPECT_EQ(2, l.cellRows);
  EXPECT_EQ(3, l.tray) << "the tray item, not the device mode's source";
  EXPECT_EQ(0u, pdev->seq.logicalPageCount);
  EXPECT_EQ(0, pdev->seq.sideIndex);
  // A tray item that hands the choice to the source takes the source, and
  // ends cover mode.
  Set(265, 258);
  // Written straight into the record, as no build runs in this test. It stays 1 for the call after
  // this one too, where cover mode is expected to hold.
  pdev->job.insertMode = 1;
  ASSERT_EQ(0, lay_PrepareFirstPage(pdev.get(), Ext(), nullptr));
  // 5 is the source written to setting 13 above.
  EXPECT_EQ(5, l.tray);
  EXPECT_EQ(0, pdev->seq.coverMode);
  // With its own tray item the cover mode stays for the first page.
  Set(265, 3);
  ASSERT_EQ(0, lay_PrepareFirstPage(pdev.get(), Ext(), nullptr));
  EXPECT_EQ(1, pdev->seq.coverMode);
  // An item outside its list fails the job's first page.
  Set(295, 6);
  // 6 is not an allowed number of pages on a sheet.
  EXPECT_EQ(-1, lay_PrepareFirstPage(pdev.get(), Ext(), nullptr));
}

TEST_F(JobSettings, ADocumentBeginsWithFreshDecisionsAndTheSystemVersion) {
  Reset();
  // Set before Enable, so the PDEV starts with three collated copies; the checks below read them
  // back from its record.
  Set(12, 3);
  Set(18, 1);
  OSV_SetVersion(10, 0, 19045, 0);
  GFXPDEV* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  // The build would clear poster by itself for this plain job, so what matters is that no trace of
  // the old record is left after the call.
  pdev->job.poster = 1;  // left from an earlier document
  EXPECT_EQ(job_BeginDocument(pdev), 0);
  EXPECT_EQ(pdev->job.poster, 0);
  EXPECT_EQ(pdev->job.copies, 3);
  EXPECT_EQ(pdev->job.collate, 1);
  // 10 is the version set through OSV_SetVersion, which GetVersionExW then reports to the build.
  EXPECT_EQ(pdev->job.osMajorVersion, 10);
  EXPECT_EQ(pdev->job.osMinorVersion, 0);
  EXPECT_GE(pdev->job.devmodeVersion, kDevmodeVersionLow);
  // The version belongs to the process and not to the fixture, so it is set to 6.1 again before
  // the test ends.
  OSV_SetVersion(6, 1, 7601, 1);
  ddi_DisablePDEV(pdev);
}

TEST_F(JobSettings, FaxSettingsAndColourBytes) {
  auto pdev = std::make_unique<GFXPDEV>();
  Reset();
  for (const auto& [id, value] :
       std::vector<std::pair<DDMID, int32_t>>{{376, 1}, {377, 1}, {379, 0}, {380, 3}, {381, 0}})
    Set(id, value);
  // job_ReadFaxSettings takes no device mode and reads the PDEV's own, so the fixture's bytes are
  // copied there first.
  std::memcpy(pdev->devmode.bytes, ext_.data(), kDevmodeFullSize);
  pdev->settings = ps();
  ASSERT_EQ(job_ReadFaxSettings(pdev.get()), 0);
  // 376 turns the cover sheet on and 377 at 1 makes its kind 2 rather than 1.
  EXPECT_EQ(pdev->fax.faxCoverKind, 2);
  EXPECT_EQ(pdev->fax.faxDestinationCount, 3);
  // All the conditions hold: three destinations, a cover sheet, 379 at 0 and not send-only.
  EXPECT_EQ(pdev->fax.faxSeparateJobs, 1);
  // The copy carries them into another mode.
  std::vector<uint8_t> other = base_;
  // The target only points into other, so the vector has to live until the last read through it.
  // Starting from base_, it does not yet hold the values set above.
  auto* target = reinterpret_cast<DRV_DEVMODE*>(other.data());
  ASSERT_EQ(job_CopyFaxSettings(target, Ext()), 0);
  EXPECT_EQ(job_Setting(target, nullptr, 380), 3);

  uint8_t mode = 0;
  pdev->job.colorMode = 0;
  // A want of -1 stands for a refused page state; for the other rows the mode written is compared
  // instead of the return value.
  for (const auto& [state, want] : std::vector<std::pair<uint32_t, int>>{{0, 1}, {1, 1}, {2, 2}, {3, -1}}) {
    pdev->doc.pageColor = state;
    const int r = job_GetPageColorMode(pdev.get(), &mode);
    EXPECT_EQ(want < 0 ? r : mode, want < 0 ? -1 : want) << state;
  }
  // colorMode is still 0 from above, so an insert gets 1; a fixed mode gives 3 below.
  EXPECT_EQ(job_GetInsertColorMode(pdev.get(), &mode), 0);
  EXPECT_EQ(mode, 1);
  pdev->job.colorMode = 1;
  EXPECT_EQ(job_GetInsertColorMode(pdev.get(), &mode), 0);
  EXPECT_EQ(mode, 3);
  int32_t flag = 5;
  // Without a PDEV there are no capability words to test, so the call fails instead of answering
  // 0.
  EXPECT_EQ(job_TestCapability(nullptr, kCapPjl, &flag), -1);
}

}  // namespace
