// The document events on a printer of the sheet model, with a recording
// receiver behind the printer context in place of the rendering driver: it
// keeps every escape with its bytes, answers the get-escapes from a device
// mode of the printer's defaults and refuses the escapes a case names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gfx/esc/ESC_Records.h"
#include "platform/codepage/CodePage.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/kernel/Kernel.h"
#include "platform/launch/Launch.h"
#include "platform/msgbox/MessageBoxDefaults.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/jcl/JCL_Clock.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "settings/value/DMA_Value.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/DOC_Events.h"

namespace {

constexpr size_t kDmPaperSizeOffset = 78;

struct Sent {
  uint16_t code;
  std::vector<uint8_t> in;
};

struct Receiver {
  std::vector<Sent> sent;
  std::set<uint16_t> refused;
  std::vector<uint8_t> devmode;
  uint32_t jobMode = 0;
  int pages = 0;
};

int RecordEscape(void* user, int code, int inSize, const void* in, int outSize, void* out) {
  auto* r = static_cast<Receiver*>(user);
  const auto c = static_cast<uint16_t>(code);
  const auto* bytes = static_cast<const uint8_t*>(in);
  r->sent.push_back({c, bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + inSize) : std::vector<uint8_t>()});
  if (r->refused.count(c) != 0) return -1;
  auto* o = static_cast<uint8_t*>(out);
  switch (c) {
    case VESC_GETDEVMODE:
      if (outSize != static_cast<int>(kDevmodeFullSize)) return -1;
      std::memcpy(o, r->devmode.data(), kDevmodeFullSize);
      return 1;
    case VESC_SETDEVMODE:
      if (inSize == static_cast<int>(kDevmodeFullSize)) r->devmode.assign(bytes, bytes + inSize);
      return 1;
    case VESC_GETTRIPLE: std::memset(o, 0, static_cast<size_t>(outSize)); return 1;
    case VESC_GETBLOBB: esc_Store32(o, 0); return 1;
    case VESC_GETJOBMODE: esc_Store32(o, r->jobMode); return 1;
    case VESC_QUERYINDOC: esc_Store32(o, 1); return 1;
    case VESC_QUERYSHEETPOS: std::memset(o, 0, static_cast<size_t>(outSize)); return 1;
    default: return 1;
  }
}

int RecordStartPage(void* user) {
  ++static_cast<Receiver*>(user)->pages;
  return 1;
}
int RecordEndPage(void*) { return 1; }

const GDI_PRINTERHOOKS kHooks{&RecordEscape, &RecordStartPage, &RecordEndPage};

class DocEvents : public DmdModelFixture {
 protected:
  void SetUp() override {
    DmdModelFixture::SetUp();
    SYSI_SetModuleDirectory(VORRES_DIR);
    OpenModel(kSheetModel, Replacements());
    receiver_.devmode.assign(kDevmodeFullSize, 0);
    uint32_t size = kDevmodeFullSize;
    int converted = 0;
    BYTE* info = dmd_GetPrinterDefaults(printer_, model_, Mode(), &size, &converted);
    ASSERT_NE(nullptr, info);
    GlobalFree(info);
    // An output mode that needs no text of the printer's settings.
    SetItem(334, 3);
    dc_ = GDI_CreatePrinterContext(&kHooks, &receiver_);
    ASSERT_NE(0u, dc_);
  }
  void TearDown() override {
    while (DOC_FindState(printer_) != nullptr) DOC_DeleteDc(printer_);
    GDI_ReleasePrinterContext(dc_);
    DmdModelFixture::TearDown();
  }
  virtual DmdReplacements Replacements() const { return {}; }
  DRV_DEVMODE* Mode() { return reinterpret_cast<DRV_DEVMODE*>(receiver_.devmode.data()); }
  void SetItem(DDMID id, uint32_t value) { Set(Mode(), id, value); }
  int Event(int event, void* in = nullptr, void* out = nullptr) {
    return DrvDocumentEvent(printer_, dc_, event, 0, in, 0, out);
  }
  // A context made with the printer's defaults; the mode given back is freed
  // as the engine's POST event does.
  void Create() {
    DOCEVENT_CREATEDCPRE create{u"vorgfx", u"Printer", nullptr, 0};
    DEVMODEW* made = nullptr;
    ASSERT_EQ(1, Event(kDocCreateDcPre, &create, &made));
    ASSERT_NE(nullptr, made);
    ASSERT_EQ(1, Event(kDocCreateDcPost, &made));
  }
  void StartDocument() {
    DOCINFOW info{sizeof(DOCINFOW), u"Report", nullptr, nullptr, 0};
    DOCINFOW* p = &info;
    ASSERT_EQ(1, Event(kDocStartDocPre, &p)) << ::testing::PrintToString(Codes());
  }
  std::vector<uint16_t> Codes() const {
    std::vector<uint16_t> codes;
    for (const Sent& s : receiver_.sent) codes.push_back(s.code);
    return codes;
  }
  const Sent* Last(uint16_t code) const {
    for (auto it = receiver_.sent.rbegin(); it != receiver_.sent.rend(); ++it)
      if (it->code == code) return &*it;
    return nullptr;
  }

  Receiver receiver_;
  HDC dc_ = 0;
};

TEST_F(DocEvents, WithoutAPrinterTheEventFails) {
  EXPECT_EQ(-1, DrvDocumentEvent(0, dc_, kDocStartPage, 0, nullptr, 0, nullptr));
  EXPECT_EQ(0, Event(9));
}

// The mode handed to the engine carries the trailer the rendering driver
// checks; a mode that already has it passes a reset unchanged.
TEST_F(DocEvents, TheEngineGetsTheDeviceModeWithItsTrailer) {
  DOCEVENT_CREATEDCPRE create{u"vorgfx", u"Printer", nullptr, 0};
  DEVMODEW* made = nullptr;
  ASSERT_EQ(1, Event(kDocCreateDcPre, &create, &made));
  ASSERT_NE(nullptr, made);
  const auto* bytes = reinterpret_cast<const uint8_t*>(made);
  EXPECT_EQ(kEscDevmodeExtBytes, esc_Load16(bytes + kDevmodeSizeOffset) + esc_Load16(bytes + kDevmodeExtraOffset));
  DEVMODE_TRAILER t{};
  ASSERT_TRUE(esc_ReadDevmodeTrailer(bytes, kEscDevmodeExtBytes, &t));
  EXPECT_EQ(kEscDevmodeTrailerMarker, t.size);
  EXPECT_EQ(kEscDevmodeExtBytes, GlobalSize(made));

  DEVMODEW* again = reinterpret_cast<DEVMODEW*>(1);
  DEVMODEW* given = made;
  EXPECT_EQ(1, Event(kDocResetDcPre, &given, &again));
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(1), again) << "a mode with the trailer is left alone";
  EXPECT_EQ(1, Event(kDocCreateDcPost, &made));
  EXPECT_TRUE(receiver_.sent.empty());
}

TEST_F(DocEvents, ResetBeforeADocumentSendsNothing) {
  Create();
  DEVMODEW* none = nullptr;
  EXPECT_EQ(1, Event(kDocResetDcPost, &none));
  EXPECT_TRUE(receiver_.sent.empty());
}

// The job's settings go out between the two freezes in their fixed order;
// a refused escape does not stop the rest, and the result says it failed.
TEST_F(DocEvents, AFailedEscapeStillSendsTheRestAndUnfreezesLast) {
  Create();
  StartDocument();
  receiver_.sent.clear();
  receiver_.refused = {VESC_SETBLOCK2112};
  DWORD job = 7;
  EXPECT_EQ(-1, Event(kDocStartDocPost, &job));
  const std::vector<uint16_t> expected = {VESC_QUERYINDOC,    VESC_GETDEVMODE,     VESC_GETDEVMODE,
                                          VESC_FREEZESETTINGS, VESC_SETDEVICESTATE, VESC_SETDOCNAME,
                                          VESC_SETDEVMODE,    VESC_SETPRINTERSETTINGS, VESC_SETOVERLAYINFO,
                                          VESC_SETTRIPLE,     VESC_SETBLOCK2112,   VESC_FREEZESETTINGS};
  EXPECT_EQ(expected, Codes());
  ASSERT_EQ(2u, receiver_.sent.back().in.size());
  EXPECT_EQ(1, esc_Load16(receiver_.sent.back().in.data()));
  EXPECT_EQ(0, esc_Load16(receiver_.sent[3].in.data()));

  // The identity block as the receiver reads it.
  const Sent* block = Last(VESC_SETBLOCK2112);
  ASSERT_NE(nullptr, block);
  ESC_IDENTITYBLOCK b{};
  ASSERT_TRUE(esc_ReadIdentityBlock(block->in.data(), block->in.size(), &b));
  EXPECT_EQ(std::u16string(u"Report"), std::u16string(b.documentName));
  EXPECT_EQ(std::u16string(u"Printer"), std::u16string(b.printerName));
  EXPECT_FALSE(std::u16string(b.computerName).empty());
  const Sent* name = Last(VESC_SETDOCNAME);
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(522u, name->in.size());
}

// Nothing fills the fax destinations of a job in a job mode: the escape is
// left out rather than refused by the driver for want of data.
TEST_F(DocEvents, AnEmptyDestinationListIsNotSent) {
  receiver_.jobMode = 1;
  Create();
  StartDocument();
  DWORD job = 3;
  EXPECT_EQ(1, Event(kDocStartDocPost, &job));
  EXPECT_EQ(nullptr, Last(VESC_SETJOBOPTION));
  EXPECT_EQ(VESC_FREEZESETTINGS, receiver_.sent.back().code);
}

TEST_F(DocEvents, APageWithoutAFormGetsTheDefaultPrintArea) {
  Create();
  const uint16_t noForm = 0x7FFF;
  std::memcpy(receiver_.devmode.data() + kDmPaperSizeOffset, &noForm, 2);
  ASSERT_EQ(1, Event(kDocStartPage));
  const Sent* area = Last(VESC_SETPRINTAREA);
  ASSERT_NE(nullptr, area);
  ESC_PRINTAREA a{};
  ASSERT_TRUE(esc_ReadPrintArea(area->in.data(), area->in.size(), &a));
  EXPECT_EQ(256, a.formId);
  for (uint16_t m : a.margins) EXPECT_EQ(46, m);
  receiver_.refused = {VESC_SETPRINTAREA};
  EXPECT_EQ(-1, Event(kDocStartPage));
}

// An output mode that needs the printer's text stops the document with a
// box when the text is empty.
TEST_F(DocEvents, AMissingRequiredTextStopsTheDocument) {
  Create();
  SetItem(334, 1);
  MSGB_ResetBoxDefaults();
  DOCINFOW info{sizeof(DOCINFOW), u"Report", nullptr, nullptr, 0};
  DOCINFOW* p = &info;
  EXPECT_EQ(-1, Event(kDocStartDocPre, &p));
  const std::vector<MSGB_BoxRecord> boxes = MSGB_ShownBoxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(std::u16string(kBoxRequiredText), boxes[0].box);
  EXPECT_EQ(MB_OK | MB_SYSTEMMODAL, boxes[0].type);
  EXPECT_EQ(VESC_SETDEVMODE, receiver_.sent.back().code) << "the device mode still goes back";
}

TEST_F(DocEvents, APageWithoutStampsDrawsNothing) {
  Create();
  EXPECT_EQ(1, Event(kDocEndPage));
  EXPECT_EQ(1, Event(kDocEndDocPre));
  EXPECT_EQ(0, receiver_.pages);
  EXPECT_EQ(-1, DrvDocumentEvent(printer_, 0, kDocEndPage, 0, nullptr, 0, nullptr));
}

// The settings-file name comes with the caller's device mode: a pipe name,
// whatever its case, is not read even where a file of that name exists, and
// a FIFO does not hold the print up.
TEST_F(DocEvents, ASettingsFileNameThatIsNoFileIsNotRead) {
  Create();
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir_.c_str()));
  const std::u16string pipe = u"\\\\.\\PIPE\\x";
  const std::string pipeFile = dir_ + "/\\\\.\\PIPE\\x";
  std::fclose(std::fopen(pipeFile.c_str(), "wb"));
  std::vector<uint8_t> partB(kDevmodeFullSize - kDevmodeShortSize, 0x5A);
  ASSERT_EQ(1, pdb_WriteSettingsFile(0, nullptr, pipe.c_str(), 0, nullptr, 0, partB.data(), nullptr, 0));
  const std::string fifo = dir_ + "/settings.fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::u16string fifo16;
  ASSERT_TRUE(CP_Utf8ToUtf16(fifo, &fifo16));
  const std::u16string plain = u"plain.bin";
  std::fclose(std::fopen((dir_ + "/plain.bin").c_str(), "wb"));
  ASSERT_EQ(1, pdb_WriteSettingsFile(0, nullptr, plain.c_str(), 0, nullptr, 0, partB.data(), nullptr, 0));
  for (const std::u16string& name : {pipe, fifo16, plain}) {
    const char16_t* text = name.c_str();
    ASSERT_EQ(DMA_OK, dma_SetValueEx(374, Mode(), nullptr, DMA_TYPE_STRING,
                                     static_cast<uint32_t>(2 * name.size() + 2), &text));
    const auto started = std::chrono::steady_clock::now();
    StartDocument();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    const Sent* mode = Last(VESC_SETDEVMODE);
    ASSERT_NE(nullptr, mode);
    ASSERT_EQ(kDevmodeFullSize, mode->in.size());
    EXPECT_EQ(name == plain, mode->in[kDevmodeShortSize + 100] == 0x5A) << "part B from the file";
  }
  ASSERT_EQ(0, chdir(cwd));
}

TEST_F(DocEvents, TheNewestContextOfAPrinterIsFoundAndDeletedFirst) {
  Create();
  DOCEVENTSTATE* first = DOC_FindState(printer_);
  Create();
  DOCEVENTSTATE* second = DOC_FindState(printer_);
  EXPECT_NE(first, second);
  EXPECT_EQ(1, Event(kDocDeleteDc));
  EXPECT_EQ(first, DOC_FindState(printer_));
  EXPECT_EQ(1, Event(kDocDeleteDc));
  EXPECT_EQ(nullptr, DOC_FindState(printer_));
}

// The overlay texts as the rendering driver reads them: each within its
// bytes of the ANSI code page or empty, the date in the locale's order and
// the time of the settings model's clock.
TEST_F(DocEvents, TheOverlayCarriesTheInformationTexts) {
  for (DDMID id = 1296; id <= 1301; ++id) SetItem(id, 1);
  const JCL_LOCAL_TIME when{2026, 3, 7, 9, 5, 0};
  jcl_SetFixedClock(&when, 0);
  SYSI_SetDateOrder(1);
  KRN_SetComputerName("HOST");
  struct Case {
    const char16_t* user;
    bool failComputer;
    const char16_t* userName;
    const char16_t* userComputer;
  };
  const std::u16string longName(64, u'a');
  const Case cases[] = {
      {u"alice", false, u"alice", u"alice\\HOST"},
      {u"alice", true, u"alice", u"alice\\UnkownHost"},
      {longName.c_str(), false, u"", u""},
  };
  Create();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.user)));
    SYSI_SetUserName(c.user);
    // Without the computer's name the identity block cannot be made, so that
    // document comes without a document record.
    KRN_FailComputerName(c.failComputer);
    if (c.failComputer) {
      ASSERT_EQ(1, Event(kDocStartDocPre));
    } else {
      StartDocument();
    }
    KRN_FailComputerName(false);
    DWORD job = 1;
    Event(kDocStartDocPost, &job);
    const Sent* sent = Last(VESC_SETOVERLAYINFO);
    ASSERT_NE(nullptr, sent);
    ESC_OVERLAY o{};
    ASSERT_TRUE(esc_ReadOverlay(sent->in.data(), sent->in.size(), &o));
    EXPECT_EQ(1u, o.infoTextsOn);
    EXPECT_EQ(std::u16string(c.userName), std::u16string(o.userName));
    EXPECT_EQ(std::u16string(c.userComputer), std::u16string(o.userComputer));
    EXPECT_EQ(std::u16string(c.failComputer ? u"" : u"Report"), std::u16string(o.documentName));
    EXPECT_EQ(std::u16string(u"07.03.2026"), std::u16string(o.date));
    EXPECT_EQ(std::u16string(u"09:05"), std::u16string(o.time));
  }
  SYSI_SetUserName(nullptr);
  KRN_SetComputerName(nullptr);
  SYSI_SetDateOrder(kSysiDateOrderFromLocale);
  jcl_SetFixedClock(nullptr, 0);
}

// The model's job tool: string 23 of the model names a file of the driver
// folder; the job's texts reach it one argument each.
constexpr char kModelStrings[] =
    "section 36 [ \"vordevcom.so\" \"DEV1\" \"DEV2\" \"m9\" \"m10\" \"m11\" \"vorrast.so\" "
    "\"/usr/lib/vor/engine\" ]";

class DocEventsTool : public DocEvents {
 protected:
  DmdReplacements Replacements() const override {
    std::string tools = "section 36 [ \"vordevcom.so\" \"DEV1\" \"DEV2\" \"m9\" \"m10\" \"m11\" \"vorrast.so\" "
                        "\"/usr/lib/vor/engine\" \"s16\" \"s17\" \"s18\" \"s19\" \"s20\" \"s21\" \"s22\" \"" +
                        tool_ + "\" ]";
    return {{kModelStrings, tools}};
  }
  std::vector<std::vector<std::string>> RunTool() {
    LNC_SetRecordOnly(true);
    LNC_ClearRequests();
    Create();
    StartDocument();
    DWORD job = 4711;
    EXPECT_EQ(1, Event(kDocStartDocPost, &job));
    std::vector<std::vector<std::string>> requests = LNC_Requests();
    LNC_SetRecordOnly(false);
    return requests;
  }
  std::string tool_ = "vorjobtool";
};

TEST_F(DocEventsTool, TheJobToolGetsEachTextAsOneArgument) {
  const std::vector<std::vector<std::string>> requests = RunTool();
  ASSERT_EQ(1u, requests.size());
  const std::vector<std::string>& argv = requests[0];
  ASSERT_EQ(6u, argv.size());
  EXPECT_EQ("/vorjobtool", argv[0].substr(argv[0].rfind('/')));
  EXPECT_EQ("/ID:4711", argv[1]);
  EXPECT_EQ("/LOCALE:1033", argv[2]);
  EXPECT_EQ("/TRAY:", argv[3].substr(0, 6));
  EXPECT_EQ("/PNAME:Printer", argv[4]);
  EXPECT_EQ("/DUPLEX:", argv[5].substr(0, 8));
}

class DocEventsForeignTool : public DocEventsTool {
 protected:
  DmdReplacements Replacements() const override {
    auto* self = const_cast<DocEventsForeignTool*>(this);
    self->tool_ = "../../bin/sh";
    return DocEventsTool::Replacements();
  }
};

TEST_F(DocEventsForeignTool, AToolOutsideTheDriverFolderIsNotStarted) { EXPECT_TRUE(RunTool().empty()); }

}  // namespace
