// The watermark session over the scripted watermark library: the handle
// for the printer, the settings and texts handed over, and the jobs the
// library writes, read back from the spooler as the library wrote them.
#include "gfx/wm/WM_Session.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/esc/ESC_Document.h"
#include "gfx/ddi/DDI_Entry.h"
#include "gfx/esc/ESC_Records.h"
#include "gfx/job/JOB_Later.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/pdev/tests/PDEV_TestPrinter.h"
#include "gfx/tmp/TMP_Store.h"
#include "gfx/wm/tests/WM_FakeLibrary.h"
#include "gfx/wm/tests/WM_TestSupport.h"
#include "platform/codepage/CodePage.h"
#include "platform/kernel/Kernel.h"
#include "platform/spooler/SpoolerDoc.h"
#include "platform/store/Registry.h"

// The driver's own entry, as the engine calls it.
extern "C" ULONG DrvEscape(SURFOBJ* surface, ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out);

namespace {

constexpr char kDocMonKey[] = "SOFTWARE\\Palem\\Moorstacks\\Client\\DocMon";
constexpr char16_t kModelText[] = u"Vor Colour 5200";

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t piece[4096];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) bytes.insert(bytes.end(), piece, piece + n);
  std::fclose(f);
  return bytes;
}


// The colour model at a format level whose capability words carry the
// watermark bit, its model text listed by the installed library.
class WmSession : public PdevPrinterTest {
 public:
  void SetUp() override {
    descriptionEdits_.push_back({"header level 1280", "header level 5632"});
    PdevPrinterTest::SetUp();
    fake_ = dlopen(FAKE_WM, RTLD_NOW);
    ASSERT_NE(nullptr, fake_) << dlerror();
    script_ = reinterpret_cast<WmFakeScriptFn>(dlsym(fake_, "FakeWm_SetScript"));
    log_ = reinterpret_cast<WmFakeLogFn>(dlsym(fake_, "FakeWm_Log"));
    jobBytes_ = reinterpret_cast<WmFakeJobBytesFn>(dlsym(fake_, "FakeWm_JobBytes"));
    ASSERT_TRUE(script_ != nullptr && log_ != nullptr && jobBytes_ != nullptr);
    Script(WM_FAKESCRIPT{2, 0, 0, 0, 0, 1000});
    WmSetRegText(kWmGuardKey, "DRVIFInstallPath", FAKE_WM);
    WmSetRegText((std::string(kWmGuardKey) + "\\PRINTERS").c_str(), "TYPE_1", "\"Other\" \"Vor Colour 5200\"");
    SPL_SetSpoolDirectory(tmp_.path + "/spool");
    SetText(259, kModelText);
    source_ = tmp_.path + "/document.prn";
    FILE* f = std::fopen(source_.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    ASSERT_TRUE(CP_Utf8ToUtf16(source_, &source16_));
  }
  // The papers, and a print method with a name: the document monitor is
  // told the job's by name.
  std::string ModelRecords() override {
    return PDEV_PaperRecords() +
           "record 4 266 main 266 \"Print method\" 0 1 266 [ 97 ] [ ] [ ] 0 \"\"\n"
           "record 14 97 main 97 \"Normal print\" 0 0 0 [ ] [ ] (3 0) 0\n";
  }
  void TearDown() override {
    if (handle_ != nullptr) qlw_ReleaseHandle(handle_);
    if (pdev_ != nullptr) {
      cmd_DestroyContext(pdev_);
      ddi_DisablePDEV(pdev_);
    }
    SPL_ForgetJobs();
    if (fake_ != nullptr) dlclose(fake_);
    PdevPrinterTest::TearDown();
  }
  // The enabled PDEV with its command context, the watermark record the
  // interface hands over (blob A) and the document's name.
  GFXPDEV* Pdev() {
    if (pdev_ != nullptr) return pdev_;
    pdev_ = Enable();
    EXPECT_NE(nullptr, pdev_);
    if (pdev_ == nullptr) return nullptr;
    EXPECT_EQ(0, cmd_CreateContext(pdev_));
    Record(16);
    pdev_->escapePair[1] = 2;
    std::memcpy(pdev_->documentName, u"Report", sizeof u"Report");
    return pdev_;
  }
  // The first bytes of the record {1, 2, 3, 4} as blob A.
  void Record(uint32_t bytes) {
    const int32_t record[4] = {1, 2, 3, 4};
    ASSERT_EQ(0, esc_ReplaceBlob(&Pdev()->blobA, &Pdev()->blobASize, reinterpret_cast<const uint8_t*>(record),
                                 bytes, false));
  }
  void SetLong(DDMID id, int32_t value) {
    ASSERT_TRUE(job_WriteSetting(&Pdev()->devmode, Pdev()->settings, id, value)) << id;
  }
  QLW_HANDLE_BLOCK* Handle() {
    if (handle_ == nullptr) handle_ = wm_OpenSession(Pdev());
    return handle_;
  }
  void Script(const WM_FAKESCRIPT& s) { script_(&s); }
  const WM_FAKELOG& Log() const { return *log_(); }
  std::vector<uint8_t> Written(int32_t job) const {
    uint32_t n = 0;
    const uint8_t* p = jobBytes_(job, &n);
    return p != nullptr ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
  }
  // The watermark jobs copied after the script, with the private directory
  // checked to be left as it was.
  int Copy(int32_t count) {
    const std::string privateDir = tmp_PrivateDirectory();
    EXPECT_FALSE(privateDir.empty());
    const std::set<std::string> before = WmDirEntries(privateDir);
    const int r = wm_CopyJobs(Handle(), count, source16_.c_str(), Pdev());
    EXPECT_EQ(before, WmDirEntries(privateDir)) << "a temporary file was left behind";
    return r;
  }
  // An escape through the driver's entry, as the interface sends it.
  int32_t Escape(uint16_t code, const std::vector<uint8_t>& in) {
    SURFOBJ surface{};
    surface.dhpdev = Pdev();
    return static_cast<int32_t>(DrvEscape(&surface, code, static_cast<ULONG>(in.size()),
                                          in.empty() ? nullptr : const_cast<uint8_t*>(in.data()), 0, nullptr));
  }
  // Blob C with the records of jobs 1 to count, job b + 1's identity "ID b",
  // written in reverse order: the number, not the place, names the job.
  void SendIdentities(uint32_t count) {
    std::vector<uint8_t> blob(count * kEscJobIdentityRecordBytes);
    for (uint32_t b = 0; b < count; ++b) {
      ESC_JOBIDENTITY r{};
      r.index = b + 1;
      std::snprintf(reinterpret_cast<char*>(r.identity), sizeof r.identity, "ID %u", b);
      esc_WriteJobIdentity(r, blob.data() + (count - 1 - b) * kEscJobIdentityRecordBytes);
    }
    ASSERT_EQ(1, Escape(VESC_SETBLOBC, blob));
  }
  void SendIdentityBlock(const char16_t* computer, const char16_t* document, const char16_t* user,
                         const char16_t* printer) {
    ESC_IDENTITYBLOCK block{};
    std::u16string(computer).copy(block.computerName, kEscIdentityComputerChars - 1);
    std::u16string(document).copy(block.documentName, kEscIdentityDocumentChars - 1);
    std::u16string(user).copy(block.userName, kEscIdentityUserChars - 1);
    std::u16string(printer).copy(block.printerName, kEscIdentityPrinterChars - 1);
    std::vector<uint8_t> bytes(kEscIdentityBytes);
    esc_WriteIdentityBlock(block, bytes.data());
    ASSERT_EQ(1, Escape(VESC_SETBLOCK2112, bytes));
  }
  static std::string Text(const uint8_t* at, size_t room) {
    return std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), room));
  }

  void* fake_ = nullptr;
  WmFakeScriptFn script_ = nullptr;
  WmFakeLogFn log_ = nullptr;
  WmFakeJobBytesFn jobBytes_ = nullptr;
  GFXPDEV* pdev_ = nullptr;
  QLW_HANDLE_BLOCK* handle_ = nullptr;
  std::string source_;
  std::u16string source16_;
};

TEST_F(WmSession, OpensForTheListedModelWithThePrinterName) {
  EXPECT_EQ(1, qlw_IsActiveForPdev(Pdev()));
  ASSERT_NE(nullptr, Handle());
  EXPECT_STREQ("Colour", Log().createTexts[0]);
  EXPECT_STREQ("Vor Colour 5200", Log().createTexts[1]);
}

TEST_F(WmSession, NoSessionForAnUnlistedModelOrWithoutItsText) {
  WmSetRegText((std::string(kWmGuardKey) + "\\PRINTERS").c_str(), "TYPE_1", "\"Vor Colour 5200 Plus\"");
  EXPECT_EQ(0, qlw_IsActiveForPdev(Pdev()));
  EXPECT_EQ(nullptr, wm_OpenSession(Pdev()));
  WmSetRegText((std::string(kWmGuardKey) + "\\PRINTERS").c_str(), "TYPE_1", "\"Vor Colour 5200\"");
  const char16_t* empty = u"";
  ASSERT_EQ(DMA_OK, dma_SetValueExBound(259, &Pdev()->devmode, Pdev()->settings, DMA_TYPE_STRING, 2, &empty));
  EXPECT_EQ(0, qlw_IsActiveForPdev(Pdev()));
  EXPECT_EQ(nullptr, wm_OpenSession(Pdev()));
  EXPECT_EQ(nullptr, wm_OpenSession(nullptr));
  EXPECT_EQ(0, qlw_IsActiveForPdev(nullptr));
}

TEST_F(WmSession, PrepareHandsOverTheRecordAndTheJobTexts) {
  ASSERT_NE(nullptr, Handle());
  ASSERT_EQ(0, wm_Prepare(Pdev(), Handle()));
  const WM_FAKELOG& log = Log();
  ASSERT_EQ(2, log.settingsCalls);
  // Applied in the library's order, then stored as the driver's record.
  EXPECT_EQ((std::vector<int32_t>{2, 1, 4, 3}), std::vector<int32_t>(log.settings[0], log.settings[0] + 4));
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), std::vector<int32_t>(log.settings[1], log.settings[1] + 4));
  uint32_t size = 0;
  std::memcpy(&size, log.jobInfo, 4);
  EXPECT_EQ(800u, size);
  // Without an identity block from the interface the texts are looked up.
  char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD room = sizeof host;
  ASSERT_TRUE(GetComputerNameA(host, &room));
  EXPECT_EQ(std::string(host), Text(log.jobInfo + 8, 16));
  EXPECT_EQ("Report", Text(log.jobInfo + 24, 256));
  EXPECT_FALSE(Text(log.jobInfo + 280, 260).empty());
  EXPECT_EQ("Colour", Text(log.jobInfo + 540, 260));
}

TEST_F(WmSession, PrepareStopsAtTheFirstRefusal) {
  struct Case {
    const char* what;
    WM_FAKESCRIPT script;
    uint32_t recordBytes;
    int32_t settingsCalls;
  };
  const Case cases[] = {
      {"the library makes another number of jobs", {3, 0, 0, 0, 0, 1000}, 16, 1},
      {"the settings conflict", {2, 0, 0, 1, 0, 1000}, 16, 1},
      {"the library refuses the settings", {2, 0, 0, 0, 1, 1000}, 16, 1},
      {"no watermark record", {2, 0, 0, 0, 0, 1000}, 0, 0},
      {"a short watermark record", {2, 0, 0, 0, 0, 1000}, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(nullptr, Handle());
    Record(c.recordBytes);
    Script(c.script);
    EXPECT_EQ(-1, wm_Prepare(Pdev(), Handle()));
    EXPECT_EQ(c.settingsCalls, Log().settingsCalls);
    EXPECT_EQ(0u, Log().jobInfo[0]) << "no job texts after a refusal";
  }
  EXPECT_EQ(-1, wm_Prepare(Pdev(), nullptr));
}

// Each watermark job's spooler job holds exactly what the library wrote
// for it; a job whose copy fails leaves nothing, the jobs before it stay.
TEST_F(WmSession, CopiesEachJobIntoASpoolerJobOfItsOwn) {
  struct Case {
    const char* what;
    int32_t count;
    WM_FAKESCRIPT script;
    int result;
    int32_t asked;            // jobs the library was asked for
    std::vector<int> states;  // of the spooler jobs, in order
  };
  const Case cases[] = {
      {"job 2 refused", 2, {2, 2, 0, 0, 0, 70000}, -1, 2, {2}},
      {"files of whole copy pieces", 3, {3, 0, 0, 0, 0, kWmCopyPiece}, 0, 3, {2, 2, 2}},
      {"job 1 refused", 2, {2, 1, 0, 0, 0, 1000}, -1, 1, {}},
      {"job 2's file gone", 2, {2, 0, 2, 0, 0, 1000}, -1, 2, {2, 3}},
      {"files shorter than a piece", 2, {2, 0, 0, 0, 0, 1}, 0, 2, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(nullptr, Handle());
    Script(c.script);
    EXPECT_EQ(c.result, Copy(c.count));
    const std::vector<DWORD> jobs = SPL_Jobs();
    ASSERT_EQ(c.states.size(), jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_EQ(c.states[i], SPL_JobState(jobs[i])) << i;
      if (c.states[i] == 2) {
        EXPECT_EQ(Written(static_cast<int32_t>(i + 1)), ReadAll(SPL_JobFile(jobs[i]))) << i;
      }
    }
    ASSERT_EQ(c.asked, Log().jobsAsked);
    for (int32_t k = 0; k < c.asked; ++k) EXPECT_EQ(k + 1, Log().jobNumbers[k]);
    SPL_ForgetJobs();
  }
}

TEST_F(WmSession, TheLibraryIsGivenTheDocumentsOutput) {
  ASSERT_NE(nullptr, Handle());
  ASSERT_EQ(0, Copy(2));
  const std::vector<uint8_t> job = Written(1);
  const std::string head = "job 1 of document.prn\n";
  ASSERT_GE(job.size(), head.size());
  EXPECT_EQ(head, std::string(job.begin(), job.begin() + static_cast<long>(head.size())));
}

// A single watermark job goes into the document's own output, not into a
// spooler job of its own.
TEST_F(WmSession, ASingleJobGoesIntoTheCurrentOutput) {
  ASSERT_NE(nullptr, Handle());
  Script(WM_FAKESCRIPT{1, 0, 0, 0, 0, 50000});
  ASSERT_EQ(0, doc_OpenOutput(Pdev()->command, Pdev()->printer, u"Report"));
  const std::vector<uint8_t> before = {'D', 'O', 'C'};
  ASSERT_EQ(3, pst_Write(Pdev()->command, 3, before.data()));
  ASSERT_EQ(0, Copy(1));
  ASSERT_EQ(0, doc_CloseOutput(Pdev()->command, 1));
  const std::vector<DWORD> jobs = SPL_Jobs();
  ASSERT_EQ(1u, jobs.size());
  std::vector<uint8_t> expected = before;
  const std::vector<uint8_t> written = Written(1);
  expected.insert(expected.end(), written.begin(), written.end());
  EXPECT_EQ(expected, ReadAll(SPL_JobFile(jobs[0])));
}

// What the interface sends at the start of a document, through the
// driver's escapes: each watermark job gets its record of blob C, and the
// library the four texts of the identity block.
TEST_F(WmSession, JobsCarryTheIdentitiesAndTextsTheInterfaceSent) {
  SendIdentityBlock(u"HOST-A", u"Quarterly", u"alice", u"Front desk");
  SendIdentities(2);
  ASSERT_NE(nullptr, Handle());
  ASSERT_EQ(0, wm_Prepare(Pdev(), Handle()));
  EXPECT_EQ("HOST-A", Text(Log().jobInfo + 8, 16));
  EXPECT_EQ("Quarterly", Text(Log().jobInfo + 24, 256));
  EXPECT_EQ("alice", Text(Log().jobInfo + 280, 260));
  EXPECT_EQ("Front desk", Text(Log().jobInfo + 540, 260));
  ASSERT_EQ(0, Copy(2));
  ASSERT_EQ(2, Log().jobsAsked);
  for (int b = 0; b < 2; ++b) {
    ASSERT_EQ(1, Log().identityGiven[b]) << b;
    EXPECT_EQ("ID " + std::to_string(b), Text(Log().identities[b], 64));
  }
  // A job beyond the records has none; no document-monitor session either.
  DMN_Session s = reinterpret_cast<DMN_Session>(1);
  EXPECT_EQ(nullptr, wm_JobIdentity(Pdev(), 2, &s));
  EXPECT_EQ(nullptr, s);
}

TEST_F(WmSession, WithoutRecordsInBlobCNoJobHasAnIdentity) {
  SetLong(8201, 1);
  SetLong(1321, 1);
  for (const std::vector<uint8_t>& blob : {std::vector<uint8_t>{}, std::vector<uint8_t>(67, 1)}) {
    SCOPED_TRACE(blob.size());
    ASSERT_EQ(1, Escape(VESC_SETBLOBC, blob));
    ASSERT_NE(nullptr, Handle());
    Script(WM_FAKESCRIPT{2, 0, 0, 0, 0, 1000});
    SPL_ForgetJobs();
    ASSERT_EQ(0, Copy(2));
    ASSERT_EQ(2, Log().jobsAsked);
    EXPECT_EQ(0, Log().identityGiven[0]);
    EXPECT_EQ(0, Log().identityGiven[1]) << "no monitor installed";
  }
}

TEST_F(WmSession, WithoutBlockOrMonitorJobsCarryNoIdentity) {
  SetLong(8201, 1);
  SetLong(1321, 1);
  ASSERT_NE(nullptr, Handle());
  ASSERT_EQ(0, Copy(2));
  ASSERT_EQ(2, Log().jobsAsked);
  EXPECT_EQ(0, Log().identityGiven[0]);
  EXPECT_EQ(0, Log().identityGiven[1]);
}

// With the document monitor, jobs after the first are announced; the
// announcement is confirmed when the job went out and cancelled otherwise.
TEST_F(WmSession, LaterJobsAreAnnouncedToTheDocumentMonitor) {
  const std::string client = tmp_.path + "/client.exe";
  std::fclose(std::fopen(client.c_str(), "wb"));
  WmSetRegText(kDocMonKey, nullptr, client);
  WmSetRegText(kDocMonKey, "RdmApi", FAKE_RDM_FULL);
  void* monitor = dlopen(FAKE_RDM_FULL, RTLD_NOW);
  ASSERT_NE(nullptr, monitor);
  const auto execs = reinterpret_cast<int (*)()>(dlsym(monitor, "FakeExecs"));
  ASSERT_NE(nullptr, execs);
  SetLong(8201, 1);
  SetLong(1321, 1);
  ASSERT_NE(nullptr, Handle());
  struct Case {
    WM_FAKESCRIPT script;
    int result;
    int confirmed;
  };
  for (const Case& c : {Case{{2, 0, 0, 0, 0, 1000}, 0, 1}, Case{{2, 0, 2, 0, 0, 1000}, -1, 0}}) {
    const int before = execs();
    Script(c.script);
    SPL_ForgetJobs();
    EXPECT_EQ(c.result, Copy(2));
    ASSERT_EQ(2, Log().jobsAsked);
    EXPECT_EQ(0, Log().identityGiven[0]);
    ASSERT_EQ(1, Log().identityGiven[1]);
    EXPECT_EQ("C1.J7", Text(Log().identities[1], 64));
    EXPECT_EQ(c.confirmed, execs() - before);
  }
  DMN_Session empty = nullptr;
  EXPECT_EQ(0, wm_ReleaseIdentity(&empty, 1));
  EXPECT_EQ(-1, wm_ReleaseIdentity(nullptr, 1));
  // Without either setting nothing is announced.
  SetLong(1321, 0);
  DMN_Session s = nullptr;
  EXPECT_EQ(nullptr, wm_JobIdentity(Pdev(), 1, &s));
  dlclose(monitor);
}

}  // namespace
