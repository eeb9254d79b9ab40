// The document set-up: which settings build which balance, grey gain and
// table; profiles that lcms2 writes and the warning when one cannot be
// used; tincol and the outside library bound from the driver directory.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/cmx/tests/CMX_TestSupport.h"
#include "platform/msgbox/MessageBoxDefaults.h"
#include "platform/resmod/ResModule.h"
#include "platform/spooler/SpoolerJob.h"

namespace {

// Builds the matrix these values should give and compares it as raw bytes. The values come in the
// order brightness, saturation, contrast, and a null pointer counts as a mismatch, so a balance
// that was not built fails the check instead of crashing it.
bool SameMatrix(const CLR_BALANCE_MATRIX* m, int16_t b, int16_t s, int16_t c) {
  CLR_BALANCE_MATRIX expected;
  clr_MakeBalanceMatrix(&expected, b, s, c);
  return m != nullptr && std::memcmp(m, &expected, sizeof expected) == 0;
}

// Compares the two numbers that make up a gain; null again means no match.
bool SameGain(const CLRGREYGAIN* g, int brightness, int contrast) {
  CLRGREYGAIN expected;
  clr_MakeGreyGain(&expected, brightness, contrast);
  return g != nullptr && g->gain == expected.gain && g->offset == expected.offset;
}

// Each case goes through a full set-up and release. The flags tell what was built, and the
// optional check looks at the values behind the pointers.
TEST_F(CmxFixture, SettingsChooseTheBalancesGainsAndPreset) {
  // An empty check leaves the flags as the whole test. The settings listed as unreadable are
  // refused by the settings double, which is different from leaving them out of the map.
  struct Case {
    const char* name;
    std::map<DDMID, int32_t> settings;
    uint16_t flags;
    std::function<void(const CMXSTATE*)> check;
    std::vector<DDMID> unreadable = {};
  };
  // The groups value holds one bit a group, so 7 switches on text, graphics and images.
  const std::map<DDMID, int32_t> apart{{kCmxIdGroupsApart, 1}, {kCmxIdGroups, 7}};
  // In a merge the later map wins over the earlier ones, which lets a case take a common base and
  // replace a single setting.
  const std::map<DDMID, int32_t> threeGroups =
      CmxMerge({apart, CmxGroupValues(1, 10, 20, 30), CmxGroupValues(2, -5, 0, 0), CmxGroupValues(3, 0, 0, 40)});
  // Groups 5 is 4 + 1: text is on but has nothing but zeros, graphics has values but its bit is
  // off, and images alone get a balance. In the case with the groups together the values come from
  // group 0, and the 50s of group 1 must not show up.
  const Case cases[] = {
      {"nothing asked", {}, 0, [](const CMXSTATE* s) { EXPECT_EQ(s->textBalance, nullptr); }},
      {"each group its own values",
       CmxMerge({threeGroups, {{kCmxIdTextGrey, 1}, {kCmxIdGraphicsGrey, 1}}}),
       kCmxTextBalance | kCmxTextGreyGain | kCmxGraphicsBalance | kCmxGraphicsGreyGain | kCmxImageBalance,
       [](const CMXSTATE* s) {
         // The three groups have different values, so a pointer set to the wrong group's matrix is
         // caught.
         EXPECT_TRUE(SameMatrix(s->textBalance, 10, 20, 30));
         EXPECT_TRUE(SameMatrix(s->graphicsBalance, -5, 0, 0));
         EXPECT_TRUE(SameMatrix(s->imageBalance, 0, 0, 40));
         // Grey gains take brightness and contrast.
         EXPECT_TRUE(SameGain(s->textGreyGain, 10, 30));
         EXPECT_TRUE(SameGain(s->graphicsGreyGain, -5, 0));
       }},
      {"a group switched off or at zero builds nothing",
       CmxMerge({apart, {{kCmxIdGroups, 5}}, CmxGroupValues(1, 0, 0, 0), CmxGroupValues(2, 9, 9, 9), CmxGroupValues(3, 1, 0, 0)}),
       kCmxImageBalance, nullptr},
      {"monochrome: balances but never a grey gain",
       CmxMerge({threeGroups, {{kCmxIdColourMode, 1}, {kCmxIdTextGrey, 1}, {kCmxIdGraphicsGrey, 1}}}),
       kCmxTextBalance | kCmxGraphicsBalance | kCmxImageBalance,
       [](const CMXSTATE* s) { EXPECT_EQ(s->textGreyGain, nullptr); }},
      {"groups together: one balance and one gain for all",
       CmxMerge({{{kCmxIdGroups, 2}, {kCmxIdTextGrey, 0}, {kCmxIdGraphicsGrey, 1}}, CmxGroupValues(0, 0, 15, 25),
              CmxGroupValues(1, 50, 50, 50)}),
       kCmxSharedBalance | kCmxSharedGreyGain,
       [](const CMXSTATE* s) {
         EXPECT_TRUE(SameMatrix(s->textBalance, 0, 15, 25));
         // One matrix serves the three groups, so the pointers themselves must be equal and not
         // just the contents.
         EXPECT_EQ(s->graphicsBalance, s->textBalance);
         EXPECT_EQ(s->imageBalance, s->textBalance);
         // The graphics setting alone is enough to build the shared gain, and text then uses it as
         // well. Its values are the brightness 0 and contrast 25 of group 0.
         EXPECT_TRUE(SameGain(s->textGreyGain, 0, 25));
         EXPECT_EQ(s->graphicsGreyGain, s->textGreyGain);
       }},
      {"values are held to -99..100, also past 16 bits",
       CmxMerge({apart, CmxGroupValues(1, 150, -120, 70000), CmxGroupValues(2, -70000, 0, 0)}),
       kCmxTextBalance | kCmxGraphicsBalance,
       [](const CMXSTATE* s) {
         // 150 and 70000 end at 100 and -120 at -99; the limits are not symmetric.
         EXPECT_TRUE(SameMatrix(s->textBalance, 100, -99, 100));
         EXPECT_TRUE(SameMatrix(s->graphicsBalance, -99, 0, 0));
       }},
      {"an unreadable value leaves its group off",
       CmxMerge({apart, {{kCmxIdGroups, 1}}, {{kCmxIdBrightness + 1, 5}, {kCmxIdSaturation + 1, 5}}}), 0, nullptr},
      {"one of the main settings unreadable: nothing at all",
       CmxMerge({threeGroups, {{kCmxIdTemperature, 0}, {kCmxIdCurve, 0}}}), 0, nullptr, {kCmxIdCorrectionMode}},
      {"temperature preset",
       {{kCmxIdTableMode, 1}, {kCmxIdTemperature, 2}, {kCmxIdCurve, 3}},
       kCmxTemperature,
       [](const CMXSTATE* s) {
         // Temperature index 2 and curve index 3 must lead to 9300 and 22. The refused cases that
         // follow mark the ends of the two lists: 3 is past the temperatures and 5 is past the
         // curves.
         CLRTABLE expected{};
         ASSERT_EQ(clr_SetColourTemperature(&expected, 9300, 22), 0);
         ASSERT_EQ(s->temperatureTable, &s->tableA);
         EXPECT_EQ(std::memcmp(s->tableA.red, expected.red, sizeof expected.red), 0);
         EXPECT_EQ(std::memcmp(s->tableA.matrix, expected.matrix, sizeof expected.matrix), 0);
         // The expected table is reset by hand because no state owns it; the one in the state goes
         // with cmx_Release.
         clr_ResetTable(&expected);
       }},
      {"temperature index 3: no preset", {{kCmxIdTableMode, 1}, {kCmxIdTemperature, 3}, {kCmxIdCurve, 0}}, 0,
       nullptr},
      {"curve index 5: no preset", {{kCmxIdTableMode, 1}, {kCmxIdTemperature, 0}, {kCmxIdCurve, 5}}, 0, nullptr},
      {"negative index: no preset", {{kCmxIdTableMode, 1}, {kCmxIdTemperature, -1}, {kCmxIdCurve, 0}}, 0,
       nullptr},
      {"correction asked, no tincol", {{kCmxIdCorrectionMode, 1}}, kCmxCorrection,
       [](const CMXSTATE* s) {
         // The flag records that a correction was asked for. It is set even when the library could
         // not be bound, so the pointer and not the flag tells whether one can take place.
         EXPECT_EQ(s->tincol, nullptr);
         EXPECT_EQ(s->correction, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings(c.settings, c.unreadable);
    // The set-up succeeds in these cases, also with unreadable or out-of-range settings: they
    // switch a feature off and do not stop the document.
    ASSERT_EQ(SetUpColour(), 0);
    ASSERT_NE(state_, nullptr);
    EXPECT_EQ(state_->setupFlags, c.flags);
    if (c.check) c.check(state_);
    // The release takes the address of the pointer so that it can clear it, which the next line
    // relies on.
    EXPECT_EQ(cmx_Release(&state_), 0);
    EXPECT_EQ(state_, nullptr);
  }
  EXPECT_TRUE(MSGB_ShownBoxes().empty());
}

// A null state pointer or a null device mode is a bad argument, while null resources are allowed.
// Releasing a state that was not created succeeds; passing no pointer at all does not.
TEST_F(CmxFixture, ArgumentsAndRelease) {
  Settings({});
  EXPECT_EQ(cmx_SetupDocument(nullptr, &pdev_.devmode, nullptr, printer_), kCmxBadArgument);
  EXPECT_EQ(cmx_SetupDocument(&state_, nullptr, nullptr, printer_), kCmxBadArgument);
  EXPECT_EQ(cmx_Release(nullptr), -1);
  EXPECT_EQ(cmx_Release(&state_), 0);
  // A new document's set-up replaces the state of the last one.
  // A new document's set-up releases the state of the last one (the
  // sanitizers see a state or a table left behind).
  Settings({{kCmxIdTableMode, 1}, {kCmxIdTemperature, 0}, {kCmxIdCurve, 0}});
  // The second set-up runs with the first state still in place. The temperature preset is chosen
  // so that there is a table to release as well as the state.
  ASSERT_EQ(SetUpColour(), 0);
  ASSERT_EQ(SetUpColour(), 0);
  EXPECT_EQ(state_->setupFlags, kCmxTemperature);
}

// Profiles lcms2 writes into the test's folder.
class CmxProfileTest : public CmxFixture {
 protected:
  std::string WriteProfile(const std::string& name, double gamma) {
    return CmxWriteGammaProfile(dir_, name, gamma);
  }
  // Table mode 2, which selects profiles, is merged first so that a case can replace it. An empty
  // path is not stored at all, which tests a setting that is absent and not one that is blank.
  void Profiles(const std::map<DDMID, int32_t>& values, const std::string& source, const std::string& printer) {
    Settings(CmxMerge({{{kCmxIdTableMode, 2}}, values}));
    if (!source.empty()) settings_.text(kCmxIdSourcePath, CmdWide(source).c_str());
    if (!printer.empty()) settings_.text(kCmxIdPrinterPath, CmdWide(printer).c_str());
  }
};

// Shows which of the state's two tables each pointer leads to. Both profiles are valid files, so a
// missing table comes from the settings and not from a failed read.
TEST_F(CmxProfileTest, SourceAndPrinterTables) {
  const std::string a = WriteProfile("a.icc", 1.8), b = WriteProfile("b.icc", 1.0);
  struct Case {
    const char* name;
    std::map<DDMID, int32_t> settings;
    std::string source, printer;
    uint16_t flags;
    int sourceTable;   // 0 none, 1 table A
    int printerTable;  // 0 none, 1 table A (shared), 2 table B
  };
  // With one profile the printer pointer shares table A and the printer path is ignored. If the
  // source path is then missing, the printer's own path does not step in and neither table is
  // built.
  const Case cases[] = {
      {"source only", {{kCmxIdSourceOn, 1}}, a, b, kCmxSourceProfile, 1, 0},
      {"both from one profile",
       {{kCmxIdSourceOn, 1}, {kCmxIdPrinterOn, 1}, {kCmxIdOneProfile, 1}},
       a, b, kCmxSourceProfile | kCmxPrinterProfile, 1, 1},
      {"two profiles",
       {{kCmxIdSourceOn, 1}, {kCmxIdPrinterOn, 1}, {kCmxIdOneProfile, 0}},
       a, b, kCmxSourceProfile | kCmxPrinterProfile, 1, 2},
      {"printer profile only", {{kCmxIdPrinterOn, 1}, {kCmxIdOneProfile, 0}}, a, b, kCmxPrinterProfile, 0, 2},
      {"one profile but no source path", {{kCmxIdSourceOn, 1}, {kCmxIdPrinterOn, 1}, {kCmxIdOneProfile, 1}}, "", b,
       0, 0, 0},
      {"printer profile without its path", {{kCmxIdPrinterOn, 1}, {kCmxIdOneProfile, 0}}, a, "", 0, 0, 0},
      {"profiles not chosen", {{kCmxIdTableMode, 1}, {kCmxIdSourceOn, 1}}, a, b, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profiles(c.settings, c.source, c.printer);
    ASSERT_EQ(SetUpColour(), 0);
    EXPECT_EQ(state_->setupFlags, c.flags);
    // The source can use table A or nothing; table B is kept for a separate printer profile, even
    // when there is no source.
    EXPECT_EQ(state_->sourceTable, c.sourceTable == 1 ? &state_->tableA : nullptr);
    const CLRTABLE* printer = c.printerTable == 1 ? &state_->tableA : c.printerTable == 2 ? &state_->tableB : nullptr;
    EXPECT_EQ(state_->printerTable, printer);
    if (state_->sourceTable != nullptr) {
      // A profile made from a plain gamma is expected to load as the matrix kind.
      EXPECT_EQ(state_->sourceTable->kind, kClrKindMatrix);
    }
    // The shared table is reset through one of its two pointers; nothing
    // is left behind (the sanitizer build checks for leaks).
    EXPECT_EQ(cmx_Release(&state_), 0);
  }
  EXPECT_TRUE(MSGB_ShownBoxes().empty());
}

// Each case spoils one of the two profiles and answers the box with OK or Cancel. OK lets the
// set-up go on without the table; Cancel makes it fail with a code that names the profile at
// fault.
TEST_F(CmxProfileTest, AProfileThatCannotBeUsedIsAskedAbout) {
  const std::string good = WriteProfile("good.icc", 2.2);
  const std::string missing = dir_ + "/missing.icc";
  const std::string junk = dir_ + "/junk.icc";
  // The junk file has 200 bytes, more than the 128 of an ICC header, so it can be opened and read
  // and has to be refused for its content.
  std::FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(std::string(200, 'x').c_str(), f);
  std::fclose(f);
  std::vector<uint8_t> bytes;
  // String 1 is the text of the box, and its %s takes the path of the profile.
  ASSERT_TRUE(RSM_Build({{1, u"Profile %s is not usable."}}, &bytes));
  RSM_Module* resources = RSM_LoadBytes(bytes.data(), bytes.size());
  ASSERT_NE(resources, nullptr);
  // The box belongs to the printer's job, whose log records it.
  int fds[2];
  // The job needs a descriptor to write to and gets the write end of a pipe.
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_TRUE(SPL_AttachJob(printer_, fds[1]));

  struct Case {
    const char* name;
    std::string source, printer;
    int answer;
    bool withResources;
    int result;
    std::u16string text;
  };
  // Used when there are no resources to load the text from; it does not name the profile.
  const std::u16string fallback =
      u"ICC Profile cannot be used. \nDocuments will be printed without color correction.";
  // The long path has 1 + 300 + 4 = 305 characters. It is too long to be opened, but the box must
  // still show it uncut.
  const Case cases[] = {
      {"source missing, OK", missing, good, IDOK, true, 0, u"Profile " + CmdWide(missing) + u" is not usable."},
      {"source missing, Cancel", missing, good, IDCANCEL, true, kCmxSourceProfileFailed,
       u"Profile " + CmdWide(missing) + u" is not usable."},
      {"printer missing, OK, no resource string", good, missing, IDOK, false, 0, fallback},
      {"printer missing, Cancel", good, missing, IDCANCEL, true, kCmxPrinterProfileFailed,
       u"Profile " + CmdWide(missing) + u" is not usable."},
      {"source not a profile", junk, good, IDOK, true, 0, u"Profile " + CmdWide(junk) + u" is not usable."},
      {"source path longer than the reader takes", "/" + std::string(300, 'p') + ".icc", good, IDOK, true, 0,
       u"Profile /" + CmdWide(std::string(300, 'p')) + u".icc is not usable."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MSGB_ResetBoxDefaults();
    // The answer has to be in place before the set-up, because the box is asked and answered
    // within that call.
    MSGB_SetBoxDefault(kBoxColorProfile, c.answer);
    Profiles({{kCmxIdSourceOn, 1}, {kCmxIdPrinterOn, 1}, {kCmxIdOneProfile, 0}}, c.source, c.printer);
    EXPECT_EQ(SetUpColour(c.withResources ? resources : nullptr), c.result);
    const std::vector<MSGB_BoxRecord> boxes = MSGB_ShownBoxes();
    // One box, also when the source fails and the printer profile is
    // therefore never tried.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, u"Error");
    EXPECT_EQ(boxes[0].type, MB_OKCANCEL | MB_ICONINFORMATION);
    if (c.result != 0) {
      // After Cancel no state is handed out, so there is nothing to look at or release.
      EXPECT_EQ(state_, nullptr);
      continue;
    }
    ASSERT_NE(state_, nullptr);
    // Printing goes on without the table that failed; after a failed
    // source profile the printer profile is not tried.
    EXPECT_EQ(state_->sourceTable == nullptr, c.source != good);
    EXPECT_EQ(state_->printerTable, nullptr);
    EXPECT_EQ(cmx_Release(&state_), 0);
  }
  const std::vector<std::string> log = SPL_JobLog(printer_);
  // One entry for each of the six cases, in their order: the first was answered with OK, which is
  // 1, and the second with Cancel, which is 2.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_NE(log[0].find("ColorProfileWarning"), std::string::npos);
  EXPECT_NE(log[0].find("answered 1"), std::string::npos);
  EXPECT_NE(log[1].find("answered 2"), std::string::npos);
  // The job is detached before the pipe is closed, so it does not keep a descriptor that is no
  // longer open.
  SPL_DetachJob(printer_);
  close(fds[0]);
  close(fds[1]);
  RSM_Free(resources);
}

// Covers two stages that can fail separately: loading tincol, and then getting a correction handle
// from it with the outside library. A failure in either leaves the set-up successful.
TEST_F(CmxFixture, CorrectionLibraryBoundFromTheDriverDirectory) {
  struct Case {
    const char* name;
    std::string tincolName, libraryName;  // installed under these names
    std::u16string tincolString, libraryString;
    bool tincol, handle;
  };
  // The files are installed under the same names in every case; what varies is the name the driver
  // looks for. A name with a path in it is refused for both libraries, so they come from the
  // driver directory and nowhere else.
  const Case cases[] = {
      {"both there", "libtincol.so", "libfakecil.so", u"libtincol.so", u"libfakecil.so", true, true},
      {"tincol missing", "libtincol.so", "libfakecil.so", u"libnone.so", u"libfakecil.so", false, false},
      {"tincol named by a path", "libtincol.so", "libfakecil.so", u"../libtincol.so", u"libfakecil.so", false,
       false},
      {"outside library missing", "libtincol.so", "libfakecil.so", u"libtincol.so", u"libnone.so", true, false},
      {"outside library named by a path", "libtincol.so", "libfakecil.so", u"libtincol.so", u"/libfakecil.so",
       true, false},
      // A module without the DAX entry points stays loaded but gives no handle.
      {"tincol without its entry points", "libtincol.so", "libfakecil.so", u"libfakecil.so", u"libfakecil.so", true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallCorrection(c.tincolName, c.libraryName);
    // The names come from the model's strings: number 4 names tincol and number 1 the outside
    // library.
    fakeModel().strings[4] = c.tincolString;
    fakeModel().strings[1] = c.libraryString;
    Settings({{kCmxIdCorrectionMode, 3}});
    ASSERT_EQ(SetUpColour(), 0);
    EXPECT_EQ(state_->setupFlags, kCmxCorrection);
    // The two are checked apart, as the module can stay loaded without a handle. The reverse, a
    // handle without the module, does not occur in the table.
    EXPECT_EQ(state_->tincol != nullptr, c.tincol);
    EXPECT_EQ(state_->correction != nullptr, c.handle);
    if (c.handle) {
      EXPECT_NE(state_->dax.convert, nullptr);
      EXPECT_EQ(state_->correction->module != nullptr, true);
    }
    EXPECT_EQ(cmx_Release(&state_), 0);
    // No correction was started, so the library saw nothing.
    EXPECT_EQ(CilLog(), "");
    // Gives back the fixture's own hold on the library before the next case installs it again; the
    // null keeps the closed handle from being used or closed twice.
    dlclose(cil_);
    cil_ = nullptr;
  }
  // Without the setting nothing is loaded.
  InstallCorrection();
  // Both libraries are in place again, so the null pointer below can only come from the setting
  // being absent.
  Settings({});
  ASSERT_EQ(SetUpColour(), 0);
  EXPECT_EQ(state_->tincol, nullptr);
}

}  // namespace
