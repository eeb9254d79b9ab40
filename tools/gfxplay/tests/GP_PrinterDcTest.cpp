// A document as an application prints it on the installed printer: a
// printer device context of the settings store's printer, with the
// rendering driver behind it and the interface's document events around
// its calls; the job the spooler keeps is read back by the viewer's reader.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gfx/esc/ESC_Records.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/gdi/tests/GDI_InkMoments.h"
#include "platform/spooler/SpoolerDoc.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "settings/store/PDB_Blob.h"
#include "settings/value/DMA_Value.h"
#include "settings/value/DMA_Wrap.h"
#include "tools/gfxplay/GP_Install.h"
#include "tools/gfxplay/GP_Player.h"
#include "tools/jobview/JV_Decode.h"
#include "tools/jobview/JV_JobStream.h"

namespace {

constexpr char16_t kPrinter[] = u"Colour DC";

// The program's settings store, with its spool folder beside it.
class DcStore : public ::testing::Environment {
 public:
  void SetUp() override {
    char dir[] = "/tmp/vor-dc-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    ::setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    STO_Reset();
    SPL_SetSpoolDirectory(dir_ + "/spool");
  }
  void TearDown() override {
    SPL_ForgetJobs();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

 private:
  std::string dir_;
};
[[maybe_unused]] const auto* const kDcStore = ::testing::AddGlobalTestEnvironment(new DcStore);

class PrinterDc : public ::testing::Test {
 protected:
  // The build's printer folders link the same library files, which stay
  // loaded as first found: every module's folder is this printer's, where
  // the interface finds its resources and the player its texts.
  void SetUp() override { SYSI_SetModuleDirectory(GP_AbsoluteDir(VOR_DC_PRINTER_DIR)); }
  void TearDown() override { SYSI_SetModuleDirectory(""); }
  static void SetUpTestSuite() {
    const std::string dir = GP_AbsoluteDir(VOR_DC_PRINTER_DIR);
    const std::u16string folder(dir.begin(), dir.end());
    const char* failed = "";
    ASSERT_EQ(GP_InstallPrinter(u"Vor Colour 5200 DC", kPrinter, folder, folder + u"/VC5200.DDD", &failed), 0u)
        << failed;
  }
};

std::vector<uint8_t> DcFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> DcPlayersMode(const char16_t* name = kPrinter) {
  HANDLE printer = 0;
  EXPECT_TRUE(OpenPrinterW(name, &printer, nullptr));
  bool fromStore = false;
  std::vector<uint8_t> mode = GP_MakeDevmodeExt(printer, name, &fromStore);
  EXPECT_TRUE(fromStore);
  ClosePrinter(printer);
  return mode;
}

void DcSetNumber(DRV_DEVMODE* dm, DDMID id, uint32_t value) {
  uint16_t type = 0;
  uint32_t size = 0;
  uint32_t old = 0;
  ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dm, nullptr, &type, &size, &old)) << id;
  ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm, nullptr, type, size, &value)) << id;
}

// A context of the printer whose mode is read back, changed and reset, as
// an application changes it.  With the trailer the interface takes the
// mode as it is.
HDC DcOpen(const std::function<void(DRV_DEVMODE*)>& change) {
  const HDC dc = CreateDCW(u"vorgfx", kPrinter, nullptr, nullptr);
  EXPECT_NE(0u, dc);
  if (dc == 0) return 0;
  std::vector<uint8_t> mode(kEscDevmodeExtBytes, 0);
  EXPECT_GT(ExtEscape(dc, VESC_GETDEVMODE, 0, nullptr, kDevmodeFullSize, reinterpret_cast<char*>(mode.data())), 0);
  change(reinterpret_cast<DRV_DEVMODE*>(mode.data()));
  std::memcpy(mode.data() + kDevmodeExtraOffset, &kEscDevmodeExtDriverExtra, 2);
  DEVMODE_TRAILER trailer{};
  trailer.size = kEscDevmodeTrailerMarker;
  esc_WriteDevmodeTrailer(trailer, mode.data());
  EXPECT_EQ(dc, ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(mode.data())));
  return dc;
}

// The mode the interface hands the engine for a new context is the one
// the player makes its PDEV of.
TEST_F(PrinterDc, ThePlayersDeviceModeIsTheInterfaces) {
  const char16_t* main = kPrinter;
  HANDLE printer = 0;
  ASSERT_TRUE(OpenPrinterW(main, &printer, nullptr));
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed));
  const std::u16string ui16 = reinterpret_cast<const DRIVER_INFO_2W*>(info.data())->pConfigFile;
  void* ui = dlopen(std::string(ui16.begin(), ui16.end()).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, ui) << dlerror();
  auto event = reinterpret_cast<GDI_DocumentEventFn>(dlsym(ui, "DrvDocumentEvent"));
  ASSERT_NE(nullptr, event);
  DOCEVENT_CREATEDCPRE record{u"vorgfx", main, nullptr, FALSE_};
  DEVMODEW* made = nullptr;
  ASSERT_EQ(1, event(printer, 0, DOCUMENTEVENT_CREATEDCPRE, sizeof record, &record, sizeof made, &made));
  ASSERT_NE(nullptr, made);
  const auto* bytes = reinterpret_cast<const uint8_t*>(made);
  const std::vector<uint8_t> theirs(bytes, bytes + kEscDevmodeExtBytes);
  const std::vector<uint8_t> ours = DcPlayersMode(main);
  ASSERT_EQ(theirs.size(), ours.size());
  size_t first = 0;
  while (first < ours.size() && ours[first] == theirs[first]) ++first;
  EXPECT_EQ(ours.size(), first) << "first difference at byte " << first;
  event(printer, 0, DOCUMENTEVENT_CREATEDCPOST, sizeof made, &made, 0, nullptr);
  event(printer, 0, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
  ClosePrinter(printer);
}

TEST_F(PrinterDc, ADocumentReachesTheDriverThroughTheContext) {
  const HDC dc = DcOpen([](DRV_DEVMODE* dm) {
    for (DDMID id = 1296; id <= 1301; ++id) DcSetNumber(dm, id, 1);
  });
  ASSERT_NE(0u, dc);
  const DOCINFOW doc{sizeof(DOCINFOW), u"Report", nullptr, nullptr, 0};
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);

  // The texts the interface put into the overlay, with the driver's positions.
  std::vector<uint8_t> overlay(kEscOverlayBytes);
  ASSERT_GT(ExtEscape(dc, VESC_GETOVERLAYINFO, 0, nullptr, kEscOverlayBytes, reinterpret_cast<char*>(overlay.data())), 0);
  ESC_OVERLAY o{};
  ASSERT_TRUE(esc_ReadOverlay(overlay.data(), overlay.size(), &o));
  EXPECT_EQ(1u, o.infoTextsOn);
  EXPECT_EQ(std::u16string(u"Report"), std::u16string(o.documentName));
  EXPECT_EQ(5u, std::u16string(o.time).size());
  EXPECT_EQ(u':', o.time[2]);
  int shown = 0;
  for (uint16_t at : o.positions) shown += at != 0xFFFF ? 1 : 0;
  EXPECT_GT(shown, 0);

  // The driver gives back the mode it was sent.
  std::vector<uint8_t> sent(kDevmodeFullSize);
  ASSERT_GT(ExtEscape(dc, VESC_GETDEVMODE, 0, nullptr, kDevmodeFullSize, reinterpret_cast<char*>(sent.data())), 0);
  DcSetNumber(reinterpret_cast<DRV_DEVMODE*>(sent.data()), 1298, 0);
  ASSERT_GT(ExtEscape(dc, VESC_SETDEVMODE, kDevmodeFullSize, reinterpret_cast<const char*>(sent.data()), 0, nullptr), 0);
  std::vector<uint8_t> back(kDevmodeFullSize);
  ASSERT_GT(ExtEscape(dc, VESC_GETDEVMODE, 0, nullptr, kDevmodeFullSize, reinterpret_cast<char*>(back.data())), 0);
  EXPECT_TRUE(sent == back);

  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  const jobview::Job read = jobview::ParseJobStream(DcFileBytes(SPL_JobFile(static_cast<DWORD>(job))));
  EXPECT_TRUE(read.ok) << read.error;
  EXPECT_GE(read.pages.size(), 1u) << jobview::Summary(read);
}

// An application that makes its context with no mode of its own prints
// with the user's default for the printer, as the spooler hands it out;
// without one, with the printer's.  The model's defaults print as they
// stand: nothing is set by hand.
TEST_F(PrinterDc, AContextWithoutAModeOfItsOwnPrintsTheUsersDefault) {
  HANDLE printer = 0;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(kPrinter, &printer, &all));
  std::vector<uint8_t> mode = DcPlayersMode();
  const uint16_t shortExtra = kDevmodeShortSize - kDevmodePublicSize;
  std::memcpy(mode.data() + kDevmodeExtraOffset, &shortExtra, 2);
  const auto withCopies = [&mode](uint32_t copies) {
    std::vector<uint8_t> m(mode.begin(), mode.begin() + kDevmodeShortSize);
    DcSetNumber(reinterpret_cast<DRV_DEVMODE*>(m.data()), 12, copies);
    return m;
  };
  std::vector<uint8_t> printers = withCopies(3), users = withCopies(2);
  PRINTER_INFO_8W global{reinterpret_cast<DEVMODEW*>(printers.data())};
  PRINTER_INFO_9W own{reinterpret_cast<DEVMODEW*>(users.data())};
  ASSERT_TRUE(SetPrinterW(printer, 8, reinterpret_cast<BYTE*>(&global), 0));
  ASSERT_TRUE(SetPrinterW(printer, 9, reinterpret_cast<BYTE*>(&own), 0));
  const auto printedCopies = [] {
    const HDC dc = CreateDCW(u"vorgfx", kPrinter, nullptr, nullptr);
    EXPECT_NE(0u, dc);
    const DOCINFOW doc{sizeof(DOCINFOW), u"Plain", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &doc);
    EXPECT_GT(job, 0);
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    const jobview::Job read = jobview::ParseJobStream(DcFileBytes(SPL_JobFile(static_cast<DWORD>(job))));
    EXPECT_TRUE(read.ok) << read.error;
    for (const std::string& line : read.controlHeader)
      if (line.rfind("@PJL SET QTY=", 0) == 0) return line.substr(13);
    return std::string("none");
  };
  EXPECT_EQ("2", printedCopies()) << "the user's";
  PRINTER_INFO_9W none{nullptr};
  ASSERT_TRUE(SetPrinterW(printer, 9, reinterpret_cast<BYTE*>(&none), 0));
  EXPECT_EQ("3", printedCopies()) << "the printer's";
  PRINTER_INFO_8W noGlobal{nullptr};
  ASSERT_TRUE(SetPrinterW(printer, 8, reinterpret_cast<BYTE*>(&noGlobal), 0));
  EXPECT_EQ("1", printedCopies()) << "the model's";
  ClosePrinter(printer);
}

// A page printed through the context with the user's stamp: a framed text
// at 45 degrees, centred, which the interface draws at the page's end and
// the driver prints; the job read back holds the ink centred on the page,
// along the stamp's angle.  Without the stamp the page holds no ink.
struct DcInk {
  long count = 0;
  double cx = 0, cy = 0, axisDegrees = 0;
  int width = 0, height = 0;
  double areaCx = 0, areaCy = 0;  // the centre of the stamp's area on the page
  double across = 0;  // the ink's extent across its axis: a line of text's height
  float paper[4] = {};  // the printable area on the page: left, top, right, bottom
  std::vector<std::pair<int32_t, int32_t>> inked;
};

void DcSetText(DRV_DEVMODE* dm, DDMID id, const std::u16string& value) {
  const char16_t* text = value.c_str();
  EXPECT_EQ(DMA_OK, dma_SetValueEx(id, dm, nullptr, DMA_TYPE_STRING, static_cast<uint32_t>(2 * value.size() + 2), &text))
      << id;
}

// The one page of the spooled job, decoded: f(x, y) for each pixel that
// holds ink, and the page's size; false (a failure added) when the job
// does not read back as one page.
template <typename F>
bool DcEachInkedPixel(int job, int* width, int* height, F f) {
  const jobview::Job read = jobview::ParseJobStream(DcFileBytes(SPL_JobFile(static_cast<DWORD>(job))));
  EXPECT_TRUE(read.ok) << read.error;
  if (read.pages.size() != 1) {
    ADD_FAILURE() << jobview::Summary(read);
    return false;
  }
  jobview::Planes planes;
  std::string error;
  EXPECT_TRUE(jobview::DecodePlanes(read.pages[0], &planes, &error)) << error;
  *width = planes.width;
  *height = planes.height;
  // A pixel's four planes lie together: one word tells whether it is inked.
  const uint8_t* pixel = planes.pixels.data();
  for (int32_t y = 0; y < planes.height; ++y)
    for (int32_t x = 0; x < planes.width; ++x, pixel += 4) {
      uint32_t inks = 0;
      std::memcpy(&inks, pixel, 4);
      if (inks != 0) f(x, y);
    }
  return true;
}

// A page with the stamp the settings give, placed in the page's centre.
DcInk DcPrintStamped(const std::function<void(DRV_DEVMODE*)>& stamp) {
  DcInk ink;
  const HDC dc = DcOpen([&stamp](DRV_DEVMODE* dm) {
    for (const auto& [id, value] : {std::pair<DDMID, uint32_t>{301, 0}, {302, 1}, {303, 0x0202}, {1288, 0}})
      DcSetNumber(dm, id, value);
    stamp(dm);
  });
  if (dc == 0) return ink;
  const DOCINFOW doc{sizeof(DOCINFOW), u"Stamp", nullptr, nullptr, 0};
  const int job = StartDocW(dc, &doc);
  EXPECT_GT(job, 0);
  EXPECT_GT(StartPage(dc), 0);
  // The application's page: a white square, no ink of its own.
  const HGDIOBJ pen = SelectObject(dc, GetStockObject(NULL_PEN));
  const HGDIOBJ brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  const POINT square[4] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
  EXPECT_TRUE(Polygon(dc, square, 4));
  // The stamp's area as the driver reports it, in the page's pixels.
  uint8_t flag[4] = {}, answer[kEscSheetPosBytes] = {};
  EXPECT_GT(ExtEscape(dc, VESC_QUERYSHEETPOS, 4, reinterpret_cast<const char*>(flag), kEscSheetPosBytes,
                      reinterpret_cast<char*>(answer)),
            0);
  ESC_SHEETPOS sheet{};
  EXPECT_TRUE(esc_ReadSheetPosition(answer, kEscSheetPosBytes, &sheet));
  ink.areaCx = (sheet.stampArea[0] + sheet.stampArea[2]) / 2;
  ink.areaCy = (sheet.stampArea[1] + sheet.stampArea[3]) / 2;
  std::copy(std::begin(sheet.paperArea), std::end(sheet.paperArea), ink.paper);
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  GDI_InkMoments moments;
  std::vector<std::pair<int32_t, int32_t>> inked;
  if (!DcEachInkedPixel(job, &ink.width, &ink.height, [&](int32_t x, int32_t y) {
        moments.Add(x, y);
        inked.emplace_back(x, y);
      }))
    return ink;
  moments.Finish();
  ink.count = moments.count;
  ink.cx = moments.cx;
  ink.cy = moments.cy;
  ink.axisDegrees = moments.axisDegrees;
  const double a = ink.axisDegrees * 3.14159265358979 / 180;
  double low = 0, high = 0;
  for (const auto& [x, y] : inked) {
    const double d = -(x - ink.cx) * std::sin(a) + (y - ink.cy) * std::cos(a);
    low = std::min(low, d), high = std::max(high, d);
  }
  ink.across = high - low;
  ink.inked = std::move(inked);
  return ink;
}

DcInk DcPrintStampPage(const std::u16string& stamp) {
  return DcPrintStamped([&stamp](DRV_DEVMODE* dm) {
    // The stamp's name and text; the driver asks for a named stamp.
    DcSetText(dm, 297, stamp.empty() ? u"" : u"Confidential");
    DcSetText(dm, 299, stamp);
    LOGFONTW font{};
    font.lfHeight = 48;
    font.lfWeight = 700;
    font.lfEscapement = 450;
    const char16_t face[] = u"DejaVu Sans";
    std::copy(face, face + 12, font.lfFaceName);
    void* at = dma_GetValuePointer(dm, nullptr, 304);
    EXPECT_NE(nullptr, at);
    if (at != nullptr) std::memcpy(at, &font, sizeof font);
  });
}

// The mode vor-uihost returns after running a script of the sheets folder.
std::vector<uint8_t> DcModeFromSheet(const char* script) {
  char dir[] = "/tmp/vor-dc-sheet-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return {};
  const std::string mode = std::string(dir) + "/mode.bin";
  const std::string printer(std::begin(kPrinter), std::end(kPrinter) - 1);
  const std::string run = "'" + GP_AbsoluteDir(VOR_UIHOST) + "' --save-mode '" + mode + "' '" + printer + "' '" +
                          GP_AbsoluteDir(VOR_SHEETS_DIR) + "/" + script + "' > '" + dir + "/out.txt' 2>&1";
  const int status = std::system(run.c_str());
  const std::vector<uint8_t> out = DcFileBytes(std::string(dir) + "/out.txt");
  std::vector<uint8_t> saved = DcFileBytes(mode);
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  EXPECT_EQ(status, 0) << std::string(out.begin(), out.end());
  return status == 0 ? saved : std::vector<uint8_t>();
}

// The settings ids of a saved mode copied into the mode printed with.
void DcCopySettings(std::vector<uint8_t>* saved, DRV_DEVMODE* dm, std::initializer_list<DDMID> ids) {
  for (DDMID id : ids) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) uint8_t value[128] = {};
    auto* from = reinterpret_cast<DRV_DEVMODE*>(saved->data());
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, from, nullptr, &type, &size, value)) << id;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm, nullptr, type, size, value)) << id;
  }
}

// A stamp a user made in the document sheet (vor-uihost with a script
// file, the mode it returned saved) prints its ink through the printer's
// context, where the interface draws it at the page's end: at the angle
// picked in degrees (30 below the line, so falling to the right with y
// counting down), centred as placed, its capitals as tall as 36 points
// make them at 600 dots per inch (an em of 300 pixels).
TEST_F(PrinterDc, AStampMadeInTheSheetPrintsItsInk) {
  std::vector<uint8_t> saved = DcModeFromSheet("stamp.txt");
  ASSERT_GT(saved.size(), 220u);
  const DcInk stamped = DcPrintStamped([&saved](DRV_DEVMODE* dm) {
    DcCopySettings(&saved, dm, {297, 298, 299, 300, 301, 302, 303, 304, 305, 306});
  });
  ASSERT_GT(stamped.count, 1000);
  EXPECT_NEAR(30, stamped.axisDegrees, 3);
  EXPECT_NEAR(stamped.areaCx, stamped.cx, stamped.width * 0.01);
  EXPECT_NEAR(stamped.areaCy, stamped.cy, stamped.height * 0.01);
  EXPECT_GT(stamped.across, 0.6 * 300);
  EXPECT_LT(stamped.across, 300);
}

// Information texts switched on in the sheet print at the positions
// picked there, inside the printable area: the user name at its bottom
// right corner, the page number centred at its top edge.
TEST_F(PrinterDc, InformationTextsMadeInTheSheetPrintWhereTheirPositionsSay) {
  std::vector<uint8_t> saved = DcModeFromSheet("infotexts.txt");
  ASSERT_GT(saved.size(), 220u);
  const DcInk ink = DcPrintStamped([&saved](DRV_DEVMODE* dm) {
    DcCopySettings(&saved, dm, {1296, 1297, 1298, 1299, 1300, 1301, 351, 352, 353, 354, 355, 356, 357, 373});
  });
  ASSERT_GT(ink.count, 200);
  struct Box {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    long count = 0;
  } upper, lower;
  for (const auto& [x, y] : ink.inked) {
    Box& b = y < ink.height / 2 ? upper : lower;
    b.left = std::min(b.left, x), b.right = std::max(b.right, x);
    b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
    ++b.count;
  }
  const auto where = [](const Box& b) {
    return std::to_string(b.left) + "," + std::to_string(b.top) + " - " + std::to_string(b.right) + "," +
           std::to_string(b.bottom);
  };
  ASSERT_GT(upper.count, 50) << "the lower half's ink at " << where(lower);
  ASSERT_GT(lower.count, 50) << "the upper half's ink at " << where(upper);
  const float left = std::fmin(ink.paper[0], ink.paper[2]), right = std::fmax(ink.paper[0], ink.paper[2]);
  const float top = std::fmin(ink.paper[1], ink.paper[3]), bottom = std::fmax(ink.paper[1], ink.paper[3]);
  // A 10 point line is some 83 pixels high at 600 dots per inch.
  const double margin = 150;
  EXPECT_NEAR(top, upper.top, margin) << "page number";
  EXPECT_NEAR((left + right) / 2, (upper.left + upper.right) / 2.0, margin) << "page number";
  EXPECT_NEAR(bottom, lower.bottom, margin) << "user name";
  EXPECT_NEAR(right, lower.right, margin) << "user name";
  EXPECT_GT(lower.left, (left + right) / 2) << "user name";
}

TEST_F(PrinterDc, AStampAtFortyFiveDegreesIsPrintedCentredOnThePage) {
  const DcInk stamped = DcPrintStampPage(u"CONFIDENTIAL");
  ASSERT_GT(stamped.count, 1000);
  // The area lies a print margin inside the printable area; the stamp is
  // placed in the area itself, so its ink is centred on the page.
  EXPECT_NEAR(stamped.areaCx, stamped.cx, stamped.width * 0.01);
  EXPECT_NEAR(stamped.areaCy, stamped.cy, stamped.height * 0.01);
  EXPECT_NEAR(stamped.width / 2.0, stamped.cx, stamped.width * 0.01);
  EXPECT_NEAR(stamped.height / 2.0, stamped.cy, stamped.height * 0.01);
  EXPECT_NEAR(-45, stamped.axisDegrees, 3) << "up to the right, y counting down";
  EXPECT_EQ(0, DcPrintStampPage(u"").count);
}

// A 64 x 64 picture at 96 dots per inch, its upper half black, its lower
// half white, stored bottom-up.
std::string DcWriteBmp() {
  char path[] = "/tmp/vor-dc-bmp-XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  constexpr int32_t kSide = 64;
  constexpr uint32_t kRow = kSide * 3, kBits = kRow * kSide;
  std::vector<uint8_t> file(54 + kBits, 0);
  const auto put = [&file](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, static_cast<uint32_t>(file.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, kSide, 4);
  put(22, kSide, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, kBits, 4);
  put(38, 3780, 4);
  put(42, 3780, 4);
  for (int32_t row = 0; row < kSide / 2; ++row)  // the lower rows come first
    std::fill_n(file.begin() + 54 + row * kRow, kRow, 0xFF);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  return path;
}

// A named stamp that is only a picture (its text empty, as the stamp
// editor leaves it) is printed through the context: 64 pixels at 96 dots
// per inch are 400 at 600, centred on the page, the black half on top.
// The picture's path and scale live in the private part, which a print
// takes from the job's settings file.
DcInk DcPrintPictureStamp(uint32_t dpi) {
  const std::string bmp = DcWriteBmp();
  char file[] = "/tmp/vor-dc-settings-XXXXXX";
  const int fd = ::mkstemp(file);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  const DcInk ink = DcPrintStamped([&bmp, &file, dpi](DRV_DEVMODE* dm) {
    // A postcard chosen by its paper number rather than A4 by its form
    // name: a small page is read back quickly.
    uint16_t type = 0;
    uint32_t size = 0, fields = 0;
    EXPECT_EQ(DMA_OK, dma_GetValueEx(6, dm, nullptr, &type, &size, &fields));
    DcSetNumber(dm, 6, (fields & ~0x10000u) | 0x2u);
    DcSetNumber(dm, 8, 36);
    DcSetNumber(dm, 20, dpi);
    DcSetNumber(dm, 21, dpi);
    DcSetText(dm, 297, u"Logo");
    DcSetText(dm, 299, u"");
    DcSetText(dm, 1857, std::u16string(bmp.begin(), bmp.end()));
    DcSetNumber(dm, 1856, 1000);
    DcSetNumber(dm, 1287, 0);
    const std::vector<uint8_t> partB(dm->bytes + kDevmodeShortSize, dm->bytes + kDevmodeFullSize);
    const std::string path = file;
    const std::u16string path16(path.begin(), path.end());
    EXPECT_EQ(1, pdb_WriteSettingsFile(0, nullptr, path16.c_str(), 0, nullptr, 0, partB.data(), nullptr, 0));
    DcSetText(dm, 374, path16);
  });
  ::unlink(bmp.c_str());
  ::unlink(file);
  return ink;
}

// The raster library prints at 600 dots per inch whatever the page's
// resolution, which ResetDCW sets here: at 300 the interface places the
// stamp in the context's pixels and the ink comes out at the library's,
// where the 600 page has it.
TEST_F(PrinterDc, APictureStampIsPrintedCentredOnThePage) {
  DcInk at600;
  for (const uint32_t dpi : {600u, 300u}) {
    SCOPED_TRACE(dpi);
    const DcInk ink = DcPrintPictureStamp(dpi);
    const double scale = 600.0 / dpi;  // the context's pixels to the printed ones
    EXPECT_NEAR(400 * 200, ink.count, 400 * 200 * 0.03);
    EXPECT_NEAR(scale * ink.areaCx, ink.cx, 5);
    EXPECT_NEAR(scale * ink.areaCy - 100, ink.cy, 5) << "the picture's upper half";
    EXPECT_NEAR(ink.width / 2.0, ink.cx, ink.width * 0.005);
    if (dpi == 600) {
      at600 = ink;
      continue;
    }
    EXPECT_EQ(at600.width, ink.width);
    EXPECT_EQ(at600.height, ink.height);
    EXPECT_NEAR(at600.cx, ink.cx, 2);
    EXPECT_NEAR(at600.cy, ink.cy, 2);
  }
}

// An application sizes its page by the context: GetDeviceCaps answers the
// printer's resolution, paper and printable area, not a screen's.  At 300
// dots per inch (the job is printed at 600 either way) a black box over
// the whole printable area the context gives prints as ink over exactly
// the printable area's place on the paper.
TEST_F(PrinterDc, TheContextAnswersThePrintersResolutionAndPage) {
  for (const int dpi : {600, 300}) {
    SCOPED_TRACE(dpi);
    const HDC dc = DcOpen([dpi](DRV_DEVMODE* dm) {
      uint16_t type = 0;
      uint32_t size = 0, fields = 0;
      EXPECT_EQ(DMA_OK, dma_GetValueEx(6, dm, nullptr, &type, &size, &fields));
      DcSetNumber(dm, 6, (fields & ~0x10000u) | 0x2u);
      DcSetNumber(dm, 8, 36);  // a postcard, 100 x 148 mm
      DcSetNumber(dm, 20, static_cast<uint32_t>(dpi));
      DcSetNumber(dm, 21, static_cast<uint32_t>(dpi));
      DcSetNumber(dm, 11, 100);  // full size, as an application's mode has it
    });
    ASSERT_NE(0u, dc);
    EXPECT_EQ(dpi, GetDeviceCaps(dc, LOGPIXELSX));
    EXPECT_EQ(dpi, GetDeviceCaps(dc, LOGPIXELSY));
    EXPECT_EQ(2, GetDeviceCaps(dc, TECHNOLOGY));  // a raster printer
    const int paperW = GetDeviceCaps(dc, PHYSICALWIDTH), paperH = GetDeviceCaps(dc, PHYSICALHEIGHT);
    EXPECT_NEAR(100.0 * dpi / 25.4, paperW, 1);
    EXPECT_NEAR(148.0 * dpi / 25.4, paperH, 1);
    const int w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
    const int left = GetDeviceCaps(dc, PHYSICALOFFSETX), top = GetDeviceCaps(dc, PHYSICALOFFSETY);
    EXPECT_GT(w, paperW * 9 / 10);
    EXPECT_GT(h, paperH * 9 / 10);
    EXPECT_GT(left, 0);
    EXPECT_GT(top, 0);
    EXPECT_LE(left + w, paperW);
    EXPECT_LE(top + h, paperH);
    EXPECT_NEAR(w * 25.4 / dpi, GetDeviceCaps(dc, HORZSIZE), 1);
    EXPECT_NEAR(h * 25.4 / dpi, GetDeviceCaps(dc, VERTSIZE), 1);
    if (dpi == 600) {
      DeleteDC(dc);
      continue;
    }

    const DOCINFOW doc{sizeof(DOCINFOW), u"Sized", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &doc);
    ASSERT_GT(job, 0);
    ASSERT_GT(StartPage(dc), 0);
    const HGDIOBJ pen = SelectObject(dc, GetStockObject(NULL_PEN));
    const HGDIOBJ brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    const POINT whole[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    EXPECT_TRUE(Polygon(dc, whole, 4));
    SelectObject(dc, pen);
    SelectObject(dc, brush);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    int pageW = 0, pageH = 0, x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    long inked = 0;
    ASSERT_TRUE(DcEachInkedPixel(job, &pageW, &pageH, [&](int32_t x, int32_t y) {
      ++inked;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }));
    // The box lies where the printable area lies on the paper, within a
    // quarter of a millimetre (the page's own edge clip takes a few pixels).
    const double scale = 600.0 / dpi;  // the context's pixels to the printed ones
    EXPECT_NEAR(scale * left, x0, 6);
    EXPECT_NEAR(scale * top, y0, 6);
    EXPECT_NEAR(scale * (left + w), x1 + 1, 6);
    EXPECT_NEAR(scale * (top + h), y1 + 1, 6);
    EXPECT_EQ(long{x1 - x0 + 1} * (y1 - y0 + 1), inked) << "one solid box";
  }
}

TEST_F(PrinterDc, AnUnknownPrinterHasNoContext) {
  EXPECT_EQ(0u, CreateDCW(u"vorgfx", u"No such printer", nullptr, nullptr));
  EXPECT_EQ(-1, StartDocW(0, nullptr));
}

}  // namespace
