// The C program over the exports, run against the fixture agent: what it
// prints of the printer's options and tables must match the fixture table,
// over SNMPv1 and over an SNMPv3 user.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "net/psw/tests/PswFixtureAgent.h"
#include "net/psw/tests/PswFixtureTable.h"

namespace {

// Runs the external program under a 60 second limit against a freshly started agent and compares
// its output as a set of lines. SetUp settles the port first, because the configuration path this
// puts in the environment is how the child program learns it. The expected lines are partly fixed
// text and partly values read from the table file that the agent itself serves. A second run with
// SNMPv3 credentials must then give the same set.
class CProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!psw_test::have_snmpd()) GTEST_SKIP() << "snmpd missing";
    psw_test::process_port();
    ASSERT_TRUE(agent.start(psw_test::kModelN, "printer.txt"));
  }
  void TearDown() override { agent.stop(); }
  // The set drops order and repeats, so a line printed twice looks the same as one printed once.
  std::set<std::string> lines(const std::string& args) {
    // The program inherits the configuration naming the agent's port.
    const std::string out = pmc::test::run(std::string("timeout 60 ") + PSW_C_PROGRAM + " " + args);
    std::set<std::string> set;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) set.insert(line);
    return set;
  }
  psw_test::FixtureAgent agent;
};

TEST_F(CProgram, PrintsTheOptionsAndTablesOfThePrinter) {
  const psw_test::FixtureTable t(std::string(PSW_FIXTURES) + "/printer.txt");
  const std::set<std::string> v1 = lines("127.0.0.1");
  const std::string hr = "1.3.6.1.2.1.25.";
  // Storage record 3 is checked against row 4 of the table, as the program counts from 0. The
  // doubled backslash in the tray description is a literal one: byte 0x9A is expected as four
  // printed characters.
  const std::string wanted[] = {
      "bind 0",
      "refresh 0",
      "option HardDisk 1",
      "option DuplexModule 1",
      "option MemorySizeInKByte " + std::to_string(t.number(hr + "2.2.0")),
      "option NumberOfInputTray 3",
      "option SysName fixture-printer",
      "option PrinterRomVersion " + t.bytes(hr + "3.2.1.3.1"),
      "option InputTrayMediaSize.0 25",
      "option InputTrayMediaDirection.1 2",
      "option InputTrayDescription.0 Fach \\x9A ?",
      "table storage 4",
      "storage 3 0 " + std::to_string(t.number(hr + "2.3.1.4.4")) + " " + std::to_string(t.number(hr + "2.3.1.5.4")) +
          " " + t.bytes(hr + "2.3.1.3.4"),
      "device 0 5 2 " + t.bytes(hr + "3.2.1.3.1"),
      "printer 4 0x04030201",
      "table input 3",
      "input 1 5 4 210000 297000 210000 297000 8 100 -2 0 Manual feed",
      "table output 2",
      "table toner 2",
      "toner 0 13 100 80 Black toner",
      "table alert 2",
      "table job 3",
      "job 0 3 17 5 4000000000 12 AB 2010-07-21 10:30:45",
      "job 2 12 17 7 3 4 EFG 2021-12-31 23:59:00",
      "charset 0 3",
      "charset 1 106",
  };
  // Further lines in the output are allowed here; only a missing one fails.
  for (const std::string& w : wanted) EXPECT_EQ(v1.count(w), 1u) << w;
  const pmc::test::User& u = pmc::test::kUsers[1];
  const std::set<std::string> v3 = lines(std::string("127.0.0.1 ") + u.name + " " + std::to_string(u.level) + " " +
                                         std::to_string(u.auth) + " " + std::to_string(u.priv) + " " +
                                         u.auth_pass + " " + u.priv_pass);
  // Compares whole sets, so a line found in just one of the runs fails, even if it is not in the
  // list above.
  EXPECT_EQ(v3, v1);
}

}  // namespace
