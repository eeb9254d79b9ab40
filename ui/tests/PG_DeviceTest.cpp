// The device options read from the printer: through vordevcom.so and the
// network library from the fixture agent (snmpd on 127.0.0.1), the
// printer found at the port monitor's address of its port; the model's
// option, rule, tray and media records turning the answers into items.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "net/psw/tests/PswFixtureAgent.h"
#include "platform/portmon/PortMon.h"
#include "platform/window/Paint.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "settings/model/DMD_ItemDefs.h"
#include "ui/pages/DCF_DevComm.h"
#include "ui/pages/FAV_File.h"
#include "ui/pages/PG_DeviceOptions.h"
#include "ui/pages/PG_Fax.h"
#include "ui/pages/PG_Page13.h"
#include "ui/tests/PG_PageFixture.h"

namespace pg_device {

std::string Maps() {
  std::ifstream in("/proc/self/maps");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const DCF_ITEM* Find(const DCF_ITEM* items, uint32_t count, DDMID id) {
  for (uint32_t i = 0; i < count; ++i)
    if (items[i].id == id) return &items[i];
  return nullptr;
}

// The sheet model's printer with the package's libraries (the build
// folder) as its driver folder, on port "NET01" that reaches 127.0.0.1.
class DeviceQuery : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(52);
    // Capability 49: the read community is setting 8212.
    Start(&page, 1, {{"section 39 [ 0x00000000", "section 39 [ 0x00020000"}});
    if (HasFatalFailure()) return;
    const std::string model = dir_ + "/VS1000.DDD";
    const std::u16string modelPath(model.begin(), model.end());
    const std::string driver = std::filesystem::absolute(VORDEVCOM_DIR).string() + "/libvorgfx.so";
    const std::u16string driverPath(driver.begin(), driver.end());
    STO_DriverSpec d{u"Vor Sheet 1000", nullptr, 3, driverPath.c_str(), modelPath.c_str(), u"/usr/lib/vor/libvorui.so",
                     nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
    PMN_RemovePorts();
    ASSERT_TRUE(PMN_AddPort(u"NET01", "127.0.0.1", 9100));
    page_ = UI_OpenTestPage(frame_, 517, DLG_Proc517, sheet_);
    ASSERT_NE(0u, page_);
    // Ended with the sub-dialogs, as a Cancel would end them.
    subDialogs_.emplace_back(page_, 52);
    SetWorkingText(8212, u"public");
  }
  void SetWorkingText(DDMID id, const char16_t* text) {
    DRV_DEVMODE* devmode = nullptr;
    DRV_PRINTER_SETTINGS* settings = nullptr;
    ASSERT_NE(0, CTX_DevmodesFromDlg(page_, &devmode, &settings));
    const auto bytes = static_cast<int32_t>((std::char_traits<char16_t>::length(text) + 1) * 2);
    ASSERT_EQ(1, dmd_SetItemValue(id, devmode, settings, bytes, DMA_TYPE_STRING, &text));
  }
  void TearDown() override {
    PMN_RemovePorts();
    PG_PageFixture::TearDown();
  }
  HWND page_ = 0;
};

TEST_F(DeviceQuery, ThePrintersAnswersBecomeItems) {
  if (!psw_test::have_snmpd()) GTEST_FAIL() << "snmpd is missing (scripts/packages.txt)";
  psw_test::FixtureAgent agent;
  ASSERT_TRUE(agent.start(psw_test::kModelN, "printer.txt"));
  DCF_DeviceOptions* result = nullptr;
  ASSERT_EQ(1, DCF_QueryDeviceOptions(page_, model_, u"NET01", u"", u"", 0, nullptr, &result));
  ASSERT_NE(nullptr, result);
  ASSERT_NE(nullptr, result->address);
  EXPECT_EQ(result->address->id, 8213);
  EXPECT_EQ(std::u16string(result->address->text), u"127.0.0.1");
  EXPECT_EQ(result->address->size, 20u) << "the text's bytes with the terminator";
  ASSERT_NE(result->community, nullptr);
  EXPECT_EQ(result->community->id, 8212);
  EXPECT_EQ(std::u16string(result->community->text), u"public");
  EXPECT_EQ(result->snmpVersion, nullptr);
  // Controller v1.2.3 against keys packing 1.2.0 and 1.3.0: the second pair.
  const DCF_ITEM* memory = Find(result->facts, result->factCount, 4355);
  ASSERT_NE(nullptr, memory);
  EXPECT_EQ(memory->value, 2u);
  EXPECT_EQ(result->factCount, 1u);
  const DCF_ITEM* trays = Find(result->options, result->optionCount, 4362);
  ASSERT_NE(nullptr, trays);
  EXPECT_EQ(trays->value, 3u) << "three trays in the agent's table";
  const DCF_ITEM* feeder = Find(result->options, result->optionCount, 4100);
  ASSERT_NE(nullptr, feeder);
  EXPECT_EQ(feeder->value, 1u) << "the emulated value: three trays";
  ASSERT_NE(nullptr, Find(result->options, result->optionCount, 4097));
  // Tray 1 (297000 x 210000 micrometres): A4 of the tray's papers, in
  // stationery; trays 2 and 3 have no description and stay empty.
  ASSERT_EQ(result->trayCount, 18u);
  const DCF_ITEM* t = result->trays;
  EXPECT_EQ(t[0].id, 6145);
  EXPECT_EQ(t[0].value, 9u);
  EXPECT_EQ(t[1].id, 6190);
  EXPECT_EQ(t[1].value, 210u);
  EXPECT_EQ(t[2].id, 6205);
  EXPECT_EQ(t[2].value, 297u);
  EXPECT_EQ(t[3].id, 6160);
  EXPECT_EQ(t[3].value, 1u) << "fed long edge first (direction 3): portrait";
  EXPECT_EQ(t[4].id, 6175);
  EXPECT_EQ(t[4].value, 1u) << "stationery";
  EXPECT_EQ(t[5].id, 0) << "no custom paper name";
  for (uint32_t i = 6; i < 18; ++i) EXPECT_EQ(t[i].id, 0) << i;
  DCF_FreeDeviceOptions(result);
  EXPECT_EQ(Maps().find("vordevcom.so"), std::string::npos) << "the library is freed after every call";

  char16_t address[64] = {};
  EXPECT_EQ(1, DCF_GetDeviceAddress(page_, model_, u"NOPORT", u"", u"", u"127.0.0.1", address, 64));
  EXPECT_EQ(std::u16string(address), u"127.0.0.1") << "the try address, not the port's";
  EXPECT_EQ(0, DCF_GetDeviceAddress(page_, model_, u"NET01", u"", u"", nullptr, address, 64));
  const char16_t* const texts[3] = {u"NOPORT", u"", u""};
  char16_t wide[kDcfTextBytes] = {};
  EXPECT_EQ(1, DCF_GetDeviceAddress(page_, model_, texts, u"127.0.0.1", wide));
  EXPECT_EQ(std::u16string(wide), u"127.0.0.1");

  agent.stop();
  EXPECT_EQ(0, DCF_QueryDeviceOptions(page_, model_, u"NET01", u"", u"", 0, nullptr, &result));
  EXPECT_EQ(nullptr, result);
  EXPECT_EQ(0, DCF_QueryDeviceOptions(page_, model_, u"NOPORT", u"", u"", 0, nullptr, &result))
      << "a port without an address reaches nothing";
}

// A printer on a local bidirectional port answers from its printer data
// (here put at the seam in the store): no library, sizes in millimetres.
TEST_F(DeviceQuery, ALocalBidirectionalPrinterAnswersFromItsPrinterData) {
  DWORD need = 0;
  GetPrinterW(printer_, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(GetPrinterW(printer_, 2, buf.data(), need, &need));
  PRINTER_INFO_2W info = *reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  std::u16string port = u"USB001";
  info.pPortName = port.data();
  info.Attributes |= 0x800;  // PRINTER_ATTRIBUTE_ENABLE_BIDI
  info.pDevMode = nullptr;
  ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<BYTE*>(&info), 0));
  // One 250-sheet tray of stationery (code 1), 297 x 210 mm fed long edge first.
  const uint32_t trays[9] = {1, 1, 3, 0, 1, 0, 297, 210, 3};
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"LM_InputTray", 3, reinterpret_cast<const BYTE*>(trays), 36));
  const uint32_t version[3] = {1, 2, 3};
  const char16_t* names[3] = {u"LM_PrinterRomVersionMajor", u"LM_PrinterRomVersionMinor", u"LM_PrinterRomVersionBuild"};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, names[i], 3, reinterpret_cast<const BYTE*>(&version[i]), 4));
  const uint16_t duplex = 1;
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"LM_DuplexModule", 3, reinterpret_cast<const BYTE*>(&duplex), 2));

  DCF_DeviceOptions* result = nullptr;
  ASSERT_EQ(1, DCF_QueryDeviceOptions(page_, model_, u"USB001", u"", u"", 0, nullptr, &result));
  EXPECT_EQ(nullptr, result->address) << "no network address for a local printer";
  ASSERT_NE(nullptr, result->community);
  EXPECT_EQ(std::u16string(result->community->text), u"");
  const DCF_ITEM* memory = Find(result->facts, result->factCount, 4355);
  ASSERT_NE(nullptr, memory);
  EXPECT_EQ(memory->value, 2u);
  const DCF_ITEM* count = Find(result->options, result->optionCount, 4362);
  ASSERT_NE(nullptr, count);
  EXPECT_EQ(count->value, 1u);
  const DCF_ITEM* unit = Find(result->options, result->optionCount, 4097);
  ASSERT_NE(nullptr, unit);
  EXPECT_EQ(unit->value, 1u);
  ASSERT_EQ(result->trayCount, 6u);
  EXPECT_EQ(result->trays[0].id, 6145);
  EXPECT_EQ(result->trays[0].value, 9u) << "297 x 210 mm, as hundredths: A4";
  EXPECT_EQ(result->trays[1].value, 210u);
  EXPECT_EQ(result->trays[2].value, 297u);
  EXPECT_EQ(result->trays[4].value, 1u) << "stationery";
  DCF_FreeDeviceOptions(result);
  EXPECT_EQ(Maps().find("vordevcom.so"), std::string::npos);
}

// The device-options page (template 503, group 6) over the same printer.
class DeviceOptionsPage : public DeviceQuery {
 protected:
  void SetUp() override {
    DeviceQuery::SetUp();
    if (HasFatalFailure()) return;
    options_ = UI_OpenTestPage(frame_, 503, DLG_Proc503, sheet_);
    ASSERT_NE(0u, options_);
    subDialogs_.emplace_back(options_, 6);
    MSGB_Clear();
  }
  // The working value of a setting the page shows.
  uint32_t Working(DDMID id) {
    DRV_DEVMODE* devmode = nullptr;
    DRV_PRINTER_SETTINGS* settings = nullptr;
    EXPECT_NE(0, CTX_DevmodesFromDlg(options_, &devmode, &settings));
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    EXPECT_EQ(DMA_OK, dma_GetValueEx(id, devmode, settings, &type, &size, raw)) << id;
    uint32_t v = 0;
    std::memcpy(&v, raw, size == 1 || size == 2 ? size : 4);
    return v;
  }
  std::u16string WorkingText(DDMID id) {
    DRV_DEVMODE* devmode = nullptr;
    DRV_PRINTER_SETTINGS* settings = nullptr;
    EXPECT_NE(0, CTX_DevmodesFromDlg(options_, &devmode, &settings));
    return FAV_TextSetting(devmode, settings, id);
  }
  int Run(int32_t controlId, CTLPROC proc, UINT event, WPARAM wParam, LPARAM lParam) {
    CTLCALLCTX context{};
    CTX_InitCallCtx(&context, options_, nullptr, 6, event, kUiDlgPage);
    context.entry = CTX_FindCtl(options_, 6, controlId);
    const int result = proc(&context, event, wParam, lParam);
    GlobalFree(context.keyList);
    return result;
  }
  int Press() {
    return Run(kPgReadButton, PG_G6Button1749, WM_COMMAND, MAKEWPARAM(kPgReadButton, BN_CLICKED),
               static_cast<LPARAM>(GetDlgItem(options_, kPgReadButton)));
  }
  int Tick() {
    SendMessageW(GetDlgItem(options_, kPgAutoQuery), BM_SETCHECK, BST_CHECKED, 0);
    return Run(kPgAutoQuery, PG_G6Check1753, WM_COMMAND, MAKEWPARAM(kPgAutoQuery, BN_CLICKED),
               static_cast<LPARAM>(GetDlgItem(options_, kPgAutoQuery)));
  }
  HWND options_ = 0;
};

TEST_F(DeviceOptionsPage, ReadingFromThePrinterFillsTheSettingsAndAFailureClearsThem) {
  if (!psw_test::have_snmpd()) GTEST_FAIL() << "snmpd is missing (scripts/packages.txt)";
  psw_test::FixtureAgent agent;
  ASSERT_TRUE(agent.start(psw_test::kModelN, "printer.txt"));
  session_.portName = const_cast<char16_t*>(u"NET01");
  Press();
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(WorkingText(kPgIdAddress), u"127.0.0.1");
  EXPECT_EQ(WorkingText(kPgIdCommunity), u"public");
  EXPECT_EQ(Working(kPgIdAutoQuery), 1u);
  EXPECT_EQ(Working(6145), 9u) << "tray 1 holds A4";
  EXPECT_EQ(Working(6175), 1u) << "in stationery";
  char16_t shown[64] = {};
  GetDlgItemTextW(options_, kPgAddressEdit, shown, 64);
  EXPECT_EQ(std::u16string(shown), u"127.0.0.1");

  // A hand-made change of an option empties the two result texts, and the
  // next refresh lets the query flag fall back.
  const uint16_t changed[] = {4097, 0};
  Run(kPgAddressEdit, PG_G6Edit1750, kCtlRefresh, 0, reinterpret_cast<LPARAM>(changed));
  EXPECT_EQ(WorkingText(kPgIdAddress), u"");
  EXPECT_EQ(WorkingText(kPgIdCommunity), u"");
  Run(kPgAutoQuery, PG_G6Check1753, kCtlRefresh, 0, 0);
  EXPECT_EQ(Working(kPgIdAutoQuery), 0u);

  Press();
  agent.stop();
  MSGB_Clear();
  Press();
  ASSERT_EQ(MSGB_Shown().size(), 1u) << "one warning after the failure";
  EXPECT_EQ(MSGB_Shown()[0].caption, u"Settings Conflict");
  EXPECT_EQ(WorkingText(kPgIdAddress), u"");
  EXPECT_EQ(WorkingText(kPgIdCommunity), u"");
  EXPECT_EQ(Working(kPgIdAutoQuery), 0u);
  EXPECT_EQ(Working(6145), 9u) << "the options stay as they were";

  MSGB_Clear();
  Tick();
  EXPECT_EQ(0, PG_IsChecked(options_, kPgAutoQuery)) << "the box stays unticked while the printer is away";
  EXPECT_EQ(MSGB_Shown().size(), 1u);
  EXPECT_EQ(Working(kPgIdAutoQuery), 0u);
}

TEST(PaperLabel, TheStringFollowsPaperOrientationAndTheTwoSettings) {
  struct Case {
    uint32_t paper, orientation, source, binding;
    bool alternate;
    uint32_t id;
  } cases[] = {
      {9, 2, 1, 0, false, 441},  {9, 2, 1, 0, true, 748},  {9, 1, 1, 0, false, 441}, {9, 1, 2, 0, false, 442},
      {9, 1, 2, 5, false, 441},  {8, 2, 1, 0, false, 442}, {8, 2, 2, 3, false, 441}, {8, 1, 1, 5, true, 749},
      {4, 1, 1, 0, false, 0},    {9, 3, 1, 0, false, 0},   {9, 1, 3, 0, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PG_PaperLabelString(c.paper, c.orientation, c.source, c.binding, c.alternate), c.id)
        << c.paper << " " << c.orientation << " " << c.source << " " << c.binding;
}

// Every page and child-sheet page the dialog procedures stand for, drawn
// to PNG under each variant of the sheet model and read back with libpng.
struct ModelVariant {
  const char* name;
  const DmdReplacements* replacements;
};
class PagesDrawn : public PG_PageFixture, public ::testing::WithParamInterface<ModelVariant> {};

TEST_P(PagesDrawn, EveryPageOfTheSheetsDrawsToAPng) {
  static const CTLGROUP kEmpty{nullptr, 0, 0, nullptr, nullptr, 0};
  uint32_t count = 0;
  const PGPROCDEF* procs = PG_ProcTable(&count);
  std::vector<PAGEDEF> defs;
  for (uint32_t n = 0; n < count; ++n) {
    if (procs[n].kind != kUiDlgPage && procs[n].kind != kUiDlgChildPage) continue;
    const auto group = static_cast<uint32_t>(procs[n].group);
    const PAGEDEF* known = TAB_PageDef(group);
    const CTLGROUP* table = PG_PageGroup(group);
    defs.push_back(known != nullptr ? *known : PAGEDEF{group, table != nullptr ? table : &kEmpty, nullptr});
  }
  std::vector<const PAGEDEF*> list;
  for (const PAGEDEF& d : defs) list.push_back(&d);
  Start(list.data(), static_cast<uint32_t>(list.size()),
        GetParam().replacements != nullptr ? *GetParam().replacements : DmdReplacements{});
  if (HasFatalFailure()) return;
  uint32_t drawn = 0;
  for (uint32_t n = 0; n < count; ++n) {
    if (procs[n].kind != kUiDlgPage && procs[n].kind != kUiDlgChildPage) continue;
    const HWND page = UI_OpenTestPage(frame_, procs[n].templateId, procs[n].proc, sheet_);
    ASSERT_NE(0u, page) << procs[n].templateId;
    subDialogs_.emplace_back(page, procs[n].group);
    const std::string path = dir_ + "/page-" + std::to_string(procs[n].templateId) + ".png";
    ASSERT_TRUE(WND_RenderPng(page, path.c_str())) << procs[n].templateId;
    ShowWindow(page, SW_HIDE);
    // Let go as the sheet's Cancel does, through the page's own procedure,
    // so that what a page holds past its activation is freed too.
    PSHNOTIFY reset{{page, 0, PSN_RESET}, 0};
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset));
    MSGB_Clear();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(0, png_image_begin_read_from_file(&image, path.c_str())) << path;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(0, png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << path;
    EXPECT_GT(image.width, 100u) << path;
    EXPECT_GT(image.height, 100u) << path;
    ++drawn;
  }
  EXPECT_GE(drawn, 10u) << "the pages (13, 5, 46, 3 and its variant, 6, 52) and the child-sheet pages";
}

const ModelVariant kModelVariants[] = {
    {"committed", nullptr},         {"class3", &kSheetDeviceClass3}, {"class4", &kSheetDeviceClass4},
    {"model2", &kSheetModelClass2}, {"capabilities", &kSheetCapabilities},
};
INSTANTIATE_TEST_SUITE_P(Sheet, PagesDrawn, ::testing::ValuesIn(kModelVariants),
                         [](const ::testing::TestParamInfo<ModelVariant>& i) { return std::string(i.param.name); });

// The paper child dialog (532, group 20) over the sheet model, whose
// section 34 lists the papers 1, 2 and 4.
class PaperDialog : public PG_PageFixture {};

TEST_F(PaperDialog, SizesTheModelDoesNotListAreLeftOut) {
  const PAGEDEF def{20, PG_PageGroup(20), nullptr};
  const PAGEDEF* list = &def;
  Start(&list, 1);
  if (HasFatalFailure()) return;
  const HWND dialog = SubDialog(532, DLG_Proc532, 20);
  ASSERT_NE(0u, dialog);
  CTLCALLCTX context = ContextOf(dialog, 20);
  context.entry = CTX_FindCtl(dialog, 20, 1529);
  context.handler = CTL_DefaultHandler(kCtlList);
  PG_G20List1529(&context, kCtlRefresh, 0, 0);
  // Options A4 (9), Letter (1), A3 (8) and the custom size (256): only
  // Letter is a paper of section 34.
  const DDD_OPTION_LIST* options = CTX_CurOptionList(dialog, CTX_FindCtl(dialog, 20, 1529));
  ASSERT_NE(nullptr, options);
  ASSERT_EQ(4u, options->count);
  const uint16_t want[] = {1, 0, 1, 1};
  for (int32_t n = 0; n < 4; ++n) EXPECT_EQ(CTL_OptionState(dialog, 8, n), want[n]) << "option " << n;
  EXPECT_EQ(0, PG_G20List1529(&context, WM_COMMAND, MAKEWPARAM(1529, 7), 0)) << "the drop-down is answered here";
  GlobalFree(context.keyList);
}

// The layout sub-dialog (2590, group 14) and the device-options page's
// per-tray paper list over the sheet model with the layout settings and
// tray 1's paper described: layout 0 or 1, lengths 268 and 269 from 10 to
// 300 mm (stored in tenths of a millimetre), tray 1 on A4 or the custom
// range (275).
const DmdReplacements kLayoutAndTrayPaper{
    {"\n# ---- presets",
     "\nrecord 4 267 main 267 \"Pages per sheet\" 0 1 267 [ 20290 20291 ] [ ] [ ] 0 \"\"\n"
     "record 4 1283 main 1283 \"Frame\" 0 1 1283 [ 10269 10270 ] [ ] [ ] 0 \"\"\n"
     "record 4 268 main 268 \"Gutter\" 0 1 268 [ 20292 20293 ] [ ] [ ] 0 \"\"\n"
     "record 4 269 main 269 \"Spacing\" 0 1 269 [ 20292 20293 ] [ ] [ ] 0 \"\"\n"
     "record 4 6145 main 6145 \"Tray 1 paper\" 0 1 6145 [ 20294 20295 ] [ ] [ ] 0 \"\"\n"
     "record 14 20290 main 20290 \"One\" 0 0 0 [ ] [ ] (3 0) 0\n"
     "record 14 20291 main 20291 \"Two\" 0 0 0 [ ] [ ] (3 1) 0\n"
     "record 14 20292 main 20292 \"Lowest\" 0 0 0 [ ] [ ] (4 100) 0\n"
     "record 14 20293 main 20293 \"Highest\" 0 0 0 [ ] [ ] (4 3000) 0\n"
     "record 14 20294 main 20294 \"A4\" 0 0 0 [ ] [ ] (3 9) 0\n"
     "record 14 20295 main 20295 \"Custom range\" 0 0 0 [ ] [ ] (3 275) 0\n# ---- presets"}};

class LayoutDialog : public PG_PageFixture {
 protected:
  void Open(int32_t group, UINT templateId, DLGPROC proc) {
    const PAGEDEF def{static_cast<uint32_t>(group), PG_PageGroup(static_cast<uint32_t>(group)), nullptr};
    const PAGEDEF* list = &def;
    Start(&list, 1, kLayoutAndTrayPaper);
    if (HasFatalFailure()) return;
    // Shown, so that the spins take clicks.
    ShowWindow(frame_, SW_SHOW);
    page_ = UI_OpenTestPage(frame_, templateId, proc, sheet_);
    ASSERT_NE(0u, page_);
    subDialogs_.emplace_back(page_, group);
    MSGB_Clear();
  }
  void Refresh() {
    PSHNOTIFY n{{page_, 0, PSN_SETACTIVE}, 0};
    SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    WND_PumpMessages();
  }
  void Type(int32_t edit, const char16_t* text) { TypeInto(page_, edit, text); }
  std::u16string Text(int32_t control) { return TextOf(page_, control); }
  bool Shown(int32_t control) {
    return (static_cast<DWORD>(GetWindowLongW(GetDlgItem(page_, control), GWL_STYLE)) & WS_VISIBLE) != 0;
  }
  HWND page_ = 0;
};

TEST_F(LayoutDialog, TheLengthsTakeTypedValuesInTheirRangeAndSpinStepsAndTheIconFollowsTheLayout) {
  Open(14, 2590, DLG_Proc2590);
  if (HasFatalFailure()) return;
  // Layout 0 hides the second icon; a layout of its own shows it.
  EXPECT_FALSE(Shown(1205));
  SetNumber(267, 1);
  Refresh();
  EXPECT_TRUE(Shown(1205));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, 1205)));
  EXPECT_EQ(Text(1208), u"mm");
  // Beside each edit its range, from the model's lowest and highest
  // options, in the millimetres the edit shows; each label carries the
  // access key its string marks.
  EXPECT_EQ(Text(1202), u"&Gutter (10 - 300 mm):");
  EXPECT_EQ(Text(1203), u"&Spacing (10 - 300 mm):");
  // The lengths are stored in tenths of a millimetre and shown, with their
  // range, in millimetres.
  // A typed value reaches its own setting only.
  Type(1204, u"200");
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(2000u, Number(268));
  EXPECT_EQ(100u, Number(269));
  Type(1010, u"150");
  EXPECT_EQ(1500u, Number(269));
  EXPECT_EQ(2000u, Number(268));
  // Past the range: refused with a message, the old value kept and shown.
  Type(1204, u"400");
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(2000u, Number(268));
  EXPECT_EQ(MSGB_Shown()[0].text, u"Gutter: the value must lie between 10 and 300.");
  EXPECT_EQ(Text(1204), u"200");
  MSGB_Clear();
  // A spin step writes its edit's setting, one step either way.
  for (const auto& [spinId, id, steps, want] :
       {std::tuple<int32_t, DDMID, int, uint32_t>{1029, 268, 1, 2010}, {1206, 269, -1, 1490}}) {
    ASSERT_TRUE(CTL_Spin(GetDlgItem(page_, spinId), steps)) << spinId;
    WND_PumpMessages();
    EXPECT_EQ(want, Number(id)) << spinId;
  }
  EXPECT_EQ(Text(1204), u"201");
  EXPECT_EQ(Text(1010), u"149");
  EXPECT_TRUE(MSGB_Shown().empty());
}

// In inch display the lengths (tenths of a millimetre) show tenths of an
// inch, and what is typed or stepped is read as it is shown: "0.4" in is
// 10 mm.
TEST_F(LayoutDialog, InInchesTheLengthsAreReadAndSteppedAsTheyAreShown) {
  Open(14, 2590, DLG_Proc2590);
  if (HasFatalFailure()) return;
  session_.capabilities[1] |= 1u << (34 - 32);
  session_.shownMeasure = session_.localeMeasure = 1;
  SetNumber(268, 120);
  SetNumber(269, 400);
  Refresh();
  EXPECT_EQ(Text(1208), u"in");
  // The range labels follow into inches (100 tenths of a millimetre is
  // 0.4 in, the highest shown length 1.9 in).
  EXPECT_EQ(Text(1202), u"&Gutter (0.4 - 1.9 in):");
  EXPECT_EQ(Text(1203), u"&Spacing (0.4 - 1.9 in):");
  EXPECT_EQ(Text(1204), u"0.5");
  EXPECT_EQ(Text(1010), u"1.6");
  Type(1204, u"0.4");
  Type(1010, u"1.0");
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(100u, Number(268));
  EXPECT_EQ(250u, Number(269));
  // One step is a tenth of an inch, from the value shown.
  ASSERT_TRUE(CTL_Spin(GetDlgItem(page_, 1029), 1));
  ASSERT_TRUE(CTL_Spin(GetDlgItem(page_, 1206), -1));
  WND_PumpMessages();
  EXPECT_EQ(130u, Number(268));
  EXPECT_EQ(230u, Number(269));
  EXPECT_EQ(Text(1204), u"0.5");
  EXPECT_EQ(Text(1010), u"0.9");
  // More decimals than are shown are refused; the value stays.
  Type(1204, u"0.45");
  EXPECT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(130u, Number(268));
  MSGB_Clear();
  // Past the range the box tells the bounds in the inches shown (10 mm
  // is 0.4 in; the shown lengths end at 1.9 in), not in millimetres.
  Type(1010, u"0.3");
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(MSGB_Shown()[0].text, u"Spacing: the value must lie between 0.4 and 1.9.");
  EXPECT_EQ(230u, Number(269));
  EXPECT_EQ(Text(1010), u"0.9");
}

TEST_F(LayoutDialog, TheCustomRangeIsOfferedForATraysPaperOnlyWhileStored) {
  Open(6, 503, DLG_Proc503);
  if (HasFatalFailure()) return;
  // Tray 1 on A4: the custom range (option 1) is not offered.
  ASSERT_EQ(1u, Number(kPgIdTray));
  ASSERT_EQ(9u, Number(6145));
  EXPECT_EQ(1u, CTL_OptionState(page_, 6145, 1));
  EXPECT_EQ(0u, CTL_OptionState(page_, 6145, 0));
  // Stored, it is offered; stored no more, it is withdrawn again.
  Set(6145, 275);
  Refresh();
  EXPECT_EQ(0u, CTL_OptionState(page_, 6145, 1));
  Set(6145, 9);
  Refresh();
  EXPECT_EQ(1u, CTL_OptionState(page_, 6145, 1));
}

}  // namespace pg_device
