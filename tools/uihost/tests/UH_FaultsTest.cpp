// vor-uihost driving the sheets where they used to fail a user: refused
// input that recursed, refusals without a word, file dialogs, sheets that
// cannot open.  Every case runs on each printer of the table whose pages
// show the settings it needs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/uihost/tests/UH_Run.h"
#include "ui/tests/UI_Png.h"

namespace {

// The printers the cases run on: a name, its driver folder and data file,
// whether its model describes the number of copies (the sheet model does
// not), and the unit its lengths are shown in.
struct Printer {
  const char* name;
  const char* folder;
  const char* data;
  bool copies;
  const char* unit;
};
const std::vector<Printer>& Printers() {
  static const std::vector<Printer> printers = {{"Sheet", SHEET_PRINTER, "VS1000.DDD", false, "mm"}};
  return printers;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class UiHostFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/voruifaults_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(0, mkdir((dir_ + "/run").c_str(), 0700));
    setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VOR_STORE_DB");
    unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Installs the printer from its folder (absolute, as the store keeps it)
  // or, when given, from a copy of the folder's files in another one.
  void Install(const Printer& p, const std::string& folder = std::string()) {
    char real[4096];
    ASSERT_NE(nullptr, realpath(p.folder, real));
    const std::string from = folder.empty() ? std::string(real) : folder;
    const std::string add = std::string("'") + ADDPRINTER + "' '" + p.name + "' '" + from + "' '" + from + "/" +
                            p.data + "' > /dev/null";
    ASSERT_EQ(std::system(add.c_str()), 0);
  }
  HostRun Host(const Printer& p, const std::string& script, const std::string& options = std::string()) {
    return UH_RunHost(UIHOST, options + " '" + p.name + "'", dir_, script);
  }
  std::string dir_;
};

// ---- the script's file dialogs and its record of boxes ------------------------------------

// A saved entry exported through the file dialog's answer and imported
// again in a second run: the file written is read back by the sheet.
TEST_F(UiHostFaults, FileDialogsTakeTheScriptsAnswersInOrder) {
  for (const Printer& p : Printers()) {
    SCOPED_TRACE(p.name);
    Install(p);
    const std::string file = dir_ + "/entry.fav";
    HostRun run = Host(p,
                       "click 1355\ninside dialog 929\ntype 1698 \"Kept\"\nclick 1092\nend\n"
                       "click 1356\ninside dialog 930\nselect 1707 \"Kept\"\nanswer file \"" + file + "\"\n"
                       "click 1716\nanswer file cancel\nclick 1715\nclick 1091\nend\npress ok\nexpect result ok\n");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(std::string::npos, run.out.find("file save \"\" answered \"" + file + "\"\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("file open \"\" cancelled\n")) << run.out;
    struct stat st {};
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_GT(st.st_size, 0);

    // Deleted, then imported from the file: the entry is listed again.
    run = Host(p, "click 1356\ninside dialog 930\nselect 1707 \"Kept\"\nanswer box ok\nclick 1708\n"
                  "answer file \"" + file + "\"\nclick 1715\nselect 1707 \"Kept\"\nclick 1091\nend\npress ok\n");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(std::string::npos, run.out.find("file open \"\" answered \"" + file + "\"\n")) << run.out;

    // An answer no dialog took, and one that is malformed, name their line.
    run = Host(p, "page 2\nanswer file cancel\npress ok\n");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(std::string::npos, run.err.find("line 2: no file dialog took the answer")) << run.err;
    for (const char* bad : {"answer file\n", "answer file \"\"\n", "answer file keep\n"}) {
      run = Host(p, std::string("page 2\n") + bad);
      EXPECT_EQ(run.status, 1) << bad;
      EXPECT_NE(std::string::npos, run.err.find("line 2: ")) << bad << run.err;
    }
  }
}

// ---- refused input shows one box and keeps the focus --------------------------------------

// Each case types into a field, makes the dialog commit it and expects
// the refusal's box once, the focus back in the field and the old value
// shown; the sheet then ends normally (no endless re-entry of commits).
struct Refusal {
  const char* what;
  std::string steps;
  std::string box;
};

TEST_F(UiHostFaults, ARefusedEntryShowsOneBoxAndKeepsTheFocus) {
  const std::string clear(6, '\b');
  const std::vector<Refusal> cases = {
      // The image shifts of the paper dialog's Margins tab: shown in
      // millimetres with a decimal, as their label's range is; a valid
      // entry survives leaving the tab, a refused one keeps it.
      {"image shift",
       "page 2\nclick 1354\ninside dialog 0\nselect 12320 #1\nkey 2774 end\ntype 2774 \"" + clear + "12.5\"\n"
       "select 12320 #0\nselect 12320 #1\nexpect text 2774 \"12.5\"\nkey 2778 end\ntype 2778 \"" + clear + "70\"\n"
       "select 12320 #0\nexpect focus 2778\nexpect selection 12320 #1\nkey 2778 end\ntype 2778 \"" + clear +
           "-7.5\"\nclick 1\nend\nexpect dialog 0 1\npress ok\nexpect result ok\nexpect setting 460 125\n",
       "Vertical shift: the value must lie between -50.0 and 50.0."},
      // The custom paper size: a width above the length.
      {"custom width",
       "click 3855\ninside dialog 3731\nclick 1816\ninside dialog 3790\nkey 3791 end\ntype 3791 \"" + clear +
           "99999\"\nclick 1092\nexpect focus 3791\nexpect visible 3791 yes\nend\nend\npress ok\n",
       "The width must not be larger than the length."},
  };
  // A value the printer's settings cannot hold (copies on a model that
  // does not describe them): typed or stepped, the box says what stays.
  const Refusal copies{"copies",
                       "key 1011 end\ntype 1011 \"\b\b\b5\"\nclick 1018\nexpect focus 1011\nexpect text 1011 \"1\"\n"
                       "spin 1029 1\nexpect text 1011 \"1\"\npress cancel\n",
                       "The printer's settings cannot hold 5, so the value stays 1."};
  for (const Printer& p : Printers()) {
    Install(p);
    std::vector<Refusal> all = cases;
    if (!p.copies) all.push_back(copies);
    // The custom size dialog shows the sizes' unit.
    for (Refusal& c : all)
      if (std::string(c.what) == "custom width")
        c.steps.insert(c.steps.find("key 3791"),
                       std::string("expect text 3797 \"") + p.unit + "\"\nexpect text 3798 \"" + p.unit + "\"\n");
    for (const Refusal& c : all) {
      SCOPED_TRACE(std::string(p.name) + ": " + c.what);
      const HostRun run = Host(p, c.steps);
      EXPECT_EQ(run.status, 0) << run.err << run.out;
      EXPECT_EQ(1u, Count(run.out, "box \"" + c.box + "\"")) << run.out;
    }
  }
}

// ---- a sheet that cannot open -----------------------------------------------------------

// The printer's driver folder copied, one file taken away or cut short:
// every way in shows one box naming the printer and the file, and answers
// failure (PrinterProperties FALSE), never a sheet or a silent -1.
TEST_F(UiHostFaults, ASheetWithoutItsFilesSaysWhichAndFails) {
  struct Broken {
    const char* what;
    std::string (*file)(const Printer&);
    bool cut;  // cut short rather than taken away
  };
  const std::vector<Broken> cases = {
      {"data file missing", [](const Printer& p) { return std::string(p.data); }, false},
      {"data file damaged", [](const Printer& p) { return std::string(p.data); }, true},
      {"resource module missing", [](const Printer&) { return std::string("vorres.krs"); }, false},
  };
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"", "DrvDocumentPropertySheets answered -1"},
      {"--device", "DrvDevicePropertySheets answered -1"},
      {"--call", "DrvDocumentProperties answered -1"},
      {"--call --device", "PrinterProperties answered 0"},
  };
  for (const Printer& p : Printers()) {
    for (const Broken& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ": " + c.what);
      const std::string folder = dir_ + "/driver";
      ASSERT_EQ(0, std::system(("rm -rf '" + folder + "' && cp -a '" + p.folder + "' '" + folder + "'").c_str()));
      Install(p, folder);
      const std::string file = folder + "/" + c.file(p);
      if (c.cut) {
        const std::string head = Slurp(file).substr(0, 100);
        ASSERT_EQ(0, std::remove(file.c_str()));
        std::ofstream(file, std::ios::binary) << head;
      } else {
        ASSERT_EQ(0, std::remove(file.c_str()));
      }
      const std::string box = std::string("box \"The settings of the printer \"") + p.name +
                              "\" cannot be shown: the file \"" + file + "\" is missing or damaged.";
      for (const auto& e : entries) {
        const HostRun run = Host(p, "", e.first);
        EXPECT_NE(std::string::npos, run.out.find(e.second + ", result 0\n")) << e.first << run.out;
        EXPECT_EQ(1u, Count(run.out, box)) << e.first << run.out;
        EXPECT_EQ(1u, Count(run.out, "box \"")) << e.first << run.out;
      }
    }
  }
}

// ---- the caller's mode -------------------------------------------------------------------

// OK whose store cannot be written (the job's settings file has no folder
// it may use: another user could reach it) leaves the caller's mode as it
// was; a store that works hands the changed mode back.
TEST_F(UiHostFaults, OkWhoseStoreFailsLeavesTheCallersMode) {
  for (const Printer& p : Printers()) {
    SCOPED_TRACE(p.name);
    Install(p);
    const std::string folder = dir_ + "/run/vor";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    ASSERT_EQ(0, chmod(folder.c_str(), 0777));
    const std::string script = "select 1018 #1\npress ok\n";
    HostRun run = Host(p, script);
    EXPECT_NE(std::string::npos, run.out.find("\nmode unchanged\n")) << run.out;
    ASSERT_EQ(0, chmod(folder.c_str(), 0700));
    run = Host(p, script);
    EXPECT_NE(std::string::npos, run.out.find("\nmode returned\n")) << run.out;
  }
}

// ---- the support page's job name --------------------------------------------------------

// The support page (the document sheet's fifth) with spool mode as the
// model ships it and no job name, then with spool mode unticked: its
// fonts button opens its dialog, the page can be left, OK ends the sheet,
// and no box asks for a name.
TEST_F(UiHostFaults, TheSupportPagesDefaultsAndAnUntickedSpoolModeLetTheUserGo) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"defaults", "page 5\nclick 3311\ninside dialog 869\nend\nexpect dialog 869 2\npage 1\npage 5\npress ok\n"},
      {"unticked", "page 5\nuncheck 3292\npage 1\npage 5\nexpect checked 3292 no\npress ok\n"},
  };
  for (const Printer& p : Printers()) {
    Install(p);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ": " + c.first);
      const HostRun run = Host(p, c.second + "expect result ok\n");
      EXPECT_EQ(run.status, 0) << run.err << run.out;
      EXPECT_EQ(std::string::npos, run.out.find("Job name")) << run.out;
    }
  }
}

// ---- saved settings' names and comments -------------------------------------------------

// A name with a blank and a comment with a comma are saved, listed,
// exported, deleted and imported back, and dialog 930 ends with OK.
TEST_F(UiHostFaults, SavedSettingsNamesAndCommentsTakeBlanksAndPunctuation) {
  for (const Printer& p : Printers()) {
    SCOPED_TRACE(p.name);
    Install(p);
    const std::string file = dir_ + "/two.fav";
    const HostRun run = Host(
        p, "click 1355\ninside dialog 929\nkey 1700 end\ntype 1700 \"" + std::string(255, '\b') +
               "Folded, two up\"\ntype 1698 \"Two words\"\nclick 1700\nexpect text 1700 \"Folded, two up\"\n"
               "click 1092\nend\nexpect dialog 929 1\n"
               "click 1356\ninside dialog 930\nselect 1707 \"Two words\"\nexpect text 1702 \"Folded, two up\"\n"
               "answer file \"" + file + "\"\nclick 1716\nanswer box ok\nclick 1708\nanswer file \"" + file +
               "\"\nclick 1715\nselect 1707 \"Two words\"\nexpect text 1702 \"Folded, two up\"\nclick 1092\nend\n"
               "expect dialog 930 1\npress ok\nexpect result ok\n");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("characters long")) << run.out;
  }
}

// ---- stamps ------------------------------------------------------------------------------

// A bitmap stamp whose file is no bitmap is refused at OK with the
// reading's box, and the text stamp of that name stays; a text stamp is
// drawn in the stamp page's preview.
TEST_F(UiHostFaults, ARefusedBitmapIsNotStoredAndATextStampIsPreviewed) {
  const std::string clear(9, '\b');
  for (const Printer& p : Printers()) {
    SCOPED_TRACE(p.name);
    Install(p);
    const std::string note = dir_ + "/note.bmp", pictures = dir_ + "/png";
    std::ofstream(note) << "not a picture\n";
    ASSERT_EQ(0, mkdir(pictures.c_str(), 0700));
    HostRun run = Host(p, "page 4\nclick 1358\ninside dialog 525\nkey 1388 end\ntype 1388 \"" + clear +
                              "WXYZ\"\nclick 1369\nclick 1408\nend\nexpect dialog 525 1\nrender text.png\n"
                              "select 1361 #0\nrender none.png\npress ok\n",
                       "--png '" + pictures + "'");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    int width = 0, height = 0, w2 = 0, h2 = 0;
    const std::vector<uint32_t> text = UI_ReadPng(pictures + "/text.png", &width, &height),
                                none = UI_ReadPng(pictures + "/none.png", &w2, &h2);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.size(), none.size());
    // Below the list and its buttons the page holds only the preview.
    size_t differ = 0;
    for (size_t i = static_cast<size_t>(width) * 120; i < text.size(); ++i) differ += text[i] != none[i] ? 1 : 0;
    EXPECT_GT(differ, 50u) << "the stamp's text is drawn in the preview";

    run = Host(p, "page 4\nclick 1357\ninside dialog 526\nkey 1472 end\ntype 1472 \"" + clear +
                      "Pic\"\nanswer file \"" + note + "\"\nclick 1475\nclick 1486\nexpect visible 1472 yes\nend\n"
                      "expect dialog 526 2\npress ok\n");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_LE(1u, Count(run.out, "box \"The file cannot be opened as a bitmap file.\"")) << run.out;
    run = Host(p, "page 4\nselect 1361 \"Pic\"\n");
    EXPECT_EQ(1, run.status) << "no stamp Pic was stored: " << run.out;
    EXPECT_NE(std::string::npos, run.err.find("line 2")) << run.err;
  }
}

}  // namespace
