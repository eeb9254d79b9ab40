// The trace switch, the line format with a fixed clock, the log file and
// the debugger channel, and the dumps, read back from the log file.
#include "settings/trace/TRC_Trace.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "dm/DMA_Map.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "platform/kernel/KernelDebug.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "platform/tests/AsUser.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Drives the trace from outside: a test writes a switch file into a temporary folder, makes trace
// calls, and compares what reached the log file or the debugger hook byte for byte. The fixture
// fixes the clock, so the time in a line's prefix is known in advance, and sends the log to a
// folder below the temporary one. Switch must come before the calls it is meant to govern, since
// it makes the trace forget its earlier reading. The trace, the clock and the hook are
// process-wide, so TearDown puts them back for the next test.
std::vector<std::u16string> gDebugLines;
// The hook is handed only the text, so the captured lines have to live in a global.
void CaptureDebug(const char16_t* text) { gDebugLines.emplace_back(text); }

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    // One-digit values show the zero padding, and month 3 with day 7 shows which of the two comes
    // first.
    const KRN_LOCALTIME fixed{2026, 3, 7, 9, 5, 3};
    KRN_SetLocalTimeForTests(&fixed);
    // Neither "logs" nor "deep" exists yet, so the first line written has to create two folders.
    logDir_ = tmp_.path + "/logs/deep";
  }
  void TearDown() override {
    trc_SetSwitchFileForTests(nullptr);
    KRN_SetLocalTimeForTests(nullptr);
    KRN_SetDebugOutputHook(nullptr);
    gDebugLines.clear();
  }
  // logLines must end with a newline, or the Folder line would run into the last of them. The log
  // isn't emptied: lines written after a second Switch are added to the earlier ones.
  void Switch(const std::string& logLines) {
    const std::string text = "[LOG]\n" + logLines + "Folder=" + logDir_ + "\n";
    const std::string path = tmp_.Write("vor.cfg", std::vector<uint8_t>(text.begin(), text.end()));
    trc_SetSwitchFileForTests(DDD_Wide(path).c_str());
  }
  // Read as binary so that CR LF can be compared exactly. A missing file gives an empty text, just
  // as an empty one does.
  std::string Log() {
    std::ifstream in(logDir_ + "/" + DDD_Narrow(trc_LogFileName()), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Rebuilds the expected prefix independently of TrcPrefix; its length also feeds the limit tests
  // below.
  std::string Prefix() {
    char text[64];
    std::snprintf(text, sizeof text, "03-07-2026 09:05:03 P[%08x] T[%08x] ", static_cast<unsigned>(getpid()),
                  static_cast<unsigned>(GetCurrentThreadId()));
    return text;
  }
  DDD_TempDir tmp_;
  std::string logDir_;
};

// Covers both bases, either case of the x, and the length bound from both sides: ten characters
// are accepted, eleven give 0. Text that is no number, an empty value and a bare "0x" also leave
// the mask 0.
TEST_F(Trace, TheMaskIsHexOrDecimalOfAtMostTenCharacters) {
  struct Case {
    const char* value;
    uint32_t mask;
  } cases[] = {{"0x3", 3}, {"3", 3}, {"0X1F", 0x1F}, {"0x123456789", 0}, {"0x12345678", 0x12345678},
               {"abc", 0}, {"", 0}, {"0x", 0}};
  for (const Case& c : cases) {
    Switch(std::string("Log=") + c.value + "\n");
    EXPECT_EQ(c.mask, trc_GetMask()) << c.value;
  }
  // With no file the setting takes its default "0", so tracing is off and not in error.
  trc_SetSwitchFileForTests(DDD_Wide(tmp_.path + "/missing.cfg").c_str());
  EXPECT_EQ(0u, trc_GetMask());
  EXPECT_EQ(0u, trc_IsEnabled());
  EXPECT_EQ(1, trc_TraceIn(u"nothing")) << "off: every call answers 1";
}

TEST_F(Trace, ExtraIdentifiersWithoutRepeatsInFileOrder) {
  std::string lines = "Log=0x1\n";
  // Twelve lines with 700 and 701 given twice leave ten identifiers, each at the place of its
  // first appearance.
  for (int id : {700, 701, 702, 700, 703, 704, 705, 701, 706, 707, 708, 709}) lines += "LOGOUT.DDMID=" + std::to_string(id) + "\n";
  // An empty value is no number and must be skipped without ending or spoiling the list.
  lines += "LOGOUT.DDMID=\n";
  Switch(lines);
  uint16_t ids[300] = {};
  ASSERT_EQ(10, trc_GetExtraIds(ids, 300));
  const uint16_t expected[] = {700, 701, 702, 703, 704, 705, 706, 707, 708, 709};
  EXPECT_EQ(std::vector<uint16_t>(expected, expected + 10), std::vector<uint16_t>(ids, ids + 10));
  Switch("Log=zz\nLOGOUT.DDMID=5\n");
  EXPECT_EQ(0, trc_GetExtraIds(ids, 300)) << "read only with an accepted mask";
}

TEST_F(Trace, InAndOutLinesWithTheirPrefix) {
  Switch("Log=0x3\n");
  // The percent sign shows that the text isn't used as a format.
  EXPECT_EQ(1, trc_TraceIn(u"DrvConvertDevMode 100%"));
  EXPECT_EQ(1, trc_TraceOut("RetValue = %d", 7));
  // The OUT line ends in two CR LF: one from trc_TraceOut, one from trc_WriteLine.
  EXPECT_EQ(Prefix() + "IN <<DrvConvertDevMode 100%\r\n" + Prefix() + "OUT>>RetValue = 7\r\n\r\n", Log());
  struct stat st {};
  ASSERT_EQ(0, stat(logDir_.c_str(), &st));
  // The folder was created by the trace itself, so its mode shows what the trace asks for, as does
  // the file's below.
  EXPECT_EQ(0700u, st.st_mode & 0777);
  ASSERT_EQ(0, stat((logDir_ + "/" + DDD_Narrow(trc_LogFileName())).c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  // Too long: dropped whole.
  EXPECT_EQ(0, trc_TraceIn(std::u16string(514, u'x').c_str()));
  // Prefix 44, marker 5 and text 465 make 514 characters, one too many; the next call's 464 make
  // exactly 513 and are written.
  EXPECT_EQ(0, trc_TraceIn(std::u16string(513 - Prefix().size() - 4, u'x').c_str()));
  EXPECT_EQ(1, trc_TraceIn(std::u16string(513 - Prefix().size() - 5, u'x').c_str()));
  Switch("Log=0x1\n");
  const size_t before = Log().size();
  EXPECT_EQ(1, trc_TraceIn(u"not without 0x2"));
  // The answer 1 means only that the call was off; the unchanged size shows that nothing was
  // written.
  EXPECT_EQ(before, Log().size());
}

TEST_F(Trace, TheDebuggerChannelTakesEveryLineAndNoFileIsMade) {
  KRN_SetDebugOutputHook(CaptureDebug);
  // The debugger bit together with the main bit and the IN/OUT bit.
  Switch("Log=0x80000003\n");
  EXPECT_EQ(1, trc_TraceIn(u"hello"));
  EXPECT_EQ(1, trc_Print("%s", "plain"));
  ASSERT_EQ(2u, gDebugLines.size());
  EXPECT_EQ(DDD_Wide(Prefix()) + u"IN <<hello\r\n", gDebugLines[0]);
  // trc_Print adds no prefix, unlike the IN line before it.
  EXPECT_EQ(u"plain\r\n", gDebugLines[1]);
  struct stat st {};
  // Not even the folder was made: the debugger channel returns before a path is built.
  EXPECT_NE(0, stat((tmp_.path + "/logs").c_str(), &st));
}

TEST_F(Trace, ALinkInPlaceOfTheLogIsNotFollowed) {
  Switch("Log=0x3\n");
  // The folder is made beforehand so that the link can be put where the log file would go.
  ASSERT_EQ(0, system(("mkdir -p '" + logDir_ + "'").c_str()));
  const std::string victim = tmp_.path + "/victim";
  std::ofstream(victim) << "keep";
  ASSERT_EQ(0, symlink(victim.c_str(), (logDir_ + "/" + DDD_Narrow(trc_LogFileName())).c_str()));
  // 0 tells that the line was not written; the file behind the link must then still hold just its
  // old word.
  EXPECT_EQ(0, trc_TraceIn(u"x"));
  std::ifstream in(victim);
  std::string text;
  in >> text;
  EXPECT_EQ("keep", text);
}

// A trace folder or file that is a link, another user's, or open to others'
// writes is refused: the victim's dumps never land where someone else reads
// or changes them.
TEST_F(Trace, AFolderOrFileAnotherCanReachIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  // Open to all, with the sticky bit: both users can make their own entries here but can't remove
  // each other's.
  ASSERT_EQ(0, chmod(tmp_.path.c_str(), 01777));
  const std::string name = DDD_Narrow(trc_LogFileName());
  const std::string theirs = tmp_.path + "/theirs", opened = tmp_.path + "/opened", own = tmp_.path + "/own",
                    linked = tmp_.path + "/linked";
  // B's folder, with a file anyone may write in it.
  ASSERT_EQ(0, as_user::Run(as_user::kUserB, [&] {
              if (mkdir(theirs.c_str(), 0755) != 0) return 1;
              std::ofstream(theirs + "/" + name) << "";
              // The mode is set afterwards, because the umask would have taken bits away when the
              // file was created.
              return chmod((theirs + "/" + name).c_str(), 0666);
            }));
  // A's own folders: one open to everyone, one whose file is, and a link
  // to a folder of A's.
  ASSERT_EQ(0, as_user::Run(as_user::kUserA, [&] {
              // chmod is needed besides mkdir for the same reason: the umask could keep the folder
              // from being open to all.
              if (mkdir(opened.c_str(), 0700) != 0 || chmod(opened.c_str(), 0777) != 0 ||
                  mkdir(own.c_str(), 0700) != 0 || symlink(own.c_str(), linked.c_str()) != 0)
                return 1;
              std::ofstream(own + "/" + name) << "";
              return chmod((own + "/" + name).c_str(), 0666);
            }));
  // Each folder fails for a different reason: another owner, a folder others can write, a file
  // others can write, and a link.
  for (const std::string& folder : {theirs, opened, own, linked}) {
    const std::string cfg = tmp_.Write("trace.cfg", {});
    std::ofstream(cfg) << "[LOG]\nLog=0x3\nFolder=" << folder << "\n";
    // Lets user A read the switch file; if it couldn't be read, the trace would be off and the
    // call would answer 1, not 0.
    ASSERT_EQ(0, chmod(cfg.c_str(), 0644));
    EXPECT_EQ(0, as_user::Run(as_user::kUserA, [&] {
                // Also drops the path built for the folder of the turn before.
                trc_SetSwitchFileForTests(DDD_Wide(cfg).c_str());
                // Turns the expected refusal into the 0 that the outer check wants.
                return trc_TraceIn(u"secret dump") == 0 ? 0 : 1;
              })) << folder;
  }
  // The link leads to "own", so that folder's file stands for both. In "opened" no file was made
  // beforehand, and a missing one reads as empty too.
  for (const std::string& file : {theirs + "/" + name, own + "/" + name, opened + "/" + name}) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("", text) << file;
  }
}

// Builds a zeroed block with a few known fields at the offsets the dump reads. The vector owns the
// memory: the pointer returned is valid only until the vector is changed or destroyed.
DRV_DEVMODE* Devmode(std::vector<BYTE>& bytes) {
  bytes.assign(kDevmodeFullSize, 0);
  // Stores the low byte first, the order in which TrcNarrow puts the characters together.
  auto put16 = [&bytes](size_t at, uint16_t v) {
    bytes[at] = static_cast<BYTE>(v);
    bytes[at + 1] = static_cast<BYTE>(v >> 8);
  };
  const char16_t name[] = u"Printer";
  for (size_t i = 0; name[i] != 0; ++i) put16(2 * i, name[i]);
  // 0x401 appears in the dump as 1025.
  put16(64, 0x401);
  put16(68, 220);
  put16(70, 1356);
  bytes[72] = 0x03;  // dmFields: orientation and paper size
  // Byte 74 is the third of the field, so this sets 0x10000, and together the field reads 0x10003.
  bytes[74] = 0x01;  // and dmFormName
  put16(76, 1);
  put16(78, 9);
  put16(86, 2);
  // A negative value, to show that the dump keeps the sign of 16-bit fields.
  put16(90, static_cast<uint16_t>(-3));
  const char16_t form[] = u"A4";
  for (size_t i = 0; form[i] != 0; ++i) put16(102 + 2 * i, form[i]);
  // The lowest byte of a 32-bit field, so the dump shows 5.
  bytes[196] = 5;
  return reinterpret_cast<DRV_DEVMODE*>(bytes.data());
}

TEST_F(Trace, GoldenDumpsOfTheDevmode) {
  // 0xD is 0x1, 0x4 and 0x8: tracing on, the public dump and the fields dump.
  Switch("Log=0xD\n");
  std::vector<BYTE> bytes;
  DRV_DEVMODE* dm = Devmode(bytes);
  EXPECT_EQ(1, trc_DumpPublicDevmode(nullptr, dm));
  EXPECT_EQ(1, trc_DumpFields(u"fields", dm));
  // The default heading starts with CR LF, hence the empty first line; the heading "fields" given
  // by the caller has none. dmFields is printed in hex without 0x.
  const std::string expected =
      "\r\n<PublicDevmode>\r\n"
      "dmDeviceName       =Printer\r\ndmSpecVersion      =1025\r\ndmDriverVersion    =0\r\n"
      "dmSize             =220\r\ndmDriverExtra      =1356\r\ndmFields           =10003\r\n"
      "dmOrientation      =1\r\ndmPaperSize        =9\r\ndmPaperLength      =0\r\ndmPaperWidth       =0\r\n"
      "dmScale            =0\r\ndmCopies           =2\r\ndmDefaultSource    =0\r\ndmPrintQuality     =-3\r\n"
      "dmColor            =0\r\ndmDuplex           =0\r\ndmYResolution      =0\r\ndmTTOption         =0\r\n"
      "dmCollate          =0\r\ndmFormName         =A4\r\ndmLogPixels        =0\r\ndmBitsPerPel       =0\r\n"
      "dmPelsWidth        =0\r\ndmPelsHeight       =0\r\ndmDisplayFlags     =0\r\ndmDisplayFrequency =0\r\n"
      "dmICMMethod        =0\r\ndmICMIntent        =0\r\ndmMediaType        =5\r\ndmDitherType       =0\r\n"
      "dmReserved1        =0\r\ndmReserved2        =0\r\ndmPanningWidth     =0\r\ndmPanningHeight    =0\r\n"
      "fields\r\n"
      "dmOrientation = ON\r\ndmPaperSize = ON\r\ndmPaperLength = OFF\r\ndmPaperWidth = OFF\r\ndmScale = OFF\r\n"
      "dmPosition = OFF\r\ndmNup = OFF\r\ndmCopies = OFF\r\ndmDefaultSource = OFF\r\ndmPrintQuality = OFF\r\n"
      "dmColor = OFF\r\ndmDuplex = OFF\r\ndmYResolution = OFF\r\ndmTTOption = OFF\r\ndmCollate = OFF\r\n"
      "dmFormName = ON\r\ndmLogPixels = OFF\r\ndmBitsPerPel = OFF\r\ndmPelsWidth = OFF\r\ndmPelsheight = OFF\r\n"
      "dmDisplayFlags = OFF\r\ndmDisplayFrequen = OFF\r\ndmICMMetHod = OFF\r\ndmICMintent = OFF\r\n"
      "dmMediaType = OFF\r\ndmDitherType = OFF\r\ndmPanningWidth = OFF\r\ndmPanningHeight = OFF\r\n";
  EXPECT_EQ(expected, Log());
  // With a null block each dump writes one line, but they answer differently: 1 here, 0 for the
  // fields.
  EXPECT_EQ(1, trc_DumpPublicDevmode(nullptr, nullptr));
  EXPECT_EQ(0, trc_DumpFields(nullptr, nullptr));
  EXPECT_NE(std::string::npos, Log().find("lpdevmode = NULL\r\nlpDevmode = NULL\r\n"));
}

TEST_F(Trace, DumpByIdentifierWithTypesAndCategories) {
  // The mask has the main bit and the categories 0x10000 and 0x100000 but neither item range, so
  // only the three listed identifiers are dumped.
  Switch("Log=0x110001\nLOGOUT.DDMID=12\nLOGOUT.DDMID=1\nLOGOUT.DDMID=4097\n");
  std::vector<BYTE> bytes;
  DRV_DEVMODE* dm = Devmode(bytes);
  std::vector<BYTE> ps(kPrinterSettingsSize, 0);
  // The answer is 1 although nothing is written, heading included, because the category isn't in
  // the mask.
  EXPECT_EQ(1, trc_DumpDevmode(0x20000, u"skipped", dm, nullptr));
  EXPECT_EQ("", Log()) << "another category";
  EXPECT_EQ(1, trc_DumpDevmode(0x10000, u"by id", dm, reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps.data())));
  const std::string dashes(69, '-');
  // The items follow the order of the switch file, not of their numbers: 12, 1, then 4097 as
  // 0x1001.
  EXPECT_EQ("by id\r\n" + dashes + "\r\n[0x000c] = [2]\r\n[0x0001] = [Printer]\r\n[0x1001] = [0]\r\n" + dashes +
                "\r\n",
            Log());
}

// Passwords and fax texts are masked wherever they are dumped: those the
// summaries mask, the fax text, and every text the value-access library
// keeps only scrambled (its protected IDs, read through its own map).
TEST_F(Trace, NoSecretReachesTheLog) {
  // Three identifiers given directly; the loop adds those the eight protected IDs map to.
  std::vector<DDMID> secrets = {436, 5130, 1865};
  for (uint16_t dmaId = 36865; dmaId <= 36872; ++dmaId) {
    DDMID id = 0;
    ASSERT_TRUE(dma_MapToDdmid(dmaId, &id)) << dmaId;
    secrets.push_back(id);
  }
  // 0x3D turns on the public dump, the fields dump and both item ranges, so a secret could come
  // out through a range as well as through the list.
  std::string lines = "Log=0x3D\n";
  for (DDMID id : secrets) lines += "LOGOUT.DDMID=" + std::to_string(id) + "\n";
  Switch(lines);
  std::vector<BYTE> bytes(kDevmodeFullSize, 0);
  std::vector<BYTE> psBytes(kPrinterSettingsSize, 0);
  auto* dm = reinterpret_cast<DRV_DEVMODE*>(bytes.data());
  auto* ps = reinterpret_cast<DRV_PRINTER_SETTINGS*>(psBytes.data());
  const char16_t* secret = u"Zq9";
  for (DDMID id : secrets) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dm, ps, &type, &size, raw)) << id;
    // Each item must be a string, or the text set next would prove nothing about it.
    ASSERT_EQ(DMA_TYPE_STRING, type) << id;
    // A string is passed as the address of a pointer to it, and 8 is the size of that pointer.
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm, ps, DMA_TYPE_STRING, 8, &secret)) << id;
  }
  // Category 0 is let through because the mask holds no category bits.
  EXPECT_EQ(1, trc_DumpDevmode(0, nullptr, dm, ps));
  EXPECT_EQ(1, trc_DumpPrivateItem(nullptr, dm, 436));
  for (DDMID id : secrets) trc_DumpValue(dm, ps, id);
  const std::string log = Log();
  // Looks for the text in the whole log, so a leak from the list, the ranges or the single dumps
  // would be found.
  EXPECT_EQ(std::string::npos, log.find("Zq9"));
  EXPECT_NE(std::string::npos, log.find("[0x01b4] = [********]"));
  EXPECT_NE(std::string::npos, log.find("FunctionID:436(0x1B4)       = ********"));
  // Each secret must also appear in masked form; otherwise items that were merely left out would
  // pass the check above.
  for (DDMID id : secrets) {
    char masked[32];
    std::snprintf(masked, sizeof masked, "[0x%04x] = [********]", id);
    EXPECT_NE(std::string::npos, log.find(masked)) << id;
  }
}

}  // namespace
