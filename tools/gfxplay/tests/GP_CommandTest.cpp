// vor-gfxplay as a newcomer runs it: the program itself in a folder of its
// own, on a printer that vor-addprinter installed, with relative paths,
// failing scripts and an output file left from an earlier run; what it
// prints on standard error and what it leaves in the folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "tools/gfxplay/GP_Builtin.h"
#include "tools/gfxplay/GP_Install.h"
#include "tools/jobview/JV_Decode.h"
#include "tools/jobview/JV_JobStream.h"

namespace {

struct Outcome {
  int status = -1;   // the exit status; -1: killed or not run
  std::string err;   // standard error
  std::string last;  // its last line
  std::string out;   // standard output
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// A folder with a settings store holding the printer "Colour" of the main
// job's driver folder, reached from it through the link "printer".
class GfxPlayCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vor-gfxplay-cmd-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    store_ = dir_ + "/store.db";
    const std::string folder = GP_AbsoluteDir(VOR_PRINTER_DIR);
    ASSERT_EQ(symlink(folder.c_str(), (dir_ + "/printer").c_str()), 0);
    const Outcome added = Run(VOR_ADDPRINTER, {"Colour", folder, folder + "/VC5200.DDD"});
    ASSERT_EQ(added.status, 0) << added.err;
    // One page with a black square, after the built-in document's job
    // choices, which a document of this model has to make.
    std::string page;
    for (const std::string& l : GP_BuiltinWithSettings({}, {"doc Square", "page", "brush solid 0 0 0", "path",
                                                              "rect 500 500 1500 1500", "fill", "endpage", "enddoc"}))
      page += l + "\n";
    WriteFile(dir_ + "/page.txt", page);
    WriteFile(dir_ + "/bad.txt", "set 270 2\nfrobnicate 1\n");
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // PROGRAM with ARGS in the test's folder, at most a minute.
  Outcome Run(const std::string& file, const std::vector<std::string>& args) {
    // The build names the programs relative to the test's own folder.
    const std::string program = GP_AbsoluteDir(file);
    const std::string errFile = dir_ + "/stderr.txt", outFile = dir_ + "/stdout.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("VOR_STORE_DB", store_.c_str(), 1);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    Outcome o;
    int status = 0;
    for (int waited = 0; waited < 60000; waited += 10) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      usleep(10000);
    }
    if (o.status == -1 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    o.err = ReadFile(errFile);
    o.out = ReadFile(outFile);
    unlink(errFile.c_str());
    unlink(outFile.c_str());
    std::string line;
    for (std::istringstream in(o.err); std::getline(in, line);) o.last = line;
    return o;
  }
  Outcome Play(const std::vector<std::string>& args) { return Run(VOR_GFXPLAY, args); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // What a run may leave in the folder besides its output: the store's
  // files and the test's own.
  std::set<std::string> Left() {
    std::set<std::string> left;
    for (const std::string& n : Entries(dir_))
      if (n.compare(0, 8, "store.db") != 0 && n != "printer" && n != "page.txt" && n != "bad.txt") left.insert(n);
    return left;
  }

  std::string dir_, store_;
};

bool IsJob(const std::string& bytes) { return bytes.compare(0, 9, "\x1b%-12345X") == 0 && bytes.size() > 1000; }

TEST_F(GfxPlayCommand, ADriverGivenByARelativePathPrints) {
  for (const char* driver : {"printer/libvorgfx.so", "./printer/libvorgfx.so"}) {
    SCOPED_TRACE(driver);
    unlink(Path("job.prn").c_str());
    const Outcome o = Play({"--driver", driver, "--printer", "Colour", "--output", "job.prn", "page.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(IsJob(ReadFile(Path("job.prn"))));
  }
}

// A driver file away from its printer's folder cannot find the libraries
// and data files beside it: the message says so instead of only that no
// device context was made.
TEST_F(GfxPlayCommand, ADriverOutsideThePrintersFolderIsNamedAsTheCause) {
  ASSERT_EQ(mkdir(Path("alone").c_str(), 0700), 0);
  ASSERT_EQ(symlink((GP_AbsoluteDir(VOR_PRINTER_DIR) + "/libvorgfx.so").c_str(), Path("alone/libvorgfx.so").c_str()),
            0);
  const Outcome o = Play({"--driver", "alone/libvorgfx.so", "--printer", "Colour", "page.txt"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.last.rfind("vor-gfxplay: driver " + dir_ + "/alone/libvorgfx.so: DrvEnablePDEV made no device context "
                         "for printer Colour; the driver loads its libraries and data files from its own folder " +
                         GP_AbsoluteDir(dir_ + "/alone") + ", which is not the printer's driver folder " +
                         GP_AbsoluteDir(VOR_PRINTER_DIR), 0),
            0u)
      << o.last;
}

TEST_F(GfxPlayCommand, OnlyACompletedJobReplacesTheOutput) {
  const std::vector<std::string> good = {"--driver", "printer/libvorgfx.so", "--printer", "Colour", "--output",
                                         "job.prn", "page.txt"};
  std::vector<std::string> bad = good;
  bad.back() = "bad.txt";
  // A failed run leaves nothing behind, not even an empty file.
  EXPECT_EQ(Play(bad).status, 1);
  EXPECT_EQ(Left(), std::set<std::string>{});
  // So the next run writes the job, and a run after it replaces it.
  const Outcome first = Play(good);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string job = ReadFile(Path("job.prn"));
  EXPECT_TRUE(IsJob(job));
  WriteFile(Path("job.prn"), "an older job");
  const Outcome again = Play(good);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(IsJob(ReadFile(Path("job.prn"))));
  // A failed run keeps the earlier job as it was.
  const std::string before = ReadFile(Path("job.prn"));
  EXPECT_EQ(Play(bad).status, 1);
  EXPECT_EQ(ReadFile(Path("job.prn")), before);
  EXPECT_EQ(Left(), std::set<std::string>{"job.prn"});
  struct stat st {};
  ASSERT_EQ(stat(Path("job.prn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each failure names its input and what was wrong with it; one that is
// no script line's carries no line number.
TEST_F(GfxPlayCommand, MessagesNameTheInputAndTheFault) {
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  const std::string driver = "printer/libvorgfx.so";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;  // the start of the last line
  } cases[] = {
      {{"--driver", driver, "--printer", "Colour", "bad.txt"}, 1, "vor-gfxplay: bad.txt:2: unknown command frobnicate"},
      {{"--driver", driver, "--printer", "Colour", "missing.txt"}, 2,
       "vor-gfxplay: script missing.txt: cannot be read: No such file or directory"},
      {{"--driver", driver, "--printer", "Nobody", "page.txt"}, 1,
       "vor-gfxplay: printer Nobody: not in the settings store " + store_},
      {{"--driver", "nowhere/libvorgfx.so", "page.txt"}, 1,
       "vor-gfxplay: driver " + dir_ + "/nowhere/libvorgfx.so: cannot be loaded: "},
      {{"--driver", driver, "--output", "folder", "page.txt"}, 2,
       "vor-gfxplay: output folder: exists and is not a regular file"},
      {{"--driver", driver, "--output", "none/job.prn", "page.txt"}, 2,
       "vor-gfxplay: output none/job.prn: cannot create a file in none: No such file or directory"},
      {{"--bogus", "page.txt"}, 2, "usage: vor-gfxplay"},
      {{"--driver"}, 2, "usage: vor-gfxplay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = Play(c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.last.rfind(c.message, 0), 0u) << o.err;
    EXPECT_EQ(o.err.find("line 0"), std::string::npos) << o.err;
  }
  EXPECT_NE(Play({"--bogus", "page.txt"}).err.find("vor-gfxplay: unknown option --bogus\n"), std::string::npos);
  EXPECT_NE(Play({"--driver"}).err.find("vor-gfxplay: --driver needs a value\n"), std::string::npos);
  EXPECT_EQ(Left(), std::set<std::string>{"folder"});
}


// The product models as a package installs them: their printers in one
// store, each on its own driver, named by its model.
struct ProductModel {
  const char* printer;
  const char* folder;
  const char* data;
  const char16_t* driver;
  bool colour;
};
const ProductModel kProducts[] = {
    {"Colour", VOR_PRINTER_DIR, "VC5200", u"Vor Colour 5200", true},
    {"Mono", VOR_MONO_PRINTER_DIR, "VM3100", u"Vor Mono 3100", false},
    {"Mono Fax", VOR_MONO_FAX_PRINTER_DIR, "VM3150", u"Vor Mono 3150", false},
};

std::u16string DriverOf(const char* printer) {
  const std::string name8 = printer;
  const std::u16string name(name8.begin(), name8.end());
  HANDLE h = 0;
  if (!OpenPrinterW(name.c_str(), &h, nullptr)) return u"";
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed + 1);
  std::u16string driver;
  if (needed > 0 && GetPrinterW(h, 2, info.data(), needed, &needed))
    driver = reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDriverName;
  ClosePrinter(h);
  return driver;
}

// Each product printer in one store keeps its own driver, and prints the
// built-in document with its model's defaults as they stand (the
// document makes no job choices): the project's reader reads the job back,
// four A4 pages at 600 dots per inch, the colour model's graphics page
// with ink in the colour planes, the mono models' in black alone.
TEST_F(GfxPlayCommand, EveryProductModelPrintsItsDefaultsOnItsOwnDriver) {
  for (const ProductModel& m : kProducts) {
    const std::string folder = GP_AbsoluteDir(m.folder);
    const Outcome added = Run(VOR_ADDPRINTER, {m.printer, folder, folder + "/" + m.data + ".DDD"});
    ASSERT_EQ(added.status, 0) << added.err;
  }
  setenv("VOR_STORE_DB", store_.c_str(), 1);
  STO_Reset();
  for (const ProductModel& m : kProducts) EXPECT_EQ(DriverOf(m.printer), m.driver) << m.printer;
  unsetenv("VOR_STORE_DB");
  STO_Reset();
  for (const ProductModel& m : kProducts) {
    SCOPED_TRACE(m.printer);
    const std::string out = std::string(m.data) + ".prn";
    const Outcome o =
        Play({"--driver", GP_AbsoluteDir(m.folder) + "/libvorgfx.so", "--printer", m.printer, "--output", out});
    ASSERT_EQ(o.status, 0) << o.last;
    const std::string bytes = ReadFile(Path(out));
    const jobview::Job job = jobview::ParseJobStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(job.pages.size(), 4u);
    for (size_t n = 0; n < job.pages.size(); ++n) {
      const jobview::Page& page = job.pages[n];
      EXPECT_NEAR(page.width, 4960, 16) << n;
      EXPECT_EQ(page.height, 7016u) << n;
      jobview::Planes planes;
      std::string error;
      ASSERT_TRUE(jobview::DecodePlanes(page, &planes, &error)) << n << ": " << error;
      if (n != 1) continue;
      long black = 0, colour = 0;
      for (size_t i = 0; i < planes.pixels.size(); i += 4 * 7) {
        black += planes.pixels[i] != 0;
        colour += (planes.pixels[i + 1] | planes.pixels[i + 2] | planes.pixels[i + 3]) != 0;
      }
      EXPECT_GT(black, 1000);
      if (m.colour) {
        EXPECT_GT(colour, 1000);
      } else {
        EXPECT_EQ(colour, 0);
      }
    }
  }
}

// A driver folder that lacks a file its printer loads is refused before
// the store changes, the file named: here the colour model's string
// module, then its linked data file.
TEST_F(GfxPlayCommand, AFolderLackingAFileItsModelNamesIsRefused) {
  const std::string printer = GP_AbsoluteDir(VOR_PRINTER_DIR);
  for (const char* lacking : {"vc5200.krs", "VC5200L.DDD"}) {
    SCOPED_TRACE(lacking);
    const std::string folder = Path(std::string("without-") + lacking);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& name : Entries(printer)) {
      if (name == lacking) continue;
      ASSERT_EQ(symlink((printer + "/" + name).c_str(), (folder + "/" + name).c_str()), 0);
    }
    const Outcome o = Run(VOR_ADDPRINTER, {"Lacking", folder, folder + "/VC5200.DDD"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.last, "vor-addprinter: " + folder + " lacks " + lacking +
                          ", which the printer loads; the printer was not added");
  }
  const Outcome none = Run(VOR_ADDPRINTER, {"Lacking", printer, Path("none.DDD")});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.last.find("cannot read the data file"), std::string::npos) << none.last;
  setenv("VOR_STORE_DB", store_.c_str(), 1);
  STO_Reset();
  EXPECT_EQ(DriverOf("Lacking"), u"");
  EXPECT_EQ(DriverOf("Colour"), u"Vor Colour 5200");
  unsetenv("VOR_STORE_DB");
  STO_Reset();
}

// The top README's "Print a page" commands, run as they stand in a folder
// that holds the build's tools as build/release does: they install the
// colour printer, work its sheet, print with the mode it returned and
// show the pages; the job is what the README says it is.
TEST_F(GfxPlayCommand, TheReadmesPrintAPageFlowRunsAsWritten) {
  std::string block, line;
  bool inSection = false;
  for (std::istringstream in(ReadFile(GP_AbsoluteDir(VOR_README))); std::getline(in, line);) {
    if (line.compare(0, 3, "## ") == 0) {
      if (inSection) break;
      inSection = line.find("Print a page") != std::string::npos;
    } else if (inSection && line.compare(0, 4, "    ") == 0) {
      block += line.substr(4) + "\n";
    }
  }
  ASSERT_NE(block.find("vor-jobview"), std::string::npos) << block;
  ASSERT_EQ(symlink(GP_AbsoluteDir(VOR_TOOLS_DIR).c_str(), Path("tools").c_str()), 0);
  WriteFile(Path("flow.sh"), "set -e\n" + block);
  const Outcome o = Run("/bin/bash", {"flow.sh"});
  ASSERT_EQ(o.status, 0) << o.err << o.out;
  const std::string bytes = ReadFile(Path("job.prn"));
  const jobview::Job job = jobview::ParseJobStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.pages.size(), 2u);
  for (const char* info : {"DUPLEXTYPE=DUPLEX", "NUP=2"}) {
    bool found = false;
    for (const std::string& l : job.controlTrailer) found = found || l == std::string("@PJL COMMENT QZJOBINFO ") + info;
    EXPECT_TRUE(found) << info;
  }
  for (const char* picture : {"pages/page-1.png", "pages/page-3.png", "pages/page-001-preview.png",
                              "pages/page-002-preview.png"})
    EXPECT_GT(ReadFile(Path(picture)).size(), 1000u) << picture;
}

// ---- settings chosen in a sheet, printed -------------------------------------

// A document that makes no job choices of its own, as an application that
// leaves them to the printer prints.
constexpr char kPlainDocument[] =
    "doc Plain\npage\nbrush solid 0 0 0\npath\nrect 500 500 1500 1500\nfill\nendpage\nenddoc\n";

// The printers a user chooses settings for: each printer's driver folder
// and model, what the user does in its document sheet before OK and a
// setting that shows it in the mode the sheet returns, then what printing
// that mode gives: the job-control line and page size that carry it, or,
// for a model whose options are named for tests and cannot be printed, the
// start of the refusal.  The product models add their rows here.
struct SheetPrinter {
  const char* name;
  const char* folder;
  const char* dataFile;
  const char* steps;
  const char* setting;  // "DDMID VALUE" as vor-uihost prints it
  const char* line;     // a job-control line of the print; "" when it is refused
  uint32_t width, height;
  const char* refusal;
};
const SheetPrinter kSheetPrinters[] = {
    {"ColourSheets", VOR_DC_PRINTER_DIR, "VC5200.DDD", "", "12 1", "@PJL SET QTY=1", 4968, 7016, ""},
    // Its model names its engine resources by a path outside the driver
    // folder, where there are none: DrvStartDoc says the file is missing.
    {"Sheet", VOR_SHEET_PRINTER_DIR, "VS1000.DDD", "select 1018 #1\nselect 1015 #1\n", "320 2", "", 0, 0,
     "vor-gfxplay: plain.txt:1: doc: DrvStartDoc failed (last error 2)"},
};

// Where a device mode's copies live in its public part (dmCopies).
constexpr size_t kDmCopiesAt = 86;

class SheetToPrint : public GfxPlayCommand {
 protected:
  void SetUp() override {
    GfxPlayCommand::SetUp();
    WriteFile(Path("plain.txt"), kPlainDocument);
    setenv("VOR_STORE_DB", store_.c_str(), 1);
    STO_Reset();
  }
  void TearDown() override {
    STO_Reset();
    unsetenv("VOR_STORE_DB");
    GfxPlayCommand::TearDown();
  }
  // Installed just before it is used: printers of one store that share a
  // driver name share its files too, and the last one installed names them.
  void Install(const SheetPrinter& p) {
    const std::string folder = GP_AbsoluteDir(p.folder);
    const Outcome added = Run(VOR_ADDPRINTER, {p.name, folder, folder + "/" + p.dataFile});
    ASSERT_EQ(added.status, 0) << added.err;
  }
  Outcome Sheet(const std::vector<std::string>& options, const std::string& printer, const std::string& script) {
    WriteFile(Path("sheet.txt"), script);
    std::vector<std::string> args = options;
    args.push_back(printer);
    args.push_back("sheet.txt");
    return Run(VOR_UIHOST, args);
  }
  // The plain document printed on the printer, with a mode of its own or
  // none (SCRIPT empty: the built-in document); the job read back, empty
  // when the print failed.
  jobview::Job Print(const SheetPrinter& p, const std::string& mode, Outcome* outcome = nullptr,
                     const std::string& script = "plain.txt") {
    std::vector<std::string> args = {"--driver", GP_AbsoluteDir(p.folder) + "/libvorgfx.so", "--printer", p.name};
    if (!mode.empty()) args.insert(args.end(), {"--devmode", mode});
    args.insert(args.end(), {"--output", "print.prn"});
    if (!script.empty()) args.push_back(script);
    unlink(Path("print.prn").c_str());
    const Outcome o = Play(args);
    if (outcome != nullptr) *outcome = o;
    const std::string bytes = ReadFile(Path("print.prn"));
    return jobview::ParseJobStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  static bool HasLine(const jobview::Job& job, const std::string& line) {
    for (const std::string& l : job.controlHeader)
      if (l == line) return true;
    return false;
  }
  // The printer's own default device mode, as its administrator sets it:
  // the mode given with COPIES copies.
  void SetPrinterDefault(const std::string& printer, std::string mode, uint16_t copies) {
    mode[kDmCopiesAt] = static_cast<char>(copies & 0xFF);
    mode[kDmCopiesAt + 1] = static_cast<char>(copies >> 8);
    std::u16string name(printer.begin(), printer.end());
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = 0;
    ASSERT_TRUE(OpenPrinterW(name.c_str(), &h, &all));
    PRINTER_INFO_8W info{reinterpret_cast<DEVMODEW*>(&mode[0])};
    EXPECT_TRUE(SetPrinterW(h, 8, reinterpret_cast<BYTE*>(&info), 0));
    ClosePrinter(h);
  }
};

// The mode the document sheet hands back prints as it stands, with no
// setting added and no trailer written by the application: the interface
// makes the driver's mode of it, the driver prints it or says why not.
TEST_F(SheetToPrint, TheModeASheetReturnedPrintsAsItStands) {
  for (const SheetPrinter& p : kSheetPrinters) {
    SCOPED_TRACE(p.name);
    Install(p);
    const Outcome sheet = Sheet({"--save-mode", "mode.bin"}, p.name,
                                std::string(p.steps) + "press ok\nexpect result ok\nexpect setting " + p.setting + "\n");
    ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
    Outcome printed;
    const jobview::Job job = Print(p, "mode.bin", &printed);
    if (p.line[0] == 0) {
      EXPECT_EQ(printed.status, 1) << printed.err;
      EXPECT_EQ(printed.last.rfind(p.refusal, 0), 0u) << printed.err;
      continue;
    }
    ASSERT_EQ(printed.status, 0) << printed.err;
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].width, p.width);
    EXPECT_EQ(job.pages[0].height, p.height);
    EXPECT_TRUE(HasLine(job, p.line));
    // The mode the interface hands out without a sheet (DrvDocumentProperties
    // with DM_COPY) prints the same way.
    const Outcome merged = Sheet({"--call", "--fmode", "2", "--save-mode", "merged.bin"}, p.name, "");
    ASSERT_EQ(merged.status, 0) << merged.err << merged.out;
    const jobview::Job again = Print(p, "merged.bin", &printed);
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(again.pages.size(), 1u);
  }
}

// A mode the driver cannot print is refused at the document's start, the
// setting named, never printed wrong or failed silently.
TEST_F(SheetToPrint, ASettingTheDriverCannotPrintIsRefusedByNumber) {
  const struct {
    const char* set;
    const char* error;
  } cases[] = {
      {"set 295 3", "(last error 13)"},  // three pages a sheet
      {"set 7 5", "(last error 13)"},    // no orientation
      {"set 21 300", "(last error 13)"}, // two resolutions
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    WriteFile(Path("refused.txt"), std::string(c.set) + "\nreset\n" + kPlainDocument);
    const Outcome o = Play({"--driver", "printer/libvorgfx.so", "--printer", "Colour", "refused.txt"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.last.find("doc: DrvStartDoc failed " + std::string(c.error)), std::string::npos) << o.err;
  }
}

// Printing preferences, set once, are what every later print without a
// mode of its own starts from: the user's default before the printer's,
// the printer's before the model's.  The printer's own default is its
// administrator's, set here through the spooler as an installer does.
TEST_F(SheetToPrint, PrintingPreferencesReachEveryPrintWithoutAMode) {
  const SheetPrinter& colour = kSheetPrinters[0];
  Install(colour);
  EXPECT_TRUE(HasLine(Print(colour, ""), "@PJL SET QTY=1")) << "the model's default";
  ASSERT_EQ(Sheet({"--save-mode", "mode.bin"}, colour.name, "press ok\n").status, 0);
  const std::string mode = ReadFile(Path("mode.bin"));
  SetPrinterDefault(colour.name, mode, 2);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(HasLine(Print(colour, ""), "@PJL SET QTY=2")) << "the printer's, print " << i;

  // The preferences start from the printer's default; what they keep is
  // the user's from then on, whatever the printer's becomes.
  const Outcome prefs = Sheet({"--defaults"}, colour.name, "press ok\nexpect result ok\nexpect setting 12 2\n");
  ASSERT_EQ(prefs.status, 0) << prefs.err << prefs.out;
  SetPrinterDefault(colour.name, mode, 3);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(HasLine(Print(colour, ""), "@PJL SET QTY=2")) << "the user's, print " << i;
  const Outcome reopened = Sheet({}, colour.name, "");
  EXPECT_NE(reopened.out.find("mode unchanged\n"), std::string::npos) << reopened.out;
  EXPECT_NE(reopened.out.find("\nsetting 12 dma 12 2\n"), std::string::npos) << reopened.out;

  // A setting changed in the preferences is kept the same way.
  const SheetPrinter& fixture = kSheetPrinters[1];
  Install(fixture);
  const Outcome chosen = Sheet({"--defaults"}, fixture.name,
                               std::string(fixture.steps) + "press ok\nexpect result ok\nexpect setting 320 2\n");
  ASSERT_EQ(chosen.status, 0) << chosen.err << chosen.out;
  for (int i = 0; i < 2; ++i) {
    const Outcome again = Sheet({}, fixture.name, "");
    EXPECT_NE(again.out.find("\nsetting 320 dma 320 2\n"), std::string::npos) << again.out;
  }
  // Cancelled preferences keep what was there.
  ASSERT_EQ(Sheet({"--defaults"}, fixture.name, "select 1018 #0\npress cancel\n").status, 0);
  EXPECT_NE(Sheet({}, fixture.name, "").out.find("\nsetting 320 dma 320 2\n"), std::string::npos);
}

// Every paper of the model prints at its own size, chosen by its number
// as an application chooses it; the widest it offers (a custom size of the
// greatest width, 304.8 mm) and A3 with all four image filters on at once.
TEST_F(SheetToPrint, EveryPaperOfTheModelPrintsAtItsOwnSize) {
  const std::vector<std::string> filters = {"set 1325 1", "set 1319 1", "set 1861 1", "set 1320 1"};
  const struct {
    const char* what;
    std::vector<std::string> paper;
    bool filters;
    uint32_t width, height;
  } cases[] = {
      {"A4", {"set 8 9"}, false, 4968, 7016},
      {"Letter", {"set 8 1"}, false, 5104, 6600},
      {"A3", {"set 8 8"}, false, 7016, 9921},
      {"A3 with the filters", {"set 8 8"}, true, 7016, 9921},
      // Width and length in tenths of a millimetre, chosen by size (fields 0xF).
      {"the widest custom size with the filters", {"set 10 3048", "set 9 4200", "set 6 15", "set 8 256"}, true, 7200,
       9921},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> settings = c.paper;
    if (c.filters) settings.insert(settings.end(), filters.begin(), filters.end());
    std::string script;
    for (const std::string& l : GP_BuiltinWithSettings(settings, {"doc Paper", "page", "brush solid 0 0 0", "path",
                                                                  "rect 500 500 1500 1500", "fill", "brush solid 200 40 40",
                                                                  "path", "rect 1500 500 2500 1500", "fill", "endpage",
                                                                  "enddoc"}))
      script += l + "\n";
    WriteFile(Path("paper.txt"), script);
    unlink(Path("paper.prn").c_str());
    const Outcome o =
        Play({"--driver", "printer/libvorgfx.so", "--printer", "Colour", "--output", "paper.prn", "paper.txt"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string bytes = ReadFile(Path("paper.prn"));
    const jobview::Job job = jobview::ParseJobStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].width, c.width);
    EXPECT_EQ(job.pages[0].height, c.height);
  }
  // A paper number the model has no paper for is refused by its line.
  WriteFile(Path("nopaper.txt"), "set 8 77\n");
  const Outcome o = Play({"--driver", "printer/libvorgfx.so", "--printer", "Colour", "nopaper.txt"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.last, "vor-gfxplay: nopaper.txt:1: paper size 77 is no paper of the printer's model");
}

// ---- each product model's choices, made in its sheets, printed ---------------

// A paper of a model as its description gives it: the name its lists show,
// its number and its sheet's extents in tenths of a millimetre.
struct ModelPaper {
  std::string name;
  int number = 0;
  int width = 0, length = 0;
};

// The model's papers read from its description's text, independently of the
// driver data reader: the paper feature's options (kind 14 records of
// feature 8), each option's paper record (kind 10) and that record's first
// extents (kind 17).  The custom size, which has no extents of its own, is
// left out.
std::vector<ModelPaper> PapersOf(const std::string& stem) {
  std::map<std::string, std::vector<std::string>> records;  // "KIND KEY" -> the line's words
  std::vector<std::string> options;
  std::ifstream in(GP_AbsoluteDir(VOR_MODELS_DIR) + "/" + stem + ".txt");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      if (c == ' ' && !quoted) {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(word);
    if (words.size() < 5 || words[0] != "record") continue;
    records[words[1] + " " + words[2]] = words;
    if (words[1] == "4" && words[2] == "8")
      for (size_t i = 10; i < words.size() && words[i] != "]"; ++i) options.push_back(words[i]);
  }
  std::vector<ModelPaper> papers;
  for (const std::string& option : options) {
    const std::vector<std::string>& o = records["14 " + option];
    if (o.size() < 8 || o[6] != "10") continue;
    const std::vector<std::string>& paper = records["10 " + o[7]];
    if (paper.size() < 8) continue;
    const std::vector<std::string>& extents = records["17 " + paper[7]];
    if (extents.size() < 7 || paper[6] != "0") continue;  // flags 0: a paper of fixed size
    papers.push_back({o[5].substr(1, o[5].size() - 2), std::stoi(o[7]), std::stoi(extents[5]), std::stoi(extents[6])});
  }
  return papers;
}

// A page's pixels at 600 dots per inch from tenths of a millimetre; the
// page's rows are whole bytes of eight pixels.
uint32_t Rows(int tenths) { return static_cast<uint32_t>((tenths * 600 + 127) / 254); }
uint32_t Pixels(int tenths) { return (Rows(tenths) + 7) / 8 * 8; }

// Each product model's sheet script (tools/gfxplay/tests/sheets) and what
// its choices print as: the paper chosen, whether greyscale was chosen on
// a colour model.
struct ProductSheet {
  const ProductModel* model;
  const char* stem;    // the model's description and the sheet script's name
  const char* paper;   // the paper the script chooses
  const char* pageInfo;  // the job information's page line of that paper
  bool greyscale;
  std::vector<std::string> lines;  // job-control lines the other choices give
};
const ProductSheet kProductSheets[] = {
    {&kProducts[0], "vc5200", "A5", "SIZE[*148.0X210.0]:MODE[MONOCHROME]", true,
     {"@PJL SET HOLDKEY=\"1234\"", "@PJL SET HOLDNOTE=\"Ann\""}},
    {&kProducts[1], "vm3100", "Letter", "SIZE[*215.9X279.4]:MODE[MONOCHROME]", false, {}},
    {&kProducts[2], "vm3100", "Letter", "SIZE[*215.9X279.4]:MODE[MONOCHROME]", false, {}},
};

class ProductSheets : public SheetToPrint {
 protected:
  void SetUp() override {
    SheetToPrint::SetUp();
    for (const ProductModel& m : kProducts) {
      const std::string folder = GP_AbsoluteDir(m.folder);
      const Outcome added = Run(VOR_ADDPRINTER, {m.printer, folder, folder + "/" + m.data + ".DDD"});
      ASSERT_EQ(added.status, 0) << added.err;
    }
  }
  static std::string Script(const ProductSheet& p) {
    return GP_AbsoluteDir(VOR_SHEETS_DIR) + "/" + (p.model == &kProducts[2] ? "vm3150" : p.stem) + ".txt";
  }
  // The built-in document printed on the model's printer, with the mode
  // given or none; the job read back.
  jobview::Job PrintBuiltin(const ProductModel& m, const std::string& mode) {
    Outcome o;
    const jobview::Job job = Print(SheetPrinter{m.printer, m.folder, "", "", "", "", 0, 0, ""}, mode, &o, "");
    EXPECT_EQ(o.status, 0) << o.err;
    return job;
  }
  static bool HasTrailer(const jobview::Job& job, const std::string& line) {
    for (const std::string& l : job.controlTrailer)
      if (l == line) return true;
    return false;
  }
  // Every choice of the sheet script where it belongs in the job: three
  // copies in the job-control line, the document's pages two on a sheet, each
  // sheet the paper's size, two-sided, toner saving, and, where greyscale
  // was chosen, ink in the black plane alone.
  void ExpectChoices(const ProductSheet& p, const jobview::Job& job, size_t pages = 4) {
    ASSERT_TRUE(job.ok) << job.error;
    EXPECT_TRUE(HasLine(job, "@PJL SET QTY=3"));
    for (const std::string& l : p.lines) EXPECT_TRUE(HasLine(job, l)) << l;
    const size_t sheets = (pages + 1) / 2;
    for (const std::string& info : {std::string("DUPLEXTYPE=DUPLEX"), std::string("NUP=2"), std::string("TONERSAVE=ON"),
                                    "LOGICALPAGES=" + std::to_string(pages), "PHYSICALPAGES=" + std::to_string(sheets)})
      EXPECT_TRUE(HasTrailer(job, "@PJL COMMENT QZJOBINFO " + info)) << info;
    size_t pageLines = 0;
    for (const std::string& l : job.controlTrailer)
      if (l.find("QZJOBINFO PAGEINFO=") != std::string::npos) {
        ++pageLines;
        EXPECT_NE(l.find(p.pageInfo), std::string::npos) << l;
        EXPECT_NE(l.find("DUPLEX[DUPLEX]"), std::string::npos) << l;
      }
    EXPECT_EQ(pageLines, sheets);
    ModelPaper paper;
    for (const ModelPaper& candidate : PapersOf(p.stem))
      if (candidate.name == p.paper) paper = candidate;
    ASSERT_GT(paper.width, 0) << p.paper;
    ASSERT_EQ(job.pages.size(), sheets);
    for (size_t n = 0; n < job.pages.size(); ++n) {
      const jobview::Page& page = job.pages[n];
      EXPECT_EQ(page.width, Pixels(paper.width)) << n;
      EXPECT_EQ(page.height, Rows(paper.length)) << n;
      jobview::Planes planes;
      std::string error;
      ASSERT_TRUE(jobview::DecodePlanes(page, &planes, &error)) << n << ": " << error;
      long black = 0, colour = 0;
      for (size_t i = 0; i + 3 < planes.pixels.size(); i += 4 * 7) {
        black += planes.pixels[i] != 0;
        colour += (planes.pixels[i + 1] | planes.pixels[i + 2] | planes.pixels[i + 3]) != 0;
      }
      EXPECT_GT(black, 1000) << n;
      if (p.greyscale || !p.model->colour) {
        EXPECT_EQ(colour, 0) << n;
      }
    }
  }
};

// Each model's document sheet worked on every page its model shows, OK
// pressed, the mode it returned saved; the built-in document printed with
// that mode carries every choice.
TEST_F(ProductSheets, ChoicesMadeInTheSheetPrintWhereTheyBelong) {
  for (const ProductSheet& p : kProductSheets) {
    SCOPED_TRACE(p.model->printer);
    const Outcome sheet = Run(VOR_UIHOST, {"--save-mode", "mode.bin", p.model->printer, Script(p)});
    ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
    ExpectChoices(p, PrintBuiltin(*p.model, "mode.bin"));
  }
}

// The same choices made once as the user's printing preferences: the next
// two prints without a mode of their own (a letter of two pages, in black
// and in red) both carry them.
TEST_F(ProductSheets, ChoicesMadeAsPrintingPreferencesReachEveryLaterPrint) {
  WriteFile(Path("letter.txt"),
            "doc Letter\npage\nbrush solid 0 0 0\npath\nrect 500 500 1500 1500\nfill\nendpage\n"
            "page\nbrush solid 200 40 40\npath\nrect 500 500 1500 1500\nfill\nendpage\nenddoc\n");
  for (const ProductSheet& p : kProductSheets) {
    SCOPED_TRACE(p.model->printer);
    const Outcome prefs = Run(VOR_UIHOST, {"--defaults", p.model->printer, Script(p)});
    ASSERT_EQ(prefs.status, 0) << prefs.err << prefs.out;
    const SheetPrinter printer{p.model->printer, p.model->folder, "", "", "", "", 0, 0, ""};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      Outcome printed;
      const jobview::Job job = Print(printer, "", &printed, "letter.txt");
      ASSERT_EQ(printed.status, 0) << printed.err;
      ExpectChoices(p, job, 2);
    }
  }
}

// Stapling on the colour model, whose finisher is not installed: the
// sheet's rule asks to install it, OK does, and the job asks the finisher
// to staple; a job that wants no finishing asks for none.
TEST_F(ProductSheets, StaplingInstallsTheFinisherAndReachesTheJobControlText) {
  const ProductModel& colour = kProducts[0];
  const SheetPrinter printer{colour.printer, colour.folder, "", "", "", "", 0, 0, ""};
  const jobview::Job plain = Print(printer, "");
  ASSERT_TRUE(plain.ok) << plain.error;
  for (const std::string& l : plain.controlHeader) EXPECT_EQ(l.find("STAPLE"), std::string::npos) << l;
  const Outcome sheet =
      Run(VOR_UIHOST, {"--save-mode", "staple.bin", colour.printer, GP_AbsoluteDir(VOR_SHEETS_DIR) + "/vc5200-staple.txt"});
  ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
  EXPECT_NE(sheet.out.find("box \"Changing Finishing to Staple top left also changes Finisher: Not installed to "
                           "Finisher: Installed. Continue?\" answered 1"),
            std::string::npos)
      << sheet.out;
  EXPECT_TRUE(HasLine(Print(printer, "staple.bin"), "@PJL SET STAPLE=TOPLEFT"));
}

// The finisher installed on the device sheet's options page: the document
// sheet then offers stapling without asking to install it, and the job
// asks the finisher to staple.
TEST_F(ProductSheets, AFinisherInstalledOnTheDeviceSheetIsWhatTheDocumentSheetOffers) {
  const ProductModel& colour = kProducts[0];
  const SheetPrinter printer{colour.printer, colour.folder, "", "", "", "", 0, 0, ""};
  const Outcome device = Run(VOR_UIHOST, {"--admin", "--device", colour.printer,
                                          GP_AbsoluteDir(VOR_SHEETS_DIR) + "/vc5200-finisher.txt"});
  ASSERT_EQ(device.status, 0) << device.err << device.out;
  const Outcome sheet =
      Run(VOR_UIHOST, {"--save-mode", "staple.bin", colour.printer, GP_AbsoluteDir(VOR_SHEETS_DIR) + "/vc5200-staple.txt"});
  ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
  EXPECT_EQ(sheet.out.find("box \""), std::string::npos) << sheet.out;
  EXPECT_TRUE(HasLine(Print(printer, "staple.bin"), "@PJL SET STAPLE=TOPLEFT"));
}

// Pages a sheet chosen on the layout page and toner saving on the main
// page (the 3100's script has toner saving only), or both by the "Draft"
// preset: the rendering driver prints the built-in document's four pages
// two on a sheet and with toner saving as chosen, and prints a choice
// taken back as the later one says.
TEST_F(ProductSheets, PagesASheetAndTonerSavingOnTheMainPagePrint) {
  struct Case {
    const ProductModel* model;
    const char* script;
    bool twoUp, tonerSave;
  };
  for (const Case& c : {Case{&kProducts[0], "vc5200-main", true, true}, Case{&kProducts[2], "vm3150-main", true, true},
                        Case{&kProducts[1], "vm3100-main", false, true},
                        Case{&kProducts[0], "vc5200-main-undo", false, false}, Case{&kProducts[0], "draft", true, true},
                        Case{&kProducts[1], "draft", true, true}, Case{&kProducts[2], "draft", true, true}}) {
    SCOPED_TRACE(std::string(c.model->printer) + ": " + c.script);
    const Outcome sheet = Run(VOR_UIHOST, {"--save-mode", "main.bin", c.model->printer,
                                           GP_AbsoluteDir(VOR_SHEETS_DIR) + "/" + c.script + ".txt"});
    ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
    EXPECT_EQ(sheet.out.find("box "), std::string::npos) << sheet.out;
    const jobview::Job job = PrintBuiltin(*c.model, "main.bin");
    ASSERT_TRUE(job.ok) << job.error;
    for (const char* info : {c.twoUp ? "NUP=2" : "NUP=1", c.twoUp ? "PHYSICALPAGES=2" : "PHYSICALPAGES=4",
                             c.tonerSave ? "TONERSAVE=ON" : "TONERSAVE=OFF", "LOGICALPAGES=4"})
      EXPECT_TRUE(HasTrailer(job, std::string("@PJL COMMENT QZJOBINFO ") + info)) << info;
  }
}

// The page order chosen on the layout page is where the pages print: a
// document of four pages, each filled in an ink of its own (cyan, magenta,
// yellow, black), printed with the mode the sheet returned; where the ink
// of page 2 lies from page 1's on the first sheet is what the order's name
// says.  Two portrait pages stand side by side on the sheet turned a
// quarter: the reader's left is the sheet's lower edge.  A number of pages
// chosen after the order carries it to one that number offers, and two
// pages chosen alone read left to right.
TEST_F(ProductSheets, ThePagesOfASheetPrintInThePageOrderChosen) {
  struct Case {
    const char* steps;
    int value;
    int dx, dy;  // the sign of page 2's place from page 1's on the sheet as printed
  };
  const Case cases[] = {
      {"select 1351 \"4\"\nselect 1107 \"Top to bottom, left to right\"\n", 4, 0, 1},
      {"select 1351 \"4\"\nselect 1107 \"Right to left, top to bottom\"\n", 5, -1, 0},
      {"select 1351 \"2\"\nselect 1107 \"Right to left, bottom to top\"\n", 2, 0, 1},
      {"select 1351 \"2\"\nselect 1107 \"Right to left, bottom to top\"\nselect 1351 \"4\"\n", 5, -1, 0},
      {"select 1351 \"2\"\n", 1, 0, -1}};
  std::string document = "doc Order\n";
  for (const char* ink : {"0 255 255", "255 0 255", "255 255 0", "0 0 0"})
    document += std::string("page\nbrush solid ") + ink + "\npath\nrect 800 800 4100 6200\nfill\nendpage\n";
  WriteFile(Path("order.txt"), document + "enddoc\n");
  const ProductModel& colour = kProducts[0];
  const SheetPrinter printer{colour.printer, colour.folder, "", "", "", "", 0, 0, ""};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const Outcome sheet = Sheet({"--save-mode", "order.bin"}, colour.printer,
                                std::string("page 3\n") + c.steps + "press ok\nexpect result ok\nexpect setting 264 " +
                                    std::to_string(c.value) + "\n");
    ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
    const jobview::Job job = Print(printer, "order.bin", nullptr, "order.txt");
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_FALSE(job.pages.empty());
    jobview::Planes planes;
    std::string error;
    ASSERT_TRUE(jobview::DecodePlanes(job.pages[0], &planes, &error)) << error;
    // The middle of a plane's ink, sampled on a coarse grid.
    const auto middle = [&planes](int plane, double* x, double* y) {
      double sx = 0, sy = 0, n = 0;
      for (int32_t row = 0; row < planes.height; row += 16)
        for (int32_t column = 0; column < planes.width; column += 16)
          if (planes.At(column, row, plane) != 0) sx += column, sy += row, ++n;
      ASSERT_GT(n, 0) << jobview::kPlaneNames[plane];
      *x = sx / n;
      *y = sy / n;
    };
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    middle(1, &x1, &y1);
    middle(2, &x2, &y2);
    const auto sign = [](double d, int32_t extent) { return d > extent / 4 ? 1 : d < -extent / 4 ? -1 : 0; };
    EXPECT_EQ(sign(x2 - x1, planes.width), c.dx) << x1 << "," << y1 << " " << x2 << "," << y2;
    EXPECT_EQ(sign(y2 - y1, planes.height), c.dy) << x1 << "," << y1 << " " << x2 << "," << y2;
  }
}

// The slip sheets of the dialog the paper controls' button 1001 opens, and
// the 3150's booklet in its finishing dialog, reach the job as the sheet
// shows them.
TEST_F(ProductSheets, TheSlipSheetsAndTheBookletOfTheMainPagesDialogsPrint) {
  struct Case {
    const ProductModel* model;
    const char* script;
    std::vector<std::string> info;
  };
  const Case cases[] = {
      {&kProducts[0], "vc5200-slip", {"SLIPSHEET=COPY"}},
      {&kProducts[1], "vm3100-slip", {"SLIPSHEET=EMPTY"}},
      {&kProducts[2], "vm3150-booklet", {"BOOKLETTYPE=TYPE[NONEDIVIDE]", "PHYSICALPAGES=2", "SLIPSHEET=NOSLIPSHEET"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Outcome sheet = Run(VOR_UIHOST, {"--save-mode", "main.bin", c.model->printer,
                                           GP_AbsoluteDir(VOR_SHEETS_DIR) + "/" + c.script + ".txt"});
    ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
    const jobview::Job job = PrintBuiltin(*c.model, "main.bin");
    ASSERT_TRUE(job.ok) << job.error;
    for (const std::string& info : c.info)
      EXPECT_TRUE(HasTrailer(job, "@PJL COMMENT QZJOBINFO " + info)) << info;
  }
}

// The copies' up-down on every model's main page steps one copy a click,
// from the stored count or from one just typed, and the job asks for the
// count shown.
TEST_F(ProductSheets, EachClickOnTheCopiesArrowsStepsOneCopy) {
  struct Case {
    const char* steps;
    int copies;
  };
  const Case cases[] = {{"spin 1029 1\n", 2},
                        {"spin 1029 3\nspin 1029 -1\n", 3},
                        {"key 1011 end\ntype 1011 \"\b5\"\nspin 1029 1\n", 6}};
  for (const ProductModel& m : kProducts) {
    const SheetPrinter printer{m.printer, m.folder, "", "", "", "", 0, 0, ""};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.printer) + ": " + c.steps);
      const std::string n = std::to_string(c.copies);
      const Outcome sheet = Sheet({"--save-mode", "copies.bin"}, m.printer,
                                  std::string(c.steps) + "expect text 1011 \"" + n +
                                      "\"\npress ok\nexpect result ok\nexpect setting 12 " + n + "\n");
      ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
      EXPECT_TRUE(HasLine(Print(printer, "copies.bin"), "@PJL SET QTY=" + n));
    }
  }
}

// The 3150's finishing dialog: each binding edge's radio gives the value
// the model names as that edge, and the cover's radios set the cover
// sheet, a cover taken back leaving none.
TEST_F(ProductSheets, TheFinishingDialogsEdgesAndCoverAreTheModels) {
  struct Case {
    const char* clicks;
    std::vector<std::string> settings;
  };
  const Case cases[] = {
      {"click 1763\n", {"445 0", "332 0"}},
      {"click 1769\n", {"445 1", "332 0"}},
      {"click 1764\nclick 1766\n", {"445 2", "332 1"}},
      {"click 1766\nclick 1765\n", {"445 0", "332 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicks);
    std::string expect;
    for (const std::string& s : c.settings) expect += "expect setting " + s + "\n";
    const Outcome sheet = Sheet({}, kProducts[2].printer,
                                "click 3859\ninside dialog 3771\n" + std::string(c.clicks) +
                                    "click 1092\nend\npress ok\nexpect result ok\n" + expect);
    ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
  }
  // The names the model gives the edge's values are the radios' own.
  const std::string model = ReadFile(GP_AbsoluteDir(VOR_MODELS_DIR) + "/vm3100.txt");
  for (const char* option : {"\"Left\" 0 0 0 [ ] [ ] (8 0)", "\"Top\" 0 0 0 [ ] [ ] (8 1)",
                             "\"Right\" 0 0 0 [ ] [ ] (8 2)"})
    EXPECT_NE(model.find(option), std::string::npos) << option;
}

// The mono models' fax page: a job sent as a fax (the main page's output
// method) carries the resolution, cover sheet and report chosen on the
// page in its job-control text; a job printed as usual carries none of
// them, whatever the page holds.
TEST_F(ProductSheets, AJobSentAsAFaxCarriesTheFaxPagesChoices) {
  struct Case {
    const char* steps;
    std::vector<std::string> lines;  // the fax lines, none when empty
  };
  const Case cases[] = {
      {"page 1\nselect 1699 \"Fax\"\npage 6\nclick 6004\nclick 6008\nclick 6009\n",
       {"@PJL SET FAXRESOLUTION=ULTRAFINE", "@PJL SET FAXCOVER=OWN", "@PJL SET FAXREPORT=ON"}},
      {"page 1\nselect 1699 \"Fax\"\n",
       {"@PJL SET FAXRESOLUTION=STANDARD", "@PJL SET FAXCOVER=NONE", "@PJL SET FAXREPORT=OFF"}},
      {"page 6\nclick 6002\nclick 6007\n", {}},
  };
  for (const ProductModel* m : {&kProducts[1], &kProducts[2]}) {
    const SheetPrinter printer{m->printer, m->folder, "", "", "", "", 0, 0, ""};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m->printer) + ": " + c.steps);
      const Outcome sheet = Sheet({"--save-mode", "fax.bin"}, m->printer,
                                  std::string(c.steps) + "press ok\nexpect result ok\n");
      ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
      const jobview::Job job = Print(printer, "fax.bin");
      ASSERT_TRUE(job.ok) << job.error;
      std::vector<std::string> fax;
      for (const std::string& l : job.controlHeader)
        if (l.rfind("@PJL SET FAX", 0) == 0) fax.push_back(l);
      EXPECT_EQ(c.lines, fax);
    }
  }
}

// Every paper a model's sheet offers, chosen there, prints a page of its
// own size; the widest of each model also with all four image filters on.
TEST_F(ProductSheets, EveryPaperASheetOffersPrintsAtItsOwnSize) {
  for (const ProductSheet& p : kProductSheets) {
    SCOPED_TRACE(p.model->printer);
    const std::vector<ModelPaper> papers = PapersOf(p.stem);
    ASSERT_GE(papers.size(), 10u);
    const ModelPaper* widest = &papers[0];
    for (const ModelPaper& paper : papers) {
      if (paper.width > widest->width) widest = &paper;
      SCOPED_TRACE(paper.name);
      // The colour model and the 3150 choose paper in the paper dialog; the
      // 3100 has the list on its main page.
      const std::string pick = "select 1006 \"" + paper.name + "\"\n";
      const std::string steps = p.model == &kProducts[1]
                                    ? pick
                                    : "click 3855\ninside dialog 3731\n" + pick + "click 1092\nend\n";
      const SheetPrinter printer{p.model->printer, p.model->folder, "", "", "", "", 0, 0, ""};
      const Outcome sheet =
          Sheet({"--save-mode", "paper.bin"}, p.model->printer,
                steps + "press ok\nexpect result ok\nexpect setting 8 " + std::to_string(paper.number) + "\n");
      ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
      Outcome printed;
      const jobview::Job job = Print(printer, "paper.bin", &printed);
      ASSERT_EQ(printed.status, 0) << printed.err;
      ASSERT_EQ(job.pages.size(), 1u);
      EXPECT_EQ(job.pages[0].width, Pixels(paper.width));
      EXPECT_EQ(job.pages[0].height, Rows(paper.length));
    }
    SCOPED_TRACE("the widest, " + widest->name + ", with the filters");
    const std::string steps = p.model == &kProducts[1] ? "" : "click 3855\ninside dialog 3731\n";
    const Outcome sheet = Sheet({"--save-mode", "wide.bin"}, p.model->printer,
                                steps + "select 1006 \"" + widest->name + "\"\n" +
                                    (steps.empty() ? "" : "click 1092\nend\n") + "press ok\nexpect result ok\n");
    ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
    WriteFile(Path("filters.txt"),
              std::string("set 1325 1\nset 1319 1\nset 1861 1\nset 1320 1\nreset\n") + kPlainDocument);
    unlink(Path("wide.prn").c_str());
    const Outcome o = Play({"--driver", GP_AbsoluteDir(p.model->folder) + "/libvorgfx.so", "--printer",
                            p.model->printer, "--devmode", "wide.bin", "--output", "wide.prn", "filters.txt"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string bytes = ReadFile(Path("wide.prn"));
    const jobview::Job job = jobview::ParseJobStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].width, Pixels(widest->width));
    EXPECT_EQ(job.pages[0].height, Rows(widest->length));
  }
}

}  // namespace
