// vor-uihost driving the sheets where they used to fail a user: refused
// input that recursed, refusals without a word, file dialogs, sheets that
// cannot open.  Every case runs on each printer of the table whose pages
// show the settings it needs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/uihost/tests/UH_Run.h"

namespace {

// The printers the cases run on: a name, its driver folder and data file.
struct Printer {
  const char* name;
  const char* folder;
  const char* data;
};
const std::vector<Printer>& Printers() {
  static const std::vector<Printer> printers = {{"Sheet", SHEET_PRINTER, "VS1000.DDD"}};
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

}  // namespace
