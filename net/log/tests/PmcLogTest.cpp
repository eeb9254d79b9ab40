// Log objects, sinks, the registry and the configuration file, checked
// through the files they write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/log/PmcConfig.h"
#include "net/log/PmcLog.h"
#include "net/log/PmcRegistry.h"
#include "platform/tests/AsUser.h"

namespace pmc {
namespace {

// These tests drive the logging code end to end and judge it by the bytes that land in real files.
// A logger builds a line from its prefix fields and message and hands it to a sink, which appends
// it and rotates the file at a size limit. The registry gives out loggers and sinks by name, and
// the configuration tests feed a mask and a path into that registry. Each test works in a
// temporary folder of its own that is removed with everything in it, and reads the files back
// through two small helpers.
class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    // A relative or missing TMPDIR falls back to /tmp, so the path stays valid whatever the
    // working directory. mkdtemp overwrites the six X in place, which is why it needs the string's
    // writable buffer.
    std::string t = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/vornet_log_XXXXXX";
    path_ = ::mkdtemp(t.data());
  }
  // The single quotes keep a path with spaces as one argument to the shell.
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file that cannot be opened reads as an empty string, so a comparison with "" holds both for an
// absent and for an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// getline drops the newline and adds no entry after the last one, so an empty file gives no lines
// and the size equals the number of records written.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(Slurp(path));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A log object over one file sink in a temporary folder.
struct Fixture {
  // Declared first and so destroyed last: the folder goes only after the logger and the sink that
  // writes into it. The sink likewise stands before the logger, which is given its address.
  TempDir dir;
  CPmcLogFileSink sink{"test"};
  CPmcLogger logger;
  explicit Fixture(const char* category = "socket") : logger(category) {
    sink.set_file_path(dir.file("net.log").c_str());
    logger.add_sink(&sink);
    // Every level is let through by default; a test that is about masks narrows this itself.
    logger.set_level_mask(kLevelAll);
  }
  std::vector<std::string> lines() { return Lines(dir.file("net.log")); }
};

TEST(PmcLogger, PrefixWithoutFlagsIsBlankFieldsThenCategoryAndLevel) {
  Fixture f;
  f.logger.set_prefix_flags(0);
  f.logger.log(kLevelInfo, "hello %d", 7);
  f.logger.log(kLevelAll, "x");
  f.logger.log(3, "odd");  // no level name for a mixed level
  // A field whose flag is off keeps its width. The blanks are 23 for the time and 8 each for
  // process and thread, with ", " after each, so the category starts at column 23+2+8+2+8+2 = 45
  // and is padded to 16.
  const std::string blanks = std::string(23, ' ') + ", " + std::string(8, ' ') + ", " +
                             std::string(8, ' ') + ", " + "socket          , ";
  // Level names are padded to five characters, but the mixed level 3 drops the whole field with
  // its comma, and the message follows the category directly.
  EXPECT_EQ(f.lines(), (std::vector<std::string>{blanks + "Info , hello 7", blanks + "All  , x",
                                                 blanks + "odd"}));
}

TEST(PmcLogger, PrefixFieldsFollowFlagsAndRadix) {
  Fixture f;
  f.logger.set_prefix_flags(kPrefixProcess);
  // Radix 8 is refused with -2, while 16 and 10 are accepted.
  EXPECT_EQ(f.logger.set_radix(8), -2);
  ASSERT_EQ(f.logger.set_radix(16), 0);
  f.logger.log(kLevelWarn, "w");
  f.logger.set_radix(10);
  f.logger.set_prefix_flags(kPrefixTime | kPrefixThread);
  f.logger.set_indent(2);
  f.logger.log(kLevelError, "e");
  auto lines = f.lines();
  ASSERT_EQ(lines.size(), 2u);
  char pid[16];
  // In radix 16 the process id is eight upper-case digits with leading zeros. It begins at column
  // 25, after the 23 time characters and ", ".
  std::snprintf(pid, sizeof pid, "%08X", static_cast<unsigned>(::getpid()));
  EXPECT_EQ(lines[0].substr(25, 8), pid);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 8), "Warn , w");
  // "YYYY/MM/DD hh:mm:ss:mmm", a decimal thread id, four spaces per level.
  EXPECT_EQ(lines[1][4], '/');
  // "YYYY/MM/DD hh:mm:ss" fills columns 0 to 18, so column 19 holds the colon before the
  // milliseconds.
  EXPECT_EQ(lines[1][19], ':');
  EXPECT_EQ(lines[1].substr(25, 8), std::string(8, ' '));
  // The thread field begins at 25+8+2 = 35. The id varies from run to run, so the test asks only
  // that the field is not blank.
  EXPECT_NE(lines[1].substr(35, 8).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 16), "Error, " + std::string(8, ' ') + "e");
}

TEST(PmcLogger, MaskSelectsLevels) {
  Fixture f;
  f.logger.set_prefix_flags(0);
  f.logger.set_level_mask(kLevelInfo);
  // Five levels are logged against a mask with one bit, and only the level whose bit is set may
  // reach the file. A mask of 0 then stops that one too.
  for (uint32_t level : {kLevelError, kLevelWarn, kLevelInfo, kLevelDebug, kLevelTrace})
    f.logger.log(level, "level %u", level);
  f.logger.set_level_mask(0);
  f.logger.log(kLevelInfo, "masked");
  auto lines = f.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Info , level 4"), std::string::npos);
}

TEST(PmcLogger, LongCategoryIsCutAndMissingFormatHasItsText) {
  Fixture f("a_category_of_twenty");
  f.logger.set_prefix_flags(0);
  f.logger.log(kLevelDebug, nullptr);
  auto lines = f.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The 20-character category keeps its first 16. A null format string is replaced by a fixed text
  // and still gives a full line.
  EXPECT_EQ(lines[0].substr(45), std::string("a_category_of_tw, Debug, ") + kNullMessage);
}

TEST(PmcLogger, LineIsCutTo1024Characters) {
  Fixture f;
  const std::string big(3000, 'z');
  f.logger.log(kLevelInfo, "%s", big.c_str());
  auto lines = f.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The limit covers prefix and message together, without the newline that Lines has already
  // removed.
  EXPECT_EQ(lines[0].size(), kLineChars);
}

TEST(PmcLogFileSink, RotatesToBakAtTheLimit) {
  TempDir dir;
  const std::string path = dir.file("r.log");
  {
    std::ofstream pre(path);
    pre << std::string(59, 'p') << '\n';  // 60 bytes already there
  }
  CPmcLogFileSink sink("r");
  sink.set_file_path(path.c_str());
  sink.set_size_limit(100);
  // With its newline this record takes 51 bytes. 60+51 = 111 exceeds 100, so the old file is moved
  // aside before the write and the new one holds this record alone.
  const std::string line(50, 'n');
  ASSERT_EQ(sink.write(line.c_str()), 0);
  EXPECT_EQ(Slurp(path), line + "\n");
  EXPECT_EQ(Slurp(path + ".bak"), std::string(59, 'p') + "\n");
  // A second rotation replaces the old ".bak".
  ASSERT_EQ(sink.write(line.c_str()), 0);
  EXPECT_EQ(Slurp(path + ".bak"), line + "\n");
  // A record larger than the limit is refused and nothing is written.
  EXPECT_EQ(sink.write(std::string(99, 'x').c_str()), -7);
  EXPECT_EQ(Slurp(path), line + "\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PmcLogFileSink, UnopenableFileGivesMinus10) {
  CPmcLogFileSink sink("bad");
  sink.set_file_path("/nonexistent-folder/x.log");
  EXPECT_EQ(sink.write("x"), -10);
  EXPECT_EQ(sink.set_file_path(nullptr), -2);
}

// The log's path is a setting: a link planted at it, before the first line
// or before a rotation reopens the file, is never written through, and a
// folder others may write is no place for a log.
TEST(PmcLogFileSink, NothingPlantedAtThePathIsWrittenThrough) {
  TempDir dir;
  const std::string path = dir.file("n.log"), victim = dir.file("victim");
  // The linked file has known content, so both an append and a truncation would show.
  const std::string precious(5000, 'v');
  std::ofstream(victim) << precious;
  ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
  CPmcLogFileSink first("n");
  first.set_file_path(path.c_str());
  EXPECT_EQ(first.write("appended"), -10);
  EXPECT_EQ(Slurp(victim), precious);

  ASSERT_EQ(::unlink(path.c_str()), 0);
  CPmcLogFileSink rotating("r");
  rotating.set_file_path(path.c_str());
  rotating.set_size_limit(100);
  ASSERT_EQ(rotating.write(std::string(50, 'a').c_str()), 0);
  // The first record took 51 bytes and a second would make 102, so this write has to rotate.
  // Swapping the file for a link in between puts the link in the way of that rotation.
  ASSERT_EQ(::rename(path.c_str(), dir.file("moved").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
  EXPECT_EQ(rotating.write(std::string(50, 'b').c_str()), -10) << "the rotation reopens through no link";
  EXPECT_EQ(Slurp(victim), precious);
  EXPECT_EQ(Slurp(path + ".bak"), "") << "a link is not moved aside as the old log";

  const std::string open = dir.file("open");
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  // mkdir's mode is trimmed by the umask, so chmod is needed to make the folder really writable by
  // others.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  CPmcLogFileSink shared("s");
  shared.set_file_path((open + "/s.log").c_str());
  EXPECT_EQ(shared.write("x"), -10);
  EXPECT_NE(::access((open + "/s.log").c_str(), F_OK), 0);
}

// A folder and a log file (0666) another user made at the victim's log
// path are refused: the victim's lines never land in the other's file.
TEST(PmcLogFileSink, AnotherUsersFolderAndFileAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  TempDir dir;
  // mkdtemp makes the folder 0700. Mode 01777 lets both users in, while the sticky bit keeps them
  // from removing each other's entries.
  ASSERT_EQ(::chmod(dir.file("").c_str(), 01777), 0);
  const std::string theirs = dir.file("theirs"), log = theirs + "/net.log";
  ASSERT_EQ(as_user::Run(as_user::kUserB, [theirs, log] {
              if (::mkdir(theirs.c_str(), 0755) != 0) return 1;
              std::ofstream(log) << "";
              // Mode 0666 would let user A write here, so the -10 expected below cannot come from
              // plain file permissions.
              return ::chmod(log.c_str(), 0666);
            }),
            0);
  EXPECT_EQ(as_user::Run(as_user::kUserA, [log] {
              CPmcLogFileSink sink("a");
              sink.set_file_path(log.c_str());
              return sink.write("secret line") == -10 ? 0 : 1;
            }),
            0);
  EXPECT_EQ(Slurp(log), "");
}

TEST(PmcRegistry, MakesEachCategoryOnceAndFindsOnlyMadeOnes) {
  CPmcComponentRegistry reg;
  TempDir dir;
  const PmcProperties props{{"ExtentionName", dir.file("s.log")}};
  IPmcLogSink* sink = reg.sink("file", "snmpfile", &props);
  ASSERT_STREQ(sink->type_name(), "file");
  // The code starts at 1 so that the 0 expected later must have been written by the call.
  int32_t code = 1;
  IPmcLogger* a = reg.make_logger("snmp", sink, &code);
  EXPECT_EQ(code, 0);
  IPmcLogger* b = reg.make_logger("snmp", sink, &code);
  EXPECT_EQ(a, b);
  a->set_level_mask(kLevelAll);
  a->log(kLevelInfo, "once");
  // The same sink was passed in both make_logger calls, yet one record gives one line, so the
  // second call must not attach it again.
  EXPECT_EQ(Lines(dir.file("s.log")).size(), 1u);  // one sink, one line

  EXPECT_EQ(reg.find_logger("snmp", &code), a);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(reg.find_logger("never", &code), nullptr);
  EXPECT_EQ(code, -6);
  IPmcLogger* n = reg.make_logger(nullptr, nullptr, &code);
  EXPECT_EQ(code, -2);
  EXPECT_STREQ(n->category(), "null_session");
  // The pointer starts out non-null to show that a failed query clears it.
  void* out = &code;
  EXPECT_EQ(n->query(kIidLogManager, &out), -4);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(n->query(kIidBase, &out), 0);
  EXPECT_EQ(reg.manager().query(kIidLogManager, &out), 0);
  EXPECT_EQ(out, &reg.manager());
}

TEST(PmcRegistry, SinksByTypeAndInstance) {
  CPmcComponentRegistry reg;
  IPmcLogSink* out = reg.sink("stdout", "console");
  EXPECT_STREQ(out->instance_name(), "console");
  EXPECT_EQ(reg.sink("stdout", "console"), out);
  // The name belongs to a stdout sink: a file request gets the null file sink.
  EXPECT_EQ(reg.sink("file", "console"), CPmcLogNullSink::file());
  EXPECT_EQ(reg.sink("file", nullptr), CPmcLogNullSink::file());
  EXPECT_EQ(reg.sink(nullptr, "x"), CPmcLogNullSink::standard());
  int32_t code = 1;
  EXPECT_EQ(reg.find_sink("console", &code), out);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(reg.find_sink(nullptr, &code), CPmcLogNullSink::standard());
  EXPECT_EQ(code, -2);
  void* p = nullptr;
  EXPECT_EQ(out->query(kIidFileSink, &p), -4);
  EXPECT_EQ(reg.sink("file", "f")->query(kIidFileSink, &p), 0);
}

TEST(PmcRegistry, ManagerSettingsReachOldAndNewObjects) {
  CPmcComponentRegistry reg;
  int32_t code;
  IPmcLogger* early = reg.make_logger("early", &code);
  reg.manager().set_level_mask(kLevelError | kLevelWarn);
  reg.manager().set_prefix_flags(0);
  IPmcLogger* late = reg.make_logger("late", &code);
  // Error is 1 and Warn is 2, so the mask is 3. The logger made before the setting and the one
  // made after it must agree.
  EXPECT_EQ(early->level_mask(), 3u);
  EXPECT_EQ(late->level_mask(), 3u);
  EXPECT_EQ(late->prefix_flags(), 0u);
  TempDir dir;
  const PmcProperties props{{"ExtentionName", dir.file("m.log")}};
  ASSERT_EQ(reg.manager().add_sink(reg.sink("file", "m", &props)), 0);
  early->log(kLevelError, "e");
  late->log(kLevelWarn, "l");
  late->log(kLevelInfo, "not written");
  EXPECT_EQ(Lines(dir.file("m.log")).size(), 2u);
  reg.reset();
  EXPECT_EQ(reg.find_logger("early", &code), nullptr);
  // reset forgets the made loggers, but "All" still leads to the manager.
  EXPECT_EQ(reg.find_logger("All", &code), &reg.manager());
}

TEST(PmcConfig, UsedOnlyWhenPrivateToTheUser) {
  TempDir dir;
  const std::string path = dir.file("vornet.conf");
  const std::string log = dir.file("cfg.log");
  {
    std::ofstream c(path);
    c << "# comment\nLogMask = 0x4\nLogPath=" << log << "\n";
  }
  ::chmod(path.c_str(), 0600);
  PmcConfig cfg;
  ASSERT_EQ(pmc_read_config(path, &cfg), 0);
  EXPECT_EQ(cfg.get("LogMask"), "0x4");
  CPmcComponentRegistry reg;
  pmc_apply_log_config(reg, cfg);
  int32_t code;
  IPmcLogger* l = reg.make_logger("PSW", &code);
  EXPECT_EQ(l->level_mask(), 4u);
  l->log(kLevelInfo, "configured");
  EXPECT_EQ(Lines(log).size(), 1u);

  ::chmod(path.c_str(), 0640);
  testing::internal::CaptureStderr();
  EXPECT_EQ(pmc_read_config(path, &cfg), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error"), std::string::npos);
  EXPECT_NE(err.find(path), std::string::npos);
  // cfg still held the values of the first read, so a refused file must also empty it. An absent
  // file gives 1, which tells it apart from a refused one.
  EXPECT_TRUE(cfg.values.empty());
  EXPECT_EQ(pmc_read_config(dir.file("absent.conf"), &cfg), 1);
}

// The mask is read as the file's documentation says, decimal or 0x
// hexadecimal, and a text that is neither leaves logging off.
TEST(PmcConfig, LogMaskIsDecimalOrHexadecimal) {
  // "010" is 10 and not octal 8. 4294967297 is 2^32+1 and would become 1 if cut to 32 bits, and
  // 0x100000004 would become 4; both must give 0.
  const struct {
    const char* text;
    uint32_t mask;
  } cases[] = {{"31", 31}, {"010", 10}, {"0x1F", 31}, {"0X0c", 12}, {"4", 4},   {"0", 0},
               {"-1", 0},  {"+4", 0},   {" 4", 0},   {"4 ", 0},    {"0x", 0},  {"0x-1", 0},
               {"1x", 0},  {"08", 8},   {"0b1", 0},  {"4294967297", 0}, {"0x100000004", 0}};
  for (const auto& c : cases) {
    PmcConfig cfg;
    cfg.values["LogMask"] = c.text;
    // A fresh registry for each row keeps one row's mask from passing as the next one's result.
    CPmcComponentRegistry reg;
    pmc_apply_log_config(reg, cfg);
    EXPECT_EQ(reg.manager().level_mask(), c.mask) << c.text;
  }
}

}  // namespace
}  // namespace pmc
