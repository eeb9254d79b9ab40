// The special output jobs on a printer of the colour model: what reaches
// each spooler job, read back from the spool files, with the lifecycle,
// sequencing and page set-up replaced by doubles that write what they were
// asked, the cover blocks read by the command reader written from their
// table, and the watermark jobs written by the scripted watermark library.
#include "gfx/seq/SEQ_Jobs.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gfx/bkl/tests/MRK_CoverReader.h"
#include "gfx/bkl/tests/MRK_CoverTestPrinter.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/esc/ESC_Document.h"
#include "gfx/rlb/RLB_Binding.h"
#include "gfx/seq/tests/SEQ_JobsDoubles.h"
#include "gfx/tmp/TMP_Store.h"
#include "gfx/wm/tests/WM_FakeLibrary.h"
#include "gfx/wm/tests/WM_TestSupport.h"
#include "platform/store/Registry.h"
#include "platform/tests/PrivateTemp.h"

namespace {

constexpr uint32_t kStarted = 0x3;  // document started, sheet open

std::vector<int32_t> g_graphicsModes;  // fill, line of each call

int RecordGraphicsMode(QR_Handle*, uint16_t fill, uint16_t line) {
  g_graphicsModes.push_back(fill);
  g_graphicsModes.push_back(line);
  return 0;
}

PAPERREC Paper(uint16_t code, uint16_t width, uint16_t length) {
  PAPERREC p{};
  p.paperCode = code;
  p.width = width;
  p.length = length;
  return p;
}

std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t seed = 7;
  for (uint8_t& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}


// An enabled PDEV in the middle of a document: its command context writes
// into the document's own spooler job, its drawing state sends through a
// binding table whose graphics-mode entry the test records.
class SeqJobs : public CoverPrinterTest {
 public:
  void SetUp() override {
    CoverPrinterTest::SetUp();
    ASSERT_NE(nullptr, Pdev());
    job_ = Pdev()->job;
    std::memcpy(Pdev()->documentName, u"Report", sizeof u"Report");
    StartDocument();
  }
  void TearDown() override {
    EndDocument();
    if (wm_ != nullptr) dlclose(wm_);
    CoverPrinterTest::TearDown();
  }
  // A new document on the PDEV, with no job made before it.
  void StartDocument() {
    EndDocument();
    SPL_ForgetJobs();
    seq_Doubles() = SEQDOUBLES{};
    seq_Doubles().basePaper = Paper(9, 2100, 2970);
    seq_Doubles().devmodePaper = Paper(5, 2159, 2794);
    g_graphicsModes.clear();
    GFXPDEV* p = Pdev();
    p->job = job_;
    p->fax = PDEV_FAX{};
    p->layout = PAGELAYOUT{};
    p->doc = DOCSTATE{};
    ASSERT_EQ(0, cmd_CreateContext(p));
    char16_t name[] = u"Report";
    char16_t raw[] = u"RAW";
    DOC_INFO_1W doc{name, nullptr, raw};
    docJob_ = StartDocPrinterW(p->printer, 1, reinterpret_cast<BYTE*>(&doc));
    ASSERT_NE(0u, docJob_);
    ASSERT_EQ(0, cmd_AttachOutputHandle(p->command, p->printer));
    table_.entry[kRlb_SetGraphicsMode] = reinterpret_cast<FARPROC>(&RecordGraphicsMode);
    rlb_.table = &table_;
    p->command->rlb = &rlb_;
    p->drawState = drw_CreateDrawState(p);
    ASSERT_NE(nullptr, p->drawState);
    p->doc.state = kStarted;
  }
  void EndDocument() {
    GFXPDEV* p = pdev_;
    if (p == nullptr) return;
    drw_FreeDrawState(p->drawState);
    p->drawState = nullptr;
    if (p->command != nullptr) {
      p->command->rlb = nullptr;
      cmd_DestroyContext(p);
    }
    if (docJob_ != 0 && SPL_JobState(docJob_) == 1) EndDocPrinter(p->printer);
  }
  void SetPdevText(DDMID id, const std::u16string& text) {
    const char16_t* t = text.c_str();
    ASSERT_EQ(DMA_OK, dma_SetValueExBound(id, &Pdev()->devmode, Pdev()->settings, DMA_TYPE_STRING,
                                          static_cast<uint32_t>((text.size() + 1) * 2), &t))
        << id;
  }
  // Ends the document's own job as the engine does and gives every job of
  // the document in the order they started.
  struct Job {
    int state;
    std::string bytes;
  };
  std::vector<Job> Jobs() {
    pst_FlushOutput(Pdev()->command);
    if (SPL_JobState(docJob_) == 1) EndDocPrinter(Pdev()->printer);
    std::vector<Job> jobs;
    for (DWORD id : SPL_Jobs()) jobs.push_back({SPL_JobState(id), Str(CoverReadFile(SPL_JobFile(id)))});
    return jobs;
  }
  void FaxJob(int32_t destinations, int32_t cover) {
    PDEV_FAX& fax = Pdev()->fax;
    fax.faxJob = 1;
    fax.faxSeparateJobs = 1;
    fax.faxDestinationCount = destinations;
    fax.faxCoverSheet = cover;
    Pdev()->layout.paperCode = 3;
    Pdev()->layout.paperWidth = 2970;
    Pdev()->layout.paperLength = 4200;
    ASSERT_EQ(0, seq_SaveCoverPaper(Pdev()));
  }

  JOBSETTINGS job_{};
  RLBTABLE table_{};
  RLBCONTEXT rlb_{};
  DWORD docJob_ = 0;
  void* wm_ = nullptr;
};

// The texts of the cover block's text commands.
std::vector<std::string> CoverTexts(const std::string& block) {
  const std::vector<uint8_t> bytes(block.begin(), block.end());
  std::vector<std::string> texts;
  for (const CoverCommand& c : CoverReader(bytes).all())
    if (c.op == "Dd") texts.push_back(c.bytes);
  return texts;
}

// A cover page as the doubles write it: the set-up line, the raw blocks,
// then the axis, show and end lines.  Returns the raw blocks.
std::string CoverBlocks(const std::string& job, size_t* at, const std::string& setUp) {
  const std::string tail = "[AXIS]\n[SHOW]\n[ENDPAGE]\n";
  EXPECT_EQ(job.compare(*at, setUp.size(), setUp), 0) << job.substr(*at, 40);
  const size_t from = *at + setUp.size();
  const size_t end = job.find(tail, from);
  if (end == std::string::npos) {
    ADD_FAILURE() << "no page end after the cover";
    *at = job.size();
    return std::string();
  }
  *at = end + tail.size();
  return job.substr(from, end - from);
}

// Every destination gets a job of its own with its index pair, its own
// cover page and the document's pages; a failure leaves its job and every
// later one uncommitted and the result -1.
TEST_F(SeqJobs, FaxDestinationsBecomeJobsCommittedWhileEveryStepWorked) {
  struct Case {
    const char* what;
    int32_t destinations, cover, failBeginAt, failPagesAt, failSetUpAt;
    int result;
    std::vector<int> states;
  };
  const Case cases[] = {
      {"three destinations with covers", 3, 1, -1, -1, kSeqNoFailure, 0, {2, 2, 2}},
      {"the third destination's pages fail", 3, 1, -1, 2, kSeqNoFailure, -1, {2, 2, 3}},
      {"the second destination's header fails", 3, 1, 1, -1, kSeqNoFailure, -1, {2, 3, 3}},
      // The cover's failure aborts the document, which lets go of the job.
      {"the second destination's cover fails", 3, 1, -1, -1, 1, -1, {2, 3, 3}},
      {"without a cover sheet", 2, 0, -1, -1, kSeqNoFailure, 0, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartDocument();
    FaxJob(c.destinations, c.cover);
    seq_Doubles().failBeginAt = c.failBeginAt;
    seq_Doubles().failPagesAt = c.failPagesAt;
    seq_Doubles().failSetUpAt = c.failSetUpAt;
    ASSERT_EQ(1, drw_EnableStateCache(Pdev()->drawState, 1));
    EXPECT_EQ(c.result, seq_PlayFaxJobs(Pdev()));
    EXPECT_EQ(1, drw_EnableStateCache(Pdev()->drawState, 1)) << "the state cache is switched back on";
    EXPECT_EQ(c.destinations, seq_Doubles().identityReleases);
    const std::vector<Job> jobs = Jobs();
    ASSERT_EQ(c.states.size(), jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.states[i], jobs[i].state);
      if (jobs[i].state != 2) continue;
      const std::string& job = jobs[i].bytes;
      const std::string head = "[JOB " + std::to_string(i) + "," + std::to_string(i) + "]\n";
      ASSERT_EQ(0, job.compare(0, head.size(), head)) << job.substr(0, 40);
      size_t at = head.size();
      if (c.cover != 0) {
        // The paper kept at the first page, a monochrome page.
        const std::vector<std::string> texts = CoverTexts(CoverBlocks(job, &at, "[SETUP 1 0 3]\n"));
        std::string recipient;
        CP_Utf16ToUtf8(seq_DoubleRecipient(static_cast<uint32_t>(i)), &recipient);
        EXPECT_EQ(1, std::count(texts.begin(), texts.end(), recipient));
        for (uint32_t other = 0; other < 3; ++other) {
          std::string o;
          CP_Utf16ToUtf8(seq_DoubleRecipient(other), &o);
          if (other != i) {
            EXPECT_EQ(0, std::count(texts.begin(), texts.end(), o));
          }
        }
      }
      EXPECT_EQ("[PAGES]\n[END]\n", job.substr(at));
    }
  }
}

TEST_F(SeqJobs, FaxJobsNeedDestinations) {
  FaxJob(0, 1);
  EXPECT_EQ(-1, seq_PlayFaxJobs(Pdev()));
  EXPECT_EQ(-1, seq_PlayFaxJobs(nullptr));
  EXPECT_EQ(1u, Jobs().size());
}

// The cover page's paper by job kind, and its contents: a cover file of
// exactly one piece goes out in one write, unchanged, ahead of the texts.
TEST_F(SeqJobs, TheCoverPageTakesItsPaperByJobKindAndCopiesTheCoverFile) {
  struct Case {
    const char* what;
    int32_t sendOnly, coverKind, separate;
    uint8_t code;
    float width, length;
  };
  const Case cases[] = {
      {"send only: the cover record's paper", 1, kSeqCoverKindFile, 1, 9, 210.0f, 297.0f},
      {"a named form: the cover record's paper", 0, kSeqCoverKindForm, 1, 9, 210.0f, 297.0f},
      {"separate jobs: the first page's paper", 0, kSeqCoverKindFile, 1, 3, 297.0f, 420.0f},
      {"otherwise the device mode's paper", 0, kSeqCoverKindFile, 0, 5, 215.9f, 279.4f},
  };
  const std::vector<uint8_t> file = Pattern(kSeqCoverFilePiece);
  WriteCoverFile(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartDocument();
    FaxJob(1, 1);
    Pdev()->fax.faxSendOnly = c.sendOnly;
    Pdev()->fax.faxCoverKind = c.coverKind;
    Pdev()->fax.faxSeparateJobs = c.separate;
    Pdev()->job.fillGraphicsMode = 1;
    Pdev()->job.lineGraphicsMode = 0;
    const PAGELAYOUT before = Pdev()->layout;
    SEQ_COVERRECORD record{};
    ASSERT_EQ(0, seq_FillCoverRecord(Pdev(), 2, &record));
    ASSERT_EQ(0, seq_EmitFaxCover(Pdev(), &record));
    ASSERT_EQ(1u, seq_Doubles().setUps.size());
    const SEQSETUP& s = seq_Doubles().setUps[0];
    EXPECT_EQ(kSeqCoverColourByte, s.colour);
    EXPECT_EQ(kSeqCoverTrayByte, s.tray);
    EXPECT_EQ(c.code, s.code);
    EXPECT_FLOAT_EQ(c.width, s.width);
    EXPECT_FLOAT_EQ(c.length, s.length);
    EXPECT_EQ(c.code, s.layoutPaper) << "the layout is the cover's while its page is set up";
    EXPECT_EQ(kStarted | 0x8, s.state) << "the page is open";
    EXPECT_EQ((std::vector<int32_t>{1, 0}), g_graphicsModes);
    EXPECT_EQ(0, std::memcmp(&before, &Pdev()->layout, sizeof before)) << "the layout is restored";
    EXPECT_EQ(kStarted, Pdev()->doc.state);
    EXPECT_EQ(kSeqCoverResolution, Pdev()->xResolution);
    EXPECT_EQ(kSeqCoverResolution, Pdev()->yResolution);
    EXPECT_EQ(0, seq_Doubles().aborts);

    const std::vector<Job> jobs = Jobs();
    ASSERT_EQ(1u, jobs.size());
    size_t at = 0;
    const std::string blocks = CoverBlocks(jobs[0].bytes, &at, "[SETUP 1 0 " + std::to_string(c.code) + "]\n");
    EXPECT_EQ(jobs[0].bytes.size(), at);
    std::string texts = blocks;
    if (c.coverKind == kSeqCoverKindFile) {
      ASSERT_GE(blocks.size(), file.size());
      EXPECT_EQ(Str(file), blocks.substr(0, file.size()));
      texts = blocks.substr(file.size());
      const std::vector<std::string> lines = SPL_JobLines(SPL_Jobs()[0]);
      EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "WritePrinter 16384 -> 16384"));
    }
    std::string recipient;
    CP_Utf16ToUtf8(seq_DoubleRecipient(2), &recipient);
    const std::vector<std::string> written = CoverTexts(texts);
    EXPECT_EQ(1, std::count(written.begin(), written.end(), recipient));
  }
}

TEST_F(SeqJobs, AFailingCoverPageAbortsTheDocumentAndRestoresTheLayout) {
  struct Case {
    const char* what;
    int32_t failSetUpAt, kept;
  };
  for (const Case& c : {Case{"the set-up fails", -1, 1}, Case{"no paper was kept for the cover", kSeqNoFailure, 0}}) {
    SCOPED_TRACE(c.what);
    StartDocument();
    FaxJob(1, 1);
    Pdev()->fax.faxCoverKind = kSeqCoverKindFile;
    Pdev()->fax.coverPaperKept = c.kept;
    seq_Doubles().failSetUpAt = c.failSetUpAt;
    const PAGELAYOUT before = Pdev()->layout;
    SEQ_COVERRECORD record{};
    ASSERT_EQ(0, seq_FillCoverRecord(Pdev(), 0, &record));
    EXPECT_EQ(-1, seq_EmitFaxCover(Pdev(), &record));
    EXPECT_EQ(1, seq_Doubles().aborts);
    EXPECT_EQ(0, std::memcmp(&before, &Pdev()->layout, sizeof before));
    // An aborted document refuses a further cover without aborting again.
    EXPECT_EQ(-1, seq_EmitFaxCover(Pdev(), &record));
    EXPECT_EQ(1, seq_Doubles().aborts);
  }
  EXPECT_EQ(-1, seq_EmitFaxCover(Pdev(), nullptr));
}

TEST_F(SeqJobs, ACoverRecordFailsWhenItsDestinationCannotBeRead) {
  seq_Doubles().failDestinationAt = 1;
  SEQ_COVERRECORD record{};
  std::memset(&record, 0xEE, sizeof record);
  EXPECT_EQ(-1, seq_FillCoverRecord(Pdev(), 1, &record));
  EXPECT_EQ(0, record.destination[262]);
  // In a fax job that failure fails the destination, which is not committed.
  FaxJob(2, 1);
  EXPECT_EQ(-1, seq_PlayFaxJobs(Pdev()));
  const std::vector<Job> jobs = Jobs();
  ASSERT_EQ(1u, jobs.size()) << "the second destination never opened a job";
  EXPECT_EQ(0, jobs[0].bytes.find("[JOB 0,0]"));
}

// The form job plays the first stored page once, as recorded; the local
// form file holds the same bytes as the job unless escape 0x502B
// suppresses it.
TEST_F(SeqJobs, AFormRegistrationIsOneJobWithOrWithoutItsFormFile) {
  const std::string folder = tmp_.path + "/forms";
  const std::string expected = "[JOB 0,0]\n[PLAY 0 1 -1 0 65535]\n[END]\n";
  for (int32_t suppress : {1, 0}) {
    SCOPED_TRACE(suppress);
    StartDocument();
    SetPdevText(1829, std::u16string(folder.begin(), folder.end()) + u"/");
    SetPdevText(338, u"Logo");
    Pdev()->job.formRegistration = 1;
    Pdev()->job.suppressFormFile = suppress;
    Pdev()->doc.storedPage = 0x8001 | 0x6;
    EXPECT_EQ(0, seq_FinishFormRegistration(Pdev()));
    EXPECT_EQ((std::vector<uint16_t>{0}), seq_Doubles().endedStoredPages);
    const std::vector<Job> jobs = Jobs();
    ASSERT_EQ(1u, jobs.size());
    EXPECT_EQ(2, jobs[0].state);
    EXPECT_EQ(expected, jobs[0].bytes);
    const std::string form = folder + "/Logo.zpc";
    if (suppress != 0) {
      EXPECT_TRUE(WmDirEntries(folder).empty()) << "no form file";
    } else {
      EXPECT_EQ(expected, Str(CoverReadFile(form)));
      std::remove(form.c_str());
    }
  }
}

TEST_F(SeqJobs, AFormJobReportsAFailedHeader) {
  Pdev()->job.suppressFormFile = 1;
  seq_Doubles().failBeginAt = 0;
  EXPECT_EQ(-1, seq_FinishFormRegistration(Pdev()));
  EXPECT_EQ(-1, seq_FinishFormRegistration(nullptr));
}

// ---- watermark jobs ---------------------------------------------------------------

class SeqWatermarkJobs : public SeqJobs {
 public:
  // A format level whose capability words carry the watermark bit.
  void SetUp() override {
    descriptionEdits_.push_back({"header level 1280", "header level 5632"});
    SeqJobs::SetUp();
    wm_ = dlopen(FAKE_WM, RTLD_NOW);
    ASSERT_NE(nullptr, wm_) << dlerror();
    script_ = reinterpret_cast<WmFakeScriptFn>(dlsym(wm_, "FakeWm_SetScript"));
    log_ = reinterpret_cast<WmFakeLogFn>(dlsym(wm_, "FakeWm_Log"));
    ASSERT_TRUE(script_ != nullptr && log_ != nullptr);
    WmSetRegText(kWmGuardKey, "DRVIFInstallPath", FAKE_WM);
    WmSetRegText((std::string(kWmGuardKey) + "\\PRINTERS").c_str(), "TYPE_1", "\"Vor Colour 5200\"");
    SetPdevText(259, u"Vor Colour 5200");
    const int32_t record[4] = {1, 2, 3, 4};
    ASSERT_EQ(0, esc_ReplaceBlob(&Pdev()->blobA, &Pdev()->blobASize, reinterpret_cast<const uint8_t*>(record),
                                 sizeof record, false));
    const std::string source = tmp_.path + "/document.prn";
    std::fclose(std::fopen(source.c_str(), "wb"));
    std::u16string wide;
    ASSERT_TRUE(CP_Utf8ToUtf16(source, &wide));
    std::memcpy(Pdev()->outputFileName, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  }
  void Script(const WM_FAKESCRIPT& s) { script_(&s); }
  WmFakeScriptFn script_ = nullptr;
  WmFakeLogFn log_ = nullptr;
};

TEST_F(SeqWatermarkJobs, JobsStopAtTheFirstFailureAndLeaveNoTemporaryFile) {
  struct Case {
    const char* what;
    uint32_t count;
    WM_FAKESCRIPT script;
    int result;
    int32_t asked;
    std::vector<int> states;  // of the watermark jobs after the document's own
  };
  const Case cases[] = {
      {"two jobs", 2, {2, 0, 0, 0, 0, 5000}, 0, 2, {2, 2}},
      {"the library fails job 2", 2, {2, 2, 0, 0, 0, 5000}, -1, 2, {2}},
      {"job 2's file is gone", 2, {2, 0, 2, 0, 0, 5000}, -1, 2, {2, 3}},
      {"the settings conflict", 2, {2, 0, 0, 1, 0, 5000}, -1, 0, {}},
      {"the library makes another number of jobs", 2, {3, 0, 0, 0, 0, 5000}, -1, 0, {}},
      {"no watermark job", 0, {2, 0, 0, 0, 0, 5000}, 0, 0, {}},
  };
  const std::string privateDir = tmp_PrivateDirectory();
  ASSERT_FALSE(privateDir.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SPL_ForgetJobs();
    Script(c.script);
    Pdev()->escapePair[1] = c.count;
    const std::set<std::string> before = WmDirEntries(privateDir);
    EXPECT_EQ(c.result, seq_PlayWatermarkJobs(Pdev()));
    EXPECT_EQ(before, WmDirEntries(privateDir)) << "a temporary file was left behind";
    EXPECT_EQ(c.asked, log_()->jobsAsked);
    std::vector<int> states;
    for (DWORD id : SPL_Jobs())
      if (id != docJob_) states.push_back(SPL_JobState(id));
    EXPECT_EQ(c.states, states);
  }
}

TEST_F(SeqWatermarkJobs, WithoutTheOutputFileNameNothingIsAsked) {
  Script(WM_FAKESCRIPT{2, 0, 0, 0, 0, 100});
  Pdev()->escapePair[1] = 2;
  Pdev()->outputFileName[0] = 0;
  EXPECT_EQ(0, seq_PlayWatermarkJobs(Pdev()));
  EXPECT_EQ(0, log_()->jobsAsked);
  EXPECT_STREQ("", log_()->createTexts[1]) << "no session was opened";
  // A model the watermark library does not list gives no session.
  Pdev()->outputFileName[0] = u'/';
  SetPdevText(259, u"Another Model");
  EXPECT_EQ(-1, seq_PlayWatermarkJobs(Pdev()));
}

// ---- the fax list file --------------------------------------------------------------

// Only a regular file of the interface's temporary-file name directly in
// the temporary folder is deleted, whatever path the device mode names.
TEST_F(SeqJobs, TheFaxListFileIsDeletedOnlyWhenItIsTheInterfacesTemporaryFile) {
  const std::string base = tmp_.path + "/tmpdir";
  const std::string outside = tmp_.path + "/outside";
  ASSERT_EQ(0, ::mkdir(base.c_str(), 0700));
  PrivateTempScope scope(base);
  const std::string folder = PrivateTempScope::Folder();
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(0, ::mkdir(outside.c_str(), 0700));
  ASSERT_EQ(0, ::mkdir((folder + "/sub").c_str(), 0700));
  ASSERT_EQ(0, ::mkdir((folder + "/QZF1E.tmp").c_str(), 0700));
  const std::string victim = outside + "/QZF1B.tmp";
  std::fclose(std::fopen(victim.c_str(), "wb"));
  ASSERT_EQ(0, ::symlink(victim.c_str(), (folder + "/QZF1B.tmp").c_str()));
  struct Case {
    std::string create;  // file made first, empty: none
    std::string named;   // the path of DDMID 375
    int result;
  };
  const Case cases[] = {
      {folder + "/QZF1A.tmp", folder + "/QZF1A.tmp", 1},
      {folder + "/qzf00ff.TMP", folder + "/qzf00ff.TMP", 1},
      {folder + "/QZF1.tmp", folder + "/sub/../QZF1.tmp", 1},
      {"", folder + "/QZF1B.tmp", 0},
      {folder + "/notes.txt", folder + "/notes.txt", 0},
      {folder + "/QZF12345.tmp", folder + "/QZF12345.tmp", 0},
      {folder + "/QZFG.tmp", folder + "/QZFG.tmp", 0},
      {folder + "/QZF.tmp", folder + "/QZF.tmp", 0},
      {folder + "/sub/QZF1C.tmp", folder + "/sub/QZF1C.tmp", 0},
      {outside + "/QZF1D.tmp", folder + "/../outside/QZF1D.tmp", 0},
      {"", folder + "/QZF1E.tmp", 0},
      {"", folder + "/QZF2.tmp", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    if (!c.create.empty()) std::fclose(std::fopen(c.create.c_str(), "wb"));
    SetPdevText(375, std::u16string(c.named.begin(), c.named.end()));
    EXPECT_EQ(c.result, seq_DeleteFaxListFile(Pdev()));
    if (!c.create.empty()) {
      EXPECT_EQ(c.result == 0, ::access(c.create.c_str(), F_OK) == 0);
    }
  }
  EXPECT_EQ(0, ::access(victim.c_str(), F_OK)) << "a link's target is never deleted";
  struct stat st {};
  EXPECT_EQ(0, ::lstat((folder + "/QZF1B.tmp").c_str(), &st)) << "nor the link";
  EXPECT_EQ(-1, seq_DeleteFaxListFile(nullptr));
}

}  // namespace
