// The document events on a printer of the sheet model, with a recording
// receiver behind the printer context in place of the rendering driver: it
// keeps every escape with its bytes, answers the get-escapes from a device
// mode of the printer's defaults and refuses the escapes a case names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gfx/esc/ESC_Records.h"
#include "platform/codepage/CodePage.h"
#include "platform/gdi/tests/GDI_InkMoments.h"
#include "platform/gdi/tests/GDI_TestCanvas.h"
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
#include "ui/WMR_Stamp.h"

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
  ESC_SHEETPOS sheet{};   // the answer of the sheet-position query
  ESC_OVERLAY overlay{};  // the overlay texts with their positions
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
    case VESC_QUERYSHEETPOS:
      if (outSize < static_cast<int>(kEscSheetPosBytes)) return -1;
      esc_WriteSheetPosition(r->sheet, o);
      return 1;
    case VESC_GETOVERLAYINFO:
      if (outSize < static_cast<int>(kEscOverlayBytes)) return -1;
      esc_WriteOverlay(r->overlay, o);
      return 1;
    default: return 1;
  }
}

int RecordStartPage(void* user) {
  ++static_cast<Receiver*>(user)->pages;
  return 1;
}
int RecordEndPage(void*) { return 1; }

const GDI_PRINTERHOOKS kHooks{&RecordEscape, &RecordStartPage, &RecordEndPage, nullptr, nullptr};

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

// A job of more outputs than the identity array's 16-bit count holds is
// refused before anything is built for it, with the document monitor there
// to build identities.
TEST_F(DocEvents, IdentityCountsBeyondSixteenBitsAreRefused) {
  HKEY k = 0;
  ASSERT_EQ(0, RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Palem\\Moorstacks\\Client\\DocMon", &k));
  const std::string client = dir_ + "/client.exe";
  std::fclose(std::fopen(client.c_str(), "wb"));
  for (const auto& [name, value] : {std::pair<const char*, std::string>{nullptr, client}, {"RdmApi", FAKE_RDM_FULL}})
    ASSERT_EQ(0, RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1)));
  RegCloseKey(k);
  Create();
  StartDocument();
  DOCEVENTSTATE* s = DOC_FindState(printer_);
  ASSERT_NE(nullptr, s);
  // Job attributes through the document monitor, one job per watermark output.
  for (DDMID id : {1333, 8201, 1321, 1339}) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, &s->devmode, &s->settings, &type, &size, raw)) << id;
    const uint32_t one = 1;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, &s->devmode, &s->settings, type, size, &one)) << id;
  }
  s->jobMode = 0;
  s->watermarkPair = ESC_PAIR{1, kDocMaxIdentities + 1};
  EXPECT_EQ(-1, DOC_BuildJobIdentities(printer_));
  EXPECT_EQ(nullptr, s->identities);
  EXPECT_EQ(nullptr, s->blobC);
  EXPECT_EQ(0u, s->blobCSize);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Palem\\Moorstacks\\Client\\DocMon");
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


// ---- stamps and information texts at the end of a page -------------------------------

constexpr uint32_t kInk = 0x000000;

LOGFONTW StampFont(int points, int weight, int escapement) {
  LOGFONTW lf{};
  lf.lfHeight = points;
  lf.lfWeight = weight;
  lf.lfEscapement = escapement;
  const char16_t face[] = u"DejaVu Sans";
  std::copy(face, face + 12, lf.lfFaceName);
  return lf;
}

// A 24-bit BMP file of black pixels.
std::vector<uint8_t> BlackBmp(int32_t side, int32_t pixelsPerMetre) {
  const uint32_t stride = (uint32_t(side) * 3 + 3) / 4 * 4, offset = 54;
  std::vector<uint8_t> b(offset + stride * uint32_t(side), 0);
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, uint32_t(b.size()), 4);
  put(10, offset, 4);
  put(14, 40, 4);
  put(18, uint32_t(side), 4);
  put(22, uint32_t(side), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(38, uint32_t(pixelsPerMetre), 4);
  put(42, uint32_t(pixelsPerMetre), 4);
  return b;
}

// The ink of a canvas: its bounding box, centre and principal axis.
struct Ink : GDI_InkMoments {
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
};

Ink InkOf(const GDI_TestCanvas& c) {
  Ink k;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      if (c.At(x, y) != kInk) continue;
      k.Add(x, y);
      k.left = std::min(k.left, x);
      k.top = std::min(k.top, y);
      k.right = std::max(k.right, x + 1);
      k.bottom = std::max(k.bottom, y + 1);
    }
  k.Finish();
  return k;
}

class DocStamps : public DocEvents {
 protected:
  void SetUp() override {
    DocEvents::SetUp();
    if (HasFatalFailure()) return;
    Create();
    canvas_ = std::make_unique<GDI_TestCanvas>(kSide, kSide, dc_);
    SetItem(20, kResolution);
    SetText(299, u"");
    SetText(1857, u"");
    SetItem(1288, 0);
  }
  void TearDown() override {
    canvas_.reset();
    DocEvents::TearDown();
  }
  void SetText(DDMID id, const std::u16string& text) {
    const char16_t* p = text.c_str();
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, Mode(), nullptr, DMA_TYPE_STRING, static_cast<uint32_t>(2 * text.size() + 2), &p));
  }
  void SetFont(DDMID id, const LOGFONTW& font) {
    void* at = dma_GetValuePointer(Mode(), nullptr, id);
    ASSERT_NE(nullptr, at);
    std::memcpy(at, &font, sizeof font);
  }
  void Area(float* rect, float right, float bottom) {
    rect[0] = rect[1] = 0;
    rect[2] = right;
    rect[3] = bottom;
  }
  std::vector<const Sent*> All(uint16_t code) const {
    std::vector<const Sent*> out;
    for (const Sent& s : receiver_.sent)
      if (s.code == code) out.push_back(&s);
    return out;
  }
  // The page-flag values sent with code, in order.
  std::vector<uint32_t> Flags(uint16_t code) const {
    std::vector<uint32_t> v;
    for (const Sent* s : All(code)) v.push_back(s->in.size() == 4 ? esc_Load32(s->in.data()) : 0xDEAD);
    return v;
  }

  static constexpr int kSide = 800;
  static constexpr uint32_t kResolution = 300;
  std::unique_ptr<GDI_TestCanvas> canvas_;
};

TEST_F(DocStamps, WithoutTextOrFileNothingIsSent) {
  receiver_.sheet.pageStamp = 1;
  receiver_.sent.clear();
  EXPECT_EQ(1, Event(kDocEndPage));
  EXPECT_TRUE(All(VESC_PAGEFLAGA).empty()) << ::testing::PrintToString(Codes());
  EXPECT_EQ(0, InkOf(*canvas_).count);
}

// A tiled stamp over a one-pixel area is one tile at the page's origin; a
// refused page flag ends the stamp before anything is drawn.
TEST_F(DocStamps, AOneByOneTiledAreaIsOneTileAtTheOrigin) {
  SetText(299, u"X");
  SetFont(304, StampFont(12, 400, 0));
  SetItem(1288, 1);
  receiver_.sheet.pageStamp = 1;
  Area(receiver_.sheet.paperArea, 1, 1);
  receiver_.sent.clear();
  EXPECT_EQ(1, Event(kDocEndPage));
  const std::vector<const Sent*> origins = All(VESC_SETPAGEORIGIN);
  ASSERT_EQ(1u, origins.size());
  ASSERT_EQ(8u, origins[0]->in.size());
  EXPECT_EQ(0u, esc_Load32(origins[0]->in.data()));
  EXPECT_EQ(0u, esc_Load32(origins[0]->in.data() + 4));
  EXPECT_EQ((std::vector<uint32_t>{1, 0}), Flags(VESC_PAGEFLAGA));
  EXPECT_GT(InkOf(*canvas_).count, 0);

  receiver_.sent.clear();
  receiver_.refused = {VESC_PAGEFLAGA};
  EXPECT_EQ(-1, Event(kDocEndPage));
  EXPECT_TRUE(All(VESC_SETPAGEORIGIN).empty());
}

// A picture is drawn at its recorded physical size; a file that records no
// density counts as 3780 pixels a metre (96 dots an inch).
TEST_F(DocStamps, APictureTakesItsPhysicalSize) {
  struct Case {
    int32_t ppm;
    uint16_t alignment;
    int left, side;
    float inset;  // of the area inside the printable area
  };
  // 10 pixels at 3780 a metre are 2.6455 mm: 31.24 dots at 300 dpi.  An
  // area inside the printable area, whose corner is the context's origin,
  // places from its own corner.
  const Case cases[] = {{0, 0x0101, 0, 31, 0},      {3780, 0x0101, 0, 31, 0},   {7560, 0x0101, 0, 15, 0},
                        {3780, 0x0202, 84, 31, 0},  {3780, 0x0303, 169, 31, 0}, {3780, 0x0101, 30, 31, 30},
                        {3780, 0x0202, 114, 31, 30}, {3780, 0x0303, 199, 31, 30}};
  SetItem(1856, 1000);
  receiver_.sheet.pageStamp = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppm);
    SCOPED_TRACE(c.alignment);
    SCOPED_TRACE(c.inset);
    Area(receiver_.sheet.paperArea, 200 + 2 * c.inset, 200 + 2 * c.inset);
    Area(receiver_.sheet.stampArea, 200 + c.inset, 200 + c.inset);
    receiver_.sheet.stampArea[0] = receiver_.sheet.stampArea[1] = c.inset;
    const std::string path = dir_ + "/stamp" + std::to_string(c.ppm) + ".bmp";
    const std::vector<uint8_t> file = BlackBmp(10, c.ppm);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    std::u16string wide;
    ASSERT_TRUE(CP_Utf8ToUtf16(path, &wide));
    SetText(1857, wide);
    SetItem(303, c.alignment);
    for (int i = 0; i < kSide * kSide; ++i) canvas_->pixels[i] = 0xFFFFFF;
    ASSERT_EQ(1, Event(kDocEndPage));
    const Ink ink = InkOf(*canvas_);
    EXPECT_EQ(c.left, ink.left);
    EXPECT_EQ(c.left, ink.top);
    EXPECT_EQ(c.side, ink.right - ink.left);
    EXPECT_EQ(c.side, ink.bottom - ink.top);
    EXPECT_EQ(long(c.side) * c.side, ink.count);
  }
}

// Texts that share a position are one line; an empty user-and-computer
// text adds nothing to it.  Each line is drawn as the stamp drawer draws
// that text alone.
TEST_F(DocStamps, InformationTextsOfOnePositionAreOneLine) {
  const LOGFONTW font = StampFont(10, 400, 0);
  SetFont(357, font);
  SetItem(373, 0);
  receiver_.sheet.infoText = 1;
  Area(receiver_.sheet.paperArea, 600, 300);
  struct Case {
    std::vector<uint16_t> positions;
    const char16_t* userComputer;
    const char16_t* line;
  };
  const uint16_t none = 0xFFFF;
  const Case cases[] = {
      {{0x102, 0x102, none, none, none, none}, u"", u"alice"},
      {{0x102, 0x102, none, none, none, none}, u"alice\\HOST", u"alice : alice\\HOST"},
      {{none, none, none, 0x101, none, 0x101}, u"", u"12# : 09:05"},
  };
  Receiver reference;
  const HDC other = GDI_CreatePrinterContext(&kHooks, &reference);
  ASSERT_NE(0u, other);
  GDI_TestCanvas expected(kSide, kSide, other);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.line)));
    ESC_OVERLAY& o = receiver_.overlay;
    o = ESC_OVERLAY{};
    o.infoTextsOn = 1;
    std::copy(c.positions.begin(), c.positions.end(), o.positions);
    std::u16string(u"alice").copy(o.userName, 5);
    std::u16string(c.userComputer).copy(o.userComputer, 31);
    std::u16string(u"09:05").copy(o.time, 5);
    o.sideNumber = 12;
    for (int i = 0; i < kSide * kSide; ++i) canvas_->pixels[i] = expected.pixels[i] = 0xFFFFFF;
    receiver_.sent.clear();
    ASSERT_EQ(1, Event(kDocEndPage));
    EXPECT_EQ((std::vector<uint32_t>{1, 0}), Flags(VESC_PAGEFLAGB));
    EXPECT_EQ(1u, All(VESC_SETPAGEORIGIN).size());
    ASSERT_EQ(1, WMR_DrawTextStamp(other, receiver_.sheet, kResolution, c.positions[0] != none ? 0x102 : 0x101, font,
                                   c.line, 0, kWmrNoFrame, kWmrShiftedArea));
    EXPECT_GT(InkOf(*canvas_).count, 0);
    EXPECT_EQ(0, std::memcmp(canvas_->pixels, expected.pixels, size_t(kSide) * kSide * 4));
  }
  receiver_.overlay.infoTextsOn = 0;
  receiver_.sent.clear();
  EXPECT_EQ(1, Event(kDocEndPage));
  EXPECT_TRUE(All(VESC_PAGEFLAGB).empty());
  GDI_ReleasePrinterContext(other);
}

// A framed text stamp at 45 degrees, centred: its ink is centred on the
// area and runs up to the right.
TEST_F(DocStamps, AFramedStampAtFortyFiveDegreesIsCentred) {
  SetText(299, u"CONFIDENTIAL");
  SetFont(304, StampFont(20, 700, 450));
  SetItem(301, 0);
  SetItem(302, 1);
  SetItem(303, 0x0202);
  receiver_.sheet.pageStamp = 1;
  Area(receiver_.sheet.stampArea, kSide, kSide);
  ASSERT_EQ(1, Event(kDocEndPage));
  const Ink ink = InkOf(*canvas_);
  ASSERT_GT(ink.count, 1000);
  EXPECT_NEAR(kSide / 2.0, ink.cx, kSide * 0.02);
  EXPECT_NEAR(kSide / 2.0, ink.cy, kSide * 0.02);
  EXPECT_NEAR(-45, ink.axisDegrees, 3) << "up to the right, y counting down";
  EXPECT_GT(ink.left, 0);
  EXPECT_LT(ink.right, kSide);
}

}  // namespace
