// vor-uihost on libvorui.so's own sheets: a printer of the sheet fixture
// model opens its document and device sheets through the property-sheet
// host; OK hands back the mode that merging the same mode without a sheet
// gives, apart from where the sheet stored the settings beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/resmod/ResModule.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/tests/EnvScope.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/model/DMD_OptionList.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Margin.h"
#include "settings/store/USR_Stamp.h"
#include "settings/store/USR_Store.h"
#include "settings/value/DMA_Value.h"
#include "platform/tests/AsUser.h"
#include "tools/uihost/tests/UH_SheetPrinter.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/UTL_Margins.h"
#include "ui/pages/PRV_Preview.h"
#include "ui/pages/STM_Stamps.h"
#include "ui/tests/UI_Bmp.h"
#include "ui/tests/UI_Png.h"

namespace {

constexpr DDMID kIdSettingsFile = 374, kIdStoredInUser = 439;

// A page vor-uihost drew, read back with libpng: of a page's size, and
// more than its background.
void ExpectDrawn(const std::string& file) {
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = UI_ReadPng(file, &width, &height);
  ASSERT_FALSE(pixels.empty()) << file;
  EXPECT_GT(width, 100) << file;
  EXPECT_GT(height, 100) << file;
  size_t other = 0;
  for (const uint32_t p : pixels) other += p != pixels[0] ? 1 : 0;
  EXPECT_GT(other, pixels.size() / 50) << file;
}

// The record after the boxes the sheet showed while it opened (the record
// lists those first): what the script's own steps brought up.
std::string AfterOpening(const std::string& out) {
  size_t at = 0;
  while (out.compare(at, 5, "box \"") == 0) {
    const size_t answered = out.find("\" answered ", at);
    if (answered == std::string::npos) break;
    at = out.find('\n', answered);
    at = at == std::string::npos ? out.size() : at + 1;
  }
  return out.substr(at);
}

class UiHostSheets : public UH_SheetPrinterTest {
 protected:
  void TearDown() override {
    Close();
    UH_SheetPrinterTest::TearDown();
  }
  // The store's printer and its model, opened with the access given.
  void Open(DWORD access = PRINTER_ALL_ACCESS) {
    STO_Reset();
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    ASSERT_TRUE(OpenPrinterW(u"Sheet", &printer_, &defaults));
    model_ = ddd_OpenPrinterModel(printer_);
    ASSERT_NE(nullptr, model_);
  }
  void Close() {
    if (model_ != nullptr) ddd_ClosePrinterModel(model_);
    if (printer_ != 0) ClosePrinter(printer_);
    model_ = nullptr;
    printer_ = 0;
  }
  std::vector<uint8_t> Mode(const std::string& name) {
    const std::string bytes = Slurp(dir_ + "/" + name);
    std::vector<uint8_t> mode(kDevmodeFullSize, 0);
    std::memcpy(mode.data(), bytes.data(), std::min(bytes.size(), mode.size()));
    return mode;
  }
  HANDLE printer_ = 0;
  DDD_MODEL* model_ = nullptr;
};

// A saved mode is a file of the user's settings: 0600 whatever the umask,
// and a link planted under its name is refused, not written through.
TEST_F(UiHostSheets, ASavedModeIsPrivateAndNeverWrittenThroughALink) {
  const mode_t old = umask(022);
  const HostRun made = Host("", "--call --fmode 2 --save-mode '" + dir_ + "/m.bin'");
  umask(old);
  ASSERT_EQ(made.status, 0) << made.err;
  struct stat st {};
  ASSERT_EQ(0, lstat((dir_ + "/m.bin").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  const std::string victim = dir_ + "/victim";
  std::ofstream(victim) << "keep";
  ASSERT_EQ(0, symlink(victim.c_str(), (dir_ + "/l.bin").c_str()));
  const HostRun linked = Host("", "--call --fmode 2 --save-mode '" + dir_ + "/l.bin'");
  EXPECT_EQ(linked.status, 2);
  EXPECT_NE(linked.err.find("cannot write " + dir_ + "/l.bin"), std::string::npos) << linked.err;
  EXPECT_EQ("keep", Slurp(victim));
}

// A user who may use the printer but not administer it is told that access
// was denied, not that the printer is missing; without --admin the same
// user opens it.
TEST_F(UiHostSheets, AUserWhoMayNotAdministerIsToldAccessWasDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  EnvScope env{"VOR_MACHINE_STORE", "XDG_DATA_HOME"};
  unsetenv("VOR_STORE_DB");
  ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
  const std::string machine = dir_ + "/machine/store.db", user = dir_ + "/user";
  setenv("VOR_MACHINE_STORE", machine.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir_ + "/root-data").c_str(), 1);
  char folder[4096];
  ASSERT_NE(nullptr, realpath(SHEET_PRINTER, folder));
  ASSERT_EQ(0, std::system((std::string("'") + ADDPRINTER + "' Sheet '" + folder + "' '" + folder +
                            "/VS1000.DDD' > /dev/null")
                               .c_str()));
  ASSERT_EQ(0, mkdir(user.c_str(), 0700));
  ASSERT_EQ(0, chown(user.c_str(), as_user::kUserA, as_user::kUserA));
  HostRun denied, used;
  const int rc = as_user::Run(as_user::kUserA, [&] {
    setenv("XDG_DATA_HOME", (user + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", user.c_str(), 1);
    const HostRun d = UH_RunHost(UIHOST, "--admin --device Sheet", user, "");
    const HostRun u = UH_RunHost(UIHOST, "Sheet", user, "");
    std::ofstream(user + "/denied.txt") << d.status << "\n" << d.err;
    std::ofstream(user + "/used.txt") << u.status << "\n" << u.err;
    return 0;
  });
  ASSERT_EQ(0, rc);
  const std::string d = Slurp(user + "/denied.txt"), u = Slurp(user + "/used.txt");
  EXPECT_EQ(0u, d.rfind("2\n", 0)) << d;
  EXPECT_NE(d.find("access denied"), std::string::npos) << d;
  EXPECT_EQ(d.find("no printer"), std::string::npos) << d;
  EXPECT_EQ(0u, u.rfind("0\n", 0)) << u;
}

TEST_F(UiHostSheets, OkHandsBackTheMergedModeAndWhereItsSettingsWent) {
  const HostRun sheet = Host("page 2\npress ok\nexpect result ok\n", "--save-mode '" + dir_ + "/sheet.bin'");
  ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
  EXPECT_NE(sheet.out.find("DrvDocumentPropertySheets answered 1, result 1\n"), std::string::npos) << sheet.out;
  EXPECT_NE(sheet.out.find("mode returned\n"), std::string::npos);
  // The same mode merged without a sheet (DM_COPY, no prompt).
  const HostRun plain = Host("", "--call --fmode 2 --save-mode '" + dir_ + "/plain.bin'");
  ASSERT_EQ(plain.status, 0) << plain.err << plain.out;
  EXPECT_NE(plain.out.find("DrvDocumentProperties answered 1, result 1\n"), std::string::npos) << plain.out;

  std::vector<uint8_t> a = Mode("sheet.bin"), b = Mode("plain.bin");
  auto* dmA = reinterpret_cast<DRV_DEVMODE*>(a.data());
  auto* dmB = reinterpret_cast<DRV_DEVMODE*>(b.data());
  // Not hosted by the shell: the job's own settings file, in the private
  // folder, named in the mode.
  EXPECT_EQ(1u, dma_GetValueAsInt(dmA, nullptr, kIdStoredInUser, DMA_TYPE_BYTE));
  const auto* file = static_cast<const char16_t*>(dma_GetValuePointer(dmA, nullptr, kIdSettingsFile));
  ASSERT_NE(nullptr, file);
  std::string path;
  for (const char16_t* p = file; *p != 0; ++p) path.push_back(static_cast<char>(*p));
  EXPECT_EQ(dir_ + "/run/vor/QZF", path.substr(0, dir_.size() + 12)) << path;
  struct stat st {};
  EXPECT_EQ(0, stat(path.c_str(), &st));
  EXPECT_GT(st.st_size, 0);
  for (DDMID id : {kIdStoredInUser, kIdSettingsFile}) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) uint8_t raw[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dmA, nullptr, &type, &size, raw));
    const uint32_t one = 1;
    const void* value = id == kIdSettingsFile ? static_cast<const void*>(&file) : &one;
    if (id == kIdSettingsFile) size = static_cast<uint32_t>((path.size() + 1) * 2);
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dmB, nullptr, type, size, value)) << id;
  }
  // The main page runs the sheet's checks, which the plain merge does not:
  // its Apply makes the TrueType option follow its private word (3 while
  // that is 0), and the consistency check at its start clears output mode 1
  // while the text that mode needs is empty and the model asks for none.
  // The layout page's scale field, free while the layout is pages per
  // sheet, takes the scale of the document paper to the output paper.  The
  // main page's margin check at its start finds every paper fitting the
  // margins (the user size is not given yet): the store in force stays.
  for (const auto& [id, value] : {std::pair<DDMID, uint32_t>{17, 3}, std::pair<DDMID, uint32_t>{334, 0},
                                  std::pair<DDMID, uint32_t>{263, 94}}) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) uint8_t raw[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dmA, nullptr, &type, &size, raw));
    EXPECT_EQ(value, dma_GetValueAsInt(dmA, nullptr, id, type)) << id;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dmB, nullptr, type, size, raw)) << id;
  }
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), kDevmodeShortSize));
}

// The layout and colour pages run on their own procedures: both shown,
// drawn, read back with libpng, and the sheet ends with OK.
TEST_F(UiHostSheets, TheLayoutAndColourPagesAreShownAndDrawn) {
  const std::string pictures = dir_ + "/png";
  ASSERT_EQ(0, mkdir(pictures.c_str(), 0700));
  const HostRun run =
      Host("page 2\nexpect page 2\npage 3\nexpect page 3\npress ok\nexpect result ok\n", "--png '" + pictures + "'");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  for (const char* page : {"page-2.png", "page-3.png"}) ExpectDrawn(pictures + "/" + page);
}

// The labels carry the access keys of the module's strings: Alt and the
// letter of "Collate" presses that check box from wherever the focus is,
// and the mode hands its new value back.
TEST_F(UiHostSheets, AnAccessKeyPressesItsCheckBox) {
  const HostRun run = Host("dump\nkey 1013 alt+c\nexpect checked 1031 no\nexpect focus 1031\npress ok\n"
                           "expect result ok\nexpect setting 18 2\n",
                           "");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("1031 Button \"&Collate\""), std::string::npos) << run.out;
  const HostRun none = Host("key 1013 alt+q\n", "");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("line 1: no control answers alt+q"), std::string::npos) << none.err;
}

// A list dropped down with F4 is in the picture: its lines over the page,
// the shown one highlighted; closed on the next line, the mode has it.
TEST_F(UiHostSheets, AnOpenComboListIsDrawnAndItsLineTaken) {
  const std::string pictures = dir_ + "/png";
  ASSERT_EQ(0, mkdir(pictures.c_str(), 0700));
  const HostRun run = Host("render closed.png\nkey 1012 f4\nrender open.png\nkey 1012 down\nkey 1012 f4\n"
                           "render after.png\nexpect selection 1012 #1\npress ok\nexpect result ok\n",
                           "--png '" + pictures + "'");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  int w = 0, h = 0, w2 = 0, h2 = 0;
  const std::vector<uint32_t> closed = UI_ReadPng(pictures + "/closed.png", &w, &h);
  const std::vector<uint32_t> open = UI_ReadPng(pictures + "/open.png", &w2, &h2);
  ASSERT_FALSE(closed.empty());
  ASSERT_EQ(closed.size(), open.size());
  const uint32_t highlight = 0x0078D7;
  const auto count = [&](const std::vector<uint32_t>& p) { return std::count(p.begin(), p.end(), highlight); };
  EXPECT_GT(count(open), count(closed) + 200) << "the shown line's highlight";
  // What changed lies below the combo's field: rows under the topmost
  // changed one, many of them.
  size_t changedRows = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (closed[size_t(y) * w + x] != open[size_t(y) * w + x]) {
        ++changedRows;
        break;
      }
  EXPECT_GT(changedRows, 30u) << "the open list's lines";
  int w3 = 0, h3 = 0;
  EXPECT_EQ(UI_ReadPng(pictures + "/after.png", &w3, &h3).size(), closed.size());
}

TEST_F(UiHostSheets, CancelLeavesTheModeAndTheDeviceSheetOpensToo) {
  const HostRun cancel = Host("press cancel\nexpect result cancel\n", "");
  EXPECT_EQ(cancel.status, 0) << cancel.err << cancel.out;
  EXPECT_NE(cancel.out.find("DrvDocumentPropertySheets answered 0, result 0\nmode unchanged\n"), std::string::npos)
      << cancel.out;
  const HostRun device = Host("press ok\nexpect result ok\n", "--device");
  EXPECT_EQ(device.status, 0) << device.err << device.out;
  EXPECT_NE(device.out.find("DrvDevicePropertySheets answered 1, result 1\n"), std::string::npos) << device.out;
  const HostRun properties = Host("press ok\n", "--device --call");
  EXPECT_EQ(properties.status, 0) << properties.err << properties.out;
  EXPECT_NE(properties.out.find("PrinterProperties answered 1"), std::string::npos) << properties.out;
}

// A user who may only print still sees the device sheet (without the right
// to change it): the probe write fails, the sheet opens.
TEST_F(UiHostSheets, PrinterPropertiesOpensWithoutPermission) {
  STO_Reset();
  ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(u"Sheet", STO_UserId(), PRINTER_ACCESS_USE));
  ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(u"Sheet", 0, PRINTER_ACCESS_USE));
  STO_Reset();
  const HostRun properties = Host("press ok\n", "--device --call");
  EXPECT_EQ(properties.status, 0) << properties.err << properties.out;
  EXPECT_NE(properties.out.find("PrinterProperties answered 1"), std::string::npos) << properties.out;
}


// The saved-settings store as the main page's buttons and selector leave
// it, read back from the user's key of the store, beside the returned
// modes.
class UiHostSavedSettings : public UiHostSheets {
 protected:
  void SetUp() override {
    UiHostSheets::SetUp();
    if (HasFatalFailure()) return;
    // vor-addprinter adds the printer as the spooler does: the interface's
    // initialise event gave it its identity, which names the user's key.
    Open();
    uint8_t identity[16] = {};
    EXPECT_EQ(1, usr_GetPrinterIdentity(printer_, identity));
    Close();
  }
  // A value of the user's "Favorite" key (or a subkey of it) as stored.
  std::vector<BYTE> Raw(const std::u16string& subkey, const char16_t* name) {
    Open();
    std::vector<BYTE> out;
    HKEY favorites = 0, key = 0;
    if (usr_OpenUserKey(printer_, model_, u"Favorite", &favorites) == 1) {
      if (RegOpenKeyExW(favorites, subkey.empty() ? nullptr : subkey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD bytes = 0, type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
          out.resize(bytes);
          RegQueryValueExW(key, name, nullptr, &type, out.data(), &bytes);
        }
        RegCloseKey(key);
      }
      RegCloseKey(favorites);
    }
    Close();
    return out;
  }
  std::vector<uint16_t> Index() {
    const std::vector<BYTE> raw = Raw(u"", u"UserIndex");
    std::vector<uint16_t> index;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) index.push_back(static_cast<uint16_t>(raw[i] | (raw[i + 1] << 8)));
    while (!index.empty() && index.back() == 0) index.pop_back();
    return index;
  }
  std::vector<BYTE> StoredMode(int number) {
    const std::string digits = (number < 10 ? "0" : "") + std::to_string(number);
    return Raw(u"UserSel" + std::u16string(digits.begin(), digits.end()), u"DEVMODE");
  }
  // Dialog 929 opens with the selected entry's name in its field, all of
  // it selected, so that the name typed replaces it.
  static std::string NameSteps(const std::string& name) { return "type 1698 \"" + name + "\"\n"; }
  static std::string SaveSteps(const std::string& name) {
    return "click 1355\ninside dialog 929\n" + NameSteps(name) + "click 1092\nend\n";
  }
};

// A secret the sheet hands back (436, from a saved entry that holds it)
// reaches the script's expectations, but the printed settings and the saved
// mode hold it blanked unless --secrets asks for it.
TEST_F(UiHostSavedSettings, SecretsArePrintedAndSavedBlankedUnlessAskedFor) {
  HostRun run = Host(SaveSteps("A") + "press ok\nexpect result ok\n", "");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  std::vector<BYTE> stored = StoredMode(5);
  ASSERT_EQ(kDevmodeFullSize, stored.size());
  const char16_t* secret = u"pw12";
  ASSERT_EQ(DMA_OK, dma_SetValueEx(436, reinterpret_cast<DRV_DEVMODE*>(stored.data()), nullptr, DMA_TYPE_STRING, 10,
                                   &secret));
  Open();
  HKEY favorites = 0, entry = 0;
  ASSERT_EQ(1, usr_OpenUserKey(printer_, model_, u"Favorite", &favorites));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(favorites, u"UserSel05", 0, KEY_ALL_ACCESS, &entry));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(entry, u"DEVMODE", 0, REG_BINARY, stored.data(),
                                          static_cast<DWORD>(stored.size())));
  RegCloseKey(entry);
  RegCloseKey(favorites);
  Close();
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "--secrets" : "without --secrets");
    const std::string saved = dir_ + "/secret.bin";
    run = Host("select 1013 #0\npress ok\nexpect result ok\nexpect setting 436 \"pw12\"\n",
               std::string(asked ? "--secrets " : "") + "--save-mode '" + saved + "'");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(asked, run.out.find("setting 436 dma 436 \"pw12\"\n") != std::string::npos) << run.out;
    EXPECT_EQ(asked, run.out.find("pw12") != std::string::npos);
    std::vector<uint8_t> mode = Mode("secret.bin");
    const auto* text = static_cast<const char16_t*>(dma_GetValuePointer(reinterpret_cast<DRV_DEVMODE*>(mode.data()),
                                                                         nullptr, 436));
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(asked ? u"pw12" : u"", std::u16string(text));
  }
}

TEST_F(UiHostSavedSettings, TheMainPagesButtonsAndSelectorKeepTheStore) {
  // Save A and B, then A again.
  HostRun run = Host(SaveSteps("A") + SaveSteps("B") +
                      "click 1355\ninside dialog 929\nselect 1698 \"A\"\nclick 1092\nend\npress ok\nexpect result ok\n", "");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(AfterOpening(run.out).find("box \""), std::string::npos) << run.out;
  EXPECT_EQ((std::vector<uint16_t>{5, 6, 1, 3, 4}), Index()) << "5 and 6 at position 0, A again replaces its entry";
  EXPECT_NE(run.out.find("setting 442 dma 442 0\n"), std::string::npos) << "the saved line is the selected one";
  const std::vector<std::vector<BYTE>> presets{StoredMode(1), StoredMode(3), StoredMode(4)};
  for (const auto& preset : presets) ASSERT_EQ(kDevmodeFullSize, preset.size());

  // Delete A in 930 (confirmed), then Cancel: the deletion stays and the
  // selection falls on entry 1.  OK applies: entry 2 holds the last-used
  // mode, the presets are untouched.
  run = Host("click 1356\ninside dialog 930\nselect 1707 #0\nexpect text 1705 \"A\"\nanswer box ok\nclick 1708\n"
             "click 1091\nend\nexpect dialog 930 2\npress ok\nexpect result ok\nexpect setting 442 1\n",
             "--save-mode '" + dir_ + "/after-delete.bin'");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("box \"Saved Settings: delete the selected entry?\" answered 1\n"), std::string::npos) << "the delete is confirmed: " << run.out;
  EXPECT_EQ((std::vector<uint16_t>{6, 1, 3, 4}), Index());
  std::vector<BYTE> last = StoredMode(2);
  ASSERT_EQ(kDevmodeFullSize, last.size());
  EXPECT_EQ(0, std::memcmp(Mode("after-delete.bin").data(), last.data(), kDevmodeShortSize))
      << "the last-used settings are the mode handed back";
  EXPECT_EQ(presets[0], StoredMode(1));
  EXPECT_EQ(presets[1], StoredMode(3));
  EXPECT_EQ(presets[2], StoredMode(4));

  // The selector's lines: B, Booklet, Draft, Held.  A drop-down abandoned
  // with Escape applies nothing (the default mode's line 0 and job
  // handling stay); the last preset picked applies its job handling.
  run = Host("escape 1013 #3\npress ok\nexpect result ok\nexpect setting 442 0\nexpect setting 453 0\n", "");
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  run = Host("select 1013 #3\nexpect selection 1013 #3\npress ok\nexpect result ok\nexpect setting 442 3\n"
             "expect setting 453 2\n",
             "--save-mode '" + dir_ + "/picked.bin'");
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  last = StoredMode(2);
  ASSERT_EQ(kDevmodeFullSize, last.size());
  EXPECT_EQ(0, std::memcmp(Mode("picked.bin").data(), last.data(), kDevmodeShortSize))
      << "the picked preset's settings are the last used";
  EXPECT_EQ(presets[2], StoredMode(4));

  // The list full (26 entries with the presets): the message names the
  // limit, the dialog stays and nothing is saved.
  std::string fill;
  for (int i = 0; i < 22; ++i) fill += SaveSteps("C" + std::to_string(i));
  run = Host(fill + "click 1355\ninside dialog 929\n" + NameSteps("X") + "click 1092\nexpect visible 1698 yes\n"
                    "click 1091\nend\nexpect dialog 929 2\npress ok\n",
             "");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("no more than 26 entries can be kept.\" answered"), std::string::npos) << run.out;
  const std::vector<uint16_t> full = Index();
  EXPECT_EQ(26u, full.size());
  EXPECT_EQ(full.end(), std::find(full.begin(), full.end(), 2)) << "2 is never in the index";
}

// The stamp page (the document sheet's fourth) drawn, and dialog 525's
// text field written through the engine, which takes only settings the
// model describes: the new stamp is named after its text, and the returned
// mode holds both.
TEST_F(UiHostSheets, TheStampPageIsDrawnAndANewStampsTextIsTaken) {
  const std::string pictures = dir_ + "/png";
  ASSERT_EQ(0, mkdir(pictures.c_str(), 0700));
  // The text field opens with the fallback stamp's text, "Undefined": the
  // user takes it back and types the new one.
  const HostRun run = Host("page 4\nexpect page 4\nclick 1358\ninside dialog 525\nkey 1388 end\ntype 1388 \"" +
                               std::string(9, '\b') + "Draft copy\"\nexpect text 1388 \"Draft copy\"\n"
                               "click 1369\nexpect text 1369 \"Draft copy\"\nclick 1408\nend\nexpect dialog 525 1\npress ok\n"
                               "expect result ok\nexpect setting 299 \"Draft copy\"\nexpect setting 297 \"Draft copy\"\n",
                           "--png '" + pictures + "'");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  ExpectDrawn(pictures + "/page-4.png");
}

// Every dialog a button opens ends by its own buttons: Cancel (1091) closes
// each and drops what was typed in it, so the new stamp's text never
// reaches the mode; OK (1092) closes the two that keep what they hold.
TEST_F(UiHostSheets, TheDialogsAButtonOpensEndByTheirOwnOkAndCancel) {
  struct Opened {
    const char* steps;
    int dialog;
    int button, result;
  };
  const Opened kOpened[] = {
      {"page 1\nselect 1699 #0\nclick 3833\n", 533, 1091, 2},
      {"page 1\nselect 1699 #1\nclick 3833\n", 3340, 1091, 2},
      {"page 1\nselect 1699 #2\nclick 3833\n", 3400, 1091, 2},
      {"page 1\nclick 1355\n", 929, 1091, 2},
      {"page 1\nclick 1356\n", 930, 1091, 2},
      {"page 4\nclick 1357\n", 526, 1091, 2},
      {"page 4\nclick 1091\n", 536, 1091, 2},
      {"page 4\nclick 1091\n", 536, 1092, 1},
      {"page 5\ntype 3294 \"Job\"\nclick 3311\n", 869, 1091, 2},
      {"page 5\nclick 3311\n", 869, 1092, 1},
  };
  std::string script;
  for (const Opened& o : kOpened) {
    const std::string id = std::to_string(o.dialog);
    script += std::string(o.steps) + "inside dialog " + id + "\nclick " + std::to_string(o.button) +
              "\nend\nexpect dialog " + id + " " + std::to_string(o.result) + "\n";
  }
  // The custom size opens from the paper dialog, one level down.
  script += "page 1\nclick 3855\ninside dialog 3731\nclick 1816\ninside dialog 3790\nclick 1091\nend\n"
            "expect dialog 3790 2\nend\n";
  script += "page 4\nclick 1358\ninside dialog 525\nkey 1388 end\ntype 1388 \"" + std::string(9, '\b') +
            "Dropped\"\nclick 1091\nend\nexpect dialog 525 2\npress ok\nexpect result ok\n";
  const HostRun run = Host(script, "");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(run.out.find("\"Dropped\""), std::string::npos) << run.out;
}

// Dialog 2440, the third page of the sheet page 2's button 1354 opens
// (captioned with the model's name of 36880): A4's left margin and Letter's
// right entered, the sheet hosted by the shell and then not, each store
// read back as the print-time reader and the store's own readers see it.
class UiHostMargins : public UiHostSavedSettings {
 protected:
  static constexpr uint16_t kA4 = 9, kLetter = 1, kA3 = 8;
  // The margins page reached, the steps run on it, the sheet ended with OK.
  static std::string OnMargins(const std::string& steps) {
    return "page 2\nclick 1354\ninside dialog 0\nselect 12320 #2\nexpect selection 1361 #0\n" + steps +
           "click 1\nend\nexpect dialog 0 1\npress ok\nexpect result ok\n";
  }
  static std::string Type(int edit, const std::string& text) {
    return "key " + std::to_string(edit) + " end\ntype " + std::to_string(edit) + " \"" + std::string(3, '\b') +
           text + "\"\n";
  }
  // A4's left margin 15.0, Letter's right 22.5.
  static std::string EnterTwoPapers() { return Type(1666, "15.0") + "select 1361 #1\n" + Type(1676, "22.5"); }
  std::vector<uint32_t> PrintTime(uint16_t paper, uint8_t user) {
    Open();
    uint32_t record[4] = {};
    USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer_);
    EXPECT_EQ(kMarginOk, usr_GetPaperMargin(printer_, model_, paper, record, u"VorSheet1000", table, user, 1));
    usr_FreePaperMarginTable(table);
    Close();
    return {record, record + 4};
  }
  static std::vector<uint32_t> Stored(std::vector<uint32_t> caller) {
    uint32_t stored[4] = {};
    usr_ConvertMarginRecord(1, 1, stored, caller.data());
    return {stored, stored + 4};
  }
};

TEST_F(UiHostMargins, TwoPapersGoToTheStoreTheHostPicksAndComeBackAtPrintTime) {
  // Hosted by the shell (a user-default sheet, answer 0): the printer's
  // table, in the stores' order.
  HostRun run = Host(OnMargins(EnterTwoPapers()) + "expect setting 463 0\n", "--admin --fmode 0x4E");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(AfterOpening(run.out).find("box \""), std::string::npos) << run.out;
  Open();
  USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer_);
  ASSERT_NE(nullptr, table);
  uint32_t record[4] = {};
  ASSERT_EQ(kMarginOk, usr_FindMarginEntry(nullptr, table, kA4, record));
  EXPECT_EQ(std::vector<uint32_t>(record, record + 4), Stored({150, 46, 46, 46}));
  ASSERT_EQ(kMarginOk, usr_FindMarginEntry(nullptr, table, kLetter, record));
  EXPECT_EQ(std::vector<uint32_t>(record, record + 4), Stored({46, 225, 46, 46}));
  usr_FreePaperMarginTable(table);
  Close();
  EXPECT_EQ(PrintTime(kA4, 0), (std::vector<uint32_t>{150, 46, 46, 46}));
  EXPECT_EQ(PrintTime(kA3, 0), (std::vector<uint32_t>{46, 46, 46, 46}));

  // Not hosted by the shell (answer 1): reopened, the entered values show
  // and the paper without any has the defaults; A3's bottom margin past
  // the range is refused with the range message, then one inside it
  // taken, and the user's key holds each paper's value.
  run = Host(OnMargins("expect text 1666 \"15.0\"\nselect 1361 #1\nexpect text 1676 \"22.5\"\nselect 1361 #2\n"
                       "expect text 1676 \"4.6\"\n" + Type(1686, "30.5") + "select 1361 #2\nexpect text 1686 \"4.6\"\n" +
                       Type(1686, "7.5")) +
                 "expect setting 463 1\n",
             "");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("box \"Bottom margin: the value must lie between 0.0 and 30.0.\" answered"), std::string::npos)
      << run.out;
  Open();
  HKEY key = 0;
  char16_t* path = nullptr;
  ASSERT_EQ(kMarginOk, usr_OpenMarginKey(printer_, model_, u"VorSheet1000", &key, &path));
  GlobalFree(path);
  // Each paper's value, named by the paper's number: the number again,
  // then the record in the stores' order.
  const std::vector<std::pair<uint16_t, std::vector<uint32_t>>> papers{
      {kA4, {150, 46, 46, 46}}, {kLetter, {46, 225, 46, 46}}, {kA3, {46, 46, 46, 75}}};
  for (size_t i = 0; i < papers.size(); ++i) {
    const std::string digits = std::to_string(papers[i].first);
    const std::u16string name(digits.begin(), digits.end());
    uint8_t bytes[32] = {};
    DWORD type = 0, size = sizeof bytes;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes, &size)) << i;
    ASSERT_EQ(20u, size) << i;
    uint32_t raw[5] = {};
    std::memcpy(raw, bytes, sizeof raw);
    EXPECT_EQ(papers[i].first, raw[0]) << i;
    EXPECT_EQ(std::vector<uint32_t>(raw + 1, raw + 5), Stored(papers[i].second)) << i;
  }
  RegCloseKey(key);
  Close();
  EXPECT_EQ(PrintTime(kA3, 1), (std::vector<uint32_t>{46, 46, 46, 75}));
  EXPECT_EQ(PrintTime(kLetter, 1), (std::vector<uint32_t>{46, 225, 46, 46}));

  // A paper the dialog does not list has a value of its own; the defaults
  // button (1090), then A4's left margin and OK: the store is emptied before
  // the dialog's papers are written, so that value goes too.  The page is
  // drawn on the way and read back.
  Open();
  const uint32_t stray[4] = {10, 20, 30, 40};
  ASSERT_EQ(kMarginOk, usr_WriteMarginRecord(printer_, model_, u"VorSheet1000", 2, stray, 1));
  Close();
  const std::string pictures = dir_ + "/png";
  ASSERT_EQ(0, mkdir(pictures.c_str(), 0700));
  run = Host(OnMargins("render margins.png\nclick 1090\nexpect text 1666 \"4.6\"\n" + Type(1666, "12.0")) +
                 "expect setting 463 1\n",
             "--png '" + pictures + "'");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(PrintTime(kA4, 1), (std::vector<uint32_t>{120, 46, 46, 46}));
  EXPECT_EQ(PrintTime(kLetter, 1), (std::vector<uint32_t>{46, 46, 46, 46}));
  EXPECT_EQ(PrintTime(kA3, 1), (std::vector<uint32_t>{46, 46, 46, 46}));
  Open();
  uint32_t left[4] = {};
  EXPECT_NE(kMarginOk, usr_ReadMarginRecord(printer_, model_, u"VorSheet1000", 2, left)) << "the stray value is gone";
  Close();
  ExpectDrawn(pictures + "/margins.png");
}

// The stamp dialogs through the sheet of a printer added as the spooler
// adds one: a text stamp typed into 525 under code page 932 is named after
// its text, cut at 32 bytes on a character boundary; OK stores the record
// the settings make; the page lists it when it opens again; and the
// administrator lock (setting 5138 at 1, outside the shell) shows the
// print settings' slots disabled without probing the machine store.
TEST_F(UiHostSavedSettings, AStampIsNamedStoredListedAndItsPrintSettingsLocked) {
  const std::u16string text = u"A" + std::u16string(20, u'\x65E5'), cut = u"A" + std::u16string(15, u'\x65E5');
  std::string utf8Text, utf8Cut;
  ASSERT_TRUE(CP_Utf16ToUtf8(text, &utf8Text));
  ASSERT_TRUE(CP_Utf16ToUtf8(cut, &utf8Cut));
  setenv("VOR_ANSI_CODEPAGE", "932", 1);
  const HostRun made = Host("page 4\nclick 1358\ninside dialog 525\nkey 1388 end\ntype 1388 \"" + std::string(9, '\b') +
                                utf8Text + "\"\nclick 1369\nexpect text 1369 \"" + utf8Cut +
                                "\"\nclick 1408\nend\nexpect dialog 525 1\npress ok\nexpect result ok\n"
                                "expect setting 297 \"" + utf8Cut + "\"\n",
                            "--save-mode '" + dir_ + "/stamp.bin'");
  ASSERT_EQ(made.status, 0) << made.err << made.out;
  std::vector<uint8_t> mode = Mode("stamp.bin");
  STAMP_RECORD settings{};
  ASSERT_EQ(1, STM_ReadStampRecord(reinterpret_cast<DRV_DEVMODE*>(mode.data()), nullptr, &settings));
  STAMP_RECORD stored{};
  Open();
  EXPECT_EQ(kStampOk, usr_ReadStamp(printer_, cut.c_str(), &stored, 0, model_));
  Close();
  // The bitmap size and path (1856, 1857) are not in the mode handed back:
  // the sheet keeps them in the job's own settings file (setting 374).
  STAMP_FIELDS fromSettings, fromStore;
  usr_StampToFields(&settings, &fromSettings);
  usr_StampToFields(&stored, &fromStore);
  EXPECT_EQ(std::u16string(fromStore.name), cut);
  fromSettings.bitmapSize = fromStore.bitmapSize;
  std::memcpy(fromSettings.bitmapPath, fromStore.bitmapPath, sizeof fromSettings.bitmapPath);
  usr_FieldsToStamp(&fromSettings, &settings);
  EXPECT_EQ(0, std::memcmp(settings.bytes, stored.bytes, kStampRecordSize));

  const HostRun again = Host("page 4\nselect 1361 \"" + utf8Cut + "\"\nclick 1091\ninside dialog 536\n"
                             "expect enabled 1581 no\nexpect enabled 1583 no\nexpect enabled 1603 no\nend\n"
                             "press cancel\n", "");
  unsetenv("VOR_ANSI_CODEPAGE");
  EXPECT_EQ(again.status, 0) << again.err << again.out;
  EXPECT_NE(again.out.find("dialog 536 opened\n"), std::string::npos) << again.out;
  STO_Reset();
  HKEY software = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &software) == ERROR_SUCCESS) {
    DWORD type = 0, size = 0;
    EXPECT_NE(ERROR_SUCCESS, RegQueryValueExW(software, u"WriteCheck", nullptr, &type, nullptr, &size));
    RegCloseKey(software);
  }
}

// A bitmap stamp of a BMP file typed into 526: OK stores it with the path
// at byte 310 and no text, and the page's preview draws the file's pixels.
TEST_F(UiHostSavedSettings, ABitmapStampOfABmpFileIsStoredWithItsPathAndDrawn) {
  // 60 x 60 pixels of one colour, 24 bits, bottom-up.
  const std::string bmp = dir_ + "/logo.bmp";
  {
    std::vector<uint8_t> b(54 + 180 * 60, 0);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, uint32_t(b.size())), put32(10, 54), put32(14, 40), put32(18, 60), put32(22, 60);
    b[26] = 1, b[28] = 24;
    put32(38, 3780), put32(42, 3780);
    for (size_t at = 54; at < b.size(); at += 3) b[at] = 0xC0, b[at + 1] = 0x40, b[at + 2] = 0x20;
    std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  const std::string pictures = dir_ + "/png";
  ASSERT_EQ(0, mkdir(pictures.c_str(), 0700));
  // The name field opens with "Undefined", all of it taken back.
  const HostRun run = Host("page 4\nclick 1357\ninside dialog 526\nkey 1472 end\ntype 1472 \"" + std::string(9, '\b') +
                               "Logo\"\ntype 1474 \"" + bmp + "\"\nclick 1472\nexpect text 1474 \"" + bmp +
                               "\"\nclick 1486\nend\nexpect dialog 526 1\nrender stamp.png\npress ok\n"
                               "expect result ok\nexpect setting 297 \"Logo\"\n",
                           "--png '" + pictures + "'");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  STAMP_RECORD stored{};
  Open();
  EXPECT_EQ(kStampOk, usr_ReadStamp(printer_, u"Logo", &stored, 0, model_));
  Close();
  STAMP_FIELDS fields;
  usr_StampToFields(&stored, &fields);
  EXPECT_EQ(std::u16string(bmp.begin(), bmp.end()), std::u16string(fields.bitmapPath));
  EXPECT_EQ(std::u16string(), std::u16string(fields.text));
  EXPECT_EQ(u'/', stored.bytes[310] | stored.bytes[311] << 8);
  // The sheet model prints in black and white: the preview is grey.
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = UI_ReadPng(pictures + "/stamp.png", &width, &height);
  ASSERT_FALSE(pixels.empty());
  const uint32_t grey = PRV_Grey(0x20, 0x40, 0xC0), ink = grey << 16 | grey << 8 | grey;
  EXPECT_GT(std::count(pixels.begin(), pixels.end(), ink), 0);
  // Reopened, a double-click on its line opens the bitmap form, 526, with
  // its path, as a text stamp's opens 525.
  const HostRun reopened = Host("page 4\ndouble 1361 \"Logo\"\ninside dialog 526\nexpect text 1474 \"" + bmp +
                                    "\"\nclick 1486\nend\nexpect dialog 526 1\npress cancel\n",
                                "");
  EXPECT_EQ(reopened.status, 0) << reopened.err << reopened.out;
}

// A picture whose file records one pixel a metre is metres wide even at
// the smallest scale: the dialog's OK refuses it with its bitmap message,
// the dialog stays open and no stamp is stored.
TEST_F(UiHostSavedSettings, ABitmapLargerThanThePaperAtAnyScaleIsRefused) {
  const std::string bmp = UI_WriteBmpFile(dir_, UI_Bmp24(4500, 2, 1, [](int32_t, int32_t) { return 0u; }));
  ASSERT_FALSE(bmp.empty());
  const HostRun run = Host("page 4\nclick 1357\ninside dialog 526\nkey 1472 end\ntype 1472 \"" + std::string(9, '\b') +
                               "Huge\"\ntype 1474 \"" + bmp + "\"\nclick 1472\nanswer box ok\nclick 1486\n"
                               "expect box \"The file cannot be opened as a bitmap file.\" 1\nend\n"
                               "expect dialog 526 2\npress cancel\nexpect result cancel\n",
                           "");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  STAMP_RECORD stored{};
  Open();
  EXPECT_NE(kStampOk, usr_ReadStamp(printer_, u"Huge", &stored, 0, model_));
  Close();
}

}  // namespace

// The README's demonstration: the built-in script changes two settings of
// the main page, meets the job-handling rule in the output dialog, and the
// box it shows is the sheet's own conflict box (string 747 of the shipped
// module, filled in: the fixture's rule names what it changes, with no
// value to change to), not the settings model's silent default.
TEST_F(UiHostSheets, TheBuiltInScriptMeetsTheConflictBoxAndHandsBackTheResolvedMode) {
  // As the README runs it: no script of the caller's.
  const std::string cmd = std::string("'") + UIHOST + "' --demo Sheet > '" + dir_ + "/out.txt' 2> '" + dir_ + "/err.txt'";
  const int raw = std::system(cmd.c_str());
  HostRun demo;
  demo.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  demo.out = Slurp(dir_ + "/out.txt");
  demo.err = Slurp(dir_ + "/err.txt");
  ASSERT_EQ(demo.status, 0) << demo.err << demo.out;
  RSM_Module* module = RSM_LoadFile((std::string(SHEET_PRINTER) + "/vorres.krs").c_str());
  ASSERT_NE(nullptr, module);
  std::u16string format;
  ASSERT_TRUE(RSM_GetString(module, 747, &format));
  RSM_Free(module);
  std::string narrow;
  for (char16_t c : format) narrow.push_back(static_cast<char>(c));
  // The box line: the string's words around the three names, in order.
  const std::string steps = AfterOpening(demo.out);
  const size_t box = steps.find("box \"");
  ASSERT_NE(box, std::string::npos) << demo.out;
  const std::string line = steps.substr(box, steps.find('\n', box) - box);
  size_t at = 0;
  for (size_t from = 0; from <= narrow.size();) {
    const size_t mark = std::min(narrow.find("%s", from), narrow.size());
    const std::string piece = narrow.substr(from, mark - from);
    const size_t found = line.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << " in " << line;
    at = found + piece.size();
    from = mark + 2;
  }
  EXPECT_NE(line.find("Job handling to Proof"), std::string::npos) << line;
  EXPECT_NE(line.find("\" answered 1"), std::string::npos) << line;
  for (const char* expected : {"dialog 3731 opened\n", "dialog 3490 opened\n", "dialog 3490 ended 1\n",
                               "dialog 3731 ended 1\n", "DrvDocumentPropertySheets answered 1, result 1\n",
                               "setting 320 dma 320 2\n", "setting 331 dma 331 2\n", "setting 453 dma 4102 3\n"})
    EXPECT_NE(demo.out.find(expected), std::string::npos) << expected << demo.out;
}

namespace {

// The device sheet's user paper sizes (dialog 514, from page 5's button
// 1065) on the sheet fixture printer, whose twenty forms stand at
// 150.0 x 200.0 mm as its installation makes them.
// Results are read back from the printer's forms and stored settings.
class UiHostUserPaper : public UiHostSheets {
 protected:
  void SetUp() override {
    UiHostSheets::SetUp();
    if (HasFatalFailure()) return;
    RSM_Module* module = RSM_LoadFile((std::string(SHEET_PRINTER) + "/vorres.krs").c_str());
    ASSERT_NE(nullptr, module);
    ASSERT_TRUE(RSM_GetString(module, 16, &base_));
    RSM_Free(module);
    while (!base_.empty() && base_.back() >= u'0' && base_.back() <= u'9') base_.pop_back();
    Open();
    for (int i = 0; i < 20; ++i) {
      const std::u16string name = Name(i);
      FORM_INFO_1W form{FORM_PRINTER, const_cast<LPWSTR>(name.c_str()), {150000, 200000}, {0, 0, 150000, 200000}};
      // The interface's initialise event, which vor-addprinter now sends,
      // may have made the slot's form already: it is given this size.
      const BOOL made = AddFormW(printer_, 1, reinterpret_cast<BYTE*>(&form)) ||
                        (GetLastError() == ERROR_FILE_EXISTS &&
                         SetFormW(printer_, name.c_str(), 1, reinterpret_cast<BYTE*>(&form)));
      ASSERT_TRUE(made) << i;
    }
    Close();
  }
  std::u16string Name(int i) const {
    const std::string n = std::to_string(i + 1);
    return base_ + std::u16string(n.begin(), n.end());
  }
  // Slot i's form: its size and imageable area in micrometres, or -1s.
  std::pair<SIZEL, RECTL> Form(int i) {
    Open(PRINTER_ACCESS_USE);
    const std::u16string name = Name(i);
    DWORD needed = 0;
    GetFormW(printer_, name.c_str(), 1, nullptr, 0, &needed);
    std::vector<BYTE> block(needed + 16);
    std::pair<SIZEL, RECTL> out{{-1, -1}, {-1, -1, -1, -1}};
    if (GetFormW(printer_, name.c_str(), 1, block.data(), needed, &needed) != 0) {
      const auto* form = reinterpret_cast<const FORM_INFO_1W*>(block.data());
      out = {form->Size, form->ImageableArea};
    }
    Close();
    return out;
  }
  // A number and a text of the printer's stored settings, read as any
  // user reads them.
  uint32_t Stored(DDMID id) {
    uint64_t raw = 0;
    return StoredRaw(id, &raw, nullptr) ? static_cast<uint32_t>(raw & 0xFFFF) : 0xFFFFFFFFu;
  }
  std::u16string StoredText(DDMID id) {
    uint64_t raw = 0;
    std::u16string text = u"<none>";
    StoredRaw(id, &raw, &text);
    return text;
  }
  // A text is copied while its block lives.
  bool StoredRaw(DDMID id, uint64_t* raw, std::u16string* text) {
    Open(PRINTER_ACCESS_USE);
    DRV_PRINTER_SETTINGS stored{};
    uint16_t type = 0;
    uint32_t size = 0;
    const bool ok = dmd_GetPrinterSettings(printer_, &stored, model_) != 0 &&
                    dma_GetValueEx(id, nullptr, &stored, &type, &size, raw) == DMA_OK;
    if (ok && text != nullptr) {
      const char16_t* p = nullptr;
      std::memcpy(&p, raw, sizeof p);
      *text = p != nullptr ? p : u"";
    }
    Close();
    return ok;
  }
  // Steps that put text in place of an edit's shown text of n characters.
  static std::string Replace(int32_t id, size_t n, const std::string& text) {
    return "key " + std::to_string(id) + " end\ntype " + std::to_string(id) + " \"" + std::string(n, '\b') + text +
           "\"\n";
  }
  std::u16string base_;
};

// One session: slot 4 changed and the dialog cancelled; slot 3 set to
// 100.0 x 148.0 mm with label "Card", a bad label refused, OK, then the
// sheet's OK, whose Apply stores the working block the dialog wrote too.
TEST_F(UiHostUserPaper, OkWritesTheFormAndTheSettingsAndCancelNeither) {
  const std::u16string label4 = StoredText(5932);
  const HostRun run = Host(
      "click 1065\ninside dialog 514\nexpect enabled 1010 yes\nselect 1286 #3\n" +
          Replace(1010, 5, "120.0") + Replace(1204, 7, "Note") +
          "click 1305\nend\nexpect dialog 514 1305\n"
          "click 1065\ninside dialog 514\nselect 1286 #2\n" +
          Replace(1010, 5, "100.0") + Replace(1011, 5, "148.0") + Replace(1204, 7, "Card") +
          // A hyphen fails the label's rule: leaving the field warns and
          // puts "Card" back.
          "type 1204 \"-\"\nanswer box ok\nclick 1010\nexpect focus 1204\nexpect text 1204 \"Card\"\n"
          "click 1306\nend\nexpect dialog 514 1\npress ok\nexpect result ok\n",
      "--device");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  const auto [size, area] = Form(2);
  EXPECT_EQ(100000, size.cx);
  EXPECT_EQ(148000, size.cy);
  EXPECT_EQ(0, area.left);
  EXPECT_EQ(0, area.top);
  EXPECT_EQ(100000, area.right);
  EXPECT_EQ(148000, area.bottom);
  EXPECT_EQ(1000u, Stored(5891));
  EXPECT_EQ(1480u, Stored(5911));
  EXPECT_EQ(u"Card", StoredText(5931));
  // The cancelled slot: its form as it was, and its settings follow the
  // form, not the cancelled 120.0 mm and label.
  EXPECT_EQ(150000, Form(3).first.cx);
  EXPECT_EQ(1500u, Stored(5892));
  EXPECT_EQ(label4, StoredText(5932));
}

// A user who may only print: the size fields are disabled and OK leaves
// the forms as they are.  Slot 5, whose form was deleted, shows A4.
TEST_F(UiHostUserPaper, WithoutAdministerRightsTheSizesAreDisabled) {
  Open();
  ASSERT_TRUE(DeleteFormW(printer_, Name(4).c_str()));
  Close();
  STO_Reset();
  ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(u"Sheet", STO_UserId(), PRINTER_ACCESS_USE));
  ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(u"Sheet", 0, PRINTER_ACCESS_USE));
  STO_Reset();
  const HostRun run = Host("click 1065\ninside dialog 514\nexpect enabled 1010 no\nexpect enabled 1011 no\n"
                           "select 1286 #4\nexpect text 1010 \"210.0\"\nexpect text 1011 \"297.0\"\n"
                           "select 1286 #2\n" +
                               Replace(1204, 7, "Card") + "click 1306\nend\nexpect dialog 514 1\npress cancel\n",
                           "--device");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(150000, Form(2).first.cx);
  EXPECT_EQ(200000, Form(2).first.cy);
}

}  // namespace

// A stored stamp picked on page 17 becomes the selected stamp (298) with
// Edit and Delete enabled, and shows picked when the page is shown again;
// "(None)" is the empty name, and the page opens on it; a double click
// opens its edit form (525 for a text stamp), whose OK stores the new text
// under the opened name, as the form opened again shows, with the font the
// new stamp was given in list 1371 (setting 305); Delete, once 484 is
// answered OK, takes it from the store and the list, and "(None)" is shown.
TEST_F(UiHostSavedSettings, AListedStampIsPickedEditedAndDeleted) {
  const HostRun made = Host("page 4\nclick 1358\ninside dialog 525\nkey 1388 end\ntype 1388 \"" + std::string(9, '\b') +
                                "Draft\"\nclick 1369\nselect 1371 \"Liberation Serif\"\n"
                                "expect selection 1371 \"Liberation Serif\"\nclick 1408\nend\npress ok\n"
                                "expect setting 305 \"Liberation Serif\"\n", "");
  ASSERT_EQ(made.status, 0) << made.err << made.out;
  const std::string reopen = "double 1361 \"Draft\"\ninside dialog 525\nexpect text 1369 \"Draft\"\n"
                             "expect selection 1371 \"Liberation Serif\"\n";
  // "(None)", the first line, names no stamp: Delete goes disabled.
  const HostRun run = Host("page 4\nexpect selection 1361 #0\nselect 1361 \"Draft\"\nexpect selection 1361 \"Draft\"\n"
                           "page 1\npage 4\nexpect selection 1361 \"Draft\"\n"
                           "expect enabled 1359 yes\nexpect enabled 1360 yes\nselect 1361 #0\n"
                           "expect selection 1361 #0\nexpect enabled 1360 no\n" + reopen +
                           "expect text 1388 \"Draft\"\nkey 1388 end\ntype 1388 \"" + std::string(5, '\b') +
                           "Second draft\"\nclick 1408\nend\nexpect dialog 525 1\n" + reopen +
                           "expect text 1388 \"Second draft\"\nclick 1408\nend\n"
                           "answer box ok\nclick 1360\nexpect box \"Draft: delete the selected entry?\" ok\nexpect enabled 1360 no\n"
                           "expect selection 1361 #0\npress ok\nexpect result ok\n", "");
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  STAMP_RECORD stored{};
  Open();
  EXPECT_NE(kStampOk, usr_ReadStamp(printer_, u"Draft", &stored, 0, model_)) << "deleted";
  Close();
  const HostRun listed = Host("page 4\nselect 1361 \"Draft\"\n", "");
  EXPECT_EQ(1, listed.status) << "the list no longer holds it: " << listed.out;
  EXPECT_NE(std::string::npos, listed.err.find("line 2")) << listed.err;
}

namespace {

// The product printers as a package installs them, each of its own model
// and driver, in one private store: the colour model, the mono model with
// fax and its successor.
struct Product {
  const char* printer;
  const char* folder;
  const char* data;
};
const Product kColour{"Colour", COLOUR_PRINTER, "VC5200"}, kMono{"Mono", MONO_PRINTER, "VM3100"},
    kMonoFax{"Mono Fax", MONO_FAX_PRINTER, "VM3150"};

class UiHostProducts : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/voruiproducts_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(0, mkdir((dir_ + "/run").c_str(), 0700));
    setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    for (const Product* p : {&kColour, &kMono, &kMonoFax}) {
      char folder[4096];
      ASSERT_NE(nullptr, realpath(p->folder, folder));
      const std::string add = std::string("'") + ADDPRINTER + "' '" + p->printer + "' '" + folder + "' '" + folder +
                              "/" + p->data + ".DDD' > /dev/null";
      ASSERT_EQ(std::system(add.c_str()), 0) << p->printer;
    }
  }
  void TearDown() override {
    unsetenv("VOR_STORE_DB");
    unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  HostRun Host(const Product& p, const std::string& script, const std::string& options) {
    return UH_RunHost(UIHOST, options + " '" + p.printer + "'", dir_, script);
  }
  // The printer opened in process as an application opens it, its model
  // and its printer-wide settings.
  void OpenModel(const Product& p, HANDLE* printer, DDD_MODEL** model, DRV_PRINTER_SETTINGS* settings) {
    STO_Reset();
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    const std::string name = p.printer;
    ASSERT_TRUE(OpenPrinterW(std::u16string(name.begin(), name.end()).data(), printer, &defaults));
    *model = ddd_OpenPrinterModel(*printer);
    ASSERT_NE(nullptr, *model);
    EXPECT_NE(0, dmd_GetPrinterSettings(*printer, settings, *model));
  }
  std::string dir_;
};

// Each model's document sheet shows its pages, in their model's variants,
// every one visited and drawn, and OK hands back the printer's own model
// with the choices made: the colour model (class 3) the main page with the
// paper dialog's button (518) and the colour page (2231); the mono model
// with fax (class 4, the paper controls on the main page) the main page of
// template 580, the monochrome colour page (2561) and the fax page; its
// successor, whose finisher moves the finishing controls to a dialog of
// their own, the main page of template 3856 and the newer fax page.  Page
// 13 is left only with a job name, which the user types; the paper a list
// shows is the paper picked.  A label whose list the model leaves untitled
// reads the setting's name.
TEST_F(UiHostProducts, EachModelsDocumentSheetShowsItsPagesAndVariants) {
  struct Case {
    const Product* product;
    std::vector<std::string> pages;  // the steps on each page, from the first
    std::vector<std::string> absent;  // controls of the other variants of pages 1 and 2
    std::vector<std::string> settings;
  };
  const std::string jobName = "type 3294 \"Letters\"\n";
  const std::vector<Case> cases = {
      {&kColour,
       {"expect visible 3855 yes\nexpect visible 1018 no\nexpect visible 1019 no\nexpect visible 1003 no\n"
        "expect visible 3850 no\nexpect visible 3851 no\nexpect visible 2830 no\nexpect visible 2831 no\ndump\n",
        "expect visible 1087 yes\ndump\n", "select 1351 \"2\"\n", "", jobName},
       {"3859", "1006", "1098"},
       {"setting 259 dma 259 \"Vor Colour 5200\"", "setting 270 dma 270 2", "setting 295 dma 295 2"}},
      {&kMono,
       {"expect visible 1006 yes\nselect 1006 \"Letter\"\ndump\n", "expect visible 1098 yes\ndump\n", "", "",
        jobName, "expect visible 6001 yes\nexpect visible 6006 yes\n"},
       {"3855", "3859", "1087"},
       {"setting 259 dma 259 \"Vor Mono 3100\"", "setting 270 dma 270 1", "setting 8 dma 8 1"}},
      {&kMonoFax,
       {"expect visible 3859 yes\ndump\n", "expect visible 1098 yes\ndump\n", "", "", jobName,
        "expect visible 6001 yes\nexpect visible 6006 yes\n"},
       {"1006", "1087"},
       {"setting 259 dma 259 \"Vor Mono 3150\"", "setting 270 dma 270 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product->printer);
    // The copies' range has no title in the model: its label is the
    // setting's name.
    std::string script = "expect text 1327 \"Copies:\"\n";
    for (size_t n = 0; n < c.pages.size(); ++n)
      script += "page " + std::to_string(n + 1) + "\nexpect page " + std::to_string(n + 1) + "\n" + c.pages[n];
    script += "page 1\nexpect selection 1006 \"Letter\"\n";
    if (c.product != &kMono) script.erase(script.rfind("expect selection"));
    script += "press ok\nexpect result ok\n";
    const std::string pictures = dir_ + "/" + c.product->data;
    ASSERT_EQ(0, mkdir(pictures.c_str(), 0700));
    const HostRun run = Host(*c.product, script, "--png '" + pictures + "'");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("DrvDocumentPropertySheets answered 1, result 1\nmode returned\n"), std::string::npos);
    // No page beyond the model's.
    const HostRun more = Host(*c.product, "page " + std::to_string(c.pages.size() + 1) + "\n", "");
    EXPECT_EQ(more.status, 1) << more.out;
    for (const std::string& s : c.settings) EXPECT_NE(run.out.find(s + "\n"), std::string::npos) << s;
    for (const std::string& id : c.absent) EXPECT_EQ(run.out.find("\n" + id + " "), std::string::npos) << id;
    for (size_t n = 1; n <= c.pages.size(); ++n) ExpectDrawn(pictures + "/page-" + std::to_string(n) + ".png");
  }
}

// The device sheets: the colour model's page 501, the mono model's page
// 3580 (the job owner's profiles), whose profile dialog 3520 opens once
// the user is asked who prints.  On page 501 the job owner method decides
// which texts the two fields take, and each label names its field's text
// or goes with it; what is typed there is the printer's, read back by the
// next sheet, and a text the field cannot take is explained, not lost.
TEST_F(UiHostProducts, EachModelsDeviceSheetShowsItsPage) {
  const HostRun colour = Host(kColour,
                              "dump\nexpect visible 1343 no\nexpect visible 1299 no\nexpect visible 1300 no\n"
                              "check 3484\nselect 1061 \"Account\"\nexpect visible 1343 yes\n"
                              "expect visible 1347 no\nexpect visible 1300 no\nselect 1061 \"Profile\"\n"
                              "expect text 1299 \"Ow&ner name:\"\nexpect text 1300 \"&Code:\"\n"
                              "type 1343 \"JoBloggs\"\ntype 1347 \"4711\"\npress ok\nexpect result ok\n",
                              "--device --admin");
  EXPECT_EQ(colour.status, 0) << colour.err << colour.out;
  EXPECT_EQ(colour.out.find("\n3581 "), std::string::npos) << colour.out;
  const HostRun again = Host(kColour,
                             "expect selection 1061 \"Profile\"\nexpect text 1343 \"JoBloggs\"\n"
                             "expect text 1347 \"4711\"\ntype 1343 \" X\"\npress ok\nexpect page 1\n"
                             "expect text 1343 \" XJoBloggs\"\npress cancel\n",
                             "--device --admin");
  EXPECT_EQ(again.status, 0) << again.err << again.out;
  EXPECT_NE(again.out.find("box \"Use letters and digits only, without spaces or other signs.\" answered"),
            std::string::npos)
      << again.out;
  const std::string profiles = dir_ + "/profiles";
  ASSERT_EQ(0, mkdir(profiles.c_str(), 0700));
  // The profile dialog: the account code waits for the account, the
  // log-on name needs no text typed, and a method that names the owner
  // asks for the name before OK, unless the details are asked when
  // printing.
  const HostRun mono = Host(kMono,
                            "expect visible 3581 yes\nexpect enabled 3581 no\ncheck 3484\nexpect enabled 3581 yes\n"
                            "click 3581\ninside dialog 3520\nexpect checked 3524 yes\nexpect visible 1343 no\n"
                            "expect visible 1299 no\nexpect enabled 3532 no\ntype 3531 \"ACC1\"\n"
                            "expect enabled 3532 yes\ntype 3532 \"77\"\nrender profiles.png\nclick 1092\nend\n"
                            "expect dialog 3520 1\npress ok\nexpect result ok\n",
                            "--device --admin --png '" + profiles + "'");
  EXPECT_EQ(mono.status, 0) << mono.err << mono.out;
  EXPECT_NE(mono.out.find("dialog 3520 opened\n"), std::string::npos) << mono.out;
  ExpectDrawn(profiles + "/profiles.png");
  const HostRun kept = Host(kMono,
                            "click 3581\ninside dialog 3520\nexpect text 3531 \"ACC1\"\nexpect text 3532 \"77\"\n"
                            "select 1061 \"Profile\"\nexpect visible 1343 yes\nclick 1092\n"
                            "expect box \"Enter a user name.\" 1\ncheck 3521\nexpect checked 3524 no\nclick 1092\nend\n"
                            "expect dialog 3520 1\npress cancel\n",
                            "--device --admin");
  EXPECT_EQ(kept.status, 0) << kept.err << kept.out;
}

// Each model's saved settings start with its defaults: the sheet opens on
// that entry, and picking it again after a change puts the defaults back.
// The save dialog offers a preset neither its name nor its comment, and a
// user's entry both of its own.
TEST_F(UiHostProducts, TheSavedSettingsStartFromTheDefaultsAndSaveUnderTheirOwnComment) {
  const std::string script =
      "expect selection 1013 #0\n"
      "click 1355\ninside dialog 929\nexpect text 1698 \"\"\nexpect text 1700 \"\"\n"
      "type 1698 \"Letters\"\ntype 1700 \"Two copies\"\nclick 1092\nend\n"
      "click 1355\ninside dialog 929\nexpect text 1698 \"Letters\"\nexpect text 1700 \"Two copies\"\n"
      "click 1091\nend\n"
      "select 1012 \"Long edge\"\nselect 1013 #1\n"
      "press ok\nexpect result ok\nexpect setting 16 1\nexpect setting 442 1\n";
  for (const Product* p : {&kColour, &kMono, &kMonoFax}) {
    const HostRun run = Host(*p, script, "");
    EXPECT_EQ(run.status, 0) << p->printer << ": " << run.err << run.out;
  }
}

// The pictures of the colour printer's sheets, and of the mono printers'
// document sheets' pages, in doc/sheets are the build's own: the picture
// scripts draw every page and (for the colour printer) every dialog a
// button opens, and each picture drawn is the committed one, pixel for
// pixel; a picture committed that no script draws any more fails too.  VOR_WRITE_SHEETS=1
// writes the build's pictures over the committed ones instead, and drops
// those no script draws.
TEST_F(UiHostProducts, TheCommittedSheetPicturesAreTheBuildsOwn) {
  const bool writing = std::getenv("VOR_WRITE_SHEETS") != nullptr;
  const std::string refresh =
      "; if the change is meant, refresh the pictures with VOR_WRITE_SHEETS=1 tools/uihost/uihost_sheet_test "
      "--gtest_filter='*CommittedSheetPictures*' in the build folder and look at each";
  std::vector<std::string> drawn;
  struct Sheet {
    const Product* product;
    std::string script, options;
  };
  for (const auto& [product, script, options] :
       {Sheet{&kColour, "document.txt", ""}, Sheet{&kColour, "device.txt", "--device --admin"},
        Sheet{&kMono, "mono3100-document.txt", ""}, Sheet{&kMonoFax, "mono3150-document.txt", ""}}) {
    SCOPED_TRACE(script);
    const std::string pictures = dir_ + "/" + script + ".png";
    ASSERT_EQ(0, mkdir(pictures.c_str(), 0700));
    const HostRun run =
        Host(*product, Slurp(std::string(SHEET_SCRIPTS) + "/" + script), options + " --png '" + pictures + "'");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    std::istringstream record(run.out);
    for (std::string line; std::getline(record, line);) {
      if (line.rfind("render ", 0) != 0) continue;
      const std::string name = line.substr(7), built = pictures + "/" + name,
                        committed = std::string(SHEET_PICTURES) + "/" + name;
      drawn.push_back(name);
      if (writing) {
        std::ofstream(committed, std::ios::binary) << Slurp(built);
        continue;
      }
      int w = 0, h = 0, cw = 0, ch = 0;
      const std::vector<uint32_t> mine = UI_ReadPng(built, &w, &h), theirs = UI_ReadPng(committed, &cw, &ch);
      ASSERT_FALSE(mine.empty()) << built;
      if (theirs.empty()) {
        ADD_FAILURE() << "doc/sheets/" << name << " is not committed" << refresh;
        continue;
      }
      size_t differ = 0;
      for (size_t n = 0; n < mine.size() && mine.size() == theirs.size(); ++n) differ += mine[n] != theirs[n] ? 1 : 0;
      EXPECT_TRUE(w == cw && h == ch && differ == 0)
          << "doc/sheets/" << name << " (" << cw << " x " << ch << ") is not what the build draws (" << w << " x " << h
          << ", " << differ << " pixels differ)" << refresh;
    }
  }
  EXPECT_GT(drawn.size(), 10u);
  std::vector<std::string> committed;
  for (const auto& file : std::filesystem::directory_iterator(SHEET_PICTURES))
    if (file.path().extension() == ".png") committed.push_back(file.path().filename().string());
  std::sort(drawn.begin(), drawn.end());
  std::sort(committed.begin(), committed.end());
  // Writing them anew drops the pictures no script draws any more.
  for (const std::string& name : committed)
    if (writing && !std::binary_search(drawn.begin(), drawn.end(), name))
      std::filesystem::remove(std::string(SHEET_PICTURES) + "/" + name);
  if (writing) return;
  EXPECT_EQ(committed, drawn) << "doc/sheets holds other pictures than the scripts draw" << refresh;
}

}  // namespace

namespace {

// The pictures of the sheets follow their settings: two renderings, before
// and after a change that leaves the controls beside them alone, read back
// with libpng, differ in the pictures' place and there only.  The main
// page's pictures of the lists' values turn with the orientation chosen on
// the layout page (all in one column: the change's box is narrow); the
// colour sample follows the balance of images (its trackbar stands below
// the sample); the layout page's illustration follows the orientation.
// The sample and the illustration are drawings of sheets: a white run of a
// sheet's width.
TEST_F(UiHostProducts, ThePicturesFollowTheirSettings) {
  struct Case {
    const Product* product;
    const char* before;  // steps up to the first rendering, a.png
    const char* change;  // steps from there to the second, b.png
    double left, top, right, bottom;  // where the picture stands, in parts of the rendering (the tab
                                      // strip's focus may move outside it)
    bool narrow;  // every pixel changed there stands in one column, an eighth of the width at most
    int sheet;    // a row of the second rendering there holds a white run this long: a drawn sheet
  };
  const char* const landscape = "page 3\nselect 1355 \"Landscape\"\npage 1\n";
  // Both renderings are made after a visit to the layout page, so the focus
  // stands on the tabs in both.
  const std::string pick = "select 1012 \"Long edge\"\npage 3\npage 1\nrender a.png\n";
  const Case cases[] = {
      {&kColour, pick.c_str(), landscape, 0, 0.15, 1, 1, true, 0},
      {&kMono, pick.c_str(), landscape, 0, 0.15, 1, 1, true, 0},
      {&kColour, "page 2\nclick 1087\ninside dialog 0\nselect 1098 \"Images\"\nrender a.png\n",
       "key 1097 pagedown\nkey 1097 pagedown\n", 0.5, 0, 1, 0.4, false, 40},
      {&kColour, "page 3\nrender a.png\n", "select 1355 \"Landscape\"\n", 0.7, 0, 1, 0.4, false, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + c.change);
    const std::string pictures = dir_ + "/follow";
    std::system(("rm -rf '" + pictures + "'").c_str());
    ASSERT_EQ(0, mkdir(pictures.c_str(), 0700));
    const std::string inside = std::string(c.before).find("inside") != std::string::npos ? "end\n" : "";
    const HostRun run = Host(*c.product, std::string(c.before) + c.change + "render b.png\n" + inside + "press cancel\n",
                             "--png '" + pictures + "'");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<uint32_t> a = UI_ReadPng(pictures + "/a.png", &w, &h), b = UI_ReadPng(pictures + "/b.png", &w2, &h2);
    ASSERT_TRUE(!a.empty() && w == w2 && h == h2);
    size_t inPlace = 0;
    int minX = w, maxX = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (a[static_cast<size_t>(y) * w + x] == b[static_cast<size_t>(y) * w + x]) continue;
        if (x < c.left * w || x >= c.right * w || y < c.top * h || y >= c.bottom * h) continue;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        ++inPlace;
      }
    EXPECT_GT(inPlace, 40u);
    int longest = 0;
    for (int y = static_cast<int>(c.top * h); y < static_cast<int>(c.bottom * h); ++y)
      for (int x = static_cast<int>(c.left * w), run = 0; x < static_cast<int>(c.right * w); ++x) {
        run = (b[static_cast<size_t>(y) * w + x] & 0xFFFFFF) == 0xFFFFFF ? run + 1 : 0;
        longest = std::max(longest, run);
      }
    EXPECT_GE(longest, c.sheet);
    if (c.narrow) {
      EXPECT_LE(maxX - minX, w / 8) << minX << " to " << maxX;
    }
  }
}

// The colour model's rules as a user meets them: an envelope prints on one
// side, stapling needs the finisher; the sheet's conflict box names both
// settings, OK takes the change and the other setting follows.
TEST_F(UiHostProducts, TheColourModelsRulesAskAndTheOtherSettingFollows) {
  struct Case {
    const char* script;
    const char* box;
    std::vector<std::string> settings;
  };
  const Case cases[] = {
      {"select 1012 \"Long edge\"\nclick 3855\ninside dialog 3731\nanswer box ok\nselect 1006 \"Envelope DL\"\n"
       "click 1092\nend\n",
       "Changing Paper size to Envelope DL also changes Two-sided printing: Long edge to Two-sided printing: Off.",
       {"setting 8 dma 8 24", "setting 16 dma 16 1"}},
      {"click 3855\ninside dialog 3731\nclick 2832\ninside dialog 3460\nanswer box ok\n"
       "select 3462 \"Staple top left\"\nclick 1092\nend\nclick 1092\nend\n",
       "Changing Finishing to Staple top left also changes Finisher: Not installed to Finisher: Installed.",
       {"setting 438 dma 438 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    const HostRun run = Host(kColour, std::string(c.script) + "press ok\nexpect result ok\n", "");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find(std::string("box \"") + c.box), std::string::npos) << run.out;
    for (const std::string& s : c.settings) EXPECT_NE(run.out.find(s + "\n"), std::string::npos) << s;
  }
}

}  // namespace

namespace {

std::u16string Wide(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// The fonts dialog of the support page offers the model's choices, and
// what is picked there comes back in the mode, the TrueType choice in the
// device mode's own field too.
TEST_F(UiHostProducts, TheFontsDialogOffersTheModelsChoicesAndTheyComeBack) {
  for (const Product* p : {&kColour, &kMono}) {
    SCOPED_TRACE(p->printer);
    const HostRun run = Host(*p,
                             "page 5\nclick 3311\ninside dialog 869\nexpect checked 1035 yes\n"
                             "expect checked 3140 no\nexpect selection 871 \"Characters used\"\n"
                             "expect selection 1390 \"Automatic\"\nexpect text 872 \"Bitmap&s up to:\"\n"
                             "check 1037\ncheck 3140\nselect 871 \"Whole font\"\nselect 1390 \"100 pixels\"\n"
                             "click 1092\nend\npress ok\nexpect result ok\nexpect setting 292 2\n"
                             "expect setting 1335 1\nexpect setting 384 1\nexpect setting 385 100\n"
                             "expect setting 17 3\n",
                             "");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
  }
}

// The mono models' colour page (the monochrome form) and fax page run
// their pages' procedures: their controls show the model's settings, and
// what the user picks there comes back in the mode.  Each fax radio reads
// the name of the model's option it sets (the model read in process, the
// page through the script).  The printer's fax kit lets the phone book
// open; the page's Defaults, live only while the job is sent as a fax,
// puts the page's choices back.
TEST_F(UiHostProducts, TheMonochromeColourAndFaxPagesAreBound) {
  const std::pair<DDMID, std::vector<int>> radios[] = {{1803, {6001, 6002, 6003, 6004}}, {1860, {6006, 6007, 6008}}};
  for (const Product* p : {&kMono, &kMonoFax}) {
    SCOPED_TRACE(p->printer);
    std::string names;
    HANDLE printer = 0;
    DDD_MODEL* model = nullptr;
    DRV_PRINTER_SETTINGS settings{};
    OpenModel(*p, &printer, &model, &settings);
    if (HasFatalFailure()) return;
    for (const auto& [id, controls] : radios) {
      DDD_OPTION_LIST* list = ddd_BuildOptionList(nullptr, model, id, nullptr);
      ASSERT_NE(nullptr, list) << id;
      EXPECT_EQ(controls.size(), list->count) << id;
      for (size_t n = 0; n < controls.size() && n < list->count; ++n) {
        const std::u16string name = list->entries[n].name != nullptr ? list->entries[n].name : u"";
        names += "expect text " + std::to_string(controls[n]) + " \"" + std::string(name.begin(), name.end()) + "\"\n";
      }
      ddd_ListFree(list);
    }
    ddd_ClosePrinterModel(model);
    ClosePrinter(printer);
    const HostRun run = Host(*p,
                             "page 2\nexpect selection 1080 \"Off\"\nexpect selection 1098 #0\nselect 1080 \"Common\"\n"
                             "page 6\nexpect text 6000 \"Fax resolution:\"\nexpect text 6005 \"Fax cover sheet:\"\n" +
                                 names +
                                 "expect checked 6001 yes\nexpect checked 6006 yes\n"
                                 "expect enabled 6010 yes\nexpect enabled 1090 no\n"
                                 "page 1\nselect 1699 \"Fax\"\npage 6\nexpect enabled 1090 yes\n"
                                 "click 6004\nclick 6008\nclick 6009\nclick 1090\n"
                                 "expect checked 6001 yes\nexpect checked 6006 yes\nexpect checked 6009 no\n"
                                 "click 6002\npress ok\nexpect result ok\nexpect setting 271 1\nexpect setting 334 5\n",
                             "");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
  }
}

// The device sheet shows the device-options page after the device page,
// and the device page opens the font substitution table; both keep what
// an administrator chose.  The options page lists the model's trays, and
// the paper lists beside them show the tray picked.  Without the right to
// change the printer the sheet opens with its controls disabled, the
// table readable.
TEST_F(UiHostProducts, TheDeviceSheetShowsItsOptionsPageAndTheFontTable) {
  for (const Product* p : {&kColour, &kMono}) {
    SCOPED_TRACE(p->printer);
    const HostRun chosen = Host(*p,
                                "expect text 1301 \"Stamp l&ock:\"\nexpect text 3482 \"Colour prin&ting:\"\n"
                                "click 1066\ninside dialog 513\nexpect selection 1268 \"(no substitute)\"\n"
                                "select 1268 \"Courier\"\nclick 1307\nend\n"
                                "page 2\nexpect page 2\nexpect text 3741 \"Memory:\"\nselect 1046 #1\n"
                                "select 3742 \"Not installed\"\nexpect selection 1739 \"Tray 1\"\n"
                                "select 1739 \"Manual feed\"\nselect 1743 \"Letter\"\nselect 1744 \"Landscape\"\n"
                                "select 1739 \"Tray 2\"\nexpect selection 1743 \"A4\"\nselect 1741 \"Labels\"\n"
                                "press ok\nexpect result ok\n",
                                "--device --admin");
    ASSERT_EQ(chosen.status, 0) << chosen.err << chosen.out;
    EXPECT_NE(chosen.out.find("dialog 513 ended 1307\n"), std::string::npos) << chosen.out;
    const HostRun admin = Host(*p,
                               "click 1066\ninside dialog 513\nexpect selection 1268 \"Courier\"\nclick 1307\nend\n"
                               "page 2\nselect 1046 #1\nexpect selection 3742 \"Not installed\"\n"
                               "select 1739 \"Manual feed\"\nexpect selection 1743 \"Letter\"\n"
                               "expect selection 1744 \"Landscape\"\nexpect selection 1741 \"Plain paper\"\n"
                               "select 1739 \"Tray 2\"\nexpect selection 1741 \"Labels\"\npress ok\n"
                               "expect result ok\n",
                               "--device --admin");
    EXPECT_EQ(admin.status, 0) << admin.err << admin.out;
    // Opened by a user who may only print: seen, not changed.
    STO_Reset();
    ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(Wide(p->printer).c_str(), STO_UserId(), PRINTER_ACCESS_USE));
    ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(Wide(p->printer).c_str(), 0, PRINTER_ACCESS_USE));
    STO_Reset();
    const HostRun user = Host(*p,
                              "expect enabled 3483 no\nexpect enabled 1063 no\nexpect enabled 1066 yes\n"
                              "click 1066\ninside dialog 513\nexpect selection 1268 \"Courier\"\n"
                              "expect enabled 1268 no\nclick 1307\nend\npage 2\nexpect enabled 1046 no\n"
                              "expect enabled 3742 no\nexpect enabled 1739 no\nexpect enabled 1743 no\npress ok\nexpect result ok\n",
                              "--device");
    EXPECT_EQ(user.status, 0) << user.err << user.out;
  }
}

}  // namespace

namespace {

// The colour mode the list shows is the one handed back.  A printer its
// administrator set to print black and white only (setting 5202 on the
// device sheet) refuses another mode where it is picked, in a box that
// names both settings, and the list goes back to black and white.
TEST_F(UiHostProducts, TheColourModeShownIsTheColourModeStored) {
  const std::string pick = "select 1615 \"Automatic\"\n";
  const HostRun free = Host(kColour, pick + "expect selection 1615 \"Automatic\"\npress ok\nexpect result ok\n"
                                            "expect setting 270 0\n", "");
  EXPECT_EQ(free.status, 0) << free.err << free.out;
  const HostRun device = Host(kColour, "select 3483 \"Black and white only\"\npress ok\nexpect result ok\n", "--device --admin");
  ASSERT_EQ(device.status, 0) << device.err << device.out;
  const HostRun held = Host(kColour,
                            "expect selection 1615 \"Greyscale\"\nanswer box ok\n" + pick +
                                "expect box \"Colour mode: Automatic cannot be used while the printer's Colour printing "
                                "is Black and white only.\" 1\n"
                                "expect selection 1615 \"Greyscale\"\npress ok\nexpect result ok\nexpect setting 270 1\n",
                            "");
  EXPECT_EQ(held.status, 0) << held.err << held.out;
}

}  // namespace

namespace {

// The layout page's orientation and pages on a sheet, kept as the user's
// defaults, are what the next sheet opens with, on every model and with no
// box: the count stays two in landscape, as the job prints it.  The main
// page holds no list of its own for either.
TEST_F(UiHostProducts, TheLayoutPagesChoicesKeepWhenTheSheetOpensAgain) {
  const std::string kept = "expect setting 295 2\nexpect setting 7 2\n";
  for (const Product* p : {&kColour, &kMono, &kMonoFax}) {
    SCOPED_TRACE(p->printer);
    const HostRun chosen = Host(*p,
                                "page 3\nselect 1355 \"Landscape\"\nselect 1351 \"2\"\npage 1\npress ok\n"
                                "expect result ok\n" + kept,
                                "--defaults");
    ASSERT_EQ(chosen.status, 0) << chosen.err << chosen.out;
    const std::string main = p == &kColour ? "expect visible 1018 no\nexpect visible 1019 no\n" : "";
    const HostRun again = Host(*p,
                               main + "page 3\nexpect selection 1355 \"Landscape\"\nexpect selection 1351 \"2\"\n"
                                      "press ok\nexpect result ok\n" + kept,
                               "");
    EXPECT_EQ(again.status, 0) << again.err << again.out;
    for (const HostRun* run : {&chosen, &again}) EXPECT_EQ(run->out.find("box \""), std::string::npos) << run->out;
  }
}


// Switched to inches, a length dialog shows its fields, their units and
// ranges in inches, reads what is typed as inches and stores the same
// tenths of a millimetre a millimetre entry gives; switched back, the
// fields show the stored value in millimetres again.
TEST_F(UiHostProducts, LengthsSwitchedToInchesAreShownTypedAndStoredInInches) {
  // Focus the field (leaving the last one commits it first), then clear
  // it from its end and type.
  auto retype = [](const char* id, const char* text) {
    return std::string("type ") + id + " \"\b\"\nkey " + id + " end\ntype " + id + " \"" + std::string(8, '\b') + text +
           "\"\n";
  };
  const std::string customSize =
      "expect text 3795 \"Width (90.0 - 304.8 mm):\"\nclick 3805\nexpect text 3791 \"8.27\"\nexpect text 3792 \"11.69\"\nexpect text 3797 \"in\"\n"
      "expect text 3798 \"in\"\nexpect text 3795 \"Width (3.54 - 12.00 in):\"\n" + retype("3791", "8.5") +
      retype("3792", "11") + "click 3804\nexpect text 3791 \"215.9\"\nexpect text 3792 \"279.4\"\n"
      "expect text 3797 \"mm\"\nclick 1092\nend\n";
  const std::string paperHandling = "page 3\nclick 1354\ninside dialog 0\n";
  struct Case {
    const char* what;
    const Product* product;
    std::string script;
    std::vector<std::string> settings;
  };
  const Case cases[] = {
      {"custom size from the paper dialog", &kColour,
       "click 3855\ninside dialog 3731\nclick 1816\ninside dialog 3790\n" + customSize + "click 1092\nend\n",
       {"setting 1863 dma 555 2159", "setting 1864 dma 556 2794"}},
      {"custom size from the main page", &kMono, "click 1816\ninside dialog 3790\n" + customSize,
       {"setting 1863 dma 555 2159", "setting 1864 dma 556 2794"}},
      // Only looked at in inches, A4 stays A4: 8.27 x 11.69 in read back
      // would be 210.1 x 296.9 mm.
      {"custom size looked at in inches", &kMono, "click 1816\ninside dialog 3790\nclick 3805\nclick 1092\nend\n",
       {"setting 1863 dma 555 2100", "setting 1864 dma 556 2970"}},
      // The shift unit is a setting of its own: it keeps the shifts in
      // inches when the user comes back to the tab.
      {"image shifts", &kColour,
       paperHandling + "select 12320 #1\nselect 1648 \"Shift\"\nclick 2786\nexpect text 2776 \"in\"\n"
           "expect text 2780 \"in\"\nexpect text 2774 \"0.00\"\nexpect text 2773 \"Hori&zontal shift (-1.97 - 1.97 in):\"\n" +
           retype("2774", "0.5") + retype("2778", "-0.25") + "select 12320 #0\nselect 12320 #1\n"
           "expect text 2774 \"0.50\"\nexpect text 2778 \"-0.25\"\nclick 2787\nexpect text 2774 \"12.7\"\n"
           "expect text 2778 \"-6.4\"\nexpect text 2776 \"mm\"\nclick 1\nend\n",
       {"setting 460 dma 4107 127", "setting 461 dma 4108 -64"}},
      {"paper margins", &kColour,
       paperHandling + "select 12320 #2\ncheck 1658\nclick 1690\nexpect text 1668 \"in\"\nexpect text 1666 \"0.18\"\n" +
           retype("1666", "0.25") + retype("1676", "0.5") + "click 1674\nexpect text 1666 \"6.4\"\n"
           "expect text 1676 \"12.7\"\nexpect text 1668 \"mm\"\nclick 1\nend\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HostRun run = Host(*c.product, c.script + "press ok\nexpect result ok\n", "");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.out.find("box \""), std::string::npos) << run.out;
    for (const std::string& s : c.settings) EXPECT_NE(run.out.find(s + "\n"), std::string::npos) << s << run.out;
  }
}

}  // namespace

namespace {

// The margins every paper of a product model is checked against when its
// document sheet opens fit the model's own defaults: the user size a model
// ships unset (0 x 0) is no misfit, so no box tells the user at every open
// that its margins go back to their default.  In process: the host does
// not record a box shown before its script runs.
TEST_F(UiHostProducts, EachModelsDefaultsFitItsOwnMargins) {
  for (const Product* p : {&kColour, &kMono, &kMonoFax}) {
    SCOPED_TRACE(p->printer);
    const std::string file = dir_ + "/defaults.bin";
    const HostRun run = Host(*p, "", "--call --fmode 2 --save-mode '" + file + "'");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::string bytes = Slurp(file);
    std::vector<uint8_t> mode(kDevmodeFullSize, 0);
    std::memcpy(mode.data(), bytes.data(), std::min(bytes.size(), mode.size()));
    HANDLE printer = 0;
    DDD_MODEL* model = nullptr;
    DRV_PRINTER_SETTINGS settings{};
    OpenModel(*p, &printer, &model, &settings);
    if (HasFatalFailure()) return;
    auto* devmode = reinterpret_cast<DRV_DEVMODE*>(mode.data());
    uint16_t misfits[kUtlMisfitSlots] = {};
    const uint8_t store = static_cast<uint8_t>(dma_GetValueAsInt(devmode, &settings, 463, DMA_TYPE_BYTE));
    EXPECT_EQ(1, UTL_FindMisfitPapers(printer, devmode, &settings, model, store, misfits));
    for (const uint16_t paper : misfits) EXPECT_EQ(0, paper);
    ddd_ClosePrinterModel(model);
    ClosePrinter(printer);
  }
}

}  // namespace

namespace {

// Job handling in the output dialog (3490): each choice that needs the
// hard disk asks in a sentence that names the setting and both of its
// values, and OK keeps the choice the list shows.
TEST_F(UiHostProducts, JobHandlingAsksInASentenceAndKeepsWhatTheListShows) {
  const std::pair<const char*, int> choices[] = {{"Hold in printer", 2}, {"Proof", 3}, {"Private job", 5}};
  for (const auto& [choice, value] : choices) {
    SCOPED_TRACE(choice);
    const std::string pick = choice;
    const HostRun run = Host(kColour,
                             "click 3855\ninside dialog 3731\nclick 1008\ninside dialog 3490\nanswer box ok\n"
                             "select 3492 \"" + pick + "\"\nexpect box \"Changing Job handling to " + pick +
                                 " also changes Hard disk: Off to Hard disk: On. Continue?\" 1\n"
                                 "expect selection 3492 \"" + pick + "\"\nclick 1092\nend\nclick 1092\nend\n"
                                 "press ok\nexpect result ok\nexpect setting 453 " + std::to_string(value) + "\n",
                             "");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
  }
}

}  // namespace

// The sheet fixture ships an output mode (0) none of its options has: the
// box at the sheet's open says so in words, never a bare number.
TEST_F(UiHostSheets, AValueWithoutAnOptionIsNamedInWords) {
  const HostRun run = Host("press ok\nexpect result ok\n", "");
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(std::string::npos, run.out.find("box \"Output mode: the value 0, which is none of its options. The mode "
                                            "goes back to its default.\" answered 1\n"))
      << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("Output mode: 0")) << run.out;
}

// The sheet fixture's "Secure" job handling, whose rule asks with the
// other setting it involves (no layout option): the box asks in a
// sentence, OK keeps the choice and Cancel the old one, each as the list
// shows it.  It used to be refused without a box.
TEST_F(UiHostSheets, SecureJobHandlingAsksAndKeepsTheAnswer) {
  const std::pair<const char*, const char*> answers[] = {{"ok", "Secure"}, {"cancel", "Normal"}};
  for (const auto& [answer, shown] : answers) {
    SCOPED_TRACE(answer);
    const HostRun run = Host("click 3855\ninside dialog 3731\nclick 1008\ninside dialog 3490\nanswer box " +
                                 std::string(answer) + "\nselect 3492 \"Secure\"\nexpect box \"Changing Job handling "
                                 "to Secure also changes Finisher: Installed. Continue?\" " +
                                 (std::string(answer) == "ok" ? "1" : "2") + "\nexpect selection 3492 \"" +
                                 shown + "\"\nclick 1092\nend\nclick 1092\nend\npress ok\nexpect result ok\n"
                                 "expect setting 453 " + (std::string(shown) == "Secure" ? "5" : "0") + "\n",
                             "");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
  }
}

// The sheet fixture's job handling choices that its rules refuse outright:
// the box says the choice stays unmade, and the list and the mode agree.
TEST_F(UiHostSheets, ARefusedJobHandlingSaysItStaysAsItWas) {
  const std::pair<const char*, const char*> cases[] = {
      {"Overlay", "Job handling cannot be set to Overlay with the other settings, so it stays as it was."},
      {"Archive", "Job handling Archive cannot be chosen with the other settings, so it stays as it was."},
  };
  for (const auto& [choice, box] : cases) {
    SCOPED_TRACE(choice);
    const HostRun run = Host("click 3855\ninside dialog 3731\nclick 1008\ninside dialog 3490\nanswer box ok\n"
                             "select 3492 \"" + std::string(choice) + "\"\nexpect box \"" + box +
                                 "\" 1\nexpect selection 3492 \"Normal\"\nclick 1092\nend\nclick 1092\nend\n"
                                 "press ok\nexpect result ok\nexpect setting 453 0\n",
                             "");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
  }
}

namespace {

// A product model names the kind of its range features' option lists:
// the scale and the zoom (three options: lowest, highest, normal) and the
// margins are ranges from the first option to the second, where the
// options alone read as a list of three values that no typed number other
// than those could match; a feature the data file says nothing of (the
// colour mode) keeps kind 0 for the engine to guess.  In process: the kind
// is the settings model's answer, which no script prints.
// The stamp dialogs of each product model mean what they show: the
// picture's size in percent, its named sizes moving field and slider; the
// new text stamp's position grid on its stored centre, every button
// writing its own place; and the stamp printing dialog listing its six
// texts with their choice, each text's position following the text
// chosen, its colour, size, bold and italic lists holding what their
// labels name.  OK hands back what was picked, the positions as the
// alignment codes the print reads (top left 0x101, bottom centre 0x203).
TEST_F(UiHostProducts, TheStampDialogsHoldTheirChoicesAndWriteWhatIsPicked) {
  const std::string script =
      "page 4\nclick 1357\ninside dialog 526\n"
      "expect text 1484 \"100\"\nexpect selection 1478 #100\nexpect selection 1485 \"Actual size\"\n"
      "select 1485 \"Double size\"\nexpect text 1484 \"200\"\nexpect selection 1478 #200\nclick 1091\nend\n"
      "click 1358\ninside dialog 525\n"
      "expect checked 1441 yes\nexpect checked 1435 yes\nexpect checked 1436 no\n"
      "click 1445\nclick 1373\nclick 1408\nend\nexpect dialog 525 1\n"
      "click 1091\ninside dialog 536\n"
      "expect selection 1578 \"User name\tOff\t\"\nexpect text 1586 \"Text colour:\"\nexpect text 1587 \"Black\"\n"
      "expect selection 1583 \"10 pt\"\nexpect checked 1584 no\nexpect checked 1585 no\n"
      "select 1578 \"Document name\tOff\t\"\nexpect checked 1603 yes\nclick 1607\n"
      "select 1578 #0\nexpect checked 1603 yes\nselect 1578 #2\nexpect checked 1607 yes\n"
      "select 1587 \"Red\"\nselect 1583 \"16 pt\"\ncheck 1584\nclick 1092\nend\nexpect dialog 536 1\n"
      "press ok\nexpect result ok\n";
  const std::string settings =
      "expect setting 303 771\nexpect setting 302 1\nexpect setting 351 257\nexpect setting 353 515\n"
      "expect setting 373 255\nexpect setting 359 16\nexpect setting 360 700\n";
  for (const Product* p : {&kColour, &kMono}) {
    SCOPED_TRACE(p->printer);
    const HostRun run = Host(*p, script + settings, "");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
  }
}

TEST_F(UiHostProducts, TheModelNamesItsRangesKind) {
  for (const Product* p : {&kColour, &kMono}) {
    SCOPED_TRACE(p->printer);
    STO_Reset();
    HANDLE printer = 0;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    ASSERT_TRUE(OpenPrinterW(Wide(p->printer).data(), &printer, &defaults));
    DDD_MODEL* model = ddd_OpenPrinterModel(printer);
    ASSERT_NE(nullptr, model);
    const std::pair<DDMID, std::pair<uint16_t, std::pair<int32_t, int32_t>>> cases[] = {
        {11, {4, {25, 400}}},  {263, {4, {25, 400}}},   {1825, {4, {0, 300}}},
        {274, {4, {-50, 50}}}, {1856, {4, {100, 4000}}}, {270, {0, {0, 0}}}};
    for (const auto& [id, expected] : cases) {
      SCOPED_TRACE(id);
      DDD_OPTION_LIST* list = ddd_BuildOptionList(nullptr, model, id, nullptr);
      ASSERT_NE(nullptr, list);
      EXPECT_EQ(expected.first, list->kind);
      if (expected.first == 4) {
        ASSERT_GE(list->count, 2u);
        EXPECT_EQ(expected.second.first, ddd_VariantToInt(list->valueType, &list->entries[0].value));
        EXPECT_EQ(expected.second.second, ddd_VariantToInt(list->valueType, &list->entries[1].value));
      }
      ddd_ListFree(list);
    }
    ddd_ClosePrinterModel(model);
    ClosePrinter(printer);
  }
}

}  // namespace

namespace {

// The Layout page's zoom field: without "zoom by percentage" it shows the
// scale the paper pair gives and takes no typing (a number typed there
// used to be written over at the next refresh, unseen); ticked, a zoom
// inside the model's range is kept through OK.
TEST_F(UiHostProducts, TheZoomFieldKeepsWhatIsTypedOrTakesNone) {
  const std::string clear(4, '\b');
  for (const Product* p : {&kColour, &kMono}) {
    SCOPED_TRACE(p->printer);
    const HostRun run = Host(*p,
                             "page 3\nexpect enabled 1010 no\nexpect text 1010 \"100\"\ncheck 1184\n"
                             "expect enabled 1010 yes\nkey 1010 end\ntype 1010 \"" + clear +
                                 "250\"\nclick 1355\npage 1\npage 3\nexpect text 1010 \"250\"\npress ok\n"
                                 "expect result ok\nexpect setting 1281 1\nexpect setting 263 250\n",
                             "");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.out.find("box \""), std::string::npos) << run.out;
  }
}

// Every numeric range a product model's pages show: a typed value outside
// it is refused with a box naming the setting and its bounds, the field
// goes back to what is stored and the mode keeps it; a value inside (a
// negative balance) is kept.
TEST_F(UiHostProducts, ATypedValueOutsideTheModelsRangeIsRefusedWithABox) {
  const std::string clear(9, '\b');
  const std::string bmp = UI_WriteBmpFile(dir_, UI_Bmp24(4, 4, 3780, [](int32_t, int32_t) { return 0u; }));
  ASSERT_FALSE(bmp.empty());
  struct Case {
    const char* what;
    std::string steps;  // types the value and leaves the field
    std::string shown;  // the field's text afterwards
    std::string box;
    std::string kept;  // the setting as the mode returns it
  };
  for (const Product* p : {&kColour, &kMono}) {
    // The balances are in a dialog of the colour model's colour page and
    // on the mono models' page itself.
    const bool colour = p == &kColour;
    const std::string open = colour ? "page 2\nclick 1087\ninside dialog 0\n" : "page 2\n";
    const std::string close = colour ? "click 1\nend\n" : "";
    const Case cases[] = {
        {"copies", "key 1011 end\ntype 1011 \"" + clear + "0\"\nclick 1013\n", "expect text 1011 \"1\"\n",
         "Copies: the value must lie between 1 and 999.", "12 1"},
        {"zoom", "page 3\ncheck 1184\nkey 1010 end\ntype 1010 \"" + clear + "994\"\nclick 1355\n",
         "expect text 1010 \"100\"\n", "Zoom: the value must lie between 25 and 400.", "263 100"},
        {"brightness", open + "key 1094 end\ntype 1094 \"" + clear + "99\"\nclick 1103\n",
         "expect text 1094 \"0\"\n" + close, "Brightness: the value must lie between -50 and 50.", "274 0"},
        {"contrast", open + "key 1103 end\ntype 1103 \"" + clear + "-51\"\nclick 1094\n",
         "expect text 1103 \"0\"\n" + close, "Contrast: the value must lie between -50 and 50.", "282 0"},
        {"stamp size", "page 4\nclick 1357\ninside dialog 526\nkey 1472 end\ntype 1472 \"" + clear +
                           "Pic\"\nanswer file \"" + bmp + "\"\nclick 1475\nkey 1484 end\ntype 1484 \"" + clear +
                           "0\"\nclick 1405\n",
         "expect text 1484 \"100\"\nclick 1486\nend\ndouble 1361 \"Pic\"\ninside dialog 526\n"
         "expect text 1484 \"100\"\nclick 1486\nend\n",
         "Stamp picture size: the value must lie between 10 and 400.", ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p->printer) + ": " + c.what);
      const HostRun run = Host(*p, c.steps + "expect box \"" + c.box + "\" 1\n" + c.shown + "press ok\n" +
                                       "expect result ok\n" + (c.kept.empty() ? "" : "expect setting " + c.kept + "\n"),
                               "");
      EXPECT_EQ(run.status, 0) << run.err << run.out;
    }
    // Inside the range, a negative balance is taken as typed.
    const HostRun inside = Host(*p, open + "key 1103 end\ntype 1103 \"" + clear + "-20\"\nclick 1094\n" + close +
                                        "press ok\nexpect result ok\n", "");
    EXPECT_EQ(inside.status, 0) << inside.err << inside.out;
    EXPECT_EQ(inside.out.find("box \""), std::string::npos) << inside.out;
    EXPECT_NE(inside.out.find("setting 282 dma 282 -20\n"), std::string::npos) << inside.out;
  }
}

// A field whose text is refused as the focus leaves it for the OK button
// warns once, not a second time as OK asks the page or dialog to commit:
// the person lands back in the field with the sheet or dialog still open,
// and once the text is mended OK takes it.
TEST_F(UiHostProducts, OkOnARefusedFieldWarnsOnceAndStays) {
  const std::string clear(9, '\b');
  const std::string bmp = UI_WriteBmpFile(dir_, UI_Bmp24(4, 4, 3780, [](int32_t, int32_t) { return 0u; }));
  ASSERT_FALSE(bmp.empty());
  const std::string stamp = "page 4\nclick 1357\ninside dialog 526\nkey 1472 end\ntype 1472 \"" + clear +
                            "Pic\"\nanswer file \"" + bmp + "\"\nclick 1475\n";
  struct Case {
    const char* what;
    const char* options;
    std::string refused;  // types the refused text and presses OK
    int field;
    std::string box;
    std::string mended;  // mends the text and presses OK
    std::string kept;    // a later sheet's steps that show the text kept (the
                         // document sheet's copies come back in its mode)
  };
  const Case cases[] = {
      {"device page owner name", "--device", "check 3484\nselect 1061 \"Account\"\ntype 1343 \"a b\"\npress ok\n", 1343,
       "Use letters and digits only, without spaces or other signs.",
       "expect text 1343 \"a b\"\nkey 1343 end\ntype 1343 \"\b\b\bab\"\npress ok\nexpect result ok\n",
       "expect text 1343 \"ab\"\n"},
      {"copies", "", "key 1011 end\ntype 1011 \"" + clear + "0\"\npress ok\n", 1011,
       "Copies: the value must lie between 1 and 999.",
       "expect text 1011 \"1\"\nkey 1011 end\ntype 1011 \"" + clear + "3\"\npress ok\nexpect result ok\n"
       "expect setting 12 3\n",
       ""},
      {"stamp picture size", "", stamp + "key 1484 end\ntype 1484 \"" + clear + "0\"\nclick 1486\n", 1484,
       "Stamp picture size: the value must lie between 10 and 400.",
       "expect text 1484 \"100\"\nkey 1484 end\ntype 1484 \"" + clear + "50\"\nclick 1486\nend\n"
       "expect dialog 526 1\npress ok\nexpect result ok\n",
       "page 4\ndouble 1361 \"Pic\"\ninside dialog 526\nexpect text 1484 \"50\"\nclick 1486\nend\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string field = std::to_string(c.field);
    const HostRun run = Host(kColour, "answer box ok\n" + c.refused + "expect focus " + field + "\n" + c.mended,
                             c.options);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    const std::string box = "box \"" + c.box + "\" answered 1\n";
    const size_t first = run.out.find(box);
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("box \"", first + box.size()), std::string::npos) << run.out;
    if (c.kept.empty()) continue;
    const HostRun again = Host(kColour, c.kept, c.options);
    EXPECT_EQ(again.status, 0) << again.err << again.out;
  }
}

}  // namespace

namespace {

// The layout page's dialogs as a person reads them, on each model: the
// layout options name the automatic booklet subset by its sheets and
// count the sheets per booklet as a number; a range reads its name, a
// space and the range; the paper handling sheet's binding margin offers
// its edges, and the edge and width chosen come back in the mode.  The
// edge chosen in landscape is the one the next sheet of the user's
// defaults shows, without a word about it: the grid's other variant of
// the same edge prints alike.
TEST_F(UiHostProducts, TheLayoutDialogsShowTheirSettingsAndKeepTheBindingMargin) {
  const std::string clear(4, '\b');
  for (const Product* p : {&kColour, &kMono}) {
    SCOPED_TRACE(p->printer);
    const HostRun chosen =
        Host(*p,
             "page 3\nselect 1355 \"Landscape\"\nclick 1352\ninside dialog 529\n"
             "expect text 1777 \"A booklet subset holds 10 sheets (40 pages).\"\nexpect text 1501 \"0\"\n"
             "expect text 1511 \"Poster overlap (0 - 5 mm):\"\nclick 1091\nend\n"
             "click 1354\ninside dialog 0\nexpect text 1202 \"Front side mar&gin (0 - 30 mm):\"\n"
             "select 1006 \"Top edge\"\nkey 1204 end\ntype 1204 \"" + clear + "12\"\nclick 1010\n"
             "select 12320 #1\nexpect text 2773 \"Hori&zontal shift (-50.0 - 50.0 mm):\"\n"
             "select 12320 #2\nexpect text 1665 \"&Left margin (0.0 - 30.0 mm):\"\nclick 1\nend\n"
             "press ok\nexpect result ok\nexpect setting 267 8\nexpect setting 268 120\nexpect setting 7 2\n",
             "--defaults");
    ASSERT_EQ(chosen.status, 0) << chosen.err << chosen.out;
    const HostRun again = Host(*p,
                               "page 3\nclick 1354\ninside dialog 0\nexpect selection 1006 \"Top edge\"\n"
                               "expect text 1204 \"12\"\nclick 2\nend\npress cancel\n",
                               "--defaults");
    EXPECT_EQ(again.status, 0) << again.err << again.out;
    EXPECT_EQ(again.out.find("Binding margin"), std::string::npos) << again.out;
  }
}

// The colour page's shared list follows the matching method: the vivid
// method's presets, the photo method's intents, none otherwise; each
// list holds its choices, and the one picked comes back in the mode.
TEST_F(UiHostProducts, TheColourPagesSharedListHoldsTheMethodsChoices) {
  const HostRun run = Host(kColour,
                           "page 2\nexpect visible 1224 no\nselect 1093 \"Vivid\"\nexpect visible 1224 yes\n"
                           "expect selection 1224 \"Standard\"\nselect 1093 \"Photo\"\n"
                           "expect selection 1224 \"Automatic\"\nselect 1224 \"Photographic\"\n"
                           "press ok\nexpect result ok\nexpect setting 293 3\nexpect setting 23 2\n"
                           "expect setting 390 0\n",
                           "");
  EXPECT_EQ(run.status, 0) << run.err << run.out;
}

// The colour model's levels page edits the three tones of the ink it
// shows, as steps: a step typed and one taken with the arrows come back in
// the mode as the powers of two the tones keep (light tones in ones,
// middle tones in 256ths), the ink and the switch with them.
TEST_F(UiHostProducts, TheLevelsPageEditsTheChosenInksTonesInSteps) {
  const HostRun run = Host(kColour,
                           "page 2\nclick 1091\ninside dialog 0\nexpect text 2600 \"-4\"\ncheck 1227\n"
                           "select 2606 \"Cyan\"\nkey 2600 end\ntype 2600 \"\b\b2\"\nclick 2601\nspin 2604 2\n"
                           "expect text 2601 \"-2\"\nselect 2606 \"Black\"\nexpect text 2600 \"-4\"\n"
                           "click 1\nend\npress ok\nexpect result ok\nexpect setting 1315 1\nexpect setting 391 0\n"
                           "expect setting 392 32\nexpect setting 393 512\nexpect setting 401 0\n",
                           "");
  EXPECT_EQ(run.status, 0) << run.err << run.out;
}

// The mono models' colour page shows the two balance rows a greyscale
// print has, brightness and contrast, each slider's ends saying which way
// it goes.
TEST_F(UiHostProducts, TheMonochromeBalanceRowsSayWhichWayTheyGo) {
  const HostRun run = Host(kMono,
                           "page 2\nexpect text 1146 \"Darker\"\nexpect text 1147 \"Lighter\"\n"
                           "expect text 1150 \"Softer\"\nexpect text 1151 \"Harder\"\npress cancel\n",
                           "");
  EXPECT_EQ(run.status, 0) << run.err << run.out;
}

}  // namespace

namespace {

// The mono models' fax page: the resolution, cover sheet and report a
// user picks are stored where the job reads them, the part of the mode
// the job's settings file holds (the mode handed back carries its name,
// setting 374, and not the part itself).  vor-uihost shows them read from
// that file; the file is also read here by the settings store's own reader,
// as the print path reads it; and, for the user's defaults, the next sheet
// shows them.
TEST_F(UiHostProducts, TheFaxPagesChoicesAreStored) {
  const std::string pick = "page 6\nclick 6003\nclick 6007\nclick 6009\n";
  for (const Product* p : {&kMono, &kMonoFax}) {
    SCOPED_TRACE(p->printer);
    // The host shows them as the print path reads them, from the file.
    const HostRun run = Host(*p, pick + "press ok\nexpect result ok\n"
                                        "expect setting 1803 2\nexpect setting 1860 1\nexpect setting 1859 1\n", "");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::string tag = "setting 374 dma 374 \"";
    const size_t at = run.out.find(tag);
    ASSERT_NE(std::string::npos, at) << run.out;
    const std::string file = run.out.substr(at + tag.size(), run.out.find('"', at + tag.size()) - at - tag.size());
    ASSERT_FALSE(file.empty()) << run.out;

    HANDLE printer = 0;
    DDD_MODEL* model = nullptr;
    DRV_PRINTER_SETTINGS settings{};
    OpenModel(*p, &printer, &model, &settings);
    if (HasFatalFailure()) return;
    std::vector<uint8_t> mode(kDevmodeFullSize, 0);
    EXPECT_EQ(1, pdb_ReadSettingsFile(printer, model, Wide(file.c_str()).data(), 0, nullptr,
                                      mode.data() + kDevmodePartBOffset, nullptr, nullptr));
    auto* devmode = reinterpret_cast<DRV_DEVMODE*>(mode.data());
    for (const auto& [id, value] : {std::pair<DDMID, uint32_t>{1803, 2}, {1860, 1}, {1859, 1}})
      EXPECT_EQ(value, dma_GetValueAsInt(devmode, &settings, id, DMA_TYPE_USHORT)) << id;
    ddd_ClosePrinterModel(model);
    ClosePrinter(printer);

    // The user's defaults: the next sheet starts from what OK stored.
    EXPECT_EQ(0, Host(*p, pick + "press ok\nexpect result ok\n", "--defaults").status);
    const HostRun next = Host(*p, "page 6\nexpect checked 6003 yes\nexpect checked 6007 yes\nexpect checked 6009 yes\n", "");
    EXPECT_EQ(next.status, 0) << next.err << next.out;
  }
}

// The 3150's main page tells its finishing in words, and tells again what
// its finishing dialog changed: collating, no status words and no paper
// line for a job on one paper.  The dialog has no pages-a-sheet or poster
// row (the layout page holds them), and two pages a sheet chosen there add
// no number without a name to the words.
TEST_F(UiHostProducts, TheFinishingSummaryTellsWhatTheFinishingDialogHolds) {
  const HostRun run = Host(kMonoFax,
                           "page 1\nexpect text 3858 \"Not collated\"\nclick 3859\ninside dialog 3771\n"
                           "expect visible 1018 no\nexpect visible 1019 no\nexpect visible 1003 no\n"
                           "expect visible 2830 no\nexpect visible 2831 no\nexpect visible 1031 yes\n"
                           "check 1031\nclick 1092\nend\nexpect text 3858 \"Collated\"\n"
                           "page 3\nselect 1355 \"Landscape\"\nselect 1351 \"2\"\npage 1\nexpect text 3858 \"Collated\"\n"
                           "press ok\nexpect result ok\nexpect setting 18 1\nexpect setting 295 2\n",
                           "");
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(run.out.find("box \""), std::string::npos) << run.out;
}

// The main page and the dialogs its paper, finishing and output buttons
// open, on every model: each list shown holds its choices with one of them
// picked (a list of a setting the model does not describe stood empty), and
// the slip sheets and the cover tray chosen there come back in the mode.
TEST_F(UiHostProducts, TheMainPagesDialogsListsHoldTheirChoices) {
  const std::string dialogs =
      "click 1001\ninside dialog 509\nexpect checked 1211 no\ndump\ncheck 1211\nselect 1213 \"Printed\"\n"
      "select 1210 \"Tray 2\"\nclick 1092\nend\n"
      "click 1004\ninside dialog 534\ndump\nselect 1558 \"Cover\"\nselect 1560 \"Tray 1\"\nclick 1092\nend\n";
  for (const Product* p : {&kColour, &kMono, &kMonoFax}) {
    SCOPED_TRACE(p->printer);
    // The mono 3100 has the paper controls on its main page, the others in
    // the paper dialog, with its output and job handling dialogs.
    const std::string script =
        p == &kMono ? "page 1\ndump\n" + dialogs
                    : "page 1\ndump\nclick 3855\ninside dialog 3731\ndump\n" + dialogs +
                          "click 2832\ninside dialog 3460\ndump\nclick 1091\nend\n"
                          "click 1008\ninside dialog 3490\ndump\nclick 1091\nend\nclick 1092\nend\n";
    const HostRun run = Host(*p, script + "press ok\nexpect result ok\nexpect setting 1313 1\nexpect setting 441 1\n"
                                          "expect setting 389 2\nexpect setting 332 1\nexpect setting 333 1\n",
                             "");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" ComboBox ") != std::string::npos && line.find(" visible") != std::string::npos) {
        EXPECT_EQ(line.find("selection -1"), std::string::npos) << line;
      }
    }
  }
}

// The custom size dialog shows the model's custom size in millimetres, not
// 0 x 0 outside its range, and OK keeps a size typed: the dialog opened
// again shows it, and the mode carries it.
TEST_F(UiHostProducts, TheCustomSizeDialogShowsTheSizeAndOkKeepsATypedOne) {
  const std::string clear(6, '\b');
  for (const Product* p : {&kColour, &kMono, &kMonoFax}) {
    SCOPED_TRACE(p->printer);
    // The mono 3100 has the paper controls on its main page.
    const bool onPage = p == &kMono;
    const std::string open = onPage ? "click 1816\n" : "click 3855\ninside dialog 3731\nclick 1816\n";
    const std::string close = onPage ? "" : "click 1092\nend\n";
    const std::string custom = "inside dialog 3790\n";
    const HostRun run =
        Host(*p,
             "page 1\n" + open + custom + "expect text 3791 \"210.0\"\nexpect text 3792 \"297.0\"\nkey 3791 end\n" +
                 "type 3791 \"" + clear + "150.0\"\nclick 1092\nend\nexpect dialog 3790 1\nclick 1816\n" + custom +
                 "expect text 3791 \"150.0\"\nclick 1092\nend\n" + close +
                 "press ok\nexpect result ok\nexpect setting 1863 1500\nexpect setting 1864 2970\n",
             "");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.out.find("box \""), std::string::npos) << run.out;
  }
}

}  // namespace
