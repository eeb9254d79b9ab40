// vor-uihost as a user runs it: a printer of the main job's model installed
// by vor-addprinter, the test interface library's two pages driven by a
// script, and the mode that comes back read again through libvordm.so.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dm/DMA_Access.h"
#include "tools/uihost/tests/UH_Run.h"

namespace {


// Each test gets a temporary folder of its own, which holds the printer store, the script and the
// captured output. SetUp installs 'Test Printer' into that store with the add-printer program.
// Host then writes a script, runs vor-uihost on the printer and returns its status and texts. The
// tests judge those results, and two of them also read files the run left in the folder: the saved
// mode and the page pictures. Runs within one test share the store, while TearDown removes the
// folder, so nothing passes from test to test.
class UiHost : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/voruihost_XXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Set before the install: the programs started through std::system inherit the variable, so
    // the install and the later runs use the same store.
    setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    const std::string add = std::string("'") + ADDPRINTER + "' 'Test Printer' '" + PRINTER_DIR + "' '" +
                            PRINTER_DIR + "/VC5200.DDD' > /dev/null";
    ASSERT_EQ(std::system(add.c_str()), 0);
  }
  void TearDown() override {
    unsetenv("VOR_STORE_DB");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // The options come after the default --interface and --vordm, so a test can give --interface
  // again to replace the library. Each call overwrites script.txt, out.txt and err.txt in dir_.
  HostRun Host(const std::string& script, const std::string& options = "") {
    return UH_RunHost(UIHOST,
                      std::string("--interface '") + SHEET_IFACE + "' --vordm '" + VORDM_PATH + "' " + options +
                          " 'Test Printer'",
                      dir_, script);
  }

  std::string dir_;
};

// Control 100 is looked up on the page being shown: checked on page 1, yet "no" on page 2. The
// last step runs after the sheet has ended and reads the returned mode.
constexpr char kPassing[] =
    "# page 1 is shown first\n"
    "expect page 1\n"
    "expect button apply enabled no\n"
    "check 100\n"
    "expect button apply enabled yes\n"
    "page 2\n"
    "expect page 2\n"
    "expect checked 100 no\n"
    "press ok\n"
    "expect result ok\n"
    "expect setting 12 3\n";

TEST_F(UiHost, AScriptThatHoldsExitsZeroWithTheReturnedMode) {
  const HostRun r = Host(kPassing);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("DrvDocumentPropertySheets answered 1, result 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mode returned\n"), std::string::npos);
  // The newlines at both ends pin a whole line, so a value such as 30 cannot pass for 3.
  EXPECT_NE(r.out.find("\nsetting 12 dma 12 3\n"), std::string::npos) << "the box checked on page 1 made 3 copies";
  EXPECT_EQ(r.err, "");
}

// Each failure stops the run with status 1 and names its line.
TEST_F(UiHost, AFailedExpectationNamesItsLine) {
  struct Case {
    const char* script;
    const char* failure;
  } cases[] = {
      {"expect checked 100 yes\npress ok\n", "line 1: saw check 0"},
      {"\n\ncheck 999\n", "line 3: no control 999"},
      {"check 100\npage 3\n", "line 2: the sheet has no page 3"},
      {"expect page 2\n", "line 1: saw page 1"},
      {"press apply\n", "line 1: cannot press apply: disabled"},
      {"press cancel\nexpect result ok\n", "line 2: the sheet ended with result 0"},
      {"press ok\n# copies as the printer's default\nexpect setting 12 3\n", "line 3: saw setting 12 1"},
      {"inside dialog 5\npage 2\nend\n", "line 2: a step of the sheet inside a dialog block"},
      {"press ok\nexpect page 1\n", "line 2: the sheet has ended"},
      {"press cancel\n\ncheck 100\n", "line 3: the sheet has ended"},
  };
  for (const Case& c : cases) {
    const HostRun r = Host(c.script);
    EXPECT_EQ(r.status, 1) << c.script;
    EXPECT_NE(r.err.find(c.failure), std::string::npos) << c.script << " gave " << r.err;
  }
}

TEST_F(UiHost, WhatCannotBeOpenedIsRefused) {
  // Status 2 means the run could not open what was asked for, as against 1 for a failed script
  // step. The script is empty, so no step can be the cause.
  EXPECT_EQ(Host("", "--device").status, 2) << "the test library has no device sheet";
  EXPECT_EQ(Host("", "--call").status, 2) << "nor DrvDocumentProperties";
  const HostRun r = Host("", "--interface /nonexistent/libx.so");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot load the interface"), std::string::npos);
}

// The printed settings are what libvordm.so reads from the returned mode
// on its own.
TEST_F(UiHost, PrintedSettingsAreWhatTheValueLibraryReads) {
  const std::string saved = dir_ + "/mode.bin";
  const HostRun r = Host("check 100\npress ok\n", "--save-mode '" + saved + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string bytes = Slurp(saved);
  // Checked before the library gets the bare pointer to these bytes.
  ASSERT_GE(bytes.size(), 5552u);
  std::vector<uint8_t> mode(bytes.begin(), bytes.end()), block(5432, 0);
  void* lib = dlopen(VORDM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // decltype only borrows the signature from the header; the function called is the one dlsym
  // finds in the loaded library.
  auto get = reinterpret_cast<decltype(&DMA_GetValue)>(dlsym(lib, "DMA_GetValue"));
  auto text = reinterpret_cast<decltype(&DMA_GetStringData_StrLength)>(dlsym(lib, "DMA_GetStringData_StrLength"));
  ASSERT_NE(get, nullptr);
  DMAINFO info{};
  info.devmode = reinterpret_cast<DRV_DEVMODE*>(mode.data());
  info.settings = reinterpret_cast<DRV_PRINTER_SETTINGS*>(block.data());
  std::istringstream lines(r.out);
  std::string line;
  size_t numbers = 0, texts = 0;
  while (std::getline(lines, line)) {
    unsigned ddmid = 0, dma = 0;
    char value[512] = {};
    // "setting 12 dma 12 3" gives 12, 12 and "3". Other lines, or a setting with nothing after its
    // numbers, yield fewer than three fields and are skipped, so v is never empty below.
    if (std::sscanf(line.c_str(), "setting %u dma %u %511[^\n]", &ddmid, &dma, value) != 3) continue;
    const std::string v = value;
    if (v[0] == '"') {
      char buffer[512] = {};
      uint32_t size = sizeof buffer;
      // The library is asked by the dma number, which can differ from the setting's own number.
      ASSERT_EQ(text(&info, static_cast<uint16_t>(dma), buffer, &size), DMA_R_OK) << line;
      EXPECT_EQ(v, "\"" + std::string(buffer) + "\"") << line;
      ++texts;
    } else if (v.compare(0, 4, "font") != 0) {
      // Values that begin with "font" are neither compared nor counted.
      uint32_t read = 0;
      ASSERT_EQ(get(&info, static_cast<uint16_t>(dma), &read), DMA_R_OK) << line;
      EXPECT_EQ(v, std::to_string(read)) << line;
      ++numbers;
    }
  }
  // Without these floors, a run that printed no settings would pass, as the loop would have
  // compared nothing.
  EXPECT_GT(numbers, 100u);
  EXPECT_GT(texts, 0u);
  dlclose(lib);
}

// Each page shown is drawn as the sheet a user sees; the pictures read
// back with libpng: the caption bar with the title's letters across the
// top, the check box's ink on the page's face, one frame for both pages.
TEST_F(UiHost, EachPageShownIsDrawnAsAPng) {
  const HostRun r = Host("check 100\npage 2\npress ok\n", "--png '" + dir_ + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::pair<png_uint_32, png_uint_32>> sizes;
  for (const char* page : {"page-1.png", "page-2.png"}) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, (dir_ + "/" + page).c_str()), 0) << page;
    // Set after the header is read and before PNG_IMAGE_SIZE, which depends on it: three bytes a
    // pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means packed rows, so pixel (x, y) starts at byte (y * width + x) * 3.
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << page;
    EXPECT_GT(image.width, 100u) << page;
    EXPECT_GT(image.height, 100u) << page;
    // The face colour (240, 240, 240) and something darker: the box and its text.
    size_t face = 0, dark = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
      if (pixels[i] == 240 && pixels[i + 1] == 240 && pixels[i + 2] == 240) ++face;
      if (pixels[i] < 100 && pixels[i + 1] < 100 && pixels[i + 2] < 100) ++dark;
    }
    // The size is in bytes, three a pixel, so a sixth of it is half the pixels: 300 x 200 gives
    // 180000 bytes and needs more than 30000 face pixels.
    EXPECT_GT(face, pixels.size() / 6) << page;
    EXPECT_GT(dark, 10u) << page;
    // Row 6 lies in the caption bar: its colour and the title's white.
    size_t bar = 0, white = 0;
    // Three columns at each side are left out. The bar colour is counted on row 6 alone, at most
    // once a column, and white over rows 4 to 21.
    for (size_t x = 3; x + 3 < image.width; ++x) {
      const uint8_t* px = &pixels[(6 * image.width + x) * 3];
      bar += px[0] == 10 && px[1] == 36 && px[2] == 106 ? 1 : 0;
      for (size_t y = 4; y < 22; ++y) {
        const uint8_t* q = &pixels[(y * image.width + x) * 3];
        white += q[0] == 255 && q[1] == 255 && q[2] == 255 ? 1 : 0;
      }
    }
    EXPECT_GT(bar, image.width / 2) << page;
    EXPECT_GT(white, 30u) << page << ": the title";
    sizes.emplace_back(image.width, image.height);
  }
  // Both entries exist here, since a failed ASSERT in the loop leaves the test at once.
  EXPECT_EQ(sizes[0], sizes[1]) << "the sheet keeps its frame from page to page";
  EXPECT_NE(r.out.find("page 2 drawn in"), std::string::npos) << r.out;
}

}  // namespace
