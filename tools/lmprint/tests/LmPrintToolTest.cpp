// vor-lmprint against the simulated printer: the job gets through and the
// monitor's status values of the printer and the job appear in the output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>

#include "langmon/tests/doubles/SimPrinterProcess.h"

namespace {

std::string Build() {
  const char* build = std::getenv("VOR_BUILD_DIR");
  return build != nullptr ? build : ".";
}

// A device ID whose status block reports the printer's memory and one tray.
std::string RecognisedDeviceId() {
  std::ifstream in(std::string(VOR_STATUS_CORPUS) + "/did_0", std::ios::binary);
  std::string id((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return id.size() > 1 ? id.substr(1) : "";  // after the length byte
}

struct ToolRun {
  int status = -1;
  std::string out;
  std::string sent;
};

// Prints 200000 random bytes through the tool with extra options; every wait
// is bounded by the tool's own time limit.
ToolRun PrintThrough(const SimPrinterProcess& printer, const std::string& options) {
  ToolRun run;
  std::mt19937 rng(48);
  run.sent.resize(200000);
  for (char& c : run.sent) c = static_cast<char>(rng());
  const std::string file = printer.dir() + "/job.prn";
  std::ofstream(file, std::ios::binary) << run.sent;
  const std::string command = "timeout 120 " + Build() + "/tools/lmprint/vor-lmprint --tcp-port " +
                              std::to_string(printer.port()) + " --monitor " + Build() + "/libvorlm.so " + options +
                              " " + file + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char block[4096];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) run.out.append(block, n);
  run.status = ::pclose(pipe);
  return run;
}

// The value after "name: " in the given section of the output.
std::string Value(const std::string& out, const std::string& section, const std::string& name) {
  const size_t from = out.find(section);
  if (from == std::string::npos) return "<no section>";
  const size_t at = out.find("\n  " + name + ": ", from);
  if (at == std::string::npos) return "<missing>";
  const size_t start = at + 5 + name.size();
  return out.substr(start, out.find('\n', start) - start);
}

TEST(PrintTool, ShowsTheStatusValuesOfARecognisedPrinter) {
  SimPrinterProcess printer({"--device-id", RecognisedDeviceId()});
  ASSERT_TRUE(printer.running());
  const ToolRun run = PrintThrough(printer, "--driver \"KOVAL QZ-T2260N\"");
  ASSERT_EQ(run.status, 0) << run.out;
  SimReport rep;
  ASSERT_TRUE(printer.WaitReport(1, &rep));
  EXPECT_GE(rep.bytes, run.sent.size()) << "the monitor frames a recognised printer's job, and keeps all of it";

  const std::string during = "status during the job:", after = "status after the job:";
  EXPECT_EQ(Value(run.out, during, "Refresh"), "-38 (the port is busy with a job)") << run.out;
  EXPECT_EQ(Value(run.out, after, "Refresh"), "-19 (not possible now)") << run.out;
  for (const std::string& section : {during, after}) {
    EXPECT_EQ(Value(run.out, section, "IsWakeup"), "330 (the monitor is awake)");
    EXPECT_EQ(Value(run.out, section, "LM_SysName"), "\"Lumitone K2260N\"") << run.out;
    // The two memory figures are kept apart; they must agree.
    const std::string mb = Value(run.out, section, "LM_MemorySizeInMByte");
    const std::string kb = Value(run.out, section, "LM_MemorySizeInKByte");
    ASSERT_TRUE(std::regex_match(mb, std::regex("[1-9][0-9]*"))) << mb;
    EXPECT_EQ(kb, std::to_string(std::stoul(mb) * 1024));
    EXPECT_EQ(Value(run.out, section, "LM_DuplexModule"), "0");
    EXPECT_EQ(Value(run.out, section, "LM_InputTray"),
              "1 tray; tray 1: 250-sheet unit, variant 1, media type 0, capacity 10000, size -1 x -1, direction 3");
  }
  EXPECT_EQ(Value(run.out, "\n", "job state"), "last page ejected") << run.out;
  EXPECT_EQ(run.out.find("printer DISPLAY"), std::string::npos) << "the printer is asked only on request";
}

TEST(PrintTool, UnrecognisedPrinterAnswersPjlButNoPrinterFacts) {
  SimPrinterProcess printer;
  ASSERT_TRUE(printer.running());
  const ToolRun run = PrintThrough(printer, "--pjl-status");
  ASSERT_EQ(run.status, 0) << run.out;
  SimReport rep;
  ASSERT_TRUE(printer.WaitReport(1, &rep));
  // The printer's status query after the job goes down the port's
  // connection, which stays open until the port is closed.
  EXPECT_EQ(rep.sha256, Sha256Hex(run.sent + "\x1B%-12345X@PJL INFO STATUS\r\n\x1B%-12345X"))
      << "the job, paused halfway for the queries, arrives as sent (" << rep.bytes << " bytes)";
  const std::string after = "status after the job:";
  EXPECT_EQ(Value(run.out, after, "LM_SysName"), "not known yet") << run.out;
  EXPECT_EQ(Value(run.out, after, "LM_InputTray"), "not known yet");
  // The printer's own answer to a status query, through the monitor.
  EXPECT_EQ(Value(run.out, after, "printer DISPLAY"), "Ready") << run.out;
  EXPECT_EQ(Value(run.out, after, "printer ONLINE"), "TRUE");
  EXPECT_EQ(Value(run.out, "\n", "job state"), "last page ejected");
  EXPECT_EQ(Value(run.out, "status during the job:", "IsWakeup"), "330 (the monitor is awake)");
}

TEST(PrintTool, NoStatusPrintsOnlyTheSummary) {
  SimPrinterProcess printer;
  ASSERT_TRUE(printer.running());
  const ToolRun run = PrintThrough(printer, "--no-status");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("status"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("sent 200000 bytes"), std::string::npos) << run.out;
}

}  // namespace
